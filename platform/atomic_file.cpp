/*
 * Replaces files by writing a temporary one beside the target and renaming it, and reads files
 * whole or up to a limit. The constructor resolves links, refuses irregular targets and opens the
 * temporary file; writes then go to its descriptor, and Commit syncs, closes and renames in that
 * order. The first failure is kept in errno_ and stops every later step, so callers may check once
 * at the end. The name pattern built here is the one IsAtomicTempName recognises, and both cut
 * long names with kMaxTempStem.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

constexpr int kMaxLinks = 40;
// Two dots and six random characters make the 8: where NAME_MAX is 255, a stem may have 247 bytes.
constexpr size_t kMaxTempStem = NAME_MAX - 8;

// The file a write to `path` changes: symbolic links followed one by one (a link to a missing
// file gives that file's path). Empty after too many links (a loop).
std::filesystem::path FollowLinks(std::filesystem::path path) {
  for (int i = 0; i < kMaxLinks; ++i) {
    std::error_code ec;
    // A missing file is not a symlink either, so the path of a file yet to be created is returned
    // here.
    if (!std::filesystem::is_symlink(path, ec)) return path;
    const std::filesystem::path next = std::filesystem::read_symlink(path, ec);
    if (ec) return path;
    // A relative link counts from the folder holding the link, not from the working directory:
    // /a/b pointing to ../c gives /a/../c.
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return {};
}

}  // namespace

// target_ is declared before named_, so the links are followed before `target` is moved from.
// Swapping the two members would follow a moved-from path.
AtomicFileWriter::AtomicFileWriter(std::filesystem::path target)
    : target_(FollowLinks(target)), named_(std::move(target)) {
  if (target_.empty()) {
    Fail(ELOOP);
    return;
  }
  struct stat existing {};
  if (lstat(target_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    notRegular_ = true;
    Fail(EINVAL);
    return;
  }
  const std::filesystem::path dir =
      target_.parent_path().empty() ? std::filesystem::path(".") : target_.parent_path();
  // The temporary name adds 8 characters; a name near the system's limit is cut to make room
  // (mkstemp's random part keeps it unique).
  const std::string name = target_.filename().string();
  // The temporary file must be in the target's own folder, because rename does not work across
  // file systems.
  temp_ = (dir / ("." + name.substr(0, std::min<size_t>(name.size(), kMaxTempStem)) + ".XXXXXX"))
              .string();
  // mkstemp writes the chosen characters into temp_ itself, which Commit later renames and the
  // destructor removes.
  fd_ = mkstemp(temp_.data());
  if (fd_ < 0) {
    Fail(errno);
    return;
  }
  struct stat old {};
  mode_t mode = 0666;
  if (stat(target_.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    // umask() tells the old mask only by setting a new one, so it is put straight back. With a
    // mask of 022, 0666 becomes 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }
  // mkstemp creates the file as 0600. fchmod ignores the umask, which is why it was taken off by
  // hand above.
  fchmod(fd_, mode);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
}

bool AtomicFileWriter::Fail(int err) {
  // Later errors do not overwrite the first. A zero `err` becomes EIO, since an errno_ of 0 would
  // read as success in Ok().
  if (errno_ == 0) errno_ = err ? err : EIO;
  return false;
}

bool AtomicFileWriter::Write(const void* data, size_t bytes) {
  if (!Ok()) return false;
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
    // interrupted call is repeated.
    const ssize_t n = write(fd_, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(errno);
    p += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

bool AtomicFileWriter::WriteAt(uint64_t offset, const void* data, size_t bytes) {
  if (!Ok()) return false;
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    // pwrite leaves the file position alone, so a later Write still continues after the last one.
    const ssize_t n = pwrite(fd_, p, bytes, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(errno);
    p += n;
    offset += static_cast<uint64_t>(n);
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

bool AtomicFileWriter::Commit() {
  if (!Ok()) return false;
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete content. Each errno is saved at once because the next call may change it.
  const bool synced = fsync(fd_) == 0;
  const int syncErr = errno;
  const bool closed = close(fd_) == 0;
  const int closeErr = errno;
  // Cleared before any failure returns, so the destructor does not close the same number a second
  // time.
  fd_ = -1;
  if (!synced) return Fail(syncErr);
  if (!closed) return Fail(closeErr);
  if (rename(temp_.c_str(), target_.c_str()) != 0) return Fail(errno);
  committed_ = true;
  // Make the rename itself durable.
  const std::filesystem::path dir =
      target_.parent_path().empty() ? std::filesystem::path(".") : target_.parent_path();
  // The new content is already in place, so a failure from here on does not change the answer.
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}

std::string AtomicFileWriter::Error() const {
  return named_.string() + ": " + (notRegular_ ? "Not a regular file" : std::strerror(errno_));
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                         std::string* error) {
  AtomicFileWriter writer(path);
  if (writer.Write(content.data(), content.size()) && writer.Commit()) return true;
  if (error) *error = writer.Error();
  return false;
}

bool IsAtomicTempName(std::string_view name, std::string_view target) {
  constexpr size_t kRandom = 6;  // mkstemp's XXXXXX
  const std::string_view stem = target.substr(0, std::min(target.size(), kMaxTempStem));
  // For the target "a.conf" the name must have 1 + 6 + 1 + 6 = 14 characters, as in
  // ".a.conf.Ab12Cd". Checking the length first keeps the indexing below within bounds.
  if (stem.empty() || name.size() != 1 + stem.size() + 1 + kRandom) return false;
  if (name[0] != '.' || name.substr(1, stem.size()) != stem || name[1 + stem.size()] != '.') {
    return false;
  }
  const std::string_view random = name.substr(name.size() - kRandom);
  return std::all_of(random.begin(), random.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

size_t RemoveAbandonedTempFiles(const std::filesystem::path& dir,
                                const std::function<bool(std::string_view name)>& ours,
                                std::chrono::seconds age) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return 0;
  const auto now = std::chrono::system_clock::now();
  size_t removed = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::filesystem::path& file = it->path();
    if (!ours(file.filename().string())) continue;
    struct stat st {};
    // lstat looks at a link itself, so a link is skipped whatever it points to.
    if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    // A modification time in the future gives a negative age, so such a file is kept.
    if (now - modified < age) continue;
    if (unlink(file.c_str()) == 0) ++removed;
  }
  return removed;
}

bool ReadWholeFile(const std::filesystem::path& path, std::string& content) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // An empty file sets the fail bit on `buffer`, not on `in`, so it still reads as empty content
  // and true.
  if (in.bad()) return false;
  content = buffer.str();
  return true;
}

FileRead ReadFileUpTo(const std::filesystem::path& path, uintmax_t maxBytes, std::string& content) {
  content.clear();
  struct stat named {};
  if (stat(path.c_str(), &named) != 0)
    return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Unreadable;
  if (!S_ISREG(named.st_mode)) return FileRead::Unreadable;
  if (static_cast<uintmax_t>(named.st_size) > maxBytes) return FileRead::TooLarge;
  // Not blocking: the name may have become a FIFO since the look above.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FileRead::Unreadable;
  struct stat opened {};
  FileRead result = FileRead::Ok;
  // Checked again on the descriptor, because the name may lead to another file than the one stat
  // saw.
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    result = FileRead::Unreadable;
  } else {
    // One byte past the limit tells a file that grew beyond it.
    content.resize(static_cast<size_t>(std::min<uintmax_t>(
        maxBytes + 1, std::max<uintmax_t>(static_cast<uintmax_t>(opened.st_size) + 1, 4096))));
    size_t used = 0;
    for (;;) {
      // A full buffer does not mean the end of the file, so it doubles, up to maxBytes + 1. With a
      // limit of 5000 and a file that was 10 bytes at fstat, it starts at 4096 and grows to 5001;
      // filling that too means the file is too large.
      if (used == content.size()) {
        if (used > maxBytes) break;
        content.resize(static_cast<size_t>(std::min<uintmax_t>(maxBytes + 1, used * 2)));
      }
      const ssize_t n = read(fd, content.data() + used, content.size() - used);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result = FileRead::Unreadable;
        break;
      }
      if (n == 0) break;
      used += static_cast<size_t>(n);
    }
    content.resize(used);
    if (result == FileRead::Ok && used > maxBytes) result = FileRead::TooLarge;
  }
  close(fd);
  if (result != FileRead::Ok) content.clear();
  return result;
}

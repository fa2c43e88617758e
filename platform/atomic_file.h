// Writing a file so that a reader (or a crash) sees either the old content or the new, never a
// mixture: the content goes to a hidden temporary file beside the target, is flushed to disk, and
// the temporary file is renamed over the target.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// A file being written under a temporary name. Commit puts it in place; without a Commit (an
// error, an exception) the destructor removes the temporary file and the target stays as it was.
// The file keeps the permissions of the file it replaces; a new one gets 0666 less the umask.
// A symbolic link is followed: the file it points to gets the new content and the link stays.
// A target that is not a regular file (a device, a FIFO, a folder) is refused ("Not a regular
// file"), so writing never replaces it. One thread at a time.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::filesystem::path target);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // False once anything failed (including creating the temporary file); then every further call
  // fails too, and Error()/ErrorNumber() tell the first failure.
  bool Ok() const { return errno_ == 0; }
  bool Write(const void* data, size_t bytes);
  // Overwrites bytes already written (a header completed at the end).
  bool WriteAt(uint64_t offset, const void* data, size_t bytes);
  // Flushes the data, renames the file over the target and makes the rename durable.
  bool Commit();

  // "<target>: <system text>" for the first failure.
  std::string Error() const;
  int ErrorNumber() const { return errno_; }
  // The failure was a target that is not a regular file.
  bool TargetNotRegular() const { return notRegular_; }

 private:
  bool Fail(int err);

  std::filesystem::path target_;  // symbolic links followed
  std::filesystem::path named_;   // as the caller named it, for messages
  std::string temp_;
  int fd_ = -1;
  int errno_ = 0;
  bool notRegular_ = false;
  bool committed_ = false;
};

// Writes `content` to `path` atomically. On failure the target is untouched, the temporary file
// is removed, and `error` (when given) receives the system's text. The folder must exist.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                         std::string* error = nullptr);

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& content);

// Whether `name` is a temporary name AtomicFileWriter gives a write of the file named `target`
// ("." + target + "." + six letters or digits).
bool IsAtomicTempName(std::string_view name, std::string_view target);

// A temporary file left untouched this long belongs to no write still under way: every write of
// ours is a small file written in one go, which takes well under a second even on a loaded disk
// (a write that goes on touches its file all the time).
inline constexpr std::chrono::minutes kAbandonedTempAge{10};

// Removes from `dir` (not its subfolders) the temporary files of writes that never finished (a
// killed program, a crash): only names `ours` accepts, only regular files (never a link) of this
// user, and only those untouched for at least `age`, so that a write another running instance has
// under way keeps its file. Answers how many went; a folder that cannot be read gives 0.
size_t RemoveAbandonedTempFiles(const std::filesystem::path& dir,
                                const std::function<bool(std::string_view name)>& ours,
                                std::chrono::seconds age = kAbandonedTempAge);

// What ReadFileUpTo found.
enum class FileRead {
  Ok,
  Missing,     // no such file
  Unreadable,  // not a regular file, or it cannot be opened or read
  TooLarge,    // it holds more than the limit
};
// Reads a whole regular file of at most `maxBytes` bytes. Never more is read, from a file that
// grows meanwhile or a sparse one of any size; `content` is cleared unless the answer is Ok. A
// FIFO or a device is never opened for reading.
FileRead ReadFileUpTo(const std::filesystem::path& path, uintmax_t maxBytes, std::string& content);

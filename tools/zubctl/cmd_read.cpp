// zubctl read --track N --out FILE [--mode normal|burst|sync] [--blocks COUNT] [--device N]:
// pulls track N through the reader into a raw PCM file (16-bit stereo, 44 100 Hz). The file is
// written under a temporary name and renamed when complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "tools/zubctl/cd_access.h"

namespace {

constexpr uint32_t kChunkBytes = 64 * 1024;

// A file written under a temporary name beside its target, renamed over it by Commit.
class PendingFile {
 public:
  explicit PendingFile(const std::string& path) : path_(path) {
    const std::filesystem::path target(path);
    temp_ = (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()) /
            ("." + target.filename().string() + ".XXXXXX");
    std::string name = temp_.string();
    fd_ = mkstemp(name.data());
    if (fd_ < 0) throw EMMError(path + ": " + std::strerror(errno));
    temp_ = name;
  }
  ~PendingFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_) unlink(temp_.c_str());
  }
  void Write(const char* data, size_t bytes) {
    while (bytes > 0) {
      const ssize_t n = write(fd_, data, bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw EMMError(path_ + ": " + std::strerror(errno));
      data += n;
      bytes -= static_cast<size_t>(n);
    }
  }
  void Commit() {
    fchmod(fd_, 0644);
    if (fsync(fd_) != 0 || close(fd_) != 0) {
      fd_ = -1;
      throw EMMError(path_ + ": " + std::strerror(errno));
    }
    fd_ = -1;
    if (rename(temp_.c_str(), path_.c_str()) != 0)
      throw EMMError(path_ + ": " + std::strerror(errno));
    committed_ = true;
  }

 private:
  std::string path_;
  std::filesystem::path temp_;
  int fd_ = -1;
  bool committed_ = false;
};

int RunRead(std::vector<std::string> args, const ZubctlOptions& options) {
  long track = 0, blocks = 26, device = -1;
  const std::string trackText = TakeOption(args, "--track");
  const std::string out = TakeOption(args, "--out");
  const std::string mode = TakeOption(args, "--mode");
  const std::string blocksText = TakeOption(args, "--blocks");
  const std::string deviceText = TakeOption(args, "--device");
  if (trackText.empty() || out.empty()) {
    std::cerr << "zubctl read: needs --track N and --out FILE\n";
    return 2;
  }
  if (!ParseIntArg("--track", trackText, track)) return 2;
  if (!blocksText.empty() && !ParseIntArg("--blocks", blocksText, blocks)) return 2;
  if (!deviceText.empty() && !ParseIntArg("--device", deviceText, device)) return 2;
  if (blocks < 1 || blocks > 1000) {
    std::cerr << "zubctl read: --blocks must lie in 1..1000\n";
    return 2;
  }
  TMMCDCopyMode copyMode = cmBurst;
  if (mode == "normal") {
    copyMode = cmNormal;
  } else if (mode == "sync") {
    copyMode = cmSync;
  } else if (!mode.empty() && mode != "burst") {
    std::cerr << "zubctl read: --mode is normal, burst or sync\n";
    return 2;
  }
  if (!args.empty()) {
    std::cerr << "zubctl read: unexpected argument \"" << args.front() << "\"\n";
    return 2;
  }

  auto reader = OpenDiscReader(options, device);
  ReadDiscTOC(*reader);
  if (track < 1 || track > reader->TrackCount()) {
    std::cerr << "zubctl read: no track " << track << " (the disc has " << reader->TrackCount()
              << ")\n";
    return 1;
  }
  const CDTOCEntry entry = reader->GetTrack(static_cast<int32_t>(track - 1));
  if (entry.TrackType != 1) {
    std::cerr << "zubctl read: track " << track << " is a data track\n";
    return 1;
  }
  reader->SetCopyMode(copyMode);
  reader->SetBlockCount(static_cast<int32_t>(blocks));
  reader->SetPlayRange(entry.Start, entry.Length);

  PendingFile file(out);
  auto hdr = AllocWaveHdr(kChunkBytes);
  reader->ChainOpen();
  try {
    reader->ChainStart();
    bool more = true;
    while (more) {
      hdr->dwBufferLength = kChunkBytes;
      reader->BufferLoad(hdr.get(), more);
      file.Write(hdr->lpData, hdr->dwBytesRecorded);
    }
    reader->ChainStop();
  } catch (...) {
    try {
      reader->ChainClose();
    } catch (const EMMError&) {
      // The first failure is the one reported.
    }
    throw;
  }
  reader->ChainClose();
  file.Commit();
  return 0;
}

const ZubctlCommand kRead{"read", "copy a track into a raw PCM file",
                          [](const std::vector<std::string>& args, const ZubctlOptions& options) {
                            return RunRead(args, options);
                          }};

}  // namespace

// zubctl read --track N --out FILE [--mode normal|burst|sync] [--blocks COUNT] [--device N]:
// pulls track N through the reader into a raw PCM file (16-bit stereo, 44 100 Hz). The file is
// written under a temporary name and renamed when complete.
#include <iostream>

#include "platform/atomic_file.h"
#include "tools/zubctl/cd_access.h"

namespace {

// 65536 bytes hold 16384 stereo frames of four bytes, about 0.37 seconds of sound.
constexpr uint32_t kChunkBytes = 64 * 1024;

// Arguments are judged before the drive is touched, so status 2 comes without opening a device;
// status 1 means the disc has no such audio track.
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
  // Tracks count from 1 for the user and from 0 in the reader: --track 1 is GetTrack(0). This
  // check also keeps the casts below in range.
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
  reader->SetPlayRange(entry.Start,
                       FramesToMSF(reader->TrackFrames(static_cast<int32_t>(track - 1))));

  // Created only after the track is accepted, so a refused track leaves no output.
  AtomicFileWriter file(out);
  if (!file.Ok()) throw EMMError(file.Error());
  auto hdr = AllocWaveHdr(kChunkBytes);
  reader->ChainOpen();
  try {
    reader->ChainStart();
    bool more = true;
    // The write comes before more is tested, so the buffer that ends the track is kept too, and
    // dwBytesRecorded lets it be shorter than a full chunk.
    while (more) {
      hdr->dwBufferLength = kChunkBytes;
      reader->BufferLoad(hdr.get(), more);
      if (!file.Write(hdr->lpData, hdr->dwBytesRecorded)) throw EMMError(file.Error());
    }
    reader->ChainStop();
  } catch (...) {
    // An EMMError from closing must not replace the exception in flight, which the bare throw
    // passes on.
    try {
      reader->ChainClose();
    } catch (const EMMError&) {
      // The first failure is the one reported.
    }
    throw;
  }
  // Outside the try, so a failing close is not attempted twice, and its exception skips the
  // commit: the file gets its final name only after the whole chain has ended well.
  reader->ChainClose();
  if (!file.Commit()) throw EMMError(file.Error());
  return 0;
}

const ZubctlCommand kRead{"read", "copy a track into a raw PCM file",
                          [](const std::vector<std::string>& args, const ZubctlOptions& options) {
                            return RunRead(args, options);
                          }};

}  // namespace

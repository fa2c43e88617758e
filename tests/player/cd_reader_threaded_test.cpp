// Stopping the chain while another thread pulls from the reader, as the ring buffer's worker
// does: the stop must not raise in the puller, and nothing may be read once it has returned.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "player/cd_reader.h"
#include "tests/player/virtual_drive.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdisc/disc_image.h"

namespace {

namespace fs = std::filesystem;

TEST(CDReaderThreads, StopWhileThePullerReads) {
  const TempDir dir("cd_reader_threads_");
  discimage::DiscLayout layout;
  layout.tracks = {{75 * 60, false}};
  ASSERT_TRUE(InsertDiscImage((dir / "d.cue").string(), layout));

  for (TMMCDCopyMode mode : {cmNormal, cmBurst, cmSync}) {
    SCOPED_TRACE(mode);
    TMMCDReader reader;
    reader.SetDeviceID(static_cast<int32_t>(reader.Devices().size()) - 1);
    reader.OpenDevice();
    ASSERT_TRUE(reader.ReadTOC());
    reader.SetCopyMode(mode);
    reader.SetBlockCount(26);
    const CDTOCEntry track = reader.GetTrack(0);
    reader.SetPlayRange(track.Start, track.Length);
    // A drive's pace, so that the stop lands in the middle of the track.
    reader.SetOnDataRead(
        [](TMMCDReader*) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    reader.ChainOpen();
    reader.ChainStart();

    std::atomic<bool> quit{false};
    std::atomic<int64_t> bytes{0};
    std::atomic<bool> raised{false};
    std::thread puller([&] {
      auto hdr = AllocWaveHdr(64 * 1024);
      try {
        bool more = true;
        while (more && !quit.load()) {
          hdr->dwBufferLength = 64 * 1024;
          reader.BufferLoad(hdr.get(), more);
          bytes += hdr->dwBytesRecorded;
        }
      } catch (const EMMCDDAError&) {
        raised = true;
      }
    });
    while (bytes.load() < 20 * 2352)
      std::this_thread::yield();
    reader.ChainStop();
    const int64_t atStop = bytes.load();
    // After the stop at most the block in flight arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(bytes.load() - atStop, 64 * 1024);
    quit = true;
    puller.join();
    EXPECT_FALSE(raised);
    EXPECT_LT(bytes.load(), static_cast<int64_t>(75 * 60 - 1) * 2352);
    reader.ChainClose();
  }
  LoadCddaLibrary()->LoadImage(nullptr);
}

}  // namespace

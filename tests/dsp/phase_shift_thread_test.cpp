/*
 * Checks that clipping found on a worker thread is reported on the main thread. A Puller draws
 * three buffers through the phaser while the main thread processes pending calls, and the handler
 * counts the reports and compares thread ids. The results are read after the worker has ended.
 */
#include <gtest/gtest.h>

#include <thread>

#include "dsp/phase_shift.h"
#include "platform/dispatcher.h"
#include "platform/event.h"
#include "tests/dsp/stage_fixture.h"

namespace {

// Pulls `pulls` buffers through its component on its own thread, as the wave output's worker.
class Puller : public TMMDSPThread {
 public:
  Puller(TMMDSPComponent* component, int pulls) : TMMDSPThread(component), pulls_(pulls) {}
  // Execute uses this class's own members, so the thread must have ended before they are
  // destroyed, also when a failed assertion leaves the test early.
  ~Puller() override {
    Terminate();
    WaitFor();
  }
  Event done{Event::Kind::ManualReset};
  std::vector<std::vector<int16_t>> blocks;

 protected:
  void Execute() override {
    WaveHdrPtr hdr = AllocWaveHdr(8192);
    for (int i = 0; i < pulls_ && !Terminated(); ++i) {
      bool more = false;
      Component()->BufferLoad(hdr.get(), more);
      // The header is reused for the next pull, so its bytes are copied out here.
      blocks.push_back(
          ToSamples(std::vector<uint8_t>(hdr->lpData, hdr->lpData + hdr->dwBytesRecorded)));
    }
    // Set last, when all blocks are stored.
    done.Set();
  }

 private:
  int pulls_;
};

TEST(PhaserThreads, OverflowIsReportedOnTheMainThreadOncePerClippedBlock) {
  mainloop::BindMainThread();
  const std::thread::id mainId = std::this_thread::get_id();
  TestSource source;
  TMMPhaseShift phaser;
  const TWaveFormatEx f = MakePCMFormat(16, 2, 44100);
  source.SetWaveFormat(&f);
  phaser.SetInput(&source);
  phaser.SetDryMix(200);
  phaser.SetWetMix(200);
  phaser.SetSweep(500);
  phaser.SetDepth(2);
  phaser.SetRate(1);
  int overflows = 0;
  bool allOnMain = true;
  phaser.SetOnPcmOverflow([&](TComponent* sender) {
    EXPECT_EQ(sender, &phaser);
    allOnMain = allOnMain && std::this_thread::get_id() == mainId;
    ++overflows;
  });
  phaser.ChainOpen();
  phaser.ChainStart();

  // A quiet block that must not be reported, then two loud ones.
  std::vector<int16_t> samples(3 * 4096, 10);
  // i / 2 is the frame index, so both channels share a sign that flips with each frame, starting
  // at -30000. Doubled by the dry gain, these samples exceed 16 bits.
  for (int i = 4096; i < 3 * 4096; ++i)
    samples[i] = (i / 2) % 2 ? 30000 : -30000;
  source.SetData(ToBytes(samples));

  // Declared after the phaser and the counters, so it is destroyed, and its thread joined, before
  // them.
  Puller puller(&phaser, 3);
  puller.Resume();
  // Pending main-thread calls are processed during this wait, which lets the overflow handler run
  // here.
  ASSERT_TRUE(mainloop::WaitProcessing(puller.done, std::chrono::milliseconds(5000)));
  puller.WaitFor();
  EXPECT_EQ(overflows, 2);
  EXPECT_TRUE(allOnMain);
  ASSERT_EQ(puller.blocks.size(), 3u);
  // 10 × 2 dry plus 2 × the first all-pass response: c = 7628 at wmin, 10 → 9 → 8 → 7 → 6.
  EXPECT_EQ(puller.blocks[0][0], 32);
  EXPECT_EQ(puller.blocks[1][0], -32768);
  EXPECT_EQ(puller.blocks[1][2], 32767);
}

}  // namespace

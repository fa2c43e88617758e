// A stage's clipping report from the audio thread: it reaches the main thread, and the audio
// thread allocates nothing to send it.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "audio/worker_thread.h"
#include "dsp/phase_shift.h"
#include "platform/dispatcher.h"
#include "tests/audio/test_support.h"
#include "tests/support/alloc_counter.h"

namespace {

TEST(ClippingReport, ReachesTheMainThreadWithoutAllocatingOnTheAudioThread) {
  mainloop::BindMainThread();
  SynthSource source;  // full scale: a phaser mixing twice the signal clips
  TMMPhaseShift phaser;
  phaser.SetInput(&source);
  phaser.SetDryMix(200);
  phaser.SetWetMix(200);
  std::atomic<int> overflows{0};
  std::atomic<bool> onMain{true};
  phaser.SetOnPcmOverflow([&](TComponent*) {
    onMain = onMain && mainloop::IsMainThread();
    ++overflows;
  });
  phaser.ChainOpen();
  phaser.ChainStart();
  WaveHdrPtr header = AllocWaveHdr(8192);
  constexpr int kPulls = 20;
  int pulls = 0;  // the worker's lock
  bool go = false;
  // The pulls run on a registered worker, as the wave output's refills do.
  TMMWorker worker(
      &phaser, [&] { return go && pulls < kPulls; },
      [&](std::unique_lock<std::mutex>& lock) {
        lock.unlock();
        header->dwBufferLength = 8192;
        header->dwBytesRecorded = 0;
        bool more = false;
        phaser.BufferLoad(header.get(), more);
        lock.lock();
        ++pulls;
      },
      [](std::exception_ptr) {});
  ASSERT_TRUE(worker.Start());
  StartCountingOtherThreadsNew();
  worker.Signal([&] { go = true; });
  const bool pulled = PumpUntil([&] {
    return worker.WaitUntil([&] { return pulls == kPulls; }, std::chrono::milliseconds(1));
  });
  const long allocations = StopCountingOtherThreadsNew();
  worker.Stop();
  ASSERT_TRUE(pulled);
  EXPECT_GT(overflows.load(), 0);
  EXPECT_TRUE(onMain.load());
  EXPECT_EQ(allocations, 0) << "operator new on the audio thread while reporting clipping";
  phaser.ChainStop();
  phaser.ChainClose();
}

}  // namespace

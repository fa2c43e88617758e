// A stage's clipping report from the audio thread: it reaches the main thread, and the audio
// thread allocates nothing to send it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "audio/worker_thread.h"
#include "dsp/phase_shift.h"
#include "platform/dispatcher.h"
#include "tests/audio/test_support.h"

// Counts the C++ allocations made on threads other than the test's own while counting is on.
namespace {
std::atomic<bool> gCountNew{false};
std::atomic<long> gNewCalls{0};
std::thread::id gTestThread;
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t bytes) {
  if (gCountNew.load(std::memory_order_acquire) && std::this_thread::get_id() != gTestThread) {
    gNewCalls.fetch_add(1, std::memory_order_relaxed);
  }
  if (void* p = std::malloc(bytes ? bytes : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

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
  gTestThread = std::this_thread::get_id();
  gNewCalls = 0;
  gCountNew.store(true, std::memory_order_release);
  worker.Signal([&] { go = true; });
  const bool pulled = PumpUntil([&] {
    return worker.WaitUntil([&] { return pulls == kPulls; }, std::chrono::milliseconds(1));
  });
  gCountNew.store(false, std::memory_order_release);
  worker.Stop();
  ASSERT_TRUE(pulled);
  EXPECT_GT(overflows.load(), 0);
  EXPECT_TRUE(onMain.load());
  EXPECT_EQ(gNewCalls.load(), 0) << "operator new on the audio thread while reporting clipping";
  phaser.ChainStop();
  phaser.ChainClose();
}

}  // namespace

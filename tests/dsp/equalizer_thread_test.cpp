// The equalizer driven from a worker thread, as the wave output drives it: clipping is reported
// on the main thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "dsp/equalizer.h"
#include "platform/dispatcher.h"
#include "platform/event.h"
#include "tests/dsp/equalizer_fixture.h"

namespace {

using namespace eqtest;

// Pulls buffers through the equalizer on a registered worker thread, as the wave output does.
class PullThread : public TMMDSPThread {
 public:
  PullThread(TMMEqualizer& eq, std::vector<int16_t> in)
      : TMMDSPThread(&eq), eq_(eq), in_(std::move(in)) {}
  ~PullThread() override {
    Terminate();
    WaitFor();
  }
  Event done{Event::Kind::ManualReset};
  std::vector<int16_t> out;

 protected:
  void Execute() override {
    out = PullThrough(eq_, in_, 8192);
    done.Set();
  }

 private:
  TMMEqualizer& eq_;
  std::vector<int16_t> in_;
};

TEST(Equalizer, BoostedBandSaturatesAndReportsOnTheMainThread) {
  mainloop::BindMainThread();
  TMMEqualizer eq;
  OpenEqualizer(eq, 2);
  eq.Filters()[4]->SetGain(20);  // band 5, 800..2000 Hz

  // A quiet 1 kHz tone gains about 20 dB (a factor of 10) without clipping.
  int overflows = 0;
  bool onMainThread = true;
  eq.SetOnPcmOverflow([&](TComponent* sender) {
    ++overflows;
    onMainThread = onMainThread && mainloop::IsMainThread() && sender == &eq;
  });
  std::vector<int16_t> out = PullThrough(eq, Sine(8192, 2, 1000, 1000), 8192);
  int peak = 0;
  for (size_t i = 4096 * 2; i < out.size(); ++i)
    peak = std::max(peak, std::abs(int(out[i])));
  EXPECT_NEAR(peak, 10000, 300);
  EXPECT_EQ(overflows, 0);

  // A loud one saturates (never wraps), reported through OnPcmOverflow on the main thread while
  // a worker moves the buffers.
  PullThread worker(eq, Sine(8192, 2, 1000, 20000));
  worker.Resume();
  ASSERT_TRUE(mainloop::WaitProcessing(worker.done, std::chrono::milliseconds(10000)));
  worker.WaitFor();
  mainloop::ProcessPending();
  EXPECT_GT(overflows, 0);
  EXPECT_TRUE(onMainThread);
  int atLimit = 0;
  for (size_t i = 4096 * 2; i + 2 < worker.out.size(); ++i) {
    const int s = worker.out[i];
    if (s == 32767 || s == -32768) ++atLimit;
    // Neighbouring samples of a saturated 1 kHz tone never jump from one rail to the other.
    ASSERT_LT(std::abs(s - worker.out[i + 2]), 40000) << i;
  }
  EXPECT_GT(atLimit, 1000);
}

// Band changes, switching and new FFT lengths on the main thread while a worker filters: each
// redesign, reset and replacement of the filter is serialised with the filtering, so the stage
// keeps a consistent state throughout.
TEST(Equalizer, ChangesWhileFilteringKeepTheStageConsistent) {
  mainloop::BindMainThread();
  TMMEqualizer eq;
  OpenEqualizer(eq, 2);
  PullThread worker(eq, Noise(400 * 1024 * 2, 20000, 3));
  worker.Resume();
  for (int round = 0; !worker.done.IsSet(); ++round) {
    eq.Filters()[round % 10]->SetGain(float(round % 7) - 3);
    if (round % 5 == 0) eq.SetEnabled(!eq.Enabled());
    if (round % 7 == 0) eq.SetFFTLength(round % 14 == 0 ? 512 : 1024);
    mainloop::ProcessPending();
  }
  worker.WaitFor();

  // Flat again and restarted: the stage filters exactly as a fresh one does.
  eq.SetFFTLength(1024);
  for (int i = 0; i < 10; ++i)
    eq.Filters()[i]->SetGain(0);
  eq.SetEnabled(false);
  eq.SetEnabled(true);
  const std::vector<int16_t> in = Noise(8 * 1024 * 2, 20000, 4);
  const std::vector<int16_t> out = PullThrough(eq, in, 8192);
  for (size_t frame = 0; frame < in.size() / 2; ++frame) {
    ASSERT_NEAR(out[frame * 2], FlatReference(in, frame, 2, 0), 1) << frame;
    ASSERT_NEAR(out[frame * 2 + 1], FlatReference(in, frame, 2, 1), 1) << frame;
  }
}

}  // namespace

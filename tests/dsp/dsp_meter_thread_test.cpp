// The load meter fed by the wave output's hooks, with the output playing on a scripted device.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "audio/wave_out.h"
#include "dsp/dsp_meter.h"
#include "platform/dispatcher.h"
#include "tests/audio/test_support.h"
#include "vis/peak_timer.h"

namespace {

class DSPMeterWaveOut : public ::testing::Test, protected ScriptedPlayback {};

TEST_F(DSPMeterWaveOut, TheLoadMeterSeesPlaybackAndEachStretchOfWork) {
  std::atomic<uint32_t> now{0};
  PeakTimerService samples(true);                         // sampled only here
  TMMDSPMeter meter(&samples, [&] { return now += 5; });  // every reading is 5 ms later
  ASSERT_TRUE(meter.IsCurrent());
  out->Start();  // the first loads come before playback is marked: not counted
  ScriptedDevice* dev = driver->Device();
  dev->Complete(5);
  ASSERT_TRUE(PumpUntil([&] { return dev->Written() == 45; }));
  // Five done buffers, each a push and a refill of 5 ms: 50 ms busy in the period, smoothed
  // as 50 × 0.1 + 0.05.
  meter.Sample();
  EXPECT_EQ(meter.DSPLoad(), 5);
  out->Stop();
  EXPECT_EQ(meter.DSPLoad(), 0);
}

}  // namespace

/*
 * Drives the load meter by hand, with a timer that ticks only when told to and a clock that the
 * tests move. The global DSPMeter functions mark where playback starts and stops and where work
 * begins and ends, and the meter that registered first receives them. Every fourth tick takes a
 * sample of the busy milliseconds and blends it into a smoothed load, so the tests run many
 * periods before they read a settled value.
 */
#include <gtest/gtest.h>

#include "dsp/dsp_meter.h"
#include "vis/peak_timer.h"

namespace {

// A meter on a manual timer service and a clock the test moves.
struct MeterRig {
  // The service and the clock come before the meter, which uses both.
  PeakTimerService service{true};
  uint32_t now = 1000;
  TMMDSPMeter meter{&service, [this] { return now; }};

  // Advances 100 ms (four ticks), with `busyMs` of work at its start.
  void Period(uint32_t busyMs) {
    if (busyMs) {
      DSPMeterEnter();
      now += busyMs;
      DSPMeterLeave();
    }
    // The last step takes what is left of the 100 ms: with 10 ms of work it is 15 ms, after three
    // steps of 25.
    for (int i = 0; i < 4; ++i) {
      if (i == 3)
        now += 100 - busyMs - 75;
      else
        now += 25;
      service.Tick();
    }
  }
};

}  // namespace

TEST(DspMeter, IdleReadsZeroAndSteadyWorkReadsItsShare) {
  MeterRig rig;
  ASSERT_TRUE(rig.meter.IsCurrent());
  EXPECT_EQ(rig.meter.DSPLoad(), 0) << "before the first start";
  DSPMeterStart();
  for (int i = 0; i < 200; ++i)
    rig.Period(0);
  EXPECT_EQ(rig.meter.DSPLoad(), 0) << "the bias of 0.5 reads as 0";
  for (int i = 0; i < 200; ++i)
    rig.Period(30);
  // Each sample keeps nine tenths of the old load and adds a tenth of the busy time plus 0.05:
  // 27.45 + 3 + 0.05 is 30.5 again, read as 30.
  EXPECT_EQ(rig.meter.DSPLoad(), 30) << "settles at 30.5";
  DSPMeterStop();
  EXPECT_EQ(rig.meter.DSPLoad(), 0) << "after the balancing stop";
}

TEST(DspMeter, SamplingRestsWhileNothingIsMeasuredAndWakesWithWork) {
  MeterRig rig;
  DSPMeterStart();
  rig.Period(0);
  EXPECT_FALSE(rig.service.Tick()) << "no work, a load of 0: nothing to sample";
  for (int i = 0; i < 200; ++i)
    rig.Period(30);
  EXPECT_EQ(rig.meter.DSPLoad(), 30) << "work wakes the sampling, which reads as before";
  int periods = 0;
  while (rig.meter.DSPLoad() > 0 && periods < 1000) {
    rig.Period(0);
    ++periods;
  }
  EXPECT_EQ(rig.meter.DSPLoad(), 0);
  rig.Period(0);
  EXPECT_FALSE(rig.service.Tick()) << "fallen to 0, the sampling rests again";
  DSPMeterStop();
  EXPECT_EQ(rig.service.ClientCount(), 0);
}

TEST(DspMeter, NestedSectionsCountOnce) {
  MeterRig rig;
  DSPMeterStart();
  for (int i = 0; i < 200; ++i) {
    DSPMeterEnter();
    DSPMeterEnter();
    rig.now += 20;
    DSPMeterLeave();
    rig.now += 20;
    DSPMeterLeave();
    // The idle period makes each sample span 140 ms, yet the load reads 40: it counts busy
    // milliseconds per sample, not a share of the time passed.
    rig.Period(0);
  }
  // The outer section spans 40 ms per sample; counting the inner one too would read 60.
  EXPECT_EQ(rig.meter.DSPLoad(), 40);
  DSPMeterStop();
}

TEST(DspMeter, AnOpenSectionIsCountedAtEachSample) {
  MeterRig rig;
  DSPMeterStart();
  DSPMeterEnter();
  // Busy the whole time: each sample takes the 100 ms since the section (re)started.
  for (int i = 0; i < 300; ++i) {
    for (int t = 0; t < 4; ++t) {
      rig.now += 25;
      rig.service.Tick();
    }
  }
  EXPECT_EQ(rig.meter.DSPLoad(), 100);
  DSPMeterLeave();
  DSPMeterStop();
}

TEST(DspMeter, StartsAndStopsBalanceAndOnlyTheFirstMeterListens) {
  MeterRig rig;
  PeakTimerService otherService(true);
  uint32_t otherNow = 0;
  TMMDSPMeter second(&otherService, [&] { return otherNow; });
  EXPECT_FALSE(second.IsCurrent());

  DSPMeterStart();
  DSPMeterStart();
  EXPECT_EQ(rig.service.ClientCount(), 1);
  EXPECT_EQ(otherService.ClientCount(), 0) << "a second meter gets no hooks";
  DSPMeterStop();
  EXPECT_EQ(rig.service.ClientCount(), 1) << "one start is still open";
  DSPMeterStop();
  EXPECT_EQ(rig.service.ClientCount(), 0);
  // If this stop were counted, the start below would only make up for it and the meter would stay
  // off.
  DSPMeterStop();   // unbalanced: ignored
  DSPMeterEnter();  // inactive: ignored
  DSPMeterLeave();
  DSPMeterStart();
  for (int i = 0; i < 100; ++i)
    rig.Period(10);
  EXPECT_EQ(rig.meter.DSPLoad(), 10) << "the unbalanced calls left the counters alone";
  DSPMeterStop();
}

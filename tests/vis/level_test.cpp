/*
 * Feeds hand-made PCM blocks to a level meter and checks what it reports and draws. A block's peak
 * is turned into a number of lit spots, while a separate peak marker is held and lowered by the
 * timer. The timer is in manual mode, so time passes only when a test calls Tick. Most tests
 * switch decay off so that the level follows each block at once. A marker moved by a tick reaches
 * the canvas with the next block.
 */
#include "vis/level.h"

#include <vector>

#include <gtest/gtest.h>

#include "vis/main_window_displays.h"

namespace {

// 50 stereo 16-bit frames whose chosen channel peaks at `peak` (the other stays silent).
std::vector<int16_t> StereoBlock(int32_t left, int32_t right = 0) {
  // Left samples have even indices and right samples odd ones. Index 20 is the left sample of
  // frame 10, index 31 the right sample of frame 15.
  std::vector<int16_t> block(100, 0);
  block[20] = static_cast<int16_t>(left);
  block[31] = static_cast<int16_t>(right);
  return block;
}

// The timer is declared before the level that holds its address. Members are destroyed in reverse
// order, so the level goes first and never outlives its timer; swapping the two would break this.
class MainLevel : public ::testing::Test {
 protected:
  void SetUp() override { SetupMainWindowLevel(level, chLeft); }
  void Feed(int32_t left, int32_t right = 0) {
    auto block = StereoBlock(left, right);
    level.ProcessPCMBlock(block.data());
  }
  PeakTimerService timer{true};
  TMMLevel level{&timer};
};

}  // namespace

TEST_F(MainLevel, GeometryOfTheMainWindowMeters) {
  EXPECT_EQ(level.Canvas().Width(), 110);
  EXPECT_EQ(level.Canvas().Height(), 4);
  // Each spot takes three columns and a gap, so 27 spots need 108 columns. One margin column at
  // each side makes 110.
  EXPECT_EQ(level.Spots(), 27);
  EXPECT_EQ(level.Margin(), 1);
  // Spots 1..13 are in the first zone, 14..18 in the second and 19..27 in the third, which gives
  // the sizes 13, 5 and 9 used in the drawing tests.
  EXPECT_EQ(level.T1(), 13);
  EXPECT_EQ(level.T2(), 18);
  // 50 frames of two channels with two bytes each.
  EXPECT_EQ(level.BytesPerBlock(), 200);
}

TEST_F(MainLevel, PeakToSpotsWithSensitivityAndGain) {
  level.SetDecayMode(dmNone);
  struct Case {
    int32_t gain, peak, spots;
    bool gainOverflow, pcmOverflow;
  } cases[] = {
      {0, 32767, 27, false, true},   // full scale
      {0, -32768, 27, false, true},  // negative full scale counts by its size
      {0, 16384, 20, false, false},  // -6 dB of a 25 dB span: 20.498 spots
      {0, 1843, 0, false, false},    // 25 dB down: nothing lit
      {8, 16384, 27, false, false},  // doubled to full scale
      {8, 20000, 27, true, false},   // doubled beyond it
  };
  for (const auto& c : cases) {
    // Every case gets its own timer and meter, so no peak or gain carries over from the case
    // before.
    PeakTimerService ownTimer(true);
    TMMLevel meter(&ownTimer);
    SetupMainWindowLevel(meter, chLeft);
    meter.SetDecayMode(dmNone);
    meter.SetGain(c.gain);
    int gainOverflows = 0, pcmOverflows = 0;
    meter.OnGainOverflow = [&](void*) { ++gainOverflows; };
    meter.OnPcmOverflow = [&](void*) { ++pcmOverflows; };
    auto block = StereoBlock(c.peak, 32767);  // the right channel must not count
    meter.ProcessPCMBlock(block.data());
    EXPECT_EQ(meter.Level(), c.spots) << c.gain << " " << c.peak;
    EXPECT_EQ(gainOverflows > 0, c.gainOverflow) << c.gain << " " << c.peak;
    EXPECT_EQ(pcmOverflows > 0, c.pcmOverflow) << c.gain << " " << c.peak;
  }
}

TEST(Level, PropertyLimits) {
  PeakTimerService timer(true);
  TMMLevel level(&timer);
  level.SetSensitivy(-5);
  EXPECT_EQ(level.Sensitivy(), -9);
  level.SetSensitivy(-100);
  EXPECT_EQ(level.Sensitivy(), -90);
  // An unusable gain leaves the old value in place, whereas sensitivity, decay and the number of
  // peaks are moved to the nearest limit.
  level.SetGain(33);
  EXPECT_EQ(level.Gain(), 0);  // ignored
  level.SetGain(-9);
  EXPECT_EQ(level.Gain(), 0);
  level.SetDecay(40);
  EXPECT_EQ(level.Decay(), 16);
  level.SetNumPeaks(9);
  EXPECT_EQ(level.NumPeaks(), 5);
  level.SetBounds(30, 8);
  level.SetSpotWidth(50);
  EXPECT_EQ(level.SpotWidth(), 10);  // a third of the length
}

TEST_F(MainLevel, ValueFeedsAPercentOfFullScale) {
  level.SetDecayMode(dmNone);
  level.SetValue(100);
  EXPECT_EQ(level.Level(), 27);
  EXPECT_EQ(level.Value(), 100);
  level.SetValue(250);  // limited to 100
  EXPECT_EQ(level.LastPeak(), 32767);
  level.SetValue(50);  // -6 dB
  EXPECT_EQ(level.Level(), 20);
  // Value reads back the display, not the percentage that was fed: 20 of 27 spots is 74 percent.
  EXPECT_EQ(level.Value(), 74);
}

TEST_F(MainLevel, ExponentialDecayFallsByTheFactorPerBlock) {
  Feed(32767);
  float before = level.DecayValue();
  ASSERT_GT(before, 0.0f);
  // Three blocks bring it below the 25 dB span; then the meter is at rest and stops decaying.
  for (int block = 0; block < 3; ++block) {
    Feed(0);
    // The factor is 10^(-1/2), a drop of 10 dB per block. Three blocks make 30 dB, past the span
    // of 25 dB.
    EXPECT_NEAR(level.DecayValue() / before, 0.3162278, 1e-5);
    before = level.DecayValue();
  }
  EXPECT_EQ(level.Level(), 0);
  Feed(0);
  // The comparison is exact: at rest, another silent block must not change the value at all.
  EXPECT_EQ(level.DecayValue(), before);
}

TEST_F(MainLevel, PeakHoldsSixtyOneTicksThenFallsOneSpotPerTick) {
  level.SetDecayMode(dmNone);
  Feed(32767);
  ASSERT_EQ(level.Peak(), 27);
  Feed(0);
  EXPECT_EQ(level.Level(), 0);
  for (int tick = 0; tick < 60; ++tick)
    timer.Tick();
  EXPECT_EQ(level.Peak(), 27);
  timer.Tick();
  EXPECT_EQ(level.Peak(), 26);
  for (int tick = 0; tick < 5; ++tick)
    timer.Tick();
  EXPECT_EQ(level.Peak(), 21);
  // The fallen peak is drawn with the next block, even a silent one at rest.
  int paints = 0;
  level.OnPaint = [&](void*) { ++paints; };
  // The level stays at 0 here, so the one repaint is due to the moved peak alone.
  Feed(0);
  EXPECT_EQ(paints, 1);
  const TPixel red = ColorToPixel(clRed);
  const TMMCanvas& c = level.Canvas();
  EXPECT_EQ(c.Pixel(1 + 20 * 4, 0), red);  // spot 21
  EXPECT_NE(c.Pixel(1 + 21 * 4, 0), red);  // spot 22 no longer
}

TEST_F(MainLevel, PeakTimerRestsOnceThePeakHasFallenAndWakesWithTheNextPeak) {
  level.SetDecayMode(dmNone);
  EXPECT_TRUE(level.AtRest());
  EXPECT_FALSE(timer.Tick()) << "no peak: nothing to time";
  Feed(32767);
  EXPECT_FALSE(level.AtRest());
  EXPECT_TRUE(timer.Tick()) << "a peak sets the timer going";
  Feed(0);
  // Starts at 1 because the Tick checked above already counts.
  int ticks = 1;
  // Tick answers false once no client needs serving. The peak leaves 27 on tick 61 and reaches 0
  // on tick 87; tick 88 ends the loop uncounted. The bound of 1000 stops a timer that never rests.
  while (timer.Tick() && ticks < 1000)
    ++ticks;
  // Held 60 ticks, one spot a tick from the 61st down to nothing; the next finds it fallen.
  EXPECT_EQ(ticks, 61 + 26);
  EXPECT_EQ(level.Peak(), 0);
  EXPECT_TRUE(level.AtRest());
  // A new peak must wake the timer by itself, with no call to the timer service from the test.
  Feed(16384);
  EXPECT_TRUE(timer.Tick());
  EXPECT_GT(level.Peak(), 0);
}

TEST_F(MainLevel, SilentBlockAtRestCausesNoRedraw) {
  int paints = 0;
  level.OnPaint = [&](void*) { ++paints; };
  Feed(0);
  EXPECT_EQ(paints, 0);
  Feed(16384);
  EXPECT_EQ(paints, 1);
}

TEST_F(MainLevel, DrawsZonesFromTheChosenEnd) {
  level.SetDecayMode(dmNone);
  Feed(32767);
  const TMMCanvas& c = level.Canvas();
  // Spot s covers columns 1 + 4(s - 1) .. +2; the gaps between spots stay background.
  EXPECT_EQ(c.Pixel(1, 0), ColorToPixel(clAqua));
  EXPECT_EQ(c.Pixel(3, 3), ColorToPixel(clAqua));
  EXPECT_EQ(c.Pixel(4, 0), ColorToPixel(clBlack));
  EXPECT_EQ(c.Pixel(1 + 13 * 4, 2), ColorToPixel(clWhite));  // spot 14
  EXPECT_EQ(c.Pixel(1 + 18 * 4, 2), ColorToPixel(clRed));    // spot 19
  EXPECT_EQ(c.Pixel(0, 0), ColorToPixel(clBlack));           // margin

  // Reversing mirrors the columns: x becomes 109 - x, so spot 1 moves from columns 1..3 to
  // 106..108. The canvas reference stays in use, and the new block redraws it.
  level.SetDirection(dirReversed);
  level.ClearDisplay();
  Feed(16384);                                                 // 20 spots from the right end
  EXPECT_EQ(c.Pixel(108, 1), ColorToPixel(clAqua));            // spot 1 ends at 110 - 1
  EXPECT_EQ(c.Pixel(108 - 13 * 4, 1), ColorToPixel(clWhite));  // spot 14
  EXPECT_EQ(c.Pixel(108 - 19 * 4, 1), ColorToPixel(clRed));    // spot 20
  EXPECT_NE(c.Pixel(108 - 20 * 4, 1), ColorToPixel(clRed));    // spot 21 is unlit
}

TEST_F(MainLevel, UnlitSpotsShowTheDottedInactiveImage) {
  const TMMCanvas& c = level.Canvas();
  // No block has been fed, so only the unlit image and the background can be present. Counting
  // every other colour as well proves that nothing lit is drawn.
  int teal = 0, gray = 0, maroon = 0, other = 0;
  for (int y = 0; y < c.Height(); ++y) {
    for (int x = 0; x < c.Width(); ++x) {
      const TPixel p = c.Pixel(x, y);
      teal += p == ColorToPixel(clTeal);
      gray += p == ColorToPixel(clGray);
      maroon += p == ColorToPixel(clMaroon);
      other += p != ColorToPixel(clBlack) && p != ColorToPixel(clTeal) &&
               p != ColorToPixel(clGray) && p != ColorToPixel(clMaroon);
    }
  }
  // 13, 5 and 9 spots of 3 × 4 pixels, half of each set.
  EXPECT_EQ(teal, 13 * 6);
  EXPECT_EQ(gray, 5 * 6);
  EXPECT_EQ(maroon, 9 * 6);
  EXPECT_EQ(other, 0);
}

TEST_F(MainLevel, VerticalKindSwapsTheSize) {
  level.SetKind(lkVertical);
  EXPECT_EQ(level.Width(), 6);
  EXPECT_EQ(level.Height(), 112);
  EXPECT_EQ(level.Spots(), 27);
  level.SetDecayMode(dmNone);
  Feed(32767);
  // dirNormal fills from the bottom: spot 1 covers the rows 1..3 above the bottom margin.
  EXPECT_EQ(level.Canvas().Pixel(2, 109 - 1), ColorToPixel(clAqua));
  EXPECT_EQ(level.Canvas().Pixel(2, 0), ColorToPixel(clBlack));
  // Offsets count up from row 109. Spot 27 has offsets 105..107 and so covers rows 2..4, just
  // below the gap and the top margin.
  EXPECT_EQ(level.Canvas().Pixel(2, 2), ColorToPixel(clRed));
}

TEST(Level, SampleLayouts) {
  struct Case {
    TMMBits bits;
    TMMMode mode;
    TMMChannel channel;
    std::vector<uint8_t> frame;  // one frame, repeated over the block
    int32_t peak;
  } cases[] = {
      {b8Bit, mMono, chBoth, {255}, 127 * 256},
      {b8Bit, mMono, chBoth, {0}, 128 * 256},
      {b8Bit, mStereo, chBoth, {255, 129}, 64 * 256},  // averaged before centring
      {b8Bit, mStereo, chRight, {128, 0}, 128 * 256},
      {b16Bit, mStereo, chBoth, {0x00, 0x40, 0x00, 0xC0}, 0},  // 16384 and -16384 cancel
      {b16Bit, mStereo, chRight, {0x00, 0x40, 0x00, 0xE0}, 8192},
      {b16Bit, mMono, chBoth, {0x01, 0x80}, 32767},
  };
  // 8-bit samples are unsigned around 128 and are scaled by 256: 255 and 129 average to 192, which
  // is 64 above the centre. 16-bit samples are signed with the low byte first, so 0x00, 0xE0 is
  // -8192 and counts as 8192.
  for (const auto& c : cases) {
    PeakTimerService timer(true);
    TMMLevel level(&timer);
    level.SetBitLength(c.bits);
    level.SetMode(c.mode);
    level.SetChannel(c.channel);
    std::vector<uint8_t> block;
    for (int i = 0; i < level.Samples(); ++i)
      block.insert(block.end(), c.frame.begin(), c.frame.end());
    // ProcessPCMBlock takes a pointer without a length, so a block of the wrong size has to stop
    // the test before the meter reads past it.
    ASSERT_EQ(static_cast<int32_t>(block.size()), level.BytesPerBlock());
    level.ProcessPCMBlock(block.data());
    EXPECT_EQ(level.LastPeak(), c.peak)
        << int(c.bits) << " " << int(c.mode) << " " << int(c.channel);
  }
}

TEST(Level, AssignWaveFormat) {
  PeakTimerService timer(true);
  TMMLevel level(&timer);
  TWaveFormatEx format = MakePCMFormat(16, 2, 44100);
  level.AssignWaveFormat(&format);
  EXPECT_EQ(level.BitLength(), b16Bit);
  EXPECT_EQ(level.Mode(), mStereo);
  for (TWaveFormatEx bad : {MakePCMFormat(24, 2, 44100), MakePCMFormat(16, 3, 44100)}) {
    try {
      level.AssignWaveFormat(&bad);
      ADD_FAILURE() << "accepted a format it cannot show";
    } catch (const EMMLevelError& e) {
      EXPECT_STREQ(e.what(), "Invalid WaveFormat");
    }
  }
  EXPECT_THROW(level.AssignWaveFormat(nullptr), EMMLevelError);
  // The rejected formats must leave the earlier 16-bit stereo setting whole, with neither field
  // changed.
  EXPECT_EQ(level.BitLength(), b16Bit);
  EXPECT_EQ(level.Mode(), mStereo);
}

TEST(Level, DisabledMeterIgnoresBlocksAndPausesItsPeakTimer) {
  PeakTimerService timer(true);
  TMMLevel level(&timer);
  SetupMainWindowLevel(level, chLeft);
  level.SetDecayMode(dmNone);
  auto loud = StereoBlock(32767);
  level.ProcessPCMBlock(loud.data());
  ASSERT_EQ(level.Peak(), 27);
  level.SetEnabled(false);
  EXPECT_EQ(level.Level(), 0);
  EXPECT_EQ(level.Peak(), 0);
  level.ProcessPCMBlock(loud.data());
  EXPECT_EQ(level.Level(), 0);
  level.SetEnabled(true);
  level.ProcessPCMBlock(loud.data());
  EXPECT_EQ(level.Peak(), 27);
  // 100 ticks would be enough to hold the peak and drop it to 0, so an unchanged 27 shows that the
  // ticks do not arrive.
  level.SetNumPeaks(0);  // paused: ticks no longer reach it
  for (int i = 0; i < 100; ++i)
    timer.Tick();
  EXPECT_EQ(level.Peak(), 27);
}

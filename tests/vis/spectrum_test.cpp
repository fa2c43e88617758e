/*
 * Feeds generated PCM blocks to a spectrum display and reads back its bins, bars and canvas
 * pixels. The fixture's tests start from the main window's settings in the bar style, adjust the
 * view or style, push blocks through Feed and then inspect the result. Bar levels and peaks can
 * carry over from one block to the next, so the order of loud and silent blocks matters, and peaks
 * age as a test calls Tick on the timer.
 */
#include "vis/spectrum.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "vis/main_window_displays.h"

namespace {

// One block is 2048 frames of two 16-bit samples, 2048 · 4 = 8192 bytes; the drawing area is 329
// columns by 71 rows.
constexpr int kN = 2048;
constexpr int kW = 329;
constexpr int kH = 71;

// 2048 stereo 16-bit frames of a sine centred on bin `bin`, the same in both channels.
std::vector<int16_t> SineBlock(int bin, double amplitude) {
  std::vector<int16_t> block(2 * kN);
  for (int i = 0; i < kN; ++i) {
    // A whole `bin` puts a whole number of periods into the block, so its end meets its start
    // without a step. Bin 23 is 23 periods, at 44100 Hz a tone of 23 · 44100 / 2048 = 495 Hz.
    const double v = amplitude * std::sin(2.0 * std::numbers::pi * bin * i / kN);
    // The amplitude must not exceed 32767, or the rounded peak no longer fits in 16 bits.
    block[2 * i] = block[2 * i + 1] = static_cast<int16_t>(std::lround(v));
  }
  return block;
}

class MainSpectrum : public ::testing::Test {
 protected:
  void SetUp() override {
    SetupMainWindowSpectrum(spectrum);
    spectrum.SetKind(skBars);
  }
  // Only a pointer is passed on, so the block must hold the full 4096 samples that the spectrum
  // expects.
  void Feed(const std::vector<int16_t>& block) { spectrum.ProcessPCMBlock(block.data()); }
  void FeedSilence() { Feed(std::vector<int16_t>(2 * kN, 0)); }
  // The bar whose first column starts at bin `bin`.
  const TMMSpectrumBar& BarOfBin(int bin) {
    // The bar list has no separate length here: an entry with a negative FirstColumn ends it.
    for (const TMMSpectrumBar* b = spectrum.Bars(); b->FirstColumn >= 0; ++b) {
      if (spectrum.StartBin(b->FirstColumn) == bin) return *b;
    }
    // The failure is recorded without leaving the function, which must still return a reference,
    // so the first entry stands in.
    ADD_FAILURE() << "no bar starts at bin " << bin;
    return *spectrum.Bars();
  }
  // The pure analysis setting: dB view, no tilt, no decay.
  void PlainLogView() {
    spectrum.SetGain(sgNone);
    spectrum.SetDecayMode(dmNone);
  }
  TPixel At(int x, int y) const { return spectrum.Canvas().Pixel(x, y); }

  // The spectrum keeps company with this timer's address, so the timer is declared first: it is
  // built before the spectrum and destroyed after it.
  PeakTimerService timer{true};
  TMMSpectrum spectrum{&timer};
};

}  // namespace

TEST_F(MainSpectrum, LogarithmicViewOfTheMainWindow) {
  EXPECT_EQ(spectrum.DrawWidth(), kW);
  EXPECT_EQ(spectrum.DrawHeight(), kH);
  EXPECT_EQ(spectrum.BytesPerBlock(), 8192);
  FeedSilence();
  // Columns that show the same bin form one bar. Low bins are spread over many columns, which is
  // why 329 columns give only 192 bars.
  ASSERT_EQ(spectrum.BarCount(), 192);
  const TMMSpectrumBar* bars = spectrum.Bars();
  EXPECT_EQ(bars[0].FirstColumn, 0);
  // EndColumn is exclusive: bar 0 covers columns 0 to 19 and bar 1 begins at 20.
  EXPECT_EQ(bars[0].EndColumn, 20);
  EXPECT_EQ(spectrum.StartBin(0), 0);
  EXPECT_EQ(bars[1].FirstColumn, 20);
  EXPECT_EQ(bars[1].EndColumn, 44);
  EXPECT_EQ(spectrum.StartBin(20), 1);
  EXPECT_EQ(spectrum.StartBin(kW - 1), 993);
  EXPECT_EQ(spectrum.EndBin(kW - 1), 0);  // the last column shows a single bin
  EXPECT_EQ(bars[191].EndColumn, kW);
}

TEST_F(MainSpectrum, LinearViewPutsAboutThreeBinsInAColumn) {
  ToggleSpectrumView(spectrum);
  EXPECT_FALSE(spectrum.LogAmp());
  EXPECT_TRUE(spectrum.ActiveDoted());
  FeedSilence();
  // With 1024 bins over 329 columns no two columns start at the same bin, so each column is a bar
  // and the bar index equals the column.
  EXPECT_EQ(spectrum.BarCount(), kW);
  EXPECT_EQ(spectrum.StartBin(0), 0);
  EXPECT_EQ(spectrum.StartBin(100), 311);  // 100 · 2048 / 658
  // 328 · 2048 / 658 = 1020.9, cut down to 1020.
  EXPECT_EQ(spectrum.StartBin(kW - 1), 1020);
  // A full-scale sine reaches the full height (VerticalScale 100), whatever its bin.
  spectrum.SetGain(sgNone);
  spectrum.SetDecayMode(dmNone);
  // Bin 311 is where column 100 starts, so the sine must show in bar 100.
  Feed(SineBlock(311, 32767));
  EXPECT_NEAR(spectrum.Bars()[100].Height, kH, 1);
}

TEST_F(MainSpectrum, SilenceIsFlatAndStepUpDecayFallsByTheFactor) {
  FeedSilence();
  for (int k = 0; k < kN / 2; ++k)
    ASSERT_EQ(spectrum.BinValue(k), 0) << k;
  for (const TMMSpectrumBar* b = spectrum.Bars(); b->FirstColumn >= 0; ++b)
    EXPECT_EQ(b->Height, 0);

  ASSERT_EQ(spectrum.DecayMode(), dmStepUp);
  Feed(SineBlock(100, 16000));
  double before = spectrum.BinValue(100);
  // The ratios below divide by this value, so it has to be well above zero.
  ASSERT_GT(before, 10000);
  for (int block = 0; block < 4; ++block) {
    FeedSilence();
    const double now = spectrum.BinValue(100);
    // Each silent block is compared with the one before it, so every step is checked by itself;
    // four steps together leave 0.866^4, about 0.56 of the start.
    EXPECT_NEAR(now / before, 0.8659643, 2e-5);
    before = now;
  }
}

TEST_F(MainSpectrum, FullScaleSineReachesTheTopAndSixtyDecibelsLessStaysAtTheBottom) {
  PlainLogView();
  Feed(SineBlock(23, 32767));
  const TMMSpectrumBar& loud = BarOfBin(23);
  EXPECT_GE(loud.Height, kH - 1);
  spectrum.SetKind(skDots);
  Feed(SineBlock(23, 32767));
  EXPECT_EQ(At(BarOfBin(23).FirstColumn, 0), ColorToPixel(clRed));
  // A thousandth of full scale is 20 · log10(1/1000) = -60 dB, the lower end of the scale. With
  // decay off, nothing of the loud block before it remains.
  Feed(SineBlock(23, 32.767));
  EXPECT_EQ(BarOfBin(23).Height, 0);
}

TEST_F(MainSpectrum, NineDecibelTiltPivotsOnTheReferenceFrequency) {
  // Heights in dB (60 dB over 71 rows) of a -20 dB sine at bin 23 (495 Hz) and one octave higher.
  auto heightDb = [&](TMMSpectrumGain gain, int bin) {
    spectrum.SetGain(gain);
    // At -20 dB there is room for the 9 dB of tilt; a full-scale sine would already be at the top
    // and could not rise.
    Feed(SineBlock(bin, 3277));
    // One row is 60 / 71 = 0.85 dB, so the tolerance of 1 dB used below allows for about one row
    // of rounding.
    return BarOfBin(bin).Height * 60.0 / kH;
  };
  spectrum.SetDecayMode(dmNone);
  EXPECT_NEAR(heightDb(sg9db, 23), heightDb(sgNone, 23), 1.0);
  // Without tilt the bar is 40 dB or about 47 rows high, with it 49 dB or about 58; the 11 rows
  // between them are 9.3 dB.
  EXPECT_NEAR(heightDb(sg9db, 46) - heightDb(sgNone, 46), 9.0, 1.0);
}

TEST(Spectrum, PropertyLimits) {
  PeakTimerService timer(true);
  TMMSpectrum spectrum(&timer);
  // Pairs of requested and resulting length: 3000 becomes 2048, 5 becomes 8, 10000 is held to
  // 4096, and 1024 is kept.
  const std::pair<int, int> lengths[] = {{3000, 2048}, {5, 8}, {10000, 4096}, {1024, 1024}};
  for (auto [set, want] : lengths) {
    spectrum.SetFFTLength(set);
    EXPECT_EQ(spectrum.FFTLength(), want) << set;
  }
  // The last pair left the length at 1024, and one byte per sample makes that 1024 bytes.
  EXPECT_EQ(spectrum.BytesPerBlock(), 1024);  // 8-bit mono
  // Values out of range do not throw here, unlike a bad format in AssignWaveFormat. The setter
  // settles on a usable value, so a caller has to read it back: a rate of 200000 reads as 100000,
  // a peak delay of 51 as 20.
  spectrum.SetSpace(3);
  spectrum.SetSpace(6);
  EXPECT_EQ(spectrum.Space(), 3);
  spectrum.SetPeakDelay(51);
  EXPECT_EQ(spectrum.PeakDelay(), 20);
  spectrum.SetNumPeaks(6);
  EXPECT_EQ(spectrum.NumPeaks(), 1);
  spectrum.SetSampleRate(200000);
  EXPECT_EQ(spectrum.SampleRate(), 100000);
  spectrum.SetRefFreq(0);
  EXPECT_EQ(spectrum.RefFreq(), 1);
  spectrum.SetFrequencyScale(7);
  EXPECT_EQ(spectrum.FrequencyScale(), 4);
  spectrum.SetDecay(0);
  EXPECT_EQ(spectrum.Decay(), 1);
  spectrum.SetDecay(3);
  EXPECT_FLOAT_EQ(spectrum.DecayFactorValue(), 0.3162278f);
}

TEST(Spectrum, AssignWaveFormat) {
  PeakTimerService timer(true);
  TMMSpectrum spectrum(&timer);
  // A valid format comes first, so that the checks at the end can tell whether a refused one
  // changed anything.
  TWaveFormatEx good = MakePCMFormat(16, 2, 22050);
  spectrum.AssignWaveFormat(&good);
  EXPECT_EQ(spectrum.SampleRate(), 22050);
  EXPECT_EQ(spectrum.BitLength(), b16Bit);
  EXPECT_EQ(spectrum.Mode(), mStereo);
  // The first format fails on its sample size, the second on its channel count. Both carry 44100
  // Hz, so a rate stored before the refusal would replace the 22050.
  for (TWaveFormatEx bad : {MakePCMFormat(24, 2, 44100), MakePCMFormat(16, 3, 44100)}) {
    try {
      spectrum.AssignWaveFormat(&bad);
      ADD_FAILURE() << "accepted a format it cannot show";
    } catch (const EMMSpectrumError& e) {
      EXPECT_STREQ(e.what(), "Invalid WaveFormat");
    }
  }
  EXPECT_EQ(spectrum.SampleRate(), 22050);
  EXPECT_EQ(spectrum.BitLength(), b16Bit);
}

TEST_F(MainSpectrum, PeaksHoldFortyOneTicksThenVanish) {
  Feed(SineBlock(23, 32767));
  // The reference is to the live bar, so the reads below see what later blocks and ticks do to it.
  const TMMSpectrumBar& bar = BarOfBin(23);
  ASSERT_GT(bar.Peak.load(), 0);
  FeedSilence();  // the bar falls; its peak stays
  for (int tick = 0; tick < 40; ++tick)
    timer.Tick();
  EXPECT_GT(bar.Peak.load(), 0);
  timer.Tick();
  EXPECT_EQ(bar.Peak.load(), 0);
}

TEST_F(MainSpectrum, RestsOnceEveryPeakHasFallenAndWakesWithTheNextFrame) {
  spectrum.SetKind(skBars);
  EXPECT_TRUE(spectrum.AtRest());
  Feed(SineBlock(23, 32767));
  EXPECT_FALSE(spectrum.AtRest());
  EXPECT_TRUE(timer.Tick());
  // Starts at 1 for the tick just made. The loop counts ticks that return true; the 42nd call
  // returns false and ends it at 41. The limit of 1000 keeps a timer that never rests from hanging
  // the test.
  int ticks = 1;
  while (timer.Tick() && ticks < 1000)
    ++ticks;
  EXPECT_EQ(ticks, 41) << "held 40 ticks, gone at the 41st, found fallen at the next";
  EXPECT_FALSE(spectrum.AtRest()) << "the last frame still shows the sine";
  // Silence lets the bars fall, raising peaks on their way down that fall in turn.
  for (int frames = 0; !spectrum.AtRest() && frames < 1000; ++frames) {
    FeedSilence();
    timer.Tick();
  }
  EXPECT_TRUE(spectrum.AtRest());
  EXPECT_FALSE(timer.Tick());
  Feed(SineBlock(23, 32767));
  EXPECT_TRUE(timer.Tick()) << "a frame that raises a peak sets the timer going";
}

TEST_F(MainSpectrum, TimeScrollRestsOnceTheLastLitRowHasLeft) {
  spectrum.SetKind(skScroll);
  Feed(SineBlock(23, 32767));
  EXPECT_FALSE(spectrum.AtRest());
  int frames = 0;
  for (; !spectrum.AtRest() && frames < 1000; ++frames)
    FeedSilence();
  EXPECT_TRUE(spectrum.AtRest());
  // The picture moves down two rows per frame, so clearing it takes at least half as many frames
  // as it has rows.
  EXPECT_GE(frames, spectrum.Canvas().Height() / 2);
}

TEST_F(MainSpectrum, BarsOfTwoRowSpots) {
  spectrum.SetSpotHeight(2);
  spectrum.SetSpotSpace(1);
  // 24 spots of two rows and 23 gaps of one row make 48 + 23 = 71 rows, which fills the height and
  // leaves no margin.
  EXPECT_EQ(spectrum.Spots(), 24);
  EXPECT_EQ(spectrum.BottomMargin(), 0);
  PlainLogView();
  Feed(SineBlock(23, 32767));
  const int x = BarOfBin(23).FirstColumn;
  // Spot s covers rows 70 - 3(s - 1) and the row above it; the rows between stay dark.
  for (int s = 1; s <= 24; ++s) {
    const int bottom = 70 - 3 * (s - 1);
    EXPECT_NE(At(x, bottom), ColorToPixel(clBlack)) << s;
    EXPECT_NE(At(x, bottom - 1), ColorToPixel(clBlack)) << s;
    // The top spot covers rows 1 and 0, so there is no gap row above it to read.
    if (s < 24) {
      EXPECT_EQ(At(x, bottom - 2), ColorToPixel(clBlack)) << s;
    }
  }
  EXPECT_EQ(At(x, 70), ColorToPixel(clAqua));
  EXPECT_EQ(At(x, 0), ColorToPixel(clRed));
  // Peaks count spots here, not rows: 24 rather than 71.
  EXPECT_EQ(BarOfBin(23).Peak.load(), 24);
}

TEST_F(MainSpectrum, PeakSpotStaysAboveAFallenBar) {
  PlainLogView();
  spectrum.SetKind(skPeaks);
  Feed(SineBlock(23, 32767));
  const int x = BarOfBin(23).FirstColumn;
  // The quieter block must come second: the bar drops at once with decay off, while the peak
  // stays, as no tick has passed.
  Feed(SineBlock(23, 3277));  // 20 dB lower: 47 rows
  const int h = BarOfBin(23).Height;
  ASSERT_NEAR(h, 47, 1);
  std::vector<int> lit;
  for (int y = 0; y < kH; ++y) {
    if (At(x, y) != ColorToPixel(clBlack)) lit.push_back(y);
  }
  ASSERT_EQ(lit.size(), 2u);  // the level spot and the held peak
  EXPECT_LE(lit[0], 1);
  EXPECT_EQ(At(x, lit[0]), ColorToPixel(clRed));
  // Rows count from the top, so a height of 47 puts the level spot near row 70 - 47 = 23.
  EXPECT_NEAR(lit[1], kH - 1 - h, 1);
}

TEST_F(MainSpectrum, StylesOnSilence) {
  const TPixel black = ColorToPixel(clBlack), aqua = ColorToPixel(clAqua);
  // Dots: one line per bar on the bottom row.
  spectrum.SetKind(skDots);
  FeedSilence();
  // All columns are checked, so a gap between neighbouring bars would show too.
  for (int x = 0; x < kW; ++x) {
    EXPECT_EQ(At(x, kH - 1), aqua) << x;
    EXPECT_EQ(At(x, kH - 2), black) << x;
  }
  // Vertical lines: height 0 still fills the middle row.
  spectrum.SetKind(skVLines);
  FeedSilence();
  for (int x = 0; x < kW; ++x) {
    EXPECT_EQ(At(x, 35), aqua) << x;
    EXPECT_EQ(At(x, 34), black) << x;
    EXPECT_EQ(At(x, 36), black) << x;
  }
  // Lines: along the bottom row.
  spectrum.SetKind(skLines);
  FeedSilence();
  for (int x = 0; x < kW; ++x)
    EXPECT_EQ(At(x, kH - 1), aqua) << x;
}

TEST_F(MainSpectrum, VerticalLinesGrowFromTheMiddleInZones) {
  PlainLogView();
  spectrum.SetKind(skVLines);
  Feed(SineBlock(23, 32767));
  const int x = BarOfBin(23).FirstColumn;
  // c = 70 fills rows 0..70: red at the ends, white inside, aqua at the core.
  EXPECT_EQ(At(x, 0), ColorToPixel(clRed));
  EXPECT_EQ(At(x, 70), ColorToPixel(clRed));
  EXPECT_EQ(At(x, 35), ColorToPixel(clAqua));
  int white = 0;
  for (int y = 0; y < kH; ++y)
    white += At(x, y) == ColorToPixel(clWhite);
  EXPECT_GT(white, 0);
}

TEST_F(MainSpectrum, ScrollDrawsInTheTopThirdAndMovesDown) {
  PlainLogView();
  spectrum.SetKind(skScroll);
  spectrum.Paint();
  std::vector<int16_t> loud(2 * kN);
  // Five sines of 6000 add up to 30000 at most, so the 16-bit sums cannot overflow.
  for (int bin : {5, 23, 60, 200, 700}) {
    auto one = SineBlock(bin, 6000);
    for (size_t i = 0; i < loud.size(); ++i)
      loud[i] = static_cast<int16_t>(loud[i] + one[i]);
  }
  Feed(loud);
  const int baseline = kH / 3;
  int raised = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (At(x, y) == ColorToPixel(clBlack)) continue;
      // Row 0 is at the top, so a smaller y than the baseline, 71 / 3 = 23, is a raised part of
      // the curve.
      raised += y < baseline;
      EXPECT_LE(y, baseline) << x << "," << y;
    }
  }
  EXPECT_GT(raised, 20);
  EXPECT_EQ(At(0, baseline), ColorToPixel(clAqua));  // bin 0 is silent
  FeedSilence();
  // The first curve moved down by two rows; the new flat one lies on the baseline.
  EXPECT_EQ(At(0, baseline + 2), ColorToPixel(clAqua));
  EXPECT_EQ(At(kW - 1, baseline), ColorToPixel(clAqua));
  EXPECT_EQ(At(kW - 1, 0), ColorToPixel(clBlack));
}

TEST_F(MainSpectrum, KindSixLeavesTheBackground) {
  spectrum.SetKind(6);
  // A loud block is used so that an empty picture comes from the kind and not from silence.
  Feed(SineBlock(23, 32767));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      ASSERT_EQ(At(x, y), ColorToPixel(clBlack)) << x << "," << y;
}

TEST_F(MainSpectrum, DisabledControlIgnoresBlocksAndClears) {
  Feed(SineBlock(23, 32767));
  // Disabling clears bars and peaks at once, without waiting for a block; the block fed afterwards
  // must leave them so.
  spectrum.SetEnabled(false);
  EXPECT_EQ(BarOfBin(23).Height, 0);
  EXPECT_EQ(BarOfBin(23).Peak.load(), 0);
  Feed(SineBlock(23, 32767));
  EXPECT_EQ(BarOfBin(23).Height, 0);
}

TEST_F(MainSpectrum, InactiveImageShowsUnlitSpotsDotted) {
  spectrum.SetDrawInactive(true);
  FeedSilence();
  int teal = 0, maroon = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      teal += At(x, y) == ColorToPixel(clTeal);
      maroon += At(x, y) == ColorToPixel(clMaroon);
    }
  }
  // Half of each zone's pixels: spots 1..36 teal (both lower zones), 61..71 maroon.
  EXPECT_NEAR(teal, kW * 60 / 2, kW);
  // 329 · 11 / 2 = 1809 pixels, give or take the width of one row.
  EXPECT_NEAR(maroon, kW * 11 / 2, kW);
}

TEST_F(MainSpectrum, SuppliedColumnTablesAreKeptInsideTheSpectrum) {
  // A table that names bins far beyond the transform must not make the analysis read past it.
  spectrum.OnGetXScale = [](TMMSpectrum&, int32_t* start, int32_t* end) {
    for (int i = 0; i < kW; ++i) {
      // From column 100 on, the table names bins from 50100 up, while the last bin is 1023; the
      // start is pulled back to that one.
      start[i] = i < 100 ? i : 50000 + i;
      end[i] = i < 100 ? 0 : 90000;
    }
  };
  spectrum.SetSampleRate(48000);  // recomputes the axes through the handler
  PlainLogView();
  Feed(SineBlock(1023, 32767));
  EXPECT_EQ(spectrum.StartBin(100), 1023);
  EXPECT_EQ(spectrum.BarCount(), 101);  // columns 101.. repeat bin 1023 and join its bar
  EXPECT_GE(spectrum.Bars()[100].Height, kH - 1);
}

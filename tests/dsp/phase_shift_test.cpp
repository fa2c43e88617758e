/*
 * Checks the phaser at two levels. Through the chain, a source feeds the component and a pull
 * returns its output, which covers gains, limits, notifications and unchanged passage. Directly,
 * RestartPhaser prepares a TPhaserState and ProcessPhaser works on a buffer in place, so sweep,
 * feedback and clipping can be followed sample by sample. The sample rate is set before
 * RestartPhaser, because the sweep range is derived from it.
 */
#include "dsp/phase_shift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "tests/dsp/stage_fixture.h"

namespace {

class PhaserChain : public ::testing::Test {
 protected:
  // Gains set before this call are converted by the truncation at opening, later ones by the
  // rounding setters, so its place in a test matters.
  void Open(int bits, int channels, int rate = 44100) {
    const TWaveFormatEx f = MakePCMFormat(bits, channels, rate);
    source.SetWaveFormat(&f);
    phaser.SetInput(&source);
    phaser.ChainOpen();
    phaser.ChainStart();
  }
  TestSource source;
  TMMPhaseShift phaser;
};

// Dry and wet halves are shifted separately, so odd samples lose one.
TEST_F(PhaserChain, InitialMixRoundsEachHalfDown) {
  // At half dry and half wet, 3 gives 1 + 1 = 2, and -3 gives -2 + -2 = -4, since each -1.5 is
  // floored before the sum.
  Open(16, 1);
  const std::vector<int16_t> in = {3, -3, 4, -4, 1, -1, 0, 32767, -32768};
  const std::vector<int16_t> out = {2, -4, 4, -4, 0, -2, 0, 32766, -32768};
  source.SetData(ToBytes(in));
  EXPECT_EQ(ToSamples(Pull(phaser, 8192).bytes), out);
}

TEST_F(PhaserChain, DryOnlyIsIdentityInEveryFormat) {
  struct Case {
    int bits, channels;
  };
  // Each format gets its own source and stage, so no filter state carries over.
  for (const Case c : {Case{16, 2}, Case{16, 1}, Case{8, 2}, Case{8, 1}}) {
    TestSource src;
    TMMPhaseShift p;
    const TWaveFormatEx f = MakePCMFormat(c.bits, c.channels, 44100);
    src.SetWaveFormat(&f);
    p.SetInput(&src);
    p.SetSweep(500);
    p.SetDepth(2);
    p.SetRate(1);
    p.SetDryMix(100);
    p.SetWetMix(0);
    p.ChainOpen();
    p.ChainStart();
    std::mt19937 rng(11);
    std::vector<uint8_t> in(4001);  // a partial frame at the end for every format
    for (auto& b : in)
      b = static_cast<uint8_t>(rng());
    src.SetData(in);
    // In 16-bit stereo, 4001 bytes are 1000 frames and one byte over, which must come out too.
    EXPECT_EQ(Pull(p, 8192).bytes, in) << c.bits << "/" << c.channels;
  }
}

TEST_F(PhaserChain, SettersRoundAndOpeningTruncates) {
  phaser.SetDryMix(30);
  phaser.SetWetMix(-30);
  phaser.SetFeedBack(-100);
  Open(16, 2);
  // At open the gains are p * 256 / 100 truncated.
  EXPECT_EQ(phaser.Gains().dry, 76);
  // -76.8 is cut towards zero; flooring would give -77.
  EXPECT_EQ(phaser.Gains().wet, -76);
  EXPECT_EQ(phaser.Gains().feedback, -256);
  // The setters round to the nearest.
  phaser.SetDryMix(31);
  // The detour over 31 makes the return to 30 a real change of value; 76.8 now becomes 77.
  phaser.SetDryMix(30);
  phaser.SetWetMix(-31);
  phaser.SetWetMix(-30);
  phaser.SetFeedBack(33);
  EXPECT_EQ(phaser.Gains().dry, 77);
  EXPECT_EQ(phaser.Gains().wet, -77);
  EXPECT_EQ(phaser.Gains().feedback, 84);
}

TEST_F(PhaserChain, LimitsAndChangeNotifications) {
  int changes = 0;
  phaser.SetOnChange([&](TComponent* sender) {
    EXPECT_EQ(sender, &phaser);
    ++changes;
  });
  phaser.SetDryMix(50);  // unchanged
  phaser.SetDescription("Untitled");
  EXPECT_EQ(changes, 0);
  phaser.SetDryMix(500);
  EXPECT_EQ(phaser.DryMix(), 200);
  phaser.SetFeedBack(-150);
  EXPECT_EQ(phaser.FeedBack(), -100);
  phaser.SetSweep(-3);
  EXPECT_EQ(phaser.Sweep(), 0);
  // NaN fails every ordered comparison, so a plain range check would let it through; it has to end
  // as 0.
  phaser.SetDepth(NAN);
  EXPECT_EQ(phaser.Depth(), 0);
  phaser.SetDescription("Slow");
  EXPECT_EQ(changes, 5);
}

TEST(Phaser, SweepRangeAndCycle) {
  struct Case {
    float sweep, depth, rate;
    int fs;
  };
  const Case cases[] = {
      {500, 2, 1, 44100}, {500, 1, 1, 44100}, {200, 3, 2, 22050}, {1000, 2, 4, 8000}};
  for (const Case& c : cases) {
    TPhaserState s;
    s.stereo = false;
    s.rate = c.fs;
    RestartPhaser(s, c.sweep, c.depth, c.rate);
    const float wmin = static_cast<float>(std::numbers::pi * c.sweep / c.fs);
    EXPECT_FLOAT_EQ(s.wmin, wmin);
    EXPECT_FLOAT_EQ(s.wmax, wmin * std::pow(2.0f, c.depth));
    // One factor per frame takes wp up by 2^depth in half a cycle: with depth 2, rate 1 and 44100
    // frames a second, 22050 steps multiply it by 4.
    EXPECT_FLOAT_EQ(s.rateFactor, std::pow(std::pow(2.0f, c.depth), c.rate / (c.fs * 0.5f)));
    EXPECT_EQ(s.wp, s.wmin);

    // Follow wp frame by frame: the turns at the top and back at the bottom.
    int16_t sample = 0;
    int top = -1;
    int bottom = -1;
    // Three seconds of frames bound the search; the longest cycle in the table takes one.
    for (int frame = 1; frame <= 3 * c.fs && bottom < 0; ++frame) {
      const float before = s.sweepFactor;
      ProcessPhaser(s, TPhaserGains{}, reinterpret_cast<char*>(&sample), 2);
      // A factor above 1 raises wp and one below 1 lowers it, so crossing 1 marks a turn.
      if (top < 0 && before > 1 && s.sweepFactor < 1) top = frame;
      if (top >= 0 && before < 1 && s.sweepFactor > 1) bottom = frame;
      // wp may pass a limit by one step; 1.0001 leaves room for float error.
      ASSERT_LE(s.wp, s.wmax * s.rateFactor * 1.0001f);
      ASSERT_GE(s.wp, s.wmin / s.rateFactor / 1.0001f);
    }
    // The rate factor is a single float, so the turns land within a fraction of a percent.
    const double cycle = c.fs / c.rate;
    // With a cycle of 44100 frames, the top is due at 22050, give or take 90.
    EXPECT_NEAR(top, cycle / 2, cycle * 0.002 + 2) << c.sweep << "/" << c.depth;
    EXPECT_NEAR(bottom, cycle, cycle * 0.004 + 4) << c.sweep << "/" << c.depth;
  }
}

TEST(Phaser, SweepAtFiveHundredHertz) {
  TPhaserState s;
  s.rate = 44100;
  RestartPhaser(s, 500, 2, 1);
  EXPECT_NEAR(s.wmin, 0.03562, 1e-5);
  EXPECT_NEAR(s.wmax, 0.14248, 1e-5);
  EXPECT_FLOAT_EQ(s.rateFactor, static_cast<float>(std::pow(4.0, 1.0 / 22050)));
}

TEST(Phaser, ZeroSweepPassesEachStageUnchanged) {
  TPhaserState s;
  s.stereo = false;
  s.rate = 44100;
  // wmin is pi * 0 / 44100 = 0 and multiplying never moves it, so wp stays at 0 whatever the depth
  // and rate.
  RestartPhaser(s, 0, 2, 1);
  std::vector<int16_t> in = {1000, -2000, 3000, 1234, -32768, 32767};
  std::vector<int16_t> data = in;
  TPhaserGains wetOnly{0, 0, 256};
  ProcessPhaser(s, wetOnly, reinterpret_cast<char*>(data.data()), 12);
  EXPECT_EQ(data, in);
}

TEST(Phaser, FeedbackAddsLastOutput) {
  // With a zero sweep the chain's output is its input, so y4 is the previous x.
  TPhaserState s;
  s.stereo = false;
  s.rate = 44100;
  RestartPhaser(s, 0, 0, 0);
  std::vector<int16_t> data = {1000, 0, 0, 0};
  // The gains are feedback, dry and wet, with 256 as unity. Half of each output returns with the
  // next sample: 1000, 500, 250, 125.
  ProcessPhaser(s, TPhaserGains{128, 256, 0}, reinterpret_cast<char*>(data.data()), 8);
  EXPECT_EQ(data, (std::vector<int16_t>{1000, 500, 250, 125}));
}

TEST(Phaser, SaturatesAndReportsClipping) {
  TPhaserState s;
  s.rate = 44100;
  RestartPhaser(s, 0, 0, 0);
  // 20000 * 2 + 20000 * 2 = 80000 is clamped, while 100 gives 400. Ten bytes are two stereo frames
  // and a lone sample, 7, which stays as it is.
  std::vector<int16_t> data = {20000, -20000, 100, -100, 7};
  const bool clipped =
      ProcessPhaser(s, TPhaserGains{0, 512, 512}, reinterpret_cast<char*>(data.data()), 10);
  EXPECT_TRUE(clipped);
  EXPECT_EQ(data, (std::vector<int16_t>{32767, -32768, 400, -400, 7}));
  std::vector<int16_t> quiet = {100, -100};
  // The same state is used again, so this also shows that the result reports on the current buffer
  // alone.
  EXPECT_FALSE(
      ProcessPhaser(s, TPhaserGains{0, 512, 512}, reinterpret_cast<char*>(quiet.data()), 4));
}

}  // namespace

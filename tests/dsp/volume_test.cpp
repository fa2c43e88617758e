/*
 * Checks the volume stage from its numbers up to whole buffers: volume and panning become a gain
 * per side, the gains are applied to raw sample bytes, and a stage wired between a source and a
 * sink handles pulled and pushed blocks. A gain of 16384 is unity throughout. In the chain tests
 * samples change only between ChainOpen and ChainClose while the stage is enabled. A pull uses up
 * the source's data, so it is set again before each one.
 */
#include "dsp/volume.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/dsp/stage_fixture.h"

namespace {

TEST(Volume, GainsFromVolumeAndPanning) {
  struct Case {
    int32_t volume, panning, left, right;
  };
  // Volume is the gain of the favoured side, and panning lowers the other by (16384 - |panning|) /
  // 16384. For {8192, 8192} the right side keeps 8192 and the left gets 8192 * 8192 / 16384 =
  // 4096.
  const Case cases[] = {
      {16384, 0, 16384, 16384},
      {16384, -16384, 16384, 0},
      {16384, 16384, 0, 16384},
      {32768, -8192, 32768, 16384},
      {8192, 8192, 4096, 8192},
      {3, -8192, 3, 2},  // 1.5 rounds to the nearest
      {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TMMVolume v;
    v.SetVolume(c.volume);
    v.SetPanning(c.panning);
    EXPECT_EQ(v.LeftGain(), c.left) << c.volume << "/" << c.panning;
    EXPECT_EQ(v.RightGain(), c.right) << c.volume << "/" << c.panning;
  }
}

TEST(Volume, SampleArithmetic) {
  struct Case {
    const char* what;
    int bits, channels;
    int32_t left, right;
    std::vector<uint8_t> in, out;
    bool clipped;
  };
  auto s16 = [](std::vector<int16_t> v) { return ToBytes(v); };
  // Results round down, not toward zero: -3 at half gain is -1.5 and becomes -2. 8-bit samples are
  // scaled around 128, so 200 doubled is 72 * 2 = 144, held at 127 and stored as 255. The flag
  // reports that a sample was held at a limit.
  const Case cases[] = {
      {"double saturates", 16, 1, 32768, 32768, s16({20000, -20000, 1000, -1000}),
       s16({32767, -32768, 2000, -2000}), true},
      {"half floors", 16, 1, 8192, 8192, s16({-1, 3, -3, 1, 32767}), s16({-1, 1, -2, 0, 16383}),
       false},
      {"silence 16-bit", 16, 2, 0, 0, s16({123, -456, 32767, -32768}), s16({0, 0, 0, 0}), false},
      {"pan right silent", 16, 2, 16384, 0, s16({100, 200, -300, -400}), s16({100, 0, -300, 0}),
       false},
      {"pan left silent", 16, 2, 0, 16384, s16({100, 200, -300, -400}), s16({0, 200, 0, -400}),
       false},
      {"partial frame left alone", 16, 2, 32768, 32768, s16({10, 20, 30}), s16({20, 40, 30}),
       false},
      {"silence 8-bit", 8, 2, 0, 0, {0, 255, 128, 7}, {128, 128, 128, 128}, false},
      {"double 8-bit saturates", 8, 2, 32768, 32768, {200, 60, 130, 126}, {255, 0, 132, 124}, true},
      {"half 8-bit floors", 8, 1, 8192, 8192, {127, 131, 125}, {127, 129, 126}, false},
      {"8-bit stereo gains per side", 8, 2, 8192, 16384, {138, 138}, {133, 138}, false},
  };
  for (const Case& c : cases) {
    const TWaveFormatEx f = MakePCMFormat(c.bits, c.channels, 44100);
    // The gains are applied in place, so each case works on a copy.
    std::vector<uint8_t> data = c.in;
    const bool clipped = ApplyVolumeGains(f, reinterpret_cast<char*>(data.data()),
                                          static_cast<uint32_t>(data.size()), c.left, c.right);
    EXPECT_EQ(data, c.out) << c.what;
    EXPECT_EQ(clipped, c.clipped) << c.what;
  }
}

class VolumeChain : public ::testing::Test {
 protected:
  void SetUp() override {
    const TWaveFormatEx f = MakePCMFormat(16, 2, 44100);
    source.SetWaveFormat(&f);
    volume.SetInput(&source);
    volume.SetOutput(&sink);
  }
  TestSource source;
  TMMVolume volume;
  TestSink sink;
};

TEST_F(VolumeChain, UnityLeavesBlockBitIdentical) {
  std::mt19937 rng(7);
  // 8190 is not a multiple of the 4-byte frame, so the block ends in half a frame, which must also
  // come through unchanged.
  std::vector<uint8_t> in(8190);
  for (auto& b : in)
    b = static_cast<uint8_t>(rng());
  source.SetData(in);
  volume.ChainOpen();
  const PullResult r = Pull(volume, 8192);
  EXPECT_EQ(r.bytes, in);
}

TEST_F(VolumeChain, ProcessesPulledAndPushedBuffersOnlyWhileEnabledAndPrepared) {
  const std::vector<uint8_t> in = ToBytes({1000, -1000, 3, 4});
  const std::vector<uint8_t> doubled = ToBytes({2000, -2000, 6, 8});
  volume.SetVolume(32768);

  source.SetData(in);
  EXPECT_EQ(Pull(volume, 64).bytes, in) << "not prepared before ChainOpen";

  volume.ChainOpen();
  EXPECT_TRUE(volume.Prepared());
  source.SetData(in);
  EXPECT_EQ(Pull(volume, 64).bytes, doubled);
  Push(volume, in);
  // The sink holds only the pushed block; pulled data goes back to the caller.
  EXPECT_EQ(sink.received, doubled);

  volume.SetEnabled(false);
  source.SetData(in);
  EXPECT_EQ(Pull(volume, 64).bytes, in);

  volume.SetEnabled(true);
  volume.ChainClose();
  EXPECT_FALSE(volume.Prepared());
  source.SetData(in);
  EXPECT_EQ(Pull(volume, 64).bytes, in);
}

}  // namespace

/*
 * Checks the pitch stage, which resamples by stepping through source frames in 16.16 fixed point
 * and repeating or skipping whole frames. Test frames carry their own index, so the output shows
 * which source frames were taken. Pulls go through an intermediate buffer filled by larger
 * upstream requests, and the tests follow what stays in it across pulls, pitch changes and loop
 * markers. Between cases on one stage, ChainReset clears the old position before new data is set.
 */
#include "dsp/pitch.h"

#include <cmath>

#include <gtest/gtest.h>

#include "tests/dsp/stage_fixture.h"

namespace {

TEST(Pitch, SetterLimitsAndStep) {
  struct Case {
    float set, stored;
    int32_t step;
  };
  // The step is 65536 * (1 + pitch / 100) with the fraction cut off: 10 gives 72089.6, stored as
  // 72089. Values outside -50 to 50 are limited first, and NaN counts as 0.
  const Case cases[] = {{-80, -50, 32768}, {-50, -50, 32768}, {-10, -10, 58982},
                        {0, 0, 65536},     {1, 1, 66191},     {10, 10, 72089},
                        {50, 50, 98304},   {75, 50, 98304},   {NAN, 0, 65536}};
  for (const Case& c : cases) {
    TMMPitch p;
    p.SetPitch(c.set);
    EXPECT_EQ(p.Pitch(), c.stored) << c.set;
    EXPECT_EQ(p.Step(), c.step) << c.set;
  }
}

// Frame i of the test signal: a 16-bit stereo frame that names its index.
std::vector<int16_t> Frames(int count) {
  std::vector<int16_t> s;
  for (int i = 0; i < count; ++i) {
    s.push_back(static_cast<int16_t>(i));
    // The right sample is derived from the left, so a frame put together from two source frames is
    // noticed. Indexes must fit in 16 bits, which limits count to 32768.
    s.push_back(static_cast<int16_t>(-i - 1));
  }
  return s;
}

// The indexes of the source frames in the output.
std::vector<int> FrameIndexes(const std::vector<uint8_t>& bytes) {
  std::vector<int> idx;
  const std::vector<int16_t> s = ToSamples(bytes);
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    EXPECT_EQ(s[i + 1], -s[i] - 1) << "frame torn at " << i / 2;
    idx.push_back(s[i]);
  }
  return idx;
}

class PitchChain : public ::testing::Test {
 protected:
  void SetUp() override {
    const TWaveFormatEx f = MakePCMFormat(16, 2, 44100);
    source.SetWaveFormat(&f);
    pitch.SetInput(&source);
    pitch.ChainOpen();
    pitch.ChainStart();
  }
  TestSource source;
  TMMPitch pitch;
};

TEST_F(PitchChain, FramePatterns) {
  struct Case {
    float pitch;
    int sourceFrames;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {-50, 3, {0, 0, 1, 1, 2, 2}},
      {50, 8, {0, 1, 3, 4, 6, 7}},
  };
  for (const Case& c : cases) {
    pitch.SetPitch(c.pitch);
    // Without the reset, the position and any leftover frames of the previous case would run into
    // this one.
    pitch.ChainReset();
    source.SetData(ToBytes(Frames(c.sourceFrames)));
    const PullResult r = Pull(pitch, 8192);
    // At 50 the positions are 0, 1.5, 3, 4.5, 6 and 7.5, floored to 0, 1, 3, 4, 6, 7; the next, 9,
    // is past the eight frames.
    EXPECT_EQ(FrameIndexes(r.bytes), c.expected) << c.pitch;
    EXPECT_FALSE(r.more);
  }
}

// Every output frame j is source frame floor(j * step / 65536), as long as that frame exists.
TEST_F(PitchChain, MatchesNearestFrameReference) {
  const int kFrames = 3000;
  for (float p : {-50.0f, -10.0f, 1.0f, 10.0f, 50.0f}) {
    pitch.SetPitch(p);
    pitch.ChainReset();
    source.SetData(ToBytes(Frames(kFrames)));
    std::vector<int> expected;
    for (int64_t j = 0; j * pitch.Step() / 65536 < kFrames; ++j) {
      expected.push_back(static_cast<int>(j * pitch.Step() / 65536));
    }
    std::vector<int> got;
    bool more = true;
    // The limit ends the loop even if the stage never reports the end; the slowest pitch needs 6
    // pulls for its 6000 frames.
    for (int pulls = 0; more && pulls < 100; ++pulls) {
      // 1024 frames a pull, so the fractional position has to survive from one buffer to the next.
      const PullResult r = Pull(pitch, 4096);
      more = r.more;
      for (int i : FrameIndexes(r.bytes))
        got.push_back(i);
    }
    EXPECT_EQ(got, expected) << p;
  }
}

TEST_F(PitchChain, ExhaustedUpstreamReturnsShortBufferThenEnds) {
  pitch.SetPitch(50);
  source.SetData(ToBytes(Frames(250)));  // 1000 bytes
  const PullResult first = Pull(pitch, 8192);
  // Output frame 166 is source frame 249 and frame 167 would be 250.5, past the end, so 167 frames
  // of 4 bytes come out.
  EXPECT_EQ(first.bytes.size(), 668u);  // 167 frames: 0, 1, 3, 4, ... 247, 249
  EXPECT_EQ(FrameIndexes(first.bytes).back(), 249);
  EXPECT_FALSE(first.more);
  const PullResult second = Pull(pitch, 8192);
  EXPECT_TRUE(second.bytes.empty());
  EXPECT_FALSE(second.more);
}

TEST_F(PitchChain, DrainsIntermediateOverSeveralRequests) {
  pitch.SetPitch(-50);
  source.SetData(ToBytes(Frames(2500)));  // 10000 bytes in, 20000 out
  // 2500 frames played twice are 20000 bytes: two full buffers and 3616 bytes. More is reported as
  // long as some of them are left.
  const size_t sizes[] = {8192, 8192, 3616};
  const bool more[] = {true, true, false};
  for (int i = 0; i < 3; ++i) {
    const PullResult r = Pull(pitch, 8192);
    EXPECT_EQ(r.bytes.size(), sizes[i]) << i;
    EXPECT_EQ(r.more, more[i]) << i;
  }
  EXPECT_EQ(source.Loads(), 1) << "one large upstream pull serves all three";
}

TEST_F(PitchChain, UnityPitchPassesRequestsStraightThrough) {
  const std::vector<uint8_t> in = ToBytes(Frames(3000));
  source.SetData(in);
  const PullResult r = Pull(pitch, 8192);
  // At unity the upstream request is as large as the consumer's, with no larger read ahead.
  EXPECT_EQ(source.LastRequestBytes(), 8192u);
  EXPECT_EQ(r.bytes, std::vector<uint8_t>(in.begin(), in.begin() + 8192));
  EXPECT_TRUE(r.more);
}

TEST_F(PitchChain, BackToUnityPlaysOutBufferedDataFirst) {
  pitch.SetPitch(-50);
  source.SetData(ToBytes(Frames(30000)));
  const PullResult slow = Pull(pitch, 8192);  // 2048 frames from source frames 0..1023
  EXPECT_EQ(FrameIndexes(slow.bytes).back(), 1023);
  pitch.SetPitch(0);
  const PullResult r = Pull(pitch, 8192);
  const std::vector<int> idx = FrameIndexes(r.bytes);
  ASSERT_EQ(idx.size(), 2048u);
  for (int i = 0; i < 2048; ++i)
    ASSERT_EQ(idx[i], 1024 + i) << i;
  // The single load must have fetched at least 3072 frames: 1024 for the slow buffer and 2048 for
  // this one. Dropping the rest at the pitch change would leave a gap in the sound.
  EXPECT_EQ(source.Loads(), 1) << "served from the intermediate buffer";
}

TEST_F(PitchChain, PushedBuffersAndDisabledStagePassUnchanged) {
  TestSink sink;
  pitch.SetOutput(&sink);
  pitch.SetPitch(50);
  const std::vector<uint8_t> in = ToBytes(Frames(100));
  // A pushed buffer reaches the sink unresampled even at pitch 50.
  Push(pitch, in);
  EXPECT_EQ(sink.received, in);

  // The pitch is still 50, so it is the disabled stage that lets the pull through unchanged.
  pitch.SetEnabled(false);
  source.SetData(in);
  EXPECT_EQ(Pull(pitch, 8192).bytes, in);
}

}  // namespace

// A head that loops: it sees the consumer's loop settings and marks the buffer that wrapped.
class LoopingSource : public TestSource {
 public:
  // The consumer's settings are noted before the load, and the markers are written after it, so
  // the base class cannot overwrite them.
  void BufferLoad(PWaveHdr header, bool& moreBuffers) override {
    seenActive = header->LoopActive;
    seenCount = header->LoopCount;
    TestSource::BufferLoad(header, moreBuffers);
    header->LoopWrapped = -1;
    header->LoopsLeft = 4;
  }
  int32_t seenActive = 0;
  uint32_t seenCount = 0;
};

TEST(PitchLoops, LoopMarkersCrossTheIntermediateBuffer) {
  LoopingSource source;
  TMMPitch pitch;
  const TWaveFormatEx f = MakePCMFormat(16, 2, 44100);
  source.SetWaveFormat(&f);
  pitch.SetInput(&source);
  // A pitch other than 0 is needed here, so that the data takes the way through the intermediate
  // buffer.
  pitch.SetPitch(-50);
  pitch.ChainOpen();
  pitch.ChainStart();
  source.SetData(ToBytes(Frames(100)), /*emptyFinalPull=*/true);

  WaveHdrPtr hdr = AllocWaveHdr(8192);
  hdr->LoopActive = -1;
  hdr->LoopCount = 5;
  // Starts at 5, so the 4 checked below can only have come from the source.
  hdr->LoopsLeft = 5;
  bool more = false;
  pitch.BufferLoad(hdr.get(), more);
  EXPECT_EQ(source.seenActive, -1);
  EXPECT_EQ(source.seenCount, 5u);
  EXPECT_EQ(hdr->dwBytesRecorded, 800u);  // 100 frames, each twice
  EXPECT_EQ(hdr->LoopWrapped, -1) << "the wrap seen upstream reaches the consumer";
  EXPECT_EQ(hdr->LoopsLeft, 4u);
}

/*
 * Checks the delay stage by sending a known signal through it and comparing each output sample
 * with the input sample a fixed number of frames earlier. Interleaved builds the signal from
 * Signal, Pack turns it into PCM for the test source, and DelayChain pulls it through the stage.
 * ExpectDelayed then computes the same Signal values again, so no copy of the input is needed.
 * Delays and format are normally set before the chain is opened, because a later change of delay
 * empties the lines.
 */
#include "dsp/delay.h"

#include <gtest/gtest.h>

#include "tests/dsp/stage_fixture.h"

namespace {

// Per-channel sample streams packed as 8- or 16-bit PCM and back.
std::vector<uint8_t> Pack(int bits, const std::vector<int>& samples) {
  // 8-bit PCM is unsigned, so the values are stored as they are, with 128 as the middle.
  if (bits == 8) return std::vector<uint8_t>(samples.begin(), samples.end());
  std::vector<int16_t> s(samples.begin(), samples.end());
  return ToBytes(s);
}

std::vector<int> Unpack(int bits, const std::vector<uint8_t>& bytes) {
  if (bits == 8) return std::vector<int>(bytes.begin(), bytes.end());
  const std::vector<int16_t> s = ToSamples(bytes);
  return std::vector<int>(s.begin(), s.end());
}

// A distinct, never silent value for each frame and channel.
int Signal(int bits, int frame, int channel) {
  // Stays within 1 to 127 and so never meets 128, the 8-bit silence. The 16-bit values are never
  // 0, and the second channel is negative, so swapped channels show up.
  if (bits == 8) return 1 + (frame * 3 + channel * 50) % 127;
  return (channel == 0 ? 1 : -1) * (1 + (frame * 7) % 30000);
}

std::vector<int> Interleaved(int bits, int channels, int frames) {
  std::vector<int> s;
  for (int t = 0; t < frames; ++t) {
    for (int c = 0; c < channels; ++c)
      s.push_back(Signal(bits, t, c));
  }
  return s;
}

// A source and a delay stage joined together. `source` is declared before `delay`, so it is
// destroyed after the stage that points to it.
class DelayChain {
 public:
  DelayChain(int rate, int channels, int bits) : bits_(bits) {
    const TWaveFormatEx f = MakePCMFormat(bits, channels, rate);
    source.SetWaveFormat(&f);
    delay.SetInput(&source);
  }
  void Open() {
    delay.ChainOpen();
    delay.ChainStart();
  }
  // Pulls 8192-byte buffers until MoreBuffers turns false; the samples in order.
  std::vector<int> PullAll(std::vector<bool>* moreFlags = nullptr,
                           std::vector<size_t>* sizes = nullptr) {
    std::vector<int> out;
    // The limit ends the test if the stage never reports its end.
    for (int guard = 0; guard < 1000; ++guard) {
      const PullResult r = Pull(delay, 8192);
      if (moreFlags) moreFlags->push_back(r.more);
      if (sizes) sizes->push_back(r.bytes.size());
      for (int v : Unpack(bits_, r.bytes))
        out.push_back(v);
      // Checked after the samples are stored, since the last buffer can carry data too.
      if (!r.more) break;
    }
    return out;
  }
  TestSource source;
  TMMDelay delay;

 private:
  int bits_;
};

// Over the first `checkFrames` frames, each channel's output equals its input `delays[c]` frames
// earlier, silence before the input starts and after it ends.
void ExpectDelayed(const std::vector<int>& out, int bits, int channels, int inputFrames,
                   int checkFrames, const int* delays, const char* what) {
  const int silence = bits == 8 ? 128 : 0;
  ASSERT_GE(static_cast<int>(out.size()) / channels, checkFrames) << what;
  for (int c = 0; c < channels; ++c) {
    for (int t = 0; t < checkFrames; ++t) {
      // With a delay of 44, frames 0 to 43 are silent and frame 44 carries input frame 0.
      const int src = t - delays[c];
      const int expected = src < 0 || src >= inputFrames ? silence : Signal(bits, src, c);
      ASSERT_EQ(out[t * channels + c], expected) << what << " channel " << c << " frame " << t;
    }
  }
}

TEST(Delay, LineLengthIsPowerOfTwoFromMaxDelay) {
  struct Case {
    int rate, maxMs;
    uint32_t length;
  };
  // The delay in samples is rounded up to a power of two, with 2048 as the least. 250 ms at 44100
  // Hz is 11025 samples, giving 16384; 256 ms at 8000 Hz is exactly 2048 and stays, while 257 ms
  // is 2056 and doubles the line.
  const Case cases[] = {{44100, 250, 16384},
                        {8000, 256, 2048},
                        {8000, 257, 4096},
                        {4000, 1, 2048},
                        {100000, 250, 32768}};
  for (const Case& c : cases) {
    const auto line = CreateDelayLine(MakePCMFormat(16, 2, c.rate), c.maxMs);
    EXPECT_EQ(line->length, c.length) << c.rate << "/" << c.maxMs;
  }
}

TEST(Delay, SettersLimitToOneThroughMaxDelay) {
  struct Case {
    int32_t set, stored;
  };
  const Case cases[] = {{0, 1}, {-5, 1}, {300, 250}, {100, 100}, {250, 250}};
  for (const Case& c : cases) {
    TMMDelay d;
    d.SetDelayLeft(c.set);
    d.SetDelayRight(c.set);
    EXPECT_EQ(d.DelayLeft(), c.stored) << c.set;
    EXPECT_EQ(d.DelayRight(), c.stored) << c.set;
  }
}

TEST(Delay, ChannelOffsets) {
  struct Case {
    const char* what;
    int rate, channels, bits, maxMs, leftMs, rightMs;
    int delays[2];
  };
  // Delays are cut down to whole samples: 1 ms at 44100 Hz is 44.1, hence 44, and 3 ms is 132.3,
  // hence 132. A setting of 0 ms counts as 1 ms. Mono rows leave the second delay unused.
  const Case cases[] = {
      {"44.1k stereo 100/1", 44100, 2, 16, 250, 100, 1, {4410, 44}},
      {"44.1k stereo from 0 ms", 44100, 2, 16, 250, 0, 250, {44, 11025}},
      {"44.1k 8-bit stereo", 44100, 2, 8, 250, 2, 3, {88, 132}},
      {"8k mono", 8000, 1, 16, 250, 1, 1, {8, 0}},
      {"4k mono", 4000, 1, 16, 250, 1, 1, {4, 0}},
      {"8k 8-bit mono", 8000, 1, 8, 250, 1, 1, {8, 0}},
      // 256 ms at 8000 Hz is 2048 samples, exactly the line: the longest delay it holds is 2047.
      {"line shorter than delay", 8000, 2, 16, 256, 256, 1, {2047, 8}},
  };
  for (const Case& c : cases) {
    DelayChain chain(c.rate, c.channels, c.bits);
    // Comes before the two delays because their setters limit to the current maximum: 256 ms would
    // otherwise be stored as 250.
    chain.delay.SetMaxDelay(c.maxMs);
    chain.delay.SetDelayLeft(c.leftMs);
    chain.delay.SetDelayRight(c.rightMs);
    // More than the longest delay of 11025 frames, so every channel is compared with real signal
    // and not just silence.
    const int frames = 20000;
    chain.source.SetData(Pack(c.bits, Interleaved(c.bits, c.channels, frames)));
    chain.Open();
    ExpectDelayed(chain.PullAll(), c.bits, c.channels, frames, frames, c.delays, c.what);
  }
}

TEST(Delay, TailPlaysOutAfterUpstreamEnds) {
  DelayChain chain(44100, 2, 16);
  chain.delay.SetDelayRight(250);
  const int frames = 3 * 2048;
  chain.source.SetData(Pack(16, Interleaved(16, 2, frames)), /*emptyFinalPull=*/true);
  chain.Open();
  // The longer of the two delays decides: 11025 frames of 4 bytes.
  EXPECT_EQ(chain.delay.TailBytes(), 44100);
  std::vector<bool> more;
  std::vector<size_t> sizes;
  const std::vector<int> out = chain.PullAll(&more, &sizes);
  // Three buffers of data, then six that carry the 44100-byte tail.
  EXPECT_EQ(more, (std::vector<bool>{true, true, true, true, true, true, true, true, false}));
  // Even the last buffer is full, although the tail fills only part of it.
  EXPECT_EQ(sizes, std::vector<size_t>(9, 8192));
  const int delays[] = {44, 11025};
  ExpectDelayed(out, 16, 2, frames, frames + 11025, delays, "tail");
}

TEST(Delay, DataOfUpstreamsLastPullGoesThroughTheLines) {
  DelayChain chain(44100, 2, 16);
  chain.delay.SetDelayLeft(250);
  const int frames = 1250;  // 5000 bytes, delivered together with the end
  chain.source.SetData(Pack(16, Interleaved(16, 2, frames)));
  chain.Open();
  const std::vector<int> out = chain.PullAll();
  const int delays[] = {11025, 44};
  ExpectDelayed(out, 16, 2, frames, frames + 11025, delays, "last pull");
  EXPECT_EQ(chain.delay.TailBytes(), 0);

  const PullResult after = Pull(chain.delay, 8192);
  EXPECT_TRUE(after.bytes.empty()) << "nothing is made up once the tail is spent";
  EXPECT_FALSE(after.more);
}

TEST(Delay, ChangingADelayClearsBothLines) {
  DelayChain chain(44100, 2, 16);
  const int frames = 4096;
  chain.source.SetData(Pack(16, Interleaved(16, 2, frames)));
  chain.Open();
  Pull(chain.delay, 8192);  // frames 0..2047 fill the lines
  // The right delay keeps its 44 samples, yet its line is emptied as well; otherwise its first 44
  // frames would still carry input frames 2004 to 2047.
  chain.delay.SetDelayLeft(2);
  const std::vector<int> out = Unpack(16, Pull(chain.delay, 8192).bytes);
  ASSERT_EQ(out.size(), 4096u);
  for (int t = 0; t < 2048; ++t) {
    const int left = t < 88 ? 0 : Signal(16, 2048 + t - 88, 0);
    const int right = t < 44 ? 0 : Signal(16, 2048 + t - 44, 1);
    ASSERT_EQ(out[2 * t], left) << t;
    ASSERT_EQ(out[2 * t + 1], right) << t;
  }
}

TEST(Delay, ProcessesPushedBuffersAndPassesThroughWhenDisabled) {
  DelayChain chain(8000, 1, 16);
  TestSink sink;
  chain.delay.SetOutput(&sink);
  chain.Open();
  const std::vector<uint8_t> in = ToBytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  Push(chain.delay, in);
  // 1 ms at 8000 Hz is 8 samples, so ten samples in give eight zeros and then the first two.
  EXPECT_EQ(ToSamples(sink.received), (std::vector<int16_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 2}));

  // The line still holds samples 3 to 10 here, and none of them may appear in the output.
  chain.delay.SetEnabled(false);
  chain.source.SetData(in);
  EXPECT_EQ(Pull(chain.delay, 8192).bytes, in);
}

}  // namespace

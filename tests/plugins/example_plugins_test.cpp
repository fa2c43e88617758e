// The example plug-ins shipped beside the program, run through a real slot, and `zubctl plugin`.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "tests/plugins/plugin_fixture.h"
#include "tests/support/run.h"

namespace {

// The slot tests build a one-slot SlotChain, load an example plug-in into it, fill the chain's
// source with a known pattern and pull whole buffers through the slot. They then compare the
// output buffer with the source or with worked values. The source keeps its samples between pulls,
// so repeated pulls replay the same buffer. The last test runs the zubctl binary as a separate
// process and checks its exit status and text.
constexpr int32_t kBufferBytes = 8192;  // 2048 stereo frames
// 8192 bytes / (2 channels * 2 bytes). Change both constants together: the loops below write
// samples 0 to 4095, exactly what the source holds.
constexpr int kFrames = 2048;
constexpr double kRate = 44100.0;

// A tone with a whole number of cycles per buffer, so the repeated buffer is one continuous tone.
double ToneHz(int cyclesPerBuffer) {
  return cyclesPerBuffer * kRate / kFrames;
}

void SetTone(SlotChain& chain, int cyclesPerBuffer, double leftGain, double rightGain) {
  for (int i = 0; i < kFrames; ++i) {
    // The rate cancels out, leaving a phase of 2 pi * cycles * i / 2048, so frame 2048 would equal
    // frame 0. With a peak of 10000, gains must stay below about 3.27 to fit 16 bits.
    const double v = 10000.0 * std::sin(2.0 * M_PI * ToneHz(cyclesPerBuffer) * i / kRate);
    chain.source.samples[2 * i] = static_cast<int16_t>(std::lrint(v * leftGain));
    chain.source.samples[2 * i + 1] = static_cast<int16_t>(std::lrint(v * rightGain));
  }
}

// Stride 1 with 2 * kFrames covers both channels; stride 2 with kFrames reads the left one alone.
// The count must not be zero.
double Rms(const int16_t* samples, int count, int stride) {
  double sum = 0.0;
  for (int i = 0; i < count; ++i)
    sum += double(samples[i * stride]) * samples[i * stride];
  return std::sqrt(sum / count);
}

// Returns void because ASSERT_TRUE needs it. The module is chosen before InitModule, and the chain
// starts last.
void LoadExample(SlotChain& chain, const std::string& name, int module) {
  ASSERT_TRUE(chain.Slot().LoadPlugin(ExamplePlugin(name)));
  chain.Slot().SelectModule(module);
  chain.Slot().InitModule();
  chain.OpenAndStart();
}

TEST(VocalRemover, CancelsTheCentreAndKeepsTheSides) {
  SlotChain chain(1, 44100, 2, kBufferBytes);
  LoadExample(chain, "dsp_vocal_remover", 0);

  SetTone(chain, 46, 1.0, 1.0);  // about 990 Hz, in the centre
  ASSERT_EQ(static_cast<uint32_t>(kBufferBytes), chain.Pull());
  // Exact equality works here: the sum of squares is zero only if every sample is zero.
  EXPECT_EQ(0.0, Rms(chain.Output(), 2 * kFrames, 1));

  SetTone(chain, 46, 1.0, 0.0);  // hard left
  ASSERT_EQ(static_cast<uint32_t>(kBufferBytes), chain.Pull());
  for (int i = 0; i < 2 * kFrames; ++i) {
    // Samples 6 and 7 are both compared with source sample 6, the left one: left minus a silent
    // right is left, on both channels.
    ASSERT_EQ(chain.source.samples[static_cast<size_t>(i - i % 2)], chain.Output()[i]) << i;
  }
}

TEST(VocalRemover, KeepBassLetsTheCentresLowEndThrough) {
  const struct {
    int cycles;
    double minRatio;
    double maxRatio;
  } cases[] = {{3, 0.8, 1.05}, {232, 0.0, 0.1}};  // about 65 Hz and 5 kHz, both centred
  for (const auto& c : cases) {
    SCOPED_TRACE(ToneHz(c.cycles));
    SlotChain chain(1, 44100, 2, kBufferBytes);
    LoadExample(chain, "dsp_vocal_remover", 1);
    SetTone(chain, c.cycles, 1.0, 1.0);
    // Each pull overwrites the output, so only the third buffer is measured, after a filter has
    // had two to settle.
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(static_cast<uint32_t>(kBufferBytes), chain.Pull());
    const double ratio =
        Rms(chain.Output(), kFrames, 2) / Rms(chain.source.samples.data(), kFrames, 2);
    EXPECT_GE(ratio, c.minRatio);
    EXPECT_LE(ratio, c.maxRatio);
  }
}

TEST(StereoTools, ModulesReshapeTheStereoImage) {
  // For 1000/0, mid and side are both 500; doubling the side gives 500 + 1000 and 500 - 1000.
  const struct {
    int module;
    int16_t left, right, outLeft, outRight;
  } cases[] = {
      {0, 1000, 0, 1500, -500},           // widener: side doubled, mid kept
      {0, 1000, 1000, 1000, 1000},        // widener: the centre is untouched
      {0, 30000, -30000, 32767, -32768},  // widener saturates
      {1, 1000, 0, 500, 500},             // mono downmix
      {2, 1000, -7, -7, 1000},            // channel swap
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "module " << c.module << " " << c.left << "/" << c.right);
    SlotChain chain(1, 44100, 2, kBufferBytes);
    LoadExample(chain, "dsp_stereo_tools", c.module);
    for (int i = 0; i < kFrames; ++i) {
      chain.source.samples[2 * i] = c.left;
      chain.source.samples[2 * i + 1] = c.right;
    }
    ASSERT_EQ(static_cast<uint32_t>(kBufferBytes), chain.Pull());
    EXPECT_EQ(c.outLeft, chain.Output()[0]);
    EXPECT_EQ(c.outRight, chain.Output()[1]);
    // The last frame is checked too, to show that processing reaches the buffer's end.
    EXPECT_EQ(c.outLeft, chain.Output()[2 * kFrames - 2]);
    EXPECT_EQ(c.outRight, chain.Output()[2 * kFrames - 1]);
  }
}

// Runs zubctl with `args`; answers its exit status and its output (stdout and stderr).
int RunZubctl(const std::string& args, std::string& output) {
  const RunResult r = RunShell(std::string(ZUB_BIN_DIR) + "/zubctl " + args + " 2>&1");
  // Appends, so a caller reusing the string clears it between runs.
  output += r.out;
  return r.status;
}

TEST(ZubctlPlugin, ListsDescriptionAndModulesOrSaysItIsNoPlugIn) {
  std::string out;
  EXPECT_EQ(0, RunZubctl("plugin " + ExamplePlugin("dsp_vocal_remover"), out));
  EXPECT_EQ(
      "description: zub Vocal Remover v1.0\nlayout: older\nmodules: 2\n"
      "  0  Vocal Remover\n  1  Vocal Remover (Keep Bass)\n",
      out);

  out.clear();
  EXPECT_EQ(0, RunZubctl("plugin " + TestPlugin("tp_std_many"), out));
  EXPECT_NE(std::string::npos, out.find("layout: standard\nmodules: 100\n"));
  // Modules count from 0, so the last of 100 is 99.
  EXPECT_NE(std::string::npos, out.find("\n  99  Module 99\n"));

  out.clear();
  const std::string notPlugIn = TestPlugin("tp_no_exports");
  EXPECT_EQ(1, RunZubctl("plugin " + notPlugIn, out));
  EXPECT_EQ("zubctl plugin: " + notPlugIn +
                " is not a DSP plug-in (it exports no DSP plug-in header function)\n",
            out);
}

}  // namespace

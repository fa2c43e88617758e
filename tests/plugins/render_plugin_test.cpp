// zubctl render --plugin: the example plug-ins in the player's chain, on a disc image whose first
// track holds a tone in the centre and whose second holds it on the left only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/plugins/plugin_fixture.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSectorFrames = 588;
constexpr int kTrackSectors = 150;  // two seconds
constexpr size_t kWavHeaderBytes = 44;

int16_t Tone(int frame) {
  return static_cast<int16_t>(std::lrint(8000.0 * std::sin(2.0 * M_PI * 440.0 * frame / 44100.0)));
}

class RenderWithPlugins : public testing::Test {
 protected:
  void SetUp() override {
    // Track 1: the tone in both channels alike; track 2: the tone on the left, silence right.
    std::vector<int16_t> pcm;
    for (int track = 0; track < 2; ++track) {
      for (int i = 0; i < kTrackSectors * kSectorFrames; ++i) {
        pcm.push_back(Tone(i));
        pcm.push_back(track == 0 ? Tone(i) : 0);
      }
    }
    std::ofstream(dir_ / "tone.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(pcm.data()),
               static_cast<std::streamsize>(pcm.size() * 2));
    std::ofstream(dir_ / "tone.cue") << "FILE \"tone.bin\" BINARY\n"
                                        "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                        "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n";
  }

  // Runs zubctl render on `track` with `options`; answers the exit status, stderr in `err`.
  int Render(int track, const std::string& options, std::string& err) {
    const RunResult r =
        RunShell(std::string(ZUB_BIN_DIR) + "/zubctl --disc " +
                 Quote((dir_ / "tone.cue").string()) + " render --bypass --track " +
                 std::to_string(track) + " --out " + Quote(Wav().string()) + " " + options);
    err = r.err;
    return r.status;
  }
  fs::path Wav() const { return dir_ / "out.wav"; }
  // The rendered stereo frames.
  std::vector<int16_t> Rendered() const {
    const std::string file = Slurp(Wav());
    std::vector<int16_t> pcm((file.size() - std::min(file.size(), kWavHeaderBytes)) / 2);
    if (!pcm.empty()) std::memcpy(pcm.data(), file.data() + kWavHeaderBytes, pcm.size() * 2);
    return pcm;
  }

  TempDir dir_{"zub_render_plugin_"};
};

TEST_F(RenderWithPlugins, VocalRemoverCancelsTheCentredTone) {
  std::string err;
  ASSERT_EQ(0, Render(1, "--plugin " + Quote(ExamplePlugin("dsp_vocal_remover")), err)) << err;
  const std::vector<int16_t> pcm = Rendered();
  ASSERT_GE(pcm.size(), static_cast<size_t>(2 * (kTrackSectors - 1) * kSectorFrames));
  for (size_t i = 0; i < pcm.size(); ++i)
    ASSERT_EQ(0, pcm[i]) << "sample " << i;
}

// Two slots in order: the channel swap moves the tone to the right, then the vocal remover puts
// left minus right (the tone inverted) on both channels.
TEST_F(RenderWithPlugins, SlotsRunInTheOrderGiven) {
  std::string err;
  ASSERT_EQ(0, Render(2,
                      "--plugin " + Quote(ExamplePlugin("dsp_stereo_tools") + ":2") + " --plugin " +
                          Quote(ExamplePlugin("dsp_vocal_remover") + ":0"),
                      err))
      << err;
  const std::vector<int16_t> pcm = Rendered();
  ASSERT_GE(pcm.size(), static_cast<size_t>(2 * (kTrackSectors - 1) * kSectorFrames));
  int64_t energy = 0;
  for (size_t frame = 0; frame < pcm.size() / 2; ++frame) {
    const int16_t want = static_cast<int16_t>(-Tone(static_cast<int>(frame)));
    ASSERT_EQ(want, pcm[2 * frame]) << "frame " << frame;
    ASSERT_EQ(want, pcm[2 * frame + 1]) << "frame " << frame;
    energy += std::abs(want);
  }
  EXPECT_GT(energy, 0);
}

// A module that faults on one buffer leaves that buffer silent and the render goes on to the end,
// with a warning that names the plug-in.
TEST_F(RenderWithPlugins, AModuleFaultingOnceLeavesOneBufferSilent) {
  std::string err;
  const std::string plugin = TestPlugin("tp_std_crash_fifth");
  ASSERT_EQ(0, Render(1, "--plugin " + Quote(plugin + ":3"), err)) << err;
  EXPECT_NE(std::string::npos, err.find("warning: the DSP plug-in " + plugin + " faulted on 1 of"))
      << err;
  const std::vector<int16_t> pcm = Rendered();
  ASSERT_EQ(pcm.size(), static_cast<size_t>(2 * kTrackSectors * kSectorFrames));
  // Silence where the module faulted; the inverted tone everywhere else.
  size_t silent = 0;
  for (size_t frame = 0; frame < pcm.size() / 2; ++frame) {
    const int16_t want = static_cast<int16_t>(-Tone(static_cast<int>(frame)) - 1);
    if (pcm[2 * frame] == 0 && pcm[2 * frame + 1] == 0 && want != 0) {
      ++silent;
    } else {
      ASSERT_EQ(want, pcm[2 * frame]) << "frame " << frame;
    }
  }
  EXPECT_GT(silent, 0u);
  EXPECT_LT(silent, pcm.size() / 8);
}

// A module that faults on every buffer fails the render, names the plug-in, and the file that
// was there stays as it was.
TEST_F(RenderWithPlugins, AModuleFaultingAlwaysFailsAndKeepsTheOldFile) {
  std::ofstream(Wav(), std::ios::binary) << "the good file";
  std::string err;
  const std::string plugin = TestPlugin("tp_std_crash_always");
  EXPECT_EQ(1, Render(1, "--plugin " + Quote(plugin + ":3"), err));
  EXPECT_NE(std::string::npos, err.find("the DSP plug-in " + plugin + " faulted on")) << err;
  EXPECT_EQ("the good file", Slurp(Wav()));
  EXPECT_EQ(1, std::distance(fs::directory_iterator(dir_), fs::directory_iterator()) - 2)
      << "no temporary file is left";
}

// A module that sends itself a fault signal, to its thread or to the whole process, is caught like
// a module that faults: the render fails with a message instead of ending by the signal.
TEST_F(RenderWithPlugins, AModuleSignallingItselfFailsTheRenderWithAMessage) {
  for (const char* name :
       {"tp_std_raise_segv", "tp_std_raise_trap", "tp_std_kill_segv", "tp_std_kill_trap"}) {
    SCOPED_TRACE(name);
    const std::string plugin = TestPlugin(name);
    std::string err;
    EXPECT_EQ(1, Render(1, "--plugin " + Quote(plugin + ":3"), err));
    EXPECT_NE(std::string::npos, err.find("the DSP plug-in " + plugin + " faulted on")) << err;
    EXPECT_FALSE(fs::exists(Wav()));
  }
}

// Texts from a plug-in reach the terminal without their control characters.
TEST(ZubctlPluginText, EscapeSequencesNeverReachTheTerminal) {
  const RunResult r =
      RunShell(std::string(ZUB_BIN_DIR) + "/zubctl plugin " + Quote(TestPlugin("tp_std_escape")));
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(std::string::npos, r.out.find('\033'));
  EXPECT_EQ(std::string::npos, r.out.find('\007'));
  EXPECT_NE(std::string::npos, r.out.find("description: Escape ]0;owned  Name\n")) << r.out;
}

TEST_F(RenderWithPlugins, BadPluginRequestsSayWhatIsWrongAndWriteNothing) {
  const std::string vocal = ExamplePlugin("dsp_vocal_remover");
  const std::string notPlugIn = TestPlugin("tp_no_exports");
  const std::string exits = TestPlugin("tp_constructor_exit0");
  const std::string answersNone = TestPlugin("tp_std_answers_none");
  const std::string answersNegative = TestPlugin("tp_std_answers_negative");
  const struct {
    std::string options;
    int status;
    std::string message;
  } cases[] = {
      {"--plugin " + Quote(notPlugIn), 1,
       notPlugIn + " is not a DSP plug-in (it exports no DSP plug-in header function)"},
      {"--plugin " + Quote(notPlugIn + "-gone"), 1,
       notPlugIn + "-gone is not a DSP plug-in (" + notPlugIn +
           "-gone: cannot open shared object file: No such file or directory)"},
      {"--plugin " + Quote(vocal + ":2"), 1, vocal + ": Invalid Module index (module 2; it has 2)"},
      // A library that ends the process while it loads is refused before it is loaded here.
      {"--plugin " + Quote(exits), 1,
       exits + " is not a DSP plug-in (the library ended the program while loading (exit status "
               "0))"},
      // A module that answers no samples ends the track: the message says which plug-in.
      {"--plugin " + Quote(answersNone), 1,
       "the DSP plug-in " + answersNone + " returned 0 frames for a buffer, which ends the track"},
      {"--plugin " + Quote(answersNegative), 1,
       "the DSP plug-in " + answersNegative +
           " returned -1 frames for a buffer, which ends the track"},
      {"--plugin " + Quote(vocal + ":12345678901"), 1, vocal + ": Invalid Module index"},
      {"--plugin " + Quote(vocal) + " --plugin " + Quote(vocal) + " --plugin " + Quote(vocal) +
           " --plugin " + Quote(vocal) + " --plugin " + Quote(vocal),
       2, "at most 4 --plugin options"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    std::string err;
    EXPECT_EQ(c.status, Render(1, c.options, err));
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
    EXPECT_FALSE(fs::exists(Wav()));
  }
}

}  // namespace

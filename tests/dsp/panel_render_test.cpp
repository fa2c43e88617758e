// zubctl render --preset: the chain's stages take a preset as the DSP panel loads it. A disc
// image with one track of a known tone is rendered by zubctl and, for comparison, by the panel's
// own chain in this process from the same samples.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>

#include "platform/dispatcher.h"
#include "platform/wave_out_device.h"
#include "player/playback_chain.h"
#include "tests/dsp/stage_fixture.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSectorFrames = 588;
constexpr int kTrackSectors = 150;  // two seconds
constexpr size_t kWavHeaderBytes = 44;

class RenderWithPreset : public testing::Test {
 protected:
  void SetUp() override {
    // A chord of two tones, different on the two channels.
    for (int i = 0; i < kTrackSectors * kSectorFrames; ++i) {
      const double t = i / 44100.0;
      pcm_.push_back(static_cast<int16_t>(
          std::lrint(6000 * std::sin(2 * M_PI * 220 * t) + 3000 * std::sin(2 * M_PI * 3300 * t))));
      pcm_.push_back(static_cast<int16_t>(std::lrint(7000 * std::sin(2 * M_PI * 440 * t))));
    }
    std::ofstream(dir_ / "tone.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(pcm_.data()),
               static_cast<std::streamsize>(pcm_.size() * 2));
    std::ofstream(dir_ / "tone.cue") << "FILE \"tone.bin\" BINARY\n"
                                        "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  }

  // zubctl render of the track with `options`; the exit status, stderr in `err`.
  int Render(const fs::path& out, const std::string& options, std::string& err) {
    const RunResult r = RunShell(std::string(ZUB_BIN_DIR) + "/zubctl --disc " +
                                 Quote((dir_ / "tone.cue").string()) + " render --track 1 --out " +
                                 Quote(out.string()) + " " + options);
    err = r.err;
    return r.status;
  }

  // The track as the CD reader delivers it (zubctl read), the reference of the renderings.
  std::string ReadTrack() {
    const fs::path raw = dir_ / "track.pcm";
    const RunResult r = RunShell(std::string(ZUB_BIN_DIR) + "/zubctl --disc " +
                                 Quote((dir_ / "tone.cue").string()) + " read --track 1 --out " +
                                 Quote(raw.string()));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string track = Slurp(raw);
    EXPECT_GE(track.size(), (kTrackSectors - 1) * kSectorFrames * 4u);
    return track;
  }

  // The panel's chain in this process: the track's samples → the panel's stages → a WAV file.
  std::string RenderInProcess(const fs::path& preset, const std::string& track) {
    mainloop::BindMainThread();
    const fs::path out = dir_ / "panel.wav";
    {
      DspPanel panel;
      panel.LoadPreset(preset);
      TestSource source;
      source.SetData(std::vector<uint8_t>(track.begin(), track.end()));
      const TWaveFormatEx format = MakePCMFormat(16, 2, 44100);
      source.SetWaveFormat(&format);
      PlaybackChain chain(&source, MakeWavFileWaveOutDriver(out.string()), panel, 0,
                          PlaybackChain::Pace::Render);
      bool stopped = false;
      chain.Out().SetOnStop([&](TComponent*) { stopped = true; });
      chain.Out().Start();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!stopped && std::chrono::steady_clock::now() < deadline) {
        mainloop::WaitForPending(std::chrono::milliseconds(50));
        mainloop::ProcessPending();
      }
      EXPECT_TRUE(stopped);
      chain.Out().Close();
      mainloop::ProcessPending();
    }
    return Slurp(out);
  }

  std::vector<int16_t> pcm_;
  TempDir dir_{"zub_render_preset_"};
};

TEST_F(RenderWithPreset, EveryStageOffRendersTheTrackBitExactly) {
  const fs::path off = dir_ / "off.dsp";
  const fs::path loud = dir_ / "loud.dsp";
  {
    DspPanel panel;
    panel.SetWheel(DspWheel::PreampWheel, 0);  // would silence the track if it were on
    panel.SetEqSlider(4, 20);
    panel.SavePreset(loud);
    panel.SwitchEffectsOff();
    panel.SavePreset(off);
  }
  const std::string track = ReadTrack();
  // --bypass switches the stages off after the preset.
  for (const std::string& options :
       {"--preset " + Quote(off.string()), "--preset " + Quote(loud.string()) + " --bypass"}) {
    SCOPED_TRACE(options);
    std::string err;
    ASSERT_EQ(0, Render(dir_ / "out.wav", options, err)) << err;
    const std::string file = Slurp(dir_ / "out.wav");
    ASSERT_GE(file.size(), kWavHeaderBytes);
    EXPECT_TRUE(file.substr(kWavHeaderBytes) == track);
  }
}

TEST_F(RenderWithPreset, ABoostedBandAndThePhaserRenderAsThePanelPlays) {
  const fs::path preset = dir_ / "loud.dsp";
  std::ofstream(preset) << "[PhaseShifter]\nDryMix=60\nWetMix=70\nFeedBack=40\nSweep=200\n"
                           "Rate=0.5\nDepth=3\nEnabled=1\n[Equalizer]\nBand7=20\nEnabled=1\n";
  std::string err;
  ASSERT_EQ(0, Render(dir_ / "out.wav", "--preset " + Quote(preset.string()), err)) << err;
  const std::string zubctl = Slurp(dir_ / "out.wav");
  const std::string track = ReadTrack();
  const std::string panel = RenderInProcess(preset, track);
  ASSERT_GT(zubctl.size(), kWavHeaderBytes + track.size() / 2);
  EXPECT_EQ(zubctl.size(), panel.size());
  EXPECT_TRUE(zubctl == panel);
  // The preset did change the sound.
  EXPECT_NE(zubctl.substr(kWavHeaderBytes, 65536), track.substr(0, 65536));
}

TEST_F(RenderWithPreset, ABadPresetIsAnErrorAndWritesNothing) {
  std::ofstream(dir_ / "bad.dsp") << "[PhaseShifter]\nSweep=wide\n";
  std::ofstream(dir_ / "empty-sweep.dsp") << "[Preamp]\nAmmount=100\n";
  const struct {
    std::string options;
    std::string message;
  } cases[] = {
      {"--preset " + Quote((dir_ / "none.dsp").string()), "Cannot open file"},
      {"--preset " + Quote((dir_ / "bad.dsp").string()),
       "'wide' is not a valid floating point value (key \"Sweep\" of section \"PhaseShifter\" in " +
           (dir_ / "bad.dsp").string() + ")"},
      {"--preset " + Quote((dir_ / "empty-sweep.dsp").string()),
       "'' is not a valid floating point value (key \"Sweep\" of section \"PhaseShifter\" in " +
           (dir_ / "empty-sweep.dsp").string() + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    std::string err;
    EXPECT_EQ(1, Render(dir_ / "out.wav", c.options, err));
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
    EXPECT_FALSE(fs::exists(dir_ / "out.wav"));
  }
}

}  // namespace

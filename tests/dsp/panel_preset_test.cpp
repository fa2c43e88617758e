// The DSP panel's preset files: what is written, how it is read back, and what a missing or bad
// key does.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>

#include "dsp/dsp_panel.h"
#include "dsp/dsp_preset.h"
#include "platform/profile.h"
#include "tests/dsp/panel_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// Everything a preset carries, as the stages hold it.
struct StageValues {
  int32_t volume;
  bool preampOn;
  float pitch;
  bool pitchOn;
  int32_t left, right;
  bool delayOn;
  int dry, wet, feedback;
  float sweep, rate, depth;
  bool phaserOn;
  std::vector<float> gains;
  bool eqOn;
  bool operator==(const StageValues&) const = default;
};

StageValues ValuesOf(DspPanel& p) {
  StageValues v{p.Preamp().Volume(),
                p.Preamp().Enabled(),
                p.PitchShifter().Pitch(),
                p.PitchShifter().Enabled(),
                p.Delay().DelayLeft(),
                p.Delay().DelayRight(),
                p.Delay().Enabled(),
                p.PhaseShift().DryMix(),
                p.PhaseShift().WetMix(),
                p.PhaseShift().FeedBack(),
                p.PhaseShift().Sweep(),
                p.PhaseShift().Rate(),
                p.PhaseShift().Depth(),
                p.PhaseShift().Enabled(),
                {},
                p.Eq().Enabled()};
  for (int i = 0; i < kEqBands; ++i)
    v.gains.push_back(p.Eq().Filters()[i]->Gain());
  return v;
}

class DspPreset : public testing::Test {
 protected:
  fs::path File(const std::string& name = "preset.dsp") const { return dir_ / name; }
  TempDir dir_{"zub_preset_"};
};

TEST_F(DspPreset, SavesEveryKeyInOrderFromTheStages) {
  DspPanel panel;  // the delay wheels stand at 0, the stage at 1 ms
  panel.SavePreset(File());
  std::string want =
      "[Preamp]\nAmmount=16384\nEnabled=1\n\n[PitchShifter]\nAmmount=0\nEnabled=1\n\n"
      "[Delay]\nLeft=1\nRight=1\nEnabled=1\n\n[PhaseShifter]\nDryMix=50\nWetMix=50\nFeedBack=0\n"
      "Sweep=0\nRate=0\nDepth=0\nEnabled=1\n\n[Equalizer]\n";
  for (int i = 1; i <= 10; ++i)
    want += "Band" + std::to_string(i) + "=0\n";
  want += "Enabled=1\n";
  EXPECT_EQ(Slurp(File()), want);
}

TEST_F(DspPreset, ASavedPresetLoadsBackToTheSameStages) {
  DspPanel saved;
  saved.SetWheel(DspWheel::PreampWheel, 20000);
  saved.SetWheel(DspWheel::PitchWheel, -12);
  saved.SetWheel(DspWheel::dLeftWheel, 30);
  saved.SetWheel(DspWheel::DryMixWheel, 40);
  saved.SetWheel(DspWheel::WetMixWheel, 70);
  saved.SetWheel(DspWheel::FeedBackWheel, 20);
  saved.SetWheel(DspWheel::SweepWheel, 150);
  saved.SetWheel(DspWheel::ModRateWheel, 25);
  saved.SetWheel(DspWheel::ModDepthWheel, 300);
  for (int band = 0; band < kEqBands; ++band)
    saved.SetEqSlider(band, band * 4 - 20);
  saved.LightClick(DspLight::PitchCheck);
  saved.LightClick(DspLight::EqCheck);
  saved.SavePreset(File());

  DspPanel loaded;
  loaded.LoadPreset(File());
  EXPECT_TRUE(ValuesOf(loaded) == ValuesOf(saved));
  EXPECT_FALSE(loaded.Light(DspLight::PitchCheck));
  EXPECT_EQ(loaded.Wheel(DspWheel::SweepWheel), 150);
  EXPECT_EQ(loaded.EqSlider(9), 16);
  EXPECT_EQ(loaded.PreampDisplay(), saved.PreampDisplay());
}

TEST_F(DspPreset, APresetSavedWithEverythingOffSwitchesEverythingOff) {
  DspPanel saved;
  saved.SwitchEffectsOff();
  saved.SavePreset(File());
  DspPanel loaded;
  loaded.LoadPreset(File());
  for (int i = 0; i < kDspLightCount; ++i)
    EXPECT_FALSE(loaded.Light(static_cast<DspLight>(i))) << i;
  EXPECT_FALSE(loaded.Preamp().Enabled());
  EXPECT_FALSE(loaded.PitchShifter().Enabled());
  EXPECT_FALSE(loaded.Delay().Enabled());
  EXPECT_FALSE(loaded.PhaseShift().Enabled());
  EXPECT_FALSE(loaded.Eq().Enabled());
}

TEST_F(DspPreset, DecimalsComeBackTruncated) {
  DspPanel saved;
  saved.SetWheel(DspWheel::SweepWheel, 29);
  saved.SetWheel(DspWheel::ModDepthWheel, 1234);
  saved.SavePreset(File());
  EXPECT_EQ(GetPrivateProfileString("PhaseShifter", "Sweep", "", File()), "0.28999999165535");
  EXPECT_EQ(GetPrivateProfileString("PhaseShifter", "Depth", "", File()), "12.3400001525879");
  DspPanel loaded;
  loaded.LoadPreset(File());
  EXPECT_EQ(loaded.Wheel(DspWheel::SweepWheel), 28);
  EXPECT_EQ(loaded.Wheel(DspWheel::ModDepthWheel), 1234);
}

TEST_F(DspPreset, MissingAndBadKeysKeepTheControls) {
  const char* kSweep = "[PhaseShifter]\nSweep=0.5\n";
  const struct {
    const char* what;
    std::string text;
    std::function<void(DspPanel&)> before;
    std::function<void(DspPanel&)> check;
  } cases[] = {
      {"an integer key with other text counts as missing",
       std::string("[Preamp]\nAmmount=12x\n[PitchShifter]\nAmmount= \n[Delay]\nLeft=0x10\n"
                   "Right=99999999999\n") +
           kSweep,
       [](DspPanel& p) {
         p.SetWheel(DspWheel::PreampWheel, 20000);
         p.SetWheel(DspWheel::PitchWheel, 7);
         p.SetWheel(DspWheel::dLeftWheel, 9);
       },
       [](DspPanel& p) {
         EXPECT_EQ(p.Wheel(DspWheel::PreampWheel), 20000);
         EXPECT_EQ(p.Wheel(DspWheel::PitchWheel), 7);
         EXPECT_EQ(p.Wheel(DspWheel::dLeftWheel), 9);
         EXPECT_EQ(p.Wheel(DspWheel::dRightWheel), 0);
       }},
      {"missing lights keep theirs; pitch and delay follow the preamp's", kSweep,
       [](DspPanel& p) {
         p.LightClick(DspLight::PreampCheckbox);
         p.LightClick(DspLight::PhaseShifterCheck);
       },
       [](DspPanel& p) {
         EXPECT_FALSE(p.Light(DspLight::PreampCheckbox));
         EXPECT_FALSE(p.PitchShifter().Enabled());
         EXPECT_FALSE(p.Delay().Enabled());
         EXPECT_FALSE(p.PhaseShift().Enabled());
         EXPECT_TRUE(p.Eq().Enabled());
       }},
      {"any non-zero integer is true",
       std::string("[Preamp]\nEnabled=-3\n[Delay]\nEnabled=0\n[Equalizer]\nEnabled=2\n") + kSweep,
       [](DspPanel& p) { p.SwitchEffectsOff(); },
       [](DspPanel& p) {
         EXPECT_TRUE(p.Preamp().Enabled());
         EXPECT_TRUE(p.PitchShifter().Enabled());
         EXPECT_FALSE(p.Delay().Enabled());
         EXPECT_TRUE(p.Eq().Enabled());
       }},
      {"a missing band keeps its gain; gains stay within the sliders",
       std::string(kSweep) + "[Equalizer]\nBand1=5\nBand2=60\nBand4=1.5\n",
       [](DspPanel& p) {
         p.SetEqSlider(2, 12);
         p.SetEqSlider(3, -6);
       },
       [](DspPanel& p) {
         EXPECT_EQ(p.Eq().Filters()[0]->Gain(), 5.0f);
         EXPECT_EQ(p.Eq().Filters()[1]->Gain(), 20.0f);
         EXPECT_EQ(p.EqSlider(1), 20);
         EXPECT_EQ(p.Eq().Filters()[2]->Gain(), 12.0f);
         EXPECT_EQ(p.Eq().Filters()[3]->Gain(), -6.0f);
       }},
      {"a missing rate and depth take the text read before them",
       "[PhaseShifter]\nSweep=1,25\nenabled=0\n", [](DspPanel&) {},
       [](DspPanel& p) {
         EXPECT_EQ(p.Wheel(DspWheel::ModRateWheel), 125);
         EXPECT_EQ(p.PhaseShift().Depth(), 1.25f);
         EXPECT_FALSE(p.PhaseShift().Enabled());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(File(), c.text);
    DspPanel panel;
    c.before(panel);
    ASSERT_NO_THROW(panel.LoadPreset(File()));
    c.check(panel);
  }
}

// The text of the bad preset: everything up to the phaser's sweep is good.
const char* kDamaged =
    "[Preamp]\nAmmount=20000\n[PitchShifter]\nAmmount=10\n[Delay]\nLeft=50\n"
    "[PhaseShifter]\nDryMix=30\nSweep=fast\nRate=1\n[Equalizer]\nBand1=10\nEnabled=0\n";

void ExpectAppliedUpToTheSweep(DspPanel& p) {
  EXPECT_EQ(p.Preamp().Volume(), 20000);
  EXPECT_EQ(p.PitchShifter().Pitch(), 10.0f);
  EXPECT_EQ(p.Delay().DelayLeft(), 50);
  EXPECT_EQ(p.PhaseShift().DryMix(), 30);
  EXPECT_EQ(p.Wheel(DspWheel::SweepWheel), 50);
  EXPECT_EQ(p.Wheel(DspWheel::ModRateWheel), 50);
  EXPECT_EQ(p.Eq().Filters()[0]->Gain(), 0.0f);
  EXPECT_TRUE(p.Eq().Enabled());
}

TEST_F(DspPreset, ADamagedDefaultPresetIsAppliedUpToTheFailingKey) {
  const ScopedEnv dataDir("ZUB_DATA_DIR", dir_.Path().string());
  Write(File("default.dsp"), kDamaged);
  DspPanel panel;
  ASSERT_NO_THROW(panel.FormCreate());
  ExpectAppliedUpToTheSweep(panel);
}

// "Save DSP" offers "Default.dsp": the start finds the preset under any case of its name, and of
// several such files takes the one saved last.
TEST_F(DspPreset, TheStartPresetIsFoundWithoutRegardToCase) {
  struct Preset {
    const char* name;
    int32_t volume;
    int hoursOld;
  };
  const struct {
    const char* what;
    std::vector<Preset> files;
    int32_t volume;  // the preamp's volume after the start
  } cases[] = {
      {"lower case", {{"default.dsp", 20000, 0}}, 20000},
      {"as offered", {{"Default.dsp", 21000, 0}}, 21000},
      {"upper case", {{"DEFAULT.DSP", 22000, 0}}, 22000},
      {"offered name saved last", {{"default.dsp", 20000, 2}, {"Default.dsp", 21000, 1}}, 21000},
      {"lower case saved last", {{"default.dsp", 20000, 1}, {"Default.dsp", 21000, 2}}, 20000},
      {"other names", {{"Default.dsp.bak", 20000, 0}, {"mydefault.dsp", 21000, 0}}, 16384},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir("zub_start_preset_");
    const ScopedEnv dataDir("ZUB_DATA_DIR", dir.Path().string());
    for (const Preset& p : c.files) {
      Write(dir / p.name, "[Preamp]\nAmmount=" + std::to_string(p.volume) + "\n");
      fs::last_write_time(dir / p.name,
                          fs::file_time_type::clock::now() - std::chrono::hours(p.hoursOld));
    }
    DspPanel panel;
    panel.FormCreate();
    EXPECT_EQ(panel.Preamp().Volume(), c.volume);
  }
}

TEST_F(DspPreset, AnUnreadableDefaultPresetIsIgnored) {
  const ScopedEnv dataDir("ZUB_DATA_DIR", dir_.Path().string());
  fs::create_directory(File("default.dsp"));  // exists, but cannot be read as a file
  DspPanel panel;
  ASSERT_NO_THROW(panel.FormCreate());
  DspPanel fresh;
  EXPECT_TRUE(ValuesOf(panel) == ValuesOf(fresh));
  EXPECT_TRUE(panel.Light(DspLight::PitchCheck));
}

TEST_F(DspPreset, LoadDspReportsABadFileAndKeepsWhatWasApplied) {
  ScriptedPanelView view;
  DspPanel panel(&view);
  Write(File(), kDamaged);
  fs::create_directory(File("folder.dsp"));
  view.files = {std::nullopt, File("folder.dsp"), File()};
  panel.btnLoadClick();  // cancelled: nothing happens
  EXPECT_EQ(panel.Preamp().Volume(), 16384);
  try {
    panel.btnLoadClick();
    ADD_FAILURE() << "no error";
  } catch (const EDspPresetError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + File("folder.dsp").string() + "\"");
  }
  try {
    panel.btnLoadClick();
    ADD_FAILURE() << "no error";
  } catch (const EDspPresetError& e) {
    // The message names the key and the file.
    EXPECT_EQ(std::string(e.what()),
              "'fast' is not a valid floating point value (key \"Sweep\" of section "
              "\"PhaseShifter\" in " +
                  File().string() + ")");
  }
  ExpectAppliedUpToTheSweep(panel);
}

// A preset is read once, as it stood when loading began; one too large to be a preset is refused
// before anything is applied.
TEST_F(DspPreset, APresetIsReadOnceAndOnlyWhenSmall) {
  Write(File(), "[Preamp]\nAmmount=20000\n");
  const PresetReader reader(File());
  Write(File(), "[Preamp]\nAmmount=30000\n");
  EXPECT_EQ(reader.Integer("Preamp", "Ammount"), 20000);

  for (const uintmax_t size : {uintmax_t{100} * 1024, uintmax_t{4} << 30}) {
    SCOPED_TRACE(size);
    Write(File("big.dsp"), "[Preamp]\nAmmount=20000\n");
    fs::resize_file(File("big.dsp"), size);  // sparse beyond the text
    DspPanel panel;
    try {
      panel.LoadPreset(File("big.dsp"));
      ADD_FAILURE() << "no error";
    } catch (const EDspPresetError& e) {
      EXPECT_EQ(std::string(e.what()),
                File("big.dsp").string() + " is larger than 65536 bytes: not a DSP preset");
    }
    EXPECT_EQ(panel.Preamp().Volume(), 16384);
  }
}

TEST_F(DspPreset, AFailedSaveLeavesTheOldFileWhole) {
  const std::string old = "; my favourite\n[Preamp]\nAmmount=99\n";
  Write(File(), old);
  DspPanel panel;
  // A file size limit makes the write fail half-way (root ignores permissions, not this).
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 64;
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  std::string error;
  try {
    panel.SavePreset(File());
  } catch (const EDspPresetError& e) {
    error = e.what();
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(error.rfind("Unable to write to " + File().string() + ": ", 0), 0u) << error;
  EXPECT_EQ(Slurp(File()), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 1);

  // A save that succeeds keeps the file's other lines.
  panel.SavePreset(File());
  EXPECT_EQ(Slurp(File()).rfind("; my favourite\n[Preamp]\nAmmount=16384\nEnabled=1\n", 0), 0u);
}

TEST(DspPresetText, DecimalsParseStrictly) {
  EXPECT_EQ(ParsePresetDecimal("0.5"), 0.5);
  EXPECT_EQ(ParsePresetDecimal("+2"), 2.0);
  EXPECT_EQ(ParsePresetDecimal("1e1"), 10.0);
  for (const char* bad : {"", " ", "0.5x", "inf", "nan", "1e999", "+-1", "--1"})
    EXPECT_THROW(ParsePresetDecimal(bad), EDspPresetError) << bad;
}

}  // namespace

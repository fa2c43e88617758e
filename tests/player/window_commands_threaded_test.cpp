// The main window's commands on the real player: the hot keys and when they act, the dialog
// commands, and the tray, with a synthesized disc in the virtual drive playing on the scripted
// wave-out device, which keeps a track playing until the test stops it. The window's side
// (dialogs, key registration, hiding) is a recording host.
#include "player/window_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cddb/disc_id.h"
#include "platform/app_error.h"
#include "platform/dispatcher.h"
#include "platform/settings.h"
#include "player/app_settings.h"
#include "player/reader_disc_id.h"
#include "tests/audio/scripted_mixer.h"
#include "tests/audio/test_support.h"
#include "tests/player/quiet_view.h"
#include "tests/player/virtual_drive.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdisc/disc_image.h"

namespace {

// The window's side: records what the commands asked of it. A dialog runs `duringDialog` (what a
// user might do while it is open) and answers `dialogAnswer`.
class RecordingHost : public TWindowCommandHost {
 public:
  void RegisterHotKeys(bool on) override { registrations.push_back(on); }
  bool RunPreferences() override { return Dialog("preferences"); }
  bool RunCddbQuery(const std::string& queryString, int trackCount) override {
    return Dialog("query " + queryString + " / " + std::to_string(trackCount));
  }
  bool RunEntryEditor(const std::string& discId, int trackCount) override {
    return Dialog("edit " + discId + " / " + std::to_string(trackCount));
  }
  void ShowAbout() override { Dialog("about"); }
  void ToggleOnTop() override { calls.push_back("on top"); }
  bool TrayIconShown() const override { return trayShown; }
  void HideToTray() override {
    calls.push_back("hide");
    visible = false;
  }
  void ShowFromTray() override {
    calls.push_back("show");
    visible = true;
    if (onShow) onShow();  // the window's show steps
  }
  void Minimise() override { calls.push_back("minimise"); }

  bool Dialog(const std::string& what) {
    calls.push_back(what);
    if (duringDialog) duringDialog();
    return dialogAnswer;
  }

  std::vector<bool> registrations;
  std::vector<std::string> calls;
  std::function<void()> duringDialog;
  std::function<void()> onShow;
  bool dialogAnswer = false;
  bool trayShown = true;
  bool visible = true;
};

enum Key : int32_t { Z, X, C, V, B, CtrlG, CtrlE, CtrlA, CtrlP };

class WindowCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mainloop::BindMainThread();
    std::filesystem::create_directories(dir_ / "config");
    std::filesystem::create_directories(dir_ / "data");
    SetMessageBoxHandler([this](const std::string&, const std::string& text) {
      ADD_FAILURE() << "message box: " << text;
    });
    mixers_->cards = {ScriptedCard{}};
    discimage::DiscLayout layout;
    layout.tracks = {{600, false}, {600, false}, {600, false}};
    ASSERT_TRUE(InsertDiscImage((dir_ / "disc.cue").string(), layout));

    player_ = std::make_unique<TPlayerController>(view_, TPlayerParts{{}, driver_, mixers_, {}});
    WriteNumberSetting("DriveIndex",
                       static_cast<int32_t>(player_->CDReader().Devices().size()) - 1);
    player_->FormCreate();
    commands_ = std::make_unique<TWindowCommands>(*player_, host_);
    commands_->SetDspPanel(
        {[this] { return panelVisible_; }, [this](bool v) { panelVisible_ = v; }});
    host_.onShow = [this] { commands_->FormShow(); };
    player_->FormShow(false);
    commands_->AppActivated();
    commands_->FormShow();
  }

  void TearDown() override {
    if (player_) player_->FormClose();
    commands_.reset();
    player_.reset();
    mainloop::ProcessPending();
    if (auto lib = LoadCddaLibrary()) lib->LoadImage(nullptr);
    SetMessageBoxHandler({});
  }

  bool OutputPlaying() { return (player_->WaveOut().State() & wosPlay) != 0; }
  bool PlayingTrack(int32_t index) {
    return player_->Playing() && player_->CurrentTrack() == index && OutputPlaying();
  }
  bool Stopped() { return !player_->Playing() && !OutputPlaying(); }
  static bool Wait(const std::function<bool()>& done) { return PumpUntil(done, 30000); }
  // The disc timer's tick, as often as it takes.
  bool TickUntil(const std::function<bool()>& done) {
    return Wait([&] {
      player_->HiTimerTimer();
      return done();
    });
  }

  TempDir dir_{"window_commands_test_"};
  ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  ScopedEnv data_{"ZUB_DATA_DIR", (dir_ / "data").string()};
  QuietView view_;
  std::shared_ptr<ScriptedDriver> driver_ = std::make_shared<ScriptedDriver>();
  std::shared_ptr<ScriptedMixer> mixers_ = std::make_shared<ScriptedMixer>();
  RecordingHost host_;
  bool panelVisible_ = false;
  std::unique_ptr<TPlayerController> player_;
  std::unique_ptr<TWindowCommands> commands_;
};

TEST_F(WindowCommandsTest, EachKeyActsOnlyUnderItsCondition) {
  // Stopped with a disc: previous, play and next are on, stop and pause off.
  const std::vector<bool> stopped = {true, false, true, false, true, true, true, true, true};
  // Playing: play and "Properties" are off.
  const std::vector<bool> playing = {true, true, false, true, true, true, true, true, false};
  std::vector<bool> allowed;
  for (int32_t k = Z; k <= CtrlP; ++k)
    allowed.push_back(commands_->HotKeyAllowed(k));
  EXPECT_EQ(allowed, stopped);

  // V while stopped: nothing pauses and the display stays.
  const std::string shown = view_.display;
  commands_->HotKeysHotKey(V);
  mainloop::ProcessPending();
  EXPECT_EQ(view_.display, shown);
  EXPECT_FALSE(player_->Playing());

  commands_->HotKeysHotKey(C);
  ASSERT_TRUE(Wait([&] { return PlayingTrack(0); })) << view_.display;
  ASSERT_TRUE(TickUntil([&] { return !player_->ControlEnabled(TPlayerControl::properties); }));
  allowed.clear();
  for (int32_t k = Z; k <= CtrlP; ++k)
    allowed.push_back(commands_->HotKeyAllowed(k));
  EXPECT_EQ(allowed, playing);

  // Ctrl+P while playing: no dialog, the chain keeps playing.
  commands_->HotKeysHotKey(CtrlP);
  EXPECT_TRUE(host_.calls.empty());
  commands_->HotKeysHotKey(B);
  ASSERT_TRUE(Wait([&] { return PlayingTrack(1); })) << view_.display;
  commands_->HotKeysHotKey(V);
  EXPECT_TRUE(player_->WaveOut().State() & wosPause);
  commands_->HotKeysHotKey(V);
  commands_->HotKeysHotKey(X);
  ASSERT_TRUE(Wait([&] { return Stopped(); })) << view_.display;

  // The keys that always act ask the window.
  commands_->HotKeysHotKey(CtrlA);
  commands_->HotKeysHotKey(CtrlG);
  commands_->HotKeysHotKey(CtrlE);
  ASSERT_EQ(host_.calls.size(), 3u);
  EXPECT_EQ(host_.calls[0], "on top");
  int tracks = 0;
  const std::string query = DiscQueryString(player_->CDReader(), tracks);
  EXPECT_EQ(host_.calls[1], "query " + query + " / 3");
  EXPECT_EQ(host_.calls[2], "edit " + DiscIdFromQueryString(query) + " / 3");
  // Stopped again, Ctrl+P opens the preferences.
  ASSERT_TRUE(TickUntil([&] { return player_->ControlEnabled(TPlayerControl::properties); }));
  commands_->HotKeysHotKey(CtrlP);
  EXPECT_EQ(host_.calls.back(), "preferences");
}

TEST_F(WindowCommandsTest, KeysAreOffWhileADialogOrStopRunsAndWhileTheAppIsInactive) {
  EXPECT_TRUE(commands_->HotKeysActive());
  EXPECT_EQ(host_.registrations, (std::vector<bool>{true}));

  // Inside each dialog the keys are withdrawn: C does not play, a second dialog does not open.
  const std::pair<const char*, std::function<void()>> dialogs[] = {
      {"Ctrl+P", [&] { commands_->HotKeysHotKey(CtrlP); }},
      {"Ctrl+G", [&] { commands_->HotKeysHotKey(CtrlG); }},
      {"Ctrl+E", [&] { commands_->HotKeysHotKey(CtrlE); }},
      {"About", [&] { commands_->MMBitmapButton3Click(); }}};
  for (const auto& [name, command] : dialogs) {
    SCOPED_TRACE(name);
    host_.registrations.clear();
    host_.calls.clear();
    bool activeInside = true;
    host_.duringDialog = [&] {
      activeInside = commands_->HotKeysActive();
      commands_->HotKeysHotKey(C);
      commands_->CddbBtnClick();
      commands_->PropertiesBtnClick();
    };
    command();
    host_.duringDialog = {};
    EXPECT_FALSE(activeInside);
    EXPECT_EQ(host_.calls.size(), 1u);
    EXPECT_FALSE(player_->Playing());
    EXPECT_EQ(host_.registrations, (std::vector<bool>{false, true}));
    EXPECT_FALSE(commands_->DialogOpen());
  }

  // Stop lets pending messages run: a key pressed meanwhile finds them withdrawn.
  host_.calls.clear();
  commands_->HotKeysHotKey(C);
  ASSERT_TRUE(Wait([&] { return PlayingTrack(0); })) << view_.display;
  host_.registrations.clear();
  commands_->stopClick();
  EXPECT_EQ(host_.registrations, (std::vector<bool>{false, true}));
  ASSERT_TRUE(Wait([&] { return Stopped(); })) << view_.display;

  // In the background nothing acts, and coming back turns the keys on again.
  host_.registrations.clear();
  commands_->AppDeactivated();
  EXPECT_FALSE(commands_->HotKeysActive());
  commands_->HotKeysHotKey(C);
  commands_->HotKeysHotKey(CtrlP);
  mainloop::ProcessPending();
  EXPECT_FALSE(player_->Playing());
  commands_->AppActivated();
  EXPECT_EQ(host_.registrations, (std::vector<bool>{false, true}));
  EXPECT_TRUE(host_.calls.empty());
}

TEST_F(WindowCommandsTest, AcceptedPreferencesApplyTheStoredValuesAndRebuildTheList) {
  host_.dialogAnswer = true;
  host_.duringDialog = [] {
    WriteNumberSetting("DriveType", 23);
    WriteNumberSetting("CopyMode", 2);
    WriteNumberSetting("Callback", 1);
  };
  player_->nextClick();  // stopped: only the track to start moves
  ASSERT_EQ(player_->CurrentTrack(), 1);
  commands_->PropertiesBtnClick();
  EXPECT_EQ(player_->CDReader().DeviceType(), dtYAMAHA);
  EXPECT_EQ(player_->CDReader().CopyMode(), cmNormal);
  EXPECT_EQ(player_->WaveOut().CallBackMode(), cmWindow);
  EXPECT_EQ(player_->CurrentTrack(), 0);
  EXPECT_EQ(view_.display, "DISC INSERTED");

  // Cancelled, nothing is applied.
  host_.dialogAnswer = false;
  host_.duringDialog = [] { WriteNumberSetting("CopyMode", 1); };
  commands_->PropertiesBtnClick();
  EXPECT_EQ(player_->CDReader().CopyMode(), cmNormal);
}

TEST_F(WindowCommandsTest, TheTrayGivesThePanelBackAsItWas) {
  struct Case {
    bool stored;  // "DspVisible"
    bool before;  // the panel when the window went to the tray
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "DspVisible " << c.stored << ", shown " << c.before);
    WriteSetting(SettingsRoot::CurrentUser, kProgramKey, "DspVisible", c.stored);
    panelVisible_ = c.before;
    commands_->MMBitmapButton7Click();
    EXPECT_FALSE(host_.visible);
    EXPECT_FALSE(panelVisible_);
    EXPECT_EQ(commands_->DspWasVisible(), c.before);
    EXPECT_FALSE(player_->Conn().Enabled());  // the displays stop
    // A second click cannot overwrite what was saved.
    commands_->MMBitmapButton7Click();
    EXPECT_EQ(commands_->DspWasVisible(), c.before);

    commands_->TrayControlDblClick();
    EXPECT_TRUE(host_.visible);
    EXPECT_EQ(panelVisible_, c.before);
    EXPECT_TRUE(player_->Conn().Enabled());
    EXPECT_FALSE(commands_->InTray());
  }

  // "Disable Visualisation" keeps the displays off across the tray.
  player_->DisableVisualisation2Click(true);
  commands_->MMBitmapButton7Click();
  commands_->TrayControlDblClick();
  EXPECT_FALSE(player_->Conn().Enabled());
  player_->DisableVisualisation2Click(true);

  // Without a tray the window only minimises: the panel and the displays stay.
  host_.trayShown = false;
  host_.calls.clear();
  panelVisible_ = true;
  commands_->MMBitmapButton7Click();
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"minimise"}));
  EXPECT_TRUE(panelVisible_);
  EXPECT_TRUE(player_->Conn().Enabled());
  EXPECT_FALSE(commands_->InTray());
}

}  // namespace

// The player controller on the real chain: synthesized discs in the virtual drive of
// libzubdae.so and the whole chain. The rules of its states (what each command does in each state,
// what the display and the buttons show, what a track's end does) play on the scripted wave-out
// device, without a sound server: a device that plays every buffer at once lets a disc run through
// as fast as it is read, one that keeps its buffers holds a track playing while the test acts. The
// private PulseAudio server's null sink is for what only a sound server shows: the samples at the
// sink, the play time against real time, and no server to play on. The scripted CD library stands
// in for a drive that cannot be opened and a table of contents that cannot be read.
#include "player/player_controller.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cddb/cddb_file.h"
#include "cddb/disc_id.h"
#include "dsp/dsp_plugin.h"
#include "platform/app_error.h"
#include "platform/dispatcher.h"
#include "player/app_settings.h"
#include "player/mpris_player.h"
#include "player/playback_chain.h"
#include "tests/audio/scripted_mixer.h"
#include "tests/audio/test_support.h"
#include "tests/player/virtual_drive.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdisc/disc_image.h"
#include "vis/peak_timer.h"

namespace {

// Keeps what the window would show, and the history of the display and the hints.
class RecordingView : public TPlayerView {
 public:
  void ShowDisplay(const TDisplayText& text) override {
    display = text;
    displays.push_back(text.Caption);
  }
  int32_t DisplayStep() const override { return step; }
  void ShowLevelHints(const std::string& text) override {
    hints = text;
    hintLog.push_back(text);
  }
  void ShowTrackNumber(const std::string& text) override { trk = text; }
  void ShowPlayTime(const std::string& text) override { playTime = text; }
  void ShowTrackTime(const std::string& text) override { trackTime = text; }
  void ShowDiscTime(const std::string& text) override { discTime = text; }
  void ShowTrackCount(const std::string& text) override { trackCount = text; }
  void EnableControl(TPlayerControl control, bool on) override { enabled[control] = on; }
  void ShowTrackList(const std::vector<TTrackRow>& r) override { rows = r; }
  void ShowTrackMenu(const std::vector<TTrackMenuItem>& m) override { menu = m; }
  void RunPendingMessages() override { mainloop::ProcessPending(); }
  void RepaintDisplay() override {}

  // The transport buttons as "pspnne": one letter per button (prev stop play pause next eject),
  // upper case when enabled.
  std::string Transport() const {
    std::string s;
    const std::pair<TPlayerControl, char> order[] = {
        {TPlayerControl::prev, 'r'},  {TPlayerControl::stop, 's'}, {TPlayerControl::play, 'p'},
        {TPlayerControl::pause, 'u'}, {TPlayerControl::next, 'n'}, {TPlayerControl::eject, 'e'}};
    for (const auto& [control, letter] : order) {
      const auto it = enabled.find(control);
      const bool on = it == enabled.end() || it->second;
      s += on ? static_cast<char>(letter - 'a' + 'A') : letter;
    }
    return s;
  }

  TDisplayText display;
  std::vector<std::string> displays;
  int32_t step = 0;
  std::string hints;
  std::vector<std::string> hintLog;
  std::string trk, playTime, trackTime, discTime, trackCount;
  std::map<TPlayerControl, bool> enabled;
  std::vector<TTrackRow> rows;
  std::vector<TTrackMenuItem> menu;
};

constexpr int32_t kShort = 45;  // frames: 0.6 s
constexpr int32_t kLong = 600;  // frames: 8 s, long enough to act while it plays
const discimage::TrackSpec kAudioShort{kShort, false};
const discimage::TrackSpec kAudioLong{kLong, false};
const discimage::TrackSpec kData{kShort, true};

// Stopped with a disc: prev, play, next and eject on; stop and pause off.
constexpr const char* kStoppedControls = "RsPuNE";
constexpr const char* kPlayingControls = "RSpUNE";

class PlayerControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mainloop::BindMainThread();
    std::filesystem::create_directories(dir_ / "config");
    std::filesystem::create_directories(dir_ / "data");
    SetApplicationErrorHandler([this](const std::string& m) { errors_.push_back(m); });
    SetMessageBoxHandler(
        [this](const std::string&, const std::string& text) { messages_.push_back(text); });
    driver_->SetPlaysAtOnce(true);
    mixers_->cards = {ScriptedCard{}};
  }

  void TearDown() override {
    if (player_) player_->FormClose();
    player_.reset();
    mainloop::ProcessPending();
    if (auto lib = LoadCddaLibrary()) lib->LoadImage(nullptr);
    SetApplicationErrorHandler({});
    SetMessageBoxHandler({});
    EXPECT_TRUE(errors_.empty()) << errors_.front();
  }

  // A disc image of `tracks` in the virtual drive (none: an empty drive).
  void InsertDisc(const std::vector<discimage::TrackSpec>& tracks) {
    discimage::DiscLayout layout;
    layout.tracks = tracks;
    InsertDisc(layout);
  }
  void InsertDisc(const discimage::DiscLayout& layout) {
    if (layout.tracks.empty()) {
      auto lib = LoadCddaLibrary();
      ASSERT_TRUE(lib);
      lib->LoadImage(nullptr);
      return;
    }
    ASSERT_TRUE(
        InsertDiscImage((dir_ / ("disc" + std::to_string(++discs_) + ".cue")).string(), layout));
  }

  // The controller as the window creates it, on the virtual drive (the library's last device),
  // playing on the scripted device unless the test plays on the sound server.
  void Create(TPlayerParts parts = {}) {
    if (!onServer_) {
      if (!parts.WaveDriver) parts.WaveDriver = driver_;
      if (!parts.Mixers) parts.Mixers = mixers_;
    }
    player_ = std::make_unique<TPlayerController>(view_, std::move(parts));
    const auto devices = static_cast<int32_t>(player_->CDReader().Devices().size());
    WriteNumberSetting("DriveIndex", devices - 1);
    player_->FormCreate();
  }
  void Start(const std::vector<discimage::TrackSpec>& tracks) {
    ASSERT_NO_FATAL_FAILURE(InsertDisc(tracks));
    Create();
    player_->FormShow(false);
  }

  // The cache entry of the disc in the drive.
  void WriteCache(const std::string& title, const std::vector<std::string>& names) {
    TMMCDReader& reader = player_->CDReader();
    ASSERT_TRUE(reader.ReadTOC());
    WriteCddbFile(DiscIdText(ComputeDiscId(CddbTocFromCDTOC(reader.TOC()))), title, names);
  }

  // The scripted device keeps what it is given from now on (a track stays playing) or plays it
  // at once (a track runs to its end as fast as it is read); for the devices opened from now on.
  void HoldTracks(bool hold) { driver_->SetPlaysAtOnce(!hold); }
  // The scripted CD library, reset.
  CddaLibraryPtr ScriptedLibrary() {
    std::string error;
    CddaLibraryPtr lib = OpenCddaLibrary(ZUB_SCRIPTED_CDDA, error);
    EXPECT_TRUE(lib) << error;
    scripted_ = lib;
    if (lib) Scripted<void()>("scripted_Reset")();
    return lib;
  }
  template <typename F>
  F* Scripted(const char* name) {
    return reinterpret_cast<F*>(dlsym(scripted_->module, name));
  }

  bool OutputPlaying() { return (player_->WaveOut().State() & wosPlay) != 0; }
  bool PlayingTrack(int32_t index) {
    return player_->Playing() && player_->CurrentTrack() == index && OutputPlaying();
  }
  bool StoppedAtFirstTrack() {
    return !player_->Playing() && !OutputPlaying() && player_->CurrentTrack() == 0;
  }
  static bool Wait(const std::function<bool()>& done) { return PumpUntil(done, 30000); }
  // Plays the run on the held scripted device as it would be heard: the output's clock passes
  // each boundary (frames from the run's start), a display tick after each, then every buffer
  // comes back until the output stops.
  bool HearRun(const std::vector<int32_t>& boundaryFrames) {
    if (!Wait([&] { return driver_->Device() != nullptr && OutputPlaying(); })) return false;
    for (int32_t frames : boundaryFrames) {
      driver_->Device()->SetPosition(static_cast<uint32_t>((frames + 1) * 588));
      player_->HiTimerTimer();
    }
    return Wait([&] {
      if (ScriptedDevice* d = driver_->Device(); d && d->Queued() > 0) d->Complete(d->Queued());
      return !OutputPlaying();
    });
  }
  // What a failed wait saw last.
  std::string Shown() const {
    std::string s = "display \"" + view_.display.Caption + "\"";
    for (const auto& e : errors_)
      s += ", error \"" + e + "\"";
    return s;
  }

  // The hints shown with "PLAYING ..." texts, in order.
  std::vector<std::string> PlayedHints() const {
    std::vector<std::string> out;
    for (const auto& h : view_.hintLog)
      if (h.rfind("PLAYING ", 0) == 0 || h.find(" - ") != std::string::npos) out.push_back(h);
    return out;
  }

  TempDir dir_{"player_controller_test_"};
  ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  ScopedEnv data_{"ZUB_DATA_DIR", (dir_ / "data").string()};
  RecordingView view_;
  std::shared_ptr<ScriptedDriver> driver_ = std::make_shared<ScriptedDriver>();
  std::shared_ptr<ScriptedMixer> mixers_ = std::make_shared<ScriptedMixer>();
  bool onServer_ = false;
  CddaLibraryPtr scripted_;
  std::unique_ptr<TMMDSPPlugin> plugin_;  // a stage of the player's, so it goes after the player
  std::unique_ptr<TPlayerController> player_;
  std::vector<std::string> errors_;
  std::vector<std::string> messages_;
  int discs_ = 0;
};

// The same controller playing on the private sound server's null sink.
class PlayerControllerOnServerTest : public PlayerControllerTest {
 protected:
  void SetUp() override {
    PlayerControllerTest::SetUp();
    onServer_ = true;
    ASSERT_TRUE(PulseServer::Shared().Running()) << PulseServer::Shared().Failure();
  }
};

TEST_F(PlayerControllerTest, DiscStatesAtShow) {
  struct Case {
    const char* name;
    std::vector<discimage::TrackSpec> tracks;
    const char* display;
    const char* transport;
    size_t rows;
    const char* discTime;
  } cases[] = {
      {"no disc", {}, "NO DISC", "rspunE", 0, "00:00"},
      // A single audio track (a CD single, a live set) plays like any disc; a single data
      // track is no audio disc.
      {"one audio track", {kAudioShort}, "DISC INSERTED", kStoppedControls, 1, "0:00"},
      {"one data track", {kData}, "DATA CD", "rspunE", 0, "00:00"},
      {"audio disc",
       {kAudioShort, {150, false}, {3000, false}},
       "DISC INSERTED",
       kStoppedControls,
       3,
       "0:41"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_ = RecordingView();
    ASSERT_NO_FATAL_FAILURE(Start(c.tracks));
    EXPECT_EQ(view_.display, (TDisplayText{c.display, false, 0}));
    EXPECT_EQ(view_.Transport(), c.transport);
    EXPECT_EQ(view_.rows.size(), c.rows);
    EXPECT_EQ(view_.discTime, c.discTime);
    player_->FormClose();
    player_.reset();
  }
  // The audio disc's rows, menu and counts.
  EXPECT_EQ(view_.trackCount, "3");
  EXPECT_EQ(view_.rows[1], (TTrackRow{"Track 2", "audio", "0:00:02"}));
  // The last track ends one frame before the lead-out: 2999 frames.
  EXPECT_EQ(view_.rows[2], (TTrackRow{"Track 3", "audio", "0:00:39"}));
  ASSERT_EQ(view_.menu.size(), 3u);
  EXPECT_EQ(view_.menu[2], (TTrackMenuItem{"Track 3 (00:39)", 2, 0}));
  EXPECT_EQ(view_.hints, "DISC INSERTED");
}

TEST_F(PlayerControllerTest, AnUnreadableTableShowsCannotReadToc) {
  CddaLibraryPtr lib = ScriptedLibrary();
  ASSERT_TRUE(lib);
  Scripted<void(int)>("scripted_FailTOC")(1);
  Create({lib, {}, {}, {}});
  player_->FormShow(false);
  EXPECT_EQ(view_.display.Caption, "CANNOT READ TOC.");
  EXPECT_TRUE(view_.rows.empty());
  EXPECT_EQ(player_->KnownSignature(), -1);
  // Readable again: the next tick sees a new disc.
  Scripted<void(int)>("scripted_FailTOC")(0);
  player_->HiTimerTimer();
  EXPECT_EQ(view_.display.Caption, "DISC INSERTED");
  EXPECT_EQ(view_.rows.size(), 2u);
}

TEST_F(PlayerControllerTest, PlaysThroughEveryTrackAndStandsStoppedAtTheFirst) {
  HoldTracks(true);
  ASSERT_NO_FATAL_FAILURE(Start({kAudioShort, kAudioShort, kAudioShort}));
  player_->playClick();
  EXPECT_TRUE(player_->Playing());
  EXPECT_EQ(view_.Transport(), kPlayingControls);
  // The disc plays on as one run; each track is shown once its start is heard.
  ASSERT_TRUE(HearRun({kShort, 2 * kShort})) << Shown();
  ASSERT_TRUE(Wait([&] { return StoppedAtFirstTrack(); })) << Shown();
  EXPECT_EQ(PlayedHints(),
            (std::vector<std::string>{"PLAYING TRACK 1", "PLAYING TRACK 2", "PLAYING TRACK 3"}));
  EXPECT_EQ(view_.display, (TDisplayText{"STOPPED", false, 0}));
  EXPECT_EQ(view_.Transport(), "RsPuNE");
  player_->HiTimerTimer();
  EXPECT_TRUE(player_->ControlEnabled(TPlayerControl::properties));
  EXPECT_EQ(view_.trk, "1");
  EXPECT_FALSE(player_->StopRequested());
}

TEST_F(PlayerControllerOnServerTest, TheGivenStagesCarryTheChosenTracksToTheSink) {
  // Bypassed stages handed in as the DSP panel hands its own: the sink hears the disc's samples
  // unaltered, and their position code says where on the disc they came from.
  PlaybackStages stages(true);
  ASSERT_NO_FATAL_FAILURE(InsertDisc({kAudioShort, kAudioShort, kAudioShort}));
  Create({{}, {}, {}, {stages.First(), stages.Last()}});
  player_->FormShow(false);
  MonitorRecorder recorder(PulseServer::Shared().Address());
  player_->TrackClicked(1);
  ASSERT_TRUE(Wait([&] { return PlayingTrack(2); })) << Shown();
  ASSERT_TRUE(Wait([&] { return StoppedAtFirstTrack(); })) << Shown();
  const std::vector<char> heard = recorder.Finish();

  const auto* pcm = reinterpret_cast<const int16_t*>(heard.data());
  const size_t samples = heard.size() / 4;
  const int64_t perTrack = int64_t{kShort} * discimage::kSamplesPerSector;
  int found[3] = {0, 0, 0};
  for (size_t at = 0; at + 16 <= samples; at += 256) {
    const int64_t position = discimage::FindDiscPosition(pcm + at * 2, 16);
    if (position >= 0 && position < 3 * perTrack) ++found[position / perTrack];
  }
  // The stages go before the controller that links them.
  player_->FormClose();
  player_.reset();
  EXPECT_EQ(found[0], 0);
  // 0.6 s of each track: 103 probes, less what the monitor may drop at the edges.
  EXPECT_GT(found[1], 80) << found[1] << " " << found[2];
  EXPECT_GT(found[2], 60);
}

TEST_F(PlayerControllerTest, NextOnTheLastAndPreviousOnTheFirstDoNothing) {
  HoldTracks(true);
  ASSERT_NO_FATAL_FAILURE(Start({kAudioLong, kAudioLong}));
  // Stopped, the steps only choose the track Play starts.
  player_->nextClick();
  player_->nextClick();
  EXPECT_EQ(player_->CurrentTrack(), 1);
  EXPECT_FALSE(player_->JumpPending());
  EXPECT_EQ(view_.display.Caption, "DISC INSERTED");
  player_->HiTimerTimer();
  EXPECT_EQ(view_.trk, "2");
  player_->prevClick();
  player_->prevClick();
  EXPECT_EQ(player_->CurrentTrack(), 0);

  player_->playClick();
  ASSERT_TRUE(Wait([&] { return PlayingTrack(0); })) << Shown();
  // While playing, the tick turns "Properties" off and does no disc detection.
  player_->HiTimerTimer();
  EXPECT_FALSE(player_->ControlEnabled(TPlayerControl::properties));
  EXPECT_EQ(view_.trk, "1");
  const TDisplayText shown = view_.display;
  player_->prevClick();
  EXPECT_EQ(view_.display, shown);
  EXPECT_FALSE(player_->JumpPending());
  EXPECT_TRUE(PlayingTrack(0));

  player_->nextClick();
  ASSERT_TRUE(Wait([&] { return PlayingTrack(1) && !player_->JumpPending(); })) << Shown();
  EXPECT_NE(std::find(view_.displays.begin(), view_.displays.end(), "SEEKING...WAIT"),
            view_.displays.end());
  const TDisplayText onLast = view_.display;
  player_->nextClick(TCommandSource::HotKey);
  EXPECT_EQ(view_.display, onLast);
  EXPECT_TRUE(PlayingTrack(1));

  player_->prevClick(TCommandSource::HotKey);
  ASSERT_TRUE(Wait([&] { return PlayingTrack(0) && !player_->JumpPending(); })) << Shown();
  // A menu choice and a double click in the list change track the same way.
  player_->TrackClicked(1);
  ASSERT_TRUE(Wait([&] { return PlayingTrack(1) && !player_->JumpPending(); })) << Shown();
  player_->TrackLIstDblClick(-1);  // no row selected
  EXPECT_TRUE(PlayingTrack(1));
  player_->TrackLIstDblClick(0);
  ASSERT_TRUE(Wait([&] { return PlayingTrack(0) && !player_->JumpPending(); })) << Shown();
  player_->stopClick();
  ASSERT_TRUE(Wait([&] { return StoppedAtFirstTrack(); })) << Shown();
  EXPECT_TRUE(player_->StopRequested());
  EXPECT_EQ(view_.display.Caption, "STOPPED");
  EXPECT_EQ(PlayedHints(),
            (std::vector<std::string>{"PLAYING TRACK 1", "PLAYING TRACK 2", "PLAYING TRACK 1",
                                      "PLAYING TRACK 2", "PLAYING TRACK 1"}));
  // Stopped, a double click plays the row.
  player_->TrackLIstDblClick(1);
  ASSERT_TRUE(Wait([&] { return PlayingTrack(1) && !player_->JumpPending(); })) << Shown();
  // A plug-in that fails to start ends playback as a stop does.
  player_->StopOnPluginFailure();
  ASSERT_TRUE(Wait([&] { return !player_->Playing() && !OutputPlaying(); })) << Shown();
  EXPECT_EQ(view_.display.Caption, "STOPPED");
  EXPECT_EQ(view_.Transport(), "RsPuNE");
}

TEST_F(PlayerControllerTest, AMenuTrackChosenWhileStoppedPlaysItAndTheFollowingOnce) {
  HoldTracks(true);
  ASSERT_NO_FATAL_FAILURE(Start({kAudioShort, kAudioShort, kAudioShort}));
  player_->TrackClicked(-1);  // the title item
  EXPECT_FALSE(player_->Playing());
  player_->TrackClicked(1);
  EXPECT_TRUE(player_->Playing());
  EXPECT_FALSE(player_->JumpPending());
  ASSERT_TRUE(HearRun({kShort})) << Shown();
  ASSERT_TRUE(Wait([&] { return StoppedAtFirstTrack(); })) << Shown();
  EXPECT_EQ(PlayedHints(), (std::vector<std::string>{"PLAYING TRACK 2", "PLAYING TRACK 3"}));
}

TEST_F(PlayerControllerTest, AMixedDiscSkipsLeadingDataAndEndsBeforeTrailingData) {
  HoldTracks(true);
  ASSERT_NO_FATAL_FAILURE(Start({kData, kAudioShort, kAudioShort, kData}));
  EXPECT_EQ(view_.rows[0].Type, "data");
  EXPECT_EQ(view_.rows[3].Type, "data");
  player_->playClick();
  ASSERT_TRUE(HearRun({kShort})) << Shown();
  ASSERT_TRUE(Wait([&] { return StoppedAtFirstTrack(); })) << Shown();
  EXPECT_EQ(PlayedHints(), (std::vector<std::string>{"PLAYING TRACK 2", "PLAYING TRACK 3"}));
  // It ends as if Stop had been pressed.
  EXPECT_TRUE(player_->StopRequested());
  EXPECT_EQ(view_.display.Caption, "STOPPED");
  EXPECT_EQ(view_.Transport(), "RsPuNE");
}

TEST_F(PlayerControllerTest, ACachedDiscShowsItsNamesAndPauseKeepsTheScrollPosition) {
  HoldTracks(true);
  ASSERT_NO_FATAL_FAILURE(InsertDisc({kAudioLong, kAudioLong}));
  Create();
  const std::string title = "Quiet Ensemble / Night Music For Tapes";
  ASSERT_NO_FATAL_FAILURE(WriteCache(title, {"Opening", "Second Thoughts"}));
  player_->FormShow(false);

  const std::string blanks(kDisplayChars, ' ');
  EXPECT_EQ(player_->DiscTitle(), title);
  EXPECT_EQ(view_.display,
            (TDisplayText{blanks + "QUIET ENSEMBLE / NIGHT MUSIC FOR TAPES", true, 0}));
  EXPECT_EQ(view_.hints, title);
  EXPECT_EQ(view_.rows[1].Caption, "Second Thoughts");
  EXPECT_EQ(view_.menu, (std::vector<TTrackMenuItem>{{title, -1, 0},
                                                     {"-", -1, -1},
                                                     {"Opening (00:08)", 0, -1},
                                                     {"Second Thoughts (00:07)", 1, -1}}));

  player_->playClick();
  ASSERT_TRUE(Wait([&] { return PlayingTrack(0); })) << Shown();
  const TDisplayText playing{blanks + "QUIET ENSEMBLE / NIGHT MUSIC FOR TAPES - OPENING", true, 0};
  EXPECT_EQ(view_.display, playing);
  EXPECT_EQ(view_.hints, title + " - Opening");

  view_.step = 9;  // the label has scrolled meanwhile
  player_->pauseClick();
  EXPECT_EQ(view_.display, (TDisplayText{"PAUSED", false, 0}));
  EXPECT_TRUE(player_->WaveOut().State() & wosPause);
  // Play while paused changes nothing.
  player_->playClick();
  EXPECT_EQ(view_.display.Caption, "PAUSED");
  EXPECT_TRUE(player_->WaveOut().State() & wosPause);
  view_.step = 0;
  player_->pauseClick();
  EXPECT_EQ(view_.display, (TDisplayText{playing.Caption, true, 9}));
  EXPECT_FALSE(player_->WaveOut().State() & wosPause);
  EXPECT_TRUE(PlayingTrack(0));

  player_->stopClick();
  ASSERT_TRUE(Wait([&] { return StoppedAtFirstTrack(); })) << Shown();
  EXPECT_EQ(view_.display,
            (TDisplayText{blanks + "QUIET ENSEMBLE / NIGHT MUSIC FOR TAPES", true, 0}));
}

// The displays' clock and the peak fall-back run only while something moves: stopped with a
// disc in they sleep; playing they run; a pause keeps them until its silence has brought the
// displays to rest; hidden displays (the tray) need no clock.
TEST_F(PlayerControllerTest, TheDisplaysClocksRunOnlyWhileSomethingMoves) {
  ASSERT_NO_FATAL_FAILURE(Start({kAudioLong, kAudioLong}));
  TMMHiTimer& clock = player_->ConnectTimer();
  EXPECT_FALSE(clock.Running()) << "stopped with a disc in";
  EXPECT_TRUE(player_->HiTimer().Running()) << "the drive is still watched";

  player_->playClick();
  ASSERT_TRUE(Wait([&] { return PlayingTrack(0); })) << Shown();
  EXPECT_TRUE(clock.Running());

  player_->pauseClick();
  ASSERT_TRUE(player_->WaveOut().State() & wosPause);
  ASSERT_TRUE(Wait([&] {
    return !clock.Running() && player_->Conn().DisplaysResting() &&
           !PeakTimerService::Instance().TimerTicking();
  })) << "the pause's silence brings everything to rest: clock "
      << clock.Running() << ", displays resting " << player_->Conn().DisplaysResting()
      << ", peak timer " << PeakTimerService::Instance().TimerTicking();
  EXPECT_FALSE(player_->Conn().PauseTimerRunning());

  player_->pauseClick();
  EXPECT_TRUE(clock.Running()) << "the sound is back";

  player_->Conn().SetEnabled(false);
  player_->UpdateConnectTimer();
  EXPECT_FALSE(clock.Running()) << "nothing to feed";
  player_->Conn().SetEnabled(true);
  player_->UpdateConnectTimer();
  EXPECT_TRUE(clock.Running());

  player_->stopClick();
  ASSERT_TRUE(Wait([&] { return StoppedAtFirstTrack(); })) << Shown();
  EXPECT_FALSE(clock.Running());
  EXPECT_FALSE(player_->Conn().PauseTimerRunning());
}

// Without a cache file the disc's CD-Text names it, whatever the text's character set; the
// display counts characters, not bytes. A cache file, once written, wins.
TEST_F(PlayerControllerTest, CDTextNamesTheDiscUntilACacheFileIsWritten) {
  // The display upper-cases in the user's locale.
  struct Utf8Locale {
    std::string previous = std::setlocale(LC_CTYPE, nullptr);
    bool set = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    ~Utf8Locale() { std::setlocale(LC_CTYPE, previous.c_str()); }
  } locale;
  ASSERT_TRUE(locale.set) << "no C.UTF-8 locale";
  using Names = std::vector<std::string>;
  struct Case {
    const char* name;
    discimage::CueText disc;
    std::vector<discimage::CueText> tracks;
    std::string title;
    Names captions;
    TDisplayText display;
  } cases[] = {
      // 27 characters in 32 bytes: exactly fills the display, no scrolling.
      {"UTF-8",
       {"Nuits d'\xC3\xA9t\xC3\xA9 \xC3\xA0 Paris",
        "\xC3\x89"
        "b\xC3\xA8ne"},
       {{"Premi\xC3\xA8re",
         "\xC3\x89"
         "b\xC3\xA8ne"},
        {"Deuxi\xC3\xA8me", "Guest"}},
       "\xC3\x89"
       "b\xC3\xA8ne / Nuits d'\xC3\xA9t\xC3\xA9 \xC3\xA0 Paris",
       {"Premi\xC3\xA8re", "Guest / Deuxi\xC3\xA8me", "Track 3"},
       {"\xC3\x89"
        "B\xC3\x88NE / NUITS D'\xC3\x89T\xC3\x89 \xC3\x80 PARIS",
        false, 0}},
      // Titles for only some tracks; the others keep their plain names.
      {"Latin-1",
       {"Caf\xE9 M\xFCller", ""},
       {{}, {"S\xFC\xDF", ""}},
       "Caf\xC3\xA9 M\xC3\xBCller",
       {"Track 1", "S\xC3\xBC\xC3\x9F", "Track 3"},
       {"CAF\xC3\x89 M\xC3\x9CLLER", false, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_ = RecordingView();
    discimage::DiscLayout layout;
    layout.tracks = {kAudioShort, kAudioShort, kAudioShort};
    layout.text = c.disc;
    layout.trackTexts = c.tracks;
    ASSERT_NO_FATAL_FAILURE(InsertDisc(layout));
    Create();
    player_->FormShow(false);
    EXPECT_EQ(player_->DiscTitle(), c.title);
    EXPECT_EQ(view_.display, c.display);
    EXPECT_EQ(view_.hints, c.title);
    Names captions;
    for (const TTrackRow& row : view_.rows)
      captions.push_back(row.Caption);
    EXPECT_EQ(captions, c.captions);
    ASSERT_EQ(view_.menu.size(), 5u);
    EXPECT_EQ(view_.menu[0], (TTrackMenuItem{c.title, -1, 0}));
    EXPECT_EQ(view_.menu[3], (TTrackMenuItem{c.captions[1] + " (00:00)", 1, -1}));
    EXPECT_EQ(player_->EntryToStartFrom(), (CddbEntry{c.title, c.captions}));
    player_->FormClose();
    player_.reset();
  }

  // The cache file of the last disc names only its first track: the others are plain again.
  Create();
  player_->FormShow(false);
  ASSERT_NO_FATAL_FAILURE(WriteCache("Stored / Names", {"Stored One"}));
  player_->ApplyCddbCache();
  EXPECT_EQ(player_->DiscTitle(), "Stored / Names");
  EXPECT_EQ(view_.display, (TDisplayText{"STORED / NAMES", false, 0}));
  ASSERT_EQ(view_.rows.size(), 3u);
  EXPECT_EQ(view_.rows[0].Caption, "Stored One");
  EXPECT_EQ(view_.rows[1].Caption, "Track 2");
  EXPECT_EQ(view_.menu.size(), 3u);
  const DiscLookup disc = player_->DiscToLookUp();
  EXPECT_EQ(disc.start, (CddbEntry{"Stored / Names", {"Stored One"}}));
  EXPECT_EQ(disc.trackCount, 3);
  EXPECT_EQ(disc.musicBrainzToc.last, 3);
}

TEST_F(PlayerControllerTest, EjectAndLoadThroughTheTray) {
  HoldTracks(true);
  ASSERT_NO_FATAL_FAILURE(Start({kAudioLong, kAudioLong}));
  player_->playClick();
  ASSERT_TRUE(Wait([&] { return PlayingTrack(0); })) << Shown();
  // The tick shows the time played in the track, minutes and seconds from the output's position.
  driver_->Device()->SetPosition(44100 * 5 + 4410);
  player_->HiTimerTimer();
  EXPECT_EQ(view_.playTime, "00:05");
  EXPECT_EQ(view_.trackTime, "00:08");
  // Eject while playing stops first.
  player_->ejectClick();
  EXPECT_FALSE(player_->Playing());
  EXPECT_FALSE(OutputPlaying());
  EXPECT_EQ(view_.display.Caption, "EJECTING DISC...WAIT");
  // The ticks notice the empty drive.
  const auto ticksUntil = [&](const char* caption) {
    return Wait([&] {
      player_->HiTimerTimer();
      return view_.display.Caption == caption;
    });
  };
  ASSERT_TRUE(ticksUntil("NO DISC")) << Shown();
  EXPECT_EQ(player_->KnownSignature(), -1);
  EXPECT_EQ(view_.Transport(), "rspunE");
  EXPECT_TRUE(view_.rows.empty());

  player_->ejectClick();
  EXPECT_EQ(view_.display.Caption, "LOADING DISC...WAIT");
  ASSERT_TRUE(ticksUntil("DISC INSERTED")) << Shown();
  EXPECT_EQ(view_.Transport(), kStoppedControls);
  EXPECT_EQ(view_.rows.size(), 2u);
}

// The desktop's media controls act as the transport buttons would, in every state: a method
// whose button is off does nothing, Play resumes a paused track, and a step while paused plays
// the track it lands on.
TEST_F(PlayerControllerTest, MprisMethodsActAsTheirButtonsInEachState) {
  HoldTracks(true);
  ASSERT_NO_FATAL_FAILURE(Start({kAudioLong, kAudioLong, kAudioLong}));
  TMprisPlayer mpris(*player_);
  const std::map<std::string, std::function<void()>> methods = {
      {"Play", [&] { mpris.Play(); }},           {"Pause", [&] { mpris.Pause(); }},
      {"PlayPause", [&] { mpris.PlayPause(); }}, {"Stop", [&] { mpris.Stop(); }},
      {"Next", [&] { mpris.Next(); }},           {"Previous", [&] { mpris.Previous(); }}};
  struct Step {
    const char* method;
    const char* status;  // afterwards
    int32_t track;       // afterwards, from 1
  } steps[] = {
      // Stopped on the first track: nothing to pause, stop or go back to.
      {"Pause", "Stopped", 1},
      {"Stop", "Stopped", 1},
      {"Previous", "Stopped", 1},
      // Stopped, a step only chooses the track Play starts.
      {"Next", "Stopped", 2},
      {"Previous", "Stopped", 1},
      {"Play", "Playing", 1},
      {"Play", "Playing", 1},
      {"Previous", "Playing", 1},
      {"Next", "Playing", 2},
      {"Next", "Playing", 3},
      {"Next", "Playing", 3},
      {"Pause", "Paused", 3},
      {"Pause", "Paused", 3},
      {"Previous", "Playing", 2},
      {"PlayPause", "Paused", 2},
      {"Next", "Playing", 3},
      {"PlayPause", "Paused", 3},
      {"Play", "Playing", 3},
      {"Stop", "Stopped", 1},
      {"Stop", "Stopped", 1},
  };
  std::string before = "Stopped on track 1";
  for (const Step& step : steps) {
    SCOPED_TRACE(before + ", " + step.method);
    methods.at(step.method)();
    ASSERT_TRUE(Wait([&] {
      return !player_->JumpPending() && player_->Playing() == OutputPlaying();
    })) << Shown();
    const TMprisState state = mpris.State();
    EXPECT_EQ(state.PlaybackStatus, step.status);
    EXPECT_EQ(state.Track.TrackNumber, step.track);
    EXPECT_EQ(state.CanPause, std::string(step.status) != "Stopped");
    before = std::string(step.status) + " on track " + std::to_string(step.track);
  }
  EXPECT_EQ(PlayedHints(),
            (std::vector<std::string>{"PLAYING TRACK 1", "PLAYING TRACK 2", "PLAYING TRACK 3",
                                      "PLAYING TRACK 2", "PLAYING TRACK 3"}));
}

// A drive that cannot be opened says so until a disc is seen in it; after that, an empty drive
// is only an empty drive.
TEST_F(PlayerControllerTest, ADriveThatCannotBeOpenedShowsDeviceNotAvailableUntilADiscIsSeen) {
  CddaLibraryPtr lib = ScriptedLibrary();
  ASSERT_TRUE(lib);
  Scripted<void(int)>("scripted_FailOpen")(1);
  Scripted<void(int)>("scripted_SetReady")(0);
  Create({lib, {}, {}, {}});
  EXPECT_TRUE(player_->DeviceUnavailable());
  player_->FormShow(false);
  EXPECT_EQ(view_.display, (TDisplayText{"DEVICE NOT AVAILABLE", false, 0}));
  EXPECT_EQ(view_.hints, "DEVICE NOT AVAILABLE");
  EXPECT_EQ(view_.Transport(), "rspunE");

  Scripted<void(int)>("scripted_FailOpen")(0);
  Scripted<void(int)>("scripted_SetReady")(1);
  player_->HiTimerTimer();
  EXPECT_EQ(view_.display.Caption, "DISC INSERTED");
  EXPECT_FALSE(player_->DeviceUnavailable());

  player_->ejectClick();
  EXPECT_EQ(view_.display.Caption, "EJECTING DISC...WAIT");
  player_->HiTimerTimer();
  EXPECT_EQ(view_.display, (TDisplayText{"NO DISC", false, 0}));
  EXPECT_EQ(view_.hints, "NO DISC");
}

// The play time follows what the sink has played, in real time.
TEST_F(PlayerControllerOnServerTest, ThePlayTimeFollowsTheSink) {
  ASSERT_NO_FATAL_FAILURE(Start({kAudioLong, kAudioLong}));
  player_->playClick();
  ASSERT_TRUE(Wait([&] { return PlayingTrack(0); })) << Shown();
  ASSERT_TRUE(Wait([&] { return view_.playTime == "00:01"; })) << Shown();
  EXPECT_EQ(view_.trackTime, "00:08");
  player_->stopClick();
  ASSERT_TRUE(Wait([&] { return StoppedAtFirstTrack(); })) << Shown();
}

TEST_F(PlayerControllerTest, AOneTrackAudioDiscPlaysToItsEnd) {
  ASSERT_NO_FATAL_FAILURE(Start({kAudioShort}));
  player_->playClick();
  EXPECT_TRUE(player_->Playing());
  ASSERT_TRUE(Wait([&] { return StoppedAtFirstTrack(); })) << Shown();
  EXPECT_EQ(PlayedHints(), (std::vector<std::string>{"PLAYING TRACK 1"}));
  EXPECT_EQ(view_.Transport(), kStoppedControls);
}

TEST_F(PlayerControllerTest, AfterEjectTheTrackMenuNamesNoTrack) {
  ASSERT_NO_FATAL_FAILURE(Start({kAudioShort, kAudioShort}));
  ASSERT_EQ(view_.menu.size(), 2u);
  player_->ejectClick();
  ASSERT_TRUE(Wait([&] { return view_.display.Caption == "NO DISC"; })) << Shown();
  EXPECT_TRUE(view_.menu.empty());
  EXPECT_TRUE(player_->TrackMenu().empty());
  // An item of the old disc still chosen (a menu open while the tray moved) is not a track.
  player_->TrackClicked(1);
  EXPECT_EQ(view_.display.Caption, "NO DISC");
  EXPECT_FALSE(player_->Playing());
  EXPECT_EQ(view_.Transport(), "rspunE");
}

TEST_F(PlayerControllerOnServerTest, WithoutASoundServerPlayFailsAndOnlyEjectStaysOn) {
  const ScopedEnv noServer("PULSE_SERVER", "unix:/nonexistent/zub/native");
  ASSERT_NO_FATAL_FAILURE(Start({kAudioShort, kAudioShort}));
  testing::internal::CaptureStderr();
  player_->playClick();
  player_->playClick();
  // One line on the terminal too, not one per try.
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "zub: no sound server answers; nothing can be played until one does\n");
  // The display says what is missing, in full (no more than its 27 characters).
  EXPECT_EQ(view_.display, (TDisplayText{"NO SOUND SERVER ANSWERS.", false, 0}));
  EXPECT_FALSE(player_->Playing());
  EXPECT_TRUE(player_->StopRequested());
  // Play ends by setting the buttons from the output's state, so it stays on for another try.
  EXPECT_EQ(view_.Transport(), "rsPunE");
  EXPECT_EQ(player_->CurrentTrack(), 0);
  // From the track menu, everything but eject stays off.
  player_->TrackClicked(1);
  EXPECT_EQ(view_.display.Caption, "NO SOUND SERVER ANSWERS.");
  EXPECT_FALSE(player_->Playing());
  EXPECT_EQ(view_.Transport(), "rspunE");
  // A disc with names keeps the failure in view rather than its title.
  ASSERT_NO_FATAL_FAILURE(WriteCache("Artist / Album", {"One", "Two"}));
  player_->playClick();
  EXPECT_EQ(view_.display.Caption, "NO SOUND SERVER ANSWERS.");
}

// The failed state after the output stopped on a failure mid-play: on the interrupted track, Play
// on to try it again, the other transport buttons off.
constexpr const char* kFailedControls = "rsPunE";

TEST_F(PlayerControllerOnServerTest, AnImageCutShortMidPlayEndsTheTrackFailedAndPlayGoesOnAfterIt) {
  const discimage::TrackSpec kAudioMinute{4500, false};
  ASSERT_NO_FATAL_FAILURE(InsertDisc({kAudioMinute, kAudioShort, kAudioShort}));
  Create();
  // A short queue, so that the drive is read all through the track rather than once at its start.
  player_->RingBuffer().SetNumBuffers(4);
  player_->FormShow(false);
  player_->playClick();
  ASSERT_TRUE(Wait([&] { return PlayingTrack(0) && player_->WaveOut().Position(false) > 300; }))
      << Shown();
  // The disc goes bad under the drive.
  std::filesystem::resize_file(dir_ / "disc1.bin", 0);
  ASSERT_TRUE(Wait([&] { return !player_->Playing() && !OutputPlaying(); })) << Shown();
  EXPECT_EQ(view_.display, (TDisplayText{"CANNOT READ/PLAY AUDIO DATA.", false, 0}));
  EXPECT_EQ(player_->CurrentTrack(), 0);
  EXPECT_EQ(view_.Transport(), kFailedControls);
  // The reason went to the error display.
  EXPECT_FALSE(errors_.empty());
  errors_.clear();

  // With a readable disc again, Next, Play and Stop work as before.
  ASSERT_NO_FATAL_FAILURE(InsertDisc({kAudioMinute, kAudioShort, kAudioShort}));
  player_->nextClick();
  EXPECT_EQ(player_->CurrentTrack(), 1);
  player_->playClick();
  ASSERT_TRUE(Wait([&] { return PlayingTrack(1); })) << Shown();
  player_->stopClick();
  ASSERT_TRUE(Wait([&] { return StoppedAtFirstTrack(); })) << Shown();
  player_->playClick();
  ASSERT_TRUE(Wait([&] { return PlayingTrack(0); })) << Shown();
}

TEST_F(PlayerControllerOnServerTest, AStageThatFailsToStartLeavesTheFailedStateAndPlayGoesOnAfterIt) {
  const std::string file = std::string(ZUB_TEST_PLUGIN_DIR) + "/tp_old_mm.so";
  plugin_ = std::make_unique<TMMDSPPlugin>();
  ASSERT_TRUE(plugin_->LoadPlugin(file)) << plugin_->LoadFailure();
  plugin_->SelectModule(0);
  plugin_->InitModule();
  plugin_->SetEnabled(true);
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  const auto failRestartFrom =
      reinterpret_cast<void (*)(int)>(dlsym(library, "TestPluginFailRestartFrom"));
  dlclose(library);
  ASSERT_NE(failRestartFrom, nullptr);

  ASSERT_NO_FATAL_FAILURE(InsertDisc({kAudioLong, kAudioLong, kAudioLong}));
  Create({{}, {}, {}, {plugin_.get(), plugin_.get()}});
  player_->FormShow(false);
  // The module refuses the first start of the chain.
  failRestartFrom(1);
  player_->playClick();
  EXPECT_EQ(view_.display, (TDisplayText{"CANNOT READ/PLAY AUDIO DATA.", false, 0}));
  EXPECT_FALSE(player_->Playing());
  EXPECT_FALSE(OutputPlaying());
  EXPECT_EQ(player_->CurrentTrack(), 0);
  EXPECT_EQ(view_.Transport(), kFailedControls);

  failRestartFrom(0);
  player_->nextClick();
  player_->playClick();
  ASSERT_TRUE(Wait([&] { return PlayingTrack(1); })) << Shown();
  player_->stopClick();
  ASSERT_TRUE(Wait([&] { return StoppedAtFirstTrack(); })) << Shown();

  // Track 1 plays, the start of track 2 (a jump starts the chain afresh) fails: the player
  // stops there, failed.
  failRestartFrom(2);
  player_->playClick();
  ASSERT_TRUE(Wait([&] { return PlayingTrack(0); })) << Shown();
  player_->nextClick();
  ASSERT_TRUE(Wait([&] { return !player_->Playing() && !OutputPlaying(); })) << Shown();
  EXPECT_EQ(view_.display.Caption, "CANNOT READ/PLAY AUDIO DATA.");
  EXPECT_EQ(player_->CurrentTrack(), 1);
  failRestartFrom(0);
  player_->playClick();
  ASSERT_TRUE(Wait([&] { return PlayingTrack(1); })) << Shown();
  player_->FormClose();
  player_.reset();
}

// The sound server killed while a track plays, or while it is paused: the player stands on that
// track and says that no server answers; once one does, Play plays the track again.
TEST_F(PlayerControllerOnServerTest, TheSoundServerGoneLeavesTheTrackToPlayAgainOnceItIsBack) {
  PulseServer own;
  ASSERT_TRUE(own.Running());
  const ScopedEnv server("PULSE_SERVER", own.Address());
  ASSERT_NO_FATAL_FAILURE(Start({kAudioLong, kAudioLong, kAudioLong}));
  for (const bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "playing");
    player_->TrackClicked(1);
    ASSERT_TRUE(Wait([&] { return PlayingTrack(1) && player_->WaveOut().Position(false) > 300; }))
        << Shown();
    if (paused) {
      player_->pauseClick();
      ASSERT_TRUE(player_->WaveOut().State() & wosPause);
    }
    own.Kill();
    if (paused) {
      // Nothing plays while paused; going on finds the server gone, at once (the command raises
      // what the window's error box shows) or as soon as the sound goes out.
      try {
        player_->pauseClick();
      } catch (const EMMError&) {
      }
    }
    ASSERT_TRUE(Wait([&] { return !player_->Playing() && !OutputPlaying(); })) << Shown();
    EXPECT_EQ(view_.display, (TDisplayText{"NO SOUND SERVER ANSWERS.", false, 0}));
    EXPECT_EQ(player_->CurrentTrack(), 1);
    EXPECT_EQ(view_.Transport(), kFailedControls);
    errors_.clear();

    // Still no server: Play says so again and stays on the track.
    player_->playClick();
    EXPECT_EQ(view_.display.Caption, "NO SOUND SERVER ANSWERS.");
    EXPECT_EQ(player_->CurrentTrack(), 1);
    errors_.clear();

    ASSERT_TRUE(own.Restart());
    player_->playClick();
    ASSERT_TRUE(Wait([&] { return PlayingTrack(1); })) << Shown();
    player_->stopClick();
    ASSERT_TRUE(Wait([&] { return StoppedAtFirstTrack(); })) << Shown();
  }
  player_->FormClose();
  player_.reset();
}

TEST_F(PlayerControllerTest, SettingsAreAppliedAndABadDriveIsReported) {
  ASSERT_NO_FATAL_FAILURE(InsertDisc({kAudioShort, kAudioShort}));
  WriteNumberSetting("SpectrumType", 4);
  WriteNumberSetting("CopyMode", 1);
  Create();
  EXPECT_EQ(player_->Spectrum().Kind(), skPeaks);
  EXPECT_EQ(player_->Spectrum().Tag(), 4);
  EXPECT_EQ(player_->CDReader().CopyMode(), cmSync);
  EXPECT_FALSE(player_->DeviceUnavailable());
  // "Vis Style" steps on and wraps after 6; the menu items set the style alone.
  for (int32_t expected : {5, 6, 0}) {
    player_->MMBitmapButton4Click();
    EXPECT_EQ(player_->Spectrum().Tag(), expected);
    EXPECT_EQ(ReadNumberSetting("SpectrumType"), expected);
  }
  player_->Bars1Click();
  EXPECT_EQ(player_->Spectrum().Kind(), skBars);
  EXPECT_EQ(player_->Spectrum().Tag(), 0);

  // The view commands: the spectrum's two views, and the displays off only while the window
  // shows.
  const bool logFreq = player_->Spectrum().LogFreq();
  player_->SpectrumClick();
  EXPECT_NE(player_->Spectrum().LogFreq(), logFreq);
  EXPECT_EQ(player_->Spectrum().ActiveDoted(), logFreq);
  player_->DisableVisualisation2Click(false);
  EXPECT_TRUE(player_->Conn().Enabled());
  player_->DisableVisualisation2Click(true);
  EXPECT_FALSE(player_->Conn().Enabled());
  EXPECT_TRUE(player_->VisualisationDisabled());
  player_->DisableVisualisation2Click(true);
  EXPECT_TRUE(player_->Conn().Enabled());

  WriteNumberSetting("DriveIndex", 99);
  player_->ApplySettings();
  EXPECT_EQ(messages_,
            (std::vector<std::string>{"An invalid device ID is specified.Please correct."}));
  EXPECT_EQ(player_->CDReader().DeviceID(), 0);
}

TEST_F(PlayerControllerTest, TheCommandLineDiscPlaysOnceSeenWhateverDriveIsStored) {
  HoldTracks(true);
  ASSERT_NO_FATAL_FAILURE(InsertDisc({kAudioLong, kAudioLong}));
  WriteNumberSetting("DriveIndex", 99);
  player_ = std::make_unique<TPlayerController>(view_, TPlayerParts{{}, driver_, mixers_, {}});
  player_->UseVirtualDrive();
  player_->PlayOnceDiscIsSeen();
  player_->FormCreate();
  EXPECT_TRUE(messages_.empty());
  player_->FormShow(false);
  ASSERT_TRUE(Wait([&] { return PlayingTrack(0); })) << Shown();
  player_->stopClick();
  ASSERT_TRUE(Wait([&] { return StoppedAtFirstTrack(); })) << Shown();
  // Once only: the next disc seen stays stopped.
  player_->RebuildTrackList();
  mainloop::ProcessPending();
  EXPECT_FALSE(player_->Playing());
  EXPECT_EQ(view_.display.Caption, "DISC INSERTED");
  // Accepted preferences bring the stored drive back.
  player_->PreferencesAccepted();
  EXPECT_EQ(messages_,
            (std::vector<std::string>{"An invalid device ID is specified.Please correct."}));
  messages_.clear();
}

}  // namespace

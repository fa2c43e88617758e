// The disc plays on from track to track without a gap: the controller on the real chain, a
// generated disc in the virtual drive of libzubdae.so, and the private PulseAudio server's null
// sink, whose monitor records what was really played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/app_error.h"
#include "platform/dispatcher.h"
#include "player/app_settings.h"
#include "player/mpris_player.h"
#include "player/playback_chain.h"
#include "player/player_controller.h"
#include "tests/audio/test_support.h"
#include "tests/player/quiet_view.h"
#include "tests/player/virtual_drive.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdisc/disc_image.h"

namespace {

// What the window showed at one tick of the disc timer, with the output's clock read then.
struct Tick {
  int32_t positionMs = 0;
  std::string trk, hints, playTime, trackTime;
  int32_t mprisTrack = 0;
};

// Keeps, at every tick that refreshes the play time, what the window shows.
class TickView : public QuietView {
 public:
  void ShowLevelHints(const std::string& text) override {
    hints = text;
    hintLog.push_back(text);
  }
  void ShowTrackNumber(const std::string& text) override { trk = text; }
  void ShowTrackTime(const std::string& text) override { trackTime = text; }
  void ShowPlayTime(const std::string& text) override {
    if (!player || !(player->WaveOut().State() & wosPlay)) return;
    TMprisPlayer mpris(*player);
    ticks.push_back({player->WaveOut().Position(false), trk, hints, text, trackTime,
                     mpris.State().Track.TrackNumber});
  }

  TPlayerController* player = nullptr;
  std::string trk, hints, trackTime;
  std::vector<std::string> hintLog;
  std::vector<Tick> ticks;
};

// A disc with a hidden track (2.1 s before track 1's INDEX 01), a pregap (INDEX 00 to INDEX 01)
// before track 2 that belongs to the end of track 1, and a track of one frame.
discimage::DiscLayout PlayOnDisc() {
  discimage::DiscLayout layout;
  layout.tracks = {{160 + 90, false, 160}, {20 + 90, false, 20}, {1, false}, {90, false}};
  return layout;
}

class PlayOnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mainloop::BindMainThread();
    std::filesystem::create_directories(dir_ / "config");
    std::filesystem::create_directories(dir_ / "data");
    SetApplicationErrorHandler([this](const std::string& m) { errors_.push_back(m); });
    SetMessageBoxHandler([](const std::string&, const std::string&) {});
    ASSERT_TRUE(PulseServer::Shared().Running()) << PulseServer::Shared().Failure();
    ASSERT_TRUE(InsertDiscImage((dir_ / "disc.cue").string(), layout_));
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

  // The controller on the virtual drive, through `stages` (none: its own, at the start settings).
  void Create(TStageLinks stages = {}) {
    player_ = std::make_unique<TPlayerController>(view_, TPlayerParts{{}, {}, {}, stages});
    view_.player = player_.get();
    WriteNumberSetting("DriveIndex",
                       static_cast<int32_t>(player_->CDReader().Devices().size()) - 1);
    player_->FormCreate();
    player_->FormShow(false);
  }

  // Plays from the current track to the disc's end; answers what the sink heard.
  std::vector<char> PlayToTheEnd() {
    MonitorRecorder recorder(PulseServer::Shared().Address());
    player_->playClick();
    EXPECT_TRUE(PumpUntil([&] { return !player_->Playing(); }, 30000));
    EXPECT_EQ(player_->CurrentTrack(), 0);
    return recorder.FinishAfterTheSound();
  }

  // The track heard `ms` into a range that starts at `firstSector`: the last one whose INDEX 01
  // (the hidden track's sector 0) has been played.
  int32_t HeardTrack(int32_t firstSector, int64_t ms) const {
    const auto index1 = discimage::TrackIndex1(layout_);
    int32_t heard = -1;
    for (size_t k = 0; k < index1.size(); ++k)
      if (index1[k] >= firstSector && (index1[k] - firstSector) * 1000 / 75 <= ms)
        heard = static_cast<int32_t>(k);
    return heard;
  }

  // Every tick shows the track the output's clock has reached, and every track longer than a
  // second is seen by some tick.
  void ExpectTicksFollowTheSound(int32_t firstSector) {
    const auto index1 = discimage::TrackIndex1(layout_);
    std::vector<int32_t> seen;
    for (const Tick& t : view_.ticks) {
      const int32_t heard = HeardTrack(firstSector, t.positionMs);
      // The clock read here runs a little after the controller's own read at the same tick.
      constexpr int32_t kReadLagMs = 100;
      if (heard != HeardTrack(firstSector, t.positionMs - kReadLagMs)) continue;
      const std::string number = std::to_string(heard + 1);
      SCOPED_TRACE("tick at " + std::to_string(t.positionMs) + " ms, track " + number);
      EXPECT_EQ(t.trk, number);
      EXPECT_EQ(t.hints, "PLAYING TRACK " + number);
      EXPECT_EQ(t.mprisTrack, heard + 1);
      EXPECT_EQ(t.trackTime, FormatTrackTime(player_->TrackLengthFrames(heard)));
      // The play time starts again with each track.
      const int64_t start = heard < 0 ? 0 : (index1[static_cast<size_t>(heard)] - firstSector);
      const auto intoTrack = static_cast<int32_t>(t.positionMs - start * 1000 / 75);
      EXPECT_TRUE(t.playTime == FormatPlayTime(intoTrack) ||
                  t.playTime == FormatPlayTime(intoTrack - kReadLagMs))
          << t.playTime << " " << intoTrack << " ms into the track";
      seen.push_back(heard);
    }
    std::vector<int32_t> tracks{0, 1, 3};
    if (firstSector == 0) tracks.push_back(-1);
    for (int32_t track : tracks)
      EXPECT_NE(std::find(seen.begin(), seen.end(), track), seen.end())
          << "no tick showed track " << track + 1;
  }

  discimage::DiscLayout layout_ = PlayOnDisc();
  TempDir dir_{"play_on_test_"};
  ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  ScopedEnv data_{"ZUB_DATA_DIR", (dir_ / "data").string()};
  TickView view_;
  std::unique_ptr<TPlayerController> player_;
  std::vector<std::string> errors_;
};

// The first milliseconds of a stream may reach the monitor altered or not at all: the
// comparisons start this many stereo samples (50 ms) after the first sound the sink heard.
constexpr size_t kSettleSamples = 2205;

// The first sound in the recording, in stereo samples.
size_t FirstSound(const std::vector<char>& heard) {
  size_t at = 0;
  while (at + 1 < heard.size() / 4 && std::memcmp(heard.data() + at * 4, "\0\0\0\0", 4) == 0)
    ++at;
  return at;
}

// Where the disc's own samples begin in the recording once the stream has settled (at), and
// their disc position: 64 samples that match the disc exactly.
bool FindDiscStart(const std::vector<char>& heard, const std::vector<uint8_t>& disc, size_t& at,
                   int64_t& position) {
  const auto* pcm = reinterpret_cast<const int16_t*>(heard.data());
  const size_t samples = heard.size() / 4;
  for (at = FirstSound(heard) + kSettleSamples; at + 64 <= samples; ++at) {
    position = discimage::FindDiscPosition(pcm + 2 * at, 16);
    if (position >= 0 && static_cast<size_t>(position + 64) * 4 <= disc.size() &&
        std::memcmp(pcm + 2 * at, disc.data() + position * 4, 64 * 4) == 0)
      return true;
  }
  return false;
}

TEST_F(PlayOnTest, TheSinkHearsEverySampleOfTheDiscAcrossEveryBoundary) {
  const auto index1 = discimage::TrackIndex1(layout_);
  const int32_t discSectors = discimage::TrackStarts(layout_).back();
  struct Case {
    const char* name;
    bool previousFirst;   // Previous at track 1 reaches the hidden track
    int32_t firstSector;  // where the sound starts
  };
  for (const Case& c : {Case{"play: track 1 from its INDEX 01", false, index1[0]},
                        Case{"previous, play: the hidden track first", true, 0}}) {
    SCOPED_TRACE(c.name);
    view_ = TickView();
    // Every stage off: the sink hears the disc's own bytes.
    PlaybackStages stages(true);
    Create({stages.First(), stages.Last()});
    EXPECT_EQ(player_->FirstTrack(), -1);
    if (c.previousFirst) {
      player_->prevClick();
      EXPECT_EQ(player_->CurrentTrack(), -1);
    }
    const std::vector<char> heard = PlayToTheEnd();
    ASSERT_NO_FATAL_FAILURE(ExpectTicksFollowTheSound(c.firstSector));
    player_->FormClose();
    player_.reset();
    const auto firstPlaying = std::find_if(view_.hintLog.begin(), view_.hintLog.end(),
                                           [](auto& h) { return h.rfind("PLAYING ", 0) == 0; });
    ASSERT_NE(firstPlaying, view_.hintLog.end());
    EXPECT_EQ(*firstPlaying, c.previousFirst ? "PLAYING TRACK 0" : "PLAYING TRACK 1");

    const auto disc = discimage::RenderSectors(layout_, 0, discSectors);
    size_t at = 0;
    int64_t position = 0;
    ASSERT_TRUE(FindDiscStart(heard, disc, at, position)) << "the sink heard nothing of the disc";
    const int64_t first = int64_t{c.firstSector} * discimage::kSamplesPerSector;
    // The sound server may drop or alter the first milliseconds of a stream, never more.
    ASSERT_GE(position, first);
    ASSERT_LT(position - first, 4410 + static_cast<int64_t>(kSettleSamples))
        << "the start is missing";
    const size_t expected = disc.size() - static_cast<size_t>(position) * 4;
    ASSERT_GE(heard.size() - at * 4, expected) << "the sink did not hear the disc's end";
    const char* got = heard.data() + at * 4;
    const auto* want = reinterpret_cast<const char*>(disc.data()) + position * 4;
    const auto mismatch = std::mismatch(got, got + expected, want);
    const size_t wrong = static_cast<size_t>(mismatch.first - got) / 4;
    EXPECT_EQ(mismatch.first, got + expected)
        << "the sound differs from the disc's at sector "
        << (position + static_cast<int64_t>(wrong)) / discimage::kSamplesPerSector << " (tracks at "
        << index1[1] << ", " << index1[2] << ", " << index1[3]
        << "), where the sink heard disc position "
        << discimage::FindDiscPosition(reinterpret_cast<const int16_t*>(got) + 2 * wrong, 16)
        << " instead of " << position + static_cast<int64_t>(wrong);
    // Nothing follows the disc's last frame.
    EXPECT_TRUE(
        std::all_of(got + expected, heard.data() + heard.size(), [](char b) { return !b; }));
  }
}

TEST_F(PlayOnTest, WithTheStartSettingsTheStagesRunOnAcrossTheBoundaries) {
  // The whole disc from track 1 through the stages as one range, rendered off the sound server.
  std::vector<char> render;
  {
    auto reader = std::make_unique<TMMCDReader>();
    reader->SetDeviceID(static_cast<int32_t>(reader->Devices().size()) - 1);
    reader->OpenDevice();
    ASSERT_TRUE(reader->ReadTOC());
    reader->SetBlockCount(26);
    reader->SetCopyMode(cmBurst);
    reader->SetPlayRange(reader->GetTrack(0).Start, FramesToMSF(reader->RunFrames(0)));
    auto driver = std::make_shared<ScriptedDriver>();
    driver->SetPlaysAtOnce(true);
    PlaybackChain chain(reader.get(), driver, 0, false, PlaybackChain::Pace::Render);
    bool stopped = false;
    chain.Out().SetOnBufferReady([&](TMMDSPComponent*, PWaveHdr h) {
      render.insert(render.end(), h->lpData, h->lpData + h->dwBufferLength);
    });
    chain.Out().SetOnStop([&](TComponent*) { stopped = true; });
    chain.Out().Start();
    ASSERT_TRUE(PumpUntil([&] { return stopped; }, 30000));
    chain.Out().Close();
  }
  Create();
  const std::vector<char> heard = PlayToTheEnd();
  const auto* got = reinterpret_cast<const int16_t*>(heard.data());
  const auto* want = reinterpret_cast<const int16_t*>(render.data());
  const size_t gotSamples = heard.size() / 2;
  const size_t wantSamples = render.size() / 2;

  // Where the recording joins the render, once the stream has settled: 64 stereo samples found
  // in the render's first 150 ms (int16 values here).
  const size_t window = std::min<size_t>(wantSamples, 2 * (4410 + kSettleSamples));
  // The render's offset of the 64 stereo samples the recording holds at `i`, if any.
  const auto joinAt = [&](size_t i) {
    for (size_t offset = 0; offset + 128 <= window; offset += 2)
      if (std::equal(got + i, got + i + 128, want + offset)) return offset;
    return std::string::npos;
  };
  const size_t settled = 2 * (FirstSound(heard) + kSettleSamples);
  size_t at = settled;
  size_t offset = std::string::npos;
  for (; at < settled + window && at + 128 <= gotSamples; at += 2)
    if ((offset = joinAt(at)) != std::string::npos) break;
  ASSERT_NE(offset, std::string::npos) << "the start is missing";

  // From there on the sink hears the render sample for sample up to the disc's end.
  const size_t discSamples =
      static_cast<size_t>(player_->CDReader().RunFrames(0)) * discimage::kSectorBytes / 2;
  ASSERT_GE(gotSamples - at, discSamples - offset) << "the sink did not hear the disc's end";
  size_t differ = 0;
  size_t firstDiffer = 0;
  for (size_t i = 0; offset + i < discSamples; ++i) {
    if (got[at + i] != want[offset + i] && differ++ == 0) firstDiffer = offset + i;
  }
  EXPECT_EQ(differ, 0u) << "the first difference lies " << firstDiffer * 2 / discimage::kSectorBytes
                        << " sectors into the disc";
}

}  // namespace

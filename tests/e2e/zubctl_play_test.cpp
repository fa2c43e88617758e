// zubctl render and play, run as a user runs them, on a synthesized disc image: render writes
// exactly the track's bytes, play puts them on a private sound server's null sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/audio/test_support.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdisc/disc_image.h"

namespace {

namespace fs = std::filesystem;

class ZubctlPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three short audio tracks, one of them not a whole number of wave buffers long.
    spec_.tracks = {{150, false}, {77, false}, {201, false}};
    cue_ = (dir_ / "disc.cue").string();
    std::string error;
    ASSERT_TRUE(discimage::WriteCueBin(cue_, spec_, &error)) << error;
  }

  RunResult Zubctl(const std::string& args, const std::string& env = "") {
    return RunShell(env + " " + std::string(ZUBCTL) + " --disc " + Quote(cue_) + " " + args);
  }

  // Every sector of the track, the last track's up to the lead-out.
  int32_t TrackSectors(int index) const { return spec_.tracks[static_cast<size_t>(index)].sectors; }
  std::vector<uint8_t> TrackBytes(int index) const {
    const auto starts = discimage::TrackStarts(spec_);
    return discimage::RenderSectors(spec_, starts[static_cast<size_t>(index)], TrackSectors(index));
  }

  TempDir dir_{"zubctl_play_test_"};
  discimage::DiscLayout spec_;
  std::string cue_;
};

TEST_F(ZubctlPlayback, RenderBypassWritesEveryTrackExactly) {
  for (int t = 0; t < static_cast<int>(spec_.tracks.size()); ++t) {
    SCOPED_TRACE("track " + std::to_string(t + 1));
    const fs::path wav = dir_ / ("t" + std::to_string(t + 1) + ".wav");
    const RunResult r =
        Zubctl("render --bypass --track " + std::to_string(t + 1) + " --out " + Quote(wav));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = Slurp(wav);
    const std::vector<uint8_t> want = TrackBytes(t);
    ASSERT_EQ(file.size(), 44 + want.size());
    EXPECT_EQ(file.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(std::memcmp(file.data() + 44, want.data(), want.size()), 0);
  }
}

TEST_F(ZubctlPlayback, RenderWithTheEffectsKeepsTheLengthAndChangesTheSound) {
  const fs::path wav = dir_ / "fx.wav";
  const RunResult r = Zubctl("render --track 2 --out " + Quote(wav));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string file = Slurp(wav);
  const std::vector<uint8_t> want = TrackBytes(1);
  ASSERT_GE(file.size(), 44 + want.size());
  EXPECT_NE(std::memcmp(file.data() + 44, want.data(), want.size()), 0);
}

TEST_F(ZubctlPlayback, BadRequestsSayWhatIsWrongAndWriteNothing) {
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  const fs::path wav = dir_ / "x.wav";
  const std::vector<Case> cases = {
      {"render --track 9 --out " + Quote(wav), 1, "no track 9"},
      {"render --track 1", 2, "needs --track N and --out FILE.wav"},
      {"render --track one --out " + Quote(wav), 2, "--track needs a number"},
      {"render --track 1 --out " + Quote((dir_ / "missing" / "x.wav").string()), 1, "render"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = Zubctl(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(wav));
  }
}

TEST_F(ZubctlPlayback, PlayPutsTheTrackOnTheSoundServerAndShowsThePosition) {
  PulseServer& server = PulseServer::Shared();
  ASSERT_TRUE(server.Running());
  MonitorRecorder recorder(server.Address());
  const RunResult r = Zubctl("play --bypass --track 3", "PULSE_SERVER=" + Quote(server.Address()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::vector<char> rec = recorder.Finish();
  ASSERT_EQ(r.status, 0) << r.err;
  // Track 3 lasts 2.68 s: two position lines, counting up.
  EXPECT_NE(r.out.find("00:00."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("00:01."), std::string::npos) << r.out;

  // Locate the first frames the monitor heard in the track, and compare from there on.
  const size_t frames = rec.size() / 4;
  size_t first = 0;
  while (first < frames && std::memcmp(rec.data() + first * 4, "\0\0\0\0", 4) == 0)
    ++first;
  ASSERT_LT(first + 64, frames) << "the monitor heard nothing";
  const std::vector<uint8_t> want = TrackBytes(2);
  const auto* heard = reinterpret_cast<const uint8_t*>(rec.data()) + first * 4;
  const auto at = std::search(want.begin(), want.end(), heard, heard + 64);
  ASSERT_NE(at, want.end()) << "the start of what was heard is not in the track";
  const size_t offset = static_cast<size_t>(at - want.begin());
  ASSERT_LT(offset, 44100u * 4 / 10) << "more than 100 ms missing at the start";
  const size_t bytes = want.size() - offset;
  ASSERT_LE(first * 4 + bytes, rec.size()) << "the recording ends early";
  EXPECT_EQ(std::memcmp(heard, want.data() + offset, bytes), 0);
}

TEST_F(ZubctlPlayback, PlayWithoutASoundServerSaysSo) {
  const RunResult r = Zubctl("play --track 1", "PULSE_SERVER=unix:/nonexistent/zub/native");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("no sound server answers"), std::string::npos) << r.err;
}

}  // namespace

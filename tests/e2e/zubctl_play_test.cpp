// zubctl render and play, run as a user runs them, on a synthesized disc image: render writes
// exactly the track's bytes (with the stages on, exactly what they make of them), every time;
// play puts them on a private sound server's null sink.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "platform/dispatcher.h"
#include "player/playback_chain.h"
#include "tests/audio/test_support.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdisc/disc_image.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kBuffer = 8192;  // the player's wave buffer

size_t WholeBuffers(size_t bytes) {
  return (bytes + kBuffer - 1) / kBuffer * kBuffer;
}

const TWaveFormatEx& CdFormat() {
  static const TWaveFormatEx format = MakePCMFormat(16, 2, 44100);
  return format;
}

// A source that plays the given bytes, in pulls of the reader's block, then ends.
class ByteSource : public TMMDSPComponent {
 public:
  explicit ByteSource(const std::vector<uint8_t>& bytes) : bytes_(bytes) {
    SetWaveFormat(&CdFormat());
  }
  bool HasInput() const override { return false; }
  void BufferLoad(PWaveHdr header, bool& moreBuffers) override {
    const size_t n =
        std::min<size_t>({header->dwBufferLength, 26 * 2352, bytes_.size() - position_});
    std::memcpy(header->lpData, bytes_.data() + position_, n);
    position_ += n;
    header->dwBytesRecorded = static_cast<uint32_t>(n);
    moreBuffers = position_ < bytes_.size();
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t position_ = 0;
};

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

  // The disc's bytes from track `index` on to its end.
  std::vector<uint8_t> BytesFrom(int index) const {
    const auto starts = discimage::TrackStarts(spec_);
    return discimage::RenderSectors(spec_, starts[static_cast<size_t>(index)],
                                    starts.back() - starts[static_cast<size_t>(index)]);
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
  // --through: from track 2 on to the disc's last frame, as one range.
  const fs::path wav = dir_ / "through.wav";
  const RunResult r = Zubctl("render --bypass --track 2 --through --out " + Quote(wav));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string file = Slurp(wav);
  const std::vector<uint8_t> want = BytesFrom(1);
  ASSERT_EQ(file.size(), 44 + want.size());
  EXPECT_EQ(std::memcmp(file.data() + 44, want.data(), want.size()), 0);
}

// The chain with the player's start settings, run in this process over the track's bytes: what
// zubctl's render must write, byte for byte.
std::string ReferenceRender(const std::vector<uint8_t>& track, const fs::path& wav) {
  ByteSource source(track);
  {
    PlaybackChain chain(&source, MakeWavFileWaveOutDriver(wav.string()), 0, false,
                        PlaybackChain::Pace::Render);
    std::atomic<bool> stopped{false};
    chain.Out().SetOnStop([&](TComponent*) { stopped = true; });
    chain.Out().Start();
    if (!PumpUntil([&] { return stopped.load(); }, 60000)) return {};
  }
  return Slurp(wav);
}

TEST_F(ZubctlPlayback, RenderWithTheEffectsWritesWhatTheStagesMakeOfTheTrack) {
  const fs::path wav = dir_ / "fx.wav";
  const RunResult r = Zubctl("render --track 2 --out " + Quote(wav));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string file = Slurp(wav);
  const std::vector<uint8_t> track = TrackBytes(1);
  const std::string want = ReferenceRender(track, dir_ / "reference.wav");
  ASSERT_FALSE(want.empty());
  // The delay's tail (1 ms) follows the track, filling the last buffer.
  EXPECT_EQ(file.size(), 44 + WholeBuffers(track.size() + MsToBytes(CdFormat(), 1)));
  ASSERT_EQ(file.size(), want.size());
  EXPECT_TRUE(file == want) << "the render differs from the stages' own output";
  // And the stages did change the sound.
  EXPECT_NE(std::memcmp(file.data() + 44, track.data(), track.size()), 0);
}

TEST_F(ZubctlPlayback, EveryRenderIsWholeOfAShortTrackAndOfALongOne) {
  // Each render must be the whole track; a render that took the end of the data for the end of
  // the track too early once wrote a shorter file and still answered 0.
  const fs::path wav = dir_ / "again.wav";
  const std::vector<uint8_t> track = TrackBytes(0);
  std::string reference;
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE("render " + std::to_string(i + 1));
    const bool bypass = i % 2 == 0;
    const RunResult r = Zubctl(std::string("render ") + (bypass ? "--bypass " : "") +
                               "--track 1 --out " + Quote(wav));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = Slurp(wav);
    if (bypass) {
      ASSERT_EQ(file.size(), 44 + track.size());
      EXPECT_EQ(std::memcmp(file.data() + 44, track.data(), track.size()), 0);
    } else {
      ASSERT_EQ(file.size(), 44 + WholeBuffers(track.size() + MsToBytes(CdFormat(), 1)));
      if (reference.empty()) reference = file;
      EXPECT_TRUE(file == reference) << "two renders of the same track differ";
    }
  }
  // Three minutes, with and without the stages.
  discimage::DiscLayout longDisc;
  longDisc.tracks = {{3 * 60 * 75, false}};
  const std::string cue = (dir_ / "long.cue").string();
  std::string error;
  ASSERT_TRUE(discimage::WriteCueBin(cue, longDisc, &error)) << error;
  const std::vector<uint8_t> longTrack = discimage::RenderSectors(
      longDisc, discimage::TrackStarts(longDisc)[0], longDisc.tracks[0].sectors);
  for (const bool bypass : {true, false}) {
    SCOPED_TRACE(bypass ? "long track, --bypass" : "long track");
    const RunResult r = RunShell(std::string(ZUBCTL) + " --disc " + Quote(cue) + " render " +
                                 (bypass ? "--bypass " : "") + "--track 1 --out " + Quote(wav));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = Slurp(wav);
    if (bypass) {
      ASSERT_EQ(file.size(), 44 + longTrack.size());
      EXPECT_EQ(std::memcmp(file.data() + 44, longTrack.data(), longTrack.size()), 0);
    } else {
      EXPECT_EQ(file.size(), 44 + WholeBuffers(longTrack.size() + MsToBytes(CdFormat(), 1)));
    }
  }
}

TEST_F(ZubctlPlayback, BadRequestsSayWhatIsWrongAndWriteNothing) {
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  const fs::path wav = dir_ / "x.wav";
  const fs::path fifo = dir_ / "fifo.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<Case> cases = {
      {"render --track 9 --out " + Quote(wav), 1, "no track 9"},
      {"render --track 1", 2, "needs --track N and --out FILE.wav"},
      {"render --track one --out " + Quote(wav), 2, "--track needs a number"},
      {"render --track 1 --out " + Quote((dir_ / "missing" / "x.wav").string()), 1,
       "WaveOutOpen: No such file or directory"},
      // Never written over: the message says why.
      {"render --track 1 --out /dev/null", 1, "WaveOutOpen: /dev/null is not a regular file"},
      {"render --track 1 --out " + Quote(fifo.string()), 1,
       "WaveOutOpen: " + fifo.string() + " is not a regular file"},
      {"render --track 1 --out " + Quote(dir_.Path().string()), 1,
       "WaveOutOpen: " + dir_.Path().string() + " is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = Zubctl(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(wav));
  }
}

// The monitor's recording holds `want` whole, less at most 100 ms at the start (the sound server
// may drop the first milliseconds of a stream): nothing missing, nothing added.
void ExpectHeardFromTheStart(const std::vector<char>& rec, const std::vector<uint8_t>& want) {
  const size_t frames = rec.size() / 4;
  size_t first = 0;
  while (first < frames && std::memcmp(rec.data() + first * 4, "\0\0\0\0", 4) == 0)
    ++first;
  ASSERT_LT(first + 64, frames) << "the monitor heard nothing";
  const auto* heard = reinterpret_cast<const uint8_t*>(rec.data()) + first * 4;
  const auto at = std::search(want.begin(), want.end(), heard, heard + 64);
  ASSERT_NE(at, want.end()) << "the start of what was heard is not in the track";
  const size_t offset = static_cast<size_t>(at - want.begin());
  ASSERT_LT(offset, 44100u * 4 / 10) << "more than 100 ms missing at the start";
  const size_t bytes = want.size() - offset;
  ASSERT_LE(first * 4 + bytes, rec.size()) << "the recording ends early";
  EXPECT_EQ(std::memcmp(heard, want.data() + offset, bytes), 0);
}

TEST_F(ZubctlPlayback, PlayPutsTheTrackOnTheSoundServerAndShowsThePosition) {
  PulseServer& server = PulseServer::Shared();
  ASSERT_TRUE(server.Running());
  MonitorRecorder recorder(server.Address());
  const RunResult r = Zubctl("play --bypass --track 3", "PULSE_SERVER=" + Quote(server.Address()));
  const std::vector<char> rec = recorder.FinishAfterTheSound();
  ASSERT_EQ(r.status, 0) << r.err;
  // Track 3 lasts 2.68 s: a line at each whole second of play (at least two), within the track,
  // never going back and moving on. The position is what has been heard, so it stands at 0 until
  // the sink's latency has passed (longer on a loaded server).
  std::vector<int> positions;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    int minutes = 0, seconds = 0, ms = 0;
    char colon = 0, dot = 0;
    std::istringstream fields(line);
    ASSERT_TRUE(fields >> minutes >> colon >> seconds >> dot >> ms && colon == ':' && dot == '.')
        << "not a position: " << line;
    positions.push_back(minutes * 60000 + seconds * 1000 + ms);
  }
  ASSERT_GE(positions.size(), 2u) << r.out;
  for (size_t i = 0; i < positions.size(); ++i) {
    EXPECT_LE(positions[i], 2680) << r.out;
    if (i > 0) {
      EXPECT_GE(positions[i], positions[i - 1]) << r.out;
    }
  }
  EXPECT_GT(positions.back(), positions.front()) << r.out;

  ExpectHeardFromTheStart(rec, TrackBytes(2));
}

TEST_F(ZubctlPlayback, PlayThroughPlaysOnToTheDiscsEndWithoutAGap) {
  PulseServer& server = PulseServer::Shared();
  ASSERT_TRUE(server.Running());
  MonitorRecorder recorder(server.Address());
  const RunResult r =
      Zubctl("play --bypass --track 2 --through", "PULSE_SERVER=" + Quote(server.Address()));
  const std::vector<char> rec = recorder.FinishAfterTheSound();
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectHeardFromTheStart(rec, BytesFrom(1));
}

TEST_F(ZubctlPlayback, PlayWithoutASoundServerSaysSo) {
  const RunResult r = Zubctl("play --track 1", "PULSE_SERVER=unix:/nonexistent/zub/native");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("no sound server answers"), std::string::npos) << r.err;
}

}  // namespace

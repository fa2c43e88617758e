// zubctl musicbrainz against a local HTTP server: the cache file is written for a whole, valid
// answer only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "http_test_server.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdisc/disc_image.h"

namespace {

namespace fs = std::filesystem;
using Answer = HttpTestServer::Answer;

std::string Fixture(const std::string& name) {
  return Slurp(fs::path(ZUB_MB_FIXTURES) / name);
}

// `headers` is raw header text, so each header must bring its own CR LF, as "Retry-After: 7\r\n"
// does below.
Answer Reply(int status, std::string body, std::string headers = {}) {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  a.headers = std::move(headers);
  return a;
}

// Gives each test its own disc image, data directory and settings directory. The environment
// variables are set while the members are built, before SetUp and before any zubctl process
// starts, so the child inherits them and its cache lands under `dir_`.
class ZubctlMusicBrainzTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "data");
    fs::create_directories(dir_ / "config");
    discimage::DiscLayout layout;
    // Track lengths in CD frames, 75 to the second. With the first track at frame 150, the starts
    // are 150, 450 and 570 and the disc ends at 781; the request's table of contents and the cache
    // file's name both follow from these numbers.
    layout.tracks = {{300, false}, {120, false}, {211, false}};
    std::string error;
    ASSERT_TRUE(discimage::WriteCueBin((dir_ / "disc.cue").string(), layout, &error)) << error;
  }

  // `more` reaches the shell unquoted so that it can hold several words, such as "--timeout 700".
  RunResult Zubctl(const HttpTestServer& server, const std::string& more = {}) {
    return RunShell(std::string(ZUBCTL) + " --disc " + Quote((dir_ / "disc.cue").string()) +
                    " musicbrainz --server " + server.Url() + " " + more);
  }

  // The name is the CDDB disc ID in hex without its leading zero. The tracks start at seconds 2, 6
  // and 7, whose digits add up to 15 (0f); the disc runs from second 2 to second 10, which is 8
  // (0008); and there are 3 tracks (03).
  fs::path CacheFile() const { return dir_ / "data" / "f000803.cddb"; }

  // Must stay first: the two members below read its path while they are built.
  TempDir dir_{"zub_zubctl_mb_"};
  ScopedEnv data_{"ZUB_DATA_DIR", (dir_ / "data").string()};
  ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
};

TEST_F(ZubctlMusicBrainzTest, OneReleaseIsStoredAndPrinted) {
  HttpTestServer server(Reply(200, Fixture("one_release.json")));
  const RunResult r = Zubctl(server);
  ASSERT_EQ(r.status, 0) << r.err;
  // The literal is split before "code" because a hex escape takes every hex digit that follows,
  // and would swallow the "c".
  EXPECT_EQ(r.out,
            "Sine & Cosine / Tone Poems\nRising\nCaf\xC3\xA9 \xC3\x9Cn\xC3\xAF"
            "code\nFalling\n");
  ASSERT_TRUE(fs::exists(CacheFile())) << r.err;
  EXPECT_EQ(Slurp(CacheFile()),
            "[Title]\nTitle=Sine & Cosine / Tone Poems\n\n[Tracks]\nTrack0=Rising\n"
            "Track1=Caf\xC3\xA9 \xC3\x9Cn\xC3\xAF"
            "code\nTrack2=Falling\n");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The identifier (28 characters), then the table of contents as the fallback.
  const std::string& target = requests[0].target;
  EXPECT_EQ(target.rfind("/ws/2/discid/", 0), 0u) << target;
  // Skips the 13 characters of "/ws/2/discid/" and the 28 of the identifier. The values after
  // `toc=` are the first track, the last track, the end of the disc and the three track starts.
  EXPECT_EQ(target.substr(13 + 28),
            "?toc=1+3+781+150+450+570&cdstubs=no&inc=artist-credits+recordings&fmt=json");
  EXPECT_EQ(requests[0].userAgent, "zub/1.0 ( zub audio CD player )");
}

// The server's texts reach the terminal without control codes, one line per name.
TEST_F(ZubctlMusicBrainzTest, ControlCodesInTheReplyAreNotPrinted) {
  std::string reply = Fixture("one_release.json");
  // The replacements are JSON escapes, so the control codes come into being only when zubctl
  // parses the reply. They cover ESC, BEL, a line feed and U+009B, a control code above ASCII.
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"\"Rising\"", "\"Ris\\u001b]0;owned\\u0007ing\""},
        {"\"Falling\"", "\"Fall\\ning\""},
        {"\"Tone Poems\"", "\"Tone\\u009b2JPoems\""}}) {
    const size_t at = reply.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    reply.replace(at, from.size(), to);
  }
  HttpTestServer server(Reply(200, reply));
  const RunResult r = Zubctl(server);
  ASSERT_EQ(r.status, 0) << r.err;
  // Each control code turns into one space, while the harmless characters around it, such as
  // "]0;owned", stay as text.
  EXPECT_EQ(r.out,
            "Sine & Cosine / Tone 2JPoems\nRis ]0;owned ing\nCaf\xC3\xA9 \xC3\x9Cn\xC3\xAF"
            "code\nFall ing\n");
}

TEST_F(ZubctlMusicBrainzTest, SeveralReleasesNeedAChoice) {
  HttpTestServer server(Reply(200, Fixture("several_releases.json")));
  const std::string list =
      "1\tSine / Tone Poems (2003, GB)\n2\tSine feat. Noise / Tone Poems (Box) (2010-10-10, XE)\n";
  const RunResult shown = Zubctl(server);
  // Status 3 tells a caller that a choice is needed, apart from the 1 of a real failure.
  EXPECT_EQ(shown.status, 3) << shown.err;
  EXPECT_EQ(shown.out, list);
  EXPECT_FALSE(fs::exists(CacheFile()));

  // The number counts from 1, as in the printed list, and the list is printed again ahead of the
  // chosen titles.
  const RunResult chosen = Zubctl(server, "--choose 2");
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(chosen.out,
            list + "Sine feat. Noise / Tone Poems (Box)\nBox Rising\nBox Middle\nBox Falling\n");
  EXPECT_TRUE(fs::exists(CacheFile()));
}

// Every failure says what happened and leaves the cache alone.
TEST_F(ZubctlMusicBrainzTest, FailuresStoreNothing) {
  const std::string whole = Fixture("one_release.json");
  Answer huge;
  huge.kind = Answer::Kind::kStream;
  huge.streamBytes = 6 * 1024 * 1024;
  Answer silent;
  silent.kind = Answer::Kind::kSilent;
  struct Case {
    const char* name;
    Answer answer;
    std::string error;
    std::string options;
  };
  // The announced long reply is valid JSON, since leading spaces are allowed, so only its length
  // can make it fail. The one cut short is a complete HTTP answer whose JSON stops halfway.
  const std::vector<Case> cases = {
      {"not found", Reply(404, R"({"error": "Not Found"})"),
       "MusicBrainz does not know this disc\n", ""},
      {"busy", Reply(503, "{}", "Retry-After: 7\r\n"), "MusicBrainz is busy; try again in 7 s\n",
       ""},
      {"several MiB", huge, "MusicBrainz sent a reply too long to read\n", ""},
      {"several MiB, announced", Reply(200, std::string(3 * 1024 * 1024, ' ') + whole),
       "MusicBrainz sent a reply too long to read\n", ""},
      {"cut short", Reply(200, whole.substr(0, whole.size() / 2)),
       "MusicBrainz sent a reply that cannot be read\n", ""},
      {"no releases", Reply(200, R"({"releases": []})"),
       "MusicBrainz lists no release with this disc's tracks\n", ""},
      {"never answers", silent, "MusicBrainz did not answer in time\n", "--timeout 700"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case keeps its request count separate; a count of 1 shows that zubctl
    // does not retry, even when told to come back later.
    HttpTestServer server(c.answer);
    const RunResult r = Zubctl(server, c.options);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(CacheFile()));
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

}  // namespace

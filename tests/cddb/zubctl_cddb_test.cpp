// zubctl discid and zubctl cddb, run as a user runs them, on a synthesized disc image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cddb_test_server.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdisc/disc_image.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary directory with a disc image, one matching entry in the
// category rock, and empty data and config directories. The environment variables point the tool,
// run through a shell as a separate process, at those directories, so tests neither share stored
// entries nor touch the user's own.
class ZubctlCddbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "data");
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "fixtures" / "rock");
    discimage::DiscLayout layout;
    // Lengths are in frames. With the first track at 150, the others start at 150 + 300 = 450 and
    // 450 + 120 = 570, and the disc ends at 570 + 211 = 781.
    layout.tracks = {{300, false}, {120, true}, {211, false}};
    std::string error;
    ASSERT_TRUE(discimage::WriteCueBin((dir_ / "disc.cue").string(), layout, &error)) << error;
    // The file name is the disc identifier as the query sends it, without its leading zero; the
    // server looks entries up by that name.
    std::ofstream(dir_ / "fixtures" / "rock" / "f000803")
        << "# xmcd\nDISCID=f000803\nDTITLE=Image / Three Tracks\nTTITLE0=Tone\nTTITLE1=Data\n"
           "TTITLE2=Tone Again\n";
  }

  // The image path is quoted, but args reaches the shell as it is, so a test must quote special
  // characters itself.
  RunResult Zubctl(const std::string& args) {
    return RunShell(std::string(ZUBCTL) + " --disc " + Quote((dir_ / "disc.cue").string()) + " " +
                    args);
  }

  // Must stay the first member: the two variables below are built from its path, and they are
  // restored before the directory goes.
  TempDir dir_{"zub_zubctl_cddb_"};
  ScopedEnv data_{"ZUB_DATA_DIR", (dir_ / "data").string()};
  ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
};

TEST_F(ZubctlCddbTest, DiscIdFromTheReadersTable) {
  const RunResult r = Zubctl("discid");
  ASSERT_EQ(r.status, 0) << r.err;
  // The starts are at 2, 6 and 7 seconds, whose digit sums add up to 15, or 0f. The time is (781 +
  // 1) / 75 - 2 = 8 seconds and there are 3 tracks: 0f000803, printed without the zero. The
  // query's last number is 570 / 75 + 211 / 75 = 7 + 2 = 9.
  EXPECT_EQ(r.out, "f000803\nf000803 3 150 450 570 9\n");
}

TEST_F(ZubctlCddbTest, ExactMatchIsStoredAndPrinted) {
  CddbTestServer server(dir_ / "fixtures");
  const RunResult r = Zubctl("cddb --server 127.0.0.1:" + std::to_string(server.Port()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Image / Three Tracks\nTone\nData\nTone Again\n");
  // The query is the second command of the session, after the client's opening one.
  EXPECT_EQ(server.Commands().at(1), "cddb query f000803 3 150 450 570 9");
  EXPECT_EQ(Slurp(dir_ / "data" / "f000803.cddb"),
            "[Title]\nTitle=Image / Three Tracks\n\n[Tracks]\nTrack0=Tone\nTrack1=Data\n"
            "Track2=Tone Again\n");
}

// An inexact list is printed; without --choose the command ends with status 3 and stores
// nothing, with --choose K it reads the K-th match.
TEST_F(ZubctlCddbTest, InexactMatchesNeedAChoice) {
  fs::create_directories(dir_ / "fixtures" / "matches");
  fs::create_directories(dir_ / "fixtures" / "jazz");
  // The entry from SetUp is still in rock, so this test also relies on the server preferring the
  // list to an exact match.
  std::ofstream(dir_ / "fixtures" / "matches" / "f000803")
      << "rock f000803 Image / Three Tracks\njazz f000804 Other / Pick\n";
  std::ofstream(dir_ / "fixtures" / "jazz" / "f000804")
      << "DTITLE=Other / Pick\nTTITLE0=One\nTTITLE1=Two\nTTITLE2=Three\n";
  CddbTestServer server(dir_ / "fixtures");
  const std::string at = "cddb --server 127.0.0.1:" + std::to_string(server.Port());

  const RunResult list = Zubctl(at);
  EXPECT_EQ(list.status, 3) << list.err;
  EXPECT_EQ(list.out, "1\trock f000803 Image / Three Tracks\n2\tjazz f000804 Other / Pick\n");
  EXPECT_FALSE(fs::exists(dir_ / "data" / "f000803.cddb"));

  const RunResult chosen = Zubctl(at + " --choose 2");
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  // The list is printed again before the chosen entry.
  EXPECT_EQ(chosen.out,
            "1\trock f000803 Image / Three Tracks\n2\tjazz f000804 Other / Pick\n"
            "Other / Pick\nOne\nTwo\nThree\n");
  // The entry is stored under the identifier of the disc, f000803, although the chosen match is
  // f000804, so the disc's own identifier leads to it.
  EXPECT_TRUE(fs::exists(dir_ / "data" / "f000803.cddb"));
}

// An empty title takes the default name of its track; the later titles stay where they are.
TEST_F(ZubctlCddbTest, EmptyTitleKeepsTheOthersInPlace) {
  // Opening the stream truncates the file, so this replaces the entry from SetUp. TTITLE1 counts
  // from 0, while the default name counts from 1, hence "Track 2".
  std::ofstream(dir_ / "fixtures" / "rock" / "f000803")
      << "DTITLE=Image / Three Tracks\nTTITLE0=Tone\nTTITLE1=\nTTITLE2=Tone Again\n";
  CddbTestServer server(dir_ / "fixtures");
  const RunResult r = Zubctl("cddb --server 127.0.0.1:" + std::to_string(server.Port()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Image / Three Tracks\nTone\nTrack 2\nTone Again\n");
  EXPECT_EQ(Slurp(dir_ / "data" / "f000803.cddb"),
            "[Title]\nTitle=Image / Three Tracks\n\n[Tracks]\nTrack0=Tone\nTrack1=Track 2\n"
            "Track2=Tone Again\n");
}

// The command line adds the cause to the dialog's text.
TEST_F(ZubctlCddbTest, FailuresSayWhy) {
  fs::create_directories(dir_ / "fixtures" / "matches");
  std::ofstream(dir_ / "fixtures" / "matches" / "f000803")
      << "rock f000803 Image / Three Tracks\njazz f000804 Other / Pick\n";
  uint16_t closedPort;
  {
    // Lives just long enough to learn a port; its destructor closes the listening socket, so a
    // later connection there is refused.
    CddbTestServer gone(dir_ / "fixtures");
    closedPort = gone.Port();
  }
  CddbTestServer server(dir_ / "fixtures");
  const std::string at = "cddb --server 127.0.0.1:" + std::to_string(server.Port());
  // Status 1 means the lookup itself failed, status 2 that the command line could not be used.
  // Choice 4 fails because the list holds only two matches.
  const struct {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {at + " --choose 4", 1, "zubctl cddb: --choose 4: there are 2 matches\n"},
      {"cddb --server 127.0.0.1:" + std::to_string(closedPort), 1,
       "zubctl cddb: cannot connect to 127.0.0.1:" + std::to_string(closedPort) +
           " (Connection refused)\n"},
      {"cddb --server 127.0.0.1:88x", 2,
       "zubctl cddb: --server needs HOST or HOST:PORT (port 1..65535), not \"127.0.0.1:88x\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = Zubctl(c.args);
    EXPECT_EQ(r.status, c.status);
    // Only the end of the error output is compared, because other text may precede the cause. The
    // size check must come first: a shorter output would make the subtraction wrap around.
    ASSERT_GE(r.err.size(), c.message.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.message.size()), c.message);
  }
  // None of the failed runs may leave an entry behind.
  EXPECT_TRUE(fs::is_empty(dir_ / "data"));
}

// A server that keeps sending lines that answer nothing never trips the line time-out: the
// query's deadline ends it.
TEST_F(ZubctlCddbTest, AServerThatNeverAnswersMeetsTheDeadline) {
  // This server sends a line every 200 ms, so about seven arrive within the 1500 ms and each one
  // keeps the line from going quiet.
  CddbTestServer server(dir_ / "fixtures", CddbTestServer::Behaviour::kChatter);
  const std::string at = "127.0.0.1:" + std::to_string(server.Port());
  const RunResult r = Zubctl("cddb --server " + at + " --deadline 1500");
  EXPECT_EQ(r.status, 1);
  const std::string message = "zubctl cddb: no complete answer from " + at + " within 1500 ms\n";
  ASSERT_GE(r.err.size(), message.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message);
  EXPECT_TRUE(fs::is_empty(dir_ / "data"));
  // A deadline of 0 is rejected as a bad command line, not taken as no limit.
  EXPECT_EQ(Zubctl("cddb --deadline 0").status, 2);
}

TEST_F(ZubctlCddbTest, UnreachableServerFails) {
  uint16_t port;
  {
    CddbTestServer server(dir_ / "fixtures");
    port = server.Port();
  }
  const RunResult r = Zubctl("cddb --server 127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(r.status, 1);
  // Looks for the dialog's general text anywhere in the output; the exact cause is checked in
  // FailuresSayWhy.
  EXPECT_NE(r.err.find("Connection error."), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(dir_ / "data"));
}

}  // namespace

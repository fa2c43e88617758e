// The query session against the test server, through the real line client on loopback TCP.
#include "cddb/cddb_query.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "cddb/cddb_file.h"
#include "cddb/qt/text_client.h"
#include "cddb_test_server.h"
#include "platform/dispatcher.h"
#include "platform/qt/qt_mainloop.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;
using Behaviour = CddbTestServer::Behaviour;

const char kTwoTracks[] = "801a202 2 150 18000 420";
const char kElevenTracks[] =
    "4508980b 11 150 15150 30150 45150 60150 75150 90150 105150 120150 135150 150150 2202";
const char kInexact[] = "26032003 3 150 20150 50150 801";
const char kUnknown[] = "7a0b0c01 1 150 300";

// The texts as the eye sees them: a text shown again in a row does not change the label.
Lines WithoutRepeats(const Lines& texts) {
  Lines out;
  for (const std::string& t : texts) {
    if (out.empty() || out.back() != t) out.push_back(t);
  }
  return out;
}

class Host : public TCddbQueryHost {
 public:
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  void AppendLog(const std::string& line) override { log.push_back(line); }
  int ChooseMatch(const std::vector<std::string>& matches) override {
    shownMatches = matches;
    return choice;
  }
  void ScheduleConnect(int delayMs) override {
    QTimer::singleShot(delayMs, [this] { query->STimerTimer(); });
  }
  void ShowErrorPause(int) override { ++errorPauses; }
  void CloseQuery(bool ok) override {
    closed = true;
    closedOk = ok;
    if (loop) loop->quit();
  }

  TCddbQuery* query = nullptr;
  QEventLoop* loop = nullptr;
  int choice = -1;
  Lines statuses, log, shownMatches;
  int errorPauses = 0;
  bool closed = false;
  bool closedOk = false;
};

class CddbQueryTest : public ::testing::Test {
 protected:
  void SetUp() override { TestCoreApplication(); }

  // Runs one query as the player does: show, wait for the end (at most `guardMs`), store the
  // entry when it ended with OK. False when the query did not end in time.
  bool RunQuery(uint16_t port, const std::string& query, int timeOutMs = 5000,
                int guardMs = 10000) {
    const int n = std::stoi(query.substr(query.find(' ') + 1));
    query_ = std::make_unique<TCddbQuery>(client_, host_, query, n, CddbServer{"127.0.0.1", port});
    query_->SetConnectDelayMs(0);
    query_->SetErrorDelayMs(0);
    client_.SetTimeOut(timeOutMs);
    host_.query = query_.get();
    QEventLoop loop;
    host_.loop = &loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(guardMs);
    query_->FormShow();
    if (!host_.closed) loop.exec();
    host_.loop = nullptr;
    if (query_->Succeeded()) StoreCddbResult(*query_);
    return host_.closed;
  }

  bool NothingWritten() const { return std::filesystem::is_empty(dir_); }
  std::string LastStatus() const { return host_.statuses.empty() ? "" : host_.statuses.back(); }

  TempDir dir_{"zub_cddb_query_"};
  ScopedEnv dataDir_{"ZUB_DATA_DIR", dir_.Path()};
  TTextClient client_;
  Host host_;
  std::unique_ptr<TCddbQuery> query_;
};

const std::filesystem::path kFixtures = ZUB_CDDB_FIXTURES;

TEST_F(CddbQueryTest, ExactMatchReadsEntryAndStoresIt) {
  CddbTestServer server(kFixtures);
  ASSERT_TRUE(RunQuery(server.Port(), kTwoTracks));
  EXPECT_TRUE(host_.closedOk);
  EXPECT_TRUE(host_.shownMatches.empty());
  EXPECT_EQ(server.Commands(),
            (Lines{CddbHelloCommand(LocalHostName()), "cddb query 801a202 2 150 18000 420",
                   "cddb read rock 801a202", "quit"}));
  EXPECT_EQ(WithoutRepeats(host_.statuses),
            (Lines{"Connecting ...", "Connected ... waiting for reply.", "Handshaking...",
                   "Querying ...", "Downloading data ...", "IDLE"}));
  EXPECT_EQ(query_->DiscTitle(), "Test Artist / Two Tracks");
  EXPECT_EQ(query_->TrackTitles(), (Lines{"First Song", "Second Song"}));
  EXPECT_EQ(query_->EntryLines().front(), "200 rock 801a202 Test Artist / Two Tracks");

  const CddbFileContent stored = ReadCddbFile("801a202", kPlayerCddbValueChars);
  EXPECT_EQ(stored.title, "Test Artist / Two Tracks");
  EXPECT_EQ(CddbTrackNames(stored.trackLines), (Lines{"First Song", "Second Song"}));
}

// Keys are found by substring in entry order: track 1 takes its own line, not TTITLE10's; a title
// continued on a second line keeps its first part; ISO-8859-1 titles arrive as UTF-8.
TEST_F(CddbQueryTest, TrackTitlesFromEntryLines) {
  CddbTestServer server(kFixtures);
  ASSERT_TRUE(RunQuery(server.Port(), kElevenTracks));
  ASSERT_TRUE(query_->Succeeded());
  const Lines& titles = query_->TrackTitles();
  ASSERT_EQ(titles.size(), 11u);
  EXPECT_EQ(titles[0], "A very long first title that goes");
  EXPECT_EQ(titles[1], "Track One Own");
  EXPECT_EQ(titles[2], "Caf\xc3\xa9 Latin");
  EXPECT_EQ(titles[3], "Se\xc3\xb1or Unicode");
  EXPECT_EQ(titles[10], "Ten Not One");
  EXPECT_EQ(ReadCddbFile("4508980b", kPlayerCddbValueChars).trackLines.at(2),
            "Track2=Caf\xc3\xa9 Latin");
}

TEST_F(CddbQueryTest, InexactMatchChosen) {
  CddbTestServer server(kFixtures);
  host_.choice = 1;
  ASSERT_TRUE(RunQuery(server.Port(), kInexact));
  EXPECT_TRUE(host_.closedOk);
  EXPECT_EQ(host_.shownMatches,
            (Lines{"misc 26032004 Alpha / First Pick", "jazz 26032005 Beta / Second Pick"}));
  EXPECT_EQ(server.Commands().at(2), "cddb read jazz 26032005");
  EXPECT_EQ(query_->DiscTitle(), "Beta / Second Pick");
  // The entry has no line for track 2: it keeps a name of its own, so track 3 stays in place.
  EXPECT_EQ(query_->TrackTitles(), (Lines{"Beta One", "Track 2", "Beta Three"}));
  // Stored under the disc's own identifier, not the match's.
  EXPECT_EQ(ReadCddbFile("26032003", kPlayerCddbValueChars).title, "Beta / Second Pick");
}

TEST_F(CddbQueryTest, InexactMatchCancelledSendsNothingMore) {
  CddbTestServer server(kFixtures);
  host_.choice = -1;
  ASSERT_TRUE(RunQuery(server.Port(), kInexact));
  EXPECT_FALSE(host_.closedOk);
  EXPECT_EQ(host_.shownMatches.size(), 2u);
  EXPECT_EQ(server.Commands().size(), 2u);  // hello and query only
  EXPECT_TRUE(NothingWritten());
}

// Every way a query fails ends with cancel, shows its text and stores nothing. Only the slow
// server may need the line time-out; the others must end by their bounds well before it.
TEST_F(CddbQueryTest, FailuresCancelAndWriteNothing) {
  const struct {
    const char* name;
    Behaviour behaviour;
    const char* query;
    const char* status;
    int timeOutMs;
    const char* cause;  // part of FailureCause
  } cases[] = {
      {"not found", Behaviour::kNormal, kUnknown, "Disc not found.", 5000, "answered \"202"},
      {"500", Behaviour::kAnswer500, kTwoTracks, "Syntax error in protocol.", 5000,
       "answered \"500"},
      {"closes mid-entry", Behaviour::kCloseMidEntry, kTwoTracks, "IDLE", 5000,
       "closed the connection after"},
      {"1 MiB line", Behaviour::kHugeLine, kTwoTracks, "Connection error.", 5000,
       "sent a line longer than 4096 bytes"},
      {"binary bytes", Behaviour::kBinary, kTwoTracks, "Connection error.", 5000, "127.0.0.1:"},
      {"entry never ends", Behaviour::kEndlessEntry, kTwoTracks, "Connection error.", 5000,
       "reply is longer than 1048576 bytes"},
      {"one byte a second", Behaviour::kOneByteASecond, kTwoTracks, "Connection error.", 300,
       "within 300 ms after"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_ = Host();
    {
      CddbTestServer server(kFixtures, c.behaviour);
      // The guard only catches a hang; sanitizer builds read the 1 MiB entry slowly.
      ASSERT_TRUE(RunQuery(server.Port(), c.query, c.timeOutMs, 30000));
    }
    EXPECT_FALSE(host_.closedOk);
    EXPECT_FALSE(query_->Succeeded());
    EXPECT_TRUE(query_->TrackTitles().empty());
    EXPECT_EQ(LastStatus(), c.status);
    EXPECT_NE(query_->FailureCause().find(c.cause), std::string::npos) << query_->FailureCause();
    EXPECT_TRUE(NothingWritten());
    query_.reset();
  }
}

TEST_F(CddbQueryTest, RefusedConnectionIsAConnectionError) {
  uint16_t port;
  {
    CddbTestServer server(kFixtures);  // a port that was free a moment ago
    port = server.Port();
  }
  ASSERT_TRUE(RunQuery(port, kTwoTracks));
  EXPECT_FALSE(host_.closedOk);
  EXPECT_EQ(LastStatus(), "Connection error.");
  EXPECT_EQ(host_.errorPauses, 1);
}

// Only a "201" greeting starts the handshake: after "200" the query waits until cancelled.
TEST_F(CddbQueryTest, Greeting200IsIgnoredUntilCancel) {
  CddbTestServer server(kFixtures, Behaviour::kGreeting200);
  EXPECT_FALSE(RunQuery(server.Port(), kTwoTracks, 5000, 400));
  EXPECT_EQ(query_->CddbState(), TCddbQuery::kAwaitGreeting);
  EXPECT_EQ(host_.log.size(), 1u);  // the greeting, logged and nothing more
  EXPECT_TRUE(server.Commands().empty());
  query_->TransparentButton1Click();
  EXPECT_TRUE(host_.closed);
  EXPECT_FALSE(host_.closedOk);
  EXPECT_FALSE(client_.Connected());
  EXPECT_TRUE(NothingWritten());
}

TEST(CddbServerSetting, HostAndPort) {
  const struct {
    const char* text;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"", "gnudb.gnudb.org", 8880},
      {"freedb.example", "freedb.example", 8880},
      {"cddb.example:888", "cddb.example", 888},
      {"cddb.example:x", "gnudb.gnudb.org", 8880},
      {"cddb.example:70000", "gnudb.gnudb.org", 8880},
      {"::1", "::1", 8880},
  };
  for (const auto& c : cases) {
    const CddbServer s = ParseCddbServer(c.text);
    EXPECT_EQ(s.host, c.host) << c.text;
    EXPECT_EQ(s.port, c.port) << c.text;
  }
}

// Calls posted from a worker run from Qt's event loop, without anyone pumping the queue.
TEST(QtMainLoop, PostedCallsRunFromTheEventLoop) {
  TestCoreApplication();
  QtMainLoopBinding binding;
  std::atomic<int> ran{0};
  QEventLoop loop;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i)
      mainloop::Post([&] {
        EXPECT_TRUE(mainloop::IsMainThread());
        if (++ran == 100) loop.quit();
      });
  });
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  worker.join();
  EXPECT_EQ(ran.load(), 100);
}

}  // namespace

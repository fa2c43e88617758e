// The "CDDB Query" dialog and the match chooser as the player runs them, with the CDDB server and
// the MusicBrainz web service on loopback.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "cddb/cddb_file.h"
#include "cddb/qt/cddb_form.h"
#include "cddb/qt/match_form.h"
#include "cddb_test_server.h"
#include "http_test_server.h"
#include "platform/settings.h"
#include "tests/support/qt_dialogs.h"
#include "tests/support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// Both fixture folders come from macros that the build has to define.
const std::filesystem::path kFixtures = ZUB_CDDB_FIXTURES;
const std::filesystem::path kMbFixtures = ZUB_MB_FIXTURES;
const char kProgram[] = "\\Software\\Tessel Inc.\\ZUB\\Gildmark 1.0";

// Runs `act` once `ready` holds, checked every 10 ms on the event loop.
void When(std::function<bool()> ready, std::function<void()> act) {
  // The timer has no parent and outlives this call, since the condition is met later, inside a
  // dialog's exec(). It removes itself after the first success.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, ready, act] {
    if (!ready()) return;
    // Stopped before `act` runs: an action that spins the event loop would otherwise let the timer
    // fire again. deleteLater is used because the timer is still emitting its own signal here.
    timer->stop();
    timer->deleteLater();
    act();
  });
  timer->start();
}

// A three-track disc, its cache file named 801a203.
DiscLookup ThreeTrackDisc() {
  DiscLookup disc;
  // The track offsets stand both here and in the MusicBrainz table below and have to agree. At 75
  // frames a second the lead-out of 781 is 10.4 s, given here as 10.
  disc.queryString = "801a203 3 150 450 570 10";
  disc.trackCount = 3;
  disc.musicBrainzToc.first = 1;
  disc.musicBrainzToc.last = 3;
  disc.musicBrainzToc.leadout = 781;
  disc.musicBrainzToc.offsets = {150, 450, 570};
  disc.musicBrainzToc.discTracks = 3;
  return disc;
}

HttpTestServer::Answer MbReply(int status, std::string body, std::string headers = {}) {
  HttpTestServer::Answer answer;
  answer.status = status;
  answer.body = std::move(body);
  answer.headers = std::move(headers);
  return answer;
}

QPushButton* Button(QWidget* dialog, const char* name) {
  // The lookup is by object name and gives null for an unknown one. Callers use the result at
  // once, so the names must match those in the dialogs.
  return dialog->findChild<QPushButton*>(name);
}

// Settings and cache files both go to a temporary folder that is new for each test, so no test
// sees another's preferences or stored entries. `dir_` is declared first because the two
// environment overrides read its path, and it is destroyed after them.
class CddbDialogTest : public ::testing::Test {
 protected:
  TempDir dir_{"zub_cddb_dialogs_"};
  ScopedEnv dataDir_{"ZUB_DATA_DIR", dir_.Path()};
  ScopedEnv configHome_{"XDG_CONFIG_HOME", dir_.Path()};
  DialogHangGuard hangGuard_{30000};  // a whole test, the MusicBrainz pace included
};

// "Get CD Data" asks the server chosen in the preferences and stores the entry.
TEST_F(CddbDialogTest, RunQueriesTheChosenServerAndStoresTheEntry) {
  CddbTestServer server(kFixtures);
  // Run is given no server, so the preference must be written before it is called. The test
  // server's port is known only once it is up.
  WriteSetting(SettingsRoot::CurrentUser, "\\Software\\Tessel Inc.\\ZUB\\Gildmark 1.0",
               "CddbServer", "127.0.0.1:" + std::to_string(server.Port()));
  std::string title;
  ASSERT_TRUE(TCddbForm::Run(nullptr, "801a202 2 150 18000 420", 2, &title));
  EXPECT_EQ(title, "Test Artist / Two Tracks");
  // The names are read back from the cache file, which shows that the entry was stored and not
  // just returned.
  EXPECT_EQ(CddbTrackNames(ReadCddbFile("801a202", kPlayerCddbValueChars).trackLines),
            (Lines{"First Song", "Second Song"}));
}

// Inexact matches: a double click chooses the line, Escape cancels the whole query; no other
// key closes the chooser.
TEST_F(CddbDialogTest, MatchChooserDoubleClickOrEscape) {
  CddbTestServer server(kFixtures);
  for (const bool choose : {true, false}) {
    SCOPED_TRACE(choose);
    TCddbForm form(nullptr, "26032003 3 150 20150 50150 801", 3,
                   CddbServer{"127.0.0.1", server.Port()});
    // The query's built-in waits are set to zero so that they do not slow the test.
    form.Query().SetConnectDelayMs(0);
    form.Query().SetErrorDelayMs(0);
    Lines shown;
    bool openAfterOtherKeys = false;
    // Registered before exec(), which blocks until the dialog ends. Passing &form makes the hook
    // skip the query dialog, itself modal, and act on the chooser it opens.
    OnNextModal(
        [&](QWidget* w) {
          auto* chooser = dynamic_cast<TForm2*>(w);
          ASSERT_NE(chooser, nullptr);
          QListWidget* list = chooser->ListBox1();
          for (int i = 0; i < list->count(); ++i)
            shown.push_back(list->item(i)->text().toStdString());
          QTest::keyClick(list, Qt::Key_Return);
          QTest::keyClick(list, Qt::Key_Space);
          QTest::keyClick(list, Qt::Key_Down);
          // Read before the choice is made, while only Return, Space and Down have been pressed.
          openAfterOtherKeys = chooser->isVisible();
          if (choose) {
            // Row rectangles are in viewport coordinates, so the mouse events go to the viewport
            // and not to the list. Aiming at item 0 explicitly makes the earlier Down key
            // irrelevant, and a plain click comes before the double click as it does with a real
            // mouse.
            const QRect row = list->visualItemRect(list->item(0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
          } else {
            QTest::keyClick(list, Qt::Key_Escape);
          }
        },
        &form);
    const int result = form.exec();
    EXPECT_EQ(shown,
              (Lines{"misc 26032004 Alpha / First Pick", "jazz 26032005 Beta / Second Pick"}));
    EXPECT_TRUE(openAfterOtherKeys);
    if (choose) {
      EXPECT_EQ(result, QDialog::Accepted);
      EXPECT_EQ(form.Query().DiscTitle(), "Alpha / First Pick");
      EXPECT_EQ(form.Query().TrackTitles(), (Lines{"Alpha One", "Alpha Two", "Alpha Three"}));
    } else {
      EXPECT_EQ(result, QDialog::Rejected);
      // Cancelling in the chooser ends the whole query with no track titles, not just the choice.
      EXPECT_TRUE(form.Query().TrackTitles().empty());
    }
  }
}

// "Cancel" aborts the query at once, whatever it waits for.
TEST_F(CddbDialogTest, CancelButtonAbortsTheQuery) {
  CddbTestServer server(kFixtures, CddbTestServer::Behaviour::kGreeting200);
  TCddbForm form(nullptr, "801a202 2 150 18000 420", 2, CddbServer{"127.0.0.1", server.Port()});
  form.Query().SetConnectDelayMs(0);
  std::string statusBefore;
  // Started before exec() and fired by its event loop. After 300 ms the query has connected and is
  // waiting for a reply, which the status text confirms.
  QTimer::singleShot(300, &form, [&] {
    // The status is taken before the click, since cancelling may change it.
    statusBefore = form.Status()->text().toStdString();
    form.findChild<QPushButton*>("TransparentButton1")->click();
  });
  EXPECT_EQ(form.exec(), QDialog::Rejected);
  EXPECT_EQ(statusBefore, "Connected ... waiting for reply.");
  EXPECT_FALSE(form.CddbClient().Connected());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "801a202.cddb"));
}

// "MusicBrainz" ends the CDDB query before it connects and stores the service's release in the
// same cache file; the request names the contact the user set.
TEST_F(CddbDialogTest, MusicBrainzAnswerIsStoredInTheCacheFile) {
  CddbTestServer cddb(kFixtures);
  HttpTestServer musicBrainz(MbReply(200, Slurp(kMbFixtures / "one_release.json")));
  WriteSetting(SettingsRoot::CurrentUser, kProgram, "CddbServer",
               "127.0.0.1:" + std::to_string(cddb.Port()));
  WriteSetting(SettingsRoot::CurrentUser, kProgram, "MusicBrainzServer", musicBrainz.Url());
  // The parentheses and line break would spoil a request header. The user agent checked at the end
  // contains the contact without them, trimmed and set in the program's own parentheses.
  WriteSetting(SettingsRoot::CurrentUser, kProgram, "MusicBrainzContact",
               "player@example.org (\r\n)");
  // The click comes as soon as the dialog is up, early enough to replace the CDDB query before it
  // connects.
  OnNextModal([](QWidget* w) { Button(w, "MusicBrainzButton")->click(); });
  std::string title;
  ASSERT_TRUE(TCddbForm::Run(nullptr, ThreeTrackDisc(), &title));
  EXPECT_EQ(title, "Sine & Cosine / Tone Poems");
  const CddbFileContent stored = ReadCddbFile("801a203", kPlayerCddbValueChars);
  EXPECT_EQ(stored.title, title);
  // The accented letters are UTF-8 bytes. The literal is split before "code" because c is a
  // hexadecimal digit and would be read as part of the \xAF escape.
  EXPECT_EQ(CddbTrackNames(stored.trackLines), (Lines{"Rising",
                                                      "Caf\xC3\xA9 \xC3\x9Cn\xC3\xAF"
                                                      "code",
                                                      "Falling"}));
  const auto requests = musicBrainz.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].userAgent, "zub/1.0 ( player@example.org )");
}

// Several releases: the chooser of inexact matches, starting on the release named like the
// disc's present names; a double click takes it.
TEST_F(CddbDialogTest, SeveralReleasesGoThroughTheChooser) {
  HttpTestServer musicBrainz(MbReply(200, Slurp(kMbFixtures / "several_releases.json")));
  DiscLookup disc = ThreeTrackDisc();
  // The present title is in lower case while the service's is not, so the match that preselects
  // the second release has to ignore case.
  disc.start = CddbEntry{"sine feat. noise / tone poems (box)", {}};
  // No CDDB test server is started here; the entry can come only from MusicBrainz.
  TCddbForm form(nullptr, disc, CddbServer{"127.0.0.1", 9}, musicBrainz.Url());
  Lines shown;
  int current = -1;
  OnNextModal([&](QWidget*) { Button(&form, "MusicBrainzButton")->click(); });
  // The second step polls for the chooser, which appears only after the reply to the first click.
  // Both steps are set up before exec() blocks.
  When([&] { return form.MatchForm()->isVisible(); },
       [&] {
         QListWidget* list = form.MatchForm()->ListBox1();
         for (int i = 0; i < list->count(); ++i)
           shown.push_back(list->item(i)->text().toStdString());
         // Noted before the mouse events, which would themselves change the current row.
         current = list->currentRow();
         const QRect row = list->visualItemRect(list->currentItem());
         QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
         QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
       });
  ASSERT_EQ(form.exec(), QDialog::Accepted);
  // The chooser adds date and country to tell releases apart; the title in the result below is
  // without them.
  EXPECT_EQ(shown, (Lines{"Sine / Tone Poems (2003, GB)",
                          "Sine feat. Noise / Tone Poems (Box) (2010-10-10, XE)"}));
  EXPECT_EQ(current, 1);
  ASSERT_TRUE(form.Succeeded());
  EXPECT_EQ(form.Result(), (CddbEntry{"Sine feat. Noise / Tone Poems (Box)",
                                      {"Box Rising", "Box Middle", "Box Falling"}}));
}

// A failed lookup says why and leaves the dialog open, its window alive (a timer keeps firing
// meanwhile), to ask again or cancel; a lookup still waiting is cancelled at once. Nothing is
// written in any case.
TEST_F(CddbDialogTest, MusicBrainzFailuresLeaveTheDialogOpenAndWriteNothing) {
  HttpTestServer::Answer silent;
  silent.kind = HttpTestServer::Answer::Kind::kSilent;
  struct Case {
    const char* name;
    HttpTestServer::Answer answer;
    std::string status;  // empty: cancelled while waiting
  } cases[] = {
      {"no release", MbReply(200, R"({"releases": []})"),
       "MusicBrainz lists no release with this disc's tracks"},
      {"busy", MbReply(503, "{}", "Retry-After: 1\r\n"), "MusicBrainz is busy; try again in 1 s"},
      {"never answers", silent, "MusicBrainz did not answer in time"},
      {"never answers, cancelled", silent, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case keeps the request count at the end down to that case's single
    // request.
    HttpTestServer musicBrainz(c.answer);
    TCddbForm form(nullptr, ThreeTrackDisc(), CddbServer{"127.0.0.1", 9}, musicBrainz.Url());
    // The cancelled case gets 60 s, so that the click and not the time-out ends it; 700 ms keeps
    // the time-out case short.
    form.MusicBrainz().SetTimeOut(c.status.empty() ? 60000 : 700);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    std::string statusAtEnd;
    bool openAtEnd = false;
    bool askAgain = false;
    OnNextModal([&](QWidget*) { Button(&form, "MusicBrainzButton")->click(); });
    const auto statusIs = [&](const std::string& text) {
      return form.Status()->text().toStdString() == text;
    };
    When(
        [&] {
          // More than ten ticks of the 20 ms timer, about 200 ms, show that the event loop keeps
          // running while the request is unanswered. The request must also have reached the
          // server, so that there is a lookup to cancel.
          return c.status.empty() ? !musicBrainz.Requests().empty() && ticks > 10
                                  : statusIs(c.status);
        },
        [&] {
          statusAtEnd = form.Status()->text().toStdString();
          openAtEnd = form.isVisible();
          // The button is disabled while a lookup runs and enabled again once it has failed, so
          // only the cancelled case finds it disabled.
          askAgain = Button(&form, "MusicBrainzButton")->isEnabled();
          // A failure does not close the dialog, so this click is what ends exec() in every case,
          // with Rejected.
          Button(&form, "TransparentButton1")->click();
        });
    EXPECT_EQ(form.exec(), QDialog::Rejected);
    EXPECT_EQ(statusAtEnd, c.status.empty() ? "Asking MusicBrainz ..." : c.status);
    EXPECT_TRUE(openAtEnd);
    EXPECT_EQ(askAgain, !c.status.empty());
    EXPECT_FALSE(form.Succeeded());
    EXPECT_FALSE(form.MusicBrainz().Busy());
    EXPECT_EQ(musicBrainz.Requests().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "801a203.cddb"));
  }
}

}  // namespace

// The "CDDB Query" dialog and the match chooser as the player runs them.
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
#include "platform/settings.h"
#include "tests/support/qt_dialogs.h"
#include "tests/support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

const std::filesystem::path kFixtures = ZUB_CDDB_FIXTURES;

class CddbDialogTest : public ::testing::Test {
 protected:
  TempDir dir_{"zub_cddb_dialogs_"};
  ScopedEnv dataDir_{"ZUB_DATA_DIR", dir_.Path()};
  ScopedEnv configHome_{"XDG_CONFIG_HOME", dir_.Path()};
  DialogHangGuard hangGuard_{15000};
};

// "Get CD Data" asks the server chosen in the preferences and stores the entry.
TEST_F(CddbDialogTest, RunQueriesTheChosenServerAndStoresTheEntry) {
  CddbTestServer server(kFixtures);
  WriteSetting(SettingsRoot::CurrentUser, "\\Software\\Tessel Inc.\\ZUB\\Gildmark 1.0",
               "CddbServer", "127.0.0.1:" + std::to_string(server.Port()));
  std::string title;
  ASSERT_TRUE(TCddbForm::Run(nullptr, "801a202 2 150 18000 420", 2, &title));
  EXPECT_EQ(title, "Test Artist / Two Tracks");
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
    form.Query().SetConnectDelayMs(0);
    form.Query().SetErrorDelayMs(0);
    Lines shown;
    bool openAfterOtherKeys = false;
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
          openAfterOtherKeys = chooser->isVisible();
          if (choose) {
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
  QTimer::singleShot(300, &form, [&] {
    statusBefore = form.Status()->text().toStdString();
    form.findChild<QPushButton*>("TransparentButton1")->click();
  });
  EXPECT_EQ(form.exec(), QDialog::Rejected);
  EXPECT_EQ(statusBefore, "Connected ... waiting for reply.");
  EXPECT_FALSE(form.CddbClient().Connected());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "801a202.cddb"));
}

}  // namespace

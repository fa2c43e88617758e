// EditCDDBEntry as the player calls it: the modal dialog is found and driven the way a user
// would, through its controls.
#include "tagwell/tagwell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "cddb/cddb_file.h"
#include "tests/support/qt_dialogs.h"
#include "tests/support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

struct Dialog {
  explicit Dialog(QWidget* w) : window(w) {}
  QLineEdit* Edit(const char* name) const { return window->findChild<QLineEdit*>(name); }
  QTreeWidget* Tracks() const { return window->findChild<QTreeWidget*>("TrackView"); }
  void Click(const char* name) const { window->findChild<QPushButton*>(name)->click(); }
  Lines Rows(int column) const {
    Lines rows;
    for (int i = 0; i < Tracks()->topLevelItemCount(); ++i) {
      rows.push_back(Tracks()->topLevelItem(i)->text(column).toStdString());
    }
    return rows;
  }
  QWidget* window;
};

class TagwellTest : public ::testing::Test {
 protected:
  std::string FileText(const std::string& id) const { return Slurp(dir_ / (id + ".cddb")); }
  TempDir dir_{"zub_tagwell_"};
  ScopedEnv dataDir_{"ZUB_DATA_DIR", dir_.Path()};
  DialogHangGuard hangGuard_{10000};
};

// Without a cache file the dialog offers defaults for the caller's count; OK creates the file.
TEST_F(TagwellTest, NoCacheFileOffersDefaultsAndOkCreatesFile) {
  Lines names, numbers;
  std::string title, discid;
  bool discidEnabled = true;
  OnNextModal([&](QWidget* w) {
    Dialog d(w);
    title = d.Edit("title")->text().toStdString();
    discid = d.Edit("discid")->text().toStdString();
    discidEnabled = d.Edit("discid")->isEnabled();
    names = d.Rows(0);
    numbers = d.Rows(1);
    d.Click("MMBitmapButton4");
  });
  EXPECT_TRUE(EditCDDBEntry("801a202", 3));
  EXPECT_EQ(title, "Unknown Artist");
  EXPECT_EQ(discid, "801a202");
  EXPECT_FALSE(discidEnabled);
  EXPECT_EQ(names, (Lines{"Track 1", "Track 2", "Track 3"}));
  EXPECT_EQ(numbers, (Lines{"1", "2", "3"}));
  const CddbFileContent stored = ReadCddbFile("801a202", kEditorCddbValueChars);
  EXPECT_EQ(stored.title, "Unknown Artist");
  EXPECT_EQ(CddbTrackNames(stored.trackLines), names);
}

// A cached disc shows the file's names whatever count is passed; "&Clear" then uses that number.
// Cancel writes nothing and answers false.
TEST_F(TagwellTest, CachedDiscShowsFileNamesAndCancelWritesNothing) {
  WriteCddbFile("801a202", "Test Artist / Two Tracks", {"First Song", "Second Song"});
  const std::string before = FileText("801a202");
  for (int32_t count : {1, 7}) {
    SCOPED_TRACE(count);
    Lines shown, cleared;
    std::string title, clearedTitle;
    OnNextModal([&](QWidget* w) {
      Dialog d(w);
      title = d.Edit("title")->text().toStdString();
      shown = d.Rows(0);
      d.Click("MMBitmapButton1");
      clearedTitle = d.Edit("title")->text().toStdString();
      cleared = d.Rows(0);
      d.Click("MMBitmapButton3");
    });
    EXPECT_FALSE(EditCDDBEntry("801a202", count));
    EXPECT_EQ(title, "Test Artist / Two Tracks");
    EXPECT_EQ(shown, (Lines{"First Song", "Second Song"}));
    EXPECT_EQ(clearedTitle, "Unknown Artist");
    EXPECT_EQ(cleared, (Lines{"Track 1", "Track 2"}));
    EXPECT_EQ(FileText("801a202"), before);
  }
}

// EditCDDBEntryFrom starts a disc without a cache file from the given entry, fitted to the track
// count; a cache file wins over it.
TEST_F(TagwellTest, AGivenEntryIsTheStartOnlyWithoutACacheFile) {
  const char* const names[] = {"Premi\xC3\xA8re", "", "Third", "Fourth"};
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached);
    if (cached) WriteCddbFile("801a202", "Cached / Disc", {"Cached One"});
    std::string title;
    Lines shown;
    OnNextModal([&](QWidget* w) {
      Dialog d(w);
      title = d.Edit("title")->text().toStdString();
      shown = d.Rows(0);
      d.Click("MMBitmapButton4");
    });
    EXPECT_TRUE(EditCDDBEntryFrom("801a202", 3, "CD-Text / Title", names, 4));
    if (cached) {
      EXPECT_EQ(title, "Cached / Disc");
      EXPECT_EQ(shown, (Lines{"Cached One"}));
    } else {
      EXPECT_EQ(title, "CD-Text / Title");
      EXPECT_EQ(shown, (Lines{"Premi\xC3\xA8re", "Track 2", "Third"}));
      EXPECT_EQ(CddbTrackNames(ReadCddbFile("801a202", kEditorCddbValueChars).trackLines), shown);
    }
    std::filesystem::remove(dir_ / "801a202.cddb");
  }
  // Without a title there is no entry: the defaults, as EditCDDBEntry gives them.
  std::string title;
  OnNextModal([&](QWidget* w) {
    Dialog d(w);
    title = d.Edit("title")->text().toStdString();
    d.Click("MMBitmapButton3");
  });
  EXPECT_FALSE(EditCDDBEntryFrom("801a202", 2, nullptr, names, 4));
  EXPECT_EQ(title, "Unknown Artist");
}

// An empty title asks first: No keeps the dialog open with nothing saved, Yes saves. A name
// renamed in place is saved with the others.
TEST_F(TagwellTest, EmptyTitleAsksAndRenamedNamesAreSaved) {
  bool openAfterNo = false;
  bool fileAfterNo = true;
  std::string question;
  OnNextModal([&](QWidget* w) {
    Dialog d(w);
    QTreeWidget* tracks = d.Tracks();
    tracks->setCurrentItem(tracks->topLevelItem(1));
    d.Click("MMBitmapButton2");  // "&Rename"
    auto* editor = tracks->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("Renamed");
    QTest::keyClick(editor, Qt::Key_Return);
    d.Edit("title")->clear();

    OnNextModal(
        [&, w](QWidget* box) {
          question = qobject_cast<QMessageBox*>(box)->text().toStdString();
          qobject_cast<QMessageBox*>(box)->button(QMessageBox::No)->click();
          QTimer::singleShot(0, [&, w] {
            openAfterNo = w->isVisible();
            fileAfterNo = std::filesystem::exists(dir_ / "801a202.cddb");
            OnNextModal(
                [](QWidget* box2) {
                  qobject_cast<QMessageBox*>(box2)->button(QMessageBox::Yes)->click();
                },
                w);
            Dialog(w).Click("MMBitmapButton4");
          });
        },
        w);
    d.Click("MMBitmapButton4");
  });
  EXPECT_TRUE(EditCDDBEntry("801a202", 3));
  EXPECT_EQ(question, "Disc Title is empty.Do you want to save CDDB Entry Anyway ?");
  EXPECT_TRUE(openAfterNo);
  EXPECT_FALSE(fileAfterNo);
  const CddbFileContent stored = ReadCddbFile("801a202", kEditorCddbValueChars);
  EXPECT_EQ(stored.title, "");
  EXPECT_EQ(CddbTrackNames(stored.trackLines), (Lines{"Track 1", "Renamed", "Track 3"}));
}

// A file that cannot be written is reported and the dialog stays open.
TEST_F(TagwellTest, UnwritableFileIsReportedAndDialogStays) {
  setenv("ZUB_DATA_DIR", (dir_ / "missing").c_str(), 1);
  std::string message;
  bool openAfterError = false;
  OnNextModal([&](QWidget* w) {
    OnNextModal(
        [&, w](QWidget* box) {
          message = qobject_cast<QMessageBox*>(box)->text().toStdString();
          box->close();
          QTimer::singleShot(0, [&, w] {
            openAfterError = w->isVisible();
            Dialog(w).Click("MMBitmapButton3");
          });
        },
        w);
    Dialog(w).Click("MMBitmapButton4");
  });
  EXPECT_FALSE(EditCDDBEntry("801a202", 2));
  EXPECT_EQ(message, "Unable to write to " + (dir_ / "missing" / "801a202.cddb").string() +
                         ": No such file or directory");
  EXPECT_TRUE(openAfterError);
}

}  // namespace

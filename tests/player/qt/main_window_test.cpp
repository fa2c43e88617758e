// The main window's commands as a user meets them, on the offscreen display: the preferences
// choosing the sink that plays, "Get CD Data" against a CDDB server on loopback, "Edit CD Data"
// through tagwell, a server that never answers, the window menu and the hot keys while dialogs
// are open. The window plays a synthesized disc in the virtual drive on the private sound server.
#include "player/qt/main_window.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/mixer_device.h"
#include "cddb/cddb_file.h"
#include "cddb/cddb_query.h"
#include "cddb/disc_id.h"
#include "platform/app_error.h"
#include "platform/qt/qt_mainloop.h"
#include "platform/settings.h"
#include "player/reader_disc_id.h"
#include "tests/audio/test_support.h"
#include "tests/cddb/cddb_test_server.h"
#include "tests/player/virtual_drive.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tests/widgets/widget_test_support.h"
#include "tools/mkdisc/disc_image.h"
#include "widgets/bitmap_button.h"
#include "widgets/display_views.h"
#include "widgets/led_label.h"
#include "widgets/popup_menu.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The windows go to the offscreen display, before the fixture's members make the application.
const bool kOffscreen = qputenv("QT_QPA_PLATFORM", "offscreen");

// The captions of a menu's items ("-" for a separator).
Names Captions(const QMenu* menu) {
  Names out;
  for (const QAction* a : menu->actions())
    out.push_back(a->isSeparator() && a->text().isEmpty() ? "-" : a->text().toStdString());
  return out;
}

QAction* Item(const QMenu* menu, const QString& caption) {
  for (QAction* a : menu->actions())
    if (a->text() == caption) return a;
  return nullptr;
}

// A CDDB server that takes connections into its backlog and never says a word.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~SilentServer() { close(fd_); }
  uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "data");
    SetMessageBoxHandler(
        [this](const std::string&, const std::string& text) { messages_.push_back(text); });
    ASSERT_TRUE(PulseServer::Shared().Running()) << PulseServer::Shared().Failure();
    // Three tracks of 20 s.
    discimage::DiscLayout layout;
    layout.tracks = {{1500, false}, {1500, false}, {1500, false}};
    ASSERT_TRUE(InsertDiscImage((dir_ / "disc.cue").string(), layout));

    window_ = std::make_unique<TMainWindow>(TMainWindowOptions{{}, true, false});
    ASSERT_NO_FATAL_FAILURE(ShowAndWait(*window_));
    int tracks = 0;
    queryString_ = DiscQueryString(Player().CDReader(), tracks);
    discId_ = DiscIdFromQueryString(queryString_);
  }

  void TearDown() override {
    if (window_) window_->close();
    window_.reset();
    if (auto lib = LoadCddaLibrary()) lib->LoadImage(nullptr);
    SetMessageBoxHandler({});
    EXPECT_TRUE(messages_.empty()) << messages_.front();
  }

  TPlayerController& Player() { return window_->Controller(); }
  std::string Display() { return window_->Display()->Caption().toStdString(); }
  QAbstractButton* PushButton(const char* caption) {
    return window_->findChild<QAbstractButton*>(QString::fromUtf8(caption));
  }
  bool PlayingTrack(int32_t index) {
    return Player().Playing() && Player().CurrentTrack() == index &&
           (Player().WaveOut().State() & wosPlay);
  }
  static bool Wait(const std::function<bool()>& done, int ms = 30000) {
    return QTest::qWaitFor(done, ms);
  }
  void UseCddbServer(uint16_t port) {
    WriteSetting(SettingsRoot::CurrentUser, kProgramKey, "CddbServer",
                 "127.0.0.1:" + std::to_string(port));
  }
  bool HotKeysEnabled() {
    for (size_t i = 0; i < kHotKeys.size(); ++i)
      if (!window_->HotKey(i)->isEnabled()) return false;
    return true;
  }
  bool NoHotKeyEnabled() {
    for (size_t i = 0; i < kHotKeys.size(); ++i)
      if (window_->HotKey(i)->isEnabled()) return false;
    return true;
  }

  TempDir dir_{"zub_main_window_test_"};
  ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  ScopedEnv data_{"ZUB_DATA_DIR", (dir_ / "data").string()};
  const QtMainLoopBinding mainLoop_;
  DialogHangGuard hangGuard_{60000};
  std::unique_ptr<TMainWindow> window_;
  std::string queryString_;
  std::string discId_;
  Names messages_;
};

// A disc image dropped on the window plays; a file that is no disc gets a message that says what
// zub takes, and the player goes on as it was.
TEST_F(MainWindowTest, ADroppedDiscPlaysAndAnythingElseIsRefused) {
  const auto drop = [&](const fs::path& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &dropped);
  };
  { std::ofstream(dir_ / "notes.txt") << "not a disc"; }
  drop(dir_ / "notes.txt");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("disc images (.cue, .toc, .nrg)"), std::string::npos) << messages_[0];
  messages_.clear();
  EXPECT_FALSE(Player().Playing());

  discimage::DiscLayout two;
  two.tracks = {{1500, false}, {1500, false}};
  std::string error;
  ASSERT_TRUE(discimage::WriteCueBin((dir_ / "other.cue").string(), two, &error)) << error;
  drop(dir_ / "other.cue");
  EXPECT_TRUE(Wait([&] { return PlayingTrack(0); }));
  EXPECT_EQ(Player().CDReader().TrackCount(), 2);
}

TEST_F(MainWindowTest, TheWindowMenuHoldsEveryCommand) {
  const QMenu* menu = window_->WindowMenu();
  EXPECT_EQ(menu->title(), "ZUB 1.0");
  EXPECT_EQ(Captions(menu),
            (Names{"ZUB 1.0", "Track Selection", "-", "Play Control", "CDDB", "-", "Allways On Top",
                   "-", "Visualisation Style", "Preferences", "-", "Close"}));
  EXPECT_EQ(Captions(Item(menu, "Play Control")->menu()),
            (Names{"Previous Track", "Stop", "Play", "Pause", "Next Track", "-", "Eject Disc"}));
  EXPECT_EQ(Captions(Item(menu, "CDDB")->menu()), (Names{"Get CD Data", "Edit CD Data"}));
  EXPECT_EQ(Item(menu, "Track Selection")->menu(), window_->TrackMenu());
  EXPECT_EQ(window_->TrayControl()->contextMenu(), menu);
  EXPECT_EQ(window_->TrayControl()->toolTip(), "Zubrano Gildmark");

  // The items work and follow the buttons: Play plays, and is off while playing.
  QMenu* play = Item(menu, "Play Control")->menu();
  Item(play, "Play")->trigger();
  ASSERT_TRUE(Wait([&] { return PlayingTrack(0); })) << Display();
  EXPECT_FALSE(Item(play, "Play")->isEnabled());
  EXPECT_TRUE(Item(play, "Pause")->isEnabled());
  ASSERT_TRUE(Wait([&] { return !Item(menu, "Preferences")->isEnabled(); }));
  EXPECT_FALSE(PushButton("Properties")->isEnabled());
  Item(play, "Stop")->trigger();
  ASSERT_TRUE(Wait([&] { return !Player().Playing() && Item(menu, "Preferences")->isEnabled(); }));
  // "Allways On Top" stores its mark.
  Item(menu, "Allways On Top")->trigger();
  EXPECT_TRUE(Item(menu, "Allways On Top")->isChecked());
  EXPECT_EQ(ReadSetting(SettingsRoot::CurrentUser, kProgramKey, "OnTop", ""), "1");

  // The About box names the program, its licence and its libraries; no key acts meanwhile.
  bool keysOff = false;
  std::string about;
  OnNextModal([&](QWidget* box) {
    keysOff = NoHotKeyEnabled();
    for (const QLabel* label : box->findChildren<QLabel*>())
      about += label->text().toStdString() + "\n";
    static_cast<QDialog*>(box)->accept();
  });
  QTest::mouseClick(PushButton("About"), Qt::LeftButton);
  EXPECT_TRUE(keysOff);
  EXPECT_TRUE(HotKeysEnabled());
  for (const char* part :
       {"ZUB (TM) Player - Gildmark Edition", "version", "License", "Qt", "libcdio", "PulseAudio"})
    EXPECT_NE(about.find(part), std::string::npos) << part << " in\n" << about;
}

TEST_F(MainWindowTest, ChosenPreferencesReachTheReaderTheOutputAndTheMixer) {
  static const bool added = PulseServer::Shared().AddNullSink("zubsecond", "Second Test Output");
  ASSERT_TRUE(added);
  ASSERT_TRUE(HotKeysEnabled());
  bool keysOff = false;
  OnNextModal([&](QWidget* dialog) {
    keysOff = NoHotKeyEnabled();
    const auto choose = [&](const char* name, int index) {
      auto* list = dialog->findChild<QComboBox*>(QString::fromUtf8(name));
      ASSERT_NE(list, nullptr) << name;
      list->setCurrentIndex(index < 0 ? list->count() - 1 : index);
    };
    choose("cdlist", -1);  // the virtual drive, listed last
    choose("cdtype", 23);  // "YAMAHA"
    choose("ripmode", 1);  // "Sector Synchronization"
    choose("CardList", -1);
    choose("cbtype", 0);
    auto* list = dialog->findChild<QComboBox*>("CardList");
    EXPECT_EQ(list->currentText(), "Second Test Output");
    QTest::mouseClick(dialog->findChild<QAbstractButton*>("MMBitmapButton1"), Qt::LeftButton);
  });
  QTest::mouseClick(PushButton("Properties"), Qt::LeftButton);
  EXPECT_TRUE(keysOff);
  EXPECT_TRUE(HotKeysEnabled());

  EXPECT_EQ(ReadSetting(SettingsRoot::CurrentUser, kProgramKey, "DriveType", ""), "23");
  EXPECT_EQ(Player().CDReader().DeviceType(), dtYAMAHA);
  EXPECT_EQ(Player().CDReader().CopyMode(), cmSync);
  const int32_t second = ReadNumberSetting("SoundCard", -1);
  EXPECT_GE(second, 1);
  EXPECT_EQ(Player().WaveOut().DeviceID(), second);
  EXPECT_EQ(Player().Mixer().MixerDevice.DeviceId(), second);
  // The track list was rebuilt from the stored drive: the disc is there.
  EXPECT_EQ(Display(), "DISC INSERTED");

  QTest::mouseClick(window_->Button(TPlayerControl::play), Qt::LeftButton);
  ASSERT_TRUE(Wait([&] { return PlayingTrack(0); })) << Display();
  EXPECT_TRUE(Wait([] { return SinkOfOnlyStream() == "zubsecond"; }, 10000))
      << RunShell("pactl list short sink-inputs").out;
}

TEST_F(MainWindowTest, GetCdDataStoresTheEntryAndThePlayerShowsItAtOnce) {
  const fs::path fixtures = dir_ / "fixtures";
  fs::create_directories(fixtures / "rock");
  std::ofstream(fixtures / "rock" / discId_) << "# xmcd\nDISCID=" << discId_
                                             << "\nDTITLE=Window Artist / Window Disc\n"
                                                "TTITLE0=Alpha\nTTITLE1=Beta\nTTITLE2=Gamma\n";
  CddbTestServer server(fixtures);
  UseCddbServer(server.Port());

  // The button runs the dialog; the names are shown as soon as it returns.
  QTest::mouseClick(PushButton("CDDB"), Qt::LeftButton);
  EXPECT_EQ(Display(), "WINDOW ARTIST / WINDOW DISC");
  Names menu = Captions(window_->TrackMenu());
  EXPECT_EQ(menu, (Names{"Window Artist / Window Disc", "-", "Alpha (00:20)", "Beta (00:20)",
                         "Gamma (00:19)"}));
  ASSERT_EQ(Player().TrackRows().size(), 3u);
  EXPECT_EQ(Player().TrackRows()[1].Caption, "Beta");

  // "Edit CD Data" (from the window menu) renames the disc and a track; the player shows it.
  OnNextModal([&](QWidget* editor) {
    EXPECT_EQ(editor->findChild<QLineEdit*>("discid")->text().toStdString(), discId_);
    editor->findChild<QLineEdit*>("title")->setText("Edited Artist / Edited Disc");
    editor->findChild<QTreeWidget*>("TrackView")->topLevelItem(1)->setText(0, "Renamed");
    QTest::mouseClick(editor->findChild<QAbstractButton*>("MMBitmapButton4"), Qt::LeftButton);
  });
  Item(Item(window_->WindowMenu(), "CDDB")->menu(), "Edit CD Data")->trigger();
  EXPECT_EQ(Display(), "EDITED ARTIST / EDITED DISC");
  menu = Captions(window_->TrackMenu());
  EXPECT_EQ(menu, (Names{"Edited Artist / Edited Disc", "-", "Alpha (00:20)", "Renamed (00:20)",
                         "Gamma (00:19)"}));
}

TEST_F(MainWindowTest, AServerThatNeverAnswersStopsNeitherTheSoundNorTheWindow) {
  SilentServer server;
  ASSERT_NE(server.Port(), 0);
  UseCddbServer(server.Port());
  QTest::mouseClick(window_->Button(TPlayerControl::play), Qt::LeftButton);
  ASSERT_TRUE(Wait([&] { return PlayingTrack(0); })) << Display();

  // Every 100 ms, wherever the event loop is: the dialog's status, the spectrum's paints and the
  // output's position.
  struct Sample {
    std::string status;
    int paints;
    int32_t position;
    int64_t ms;  // since the dialog was asked for
  };
  std::vector<Sample> samples;
  PaintCounter paints(window_->findChild<TMMSpectrumView*>());
  QElapsedTimer clock;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    auto* status = QApplication::activeModalWidget()
                       ? QApplication::activeModalWidget()->findChild<QLabel*>("status")
                       : nullptr;
    samples.push_back({status ? status->text().toStdString() : "", paints.count,
                       Player().WaveOut().Position(false), clock.elapsed()});
  });
  clock.start();
  sampler.start(100);
  QTest::mouseClick(PushButton("CDDB"), Qt::LeftButton);  // returns when the dialog gives up
  sampler.stop();

  // Waiting for the reply, and showing the error for its pause, the window drew and the sound
  // went on.
  for (const char* phase : {"Connected ... waiting for reply.", "Connection error."}) {
    SCOPED_TRACE(phase);
    std::vector<Sample> in;
    for (const Sample& s : samples)
      if (s.status == phase) in.push_back(s);
    ASSERT_GE(in.size(), 5u);
    EXPECT_GT(in.back().paints, in.front().paints);
    // The sound went on at least at half speed over the time that really passed.
    EXPECT_GT(in.back().position - in.front().position, (in.back().ms - in.front().ms) / 2);
  }
  EXPECT_TRUE(Player().WaveOut().State() & wosPlay);
  EXPECT_EQ(Display(), "PLAYING TRACK 1");
  EXPECT_FALSE(fs::exists(dir_ / "data" / (discId_ + ".cddb")));
}

// A name far wider than any screen is cut in the middle in the track menu, keeps its length
// and plays its track; the whole name is the item's tool tip, and an '&' is no shortcut mark.
TEST_F(MainWindowTest, LongNamesAreCutInTheTrackMenu) {
  const std::string longName =
      "Symphony " + std::string(1000, 'n') + " Finale " + std::string(6, 'x');
  ASSERT_EQ(longName.size(), 1023u);
  WriteCddbFile(discId_, "Disc & Title", {longName, "B & C", "Gamma"});
  Player().ApplyCddbCache();
  const QMenu* menu = window_->TrackMenu();
  ASSERT_EQ(menu->actions().size(), 5);
  EXPECT_LT(menu->sizeHint().width(), window_->screen()->availableGeometry().width());
  QAction* item = menu->actions()[2];
  EXPECT_TRUE(item->text().startsWith("Symphony nnn")) << item->text().toStdString();
  EXPECT_TRUE(item->text().endsWith("xxxxxx (00:20)")) << item->text().toStdString();
  EXPECT_EQ(item->toolTip().toStdString(), longName + " (00:20)");
  EXPECT_EQ(Captions(menu)[0], "Disc && Title");
  EXPECT_EQ(Captions(menu)[3], "B && C (00:20)");
  item->trigger();
  EXPECT_TRUE(Wait([&] { return PlayingTrack(0); })) << Display();
  Player().stopClick();
}

// With no tray on the desktop, "to tray" only minimises, so the player can always come back.
TEST_F(MainWindowTest, WithoutATrayToTrayMinimises) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  QAbstractButton* toTray = nullptr;
  for (auto* b : window_->findChildren<QAbstractButton*>())
    if (b->accessibleName() == "To tray") toTray = b;
  ASSERT_NE(toTray, nullptr);
  QTest::mouseClick(toTray, Qt::LeftButton);
  EXPECT_TRUE(Wait([&] { return window_->isMinimized(); }, 5000));
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(window_->Commands().InTray());
  EXPECT_TRUE(Player().Conn().Enabled());
}

// Hidden in the tray and shown again while a track plays, the window keeps the track and its
// texts: the disc cannot have changed under the playing chain.
TEST_F(MainWindowTest, ComingBackWhilePlayingKeepsTheTrack) {
  QTest::mouseClick(window_->Button(TPlayerControl::play), Qt::LeftButton);
  ASSERT_TRUE(Wait([&] { return PlayingTrack(0); })) << Display();
  QTest::mouseClick(window_->Button(TPlayerControl::next), Qt::LeftButton);
  // Once the reader has found the track ("SEEKING...WAIT" before that).
  ASSERT_TRUE(Wait([&] { return PlayingTrack(1) && Display() == "PLAYING TRACK 2"; })) << Display();
  window_->HideToTray();
  EXPECT_FALSE(window_->isVisible());
  window_->ShowFromTray();
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(PlayingTrack(1));
  EXPECT_EQ(Display(), "PLAYING TRACK 2");
  EXPECT_EQ(Player().TrackRows().size(), 3u);
}

}  // namespace

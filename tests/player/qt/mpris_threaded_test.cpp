// zub's MPRIS player on a private session bus (a dbus-daemon of the fixture's own), driven by a
// second connection as the desktop's media controls would: the methods change what the player
// does and what the private sound server's sink hears, the properties follow, PropertiesChanged
// carries each change and only what changed, and what the player's state forbids does nothing.
#include "player/qt/mpris_service.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include <QUrl>
#include <cmath>

#include "audio/mixer_slider.h"
#include "cddb/cddb_file.h"
#include "cddb/disc_id.h"
#include "platform/qt/qt_mainloop.h"
#include "player/app_settings.h"
#include "player/playback_chain.h"
#include "player/player_controller.h"
#include "tests/audio/test_support.h"
#include "tests/player/quiet_view.h"
#include "tests/player/virtual_drive.h"
#include "tests/support/child_process.h"
#include "tests/support/qt_dialogs.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdisc/disc_image.h"

namespace {

namespace fs = std::filesystem;

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kService = QStringLiteral("org.mpris.MediaPlayer2.zub");

constexpr int32_t kTrackFrames = 75 * 12;  // 12 s a track

// Runs the Qt event loop (and with it the player's posted calls) until `done`, at most `ms`.
bool SpinUntil(const std::function<bool()>& done, int ms = 30000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// A session bus of its own: dbus-daemon on a socket in `folder`, ended with the object.
class PrivateBus {
 public:
  explicit PrivateBus(const fs::path& folder) {
    const std::string socket = (folder / "bus").string();
    address_ = "unix:path=" + socket;
    daemon_ = ChildProcess(
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_});
    for (int i = 0; i < 2000 && !fs::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~PrivateBus() { daemon_.Stop(SIGTERM); }
  const std::string& Address() const { return address_; }

 private:
  ChildProcess daemon_;
  std::string address_;
};

// The PropertiesChanged signals the client received, in order.
class SignalLog : public QObject {
  Q_OBJECT

 public:
  std::vector<QVariantMap> changes;

 public Q_SLOTS:
  void Changed(const QString& interface, const QVariantMap& changed, const QStringList&) {
    if (interface == kPlayer) changes.push_back(changed);
  }
};

SignalLog& SharedLog() {
  static SignalLog* const log = new SignalLog;
  log->changes.clear();
  return *log;
}

QVariantMap AsMap(const QVariant& v) {
  if (v.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
  return v.toMap();
}

class MprisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system("command -v dbus-daemon >/dev/null 2>&1"), 0)
        << "dbus-daemon is not installed (scripts/setup.sh installs it)";
    ASSERT_TRUE(PulseServer::Shared().Running()) << PulseServer::Shared().Failure();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication();
    binding_ = std::make_unique<QtMainLoopBinding>();
    window_ = std::make_unique<QWidget>();
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "data");

    bus_ = std::make_unique<PrivateBus>(dir_);
    const QString address = QString::fromStdString(bus_->Address());
    serviceBus_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address, QStringLiteral("zub-mpris-player")));
    client_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address, QStringLiteral("zub-mpris-client")));
    ASSERT_TRUE(serviceBus_->isConnected()) << serviceBus_->lastError().message().toStdString();
    ASSERT_TRUE(client_->isConnected());

    // Three tracks in the virtual drive, named in the cache.
    ASSERT_TRUE(InsertDiscImage((dir_ / "disc.cue").string(), Layout()));

    // The effect stages bypassed: the sink hears the disc's samples with their position code.
    stages_ = std::make_unique<PlaybackStages>(true);
    player_ = std::make_unique<TPlayerController>(
        view_, TPlayerParts{{}, {}, {}, {stages_->First(), stages_->Last()}});
    TMMCDReader& reader = player_->CDReader();
    WriteNumberSetting("DriveIndex", static_cast<int32_t>(reader.Devices().size()) - 1);
    player_->FormCreate();
    ASSERT_TRUE(reader.ReadTOC());
    WriteCddbFile(DiscIdText(ComputeDiscId(CddbTocFromCDTOC(reader.TOC()))), "Tones / Three",
                  {"Low", "Middle", "High"});
    player_->FormShow(false);

    service_ = std::make_unique<TMprisService>(*player_, *window_, *serviceBus_);
    ASSERT_TRUE(service_->Registered());
    ASSERT_EQ(service_->ServiceName(), kService);
    ASSERT_TRUE(client_->connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"),
                                 &log_, SLOT(Changed(QString, QVariantMap, QStringList))));
    // What the client knows; every signal must change it.
    for (const char* name :
         {"PlaybackStatus", "Metadata", "CanPlay", "CanPause", "CanGoNext", "CanGoPrevious"})
      known_[QString::fromLatin1(name)] = Get(QString::fromLatin1(name));
  }

  void TearDown() override {
    service_.reset();
    if (player_) player_->FormClose();
    player_.reset();
    stages_.reset();
    QCoreApplication::processEvents();
    if (auto lib = LoadCddaLibrary()) lib->LoadImage(nullptr);
    client_.reset();
    serviceBus_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("zub-mpris-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("zub-mpris-player"));
    window_.reset();
    binding_.reset();
  }

  // A call through the bus, answered by the player on this thread while the event loop runs.
  QDBusMessage Call(const QString& interface, const QString& method,
                    const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    m.setArguments(args);
    QDBusPendingCall pending = client_->asyncCall(m, 10000);
    EXPECT_TRUE(SpinUntil([&] { return pending.isFinished(); }));
    // Signals sent before the reply reach the log before this returns.
    QCoreApplication::processEvents();
    return pending.reply();
  }
  void Method(const char* name) {
    const QDBusMessage reply = Call(kPlayer, QString::fromLatin1(name));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage)
        << name << ": " << reply.errorMessage().toStdString();
  }
  QVariant Get(const QString& property) {
    const QDBusMessage reply = Call(kProperties, QStringLiteral("Get"), {kPlayer, property});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().front().value<QDBusVariant>().variant();
  }
  QString Status() { return Get(QStringLiteral("PlaybackStatus")).toString(); }
  QVariantMap Metadata() { return AsMap(Get(QStringLiteral("Metadata"))); }

  // Takes in every signal since the last look, checking that each property in it differs from
  // what the client knew.
  void TakeSignals() {
    for (; checked_ < log_.changes.size(); ++checked_) {
      const QVariantMap& change = log_.changes[checked_];
      EXPECT_FALSE(change.isEmpty());
      for (auto it = change.begin(); it != change.end(); ++it) {
        const bool metadata = it.key() == QLatin1String("Metadata");
        const QVariant v = metadata ? QVariant(AsMap(it.value())) : it.value();
        const QVariant before = metadata ? QVariant(AsMap(known_[it.key()])) : known_[it.key()];
        EXPECT_NE(v, before) << it.key().toStdString() << " was signalled without a change";
        known_[it.key()] = v;
      }
    }
  }
  // Waits until the signals have told the client that `property` holds a fitting value.
  bool WaitSignal(const QString& property, const std::function<bool(const QVariant&)>& value) {
    return SpinUntil([&] {
      TakeSignals();
      return value(known_.value(property));
    });
  }
  bool WaitStatus(const char* status) {
    return WaitSignal(QStringLiteral("PlaybackStatus"),
                      [&](const QVariant& v) { return v.toString() == QLatin1String(status); });
  }
  bool WaitTrack(int number) {
    return WaitSignal(QStringLiteral("Metadata"), [&](const QVariant& v) {
      return AsMap(v).value(QStringLiteral("xesam:trackNumber")).toInt() == number;
    });
  }
  // Waits until the output has played `ms` more of the current track.
  bool PlayFor(int ms) {
    const int32_t from = player_->WaveOut().Position(false);
    return SpinUntil([&] { return player_->WaveOut().Position(false) >= from + ms; });
  }
  // Lets the event loop run for `ms` (for what must not happen).
  static void Idle(int ms) {
    SpinUntil([] { return false; }, ms);
  }

  // How many probes of the recording fall into each track.
  static std::array<int, 3> TracksHeard(const std::vector<char>& heard) {
    const auto* pcm = reinterpret_cast<const int16_t*>(heard.data());
    const size_t samples = heard.size() / 4;
    const auto starts = discimage::TrackStarts(Layout());
    std::array<int, 3> found{};
    for (size_t at = 0; at + 16 <= samples; at += 256) {
      const int64_t position = discimage::FindDiscPosition(pcm + at * 2, 16);
      if (position < 0) continue;
      const int64_t sector = position / discimage::kSamplesPerSector;
      for (int t = 0; t < 3; ++t)
        if (sector >= starts[t] && sector < starts[t + 1]) ++found[t];
    }
    return found;
  }
  static discimage::DiscLayout Layout() {
    discimage::DiscLayout l;
    l.tracks = {{kTrackFrames, false}, {kTrackFrames, false}, {kTrackFrames, false}};
    return l;
  }

  // Calls `methods` the player's state forbids: nothing is signalled and nothing changes.
  void ExpectNothingFrom(std::initializer_list<const char*> methods) {
    TakeSignals();
    const size_t before = log_.changes.size();
    const std::string status = Status().toStdString();
    const int32_t track = player_->CurrentTrack();
    for (const char* name : methods)
      Method(name);
    Idle(300);
    EXPECT_EQ(log_.changes.size(), before) << "a forbidden method changed the player";
    EXPECT_EQ(Status().toStdString(), status);
    EXPECT_EQ(player_->CurrentTrack(), track);
  }

  TempDir dir_{"zub_mpris_test_"};
  ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  ScopedEnv data_{"ZUB_DATA_DIR", (dir_ / "data").string()};
  std::unique_ptr<QtMainLoopBinding> binding_;
  std::unique_ptr<PrivateBus> bus_;
  std::unique_ptr<QDBusConnection> serviceBus_;
  std::unique_ptr<QDBusConnection> client_;
  QuietView view_;
  std::unique_ptr<QWidget> window_;
  std::unique_ptr<PlaybackStages> stages_;
  std::unique_ptr<TPlayerController> player_;
  std::unique_ptr<TMprisService> service_;
  // Qt D-Bus drops the connection to the log on its own thread after the bus is gone, at a moment
  // no lock of ours orders with this test's end; so every test shares one log that is never freed.
  SignalLog& log_ = SharedLog();
  size_t checked_ = 0;
  QVariantMap known_;
};

TEST_F(MprisTest, DescribesTheStoppedPlayerAndTheTrackPlayWouldStart) {
  EXPECT_EQ(Status(), QStringLiteral("Stopped"));
  const QVariantMap m = Metadata();
  EXPECT_EQ(m.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Low"));
  EXPECT_EQ(m.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Tones / Three"));
  EXPECT_EQ(m.value(QStringLiteral("xesam:trackNumber")).toInt(), 1);
  EXPECT_EQ(m.value(QStringLiteral("mpris:length")).toLongLong(), 12'000'000);
  const QVariant id = m.value(QStringLiteral("mpris:trackid"));
  ASSERT_EQ(id.metaType(), QMetaType::fromType<QDBusObjectPath>()) << id.typeName();
  EXPECT_EQ(id.value<QDBusObjectPath>().path(), QStringLiteral("/net/zubplayer/zub/track/1"));
  EXPECT_TRUE(Get(QStringLiteral("CanPlay")).toBool());
  EXPECT_FALSE(Get(QStringLiteral("CanPause")).toBool());
  EXPECT_TRUE(Get(QStringLiteral("CanGoNext")).toBool());
  EXPECT_FALSE(Get(QStringLiteral("CanGoPrevious")).toBool());
  EXPECT_TRUE(Get(QStringLiteral("CanControl")).toBool());

  // The root interface names the player and its desktop entry.
  const QDBusMessage desktop =
      Call(kProperties, QStringLiteral("Get"),
           {QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("DesktopEntry")});
  ASSERT_EQ(desktop.type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(desktop.arguments().front().value<QDBusVariant>().variant().toString(),
            QStringLiteral("net.zubplayer.zub"));

  // Stopped: Pause, Stop and Previous (on the first track) have nothing to do.
  ExpectNothingFrom({"Pause", "Stop", "Previous"});

  // Next while stopped chooses the track Play starts, as the button does.
  Method("Next");
  ASSERT_TRUE(WaitTrack(2));
  EXPECT_EQ(Status(), QStringLiteral("Stopped"));
  EXPECT_EQ(Metadata().value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Middle"));
  EXPECT_TRUE(Get(QStringLiteral("CanGoPrevious")).toBool());

  // The disc goes out: no track, and nothing to play.
  player_->ejectClick(TCommandSource::HotKey);
  ASSERT_TRUE(
      WaitSignal(QStringLiteral("Metadata"), [](const QVariant& v) { return AsMap(v).isEmpty(); }));
  ASSERT_TRUE(WaitSignal(QStringLiteral("CanPlay"), [](const QVariant& v) { return !v.toBool(); }));
  EXPECT_FALSE(Get(QStringLiteral("CanGoNext")).toBool());
  EXPECT_FALSE(Get(QStringLiteral("CanGoPrevious")).toBool());
  ExpectNothingFrom({"Play", "PlayPause", "Next"});
}

// Volume is the Master slider's: a change the desktop makes to the sink is signalled, and
// setting Volume moves the slider and the sink together.
TEST_F(MprisTest, VolumeIsTheSinksInStepWithTheSlider) {
  TMMMixerSlider master;
  master.SetControl(&player_->Mixer().VolumeControl);
  ASSERT_TRUE(master.IsEnabled());
  service_->SetVolumeSlider(&master);
  const auto near = [](double want) {
    return [want](const QVariant& v) { return std::abs(v.toDouble() - want) < 0.006; };
  };
  RunShell("pactl set-sink-volume zubtest 40%");
  EXPECT_TRUE(WaitSignal(QStringLiteral("Volume"), near(0.4)));
  EXPECT_NEAR(Get(QStringLiteral("Volume")).toDouble(), 0.4, 0.006);

  const QDBusMessage set =
      Call(kProperties, QStringLiteral("Set"),
           {kPlayer, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(0.7))});
  ASSERT_EQ(set.type(), QDBusMessage::ReplyMessage) << set.errorMessage().toStdString();
  EXPECT_EQ(master.Position(), 70);
  EXPECT_NE(RunShell("pactl get-sink-volume zubtest").out.find("/  70%"), std::string::npos);
  EXPECT_TRUE(WaitSignal(QStringLiteral("Volume"), near(0.7)));
  service_->SetVolumeSlider(nullptr);
  RunShell("pactl set-sink-volume zubtest 100%");
}

// OpenUri plays the disc an address names; one zub cannot use is refused with the reason, and
// the player stays as it was.
TEST_F(MprisTest, OpenUriPlaysADiscAndRefusesWhatIsNone) {
  const QDBusMessage root =
      Call(kProperties, QStringLiteral("Get"),
           {QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("SupportedUriSchemes")});
  ASSERT_EQ(root.type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(root.arguments().front().value<QDBusVariant>().variant().toStringList(),
            (QStringList{QStringLiteral("file"), QStringLiteral("cdda")}));

  const QDBusMessage refused =
      Call(kPlayer, QStringLiteral("OpenUri"), {QStringLiteral("https://example.org/a.cue")});
  EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
  EXPECT_NE(refused.errorMessage().indexOf(QStringLiteral("audio CDs")), -1)
      << refused.errorMessage().toStdString();
  EXPECT_EQ(Status(), QStringLiteral("Stopped"));

  player_->ejectClick(TCommandSource::HotKey);
  ASSERT_TRUE(
      WaitSignal(QStringLiteral("Metadata"), [](const QVariant& v) { return AsMap(v).isEmpty(); }));
  discimage::DiscLayout two;
  two.tracks = {{kTrackFrames, false}, {kTrackFrames, false}};
  fs::create_directories(dir_ / "other folder");
  const fs::path cue = dir_ / "other folder" / "two.cue";
  std::string error;
  ASSERT_TRUE(discimage::WriteCueBin(cue.string(), two, &error)) << error;
  const QDBusMessage opened = Call(
      kPlayer, QStringLiteral("OpenUri"),
      {QUrl::fromLocalFile(QString::fromStdString(cue.string())).toString(QUrl::FullyEncoded)});
  ASSERT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
  EXPECT_TRUE(WaitStatus("Playing"));
  EXPECT_EQ(Metadata().value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Track 1"));
  EXPECT_EQ(player_->CDReader().TrackCount(), 2);
}

TEST_F(MprisTest, MethodsDriveWhatTheSinkHears) {
  // Play: the first track on the sink.
  auto recorder = std::make_unique<MonitorRecorder>(PulseServer::Shared().Address());
  Method("Play");
  ASSERT_TRUE(WaitStatus("Playing"));
  ASSERT_TRUE(WaitSignal(QStringLiteral("CanPause"), [](const QVariant& v) { return v.toBool(); }));
  EXPECT_TRUE(Get(QStringLiteral("CanPlay")).toBool());
  ASSERT_TRUE(PlayFor(1500));
  auto heard = TracksHeard(recorder->Finish());
  EXPECT_GT(heard[0], 100);
  EXPECT_EQ(heard[1] + heard[2], 0);

  // Next: the second track, named in Metadata.
  recorder = std::make_unique<MonitorRecorder>(PulseServer::Shared().Address());
  Method("Next");
  ASSERT_TRUE(WaitTrack(2));
  ASSERT_TRUE(SpinUntil([&] { return player_->CurrentTrack() == 1 && !player_->JumpPending(); }));
  ASSERT_TRUE(PlayFor(1500));
  heard = TracksHeard(recorder->Finish());
  EXPECT_GT(heard[1], 100) << heard[0] << " " << heard[1] << " " << heard[2];
  EXPECT_EQ(heard[2], 0);
  EXPECT_EQ(Status(), QStringLiteral("Playing"));

  // To the last track, where Next does nothing.
  Method("Next");
  ASSERT_TRUE(WaitTrack(3));
  ASSERT_TRUE(SpinUntil([&] { return player_->CurrentTrack() == 2 && !player_->JumpPending(); }));
  ASSERT_TRUE(
      WaitSignal(QStringLiteral("CanGoNext"), [](const QVariant& v) { return !v.toBool(); }));
  ExpectNothingFrom({"Next"});

  // Previous: back to the second track.
  recorder = std::make_unique<MonitorRecorder>(PulseServer::Shared().Address());
  Method("Previous");
  ASSERT_TRUE(WaitTrack(2));
  ASSERT_TRUE(SpinUntil([&] { return player_->CurrentTrack() == 1 && !player_->JumpPending(); }));
  ASSERT_TRUE(PlayFor(1500));
  heard = TracksHeard(recorder->Finish());
  EXPECT_GT(heard[1], 100) << heard[0] << " " << heard[1] << " " << heard[2];

  // Pause: the sink falls silent; Pause again does nothing; Play resumes the same track.
  Method("Pause");
  ASSERT_TRUE(WaitStatus("Paused"));
  EXPECT_TRUE(Get(QStringLiteral("CanPlay")).toBool());
  EXPECT_TRUE(Get(QStringLiteral("CanPause")).toBool());
  Idle(300);  // what was already on its way to the sink
  recorder = std::make_unique<MonitorRecorder>(PulseServer::Shared().Address());
  ExpectNothingFrom({"Pause"});
  Idle(500);
  heard = TracksHeard(recorder->Finish());
  EXPECT_EQ(heard[0] + heard[1] + heard[2], 0) << "sound while paused";

  recorder = std::make_unique<MonitorRecorder>(PulseServer::Shared().Address());
  Method("PlayPause");
  ASSERT_TRUE(WaitStatus("Playing"));
  ASSERT_TRUE(PlayFor(1000));
  heard = TracksHeard(recorder->Finish());
  EXPECT_GT(heard[1], 60);
  EXPECT_EQ(heard[0] + heard[2], 0);

  // Stop: silence, and Play would start at the first track again.
  Method("Stop");
  ASSERT_TRUE(WaitStatus("Stopped"));
  ASSERT_TRUE(WaitTrack(1));
  Idle(300);
  recorder = std::make_unique<MonitorRecorder>(PulseServer::Shared().Address());
  ExpectNothingFrom({"Stop", "Pause"});
  Idle(500);
  heard = TracksHeard(recorder->Finish());
  EXPECT_EQ(heard[0] + heard[1] + heard[2], 0) << "sound after Stop";
  EXPECT_FALSE(Get(QStringLiteral("CanPause")).toBool());
}

}  // namespace

#include "mpris_threaded_test.moc"

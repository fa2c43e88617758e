// The program zub as a user runs it, with a private sound server: on a virtual X display of its
// own (Xvfb), `zub --disc IMAGE --play` opens its 348 × 190 window, shows the track it plays on
// the LED display, puts the track's sound on the sink, answers real mouse clicks on its buttons
// and real presses of its hot keys, opens its window menu on the panel, and ends when its close
// button or the menu's "Close" is clicked; its DSP panel opens beside it and its controls change
// what the sink hears. Under a headless Wayland compositor (Weston) the same command opens the
// window natively, plays, and ends when the session asks it to.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings.h"
#include "tests/audio/test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"
#include "tools/mkdisc/disc_image.h"
#include "widgets/led_label.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto end = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Starts `args` with `env` set and the variables in `unset` left out; output and errors to `log`.
// This process draws its reference pictures offscreen; the programs it starts use the display.
ChildProcess Start(const std::vector<std::string>& args, std::vector<std::string> env,
                   const std::string& log, std::vector<std::string> unset = {}) {
  unset.push_back("QT_QPA_PLATFORM");
  return ChildProcess(args,
                      {.env = std::move(env), .unset = std::move(unset), .out = log, .err = log});
}

// Which pixels of `image` inside `r` are lit LED segments (aqua).
std::vector<bool> LitMask(const QImage& image, QRect r) {
  std::vector<bool> mask;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      mask.push_back(qGreen(image.pixel(x, y)) > 128 && qRed(image.pixel(x, y)) < 100);
  return mask;
}

// The root mean square of 16-bit samples, and how many of them are louder than `floor`.
double Rms(const std::vector<char>& bytes) {
  const auto* pcm = reinterpret_cast<const int16_t*>(bytes.data());
  const size_t n = bytes.size() / 2;
  double power = 0;
  for (size_t i = 0; i < n; ++i)
    power += double(pcm[i]) * pcm[i];
  return n ? std::sqrt(power / double(n)) : 0.0;
}

size_t Louder(const std::vector<char>& bytes, int floor) {
  const auto* pcm = reinterpret_cast<const int16_t*>(bytes.data());
  return static_cast<size_t>(std::count_if(pcm, pcm + bytes.size() / 2,
                                           [floor](int16_t v) { return std::abs(v) > floor; }));
}

// What both runs share: the disc image, zub's own settings folder, the reference drawings of
// the LED display, and the check of what the sink heard.
class ZubRun : public ::testing::Test {
 protected:
  void SetUp() override {
    spec_.tracks = {{75 * 30, false}, {75 * 30, false}};
    cue_ = (dir_ / "disc.cue").string();
    std::string error;
    ASSERT_TRUE(discimage::WriteCueBin(cue_, spec_, &error)) << error;
    fs::create_directories(dir_ / "config");

    static int argc = 1;
    static char* argv[] = {program_invocation_short_name, nullptr};
    if (!QApplication::instance()) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      new QApplication(argc, argv);
    }
  }

  void TearDown() override { zub_.Stop(SIGKILL); }

  // `zub --disc IMAGE --play` on the shared sound server, with `env` for its display.
  void StartZub(std::vector<std::string> env, const std::vector<std::string>& unset = {}) {
    env.push_back("PULSE_SERVER=" + PulseServer::Shared().Address());
    env.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
    env.push_back("ZUB_DATA_DIR=" + (dir_ / "data").string());
    env.push_back("HOME=" + dir_.Path().string());
    // The caller's session bus is not the test's: without a bus of the test's own, zub runs alone.
    if (std::none_of(env.begin(), env.end(), [](const std::string& e) {
          return e.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0;
        }))
      env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "no-bus").string());
    zub_ = Start({ZUB, "--disc", cue_, "--play"}, env, (dir_ / "zub.log").string(), unset);
  }

  // Whether the window whose top left corner is at `origin` of `shot` shows exactly `text` on
  // its LED display: its lit segments against the widget set's own label drawing the text.
  bool DisplayShows(const QImage& shot, const QString& text, QPoint origin = {}) {
    TMMLEDLabel label;
    label.SetNumChars(27);
    label.SetCaption(text);
    label.resize(label.sizeHint());
    const QImage want = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect at(origin + QPoint(4 + 38, 21 + 4 + 6), want.size());
    if (!shot.rect().contains(at)) return false;
    return LitMask(shot, at) == LitMask(want, want.rect());
  }

  // The recording of the sink's monitor holds the first track: at least half a second of sound of
  // the track's loudness (the player's start stages change the samples themselves).
  void ExpectTrackSound(const std::vector<char>& heard) {
    const auto* pcm = reinterpret_cast<const int16_t*>(heard.data());
    const size_t samples = heard.size() / 2;
    double heardPower = 0;
    size_t loud = 0;
    for (size_t i = 0; i < samples; ++i) {
      heardPower += double(pcm[i]) * pcm[i];
      loud += std::abs(pcm[i]) > 64;
    }
    const std::vector<uint8_t> track =
        discimage::RenderSectors(spec_, discimage::TrackStarts(spec_)[0], 75 * 2);
    const auto* want = reinterpret_cast<const int16_t*>(track.data());
    double wantPower = 0;
    for (size_t i = 0; i < track.size() / 2; ++i)
      wantPower += double(want[i]) * want[i];
    ASSERT_GT(loud, 44100u) << "the sink heard less than half a second of sound";
    const double ratio =
        std::sqrt((heardPower / double(loud)) / (wantPower / (track.size() / 2.0)));
    EXPECT_GT(ratio, 0.5);
    EXPECT_LT(ratio, 2.0);
  }

  // Waits up to ten seconds for zub to end; true when it ended with status 0.
  ::testing::AssertionResult EndsCleanly() {
    if (!zub_.WaitFor(std::chrono::seconds(10)))
      return ::testing::AssertionFailure() << "zub is still running";
    if (zub_.Succeeded()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "status " << zub_.Status() << ": " << Slurp(dir_ / "zub.log");
  }

  TempDir dir_{"zub_window_test_"};
  ChildProcess zub_;
  discimage::DiscLayout spec_;
  std::string cue_;
};

class ZubWindow : public ZubRun {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system("command -v Xvfb >/dev/null 2>&1"), 0)
        << "Xvfb is not installed (scripts/setup.sh installs it)";
    ZubRun::SetUp();
    // A display number of this process's own, away from the ones people use.
    display_ = std::make_unique<VirtualDisplay>(300 + getpid() % 600, "1024x768x24",
                                                (dir_ / "xvfb.log").string());
    ASSERT_TRUE(display_->Started()) << "Xvfb did not start: " << Slurp(dir_ / "xvfb.log");
    env_ = "DISPLAY=" + display_->Name();
  }

  void TearDown() override {
    ZubRun::TearDown();
    display_.reset();
  }

  std::string X(const std::string& command) { return RunShell(env_ + " " + command).out; }

  // The window's picture (the LED display's black panel and everything on it).
  QImage Shot() {
    const std::string file = (dir_ / "shot.png").string();
    X("import -window " + window_ + " png:" + Quote(file));
    return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
  }

  bool WaitForDisplay(const QString& text) {
    return WaitFor([&] { return DisplayShows(Shot(), text); }, std::chrono::seconds(40));
  }

  void Click(int x, int y, const std::string& window = {}) {
    X("xdotool mousemove --window " + (window.empty() ? window_ : window) + " " +
      std::to_string(x) + " " + std::to_string(y) + " click 1");
  }

  // The first visible window named exactly `title`, once there is one.
  std::string FindWindow(const std::string& title) {
    std::string id;
    WaitFor(
        [&] {
          id = X("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -1");
          while (!id.empty() && id.back() == '\n')
            id.pop_back();
          return !id.empty();
        },
        std::chrono::seconds(30));
    return id;
  }

  // Does `act` and waits until it has opened a menu that takes the keys. A menu first rolls open
  // in a window of its own that has no window type and takes nothing; the menu's own window shows
  // when the roll has ended, and from then on the menu has the keys.
  ::testing::AssertionResult OpensMenu(const std::function<void()>& act) {
    const auto menus = [&] {
      const std::string types =
          X("sh -c 'for w in $(xdotool search --onlyvisible --name \"\" 2>/dev/null); do "
            "xprop -id $w _NET_WM_WINDOW_TYPE; done' 2>/dev/null");
      size_t count = 0;
      for (size_t at = types.find("_NET_WM_WINDOW_TYPE_NORMAL"); at != std::string::npos;
           at = types.find("_NET_WM_WINDOW_TYPE_NORMAL", at + 1))
        ++count;
      return count;
    };
    const size_t before = menus();
    act();
    if (WaitFor([&] { return menus() > before; }, std::chrono::seconds(20)))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no menu opened";
  }

  // Where a window is and how large: {x, y, width, height}.
  QRect Geometry(const std::string& window) {
    const std::string shell = X("xdotool getwindowgeometry --shell " + window);
    const auto value = [&](const char* name) {
      const size_t at = shell.find(std::string(name) + "=");
      return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + std::strlen(name) + 1);
    };
    return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
  }

  std::unique_ptr<VirtualDisplay> display_;
  std::string env_;
  std::string window_;
};

TEST_F(ZubWindow, PlaysTheDiscAnswersItsButtonsAndEndsWhenClosed) {
  PulseServer& server = PulseServer::Shared();
  ASSERT_TRUE(server.Running());
  MonitorRecorder recorder(server.Address());
  StartZub({env_});

  window_ = FindWindow("Zubrano Gildmark Edition");
  ASSERT_FALSE(window_.empty()) << "no window; zub says: " << Slurp(dir_ / "zub.log");
  const std::string geometry = X("xdotool getwindowgeometry --shell " + window_);
  EXPECT_NE(geometry.find("WIDTH=348\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("HEIGHT=190\n"), std::string::npos) << geometry;

  ASSERT_TRUE(WaitForDisplay("PLAYING TRACK 1")) << Slurp(dir_ / "zub.log");
  // Once the level meters move, sound is flowing: a second and a half of it on the sink.
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::vector<bool> lit = LitMask(Shot(), QRect(161, 4, 112, 13));
        return std::count(lit.begin(), lit.end(), true) > 20;
      },
      std::chrono::seconds(20)))
      << "the level meters do not move";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::vector<char> heard = recorder.Finish();

  // Pause (the fourth transport button) and resume, then Stop (the second).
  Click(82 + 12, 4 + 6);
  EXPECT_TRUE(WaitForDisplay("PAUSED"));
  Click(82 + 12, 4 + 6);
  EXPECT_TRUE(WaitForDisplay("PLAYING TRACK 1"));
  Click(30 + 12, 4 + 6);
  EXPECT_TRUE(WaitForDisplay("STOPPED"));

  // The close button ends the program.
  const auto closing = Clock::now();
  Click(323 + 10, 4 + 6);
  ASSERT_TRUE(EndsCleanly()) << "after its window was closed";
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closing).count();
  std::printf("closing took %lld ms\n", static_cast<long long>(took));

  ExpectTrackSound(heard);
}

// A headless Weston of the test's own, on a socket in a runtime folder of its own, with a plain
// magenta background and no panel, so the window is whatever is not magenta in a screenshot.
class ZubWayland : public ZubRun {
 protected:
  static constexpr QRgb kBackground = 0xffff00ff;

  void SetUp() override {
    ASSERT_EQ(std::system("command -v weston >/dev/null 2>&1"), 0)
        << "weston is not installed (scripts/setup.sh installs it)";
    ZubRun::SetUp();
    const fs::path runtime = dir_ / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    fs::create_directories(dir_ / "shots");
    const fs::path ini = dir_ / "weston.ini";
    std::ofstream(ini) << "[core]\nidle-time=0\n"
                          "[shell]\nbackground-image=\nbackground-type=tile\n"
                          "background-color=0xffff00ff\npanel-position=none\nlocking=false\n"
                          "animation=none\nclose-animation=none\nstartup-animation=none\n";
    // The screenshot protocol is open to every client only with --debug.
    weston_ = Start({"weston", "--backend=headless-backend.so", "--socket=zub-test", "--width=1024",
                     "--height=768", "--use-pixman", "--debug", "--config=" + ini.string()},
                    {"XDG_RUNTIME_DIR=" + runtime.string()}, (dir_ / "weston.log").string(),
                    {"WAYLAND_DISPLAY", "DISPLAY", "WAYLAND_SOCKET"});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(runtime / "zub-test"); }, std::chrono::seconds(20)))
        << "weston did not start: " << Slurp(dir_ / "weston.log");
    env_ = {"XDG_RUNTIME_DIR=" + runtime.string(), "WAYLAND_DISPLAY=zub-test"};
  }

  void TearDown() override {
    ZubRun::TearDown();
    weston_.Stop(SIGKILL);
  }

  // The compositor's whole output.
  QImage Shot() {
    const fs::path shots = dir_ / "shots";
    std::string command = "cd " + Quote(shots.string()) + " && env";
    for (const std::string& e : env_)
      command += " " + Quote(e);
    RunShell(command + " weston-screenshooter");
    QImage shot;
    for (const auto& file : fs::directory_iterator(shots)) {
      shot = QImage(QString::fromStdString(file.path().string()));
      fs::remove(file.path());
    }
    return shot.convertToFormat(QImage::Format_RGB32);
  }

  // Where the window lies in `shot`: the bounds of everything that is not the background.
  static QRect WindowIn(const QImage& shot) {
    QRect bounds;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        if (shot.pixel(x, y) != kBackground) bounds |= QRect(x, y, 1, 1);
    return bounds;
  }

  std::vector<std::string> env_;
  ChildProcess weston_;
};

TEST_F(ZubWayland, OpensNativelyPlaysAndEndsWhenTheSessionAsks) {
  PulseServer& server = PulseServer::Shared();
  ASSERT_TRUE(server.Running());
  MonitorRecorder recorder(server.Address());
  // No X display to fall back to, and no fallback platform named.
  std::vector<std::string> env = env_;
  env.push_back("QT_QPA_PLATFORM=wayland");
  StartZub(env, {"DISPLAY"});

  QRect window;
  QImage shot;
  ASSERT_TRUE(WaitFor(
      [&] {
        shot = Shot();
        window = WindowIn(shot);
        return window.size() == QSize(348, 190) &&
               DisplayShows(shot, "PLAYING TRACK 1", window.topLeft());
      },
      std::chrono::seconds(40)))
      << "the compositor shows " << window.width() << " x " << window.height()
      << "; zub says: " << Slurp(dir_ / "zub.log");

  // The platform in the program is Qt's Wayland client, and the X11 one was never loaded.
  const std::string maps = Slurp("/proc/" + std::to_string(zub_.Pid()) + "/maps");
  EXPECT_NE(maps.find("libqwayland"), std::string::npos);
  EXPECT_EQ(maps.find("libqxcb"), std::string::npos);

  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::vector<char> heard = recorder.Finish();

  // Where no window button can be clicked, the session's end closes the window the same way.
  zub_.Signal(SIGTERM);
  ASSERT_TRUE(EndsCleanly()) << "after SIGTERM";
  ExpectTrackSound(heard);
}

TEST_F(ZubWindow, DspPanelOpensBesideTheWindowAndItsPreampChangesWhatTheSinkHears) {
  PulseServer& server = PulseServer::Shared();
  ASSERT_TRUE(server.Running());
  fs::create_directories(dir_ / "config");
  fs::create_directories(dir_ / "data");
  {
    // The panel was left shown; the main window stands at the left, so the panel fits beside it.
    const ScopedEnv config("XDG_CONFIG_HOME", (dir_ / "config").string());
    WriteSetting(SettingsRoot::CurrentUser, kProgramKey, "DspVisible", true);
    WriteNumberSetting("Left", 40);
    WriteNumberSetting("Top", 60);
  }
  StartZub({env_});
  window_ = FindWindow("Zubrano Gildmark Edition");
  ASSERT_FALSE(window_.empty()) << "no window; zub says: " << Slurp(dir_ / "zub.log");
  const std::string panel = FindWindow("Digital Sound Processor");
  ASSERT_FALSE(panel.empty()) << "no DSP panel; zub says: " << Slurp(dir_ / "zub.log");
  EXPECT_EQ(Geometry(window_), QRect(40, 60, 348, 190));
  EXPECT_EQ(Geometry(panel), QRect(40 + 348 + 4, 60, 450, 412));
  ASSERT_TRUE(WaitForDisplay("PLAYING TRACK 1")) << Slurp(dir_ / "zub.log");

  // What a track of the disc sounds like at unity gain.
  const std::vector<uint8_t> track =
      discimage::RenderSectors(spec_, discimage::TrackStarts(spec_)[0], 75 * 4);
  const double unity = Rms(std::vector<char>(track.begin(), track.end()));

  // The preamp wheel (14..28, 42..110 on the panel) takes the keys once clicked. The output
  // queues a few seconds ahead, so each setting is heard once the sink's second of sound shows it.
  X("xdotool windowfocus --sync " + panel);
  Click(21, 76, panel);
  const auto hearUntil = [&](const std::function<bool(const std::vector<char>&)>& heard) {
    std::vector<char> last;
    const bool ok = WaitFor(
        [&] {
          MonitorRecorder recorder(server.Address());
          std::this_thread::sleep_for(std::chrono::seconds(1));
          last = recorder.Finish();
          return last.size() >= 44100 * 4 / 2 && heard(last);
        },
        std::chrono::seconds(30));
    return std::pair{ok, last};
  };
  X("xdotool key End");
  const auto [loud, atFull] =
      hearUntil([&](const std::vector<char>& pcm) { return Rms(pcm) > 1.4 * unity; });
  EXPECT_TRUE(loud) << "at full preamp the sink hears " << Rms(atFull) << " against " << unity;

  X("xdotool key Home");
  const auto [silent, atZero] =
      hearUntil([](const std::vector<char>& pcm) { return Louder(pcm, 1) == 0; });
  EXPECT_TRUE(silent) << "at preamp 0 the sink still hears " << Rms(atZero);

  // "Reset Preamp", the first item of the panel's menu: the sound returns at its own loudness, so
  // the silence was the preamp's.
  ASSERT_TRUE(OpensMenu([&] { X("xdotool mousemove --window " + panel + " 200 116 click 3"); }));
  X("xdotool key Down Return");
  const auto [back, atUnity] = hearUntil([&](const std::vector<char>& pcm) {
    return Louder(pcm, 64) > 44100 / 2 && Rms(pcm) < 1.4 * unity;
  });
  EXPECT_TRUE(back) << Rms(atUnity);

  // Closing the main window ends the program, the panel shown or not.
  Click(323 + 10, 4 + 6);
  ASSERT_TRUE(zub_.WaitFor(std::chrono::seconds(10)))
      << "zub is still running after its window was closed";
  EXPECT_TRUE(zub_.Succeeded()) << zub_.Status() << Slurp(dir_ / "zub.log");
}

// Positions stored for screens that have gone bring both windows back onto the screen; with no
// tray and no window manager "to tray" leaves the window as it is with its displays running; and
// the close button still closes the program while a modal box is up.
TEST_F(ZubWindow, OpensOnTheScreenKeepsDrawingWithoutAWindowManagerAndClosesOverABox) {
  fs::create_directories(dir_ / "config");
  fs::create_directories(dir_ / "data");
  {
    const ScopedEnv config("XDG_CONFIG_HOME", (dir_ / "config").string());
    WriteSetting(SettingsRoot::CurrentUser, kProgramKey, "DspVisible", true);
    WriteNumberSetting("Left", -32767);
    WriteNumberSetting("Top", -32767);
    WriteNumberSetting("dLeft", 32767);
    WriteNumberSetting("dTop", 32767);
  }
  StartZub({env_});
  window_ = FindWindow("Zubrano Gildmark Edition");
  ASSERT_FALSE(window_.empty()) << "no window; zub says: " << Slurp(dir_ / "zub.log");
  const std::string panel = FindWindow("Digital Sound Processor");
  ASSERT_FALSE(panel.empty()) << "no DSP panel; zub says: " << Slurp(dir_ / "zub.log");
  EXPECT_EQ(Geometry(window_), QRect(0, 0, 348, 190));
  EXPECT_EQ(Geometry(panel), QRect(1024 - 450, 768 - 412, 450, 412));
  ASSERT_TRUE(WaitForDisplay("PLAYING TRACK 1")) << Slurp(dir_ / "zub.log");

  // The spectrum (331 x 73 at 9,46) follows the arpeggio from one picture to the next.
  const QRect spectrum(9, 46, 331, 73);
  const auto spectrumMoves = [&] {
    return WaitFor(
        [&] {
          const std::vector<bool> before = LitMask(Shot(), spectrum);
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          return LitMask(Shot(), spectrum) != before;
        },
        std::chrono::seconds(20));
  };
  ASSERT_TRUE(spectrumMoves()) << "the spectrum does not move while playing";
  Click(279 + 10, 4 + 6);  // to tray
  EXPECT_EQ(Geometry(window_), QRect(0, 0, 348, 190));
  EXPECT_TRUE(spectrumMoves()) << "the spectrum stopped after \"to tray\"";

  // The About box (moved off the window), then the window's close button.
  Click(284 + 28, 21 + 119 + 9);
  const std::string about = FindWindow("About ZUB");
  ASSERT_FALSE(about.empty()) << "no About box; zub says: " << Slurp(dir_ / "zub.log");
  X("xdotool windowmove " + about + " 500 400");
  Click(323 + 10, 4 + 6);
  ASSERT_TRUE(EndsCleanly()) << "after its close button was clicked over the About box";
}

// The language comes from the environment: under LANG=de_DE.UTF-8 the display, the DSP panel and
// the About box speak German; under LANG=C they show the texts as written.
TEST_F(ZubWindow, SpeaksTheLanguageTheEnvironmentChooses) {
  ASSERT_TRUE(PulseServer::Shared().Running());
  {
    // The panel was left shown, so it opens with the window, which stands at the left so that
    // the panel fits beside it.
    const ScopedEnv config("XDG_CONFIG_HOME", (dir_ / "config").string());
    WriteSetting(SettingsRoot::CurrentUser, kProgramKey, "DspVisible", true);
    WriteNumberSetting("Left", 40);
    WriteNumberSetting("Top", 60);
  }
  struct Case {
    const char* lang;
    QString display;
    std::string panel;
    std::string about;
  };
  const Case cases[] = {
      // "Über ZUB": xdotool matches the title's bytes as the window names it, the Ü may come in
      // another encoding.
      {"de_DE.UTF-8", "SPIELT TITEL 1", "Digitaler Klangprozessor", "[^ ]+ber ZUB"},
      {"C", "PLAYING TRACK 1", "Digital Sound Processor", "About ZUB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    StartZub({env_, std::string("LANG=") + c.lang}, {"LC_ALL", "LC_MESSAGES", "LANGUAGE"});
    window_ = FindWindow("Zubrano Gildmark Edition");
    ASSERT_FALSE(window_.empty()) << "no window; zub says: " << Slurp(dir_ / "zub.log");
    EXPECT_FALSE(FindWindow(c.panel).empty()) << "no panel named " << c.panel;
    EXPECT_TRUE(WaitForDisplay(c.display)) << Slurp(dir_ / "zub.log");
    // The "About" button, at 284, 119 on the panel below the 21 pixels of the title strip.
    Click(312, 149);
    EXPECT_FALSE(FindWindow(c.about).empty()) << "no About box named " << c.about;
    zub_.Stop(SIGKILL);
  }
}

// The hot keys and the window menu, driven by real key presses and clicks.
TEST_F(ZubWindow, HotKeysAndTheWindowMenuDriveThePlayer) {
  ASSERT_TRUE(PulseServer::Shared().Running());
  StartZub({env_});
  window_ = FindWindow("Zubrano Gildmark Edition");
  ASSERT_FALSE(window_.empty()) << "no window; zub says: " << Slurp(dir_ / "zub.log");
  ASSERT_TRUE(WaitForDisplay("PLAYING TRACK 1")) << Slurp(dir_ / "zub.log");
  X("xdotool windowfocus --sync " + window_);

  // X stops, C plays, B goes to the next track.
  X("xdotool key x");
  EXPECT_TRUE(WaitForDisplay("STOPPED")) << Slurp(dir_ / "zub.log");
  X("xdotool key c");
  EXPECT_TRUE(WaitForDisplay("PLAYING TRACK 1"));
  X("xdotool key b");
  EXPECT_TRUE(WaitForDisplay("PLAYING TRACK 2"));
  X("xdotool key x");
  EXPECT_TRUE(WaitForDisplay("STOPPED"));

  // The window menu opens on the panel: "Play Control", then its first item that is on after
  // "Previous Track" (stopped, that is "Play").
  const auto openWindowMenu = [&] {  // on an empty spot of the panel
    X("xdotool mousemove --window " + window_ + " 220 160 click 3");
  };
  ASSERT_TRUE(OpensMenu(openWindowMenu));
  ASSERT_TRUE(OpensMenu([&] { X("xdotool key Down Down Right"); })) << "no \"Play Control\"";
  X("xdotool key Down Return");
  EXPECT_TRUE(WaitForDisplay("PLAYING TRACK 1"));

  // Its last item, "Close", ends the program.
  ASSERT_TRUE(OpensMenu(openWindowMenu));
  X("xdotool key Up Return");
  EXPECT_TRUE(EndsCleanly()) << "after \"Close\"";
}

}  // namespace

// A settings folder that cannot be made (a file is in its way, as a read-only home or a full
// disk would refuse it): "Vis Style" and the height button go on working, one message names the
// folder and the reason, and once the folder can be written the next write stores what the
// window kept. The window carries zub's icon.
TEST_F(ZubWindow, AnUnwritableSettingsFolderNeverEndsTheProgram) {
  fs::create_directories(dir_ / "config");
  { std::ofstream(dir_ / "config" / "zub") << "in the way"; }
  StartZub({env_});
  window_ = FindWindow("Zubrano Gildmark Edition");
  ASSERT_FALSE(window_.empty()) << "no window; zub says: " << Slurp(dir_ / "zub.log");
  EXPECT_NE(X("xprop -id " + window_ + " _NET_WM_ICON").find("Icon ("), std::string::npos)
      << "the window has no icon";

  Click(6 + 28, 21 + 119 + 9);  // "Vis Style"
  const std::string box = FindWindow("Error.*");
  ASSERT_FALSE(box.empty()) << "no message; zub says: " << Slurp(dir_ / "zub.log");
  X("xdotool windowfocus --sync " + box + " key Return");
  const auto noMessage = [&] {
    return X("xdotool search --onlyvisible --name '^Error' 2>/dev/null").empty();
  };
  ASSERT_TRUE(WaitFor(noMessage, std::chrono::seconds(20)));

  Click(301 + 10, 4 + 6);  // the height button: the title strip only
  EXPECT_TRUE(WaitFor([&] { return Geometry(window_).height() == 21; }, std::chrono::seconds(20)));
  EXPECT_TRUE(zub_.Running()) << Slurp(dir_ / "zub.log");
  EXPECT_TRUE(noMessage()) << "a second message for the same failure";

  fs::remove(dir_ / "config" / "zub");
  Click(301 + 10, 4 + 6);  // full height again, and this write succeeds
  EXPECT_TRUE(WaitFor([&] { return Geometry(window_).height() == 190; }, std::chrono::seconds(20)));
  const std::string stored = Slurp(dir_ / "config" / "zub" / "settings.conf");
  EXPECT_NE(stored.find("SpectrumType=s:1\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("Size=s:190\n"), std::string::npos) << stored;
  Click(323 + 10, 4 + 6);
  EXPECT_TRUE(EndsCleanly());
}

// One player per session, on a session bus of the test's own: a second zub hands its request to
// the running one and ends with status 0; the commands drive the running player; with no player
// a command ends with status 1.
TEST_F(ZubWindow, ASecondLaunchDrivesTheRunningPlayer) {
  ASSERT_EQ(std::system("command -v dbus-daemon >/dev/null 2>&1"), 0)
      << "dbus-daemon is not installed (scripts/setup.sh installs it)";
  const fs::path socket = dir_ / "bus";
  ChildProcess bus({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                    "--address=unix:path=" + socket.string()});
  ASSERT_TRUE(WaitFor([&] { return fs::exists(socket); }, std::chrono::seconds(20)));
  const std::string busEnv = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + socket.string();
  const std::vector<std::string> env = {env_,
                                        busEnv,
                                        "PULSE_SERVER=" + PulseServer::Shared().Address(),
                                        "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                        "ZUB_DATA_DIR=" + (dir_ / "data").string(),
                                        "HOME=" + dir_.Path().string()};
  // A second zub with `args`; its status, once it has ended.
  const auto second = [&](std::vector<std::string> args) {
    args.insert(args.begin(), ZUB);
    ChildProcess p = Start(args, env, (dir_ / "second.log").string());
    if (!p.WaitFor(std::chrono::seconds(60))) return -1;
    return WIFEXITED(p.Status()) ? WEXITSTATUS(p.Status()) : -1;
  };
  EXPECT_EQ(second({"--stop"}), 1);
  EXPECT_NE(Slurp(dir_ / "second.log").find("no player is running"), std::string::npos)
      << Slurp(dir_ / "second.log");

  StartZub({env_, busEnv});
  window_ = FindWindow("Zubrano Gildmark Edition");
  ASSERT_FALSE(window_.empty()) << "no window; zub says: " << Slurp(dir_ / "zub.log");
  ASSERT_TRUE(WaitForDisplay("PLAYING TRACK 1")) << Slurp(dir_ / "zub.log");

  EXPECT_EQ(second({"--pause"}), 0) << Slurp(dir_ / "second.log");
  EXPECT_TRUE(WaitForDisplay("PAUSED"));
  EXPECT_EQ(second({"--stop"}), 0);
  EXPECT_TRUE(WaitForDisplay("STOPPED"));
  // A launch as the desktop makes it: the disc as an address, and Play.
  EXPECT_EQ(second({"--play", "file://" + cue_}), 0) << Slurp(dir_ / "second.log");
  EXPECT_TRUE(WaitForDisplay("PLAYING TRACK 1"));
  EXPECT_EQ(second({"--next"}), 0);
  EXPECT_TRUE(WaitForDisplay("PLAYING TRACK 2"));
  // Still one window: the second launches opened none.
  EXPECT_EQ(X("xdotool search --onlyvisible --name '^Zubrano Gildmark Edition$' | wc -l"), "1\n");

  Click(323 + 10, 4 + 6);
  EXPECT_TRUE(EndsCleanly());
  EXPECT_EQ(second({"--show"}), 1);
  bus.Stop(SIGTERM);
}

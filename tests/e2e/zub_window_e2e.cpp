// The program zub as a user runs it: on a virtual X display of its own (Xvfb) and a private sound
// server, `zub --disc IMAGE --play` opens its 348 × 190 window, shows the track it plays on the
// LED display, puts the track's sound on the sink, answers real mouse clicks on its buttons and
// real presses of its hot keys, opens its window menu on the panel, and ends when its close
// button or the menu's "Close" is clicked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/audio/test_support.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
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

// Starts `args` with `env` added to this process's environment; output to `log`. The child ends
// when the test process dies.
pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& log) {
  std::vector<std::string> all;
  // This process draws its reference pictures offscreen; the programs it starts use the display.
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0) all.emplace_back(*e);
  all.insert(all.end(), env.begin(), env.end());
  std::vector<char*> argv, envp;
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : all)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out >= 0) {
    dup2(out, 1);
    dup2(out, 2);
  }
  execvpe(argv[0], argv.data(), envp.data());
  _exit(127);
}

bool Exited(pid_t pid, int* status) {
  return waitpid(pid, status, WNOHANG) == pid;
}

void Reap(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// Which pixels of `image` inside `r` are lit LED segments (aqua).
std::vector<bool> LitMask(const QImage& image, QRect r) {
  std::vector<bool> mask;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      mask.push_back(qGreen(image.pixel(x, y)) > 128 && qRed(image.pixel(x, y)) < 100);
  return mask;
}

class ZubWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
    // A display number of this process's own, away from the ones people use.
    display_ = 300 + getpid() % 600;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(display_)) ||
           fs::exists("/tmp/.X" + std::to_string(display_) + "-lock"))
      ++display_;
    const std::string name = ":" + std::to_string(display_);
    xvfb_ = Start({"Xvfb", name, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {},
                  (dir_ / "xvfb.log").string());
    ASSERT_TRUE(WaitFor([&] { return fs::exists("/tmp/.X11-unix/X" + std::to_string(display_)); },
                        std::chrono::seconds(20)))
        << "Xvfb did not start";
    env_ = "DISPLAY=" + name;

    spec_.tracks = {{75 * 30, false}, {75 * 30, false}};
    cue_ = (dir_ / "disc.cue").string();
    std::string error;
    ASSERT_TRUE(discimage::WriteCueBin(cue_, spec_, &error)) << error;

    static int argc = 1;
    static char* argv[] = {program_invocation_short_name, nullptr};
    if (!QApplication::instance()) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      new QApplication(argc, argv);
    }
  }

  void TearDown() override {
    Reap(zub_);
    Reap(xvfb_);
  }

  std::string X(const std::string& command) { return RunShell(env_ + " " + command).out; }

  // The window's picture (the LED display's black panel and everything on it).
  QImage Shot() {
    const std::string file = (dir_ / "shot.png").string();
    X("import -window " + window_ + " png:" + Quote(file));
    return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
  }

  // Whether the window's LED display shows exactly `text`: its lit segments against the widget
  // set's own label drawing the text.
  bool DisplayShows(const QImage& shot, const QString& text) {
    TMMLEDLabel label;
    label.SetNumChars(27);
    label.SetCaption(text);
    label.resize(label.sizeHint());
    const QImage want = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect at(4 + 38, 21 + 4 + 6, want.width(), want.height());
    if (shot.width() < at.right() + 1 || shot.height() < at.bottom() + 1) return false;
    return LitMask(shot, at) == LitMask(want, want.rect());
  }

  bool WaitForDisplay(const QString& text) {
    return WaitFor([&] { return DisplayShows(Shot(), text); }, std::chrono::seconds(40));
  }

  void Click(int x, int y) {
    X("xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) +
      " click 1");
  }

  TempDir dir_{"zub_window_test_"};
  int display_ = 0;
  std::string env_;
  pid_t xvfb_ = -1;
  pid_t zub_ = -1;
  std::string window_;
  discimage::DiscLayout spec_;
  std::string cue_;
};

TEST_F(ZubWindow, PlaysTheDiscAnswersItsButtonsAndEndsWhenClosed) {
  PulseServer& server = PulseServer::Shared();
  ASSERT_TRUE(server.Running());
  MonitorRecorder recorder(server.Address());
  fs::create_directories(dir_ / "config");
  zub_ = Start({ZUB, "--disc", cue_, "--play"},
               {env_, "PULSE_SERVER=" + server.Address(),
                "XDG_CONFIG_HOME=" + (dir_ / "config").string(), "HOME=" + dir_.Path().string()},
               (dir_ / "zub.log").string());

  ASSERT_TRUE(WaitFor(
      [&] {
        window_ =
            X("xdotool search --onlyvisible --name '^Zubrano Gildmark Edition$' 2>/dev/null | head "
              "-1");
        while (!window_.empty() && window_.back() == '\n')
          window_.pop_back();
        return !window_.empty();
      },
      std::chrono::seconds(30)))
      << "no window; zub says: " << Slurp(dir_ / "zub.log");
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
  int status = -1;
  ASSERT_TRUE(WaitFor([&] { return Exited(zub_, &status); }, std::chrono::seconds(10)))
      << "zub is still running after its window was closed";
  zub_ = -1;
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closing).count();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << Slurp(dir_ / "zub.log");
  std::printf("closing took %lld ms\n", static_cast<long long>(took));

  // The sink heard the track: sound of the track's loudness, through the effect stages.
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
  const double ratio = std::sqrt((heardPower / double(loud)) / (wantPower / (track.size() / 2.0)));
  EXPECT_GT(ratio, 0.5);
  EXPECT_LT(ratio, 2.0);
}

// The hot keys and the window menu, driven by real key presses and clicks.
TEST_F(ZubWindow, HotKeysAndTheWindowMenuDriveThePlayer) {
  PulseServer& server = PulseServer::Shared();
  ASSERT_TRUE(server.Running());
  fs::create_directories(dir_ / "config");
  zub_ = Start({ZUB, "--disc", cue_},
               {env_, "PULSE_SERVER=" + server.Address(),
                "XDG_CONFIG_HOME=" + (dir_ / "config").string(), "HOME=" + dir_.Path().string()},
               (dir_ / "zub.log").string());
  ASSERT_TRUE(WaitFor(
      [&] {
        window_ =
            X("xdotool search --onlyvisible --name '^Zubrano Gildmark Edition$' 2>/dev/null "
              "| head -1");
        while (!window_.empty() && window_.back() == '\n')
          window_.pop_back();
        return !window_.empty();
      },
      std::chrono::seconds(30)))
      << "no window; zub says: " << Slurp(dir_ / "zub.log");
  ASSERT_TRUE(WaitForDisplay("DISC INSERTED")) << Slurp(dir_ / "zub.log");
  X("xdotool windowfocus --sync " + window_);

  // C plays, B goes to the next track, X stops.
  X("xdotool key c");
  EXPECT_TRUE(WaitForDisplay("PLAYING TRACK 1")) << Slurp(dir_ / "zub.log");
  X("xdotool key b");
  EXPECT_TRUE(WaitForDisplay("PLAYING TRACK 2"));
  X("xdotool key x");
  EXPECT_TRUE(WaitForDisplay("STOPPED"));

  // The window menu opens on the panel: "Play Control", then its first item that is on after
  // "Previous Track" (stopped, that is "Play").
  X("xdotool mousemove --window " + window_ + " 220 160 click 3");  // an empty spot of the panel
  X("xdotool key --delay 300 Down Down Right Down Return");
  EXPECT_TRUE(WaitForDisplay("PLAYING TRACK 1"));

  // Its last item, "Close", ends the program.
  X("xdotool mousemove --window " + window_ + " 220 160 click 3");
  X("xdotool key --delay 300 Up Return");
  int status = -1;
  ASSERT_TRUE(WaitFor([&] { return Exited(zub_, &status); }, std::chrono::seconds(10)))
      << "zub is still running after \"Close\"";
  zub_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << Slurp(dir_ / "zub.log");
}

}  // namespace

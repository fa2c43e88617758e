// The whole player's cost while it plays, and how soon it is heard.
//
// Everything runs in this process's own world: a virtual X display (Xvfb), a private sound server
// with a null sink, private settings folders. Two players play the same audio on the same sink,
// one after the other, each measured as a whole process (user + system time of all its threads,
// resident memory) over the same stretch of playing, after a warm-up:
//
//   zub --disc IMAGE --play            the spectrum in the bars style
//   the peer: audacious -Q FILE.wav    its spectrum analyser plug-in on and shown
//
//   RATIO player_cpu   zub's processor time / the peer's
//   RATIO player_rss   zub's largest resident size / the peer's
//   MS first_sound     from starting zub to the first sound of the track at the sink, the
//                      median of three starts (read from the monitor's recording: a slight
//                      overestimate by the recorder's latency)
//
// Usage: bench_player [--seconds N] [--display N] [--shots DIR]
//   --seconds  the measured stretch (20 unless given)
//   --display  the X display number to start Xvfb on (a free one unless given)
//   --shots    keep a screenshot of each player while it is measured in DIR
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "player/app_settings.h"
#include "tests/audio/test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdisc/disc_image.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100;
constexpr int kFrameBytes = 4;
// A sample counts as sound from this magnitude on (about −60 dBFS).
constexpr int kSoundLevel = 32;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto end = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Starts `args` with `env` set and the variables in `unset` left out; output and errors to `log`.
ChildProcess Start(const std::vector<std::string>& args, std::vector<std::string> env,
                   const std::string& log, std::vector<std::string> unset = {}) {
  return ChildProcess(args,
                      {.env = std::move(env), .unset = std::move(unset), .out = log, .err = log});
}

// Asks a player or server to end (SIGTERM), then insists.
void Stop(ChildProcess& child) {
  child.Stop(SIGTERM, std::chrono::seconds(5));
}

// User + system time of the whole process (all its threads), in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i >= 14) ticks += std::stod(field);
  return ticks / double(sysconf(_SC_CLK_TCK));
}

// Resident memory in KiB.
long RssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// A recording of the null sink's monitor into a file, with little buffering in the recorder.
class Recording {
 public:
  Recording(const std::string& server, const fs::path& file) : file_(file) {
    parec_ = ChildProcess(
        {"parec", "--latency-msec=5", "--device=zubtest.monitor", "--format=s16le", "--rate=44100",
         "--channels=2", "--raw"},
        {.env = {"PULSE_SERVER=" + server}, .out = file.string(), .err = file.string() + ".log"});
  }
  ~Recording() { Stop(parec_); }
  uintmax_t Bytes() const {
    std::error_code ec;
    const uintmax_t n = fs::file_size(file_, ec);
    return ec ? 0 : n;
  }
  // The first frame at or after `fromFrame` holding sound, if it has been written yet.
  std::optional<uintmax_t> FirstSound(uintmax_t fromFrame) const {
    std::ifstream in(file_, std::ios::binary);
    in.seekg(std::streamoff(fromFrame * kFrameBytes));
    std::vector<int16_t> chunk(2 * 4096);
    uintmax_t frame = fromFrame;
    while (in.read(reinterpret_cast<char*>(chunk.data()), std::streamsize(chunk.size() * 2)) ||
           in.gcount() > 0) {
      const size_t samples = size_t(in.gcount()) / 2;
      for (size_t i = 0; i < samples; ++i)
        if (std::abs(int(chunk[i])) >= kSoundLevel) return frame + i / 2;
      frame += samples / 2;
    }
    return std::nullopt;
  }

 private:
  fs::path file_;
  ChildProcess parec_;
};

struct Measured {
  double cpu = -1;  // seconds over the stretch
  long rss = -1;    // largest KiB seen over the stretch
};

// Measures `player` for `seconds` once it is heard on the sink and has played for a warm-up.
std::optional<Measured> Measure(ChildProcess& player, const Recording& recording,
                                uintmax_t fromFrame, int seconds, const std::string& name,
                                const std::function<void()>& shot) {
  if (!WaitFor([&] { return recording.FirstSound(fromFrame).has_value() || !player.Running(); },
               std::chrono::seconds(30)) ||
      !player.Running()) {
    std::fprintf(stderr, "bench_player: %s was not heard on the sink\n", name.c_str());
    return std::nullopt;
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  Measured m;
  const pid_t pid = player.Pid();
  const double cpu0 = CpuSeconds(pid);
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  bool shotTaken = false;
  while (Clock::now() < end) {
    m.rss = std::max(m.rss, RssKiB(pid));
    if (!shotTaken && shot) {
      shot();
      shotTaken = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  m.rss = std::max(m.rss, RssKiB(pid));
  m.cpu = CpuSeconds(pid) - cpu0;
  if (!player.Running() || cpu0 < 0) {
    std::fprintf(stderr, "bench_player: %s ended while it was measured\n", name.c_str());
    return std::nullopt;
  }
  return m;
}

void WriteWav(const fs::path& path, const std::vector<uint8_t>& pcm) {
  auto le32 = [](uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  std::ofstream out(path, std::ios::binary);
  out << "RIFF" << le32(uint32_t(36 + pcm.size())) << "WAVEfmt " << le32(16) << le16(1) << le16(2)
      << le32(kRate) << le32(kRate * kFrameBytes) << le16(kFrameBytes) << le16(16) << "data"
      << le32(uint32_t(pcm.size()));
  out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size()));
}

// The peer's first-run files, then its spectrum analyser switched on in its plug-in registry and
// its main window placed below the analyser's own window (on a display without a window manager
// windows stack where they are put). `env` starts with the display.
bool PreparePeer(const fs::path& home, const std::vector<std::string>& env, const fs::path& logs) {
  const fs::path config = home / ".config" / "audacious";
  ChildProcess first = Start({"audacious", "-Q"}, env, (logs / "peer-first-run.log").string());
  const fs::path registry = config / "plugin-registry";
  // It writes its files when it quits, once its window is up.
  const std::string findWindow =
      env.front() + " xdotool search --onlyvisible --class audacious >/dev/null 2>&1";
  WaitFor([&] { return std::system(findWindow.c_str()) == 0 || !first.Running(); },
          std::chrono::seconds(30));
  Stop(first);
  if (!fs::exists(registry)) {
    std::fprintf(stderr, "bench_player: the peer wrote no plug-in registry; it says:\n%s",
                 Slurp(logs / "peer-first-run.log").c_str());
    return false;
  }
  std::ifstream in(registry);
  std::string text, line;
  bool inSpectrum = false, switched = false;
  while (std::getline(in, line)) {
    // Each plug-in's entry starts with its kind and path ("vis /usr/lib/.../qt-spectrum.so").
    if (line.find(" /") != std::string::npos && line.ends_with(".so"))
      inSpectrum = line.ends_with("/qt-spectrum.so");
    if (inSpectrum && line.rfind("enabled ", 0) == 0) {
      line = "enabled 1";
      switched = true;
    }
    text += line + "\n";
  }
  in.close();
  if (!switched) {
    std::fprintf(stderr, "bench_player: the peer has no Qt spectrum analyser plug-in\n");
    return false;
  }
  std::ofstream(registry, std::ios::trunc) << text;

  // The main window at (0, 130), 800 × 500: Qt's saved-geometry record (version 3).
  std::string geometry;
  auto be32 = [&](int32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      geometry += char(uint32_t(v) >> shift);
  };
  auto rect = [&] { be32(0), be32(130), be32(799), be32(130 + 499); };
  be32(0x1D9D0CB);
  be32(0x00030000);
  rect();
  rect();
  be32(0);
  geometry += '\0';
  geometry += '\0';
  be32(1280);
  rect();
  std::string escaped;
  char hex[8];
  for (unsigned char c : geometry) {
    std::snprintf(hex, sizeof hex, "\\x%x", c);
    escaped += hex;
  }
  std::ofstream(config / "QtUi.conf", std::ios::trunc)
      << "[General]\ngeometry=@ByteArray(" << escaped << ")\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20;
  int display = -1;
  std::string shots;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (a == "--display" && i + 1 < argc) {
      display = std::atoi(argv[++i]);
    } else if (a == "--shots" && i + 1 < argc) {
      shots = argv[++i];
    } else {
      std::fprintf(stderr, "usage: bench_player [--seconds N] [--display N] [--shots DIR]\n");
      return 2;
    }
  }
  if (seconds < 1) seconds = 1;
  if (std::system("command -v Xvfb >/dev/null && command -v audacious >/dev/null") != 0) {
    std::fprintf(stderr, "bench_player: needs Xvfb and audacious (scripts/setup.sh)\n");
    return 1;
  }

  const TempDir dir("zub_player_bench_");
  if (display < 0) {
    display = 300 + getpid() % 600;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(display)) ||
           fs::exists("/tmp/.X" + std::to_string(display) + "-lock"))
      ++display;
  }
  const std::string displayEnv = "DISPLAY=:" + std::to_string(display);
  // Xvfb writes the display's number to the pipe once it accepts clients.
  int ready[2];
  if (pipe(ready) != 0) return 1;
  ChildProcess xvfb = Start({"Xvfb", ":" + std::to_string(display), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp", "-displayfd", std::to_string(ready[1])},
                            {}, (dir / "xvfb.log").string());
  close(ready[1]);
  pollfd wait{ready[0], POLLIN, 0};
  char answer[16] = {};
  const bool up = poll(&wait, 1, 20000) == 1 && read(ready[0], answer, sizeof answer - 1) > 0;
  close(ready[0]);
  if (!up) {
    std::fprintf(stderr, "bench_player: Xvfb did not start on :%d\n%s", display,
                 Slurp(dir / "xvfb.log").c_str());
    Stop(xvfb);
    return 1;
  }
  PulseServer server;
  if (!server.Running()) {
    std::fprintf(stderr, "bench_player: the private sound server did not start\n");
    Stop(xvfb);
    return 1;
  }

  // A first track long enough for the warm-up, the measured stretch and a margin (and a second
  // one: a disc of one track reads as a data disc).
  discimage::DiscLayout disc;
  const int trackSeconds = seconds + 20;
  disc.tracks = {{trackSeconds * 75, false}, {75 * 4, false}};
  const std::string cue = (dir / "disc.cue").string();
  std::string error;
  if (!discimage::WriteCueBin(cue, disc, &error)) {
    std::fprintf(stderr, "bench_player: %s\n", error.c_str());
    return 1;
  }
  const fs::path wav = dir / "track.wav";
  WriteWav(wav, discimage::RenderSectors(disc, discimage::TrackStarts(disc)[0], trackSeconds * 75));

  // zub's settings: the spectrum in the bars style.
  const fs::path zubHome = dir / "zub-home";
  fs::create_directories(zubHome / "config");
  setenv("XDG_CONFIG_HOME", (zubHome / "config").c_str(), 1);
  WriteNumberSetting("SpectrumType", 3);

  // No session bus: an address where none answers, so neither player forks the bus's launcher on
  // its way up, which it would never do on a desktop that has a bus.
  const std::string noBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "no-bus").string();

  const fs::path peerHome = dir / "peer-home";
  fs::create_directories(peerHome);
  const std::vector<std::string> peerEnv = {displayEnv,
                                            noBus,
                                            "PULSE_SERVER=" + server.Address(),
                                            "HOME=" + peerHome.string(),
                                            "XDG_CONFIG_HOME=" + (peerHome / ".config").string(),
                                            "XDG_DATA_HOME=" + (peerHome / ".local/share").string(),
                                            "XDG_CACHE_HOME=" + (peerHome / ".cache").string()};
  if (!PreparePeer(peerHome, peerEnv, dir)) return 1;

  const auto screenshot = [&](const std::string& name) -> std::function<void()> {
    if (shots.empty()) return {};
    return [&, name] {
      fs::create_directories(shots);
      const std::string command = displayEnv + " import -window root '" +
                                  (fs::path(shots) / (name + ".png")).string() + "'";
      if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "bench_player: no screenshot of %s\n", name.c_str());
    };
  };

  // zub, from its start to its first sound: three starts, the median counts. The last start goes
  // on playing and is measured.
  Recording recording(server.Address(), dir / "monitor.raw");
  if (!WaitFor([&] { return recording.Bytes() >= kRate * kFrameBytes / 5; },
               std::chrono::seconds(10))) {
    std::fprintf(stderr, "bench_player: the sink's monitor cannot be recorded\n");
    return 1;
  }
  std::vector<double> firstSoundMs;
  std::optional<Measured> ours;
  for (int run = 0; run < 3; ++run) {
    // Whatever the last run left on its way to the sink has arrived by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const uintmax_t startFrame = recording.Bytes() / kFrameBytes;
    ChildProcess zub =
        Start({ZUB, "--disc", cue, "--play"},
              {displayEnv, noBus, "PULSE_SERVER=" + server.Address(),
               "XDG_CONFIG_HOME=" + (zubHome / "config").string(), "HOME=" + zubHome.string()},
              (dir / "zub.log").string(), {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"});
    std::optional<uintmax_t> firstFrame;
    WaitFor(
        [&] {
          return (firstFrame = recording.FirstSound(startFrame)).has_value() || !zub.Running();
        },
        std::chrono::seconds(30));
    if (firstFrame) firstSoundMs.push_back(double(*firstFrame - startFrame) * 1000.0 / kRate);
    if (firstFrame && run == 2)
      ours = Measure(zub, recording, startFrame, seconds, "zub", screenshot("zub"));
    Stop(zub);
    if (!firstFrame) {
      std::fprintf(stderr, "bench_player: zub was not heard on the sink\n%s",
                   Slurp(dir / "zub.log").c_str());
      return 1;
    }
  }
  if (!ours) {
    std::fprintf(stderr, "%s", Slurp(dir / "zub.log").c_str());
    return 1;
  }

  // The peer on the same sink, once zub's sound has drained.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const uintmax_t peerFrame = recording.Bytes() / kFrameBytes;
  ChildProcess peer =
      Start({"audacious", "-Q", wav.string()}, peerEnv, (dir / "peer.log").string());
  const auto theirs = Measure(peer, recording, peerFrame, seconds, "the peer", screenshot("peer"));
  Stop(peer);
  Stop(xvfb);
  if (!theirs || theirs->cpu <= 0 || theirs->rss <= 0) {
    std::fprintf(stderr, "%s", Slurp(dir / "peer.log").c_str());
    return 1;
  }

  std::printf(
      "over %d s of playing: zub %.2f s CPU, %ld KiB resident; audacious %.2f s CPU, %ld "
      "KiB resident\n",
      seconds, ours->cpu, ours->rss, theirs->cpu, theirs->rss);
  std::printf("RATIO player_cpu %.2f\n", ours->cpu / theirs->cpu);
  std::printf("RATIO player_rss %.2f\n", double(ours->rss) / double(theirs->rss));
  std::printf("first sound after %.0f, %.0f and %.0f ms\n", firstSoundMs[0], firstSoundMs[1],
              firstSoundMs[2]);
  std::sort(firstSoundMs.begin(), firstSoundMs.end());
  std::printf("MS first_sound %.0f\n", firstSoundMs[1]);
  return 0;
}

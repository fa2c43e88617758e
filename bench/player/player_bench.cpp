// The whole player's cost while it plays and while it rests, and how soon it is heard.
//
// Everything runs in this process's own world: a virtual X display (Xvfb), a private sound server
// with a null sink, private settings folders. The players play the same audio on the same sink,
// one after the other, each measured as a whole process (user + system time of all its threads,
// resident memory, the times its threads went to sleep) over the same stretch, after a warm-up:
//
//   zub --disc IMAGE --play            the spectrum in the bars style
//   GTK peer: audacious -G FILE.wav    its default window with the info area's visualisation
//   Qt peer:  audacious -Q FILE.wav    its spectrum analyser plug-in on and shown
//   zub --disc IMAGE                   stopped, a disc in, the window shown
//   audacious -G -e FILE.wav           stopped, the file loaded, the window shown
//
//   RATIO player_cpu_gtk        zub's processor time playing / the GTK peer's
//   RATIO player_cpu_qtspectrum zub's processor time playing / the Qt peer's
//   RATIO player_rss            zub's largest resident size playing / the Qt peer's
//   RATIO idle_cpu              zub's processor time stopped / the GTK peer's stopped
//   RATIO idle_wakeups          zub's wake-ups stopped / the GTK peer's stopped
//   MS first_sound              from starting zub to the first sound of the track at the sink
//                               (read from the monitor's recording: a slight overestimate by the
//                               recorder's latency)
// Each is the median over the rounds (each round measures every player once). A wake-up is one
// voluntary context switch of any of the process's threads (it went to sleep, and so was woken).
//
// Usage: bench_player [--seconds N] [--rounds N] [--display N] [--shots DIR]
//   --seconds  the measured stretch of each state (10 unless given)
//   --rounds   how many rounds (3 unless given)
//   --display  the first X display number to try for Xvfb (one of its own otherwise)
//   --shots    keep a screenshot of each player while it is measured in DIR
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "player/app_settings.h"
#include "tests/audio/test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"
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

// Voluntary context switches of each thread of the process, by thread id.
std::map<std::string, long> SleepsByThread(pid_t pid) {
  std::map<std::string, long> sleeps;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        sleeps[task.path().filename().string()] = std::atol(line.c_str() + 24);
  }
  return sleeps;
}

// Wake-ups between two snapshots: threads that began meanwhile count from zero; threads that
// ended meanwhile are lost (a resting player starts and ends none).
long SleepsBetween(const std::map<std::string, long>& before,
                   const std::map<std::string, long>& after) {
  long n = 0;
  for (const auto& [tid, count] : after) {
    const auto was = before.find(tid);
    n += count - (was == before.end() ? 0 : was->second);
  }
  return n;
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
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
  double cpu = -1;     // seconds over the stretch
  long rss = -1;       // largest KiB seen over the stretch
  double wakeups = 0;  // per second
};

// Measures `player` for `seconds` once `ready` (or 30 s have passed) and after a warm-up.
std::optional<Measured> MeasureOnce(ChildProcess& player, const std::function<bool()>& ready,
                                    int seconds, const std::string& name,
                                    const std::function<void()>& shot) {
  if (!WaitFor([&] { return ready() || !player.Running(); }, std::chrono::seconds(30)) ||
      !player.Running()) {
    std::fprintf(stderr, "bench_player: %s did not come up\n", name.c_str());
    return std::nullopt;
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  Measured m;
  const pid_t pid = player.Pid();
  const auto sleeps0 = SleepsByThread(pid);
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
  m.wakeups = double(SleepsBetween(sleeps0, SleepsByThread(pid))) / seconds;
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

// Whether a window of `windowClass` is shown on the display `displayEnv` ("DISPLAY=:N").
bool WindowShown(const std::string& displayEnv, const std::string& windowClass) {
  const std::string find =
      displayEnv + " xdotool search --onlyvisible --class " + windowClass + " >/dev/null 2>&1";
  return std::system(find.c_str()) == 0;
}

// The peer's first run in `mode` ("-G", "-Q"): it writes its files when it quits, once its window
// is up. `env` starts with the display.
bool FirstRun(const std::string& mode, const fs::path& home, const std::vector<std::string>& env,
              const fs::path& log) {
  ChildProcess first = Start({"audacious", mode}, env, log.string());
  WaitFor([&] { return WindowShown(env.front(), "audacious") || !first.Running(); },
          std::chrono::seconds(30));
  Stop(first);
  if (fs::exists(home / ".config" / "audacious")) return true;
  std::fprintf(stderr, "bench_player: the peer wrote no settings; it says:\n%s",
               Slurp(log).c_str());
  return false;
}

// The Qt peer's first-run files, then its spectrum analyser switched on in its plug-in registry
// and its main window placed below the analyser's own window (on a display without a window
// manager windows stack where they are put). `env` starts with the display.
bool PreparePeer(const fs::path& home, const std::vector<std::string>& env, const fs::path& logs) {
  const fs::path config = home / ".config" / "audacious";
  const fs::path registry = config / "plugin-registry";
  FirstRun("-Q", home, env, logs / "peer-first-run.log");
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
  int seconds = 10;
  int rounds = 3;
  int display = -1;
  std::string shots;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (a == "--display" && i + 1 < argc) {
      display = std::atoi(argv[++i]);
    } else if (a == "--shots" && i + 1 < argc) {
      shots = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: bench_player [--seconds N] [--rounds N] [--display N] [--shots DIR]\n");
      return 2;
    }
  }
  if (seconds < 1) seconds = 1;
  if (rounds < 1) rounds = 1;
  if (std::system("command -v Xvfb >/dev/null && command -v audacious >/dev/null") != 0) {
    std::fprintf(stderr, "bench_player: needs Xvfb and audacious (scripts/setup.sh)\n");
    return 1;
  }

  const TempDir dir("zub_player_bench_");
  VirtualDisplay xvfb(display < 0 ? 300 + getpid() % 600 : display, "1280x1024x24",
                      (dir / "xvfb.log").string());
  if (!xvfb.Started()) {
    std::fprintf(stderr, "bench_player: Xvfb did not start\n%s", Slurp(dir / "xvfb.log").c_str());
    return 1;
  }
  const std::string displayEnv = "DISPLAY=" + xvfb.Name();
  PulseServer server;
  if (!server.Running()) {
    std::fprintf(stderr, "bench_player: the private sound server did not start\n");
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

  // Each peer in a private settings folder of its own.
  const auto peerEnvironment = [&](const fs::path& home) {
    return std::vector<std::string>{displayEnv,
                                    noBus,
                                    "PULSE_SERVER=" + server.Address(),
                                    "HOME=" + home.string(),
                                    "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                    "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                    "XDG_CACHE_HOME=" + (home / ".cache").string()};
  };
  const fs::path qtHome = dir / "peer-qt-home";
  const fs::path gtkHome = dir / "peer-gtk-home";
  fs::create_directories(qtHome);
  fs::create_directories(gtkHome);
  const std::vector<std::string> qtEnv = peerEnvironment(qtHome);
  const std::vector<std::string> gtkEnv = peerEnvironment(gtkHome);
  if (!PreparePeer(qtHome, qtEnv, dir)) return 1;
  if (!FirstRun("-G", gtkHome, gtkEnv, dir / "peer-gtk-first-run.log")) return 1;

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

  Recording recording(server.Address(), dir / "monitor.raw");
  if (!WaitFor([&] { return recording.Bytes() >= kRate * kFrameBytes / 5; },
               std::chrono::seconds(10))) {
    std::fprintf(stderr, "bench_player: the sink's monitor cannot be recorded\n");
    return 1;
  }
  const std::vector<std::string> zubEnv = {displayEnv, noBus, "PULSE_SERVER=" + server.Address(),
                                           "XDG_CONFIG_HOME=" + (zubHome / "config").string(),
                                           "HOME=" + zubHome.string()};
  const std::vector<std::string> zubUnset = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"};

  // One player playing from its start: measured once it is heard; `firstSoundMs` gets the time
  // from its start to its first sound.
  const auto measurePlaying = [&](const std::vector<std::string>& args,
                                  const std::vector<std::string>& env,
                                  const std::vector<std::string>& unset, const std::string& name,
                                  double* firstSoundMs) -> std::optional<Measured> {
    // Whatever the last run left on its way to the sink has arrived by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const uintmax_t startFrame = recording.Bytes() / kFrameBytes;
    const std::string log = (dir / (name + ".log")).string();
    ChildProcess player = Start(args, env, log, unset);
    std::optional<uintmax_t> firstFrame;
    const auto m = MeasureOnce(
        player, [&] { return (firstFrame = recording.FirstSound(startFrame)).has_value(); },
        seconds, name, screenshot(name));
    Stop(player);
    if (!m) {
      std::fprintf(stderr, "bench_player: %s was not heard on the sink\n%s", name.c_str(),
                   Slurp(log).c_str());
      return std::nullopt;
    }
    if (firstSoundMs) *firstSoundMs = double(*firstFrame - startFrame) * 1000.0 / kRate;
    return m;
  };
  // One player stopped, its window up.
  const auto measureStopped = [&](const std::vector<std::string>& args,
                                  const std::vector<std::string>& env,
                                  const std::vector<std::string>& unset, const std::string& name,
                                  const std::string& windowClass) -> std::optional<Measured> {
    const std::string log = (dir / (name + ".log")).string();
    ChildProcess player = Start(args, env, log, unset);
    const auto m = MeasureOnce(
        player, [&] { return WindowShown(displayEnv, windowClass); }, seconds, name,
        screenshot(name));
    Stop(player);
    if (!m) std::fprintf(stderr, "%s", Slurp(log).c_str());
    return m;
  };

  std::vector<double> firstSound, cpuGtk, cpuQt, rss, idleCpu, idleWakeups;
  for (int round = 0; round < rounds; ++round) {
    double ms = 0;
    const auto zub = measurePlaying({ZUB, "--disc", cue, "--play"}, zubEnv, zubUnset, "zub", &ms);
    const auto gtk =
        measurePlaying({"audacious", "-G", wav.string()}, gtkEnv, {}, "peer-gtk", nullptr);
    const auto qt =
        measurePlaying({"audacious", "-Q", wav.string()}, qtEnv, {}, "peer-qt", nullptr);
    const auto zubIdle =
        measureStopped({ZUB, "--disc", cue}, zubEnv, zubUnset, "zub-stopped", "zub");
    const auto gtkIdle = measureStopped({"audacious", "-G", "-e", wav.string()}, gtkEnv, {},
                                        "peer-gtk-stopped", "audacious");
    if (!zub || !gtk || !qt || !zubIdle || !gtkIdle || gtk->cpu <= 0 || qt->cpu <= 0 ||
        qt->rss <= 0 || gtkIdle->cpu < 0)
      return 1;
    std::printf(
        "round %d, %d s each: playing zub %.2f s CPU %ld KiB %.0f wake-ups/s, GTK peer %.2f s "
        "%ld KiB %.0f/s, Qt peer %.2f s %ld KiB %.0f/s; stopped zub %.2f s %.1f wake-ups/s, GTK "
        "peer %.2f s %.1f/s; first sound %.0f ms\n",
        round + 1, seconds, zub->cpu, zub->rss, zub->wakeups, gtk->cpu, gtk->rss, gtk->wakeups,
        qt->cpu, qt->rss, qt->wakeups, zubIdle->cpu, zubIdle->wakeups, gtkIdle->cpu,
        gtkIdle->wakeups, ms);
    std::fflush(stdout);
    firstSound.push_back(ms);
    cpuGtk.push_back(zub->cpu / gtk->cpu);
    cpuQt.push_back(zub->cpu / qt->cpu);
    rss.push_back(double(zub->rss) / double(qt->rss));
    // A peer that used no measurable time at rest counts as one clock tick.
    idleCpu.push_back(zubIdle->cpu / std::max(gtkIdle->cpu, 1.0 / double(sysconf(_SC_CLK_TCK))));
    idleWakeups.push_back(zubIdle->wakeups / std::max(gtkIdle->wakeups, 1.0 / seconds));
  }
  std::printf("RATIO player_cpu_gtk %.2f\n", Median(cpuGtk));
  std::printf("RATIO player_cpu_qtspectrum %.2f\n", Median(cpuQt));
  std::printf("RATIO player_rss %.2f\n", Median(rss));
  std::printf("RATIO idle_cpu %.2f\n", Median(idleCpu));
  std::printf("RATIO idle_wakeups %.2f\n", Median(idleWakeups));
  std::printf("MS first_sound %.0f\n", Median(firstSound));
  return 0;
}

// The processor time that playing costs: zubctl play on a private sound server's null sink,
// against pacat playing the same samples on the same sink, each a child process measured whole
// (user + system time of all its threads, from wait4).
//
//   RATIO play_cpu_vs_pacat      zubctl play --bypass (reader, ring buffer, wave output)
//   RATIO play_fx_cpu_vs_pacat   zubctl play with the player's start settings (every stage on)
//
// Usage: bench_playcpu [SECONDS] (60 unless given).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/audio/test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdisc/disc_image.h"

namespace {

// Runs argv with PULSE_SERVER set, output discarded; answers the child's processor seconds, or
// a negative value when it failed.
double ChildCpuSeconds(const std::vector<std::string>& args, const std::string& server) {
  ChildProcess child(args, {.env = {"PULSE_SERVER=" + server}, .out = "/dev/null"});
  child.Wait();
  return child.Succeeded() ? child.CpuSeconds() : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  if (seconds < 1) {
    std::fprintf(stderr, "usage: bench_playcpu [SECONDS]\n");
    return 2;
  }
  PulseServer server;
  if (!server.Running()) {
    std::fprintf(stderr, "bench_playcpu: the private sound server did not start\n");
    return 1;
  }
  const TempDir dir("zub_playcpu_");
  discimage::DiscLayout disc;
  // The disc's last track ends one sector before the lead-out.
  disc.tracks = {{seconds * 75 + 1, false}};
  const std::string cue = (dir / "disc.cue").string();
  std::string error;
  if (!discimage::WriteCueBin(cue, disc, &error)) {
    std::fprintf(stderr, "bench_playcpu: %s\n", error.c_str());
    return 1;
  }
  const std::vector<uint8_t> samples =
      discimage::RenderSectors(disc, discimage::TrackStarts(disc)[0], seconds * 75);
  const std::string raw = (dir / "track.raw").string();
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()),
             static_cast<std::streamsize>(samples.size()));

  const double pacat = ChildCpuSeconds(
      {"pacat", "--raw", "--format=s16le", "--rate=44100", "--channels=2", "--device=zubtest", raw},
      server.Address());
  const double bypass = ChildCpuSeconds({ZUBCTL, "--disc", cue, "play", "--track", "1", "--bypass"},
                                        server.Address());
  const double fx =
      ChildCpuSeconds({ZUBCTL, "--disc", cue, "play", "--track", "1"}, server.Address());
  if (pacat <= 0 || bypass < 0 || fx < 0) {
    std::fprintf(stderr, "bench_playcpu: a player failed (pacat %.3f, bypass %.3f, fx %.3f)\n",
                 pacat, bypass, fx);
    return 1;
  }
  std::printf("CPU seconds for %d s of play: pacat %.3f, zubctl --bypass %.3f, zubctl %.3f\n",
              seconds, pacat, bypass, fx);
  std::printf("RATIO play_cpu_vs_pacat %.2f\n", bypass / pacat);
  std::printf("RATIO play_fx_cpu_vs_pacat %.2f\n", fx / pacat);
  return 0;
}

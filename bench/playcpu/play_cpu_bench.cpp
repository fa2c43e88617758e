// The processor time that playing costs: zubctl play on a private sound server's null sink,
// against pacat playing the same samples on the same sink, each a child process measured whole
// (user + system time of all its threads, from wait4).
//
//   RATIO play_cpu_vs_pacat             zubctl play --bypass (reader, ring buffer, wave output)
//   RATIO play_fx_cpu_vs_pacat          zubctl play with the player's start settings (every stage on)
//   RATIO play_fx_extra_vs_stage_cost   what the start settings add to playing, against what the
//                                       stages themselves cost on the same audio: zubctl render
//                                       with them less zubctl render --bypass (at most 1 when
//                                       playing adds nothing of its own to the stages' work)
//
// Each round plays with the three players one after the other (and renders twice); the figures
// are the medians of the rounds, so that one disturbed run does not decide.
//
// Usage: bench_playcpu [SECONDS [ROUNDS]] (60 seconds, 3 rounds unless given).
#include <algorithm>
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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (seconds < 1 || rounds < 1) {
    std::fprintf(stderr, "usage: bench_playcpu [SECONDS [ROUNDS]]\n");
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
  const std::string wav = (dir / "render.wav").string();

  enum { kPacat, kBypass, kEffects, kPlayers };
  const std::vector<std::vector<std::string>> players = {
      {"pacat", "--raw", "--format=s16le", "--rate=44100", "--channels=2", "--device=zubtest", raw},
      {ZUBCTL, "--disc", cue, "play", "--track", "1", "--bypass"},
      {ZUBCTL, "--disc", cue, "play", "--track", "1"}};
  const std::vector<std::string> render = {ZUBCTL, "--disc", cue,   "render",
                                           "--track", "1",   "--out", wav};
  std::vector<std::string> renderBypass = render;
  renderBypass.push_back("--bypass");
  std::vector<std::vector<double>> cpu(kPlayers);
  std::vector<double> stageCost;
  for (int round = 1; round <= rounds; ++round) {
    std::vector<double> played;
    for (const auto& player : players)
      played.push_back(ChildCpuSeconds(player, server.Address()));
    const std::vector<double> rendered = {ChildCpuSeconds(render, server.Address()),
                                          ChildCpuSeconds(renderBypass, server.Address())};
    if (played[kPacat] <= 0 || played[kBypass] < 0 || played[kEffects] < 0 || rendered[0] < 0 ||
        rendered[1] < 0) {
      std::fprintf(stderr,
                   "bench_playcpu: a player failed (pacat %.3f, bypass %.3f, fx %.3f, render "
                   "%.3f, render --bypass %.3f)\n",
                   played[kPacat], played[kBypass], played[kEffects], rendered[0], rendered[1]);
      return 1;
    }
    for (int p = 0; p < kPlayers; ++p)
      cpu[p].push_back(played[p]);
    stageCost.push_back(rendered[0] - rendered[1]);
    std::printf(
        "round %d, CPU seconds for %d s: pacat %.3f, zubctl --bypass %.3f, zubctl %.3f; "
        "the stages on the same audio %.3f\n",
        round, seconds, played[kPacat], played[kBypass], played[kEffects], stageCost.back());
  }
  const double pacat = Median(cpu[kPacat]);
  const double bypass = Median(cpu[kBypass]);
  const double fx = Median(cpu[kEffects]);
  const double stages = Median(stageCost);
  std::printf("medians: pacat %.3f, zubctl --bypass %.3f, zubctl %.3f, the stages %.3f\n", pacat,
              bypass, fx, stages);
  std::printf("RATIO play_cpu_vs_pacat %.2f\n", bypass / pacat);
  std::printf("RATIO play_fx_cpu_vs_pacat %.2f\n", fx / pacat);
  if (stages > 0) std::printf("RATIO play_fx_extra_vs_stage_cost %.2f\n", (fx - bypass) / stages);
  return 0;
}

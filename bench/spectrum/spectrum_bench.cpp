// Times one ProcessPCMBlock of the main window's spectrum (2048 points, 329 columns), drawing
// included, for each style, on a block of music-like sound. The peer is the time the block must
// fit in: one 30 ms connector tick. Prints each time in microseconds and
// "RATIO spectrum-<style> <time / 30 ms>".
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench/common/recording_reporter.h"
#include "vis/main_window_displays.h"

namespace {

constexpr int kFrames = 2048;
constexpr double kTickSeconds = 0.030;
const char* const kStyles[] = {"dots", "lines", "vlines", "bars", "peaks", "scroll"};

// A few harmonics over soft noise, different in the two channels, seeded.
std::vector<int16_t> MusicBlock(int variant) {
  std::mt19937 rng(1234 + variant);
  std::normal_distribution<double> noise(0.0, 600.0);
  std::vector<int16_t> block(2 * kFrames);
  for (int i = 0; i < kFrames; ++i) {
    double v = 0;
    for (int h = 1; h <= 8; ++h) {
      v += 9000.0 / h * std::sin(2.0 * std::numbers::pi * (110.0 + 7 * variant) * h * i / 44100.0);
    }
    const double l = v + noise(rng), r = 0.8 * v + noise(rng);
    block[2 * i] = static_cast<int16_t>(std::lround(std::clamp(l, -32768.0, 32767.0)));
    block[2 * i + 1] = static_cast<int16_t>(std::lround(std::clamp(r, -32768.0, 32767.0)));
  }
  return block;
}

void Block(benchmark::State& state, int kind) {
  PeakTimerService timer(true);
  TMMSpectrum spectrum(&timer);
  SetupMainWindowSpectrum(spectrum);
  spectrum.SetKind(kind);
  // Alternating blocks keep the decay and the peaks moving as with real music.
  const std::vector<int16_t> blocks[2] = {MusicBlock(0), MusicBlock(1)};
  int i = 0;
  for (auto _ : state) {
    spectrum.ProcessPCMBlock(blocks[i].data());
    i ^= 1;
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int kind = 0; kind < 6; ++kind) {
    benchmark::RegisterBenchmark((std::string("spectrum-") + kStyles[kind]).c_str(), Block, kind)
        ->MinTime(0.5);
  }
  std::map<std::string, double> seconds = RunRecordedBenchmarks(argc, argv);
  for (int kind = 0; kind < 6; ++kind) {
    const std::string name = std::string("spectrum-") + kStyles[kind];
    const double perBlock = seconds[name + "/min_time:0.500"];
    std::printf("%s %.1f us\n", name.c_str(), perBlock * 1e6);
  }
  for (int kind = 0; kind < 6; ++kind) {
    const std::string name = std::string("spectrum-") + kStyles[kind];
    const double perBlock = seconds[name + "/min_time:0.500"];
    std::printf("RATIO %s %.4f\n", name.c_str(), perBlock / kTickSeconds);
  }
  return 0;
}

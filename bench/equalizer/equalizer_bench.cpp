// Pulls 8192-byte buffers of 44.1 kHz 16-bit stereo through the equalizer with the panel's ten
// bands (FFT length 1024, mixed gains) and reports how many times faster than real time it runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/common/recording_reporter.h"
#include "dsp/equalizer.h"

namespace {

// Times one equalizer pull per iteration on a buffer of fixed noise, then turns the recorded time
// into a real-time factor. The filters, format and buffer size are set before the chain is opened
// and started, so the timed loop holds only the refill and the pull.
constexpr uint32_t kBufferBytes = 8192;
constexpr double kBytesPerSecond = 44100.0 * 4;

void EqualizerPull(benchmark::State& state) {
  TMMEqualizer eq;
  eq.SetFFTLength(1024);
  const float edges[11] = {0, 120, 250, 460, 800, 2000, 4500, 9000, 13000, 18025, 22050};
  const float gains[10] = {6, 4, 2, 0, -2, -4, 0, 3, 5, 1};
  for (int i = 0; i < 10; ++i)
    eq.Filters().Add(edges[i], edges[i + 1], gains[i]);
  const TWaveFormatEx format = MakePCMFormat(16, 2, 44100);
  eq.SetWaveFormat(&format);
  eq.SetBufferSize(kBufferBytes);
  eq.ChainOpen();
  eq.ChainStart();

  std::mt19937 rng(1);
  std::uniform_int_distribution<int> dist(-8000, 8000);
  std::vector<int16_t> input(kBufferBytes / 2);
  for (int16_t& s : input)
    s = static_cast<int16_t>(dist(rng));
  WaveHdrPtr hdr = AllocWaveHdr(kBufferBytes);
  for (auto _ : state) {
    // Refilling gives each pull the same samples, whatever the last one left in the buffer; the
    // copy counts in the measured time.
    std::memcpy(hdr->lpData, input.data(), kBufferBytes);
    hdr->dwBytesRecorded = kBufferBytes;
    bool more = true;
    eq.BufferLoad(hdr.get(), more);
    benchmark::DoNotOptimize(hdr->lpData);
  }
  eq.ChainClose();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferBytes);
}
BENCHMARK(EqualizerPull)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, double> seconds = RunRecordedBenchmarks(argc, argv);
  // The key must match the registered name with its MinTime suffix; a missing entry reads as 0 and
  // prints 0.0.
  const double secondsPerBuffer = seconds["EqualizerPull/min_time:1.000"];
  // 8192 / 176400 is about 46.4 ms of audio, so 0.1 ms per buffer would print 464.4.
  const double audioSeconds = kBufferBytes / kBytesPerSecond;
  std::printf("RTF equalizer %.1f\n", secondsPerBuffer > 0 ? audioSeconds / secondsPerBuffer : 0.0);
  return 0;
}

// Times the 1024-point complex and the 2048-point real forward transforms against FFTW's
// single-precision transforms with measured plans, and prints ours/FFTW for each.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/common/recording_reporter.h"
#include "vis/fft.h"

namespace {

// Runs four benchmarks, ours and FFTW's for each of two transform sizes, and divides their
// recorded times. Setup, planning and noise generation stay outside the timed loops, which copy
// the input, transform it in place and keep the result from being optimised away. The names
// registered with BENCHMARK are the keys by which main finds the times.
constexpr int kComplexBits = 10;  // 1024 points
constexpr int kRealBits = 11;     // 2048 points

std::vector<float> Noise(size_t count) {
  // The fixed seed gives both sides of a pair identical input, since they ask for equal lengths.
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(count);
  for (float& f : v)
    f = dist(rng);
  return v;
}

// Each iteration restores the input first (the transforms work in place); both sides pay the
// same copy.
void OursComplex(benchmark::State& state) {
  const ComplexFFTPtr fft = InitComplexFFT(kComplexBits);
  // A complex point takes two floats, so 2 << 10 gives 2048 floats for 1024 points.
  const std::vector<float> input = Noise(2 << kComplexBits);
  alignas(64) static float data[2 << kComplexBits];
  for (auto _ : state) {
    std::memcpy(data, input.data(), sizeof(data));
    DoComplexFFT(fft.get(), data, 1);
    benchmark::DoNotOptimize(data);
  }
}

void FftwComplex(benchmark::State& state) {
  const int n = 1 << kComplexBits;
  auto* data = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * n));
  // Measuring overwrites the array while planning, so the input is copied in only afterwards.
  // Passing data twice makes the transform in place.
  fftwf_plan plan = fftwf_plan_dft_1d(n, data, data, FFTW_FORWARD, FFTW_MEASURE);
  const std::vector<float> input = Noise(2 * n);
  for (auto _ : state) {
    std::memcpy(data, input.data(), sizeof(fftwf_complex) * n);
    fftwf_execute(plan);
    benchmark::DoNotOptimize(data);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(data);
}

void OursReal(benchmark::State& state) {
  const RealFFTPtr fft = InitRealFFT(kRealBits);
  const std::vector<float> input = Noise(1 << kRealBits);
  alignas(64) static float data[1 << kRealBits];
  for (auto _ : state) {
    std::memcpy(data, input.data(), sizeof(data));
    DoRealFFT(fft.get(), data, 1);
    benchmark::DoNotOptimize(data);
  }
}

// FFTW's in-place real-to-complex layout needs N + 2 floats.
void FftwReal(benchmark::State& state) {
  const int n = 1 << kRealBits;
  // 2048 real samples give 1025 complex bins, which fill 2050 floats; the loop's copy sets only
  // the first 2048.
  auto* data = static_cast<float*>(fftwf_malloc(sizeof(float) * (n + 2)));
  fftwf_plan plan =
      fftwf_plan_dft_r2c_1d(n, data, reinterpret_cast<fftwf_complex*>(data), FFTW_MEASURE);
  const std::vector<float> input = Noise(n);
  for (auto _ : state) {
    std::memcpy(data, input.data(), sizeof(float) * n);
    fftwf_execute(plan);
    benchmark::DoNotOptimize(data);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(data);
}

BENCHMARK(OursComplex)->MinTime(1.0);
BENCHMARK(FftwComplex)->MinTime(1.0);
BENCHMARK(OursReal)->MinTime(1.0);
BENCHMARK(FftwReal)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, double> seconds = RunRecordedBenchmarks(argc, argv);
  // Below 1 means ours is faster: 3 µs against 2 µs gives 1.500. A peer without a recorded time
  // reads as 0 and yields 0 instead of a division by zero.
  auto ratio = [&](const char* ours, const char* peer) {
    const double a = seconds[ours], b = seconds[peer];
    return b > 0 ? a / b : 0.0;
  };
  std::printf("RATIO fft-complex-1024 %.3f\n",
              ratio("OursComplex/min_time:1.000", "FftwComplex/min_time:1.000"));
  std::printf("RATIO fft-real-2048 %.3f\n",
              ratio("OursReal/min_time:1.000", "FftwReal/min_time:1.000"));
  return 0;
}

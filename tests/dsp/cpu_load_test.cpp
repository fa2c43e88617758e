// The "CPU" gauge's reading of /proc/stat, and the panel's Timer1 refresh of both gauges.
#include "dsp/cpu_load.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "dsp/dsp_panel.h"
#include "tests/support/temp_dir.h"

namespace {

void WriteStat(const std::filesystem::path& file, const std::string& cpuLine) {
  std::ofstream(file) << cpuLine << "\ncpu0 1 2 3 4 5 6 7 8 0 0\nintr 12345\n";
}

TEST(CpuLoad, ShareOfNonIdleTimeSinceTheLastSample) {
  const TempDir dir("zub_cpu_");
  const auto stat = dir / "stat";
  const struct {
    const char* line;
    int32_t percent;
  } steps[] = {
      {"cpu  100 0 100 800 0 0 0 0 0 0", 0},     // the first sample: since construction
      {"cpu  150 0 100 850 0 0 0 0 0 0", 50},    // 50 busy of 100
      {"cpu  150 10 110 880 20 5 5 0 0 0", 38},  // 30 busy (iowait is idle) of 80
      {"cpu  150 10 110 980 20 5 5 0 7 7", 0},   // guest time is already in user
      {"cpu  150 10 110 980 20 5 5 0 7 7", 0},   // no time passed
      {"cpu  250 10 110 980 20 5 5 0 7 7", 100},
      {"cpu  250 10 110", 0},        // no idle column: unreadable
      {"cpu  260 10 110 990", 0},    // no base to compare with
      {"cpu  270 10 110 1000", 50},  // older kernels: four columns
  };
  WriteStat(stat, "cpu  100 0 100 800 0 0 0 0 0 0");
  CpuLoad load(stat);
  for (const auto& s : steps) {
    WriteStat(stat, s.line);
    EXPECT_EQ(load.Sample(), s.percent) << s.line;
  }
  CpuLoad missing(dir / "none");
  EXPECT_EQ(missing.Sample(), 0);
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// One busy thread on a machine of N processors reads at least its own share (100/N percent of
// the time it really ran); other programs may add to it, never take from it.
TEST(CpuLoad, ABusyThreadShowsOnTheGauge) {
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  DspPanel panel;
  panel.Timer1Timer();  // starts the period
  std::atomic<bool> stop{false};
  std::atomic<double> busySeconds{0};
  const auto start = std::chrono::steady_clock::now();
  std::thread busy([&] {
    const double begin = ThreadCpuSeconds();
    volatile uint64_t spin = 0;
    while (!stop.load(std::memory_order_relaxed))
      spin = spin + 1;
    busySeconds = ThreadCpuSeconds() - begin;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  stop = true;
  busy.join();
  panel.Timer1Timer();
  const double wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double ownShare = 100.0 * busySeconds / (wallSeconds * processors);
  // The kernel counts in ticks (10 ms): allow a few of them.
  const double tickSlack = 100.0 * 0.04 / (wallSeconds * processors);
  EXPECT_GE(panel.Cpu(), ownShare - tickSlack - 1) << "own share " << ownShare << " %";
  EXPECT_LE(panel.Cpu(), 100);
  EXPECT_GT(ownShare, 0.0);
  // Nothing plays, so the DSP gauge stays at 0.
  EXPECT_EQ(panel.DspGauge(), 0);
}

}  // namespace

// The displays with the peak timer running on its own thread while blocks are analysed and drawn
// on this one, as in the player.
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vis/main_window_displays.h"

namespace {
using namespace std::chrono_literals;

// Interleaves the same sine in both channels, at 23 cycles per 2048 frames. A quarter cycle takes
// about 22 frames, so even a 50-frame block reaches nearly the full amplitude. Amplitude 0 gives
// silence.
std::vector<int16_t> ToneBlock(size_t frames, double amplitude) {
  std::vector<int16_t> block(2 * frames);
  for (size_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2.0 * std::numbers::pi * 23.0 * i / 2048.0);
    block[2 * i] = block[2 * i + 1] = static_cast<int16_t>(std::lround(v));
  }
  return block;
}

template <class Done>
bool WaitFor(Done done, std::chrono::milliseconds limit) {
  // The steady clock keeps the limit independent of changes to the system time. The condition is
  // tested before the deadline, so it runs at least once.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}
}  // namespace

TEST(DisplayThreads, SpectrumPeaksFallBackWhileBlocksArrive) {
  PeakTimerService service;
  TMMSpectrum spectrum(&service);
  SetupMainWindowSpectrum(spectrum);
  spectrum.SetKind(skBars);
  spectrum.SetPeakDelay(2);
  const auto loud = ToneBlock(2048, 30000), quiet = ToneBlock(2048, 0);
  for (int i = 0; i < 60; ++i) {
    spectrum.ProcessPCMBlock(i % 3 ? loud.data() : quiet.data());
    // Changes the speed while blocks keep coming: to 1 at i = 10 and 50, to 0 at i = 30.
    if (i % 20 == 10) spectrum.SetPeakSpeed(i % 40 == 10 ? 1 : 0);
    std::this_thread::sleep_for(2ms);
  }
  spectrum.SetPeakSpeed(1);
  spectrum.ProcessPCMBlock(loud.data());
  // Each poll also feeds a silent block, so waiting keeps the display working. The bar list ends
  // at the first negative FirstColumn, and Peak is read with load() because the timer thread can
  // change it meanwhile.
  auto allFallen = [&] {
    spectrum.ProcessPCMBlock(quiet.data());
    for (const TMMSpectrumBar* b = spectrum.Bars(); b->FirstColumn >= 0; ++b) {
      if (b->Peak.load() > 0) return false;
    }
    return true;
  };
  EXPECT_TRUE(WaitFor(allFallen, 5000ms));
}

TEST(DisplayThreads, LevelPeakFallsBackAndIsRedrawn) {
  PeakTimerService service;
  TMMLevel level(&service);
  SetupMainWindowLevel(level, chLeft);
  level.SetPeakDelay(2);
  const auto loud = ToneBlock(50, 32000), quiet = ToneBlock(50, 0);
  for (int i = 0; i < 40; ++i) {
    level.ProcessPCMBlock(i % 4 ? loud.data() : quiet.data());
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_GT(level.Peak(), 20);
  int paints = 0;
  // The counter is a plain int, which relies on painting happening on this thread, from within the
  // block calls.
  level.OnPaint = [&](void*) { ++paints; };
  auto fallen = [&] {
    level.ProcessPCMBlock(quiet.data());
    return level.Peak() == 0 && level.Level() == 0;
  };
  EXPECT_TRUE(WaitFor(fallen, 5000ms));
  EXPECT_GT(paints, 10);  // every spot the peak fell was shown
}

// The player's chain below its source (ring buffer, the effect stages, the plug-in slots, the wave
// output): rendered into a WAV file, and played in real time on a private sound server.
#include "player/playback_chain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dispatcher.h"
#include "tests/audio/test_support.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint32_t kBytesPerSecond = 44100 * 4;

// Pumps the main loop for `ms` milliseconds.
void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

TEST(PlaybackChainRender, BypassedChainRendersTheSourceBytesExactly) {
  mainloop::BindMainThread();
  const TempDir folder("zubchain.");
  const std::string path = (folder / "track.wav").string();
  const uint64_t total = 3 * 44100 * 4 + 2352;  // not a whole number of buffers
  {
    SynthSource source(total);
    source.SetChunkBytes(26 * 2352);  // the reader's block
    PlaybackChain chain(&source, MakeWavFileWaveOutDriver(path), 0, true,
                        PlaybackChain::Pace::Render);
    std::atomic<bool> stopped{false};
    chain.Out().SetOnStop([&](TComponent*) { stopped = true; });
    chain.Out().Start();
    ASSERT_TRUE(PumpUntil([&] { return stopped.load(); }, 20000));
  }
  const std::string file = Slurp(path);
  ASSERT_EQ(file.size(), 44 + total);
  std::vector<char> want(total);
  Synthesize(want.data(), 0, static_cast<uint32_t>(total));
  EXPECT_EQ(std::memcmp(file.data() + 44, want.data(), total), 0);
}

class PlaybackChainPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    mainloop::BindMainThread();
    ASSERT_TRUE(PulseServer::Shared().Running()) << "the private sound server did not start";
  }
};

TEST_F(PlaybackChainPulse, SteadyPlayKeepsTimeAndAllocatesNothingOnTheAudioThreads) {
  // The player's whole chain below the reader, effect stages switched on. The stream is quiet
  // enough that no stage clips: a clipped block is reported to the main thread, which is not
  // the steady path.
  SynthSource source(60ull * kBytesPerSecond);
  source.SetAttenuationBits(3);
  PlaybackChain chain(&source, MakePulseWaveOutDriver());
  std::atomic<int> stops{0};
  chain.Out().SetOnStop([&](TComponent*) { ++stops; });
  chain.Out().Start();
  // The position is what has been heard: it moves once the sink's latency has passed, and from
  // then on keeps time with the clock.
  ASSERT_TRUE(PumpUntil([&] { return chain.Out().Position() > 0; }, 10000));
  const auto started = std::chrono::steady_clock::now();
  const int32_t startPosition = chain.Out().Position();
  PumpFor(2000);
  StartCountingOtherThreadsNew();
  PumpUntil([&] { return std::chrono::steady_clock::now() - started >= std::chrono::seconds(10); },
            20000);
  const long allocations = StopCountingOtherThreadsNew();
  const int32_t position = chain.Out().Position();
  // Compared with the time that really passed, so a slow pump on a loaded machine is no fault.
  const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
  EXPECT_EQ(allocations, 0) << "operator new on the audio threads while playing";
  EXPECT_GE(elapsedMs, 10000);
  EXPECT_NEAR(position - startPosition, elapsedMs, 50);
  chain.Out().Stop();
  // A done-handler running at that moment holds the stop up until it returns; the stop then
  // finishes from the main loop.
  PumpUntil([&] { return stops.load() > 0; }, 10000);
  EXPECT_EQ(stops.load(), 1);
  EXPECT_NEAR(chain.Out().StopPosition(), position, 50);
}

}  // namespace

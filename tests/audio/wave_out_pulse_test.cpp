// The whole playback path on a real sound server: a synthesised source, the ring buffer and the
// wave output playing on a private PulseAudio server's null sink, whose monitor shows what was
// really played.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "audio/ring_buffer.h"
#include "audio/wave_out.h"
#include "platform/app_error.h"
#include "platform/dispatcher.h"
#include "tests/audio/test_support.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint32_t kBytesPerSecond = 44100 * 4;

// The player's chain without the effects: source → ring buffer → wave output.
struct PlayerChain {
  explicit PlayerChain(uint64_t totalBytes) : source(totalBytes) {
    ring.SetQueueMode(qmRead);
    ring.SetNumBuffers(50);
    ring.SetBufferSize(50000);
    ring.SetInput(&source);
    out.SetNumBuffers(40);
    out.SetBufferSize(8192);
    out.SetCallBackMode(cmThread);
    out.SetTimeFormat(tfMillisecond);
    out.SetInput(&ring);
    out.SetOnStop([this](TComponent*) { ++stops; });
    out.SetOnBufferReady([this](TMMDSPComponent*, PWaveHdr h) { pushed += h->dwBufferLength; });
  }
  ~PlayerChain() { out.Close(); }

  SynthSource source;
  TMMRingBuffer ring;
  TMMWaveOut out;
  std::atomic<int> stops{0};
  std::atomic<uint64_t> pushed{0};
};

class WaveOutPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    mainloop::BindMainThread();
    ASSERT_TRUE(PulseServer::Shared().Running()) << "the private sound server did not start";
  }
};

// Pumps the main loop for `ms` milliseconds.
void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

TEST_F(WaveOutPulse, TheNullSinkPlaysExactlyTheSourceSamples) {
  const uint64_t total = 3 * kBytesPerSecond;
  MonitorRecorder recorder(PulseServer::Shared().Address());
  {
    PlayerChain chain(total);
    EXPECT_EQ(chain.out.ProductName().empty(), false);
    chain.out.Start();
    ASSERT_TRUE(PumpUntil([&] { return chain.stops.load() == 1; }, 10000));
    EXPECT_EQ(chain.pushed.load(), total);
  }
  const std::vector<char> rec = recorder.FinishAfterTheSound();
  const size_t frames = rec.size() / 4;
  auto left = [&](size_t i) {
    int16_t v;
    std::memcpy(&v, rec.data() + i * 4, 2);
    return v;
  };
  auto right = [&](size_t i) {
    int16_t v;
    std::memcpy(&v, rec.data() + i * 4 + 2, 2);
    return v;
  };
  size_t first = 0;
  while (first < frames && left(first) == 0 && right(first) == 0)
    ++first;
  ASSERT_LT(first, frames) << "the monitor heard nothing";
  // The monitor may drop the first milliseconds: locate the first frame heard in the stream.
  const int64_t start = left(first) - 1000;
  ASSERT_GE(start, 0);
  ASSERT_LT(start, 44100 / 10) << "more than 100 ms missing at the start";
  const uint64_t totalFrames = total / 4;
  uint64_t compared = 0;
  for (uint64_t f = static_cast<uint64_t>(start); f < totalFrames; ++f, ++compared) {
    const size_t i = first + (f - static_cast<uint64_t>(start));
    ASSERT_LT(i, frames) << "the recording ends early";
    ASSERT_EQ(left(i), SynthLeft(f)) << "frame " << f;
    ASSERT_EQ(right(i), SynthRight(f)) << "frame " << f;
  }
  EXPECT_GT(compared, totalFrames * 9 / 10);
}

TEST_F(WaveOutPulse, PauseHoldsThePositionAndRestartGoesOn) {
  PlayerChain chain(60ull * kBytesPerSecond);
  chain.out.Start();
  PumpFor(1000);
  chain.out.Pause();
  PumpFor(100);
  const int32_t paused = chain.out.Position();
  PumpFor(700);
  const int32_t later = chain.out.Position();
  EXPECT_NEAR(later, paused, 15);
  chain.out.Restart();
  // The position is what has been heard: it goes on once the sink has the sound again (its
  // latency later, more on a loaded server), and from then on keeps time with the clock.
  ASSERT_TRUE(PumpUntil([&] { return chain.out.Position() > later; }, 10000));
  const auto resumed = std::chrono::steady_clock::now();
  const int32_t resumedAt = chain.out.Position();
  PumpFor(1000);
  const auto playedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - resumed)
                            .count();
  EXPECT_NEAR(chain.out.Position(), resumedAt + playedMs, 60);
  // Stop mid-track: the chain stops, OnStop fires once, the device stays open until Close.
  chain.out.Stop();
  EXPECT_EQ(chain.stops.load(), 1);
  EXPECT_FALSE(chain.ring.IsStarted());
  EXPECT_EQ(chain.out.State(), static_cast<uint32_t>(wosOpened));
  chain.out.Close();
  EXPECT_EQ(chain.out.State(), static_cast<uint32_t>(wosClosed));
  EXPECT_FALSE(chain.ring.IsOpen());
}

TEST_F(WaveOutPulse, AKilledServerReportsAnErrorAndStops) {
  PulseServer doomed;
  ASSERT_TRUE(doomed.Running());
  const ScopedEnv toDoomed("PULSE_SERVER", doomed.Address());
  std::vector<std::string> shown;
  SetApplicationErrorHandler([&](const std::string& m) { shown.push_back(m); });
  {
    PlayerChain chain(60ull * kBytesPerSecond);
    chain.out.Start();
    PumpFor(1000);
    doomed.Kill();
    std::string positionError;
    const bool stopped = PumpUntil(
        [&] {
          try {
            chain.out.Position();
          } catch (const EMMWaveOutError& e) {
            positionError = e.what();
          }
          return chain.stops.load() == 1 && !shown.empty();
        },
        10000);
    EXPECT_TRUE(stopped);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().rfind("WaveOut", 0), 0u) << shown.front();
    EXPECT_TRUE(PumpUntil([&] { return chain.out.State() == wosClosed; }, 5000));
    if (!positionError.empty()) {
      EXPECT_EQ(positionError.rfind("WaveOutGetPosition:\n\r", 0), 0u);
    }
  }
  SetApplicationErrorHandler({});
}

}  // namespace

namespace {

TEST(WaveOutNoServer, WithoutASoundServerThereIsNoDeviceToOpen) {
  mainloop::BindMainThread();
  {
    const ScopedEnv noServer("PULSE_SERVER", "unix:/nonexistent/zub/native");
    SynthSource source(kBytesPerSecond);
    TMMWaveOut out;
    out.SetInput(&source);
    EXPECT_EQ(out.NumDevs(), 0);
    EXPECT_EQ(out.DeviceID(), InvalidId);
    try {
      out.Start();
      ADD_FAILURE() << "Start succeeded without a server";
    } catch (const EMMWaveOutError& e) {
      EXPECT_STREQ(e.what(), "No wave audio playing device found");
    }
    EXPECT_EQ(out.State(), static_cast<uint32_t>(wosClosed));
  }
}

// The driver keeps its connection to the server between calls: a server that went away leaves no
// sink to list, and the server answering after it is listed, and played on, over a new
// connection.
TEST(WaveOutPulseDriver, AfterTheServerWentAwayTheNextOneIsListedAndPlayedOnANewConnection) {
  mainloop::BindMainThread();
  const std::shared_ptr<WaveOutDriver> driver = MakePulseWaveOutDriver();
  PulseServer first;
  ASSERT_TRUE(first.Running());
  {
    const ScopedEnv env("PULSE_SERVER", first.Address());
    EXPECT_EQ(driver->NumDevs(), 1);
    first.Kill();
    EXPECT_EQ(driver->NumDevs(), 0);
  }
  PulseServer second;
  ASSERT_TRUE(second.Running());
  ASSERT_TRUE(second.AddNullSink("zubextra", "Extra"));
  const ScopedEnv env("PULSE_SERVER", second.Address());
  EXPECT_EQ(driver->NumDevs(), 2);
  SynthSource source(kBytesPerSecond);
  TMMWaveOut out(driver);
  out.SetCallBackMode(cmThread);
  out.SetTimeFormat(tfMillisecond);
  out.SetInput(&source);
  std::atomic<int> stops{0};
  out.SetOnStop([&](TComponent*) { ++stops; });
  out.Start();
  ASSERT_TRUE(PumpUntil([&] { return stops.load() > 0; }, 30000));
  EXPECT_GE(out.StopPosition(), 900);
  out.Close();
}

}  // namespace

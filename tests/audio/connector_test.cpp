#include "audio/connector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "audio/component.h"
#include "platform/dispatcher.h"
#include "platform/event.h"

namespace {

using namespace std::chrono_literals;

// A display that records what the connector hands it.
class FakeDisplay : public TComponent, public TMMDisplay {
 public:
  explicit FakeDisplay(int32_t bytesPerBlock) : bytesPerBlock_(bytesPerBlock) {}
  void AssignWaveFormat(const TWaveFormatEx* format) override {
    ++assigns;
    format_ = *format;
  }
  void ProcessPCMBlock(const void* pcm) override {
    const auto* p = static_cast<const uint8_t*>(pcm);
    blocks.emplace_back(p, p + bytesPerBlock_);
  }
  void ClearDisplay() override { ++clears; }
  int32_t BytesPerBlock() const override { return bytesPerBlock_; }
  bool AtRest() const override { return atRest; }

  std::vector<std::vector<uint8_t>> blocks;
  bool atRest = false;
  int clears = 0;
  int assigns = 0;
  TWaveFormatEx format_{};

 private:
  int32_t bytesPerBlock_;
};

class Source : public TMMDSPComponent {
 public:
};

constexpr int32_t kBufferBytes = 8192;
constexpr int32_t kLevelBlock = 200;

// A played buffer followed by the one that starts playing with it; their bytes are a pattern
// that tells every offset (and the two buffers) apart.
struct PlayedPair {
  WaveHdrPtr done = AllocWaveHdr(kBufferBytes);
  WaveHdrPtr next = AllocWaveHdr(kBufferBytes);
  explicit PlayedPair(uint8_t seed) {
    for (WaveHdr* h : {done.get(), next.get()}) {
      h->dwBytesRecorded = kBufferBytes;
      for (int32_t i = 0; i < kBufferBytes; ++i)
        h->lpData[i] = static_cast<char>((i * 7 + seed + (h == next.get() ? 100 : 0)) % 251);
    }
    done->NextHeader = next.get();
  }
  std::vector<uint8_t> Heard(int32_t offset, int32_t bytes) const {
    const auto* p = reinterpret_cast<const uint8_t*>(next->lpData) + offset;
    return {p, p + bytes};
  }
};

class ConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mainloop::ProcessPending();
    conn.SetClock([this] { return now.load(); });
    conn.SetAutoTrigger(false);
    conn.SetLevel1(&level);
    conn.SetSpectrum1(&spectrum);
    const TWaveFormatEx cd = MakePCMFormat(16, 2, 44100);  // 176 400 bytes/s
    source.SetWaveFormat(&cd);
    conn.SetInput(&source);
    conn.SetBufferSize(kBufferBytes);
  }
  void TearDown() override { mainloop::ProcessPending(); }

  void Start() {
    conn.ChainOpen();
    conn.ChainStart();
    mainloop::ProcessPending();  // the start message
  }

  std::atomic<int64_t> now{1'000'000};
  FakeDisplay level{kLevelBlock};
  FakeDisplay spectrum{kBufferBytes};
  Source source;
  TMMConnector conn;
};

TEST_F(ConnectorTest, SpectrumOncePerCaptureLevelsOneBlockPerTrigger) {
  Start();
  PlayedPair pair(3);
  conn.BufferReady(pair.done.get());

  // Every 30 ms a trigger; the spectrum takes the whole capture at the first one only, the
  // levels walk through it 200 bytes at a time until the next block would run past its end.
  for (int i = 0; i < 45; ++i) {
    conn.Trigger();
    now += 30'000;
  }
  ASSERT_EQ(spectrum.blocks.size(), 1u);
  EXPECT_EQ(spectrum.blocks[0], pair.Heard(0, kBufferBytes));
  ASSERT_EQ(level.blocks.size(), static_cast<size_t>(kBufferBytes / kLevelBlock));
  for (size_t k = 0; k < level.blocks.size(); ++k)
    EXPECT_EQ(level.blocks[k], pair.Heard(static_cast<int32_t>(k) * kLevelBlock, kLevelBlock));

  PlayedPair second(9);
  conn.BufferReady(second.done.get());
  conn.Trigger();
  ASSERT_EQ(spectrum.blocks.size(), 2u);
  EXPECT_EQ(spectrum.blocks[1], second.Heard(0, kBufferBytes));
}

TEST_F(ConnectorTest, BlockAheadOfRealTimeWaits) {
  Start();
  PlayedPair pair(1);
  conn.BufferReady(pair.done.get());
  conn.Trigger();
  ASSERT_EQ(level.blocks.size(), 1u);
  // The second level block starts 200 bytes in: due 200 × 10^6 / 176 400 = 1133 µs after capture.
  now += 1132;
  conn.Trigger();
  EXPECT_EQ(level.blocks.size(), 1u);
  now += 1;
  conn.Trigger();
  ASSERT_EQ(level.blocks.size(), 2u);
  EXPECT_EQ(level.blocks[1], pair.Heard(kLevelBlock, kLevelBlock));
}

TEST_F(ConnectorTest, WithoutSynchronizeTheFinishedBufferIsShownAtOnce) {
  conn.SetSynchronize(false);
  Start();
  PlayedPair pair(5);
  conn.BufferReady(pair.done.get());
  conn.Trigger();
  conn.Trigger();  // no pacing: the next block follows at once
  ASSERT_EQ(level.blocks.size(), 2u);
  const auto* p = reinterpret_cast<const uint8_t*>(pair.done->lpData);
  EXPECT_EQ(level.blocks[1], std::vector<uint8_t>(p + kLevelBlock, p + 2 * kLevelBlock));
}

TEST_F(ConnectorTest, TriggerBeforeFirstCaptureDoesNothing) {
  int triggered = 0;
  conn.SetOnTrigger([&](TMMConnector*) { ++triggered; });
  conn.ChainOpen();
  conn.ChainStart();
  conn.Trigger();  // the start message has not run yet: not running
  EXPECT_EQ(triggered, 0);
  mainloop::ProcessPending();
  conn.Trigger();
  EXPECT_EQ(triggered, 1);
  EXPECT_TRUE(level.blocks.empty());
  EXPECT_TRUE(spectrum.blocks.empty());
}

TEST_F(ConnectorTest, StopAndDisableClearDisplaysAtOnce) {
  struct Case {
    const char* name;
    void (*act)(TMMConnector&);
    bool refreshOnStop;
    int clears;
  };
  const Case cases[] = {
      {"stop", [](TMMConnector& c) { c.ChainStop(); }, true, 1},
      {"stop without RefreshOnStop", [](TMMConnector& c) { c.ChainStop(); }, false, 0},
      {"disable", [](TMMConnector& c) { c.SetEnabled(false); }, true, 1},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    conn.SetEnabled(true);
    conn.SetRefreshOnStop(tc.refreshOnStop);
    Start();
    PlayedPair pair(2);
    conn.BufferReady(pair.done.get());
    const int levelClears = level.clears;
    const int spectrumClears = spectrum.clears;
    tc.act(conn);
    EXPECT_EQ(level.clears - levelClears, tc.clears);
    EXPECT_EQ(spectrum.clears - spectrumClears, tc.clears);
    const size_t fed = level.blocks.size();
    conn.Trigger();
    EXPECT_EQ(level.blocks.size(), fed);
    conn.ChainStop();
    conn.ChainClose();
  }
}

TEST_F(ConnectorTest, EnablingAgainResumesWithTheNextCapture) {
  Start();
  conn.SetEnabled(false);
  PlayedPair ignored(4);
  conn.BufferReady(ignored.done.get());  // not captured while disabled
  conn.SetEnabled(true);
  conn.Trigger();  // the start message is still queued
  EXPECT_TRUE(level.blocks.empty());
  mainloop::ProcessPending();
  conn.Trigger();
  EXPECT_TRUE(level.blocks.empty());
  PlayedPair pair(8);
  conn.BufferReady(pair.done.get());
  conn.Trigger();
  ASSERT_EQ(level.blocks.size(), 1u);
  EXPECT_EQ(level.blocks[0], pair.Heard(0, kLevelBlock));
}

TEST_F(ConnectorTest, PauseFeedsSilenceUntilRestart) {
  struct Case {
    int bits;
    uint8_t silence;
  };
  for (const Case tc : {Case{16, 0}, Case{8, 128}}) {
    SCOPED_TRACE(tc.bits);
    const TWaveFormatEx format = MakePCMFormat(tc.bits, 2, 44100);
    source.SetWaveFormat(&format);
    EXPECT_EQ(level.format_.wBitsPerSample, tc.bits);
    Start();
    PlayedPair pair(6);
    conn.BufferReady(pair.done.get());
    level.blocks.clear();
    conn.ChainPause();
    conn.BufferReady(pair.done.get());  // nothing is captured while paused

    // The pause timer re-stamps the silent capture; real time, as the timer runs on its own.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (level.blocks.size() < 3 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      now += 5'000;
      conn.Trigger();
    }
    ASSERT_GE(level.blocks.size(), 3u);
    for (const auto& block : level.blocks)
      EXPECT_EQ(block, std::vector<uint8_t>(kLevelBlock, tc.silence));

    ASSERT_TRUE(conn.PauseTimerRunning());
    conn.ChainRestart();
    // The timer's thread has been joined: no silent capture can be stamped after this.
    EXPECT_FALSE(conn.PauseTimerRunning());
    const size_t fed = level.blocks.size();
    now += 1'000'000;
    conn.Trigger();
    EXPECT_EQ(level.blocks.size(), fed);
    conn.ChainStop();
    conn.ChainClose();
  }
}

TEST_F(ConnectorTest, APauseRightAfterAnEmptyBufferStillFeedsSilence) {
  Start();
  PlayedPair pair(3);
  conn.BufferReady(pair.done.get());
  // The device's reset on the way into a pause hands back a buffer that held nothing.
  WaveHdrPtr empty = AllocWaveHdr(kBufferBytes);
  empty->dwBytesRecorded = 0;
  conn.BufferReady(empty.get());
  conn.ChainPause();
  level.blocks.clear();
  spectrum.blocks.clear();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while ((level.blocks.empty() || spectrum.blocks.empty()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    now += 5'000;
    conn.Trigger();
  }
  ASSERT_FALSE(level.blocks.empty());
  ASSERT_FALSE(spectrum.blocks.empty());
  EXPECT_EQ(spectrum.blocks.front(), std::vector<uint8_t>(kBufferBytes, 0));
  conn.ChainStop();
  conn.ChainClose();
}

TEST_F(ConnectorTest, PauseTimerStopsOnceEveryDisplayRestsAndRestartMovesAgain) {
  Start();
  PlayedPair pair(9);
  conn.BufferReady(pair.done.get());
  conn.ChainPause();
  // Feeds silence until `fed` more level blocks have arrived, or five seconds have passed.
  const auto feedSilence = [&](size_t more) {
    const size_t target = level.blocks.size() + more;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (level.blocks.size() < target && !conn.DisplaysResting() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      now += 5'000;
      conn.Trigger();
    }
  };
  // One display still falling keeps the silence coming.
  spectrum.atRest = true;
  feedSilence(3);
  EXPECT_FALSE(conn.DisplaysResting());
  EXPECT_TRUE(conn.PauseTimerRunning());

  level.atRest = true;
  feedSilence(1000);
  ASSERT_TRUE(conn.DisplaysResting()) << "every display at rest: the silence would change nothing";
  EXPECT_FALSE(conn.PauseTimerRunning());
  const size_t fed = level.blocks.size();
  now += 1'000'000;
  conn.Trigger();
  EXPECT_EQ(level.blocks.size(), fed) << "nothing more is fed while everything rests";

  conn.ChainRestart();
  EXPECT_FALSE(conn.DisplaysResting());
  // The next pause falls back to rest again from the start.
  level.atRest = false;
  conn.BufferReady(pair.done.get());
  conn.ChainPause();
  EXPECT_FALSE(conn.DisplaysResting());
  EXPECT_TRUE(conn.PauseTimerRunning());
  conn.ChainStop();
  EXPECT_FALSE(conn.DisplaysResting());
  conn.ChainClose();
}

TEST_F(ConnectorTest, ResetSilencesTheCapture) {
  Start();
  PlayedPair pair(10);
  conn.BufferReady(pair.done.get());
  conn.Trigger();
  conn.ChainReset();  // a seek: what was captured is no longer what will be heard
  now += 1'000'000;
  conn.Trigger();
  ASSERT_EQ(level.blocks.size(), 2u);
  EXPECT_EQ(level.blocks[1], std::vector<uint8_t>(kLevelBlock, 0));
}

TEST_F(ConnectorTest, LevelSlotsRefuseTheSameMeterTwice) {
  EXPECT_EQ(conn.Level1(), &level);
  conn.SetLevel2(&level);
  EXPECT_EQ(conn.Level2(), nullptr);
  FakeDisplay other(kLevelBlock);
  conn.SetLevel2(&other);
  EXPECT_EQ(conn.Level2(), &other);
  conn.SetLevel1(&other);
  EXPECT_EQ(conn.Level1(), &level);
  // The same spectrum may show in two spectrum slots.
  conn.SetSpectrum(1, &spectrum);
  EXPECT_EQ(conn.Spectrum(1), &spectrum);
}

TEST_F(ConnectorTest, DestroyedDisplayLeavesItsSlot) {
  auto meter = std::make_unique<FakeDisplay>(kLevelBlock);
  conn.SetLevel2(meter.get());
  ASSERT_EQ(conn.Level2(), meter.get());
  Start();
  meter.reset();
  EXPECT_EQ(conn.Level2(), nullptr);
  PlayedPair pair(7);
  conn.BufferReady(pair.done.get());
  conn.Trigger();  // would reach the freed meter if the slot had kept it
  EXPECT_EQ(level.blocks.size(), 1u);
}

TEST_F(ConnectorTest, AttachingADisplayHandsItTheFormat) {
  FakeDisplay late(kLevelBlock);
  conn.SetLevel2(&late);
  EXPECT_EQ(late.assigns, 1);
  EXPECT_EQ(late.format_.nAvgBytesPerSec, 176400u);
}

TEST_F(ConnectorTest, RealTimeIsFixedWhileOpen) {
  conn.ChainOpen();
  try {
    conn.SetRealTime(false);
    FAIL() << "no error";
  } catch (const EMMConnectorError& e) {
    EXPECT_STREQ(e.what(), "Change to property while device was open");
  }
  EXPECT_TRUE(conn.RealTime());
  conn.ChainClose();
  conn.SetRealTime(false);
  EXPECT_FALSE(conn.RealTime());
}

// Capture on a worker thread, triggers from another thread: each trigger off the main thread
// queues at most one refresh, which runs on the main thread.
TEST_F(ConnectorTest, TriggersFromOtherThreadsQueueOneRefresh) {
  Start();
  PlayedPair pair(11);
  std::thread worker([&] { conn.BufferReady(pair.done.get()); });
  worker.join();
  now += 1'000'000;  // every block is due

  std::thread triggers([&] {
    for (int i = 0; i < 5; ++i)
      conn.Trigger();
  });
  triggers.join();
  EXPECT_TRUE(level.blocks.empty());
  EXPECT_EQ(mainloop::ProcessPending(), 1);
  EXPECT_EQ(level.blocks.size(), 1u);

  std::thread again([&] { conn.Trigger(); });
  again.join();
  EXPECT_EQ(mainloop::ProcessPending(), 1);
  EXPECT_EQ(level.blocks.size(), 2u);
}

TEST_F(ConnectorTest, CaptureAndRefreshRunSideBySide) {
  Start();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    PlayedPair pair(13);
    while (!done) {
      conn.BufferReady(pair.done.get());
      std::this_thread::yield();
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (level.blocks.size() < 200 && std::chrono::steady_clock::now() < deadline) {
    now += 2'000;
    conn.Trigger();
  }
  done = true;
  worker.join();
  // Every block the levels got is a slice of the one buffer being heard.
  PlayedPair reference(13);
  ASSERT_FALSE(level.blocks.empty());
  for (const auto& block : level.blocks) {
    bool found = false;
    for (int32_t off = 0; off + kLevelBlock <= kBufferBytes && !found; off += kLevelBlock)
      found = block == reference.Heard(off, kLevelBlock);
    EXPECT_TRUE(found);
  }
}

TEST_F(ConnectorTest, AutoTriggerRefreshesWithoutTriggers) {
  conn.SetAutoTrigger(true);
  Start();
  PlayedPair pair(12);
  conn.BufferReady(pair.done.get());
  now += 1'000'000;
  for (int i = 0; i < 20 && level.blocks.size() < 3; ++i)
    mainloop::ProcessPending();
  EXPECT_GE(level.blocks.size(), 3u);
  conn.ChainStop();
  mainloop::ProcessPending();
  mainloop::ProcessPending();
}

}  // namespace

// The wave output's timing and error paths, on a scripted device that the test drives.
#include "audio/wave_out.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/app_error.h"
#include "platform/dispatcher.h"
#include "tests/audio/test_support.h"
#include "tests/support/temp_dir.h"

namespace {

// Apart from the test that turns on SetPlaysAtOnce, the device finishes a buffer only when a test
// calls Complete. Each test therefore fixes how far playback has got, then pumps the main loop
// until the output has reacted. The counters are atomic because in cmThread mode the handlers run
// on a worker while the test reads them.
class WaveOutScripted : public ::testing::Test, protected ScriptedPlayback {
 protected:
  void SetUp() override {
    out->SetOnStop([this](TComponent*) { ++stops; });
    out->SetOnError([this](TComponent*) { ++errors; });
    out->SetOnBufferReady([this](TMMDSPComponent*, PWaveHdr h) { pushed += h->dwBufferLength; });
  }
  // The handlers capture `this` and touch counters that are destroyed before the ScriptedPlayback
  // base, so playback is closed here, while the counters still exist.
  void TearDown() override { Close(); }

  std::atomic<int> stops{0};
  std::atomic<int> errors{0};
  std::atomic<uint64_t> pushed{0};
};

TEST_F(WaveOutScripted, ASourceEndingAfterThreeBuffersStopsWhenTheLastOneReturns) {
  // Done buffers handled on the worker (the player's mode) and on the main thread.
  for (const TMMCBMode mode : {cmThread, cmWindow}) {
    SCOPED_TRACE(mode == cmThread ? "cmThread" : "cmWindow");
    // Both passes share one fixture; without the reset, the second would start with the first
    // one's stop already counted.
    stops = 0;
    pushed = 0;
    // The mode can change only while the device is closed, which the Close at the end of each pass
    // ensures.
    out->SetCallBackMode(mode);
    SynthSource three(3 * kBuffer);
    out->SetInput(&three);
    out->Start();
    // The source runs dry after three buffers, so Start queues 3 rather than the usual 40.
    EXPECT_EQ(out->QueuedCount(), 3);
    ScriptedDevice* dev = driver->Device();
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->Queued(), 3);
    EXPECT_FALSE(dev->Paused());
    dev->Complete(2);
    ASSERT_TRUE(PumpUntil([&] { return pushed.load() == 2 * kBuffer; }));
    // A stop after two buffers would drop the third one's push.
    dev->Complete(1);
    EXPECT_TRUE(PumpUntil([&] { return stops.load() == 1; }));
    // Read without another wait: the last buffer must have gone downstream before OnStop fired.
    EXPECT_EQ(pushed.load(), 3 * kBuffer);
    // Running out of data stops playback but leaves the device open; only Close brings the state
    // to wosClosed.
    EXPECT_EQ(out->State(), static_cast<uint32_t>(wosOpened));
    EXPECT_EQ(out->QueuedCount(), 0);
    out->Close();
    EXPECT_EQ(out->State(), static_cast<uint32_t>(wosClosed));
    // `three` ends with this pass while `out` lives on, so the fixture's own source is put back
    // first.
    out->SetInput(&source);
  }
}

TEST_F(WaveOutScripted, ADeviceFasterThanTheChainPlaysTheSourceToItsEnd) {
  // A device that plays each buffer the moment it is written (a file) holds no buffer between
  // two done-handlers; only the source's end may end playback.
  driver->SetPlaysAtOnce(true);
  for (const TMMCBMode mode : {cmThread, cmWindow}) {
    SCOPED_TRACE(mode == cmThread ? "cmThread" : "cmWindow");
    stops = 0;
    pushed = 0;
    out->SetCallBackMode(mode);
    // The 1000 bytes past the hundredth buffer must be counted exactly too: a buffer reported
    // longer than the data in it would push the sum over the total.
    const uint64_t total = 100 * kBuffer + 1000;
    SynthSource source100(total);
    out->SetInput(&source100);
    out->Start();
    EXPECT_TRUE(PumpUntil([&] { return stops.load() == 1; }));
    EXPECT_EQ(pushed.load(), total);
    EXPECT_EQ(source100.Delivered(), total);
    out->Close();
    out->SetInput(&source);
  }
}

TEST_F(WaveOutScripted, NoDataAtStartFailsClosesTheDeviceAndStopsTheChain) {
  // With no bytes to deliver, Start gets as far as opening the device but has nothing to queue on
  // it.
  source.SetTotalBytes(0);
  try {
    out->Start();
    ADD_FAILURE() << "Start succeeded";
  } catch (const EMMWaveOutError& e) {
    EXPECT_STREQ(e.what(), "WaveOutStart:\n\rUnable to start device");
  }
  // The failure is reported twice over, through OnError and through the exception.
  EXPECT_EQ(errors.load(), 1);
  EXPECT_EQ(out->State(), static_cast<uint32_t>(wosClosed));
  // One open matched by one close shows that Start undoes its own opening when it fails, and the
  // source is stopped and closed with it.
  EXPECT_EQ(driver->Opens(), 1);
  EXPECT_EQ(driver->Closes(), 1);
  EXPECT_FALSE(source.IsStarted());
  EXPECT_FALSE(source.IsOpen());
}

TEST_F(WaveOutScripted, PlayedBuffersComeBackPromptlyOnlyWhenSomethingFollowsTheOutput) {
  // What follows (the connector feeding the displays) takes each played buffer as the sound heard
  // now; alone, the output lets the device hand played buffers back in batches.
  struct Follower : TMMDSPComponent {};
  for (const bool followed : {false, true}) {
    SCOPED_TRACE(followed ? "followed" : "alone");
    Follower follower;
    // The link has to exist before Open, because the device's prompt setting is checked as soon as
    // it is open.
    if (followed) follower.SetInput(out.get());
    out->Open();
    ASSERT_NE(driver->Device(), nullptr);
    EXPECT_EQ(driver->Device()->PromptDone(), followed);
    out->Close();
  }
}

TEST_F(WaveOutScripted, RefillsKeepTheStreamInOrderAndDoneBuffersGoDownstream) {
  out->Start();
  ScriptedDevice* dev = driver->Device();
  ASSERT_EQ(dev->Queued(), 40);
  std::vector<char> seen;
  // Set after Start, so it sees only refills and none of the 40 buffers filled at the start. It
  // must be in place before Complete sets the worker going.
  out->SetOnBufferFilled([&](TMMDSPComponent*, PWaveHdr h) {
    seen.insert(seen.end(), h->lpData, h->lpData + h->dwBufferLength);
  });
  dev->Complete(10);
  // 40 writes at Start plus one refill for each of the 10 completed buffers makes 50, and the
  // device is back at 40 queued.
  EXPECT_TRUE(PumpUntil([&] { return dev->Written() == 50; }));
  EXPECT_EQ(dev->Queued(), 40);
  // This holds without a further wait only if each done buffer goes downstream before its refill
  // is written.
  EXPECT_EQ(pushed.load(), 10 * kBuffer);
  std::vector<char> want(seen.size());
  // The first 40 buffers went out before the handler was set, so the captured bytes begin at
  // offset 40 * kBuffer of the stream.
  Synthesize(want.data(), 40 * kBuffer, static_cast<uint32_t>(want.size()));
  EXPECT_EQ(seen, want);
  // The handler refers to the local `seen`, so it is removed before the test returns.
  out->SetOnBufferFilled({});
  out->Stop();
  EXPECT_EQ(stops.load(), 1);
}

TEST_F(WaveOutScripted, StopWhileADoneHandlerRunsFinishesWhenTheHandlerReturns) {
  for (const bool closeToo : {false, true}) {
    SCOPED_TRACE(closeToo ? "Close during the pending stop" : "Stop");
    stops = 0;
    out->Start();
    ScriptedDevice* dev = driver->Device();
    // The gate closes after Start; earlier, it would hold up the initial filling instead of the
    // worker's refill.
    source.CloseGate();
    dev->Complete(1);  // the worker's refill now waits at the source
    ASSERT_TRUE(PumpUntil([&] { return source.Waiting() == 1; }));
    out->Stop();
    if (closeToo) out->Close();
    // Stop has returned although the worker is still inside the source: the stop is only pending.
    // OnStop has not fired and the device is still open, even after Close.
    EXPECT_EQ(stops.load(), 0);
    EXPECT_TRUE(out->State() & wosOpened);
    source.OpenGate();
    EXPECT_TRUE(PumpUntil([&] { return stops.load() == 1; }));
    if (closeToo) {
      EXPECT_TRUE(PumpUntil([&] { return out->State() == wosClosed; }));
      // The first pass leaves the device open and the second starts on it again, so one close is
      // the total for both.
      EXPECT_EQ(driver->Closes(), 1);
    } else {
      EXPECT_EQ(out->State(), static_cast<uint32_t>(wosOpened));
    }
  }
}

TEST_F(WaveOutScripted, PositionKeepsCountingAcrossADeviceCounterWrap) {
  out->Start();
  ScriptedDevice* dev = driver->Device();
  // The reading then falls from 2097151 to 100. The output takes the drop as a restart of the
  // counter and adds the old reading: 2097151 + 100 = 2097251 samples, or 47557 ms at 44100 per
  // second after rounding. Each jump is followed by one completed buffer and a wait for its
  // refill, the 41st and 42nd write.
  dev->SetPosition(2097151);
  dev->Complete(1);
  ASSERT_TRUE(PumpUntil([&] { return dev->Written() == 41; }));
  EXPECT_EQ(out->Position(), 2097151);
  dev->SetPosition(100);
  dev->Complete(1);
  ASSERT_TRUE(PumpUntil([&] { return dev->Written() == 42; }));
  EXPECT_EQ(out->Position(), 2097151 + 100);
  out->SetTimeFormat(tfMillisecond);
  EXPECT_EQ(out->Position(), static_cast<int32_t>((2097251 * 1000.0) / 44100 + 0.5));
  const int32_t position = out->Position();
  out->Stop();
  // The position reached survives the stop, in the time format set at that moment.
  EXPECT_EQ(out->StopPosition(), position);
}

TEST_F(WaveOutScripted, ResetDropsWhatTheDeviceHoldsAndRefillsFromTheSource) {
  out->Start();
  ScriptedDevice* dev = driver->Device();
  dev->SetPosition(5000);
  dev->Complete(5);
  ASSERT_TRUE(PumpUntil([&] { return dev->Written() == 45; }));
  std::vector<char> refilled;
  out->SetOnBufferFilled([&](TMMDSPComponent*, PWaveHdr h) {
    refilled.insert(refilled.end(), h->lpData, h->lpData + h->dwBufferLength);
  });
  dev->SetPosition(0);  // the device counts from 0 again after its reset
  out->Reset();
  out->SetOnBufferFilled({});
  // 40 writes at Start, 5 refills, then 40 more as Reset fills the whole queue again: 85.
  EXPECT_EQ(dev->Written(), 85);
  EXPECT_EQ(dev->Queued(), 40);
  EXPECT_EQ(out->QueuedCount(), 40);
  EXPECT_EQ(out->InDeviceCount(), 40);
  EXPECT_FALSE(dev->Paused());
  EXPECT_EQ(out->State(), static_cast<uint32_t>(wosOpened | wosPlay));
  // Reset must also clear the running total; otherwise the fall from 5000 to 0 could count as a
  // counter wrap and leave 5000 here.
  EXPECT_EQ(out->Position(), 0);
  EXPECT_EQ(stops.load(), 0);
  // The source goes on where it was: nothing it delivered is delivered twice.
  std::vector<char> want(40 * kBuffer);
  // The source had delivered 45 buffers before the reset, so the refill begins at byte 45 *
  // kBuffer.
  Synthesize(want.data(), 45 * kBuffer, 40 * kBuffer);
  EXPECT_EQ(refilled, want);
  // And playback goes on.
  dev->Complete(1);
  EXPECT_TRUE(PumpUntil([&] { return dev->Written() == 86; }));
}

TEST_F(WaveOutScripted, ResetInWindowModeDropsTheDoneNotificationsStillQueued) {
  out->SetCallBackMode(cmWindow);
  out->Start();
  ScriptedDevice* dev = driver->Device();
  dev->Complete(3);  // three done notifications wait for the main loop
  out->Reset();
  // 40 from Start and 40 from Reset. The three completed buffers add nothing, since the main loop
  // has not run yet.
  ASSERT_EQ(dev->Written(), 80);
  // Run after the reset, they would refill buffers the device holds (and wait for them).
  mainloop::ProcessPending();
  EXPECT_EQ(dev->Written(), 80);
  EXPECT_EQ(dev->Queued(), 40);
  // Dropped notifications do not push their buffers downstream either; only the buffer completed
  // after the reset is counted.
  EXPECT_EQ(pushed.load(), 0u);
  dev->Complete(1);
  EXPECT_TRUE(PumpUntil([&] { return dev->Written() == 81; }));
  EXPECT_EQ(pushed.load(), kBuffer);
}

TEST_F(WaveOutScripted, PauseHoldsTheDeviceAndRestartResumesIt) {
  std::vector<std::string> events;
  out->SetOnPause([&](TComponent*) { events.push_back("pause"); });
  out->SetOnRestart([&](TComponent*) { events.push_back("restart"); });
  out->Start();
  ScriptedDevice* dev = driver->Device();
  out->Pause();
  EXPECT_TRUE(dev->Paused());
  // Pausing adds wosPause and keeps wosPlay, so a paused output still counts as playing.
  EXPECT_EQ(out->State(), static_cast<uint32_t>(wosOpened | wosPlay | wosPause));
  out->Restart();
  EXPECT_FALSE(dev->Paused());
  EXPECT_EQ(out->State(), static_cast<uint32_t>(wosOpened | wosPlay));
  EXPECT_EQ(events, (std::vector<std::string>{"pause", "restart"}));
}

TEST_F(WaveOutScripted, PropertyLimitsAndRefusals) {
  TMMWaveOut w(driver);
  // The two limits act differently: a count above the maximum is cut to 500, while a count of 1 is
  // ignored and leaves the 500 in place. A buffer size that is too small is raised to 32.
  w.SetNumBuffers(1000);
  EXPECT_EQ(w.NumBuffers(), 500);
  w.SetNumBuffers(1);
  EXPECT_EQ(w.NumBuffers(), 500);
  w.SetBufferSize(10);
  EXPECT_EQ(w.BufferSize(), 32);
  // An unknown device number is not kept: the ID becomes InvalidId, and the product name turns
  // into the message for no device.
  w.SetDeviceID(5);
  EXPECT_EQ(w.DeviceID(), InvalidId);
  EXPECT_EQ(w.ProductName(), "No wave audio playing device found");
  w.SetDeviceID(0);
  EXPECT_EQ(w.ProductName(), "Scripted device");

  std::string caption, text;
  SetMessageBoxHandler([&](const std::string& c, const std::string& t) {
    caption = c;
    text = t;
  });
  w.SetCallBackMode(cmThread);
  // cmCallback is refused with a message box instead of an exception, and the earlier mode stays.
  w.SetCallBackMode(cmCallback);
  SetMessageBoxHandler({});
  EXPECT_EQ(w.CallBackMode(), cmThread);
  EXPECT_EQ(caption, "Warning");
  EXPECT_EQ(text,
            "\"CallBacks\" are called at interrupt time !\n\rThis is currently only supported "
            "under Windows 95");

  out->Open();
  // Each of these setters must throw on an open device and leave it as it was: same ID, no second
  // opening, still open.
  for (auto change : std::vector<std::function<void()>>{
           [&] { out->SetDeviceID(-1); }, [&] { out->SetNumBuffers(10); },
           [&] { out->SetBufferSize(4096); }, [&] { out->SetCallBackMode(cmWindow); }}) {
    try {
      change();
      ADD_FAILURE() << "no error";
    } catch (const EMMWaveOutError& e) {
      EXPECT_STREQ(e.what(), "Change to property while device was open");
    }
  }
  EXPECT_EQ(out->DeviceID(), 0);
  EXPECT_EQ(driver->Opens(), 1);
  EXPECT_TRUE(out->State() & wosOpened);
}

TEST_F(WaveOutScripted, OpenRefusals) {
  struct Case {
    const char* name;
    std::function<void(TMMWaveOut&)> setup;
    const char* message;
  };
  const TWaveFormatEx compressed = [] {
    TWaveFormatEx f = MakePCMFormat(16, 2, 44100);
    f.wFormatTag = 2;  // a compressed format no device here plays
    return f;
  }();
  const std::vector<Case> cases = {
      {"no format", [](TMMWaveOut& w) { w.SetWaveFormat(nullptr); },
       "WaveOutOpen:\n\rInvalid wave format"},
      {"invalid device", [](TMMWaveOut& w) { w.SetDeviceID(7); }, "Invalid DeviceID"},
      {"unplayable format", [&](TMMWaveOut& w) { w.SetWaveFormat(&compressed); },
       "WaveOutOpen:\n\rThe actual device can''t play this format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMMWaveOut w(driver);
    const TWaveFormatEx f = MakePCMFormat(16, 2, 44100);
    // Every case starts from a playable format, so the one thing its setup changes is what Open
    // refuses.
    w.SetWaveFormat(&f);
    c.setup(w);
    try {
      w.Open();
      ADD_FAILURE() << "Open succeeded";
    } catch (const EMMWaveOutError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(w.State(), static_cast<uint32_t>(wosClosed));
  }
  class NoDevices : public ScriptedDriver {
   public:
    int NumDevs() override { return 0; }
  };
  TMMWaveOut none(std::make_shared<NoDevices>());
  EXPECT_THROW(
      {
        try {
          none.Open();
        } catch (const EMMWaveOutError& e) {
          EXPECT_STREQ(e.what(), "No wave audio playing device found");
          // Thrown again so that EXPECT_THROW still sees the exception after its text has been
          // checked.
          throw;
        }
      },
      EMMWaveOutError);
}

TEST(WaveOutWavFile, RendersExactlyTheSourceBytesIntoAWavFile) {
  mainloop::BindMainThread();
  const TempDir folder("zubwav.");
  const std::string path = (folder / "out.wav").string();
  const uint64_t total = 123456 * 4;
  {
    SynthSource source(total);
    TMMWaveOut out(MakeWavFileWaveOutDriver(path));
    out.SetNumBuffers(40);
    out.SetBufferSize(ScriptedPlayback::kBuffer);
    out.SetCallBackMode(cmThread);
    out.SetInput(&source);
    std::atomic<bool> stopped{false};
    out.SetOnStop([&](TComponent*) { stopped = true; });
    out.Start();
    ASSERT_TRUE(PumpUntil([&] { return stopped.load(); }, 10000));
    // The output is closed and destroyed before the file is read, so the sizes in its header are
    // final.
    out.Close();
  }
  const std::string file = Slurp(path);
  // The samples follow a 44-byte header whose last four bytes, at offset 40, hold the data size.
  ASSERT_EQ(file.size(), 44 + total);
  EXPECT_EQ(std::string(file.data(), 4), "RIFF");
  uint32_t dataBytes = 0;
  std::memcpy(&dataBytes, file.data() + 40, 4);
  EXPECT_EQ(dataBytes, total);
  std::vector<char> want(total);
  Synthesize(want.data(), 0, static_cast<uint32_t>(total));
  EXPECT_EQ(std::memcmp(file.data() + 44, want.data(), total), 0);
  // Only the finished file is left: no temporary beside it.
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder))
    ++entries;
  EXPECT_EQ(entries, 1);
}

}  // namespace

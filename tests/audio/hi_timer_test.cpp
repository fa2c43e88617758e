#include "audio/hi_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/app_error.h"
#include "platform/dispatcher.h"
#include "platform/event.h"

namespace {

using namespace std::chrono_literals;

// Polls `done` for up to five seconds.
template <typename Pred>
bool Eventually(Pred done) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(HiTimer, BlockedMainThreadGetsAtMostTenQueuedTicks) {
  mainloop::ProcessPending();
  int fired = 0;
  TMMHiTimer timer;
  timer.SetInterval(5);
  timer.SetOnTimer([&](TMMHiTimer* sender) {
    EXPECT_EQ(sender, &timer);
    EXPECT_TRUE(mainloop::IsMainThread());
    ++fired;
  });
  ASSERT_TRUE(timer.Running());
  // The main thread does not run its loop: ticks queue up to ten, the rest are dropped.
  // Twenty ticks beyond the ten have come and gone.
  ASSERT_TRUE(Eventually([&] { return timer.DroppedTicks() >= 20; }));
  EXPECT_EQ(timer.PendingTicks(), TMMHiTimer::kMaxPendingTicks);
  EXPECT_EQ(mainloop::ProcessPending(), TMMHiTimer::kMaxPendingTicks);
  EXPECT_EQ(fired, TMMHiTimer::kMaxPendingTicks);
  // Once the queue drains, ticks flow again (a tick counts as pending just before it is posted,
  // so the loop is run until one has arrived).
  EXPECT_TRUE(Eventually([&] {
    mainloop::ProcessPending();
    return fired > TMMHiTimer::kMaxPendingTicks;
  }));
}

TEST(HiTimer, StoppingDropsQueuedTicks) {
  mainloop::ProcessPending();
  int fired = 0;
  TMMHiTimer timer;
  timer.SetInterval(2);
  timer.SetOnTimer([&](TMMHiTimer*) { ++fired; });
  ASSERT_TRUE(Eventually([&] { return timer.PendingTicks() > 0; }));
  timer.SetEnabled(false);
  EXPECT_EQ(timer.PendingTicks(), 0);
  mainloop::ProcessPending();
  EXPECT_EQ(fired, 0);
}

TEST(HiTimer, NoTimerWithoutIntervalEnabledOrHandler) {
  struct Case {
    const char* name;
    int32_t interval;
    bool enabled;
    bool handler;
  };
  const Case cases[] = {
      {"interval 0", 0, true, true},
      {"disabled", 10, false, true},
      {"no OnTimer", 10, true, false},
  };
  for (TMMCBMode mode : {TMMCBMode::cmWindow, TMMCBMode::cmThread}) {
    for (const Case& tc : cases) {
      SCOPED_TRACE(tc.name);
      mainloop::ProcessPending();
      std::atomic<int> fired{0};
      TMMHiTimer timer;
      timer.SetCallBackMode(mode);
      timer.SetInterval(tc.interval);
      timer.SetEnabled(tc.enabled);
      if (tc.handler) timer.SetOnTimer([&](TMMHiTimer*) { ++fired; });
      // No platform timer and no timer thread: nothing can tick.
      EXPECT_FALSE(timer.Running());
      mainloop::ProcessPending();
      EXPECT_EQ(fired, 0);
    }
  }
}

TEST(HiTimer, ThreadModeRunsOnTimerOnTheMainThread) {
  mainloop::ProcessPending();
  Event enough(Event::Kind::ManualReset);
  int fired = 0;
  TMMHiTimer timer;
  timer.SetCallBackMode(TMMCBMode::cmThread);
  timer.SetInterval(5);
  timer.SetWaitForTerminate(true);
  timer.SetOnTimer([&](TMMHiTimer*) {
    EXPECT_TRUE(mainloop::IsMainThread());
    if (++fired == 5) {
      // Stopping from inside the synchronised handler must not wait for its own thread.
      timer.SetEnabled(false);
      enough.Set();
    }
  });
  ASSERT_TRUE(mainloop::WaitProcessing(enough, 5s));
  // Stopping joined the timer thread; a tick it had already handed over does not fire.
  EXPECT_FALSE(timer.Running());
  mainloop::ProcessPending();
  EXPECT_EQ(fired, 5);
}

// An event loop's timers that the test ticks by hand.
struct ManualLoopTimers {
  struct Timer : LoopTimer {
    Timer(ManualLoopTimers& by, std::chrono::milliseconds every, std::function<void()> call)
        : owner(by), period(every), tick(std::move(call)) {
      owner.live = this;
    }
    ~Timer() override { owner.live = nullptr; }
    ManualLoopTimers& owner;
    std::chrono::milliseconds period;
    std::function<void()> tick;
  };
  ManualLoopTimers() {
    mainloop::SetLoopTimerFactory(
        [this](std::chrono::milliseconds period, std::function<void()> tick) {
          return std::make_unique<Timer>(*this, period, std::move(tick));
        });
  }
  ~ManualLoopTimers() { mainloop::SetLoopTimerFactory(nullptr); }
  Timer* live = nullptr;
};

TEST(HiTimer, SynchronisedThreadModeRidesTheEventLoopsTimerWhereThereIsOne) {
  ManualLoopTimers loop;
  int fired = 0;
  TMMHiTimer timer;
  timer.SetEnabled(false);
  timer.SetCallBackMode(TMMCBMode::cmThread);
  timer.SetInterval(30);
  timer.SetOnTimer([&](TMMHiTimer*) {
    EXPECT_TRUE(mainloop::IsMainThread());
    if (++fired == 2) timer.SetEnabled(false);  // from inside its own tick
  });
  EXPECT_EQ(loop.live, nullptr) << "disabled: no timer";
  timer.SetEnabled(true);
  ASSERT_NE(loop.live, nullptr);
  EXPECT_EQ(loop.live->period, 30ms);
  EXPECT_TRUE(timer.Running());
  // A copy runs, as an event loop keeps its call alive while the timer goes.
  const auto tick = [&] { std::function<void()>(loop.live->tick)(); };
  tick();
  EXPECT_EQ(fired, 1);
  tick();
  EXPECT_EQ(fired, 2);
  EXPECT_EQ(loop.live, nullptr) << "stopped from its handler";
  EXPECT_FALSE(timer.Running());

  // Started again, a change of interval makes a new one; unsynchronised, a thread of its own.
  timer.SetEnabled(true);
  timer.SetInterval(250);
  ASSERT_NE(loop.live, nullptr);
  EXPECT_EQ(loop.live->period, 250ms);
  timer.SetSynchronize(false);
  EXPECT_EQ(loop.live, nullptr);
  EXPECT_TRUE(timer.Running());
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Running());
}

TEST(HiTimer, UnsynchronisedThreadModeFiresOnItsOwnThread) {
  std::atomic<int> fired{0};
  std::atomic<bool> onMain{false};
  TMMHiTimer timer;
  timer.SetCallBackMode(TMMCBMode::cmThread);
  timer.SetSynchronize(false);
  timer.SetInterval(2);
  timer.SetOnTimer([&](TMMHiTimer*) {
    if (mainloop::IsMainThread()) onMain = true;
    ++fired;
  });
  ASSERT_TRUE(Eventually([&] { return fired >= 3; }));
  timer.SetEnabled(false);  // joins the timer thread: no OnTimer runs after it
  EXPECT_FALSE(timer.Running());
  EXPECT_FALSE(onMain);
}

TEST(HiTimer, OnTimerFailureGoesToTheErrorDisplayAndTheTimerGoesOn) {
  for (TMMCBMode mode : {TMMCBMode::cmWindow, TMMCBMode::cmThread}) {
    mainloop::ProcessPending();
    Event reported(Event::Kind::ManualReset);
    Event again(Event::Kind::ManualReset);
    std::string message;
    SetApplicationErrorHandler([&](const std::string& m) {
      message = m;
      reported.Set();
    });
    int fired = 0;
    TMMHiTimer timer;
    timer.SetCallBackMode(mode);
    timer.SetInterval(5);
    timer.SetOnTimer([&](TMMHiTimer*) {
      if (++fired == 1) throw EMMHiTimerError("tick failed");
      again.Set();
    });
    EXPECT_TRUE(mainloop::WaitProcessing(reported, 5s));
    EXPECT_TRUE(mainloop::WaitProcessing(again, 5s));
    EXPECT_EQ(message, "tick failed");
    timer.SetEnabled(false);
    SetApplicationErrorHandler({});
  }
}

TEST(HiTimer, CallbackModeIsRefusedWithAMessage) {
  std::string caption;
  std::string text;
  SetMessageBoxHandler([&](const std::string& c, const std::string& t) {
    caption = c;
    text = t;
  });
  TMMHiTimer timer;
  timer.SetCallBackMode(TMMCBMode::cmCallback);
  SetMessageBoxHandler({});
  EXPECT_EQ(timer.CallBackMode(), TMMCBMode::cmWindow);
  EXPECT_EQ(caption, "TMMHiTimer");
  EXPECT_EQ(
      text,
      "\"CallBacks\" are called at interrupt time !\n\rThis is currently only supported under "
      "Windows 95");
}

}  // namespace

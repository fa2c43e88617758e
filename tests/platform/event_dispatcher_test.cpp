/*
 * Exercises thread signalling, calls handed to the main thread, and a periodic timer. The test
 * body acts as the main thread: workers queue calls with Post or Send, and nothing queued runs
 * until the body calls ProcessPending or WaitProcessing. The queue is shared by all the Dispatcher
 * tests, so some empty it before they start counting. Events and joins order the threads, while a
 * few fixed sleeps give a wrong extra wake-up or tick time to show itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/dispatcher.h"
#include "platform/event.h"
#include "platform/periodic_timer.h"

using namespace std::chrono_literals;

TEST(Event, AutoResetReleasesOneWaiterAndClears) {
  Event e(Event::Kind::AutoReset);
  // A zero timeout polls: it reports the state at once and, on an auto-reset event, consumes a
  // signal it finds.
  EXPECT_FALSE(e.WaitFor(0ms));
  e.Set();
  EXPECT_TRUE(e.WaitFor(0ms));
  EXPECT_FALSE(e.WaitFor(0ms)) << "an auto-reset event clears itself for the waiter it releases";

  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (e.WaitFor(2000ms)) ++released;
    });
  }
  e.Set();
  // The pause lets a waiter take this signal before the next Set; two Sets on an event still set
  // could merge into one and strand a waiter. It also gives a wrongly released second thread time
  // to be counted.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(released.load(), 1);
  e.Set();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(released.load(), 2);
  e.Set();
  for (auto& t : waiters)
    t.join();
  EXPECT_EQ(released.load(), 3);
  EXPECT_FALSE(e.IsSet());
}

TEST(Event, ManualResetReleasesAllUntilCleared) {
  Event e(Event::Kind::ManualReset);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      e.Wait();
      ++released;
    });
  }
  // No thread has to be waiting yet: the event stays set, so a late one passes straight through
  // Wait.
  e.Set();
  for (auto& t : waiters)
    t.join();
  EXPECT_EQ(released.load(), 4);
  EXPECT_TRUE(e.WaitFor(0ms));
  e.Clear();
  EXPECT_FALSE(e.WaitFor(10ms));
}

TEST(Dispatcher, RunsPostedCallsInOrderOnTheMainThread) {
  // Removes calls left by earlier tests, so that the count of 5 below is this test's own.
  mainloop::ProcessPending();
  std::vector<int> order;
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i)
      mainloop::Post([&order, i] {
        EXPECT_TRUE(mainloop::IsMainThread());
        order.push_back(i);
      });
  });
  // Joining first means all five calls are queued, and from here on only this thread touches the
  // vector.
  worker.join();
  EXPECT_TRUE(order.empty()) << "posted calls wait for the main loop";
  EXPECT_EQ(mainloop::ProcessPending(), 5);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Dispatcher, SendWaitsUntilTheMainThreadRanTheCall) {
  EXPECT_TRUE(mainloop::IsMainThread());
  bool ranOnMain = false;
  Event done(Event::Kind::ManualReset);
  std::thread worker([&] {
    EXPECT_FALSE(mainloop::IsMainThread());
    mainloop::Send([&] { ranOnMain = mainloop::IsMainThread(); });
    // Send returned: the call has run.
    EXPECT_TRUE(ranOnMain);
    done.Set();
  });
  // The wait has to run queued calls meanwhile. A plain wait on the event would deadlock: the
  // worker sits in Send until this thread runs its call, and sets the event only afterwards.
  EXPECT_TRUE(mainloop::WaitProcessing(done, 5000ms));
  worker.join();
  EXPECT_TRUE(ranOnMain);

  // On the main thread Send runs at once.
  bool direct = false;
  mainloop::Send([&] { direct = true; });
  EXPECT_TRUE(direct);
}

TEST(Dispatcher, SendCarriesTheCallsExceptionBackToTheSender) {
  std::atomic<bool> caught{false};
  Event done(Event::Kind::ManualReset);
  std::thread worker([&] {
    try {
      // The throw happens on the main thread, inside WaitProcessing, yet must surface here in the
      // worker and not in the main thread's wait.
      mainloop::Send([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
    done.Set();
  });
  EXPECT_TRUE(mainloop::WaitProcessing(done, 5000ms));
  worker.join();
  EXPECT_TRUE(caught.load());
}

TEST(Dispatcher, DropsCallsPostedToADestroyedTarget) {
  mainloop::ProcessPending();
  int ran = 0;
  auto target = std::make_unique<DispatchTarget>();
  DispatchTarget survivor;
  // The weights tell the outcomes apart: 10 means only the survivor's call ran, 11 both, 1 only
  // the dropped one.
  mainloop::Post(*target, [&] { ran += 1; });
  mainloop::Post(survivor, [&] { ran += 10; });
  target.reset();
  mainloop::ProcessPending();
  EXPECT_EQ(ran, 10);
}

TEST(Dispatcher, WakeHandlerFiresForEachPost) {
  std::atomic<int> wakes{0};
  mainloop::SetWakeHandler([&] { ++wakes; });
  mainloop::Post([] {});
  std::thread([] { mainloop::Post([] {}); }).join();
  // The handler refers to a local counter, so it must be removed before the test returns. The join
  // above ensures the second Post has already happened.
  mainloop::SetWakeHandler(nullptr);
  EXPECT_EQ(wakes.load(), 2);
  // The two calls are still queued, since the wake handler only counts and runs nothing.
  EXPECT_TRUE(mainloop::WaitForPending(0ms));
  mainloop::ProcessPending();
  EXPECT_FALSE(mainloop::WaitForPending(0ms));
}

TEST(PeriodicTimer, TicksUntilStoppedAndNeverAfter) {
  PeriodicTimer timer;
  std::atomic<int> ticks{0};
  Event third;
  ASSERT_TRUE(timer.Start(std::chrono::milliseconds(5), [&] {
    if (++ticks == 3) third.Set();
  }));
  EXPECT_FALSE(timer.Start(std::chrono::milliseconds(5), [] {})) << "already running";
  EXPECT_TRUE(third.WaitFor(5000ms));
  // Stop has to precede the end of the scope: the counter and the event are declared after the
  // timer and so are destroyed before it, while the callback uses both.
  timer.Stop();
  EXPECT_FALSE(timer.IsRunning());
  const int stopped = ticks.load();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(ticks.load(), stopped);
  // A period of zero is refused.
  EXPECT_FALSE(timer.Start(std::chrono::microseconds(0), [] {}));
}

TEST(PeriodicTimer, KeepsItsGridWhenTicksTakeTime) {
  // Absolute deadlines: ticks that each take three quarters of a period still start one period
  // apart. A relative sleep could start a tick no sooner than one period after the previous one
  // ended, whatever the load; the grid starts the next tick before that as soon as one tick is on
  // time. Measured on the ticks' own start and end times, so a slow machine stretches nothing.
  const auto period = std::chrono::milliseconds(20);
  using Clock = std::chrono::steady_clock;
  bool onGrid = false;
  for (int attempt = 0; attempt < 3 && !onGrid; ++attempt) {
    PeriodicTimer timer;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> ticks;  // start, end
    std::mutex m;
    Event done;
    ASSERT_TRUE(timer.Start(period, [&] {
      const auto start = Clock::now();
      // Takes 15 of the 20 ms, which leaves 5 ms until the next start on the grid.
      std::this_thread::sleep_for(period * 3 / 4);
      std::lock_guard lock(m);
      ticks.emplace_back(start, Clock::now());
      if (ticks.size() == 11) done.Set();
    }));
    ASSERT_TRUE(done.WaitFor(10000ms));
    timer.Stop();
    std::lock_guard lock(m);
    for (size_t k = 0; k + 1 < ticks.size(); ++k) {
      // With a tick from 0 to 15 ms, the grid starts the next at 20, below 15 + 20 = 35; a
      // relative sleep would start it at 35 or later. One such pair in any attempt is enough.
      if (ticks[k + 1].first < ticks[k].second + period) onGrid = true;
    }
  }
  EXPECT_TRUE(onGrid) << "every tick started a whole period after the previous one ended";
}

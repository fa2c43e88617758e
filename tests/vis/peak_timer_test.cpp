/*
 * Checks a service that calls its registered clients back at intervals counted in 25 ms ticks.
 * Most tests use manual mode, where Tick advances the time on the calling thread and answers
 * whether any client still wants serving. Two tests use the real timer and check when it runs and
 * when it sleeps. A client can be paused, which clears its elapsed time, or put to rest until it
 * is woken, and the two states are independent. Callbacks hold references to test locals, so
 * clients are unregistered before those go out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "vis/peak_timer.h"

namespace {

// Ticks the service n times and answers on which ticks (1-based) the client was called.
std::vector<int> CallsOver(PeakTimerService& s, int& calls, int ticks) {
  std::vector<int> at;
  for (int t = 1; t <= ticks; ++t) {
    // Compares the counter around each tick, so the client's callback must count in the same
    // variable. Two calls within one tick would still give one entry.
    int before = calls;
    s.Tick();
    if (calls != before) at.push_back(t);
  }
  return at;
}

}  // namespace

TEST(PeakTimer, IntervalsGrowInStepsOfTheTick) {
  struct Case {
    int interval;
    std::vector<int> ticks;
  } cases[] = {
      {10, {1, 2, 3, 4, 5, 6}},  // raised to 25
      {25, {1, 2, 3, 4, 5, 6}},
      {60, {3, 6}},  // 75 ms
      {100, {4}},
  };
  // An interval of 60 is reached at 75 ms, on tick 3. The extra 15 ms are dropped: if they were
  // carried over, the next call would come on tick 5 instead of 6.
  for (const Case& c : cases) {
    PeakTimerService s(/*manualTicks=*/true);
    int calls = 0;
    TPeakClient* client = s.Register(
        c.interval, 0, [&](TPeakClient*, void*) { ++calls; }, nullptr);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->Interval, std::max(c.interval, 25));
    EXPECT_EQ(CallsOver(s, calls, 6), c.ticks) << c.interval;
    s.Unregister(client);
  }
}

TEST(PeakTimer, PausingClearsTheAccumulatedTime) {
  PeakTimerService s(true);
  int calls = 0;
  void* me = &calls;
  TPeakClient* client = s.Register(
      100, 0,
      [&](TPeakClient*, void* object) {
        EXPECT_EQ(object, me);
        ++calls;
      },
      me);
  s.Tick();
  s.Tick();
  s.Tick();  // 75 ms accumulated
  s.Pause(client);
  EXPECT_EQ(client->Accumulated, 0);
  EXPECT_EQ(CallsOver(s, calls, 8), std::vector<int>{}) << "a paused client is not served";
  s.Resume(client);
  // A whole interval after the resume, not the 25 ms left before the pause.
  EXPECT_EQ(CallsOver(s, calls, 4), std::vector<int>{4});

  s.Resume(client);  // not paused: stays at 0
  // The count must not go below zero, or the next Pause would only bring it back to 0 and not
  // pause anything.
  EXPECT_EQ(client->PauseCount, 0);
  // Registered paused: served only after its resume.
  TPeakClient* later = s.Register(
      25, 1, [&](TPeakClient*, void*) { ++calls; }, nullptr);
  const int before = calls;
  s.Tick();
  s.Tick();  // tick 2: the first client is not due; the paused one is not served
  EXPECT_EQ(calls, before);
  s.Resume(later);
  s.Tick();
  // After three ticks the first client has only 75 of its 100 ms, so the one new call comes from
  // the client just resumed.
  EXPECT_EQ(calls, before + 1);
  s.Unregister(later);
  s.Unregister(client);
}

TEST(PeakTimer, ServesClientsInRegistrationOrderAndForgetsUnregisteredOnes) {
  PeakTimerService s(true);
  std::vector<int> order;
  TPeakClient* a = s.Register(
      25, 0, [&](TPeakClient*, void*) { order.push_back(1); }, nullptr);
  TPeakClient* b = s.Register(
      25, 0, [&](TPeakClient*, void*) { order.push_back(2); }, nullptr);
  TPeakClient* c = s.Register(
      25, 0, [&](TPeakClient*, void*) { order.push_back(3); }, nullptr);
  s.Tick();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  s.Unregister(b);
  s.Unregister(b);  // no longer in the list: nothing
  order.clear();
  s.Tick();
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  EXPECT_EQ(s.ClientCount(), 2);
  s.Unregister(a);
  s.Unregister(c);
  EXPECT_EQ(s.ClientCount(), 0);
  // With no clients every operation given a record does nothing.
  s.Pause(nullptr);
  s.Resume(nullptr);
  s.Unregister(nullptr);
}

TEST(PeakTimer, TheSharedTimerRunsOnlyWhileItHasClients) {
  PeakTimerService s;  // a real platform timer
  EXPECT_FALSE(s.TimerRunning());
  TPeakClient* a = s.Register(
      25, 0, [](TPeakClient*, void*) {}, nullptr);
  TPeakClient* b = s.Register(
      25, 0, [](TPeakClient*, void*) {}, nullptr);
  EXPECT_TRUE(s.TimerRunning());
  s.Unregister(a);
  // One client is still registered, so removing the other must not stop the shared timer.
  EXPECT_TRUE(s.TimerRunning());
  s.Unregister(b);
  EXPECT_FALSE(s.TimerRunning());
  TPeakClient* c = s.Register(
      25, 0, [](TPeakClient*, void*) {}, nullptr);
  EXPECT_TRUE(s.TimerRunning()) << "the next registration starts a new timer";
  s.Unregister(c);
}

TEST(PeakTimer, ServesNobodyOnceEveryClientRestsOrIsPaused) {
  PeakTimerService s(true);
  int aCalls = 0, bCalls = 0;
  bool aDone = false;
  TPeakClient* a = nullptr;
  a = s.Register(
      25, 0,
      [&](TPeakClient* self, void*) {
        ++aCalls;
        // The client goes to rest from inside its own callback, so the service must allow its
        // state to change while it is being served.
        if (aDone) s.Rest(self);
      },
      nullptr);
  TPeakClient* b = s.Register(
      50, 0, [&](TPeakClient*, void*) { ++bCalls; }, nullptr);
  EXPECT_TRUE(s.Tick());
  // With b paused, a is the only client left to serve, so its going to rest makes the same Tick
  // answer false.
  s.Pause(b);
  aDone = true;
  EXPECT_FALSE(s.Tick()) << "the last served client went to rest";
  const int aBefore = aCalls;
  EXPECT_FALSE(s.Tick());
  EXPECT_EQ(aCalls, aBefore) << "a resting client is not served";

  aDone = false;
  s.Wake(a);
  EXPECT_TRUE(s.Tick());
  EXPECT_EQ(aCalls, aBefore + 1);
  s.Pause(a);
  EXPECT_FALSE(s.Tick());
  // Waking a paused client leaves it paused; resuming it serves it again.
  s.Wake(a);
  EXPECT_FALSE(s.Tick());
  // The pause cleared b's time, so this tick brings it to 25 of 50 ms and does not call it. Tick
  // still answers true: the result tells whether a client is being served, not whether one was
  // called.
  s.Resume(b);
  EXPECT_TRUE(s.Tick());
  s.Unregister(a);
  s.Unregister(b);
}

TEST(PeakTimer, TheSharedTimerSleepsWhileNobodyIsServedAndWakesForAClient) {
  PeakTimerService s;  // a real platform timer
  // The real timer calls back from outside this thread, so the flag and the counter are atomic.
  std::atomic<bool> rest{false};
  std::atomic<int> calls{0};
  TPeakClient* client = s.Register(
      25, 0,
      [&](TPeakClient* self, void*) {
        ++calls;
        if (rest) s.Rest(self);
      },
      nullptr);
  // Polls for up to ten seconds and tests the condition once more at the end, so a change during
  // the last sleep still counts.
  const auto waitFor = [](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
  };
  ASSERT_TRUE(waitFor([&] { return calls > 0; }));
  EXPECT_TRUE(s.TimerTicking());
  rest = true;
  ASSERT_TRUE(waitFor([&] { return !s.TimerTicking(); })) << "the timer goes to rest";
  EXPECT_TRUE(s.TimerRunning()) << "resting, not stopped: the client is still registered";
  // Read only after the ticking has stopped, so a late call cannot be taken for the one that Wake
  // brings.
  const int before = calls;
  // Must be cleared before Wake, or the first callback would send the client straight back to
  // rest.
  rest = false;
  s.Wake(client);
  ASSERT_TRUE(waitFor([&] { return calls > before; })) << "woken, the client is served again";
  EXPECT_TRUE(s.TimerTicking());
  s.Unregister(client);
  EXPECT_FALSE(s.TimerRunning());
}

/*
 * Calls a tick on its own thread, with stopping_, resting_ and woken_ guarded by mutex_ and wake_
 * ending either wait in Run. Start wraps its tick in one that answers true, so such a timer does
 * not rest. The tick runs with the mutex free, so it may itself call Wake.
 */
#include "platform/periodic_timer.h"

bool PeriodicTimer::Start(std::chrono::microseconds period, std::function<void()> tick) {
  if (!tick) return false;
  return StartResting(period, [tick = std::move(tick)] {
    tick();
    return true;
  });
}

bool PeriodicTimer::StartResting(std::chrono::microseconds period, std::function<bool()> tick) {
  std::lock_guard lock(mutex_);
  if (thread_.joinable() || period.count() <= 0 || !tick) return false;
  stopping_ = false;
  resting_ = false;
  woken_ = false;
  tick_ = std::move(tick);
  thread_ = std::thread([this, period] { Run(period); });
  return true;
}

void PeriodicTimer::Stop() {
  std::thread ending;
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return;
    stopping_ = true;
    // Moved out under the lock so that only one of several Stop calls joins; the join comes after
    // unlocking, as Run needs the mutex to finish.
    ending = std::move(thread_);
  }
  wake_.notify_all();
  if (ending.get_id() != std::this_thread::get_id()) {
    ending.join();
  } else {
    ending.detach();
  }
}

void PeriodicTimer::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
    if (!resting_) return;
  }
  wake_.notify_all();
}

bool PeriodicTimer::IsRunning() const {
  std::lock_guard lock(mutex_);
  return thread_.joinable();
}

bool PeriodicTimer::IsTicking() const {
  std::lock_guard lock(mutex_);
  return thread_.joinable() && !resting_;
}

void PeriodicTimer::Run(std::chrono::microseconds period) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + period;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (wake_.wait_until(lock, deadline, [this] { return stopping_; })) return;
      // Cleared before the tick, so a Wake during it is seen below and prevents the rest.
      woken_ = false;
    }
    if (!tick_()) {
      std::unique_lock lock(mutex_);
      if (!woken_) {
        resting_ = true;
        wake_.wait(lock, [this] { return stopping_ || woken_; });
        resting_ = false;
        if (stopping_) return;
        deadline = Clock::now() + period;
        continue;
      }
    }
    deadline += period;
    const auto now = Clock::now();
    // With period 10, a tick due at 100 that ends at 135 first gets 110; 25 / 10 + 1 = 3 more
    // periods give 140.
    if (now > deadline) {
      // Late by more than a period: move to the next deadline of the same grid.
      deadline += ((now - deadline) / period + 1) * period;
    }
  }
}

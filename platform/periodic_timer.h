// PeriodicTimer: one thread that calls a function at a fixed period on the monotonic clock.
//
// Deadlines are absolute (start + k × period), so the ticks do not drift however long each one
// takes. A tick that is late by more than a period skips the deadlines already missed instead of
// firing in a burst. The tick runs on the timer's own thread; Stop (from any other thread) waits
// until a running tick has returned.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class PeriodicTimer {
 public:
  PeriodicTimer() = default;
  ~PeriodicTimer() { Stop(); }
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  // Starts ticking every `period` (the first tick one period from now). False when already running
  // or the period is not positive.
  bool Start(std::chrono::microseconds period, std::function<void()> tick);
  void Stop();
  bool IsRunning() const;

 private:
  void Run(std::chrono::microseconds period);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::function<void()> tick_;
  std::thread thread_;
};

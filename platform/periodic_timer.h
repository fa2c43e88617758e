// PeriodicTimer: one thread that calls a function at a fixed period on the monotonic clock.
//
// Deadlines are absolute (start + k × period), so the ticks do not drift however long each one
// takes. A tick that is late by more than a period skips the deadlines already missed instead of
// firing in a burst. The tick runs on the timer's own thread; Stop (from any other thread) waits
// until a running tick has returned.
//
// A timer started with a tick that answers whether to go on rests when it answers false: its
// thread sleeps, with no deadline, until Wake (any thread) sets it going again on a fresh grid
// that starts at the wake. A Wake that comes while a tick runs keeps the timer going.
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
  // The same with a tick that lets the timer rest (false) until Wake.
  bool StartResting(std::chrono::microseconds period, std::function<bool()> tick);
  void Stop();
  // Any thread: ends a rest, or keeps a running tick from starting one.
  void Wake();
  bool IsRunning() const;
  // Running, and not resting.
  bool IsTicking() const;

 private:
  void Run(std::chrono::microseconds period);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool resting_ = false;
  bool woken_ = false;  // a Wake since the current tick began
  std::function<bool()> tick_;
  std::thread thread_;
};

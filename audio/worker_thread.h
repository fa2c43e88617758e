// TMMWorker: the worker thread of a component (the ring buffer's queue worker, the wave output's
// done-buffer worker), and the waits around it.
//
// The owner keeps one TMMWorker for its whole life and starts and stops its thread with the
// chain (Start, Stop). The thread runs at time-critical priority and sleeps until the owner's
// `hasWork` answers true or Stop asks it to end; then it runs `work`. Both run with the worker's
// lock held; `work` may release it (through the lock it is given) but returns with it held.
// The owner changes what `hasWork` looks at only through Signal, under the same lock, so that no
// wake-up is lost. An exception out of `work` ends the thread: the worker counts as failed and
// `onFailure` runs on the worker thread.
//
// Threads: Start, Stop and the destructor on the owner's (main) thread; Signal and WaitUntil from
// any thread; the waits of Start and Stop keep the main loop running on the main thread, so a
// worker blocked handing a call to the main thread (CallInMainThread) can finish.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/dsp_component.h"
#include "platform/event.h"

// The text a device-like component refuses a property change with while it is open.
inline constexpr char kPropertyWhileOpen[] = "Change to property while device was open";

// "<prefix>" + line feed + carriage return + "Could not create thread".
std::string ThreadFailureText(const char* prefix);

// Sleeps the calling thread.
void SleepMs(int ms);

// Waits for `event` at most `timeoutMs`; on the main thread it runs posted calls meanwhile.
// False when it timed out.
bool WaitOnAnyThread(Event& event, int32_t timeoutMs);

class TMMWorker {
 public:
  using HasWork = std::function<bool()>;
  using Work = std::function<void(std::unique_lock<std::mutex>& lock)>;
  using Failure = std::function<void(std::exception_ptr error)>;

  // Milliseconds Start waits for the thread to run, and Stop for it to end.
  static constexpr int32_t kWaitMs = 5000;

  TMMWorker(TMMDSPComponent* owner, HasWork hasWork, Work work, Failure onFailure);
  ~TMMWorker();
  TMMWorker(const TMMWorker&) = delete;
  TMMWorker& operator=(const TMMWorker&) = delete;

  // Starts the thread and waits until it runs. False (nothing left running) when it could not
  // be created or did not run within kWaitMs.
  bool Start();
  // Asks the thread to end and joins it. Nothing when none runs.
  void Stop();
  bool Running() const { return thread_ != nullptr; }
  // The thread ended on an exception.
  bool Failed() const { return failed_.load(std::memory_order_acquire); }

  // Runs `change` under the worker's lock and wakes the thread.
  template <typename Change>
  void Signal(Change&& change) {
    {
      std::lock_guard lock(mutex_);
      change();
    }
    wake_.notify_all();
  }
  // Waits (under the worker's lock) until `done` holds, the thread ends, or `timeout` passes;
  // the thread wakes such waiters after every run of `work`. Answers `done`.
  template <typename Pred>
  bool WaitUntil(Pred done, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, timeout, [&] { return done() || stop_ || Failed(); });
    return done();
  }

 private:
  class Thread;
  void Run();  // the thread's body

  TMMDSPComponent* const owner_;
  const HasWork hasWork_;
  const Work work_;
  const Failure onFailure_;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;  // mutex_
  Event ended_{Event::Kind::ManualReset};
  Event running_{Event::Kind::ManualReset};
  std::atomic<bool> failed_{false};
  std::unique_ptr<Thread> thread_;  // the owner's thread only
};

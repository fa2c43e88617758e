/*
 * Runs a component's work on a thread of its own, which the owner starts and ends. Start joins any
 * earlier thread, resets the flags and waits until Run reports in. Run then sleeps and works in
 * turn under one mutex until stop_ is set or the work throws. Events carry both handshakes, so a
 * caller on the main thread keeps processing posted calls while it waits.
 */
#include "audio/worker_thread.h"

#include <system_error>

#include "platform/dispatcher.h"
#include "platform/error.h"
#include "platform/system.h"

std::string ThreadFailureText(const char* prefix) {
  return PlatformCallError(prefix, "Could not create thread");
}

void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool WaitOnAnyThread(Event& event, int32_t timeoutMs) {
  if (mainloop::IsMainThread()) {
    return mainloop::WaitProcessing(event, std::chrono::milliseconds(timeoutMs));
  }
  return event.WaitFor(std::chrono::milliseconds(timeoutMs));
}

// The registered thread (DSPThreadList, so CallInMainThread finds it) that runs the body.
class TMMWorker::Thread final : public TMMDSPThread {
 public:
  Thread(TMMDSPComponent* owner, TMMWorker& worker) : TMMDSPThread(owner), worker_(worker) {}
  ~Thread() override { WaitFor(); }

 protected:
  void Execute() override { worker_.Run(); }

 private:
  TMMWorker& worker_;
};

TMMWorker::TMMWorker(TMMDSPComponent* owner, HasWork hasWork, Work work, Failure onFailure)
    : owner_(owner),
      hasWork_(std::move(hasWork)),
      work_(std::move(work)),
      onFailure_(std::move(onFailure)) {}

TMMWorker::~TMMWorker() {
  Stop();
}

bool TMMWorker::Start() {
  Stop();
  {
    std::lock_guard lock(mutex_);
    stop_ = false;
  }
  failed_ = false;
  // Both events are manual-reset and stay set after a run; uncleared, they would end the next
  // waits at once.
  running_.Clear();
  ended_.Clear();
  try {
    thread_ = std::make_unique<Thread>(owner_, *this);
    thread_->Resume();
  } catch (const std::system_error&) {
    thread_.reset();
    return false;
  }
  if (!WaitOnAnyThread(running_, kWaitMs)) {
    Stop();
    return false;
  }
  return true;
}

void TMMWorker::Stop() {
  if (!thread_) return;
  Signal([this] { stop_ = true; });
  // A worker handing a call to the main thread needs the main loop to come round before it can
  // see the request; once it has ended the join is immediate.
  WaitOnAnyThread(ended_, kWaitMs);
  thread_->WaitFor();
  thread_.reset();
}

void TMMWorker::Run() {
  RequestTimeCriticalPriority();
  running_.Set();
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || hasWork_(); });
    // Stopping wins over pending work: the loop ends here even if hasWork_ still answers true.
    if (stop_) break;
    try {
      work_(lock);
    } catch (...) {
      // The work may throw with the lock already released, and unlocking an unowned lock would
      // itself throw.
      if (lock.owns_lock()) lock.unlock();
      failed_.store(true, std::memory_order_release);
      wake_.notify_all();
      onFailure_(std::current_exception());
      ended_.Set();
      return;
    }
    wake_.notify_all();
  }
  lock.unlock();
  ended_.Set();
}

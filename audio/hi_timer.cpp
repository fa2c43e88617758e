#include "audio/hi_timer.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

#include "audio/worker_thread.h"
#include "platform/app_error.h"
#include "platform/out_of_resources.h"
#include "platform/system.h"

namespace {

constexpr auto kThreadStartTimeout = std::chrono::milliseconds(5000);

// Applies `priority` to the thread `tid`; refused requests (raising priority without the right)
// leave it as it is.
void ApplyThreadPriority(pid_t tid, TThreadPriority priority) {
  if (tid == 0) return;
  if (priority == TThreadPriority::tpTimeCritical) {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
    if (sched_setscheduler(tid, SCHED_FIFO, &param) == 0) return;
  } else {
    sched_param param{};
    sched_setscheduler(tid, SCHED_OTHER, &param);
  }
  int nice = 0;
  switch (priority) {
    case TThreadPriority::tpIdle:
      nice = 19;
      break;
    case TThreadPriority::tpLowest:
      nice = 10;
      break;
    case TThreadPriority::tpLower:
      nice = 5;
      break;
    case TThreadPriority::tpNormal:
      nice = 0;
      break;
    case TThreadPriority::tpHigher:
      nice = -5;
      break;
    case TThreadPriority::tpHighest:
    case TThreadPriority::tpTimeCritical:
      nice = -10;
      break;
  }
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

}  // namespace

// The cmThread worker's state, shared by the timer and its thread. With Synchronize the thread
// posts OnTimer to the main thread and waits until it has run (`returned`) or the timer stops;
// it never blocks on the main thread otherwise, so stopping can always join it. A posted call
// that runs after the timer stopped it does nothing.
struct TMMHiTimer::TimerThread {
  Event tick{Event::Kind::AutoReset};
  Event returned{Event::Kind::AutoReset};
  Event started{Event::Kind::ManualReset};
  std::atomic<bool> stop{false};
  std::atomic<bool> synchronize{true};
  std::atomic<pid_t> tid{0};
  std::thread thread;
};

TMMHiTimer::~TMMHiTimer() {
  MarkDestroying();
  StopTimer();
  onTimer_ = nullptr;
  enabled_ = false;
}

void TMMHiTimer::SetCallBackMode(TMMCBMode value) {
  if (value == callBackMode_) return;
  if (value == TMMCBMode::cmCallback && !QueryOsVersion().windows95) {
    ShowMessageBox("TMMHiTimer",
                   "\"CallBacks\" are called at interrupt time !\n\r"
                   "This is currently only supported under Windows 95");
    return;
  }
  StopTimer();
  callBackMode_ = value;
  UpdateTimer();
}

void TMMHiTimer::SetEnabled(bool value) {
  if (value == enabled_) return;
  StopTimer();
  enabled_ = value;
  UpdateTimer();
}

void TMMHiTimer::SetInterval(int32_t ms) {
  if (ms == interval_) return;
  StopTimer();
  interval_ = ms;
  UpdateTimer();
}

void TMMHiTimer::SetOnTimer(TNotifyEvent handler) {
  StopTimer();
  onTimer_ = std::move(handler);
  UpdateTimer();
}

void TMMHiTimer::SetPriority(TThreadPriority value) {
  if (value == priority_) return;
  priority_ = value;
  if (thread_) ApplyThreadPriority(thread_->tid.load(), priority_);
}

void TMMHiTimer::SetSynchronize(bool value) {
  if (value == synchronize_) return;
  // A running thread is replaced rather than switched over, so that stopping it always knows
  // whether it may be blocked handing OnTimer to the main thread.
  const bool restart = thread_ != nullptr || loopTimer_ != nullptr;
  if (restart) StopTimer();
  synchronize_ = value;
  if (restart) UpdateTimer();
}

void TMMHiTimer::UpdateTimer() {
  StopTimer();
  if (interval_ > 0 && enabled_ && onTimer_ && !Destroying()) StartTimer();
}

void TMMHiTimer::StopTimer() {
  loopTimer_.reset();
  // The platform timer first: after it no tick reaches the window or the thread.
  platformTimer_.Stop();
  if (std::shared_ptr<TimerThread> t = std::move(thread_)) {
    t->stop = true;
    t->tick.Set();
    t->returned.Set();
    if (t->thread.get_id() == std::this_thread::get_id()) {
      // OnTimer on the timer's own thread stopped it: the thread ends right after, touching only
      // its shared state.
      t->thread.detach();
    } else {
      // Ends promptly: the thread is in OnTimer (unsynchronised) or waiting for a tick or for a
      // handed-over OnTimer, and both waits end on `stop`.
      t->thread.join();
    }
  }
  if (window_) {
    window_.reset();  // drops the ticks still queued
    pending_ = 0;
  }
}

// The cmThread timer's thread.
void TMMHiTimer::RunThread(const std::shared_ptr<TimerThread>& t, TThreadPriority priority) {
  t->tid = static_cast<pid_t>(syscall(SYS_gettid));
  ApplyThreadPriority(t->tid, priority);
  t->started.Set();
  for (;;) {
    t->tick.Wait();
    if (t->stop) break;
    if (!t->synchronize) {
      FireAndReport();
      continue;
    }
    mainloop::Post([this, t] {
      if (t->stop) return;  // the timer may be gone
      FireAndReport();
      t->returned.Set();
    });
    t->returned.Wait();
  }
}

void TMMHiTimer::StartTimer() {
  if (callBackMode_ == TMMCBMode::cmWindow) {
    window_ = std::make_unique<DispatchTarget>();
    pending_ = 0;
    dropped_ = 0;
  } else if (callBackMode_ == TMMCBMode::cmThread) {
    if (synchronize_) {
      loopTimer_ = mainloop::StartLoopTimer(std::chrono::milliseconds(interval_),
                                            [this] { FireAndReport(); });
      if (loopTimer_) return;
    }
    auto t = std::make_shared<TimerThread>();
    t->synchronize = synchronize_.load();
    try {
      t->thread = std::thread([this, t, priority = priority_] { RunThread(t, priority); });
    } catch (const std::system_error&) {
      throw EMMHiTimerError(ThreadFailureText("HiTimer:"));
    }
    thread_ = t;
    if (!t->started.WaitFor(kThreadStartTimeout)) {
      StopTimer();
      throw EMMHiTimerError(ThreadFailureText("HiTimer:"));
    }
  }
  bool ok = false;
  try {
    ok = platformTimer_.Start(std::chrono::milliseconds(interval_), [this] { PlatformTick(); });
  } catch (const std::system_error&) {
    ok = false;
  }
  if (!ok) {
    StopTimer();
    throw EOutOfResources(kNotEnoughTimers);
  }
}

// Platform timer thread.
void TMMHiTimer::PlatformTick() {
  switch (callBackMode_) {
    case TMMCBMode::cmWindow: {
      int32_t n = pending_.load();
      do {
        if (n >= kMaxPendingTicks) {  // the main thread is behind: drop this tick
          dropped_.fetch_add(1);
          return;
        }
      } while (!pending_.compare_exchange_weak(n, n + 1));
      std::weak_ptr<void> window = window_->Token();
      mainloop::Post(*window_, [this, window] {
        FireAndReport();
        // OnTimer may have restarted or destroyed the timer, which dropped this window.
        if (window.expired()) return;
        if (pending_.fetch_sub(1) <= 0) pending_ = 0;
      });
      break;
    }
    case TMMCBMode::cmThread:
      thread_->tick.Set();
      break;
    case TMMCBMode::cmCallback:
      FireAndReport();
      break;
  }
}

// OnTimer's failures go to the application's error display; the timer goes on.
void TMMHiTimer::FireAndReport() {
  try {
    if (enabled_ && onTimer_) onTimer_(this);
  } catch (...) {
    ShowApplicationError(std::current_exception());
  }
}

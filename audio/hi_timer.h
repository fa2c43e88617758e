// TMMHiTimer: a periodic timer whose OnTimer runs on the main thread, on a thread of its own, or
// right on the platform timer's thread.
//
// CallBackMode picks the delivery:
//   cmWindow   each platform tick posts one call to the main loop; at most 10 stay queued, later
//              ticks are dropped until the main thread catches up;
//   cmThread   each tick sets an event that the timer's own thread waits on (ticks that arrive
//              while OnTimer still runs merge into one); with Synchronize that thread hands
//              OnTimer to the main thread and waits for it. Stopping ends and joins the thread
//              (WaitForTerminate or not): it never waits on the main thread in a way that stopping
//              cannot end, so no timer thread outlives its timer. Where the event loop has timers
//              of its own (mainloop::StartLoopTimer) and the timer starts on the main thread, a
//              synchronised cmThread timer is one of those instead: OnTimer runs on the main
//              thread all the same, ticks merge all the same, and no other thread wakes;
//   cmCallback OnTimer on the platform timer's thread. Only Windows 95 offered that; it is
//              refused here with a message box, and the mode stays.
// Every change of Enabled, Interval, OnTimer or CallBackMode stops and restarts the timer
// (UpdateTimer); with Interval 0, Enabled false or no OnTimer no timer runs.
//
// Threads: properties and UpdateTimer run on the main thread. The platform tick runs on the
// periodic timer's thread and touches only the atomic pending count and the tick event. OnTimer
// is called only while Enabled.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "audio/callback_mode.h"
#include "audio/component.h"
#include "platform/dispatcher.h"
#include "platform/error.h"
#include "platform/event.h"
#include "platform/periodic_timer.h"

ZUB_DECLARE_ERROR(EMMHiTimerError);

enum class TThreadPriority {
  tpIdle,
  tpLowest,
  tpLower,
  tpNormal,
  tpHigher,
  tpHighest,
  tpTimeCritical
};

class TMMHiTimer : public TComponent {
 public:
  using TNotifyEvent = std::function<void(TMMHiTimer* sender)>;

  // Ticks a cmWindow timer keeps queued for the main thread at most.
  static constexpr int32_t kMaxPendingTicks = 10;

  TMMHiTimer() = default;
  ~TMMHiTimer() override;

  TMMCBMode CallBackMode() const { return callBackMode_; }
  void SetCallBackMode(TMMCBMode value);
  bool Enabled() const { return enabled_.load(); }
  void SetEnabled(bool value);
  int32_t Interval() const { return interval_; }
  void SetInterval(int32_t ms);
  void SetOnTimer(TNotifyEvent handler);
  bool HasOnTimer() const { return static_cast<bool>(onTimer_); }
  TThreadPriority Priority() const { return priority_; }
  void SetPriority(TThreadPriority value);
  bool Synchronize() const { return synchronize_.load(); }
  void SetSynchronize(bool value);
  bool WaitForTerminate() const { return waitForTerminate_; }
  void SetWaitForTerminate(bool value) { waitForTerminate_ = value; }

  // Stops the timer and starts it again when Interval, Enabled and OnTimer allow.
  void UpdateTimer();
  // Whether a platform timer runs now.
  bool Running() const { return platformTimer_.IsRunning() || loopTimer_ != nullptr; }
  // cmWindow: ticks posted to the main thread and not yet handled.
  int32_t PendingTicks() const { return pending_.load(); }
  // cmWindow: ticks dropped because ten were still queued, since the timer last started.
  int32_t DroppedTicks() const { return dropped_.load(); }

 private:
  struct TimerThread;

  void StopTimer();
  void StartTimer();
  void PlatformTick();  // platform timer thread
  void RunThread(const std::shared_ptr<TimerThread>& t, TThreadPriority priority);
  void FireAndReport();  // the thread the mode delivers on

  TMMCBMode callBackMode_ = TMMCBMode::cmWindow;
  std::atomic<bool> enabled_{true};
  int32_t interval_ = 1000;
  // Set on the main thread while no timer runs; read by the delivering thread.
  TNotifyEvent onTimer_;
  TThreadPriority priority_ = TThreadPriority::tpNormal;
  std::atomic<bool> synchronize_{true};
  bool waitForTerminate_ = false;

  PeriodicTimer platformTimer_;
  std::unique_ptr<DispatchTarget> window_;  // cmWindow: the target of posted ticks
  std::atomic<int32_t> pending_{0};
  std::atomic<int32_t> dropped_{0};
  std::shared_ptr<TimerThread> thread_;   // cmThread
  std::unique_ptr<LoopTimer> loopTimer_;  // cmThread with Synchronize, on the event loop
};

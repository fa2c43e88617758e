// The main-loop dispatcher: hands calls from any thread to the main thread.
//
// The main thread is the thread that started the program (or the one that called
// BindMainThread). Post queues a call and returns; Send queues it and waits until the main
// thread has run it (on the main thread itself it runs at once). The queue is run by
// ProcessPending: the Qt binding calls it from Qt's event loop whenever the wake handler fires;
// tests and command-line tools call it themselves. A call posted for a DispatchTarget that is
// destroyed before the call runs is dropped.
//
// Threads: Post, Send, IsMainThread and SetWakeHandler are safe from any thread; ProcessPending
// and WaitProcessing run on the main thread only. The queue's lock is never held while a call runs.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

#include "platform/event.h"

// A lifetime token for posted calls. An object that posts calls to itself keeps one as a member;
// once it is destroyed (on the main thread) its pending calls are dropped.
class DispatchTarget {
 public:
  DispatchTarget() : alive_(std::make_shared<char>(0)) {}
  DispatchTarget(const DispatchTarget&) = delete;
  DispatchTarget& operator=(const DispatchTarget&) = delete;
  std::weak_ptr<void> Token() const { return alive_; }

 private:
  std::shared_ptr<char> alive_;
};

// A call that a worker hands to the main thread again and again without allocating: its owner
// keeps one (an effect stage, for its clipping report) and Send links it into the main loop's
// queue. One thread sends it at a time.
class MainThreadCall {
 public:
  explicit MainThreadCall(std::function<void()> call) : call_(std::move(call)) {}
  MainThreadCall(const MainThreadCall&) = delete;
  MainThreadCall& operator=(const MainThreadCall&) = delete;

  // Runs the call on the main thread and returns once it has run (on the main thread itself at
  // once); an exception it raises comes back here.
  void Send();
  // Runs the call on the calling thread.
  void RunHere() { call_(); }

 private:
  friend struct MainThreadCallAccess;
  std::function<void()> call_;
  MainThreadCall* next_ = nullptr;  // the queue's link, under the dispatcher's lock
  Event done_{Event::Kind::AutoReset};
  std::exception_ptr failure_;
};

// A periodic call that the event loop runs on the main thread by itself, so that no thread of
// ours wakes to hand it over (the Qt binding offers one; a plain queue does not). Stopped when
// destroyed, on the main thread; a tick already due does not run after that.
class LoopTimer {
 public:
  virtual ~LoopTimer() = default;
};
using LoopTimerFactory = std::function<std::unique_ptr<LoopTimer>(std::chrono::milliseconds period,
                                                                  std::function<void()> tick)>;

namespace mainloop {

void Post(std::function<void()> call);
void Post(const DispatchTarget& target, std::function<void()> call);
// Runs `call` on the main thread and returns once it has run.
void Send(const std::function<void()>& call);
bool IsMainThread();
// The calling thread becomes the main thread (tests and the application's start call it).
void BindMainThread();
// Runs every call queued so far, in posting order; answers how many ran. Main thread only.
int ProcessPending();
// Main thread: waits for `event` for at most `timeout`, running posted calls meanwhile so that
// a worker blocked in Send can finish. False when it timed out.
bool WaitProcessing(Event& event, std::chrono::milliseconds timeout);
// Waits at most `timeout` until at least one call is queued; true when one is.
bool WaitForPending(std::chrono::milliseconds timeout);
// Called (on the posting thread) after each Post, so an event loop can schedule ProcessPending.
void SetWakeHandler(std::function<void()> wake);
// Main thread: the event loop's timers (none to take them away).
void SetLoopTimerFactory(LoopTimerFactory factory);
// Main thread: a timer of the event loop that calls `tick` every `period`, or none when the loop
// offers no timers.
std::unique_ptr<LoopTimer> StartLoopTimer(std::chrono::milliseconds period,
                                          std::function<void()> tick);

}  // namespace mainloop

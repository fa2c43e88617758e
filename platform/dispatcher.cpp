/*
 * Takes calls from any thread under one lock and runs them on the main thread. Posted functions
 * wait in a deque; sent MainThreadCalls wait in a list linked through the objects themselves.
 * Queuing notifies WaitForPending and calls the wake handler, and ProcessPending empties both
 * queues. A sending worker sleeps on an event until its call has run, so the main thread must keep
 * coming round to ProcessPending or the worker stays blocked.
 */
#include "platform/dispatcher.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/event.h"

namespace mainloop {
namespace {

// hasTarget is needed because an empty weak_ptr also reads as expired: without it, calls posted
// for no target would be dropped.
struct Queued {
  std::function<void()> call;
  std::weak_ptr<void> target;
  bool hasTarget = false;
};

struct Dispatcher {
  std::mutex mutex;
  std::condition_variable queued;
  std::deque<Queued> calls;
  // Sent MainThreadCalls, linked through their own next_ (nothing allocated), oldest first.
  MainThreadCall* sentFirst = nullptr;
  MainThreadCall* sentLast = nullptr;
  std::function<void()> wake;
  std::thread::id mainThread = std::this_thread::get_id();
  LoopTimerFactory loopTimers;  // main thread only
};

Dispatcher& TheDispatcher() {
  static Dispatcher dispatcher;
  return dispatcher;
}

// Taken during static initialisation, which runs on the thread that starts the program.
const bool kMainThreadBound = (TheDispatcher(), true);

void Enqueue(Queued item) {
  Dispatcher& d = TheDispatcher();
  std::function<void()> wake;
  {
    std::lock_guard lock(d.mutex);
    d.calls.push_back(std::move(item));
    // Copied under the lock but called after it is released, so the handler may itself post or
    // replace the handler without deadlock.
    wake = d.wake;
  }
  d.queued.notify_all();
  if (wake) wake();
}

}  // namespace
}  // namespace mainloop

struct MainThreadCallAccess {
  static void Enqueue(MainThreadCall& call) {
    mainloop::Dispatcher& d = mainloop::TheDispatcher();
    std::function<void()> wake;
    {
      std::lock_guard lock(d.mutex);
      // The queue holds the object's address, so the object must stay alive, and not be sent
      // again, until done_ is set.
      call.next_ = nullptr;
      if (d.sentLast) {
        d.sentLast->next_ = &call;
      } else {
        d.sentFirst = &call;
      }
      d.sentLast = &call;
      wake = d.wake;
    }
    d.queued.notify_all();
    if (wake) wake();
  }
  // Main thread, with the sent calls taken off the queue; answers how many ran.
  static int RunAll(MainThreadCall* call) {
    int ran = 0;
    for (; call; ++ran) {
      // Read before the call runs: once done_ is set, the sender may send the object again and
      // overwrite next_.
      MainThreadCall* next = call->next_;
      try {
        call->call_();
      } catch (...) {
        call->failure_ = std::current_exception();
      }
      // The sender may return (and its owner go) once this is set: nothing of it is used after.
      call->done_.Set();
      call = next;
    }
    return ran;
  }
  static void Send(MainThreadCall& call) {
    // Waiting here on the main thread would deadlock, as no other thread runs the queue.
    if (mainloop::IsMainThread()) {
      call.call_();
      return;
    }
    call.failure_ = nullptr;
    Enqueue(call);
    call.done_.Wait();
    if (call.failure_) std::rethrow_exception(std::exchange(call.failure_, nullptr));
  }
};

void MainThreadCall::Send() {
  MainThreadCallAccess::Send(*this);
}

namespace mainloop {

void Post(std::function<void()> call) {
  Enqueue({std::move(call), {}, false});
}

void Post(const DispatchTarget& target, std::function<void()> call) {
  Enqueue({std::move(call), target.Token(), true});
}

void Send(const std::function<void()>& call) {
  if (IsMainThread()) {
    call();
    return;
  }
  Event done(Event::Kind::ManualReset);
  std::exception_ptr failure;
  // Capturing locals by reference works because this frame stays in place until done is set, the
  // lambda's last step.
  Post([&] {
    try {
      call();
    } catch (...) {
      failure = std::current_exception();
    }
    done.Set();
  });
  done.Wait();
  if (failure) std::rethrow_exception(failure);
}

bool IsMainThread() {
  Dispatcher& d = TheDispatcher();
  std::lock_guard lock(d.mutex);
  return std::this_thread::get_id() == d.mainThread;
}

void BindMainThread() {
  Dispatcher& d = TheDispatcher();
  std::lock_guard lock(d.mutex);
  d.mainThread = std::this_thread::get_id();
}

int ProcessPending() {
  Dispatcher& d = TheDispatcher();
  std::deque<Queued> batch;
  MainThreadCall* sent = nullptr;
  {
    std::lock_guard lock(d.mutex);
    // Taking the whole queue at once means a call that posts itself again waits for the next round
    // and cannot keep this loop going.
    batch.swap(d.calls);
    sent = std::exchange(d.sentFirst, nullptr);
    d.sentLast = nullptr;
  }
  int ran = 0;
  for (Queued& item : batch) {
    // Checked just before each call, so a target destroyed by an earlier call of the same batch
    // counts too.
    if (item.hasTarget && item.target.expired()) continue;
    item.call();
    ++ran;
  }
  return ran + MainThreadCallAccess::RunAll(sent);
}

bool WaitProcessing(Event& event, std::chrono::milliseconds timeout) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + timeout;
  for (;;) {
    ProcessPending();
    // Cut to whole milliseconds: with 0.9 ms left this is 0, so the event gets one last look
    // without blocking. A timeout of 0 still runs the queue once.
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    // Short slices: a worker's Send posts a call and needs this loop to come round.
    if (event.WaitFor(std::clamp(left, milliseconds(0), milliseconds(2)))) return true;
    if (left <= milliseconds(0)) return false;
  }
}

bool WaitForPending(std::chrono::milliseconds timeout) {
  Dispatcher& d = TheDispatcher();
  std::unique_lock lock(d.mutex);
  // The condition is tested before sleeping, so a call queued earlier returns true at once.
  return d.queued.wait_for(lock, timeout, [&] { return !d.calls.empty() || d.sentFirst; });
}

void SetWakeHandler(std::function<void()> wake) {
  Dispatcher& d = TheDispatcher();
  std::lock_guard lock(d.mutex);
  d.wake = std::move(wake);
}

void SetLoopTimerFactory(LoopTimerFactory factory) {
  TheDispatcher().loopTimers = std::move(factory);
}

std::unique_ptr<LoopTimer> StartLoopTimer(std::chrono::milliseconds period,
                                          std::function<void()> tick) {
  const LoopTimerFactory& factory = TheDispatcher().loopTimers;
  if (!factory || !IsMainThread()) return nullptr;
  return factory(period, std::move(tick));
}

}  // namespace mainloop

#include "platform/fault_guard.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <mutex>

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kFaultSignalCount = 5;
constexpr size_t kAltStackBytes = 64 * 1024;

struct GuardFrame {
  sigjmp_buf env;
  GuardFrame* outer;
};

// Both are read and written by the signal handler on its own thread. They are constant
// initialised, so the handler reaches them without running any initialisation code.
thread_local GuardFrame* tlsInnermost = nullptr;
thread_local volatile sig_atomic_t tlsLastFault = 0;

// The signal dispositions are process-wide, so this state is too: a count of running guards and
// the handlers that were in place before ours. `previous` is written only while our handlers are
// not installed (under `mutex`) and read by the handler while they are.
struct HandlerState {
  std::mutex mutex;
  int installed = 0;  // guarded by mutex
  std::atomic<int> active{0};
  struct sigaction previous[kFaultSignalCount];
};

HandlerState& Handlers() {
  static HandlerState state;
  return state;
}

int SignalIndex(int sig) {
  for (int i = 0; i < kFaultSignalCount; ++i) {
    if (kFaultSignals[i] == sig) return i;
  }
  return 0;
}

// Gives the fault to whoever had it before us: their handler, or the default action.
void ChainFault(int sig, siginfo_t* info, void* ucontext) {
  const struct sigaction& prev = Handlers().previous[SignalIndex(sig)];
  const bool sentByProcess = info == nullptr || info->si_code <= 0;
  if (prev.sa_flags & SA_SIGINFO) {
    if (prev.sa_sigaction != nullptr) {
      prev.sa_sigaction(sig, info, ucontext);
      return;
    }
  } else if (prev.sa_handler == SIG_IGN) {
    // A signal sent by kill() may be ignored; a real fault would only repeat forever, so it gets
    // the default action, as the kernel gives it.
    if (sentByProcess) return;
  } else if (prev.sa_handler != SIG_DFL) {
    prev.sa_handler(sig);
    return;
  }
  // Default action: restore it, then let the signal arrive again. A real fault repeats when the
  // faulting instruction runs again on return; a sent signal is raised again (it stays pending
  // until this handler returns, since the signal is blocked while it runs).
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  if (sentByProcess) raise(sig);
}

// abort() inside the foreign code: SIGABRT that this thread sent itself (abort raises it with
// tgkill). Another process's SIGABRT, or one sent from outside the guarded call, is not ours.
bool IsOwnAbort(int sig, const siginfo_t* info) {
  return sig == SIGABRT && info->si_code == SI_TKILL && info->si_pid == getpid();
}

void OnFault(int sig, siginfo_t* info, void* ucontext) {
  GuardFrame* frame = tlsInnermost;
  // Only a fault raised by the CPU on this very thread belongs to the guard; a signal another
  // process sent goes where it would have gone without us.
  if (frame != nullptr && info != nullptr && (info->si_code > 0 || IsOwnAbort(sig, info))) {
    tlsLastFault = sig;
    siglongjmp(frame->env, 1);
  }
  ChainFault(sig, info, ucontext);
}

void EnterHandlers() {
  HandlerState& state = Handlers();
  std::lock_guard lock(state.mutex);
  state.active.fetch_add(1, std::memory_order_relaxed);
  if (state.installed++ > 0) return;
  struct sigaction ours {};
  ours.sa_sigaction = OnFault;
  ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&ours.sa_mask);
  for (int i = 0; i < kFaultSignalCount; ++i) {
    // Read the old disposition first, so that `previous` is complete before our handler can run.
    sigaction(kFaultSignals[i], nullptr, &state.previous[i]);
    sigaction(kFaultSignals[i], &ours, nullptr);
  }
}

void LeaveHandlers() {
  HandlerState& state = Handlers();
  std::lock_guard lock(state.mutex);
  state.active.fetch_sub(1, std::memory_order_relaxed);
  if (--state.installed > 0) return;
  for (int i = 0; i < kFaultSignalCount; ++i)
    sigaction(kFaultSignals[i], &state.previous[i], nullptr);
}

// A thread's alternate signal stack, made by its first guarded call when the thread has none
// (a sanitizer runtime, for one, gives threads their own). Taken down when the thread ends.
class AltStack {
 public:
  AltStack() = default;
  AltStack(const AltStack&) = delete;
  AltStack& operator=(const AltStack&) = delete;
  ~AltStack() {
    if (memory_ == nullptr) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory_) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
    munmap(memory_, size_);
  }

  void Ensure() {
    if (checked_) return;
    checked_ = true;
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
    const size_t size = std::max<size_t>(kAltStackBytes, SIGSTKSZ);
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0) {
      munmap(memory, size);
      return;
    }
    memory_ = memory;
    size_ = size;
  }

 private:
  bool checked_ = false;
  void* memory_ = nullptr;
  size_t size_ = 0;
};

thread_local AltStack tlsAltStack;

}  // namespace

bool RunGuarded(void (*fn)(void* context), void* context) noexcept {
  tlsAltStack.Ensure();
  EnterHandlers();
  GuardFrame frame;
  frame.outer = tlsInnermost;
  bool completed = false;
  if (sigsetjmp(frame.env, 1) == 0) {
    tlsInnermost = &frame;
    // An exception thrown by foreign code through its C interface is a failed call as well.
    try {
      fn(context);
      completed = true;
    } catch (...) {
      completed = false;
    }
  }
  tlsInnermost = frame.outer;
  LeaveHandlers();
  return completed;
}

int LastGuardedFault() noexcept {
  return tlsLastFault;
}

int ActiveFaultGuards() noexcept {
  return Handlers().active.load(std::memory_order_relaxed);
}

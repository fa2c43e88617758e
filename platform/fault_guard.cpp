#include "platform/fault_guard.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <mutex>

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr int kFaultSignalCount = 6;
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

// A fault signal this process sent itself: abort() (SIGABRT through tgkill), raise(), kill() or
// sigqueue() on its own process id. Foreign code inside a guard that signals itself so means to
// end; another process's signal is not ours.
bool IsSentByThisProcess(const siginfo_t* info) {
  return (info->si_code == SI_USER || info->si_code == SI_TKILL || info->si_code == SI_QUEUE) &&
         info->si_pid == getpid();
}

// The threads inside a guard right now, by thread id (0: a free place), so that a fault signal
// the process sent to itself as a whole, which the kernel may hand to any thread, reaches one of
// them. Written by guarded threads as they enter and leave, read by the signal handler.
constexpr int kMaxGuardedThreads = 64;
std::atomic<pid_t> gGuardedThreads[kMaxGuardedThreads];

// The place this thread took in gGuardedThreads, or -1.
thread_local int tlsGuardedPlace = -1;

void TakeGuardedPlace() {
  const pid_t self = gettid();
  for (int i = 0; i < kMaxGuardedThreads; ++i) {
    pid_t free = 0;
    if (gGuardedThreads[i].compare_exchange_strong(free, self, std::memory_order_acq_rel)) {
      tlsGuardedPlace = i;
      return;
    }
  }
}

void LeaveGuardedPlace() {
  if (tlsGuardedPlace < 0) return;
  gGuardedThreads[tlsGuardedPlace].store(0, std::memory_order_release);
  tlsGuardedPlace = -1;
}

// Forwarded signals on their way to a guarded thread: counted up before one is sent, down when it
// arrives. A guarded call that ends waits for them, so that none arrives after its guard.
std::atomic<int> gForwardsInFlight{0};
// Marks a forwarded signal (its si_value), to tell it from one the process sent.
constexpr int kForwardMark = 0x7a756267;

bool IsForwarded(const siginfo_t* info) {
  return info->si_code == SI_QUEUE && info->si_pid == getpid() &&
         info->si_value.sival_int == kForwardMark;
}

// Hands a fault signal this process sent to itself as a whole (kill, sigqueue) to a thread inside
// a guard. Which guarded thread sent it cannot be told: with several, the first one listed gets
// it. Counted in flight before the list is read, so that a thread leaving its guard after the
// read waits for it.
void ForwardToAGuardedThread(int sig) {
  gForwardsInFlight.fetch_add(1, std::memory_order_acq_rel);
  for (const std::atomic<pid_t>& place : gGuardedThreads) {
    const pid_t tid = place.load(std::memory_order_acquire);
    if (tid == 0 || tid == gettid()) continue;
    siginfo_t info{};
    info.si_signo = sig;
    info.si_code = SI_QUEUE;
    info.si_pid = getpid();
    info.si_uid = getuid();
    info.si_value.sival_int = kForwardMark;
    if (syscall(SYS_rt_tgsigqueueinfo, getpid(), tid, sig, &info) == 0) return;
  }
  gForwardsInFlight.fetch_sub(1, std::memory_order_acq_rel);
}

void FaultSignalSet(sigset_t& set) {
  sigemptyset(&set);
  for (const int sig : kFaultSignals)
    sigaddset(&set, sig);
}

// The end of a guarded call that returned, still inside its guard: a fault signal the call sent
// to the whole process that no thread has taken yet is taken here and fails the call; then the
// thread leaves the list of guarded threads and waits (briefly) for signals forwarded to it.
void SettleOwnSignals() {
  sigset_t faults;
  FaultSignalSet(faults);
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &faults, &old);
  siginfo_t info{};
  const timespec now{0, 0};
  const int sig = sigtimedwait(&faults, &info, &now);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (sig > 0) {
    if (IsSentByThisProcess(&info)) {
      tlsLastFault = sig;
      siglongjmp(tlsInnermost->env, 1);
    }
    // Not ours: back to the process as it came, its sender kept.
    syscall(SYS_rt_sigqueueinfo, getpid(), sig, &info);
  }
  LeaveGuardedPlace();
  constexpr int kMaxRounds = 2000;  // 10 µs each: 20 ms at most
  for (int round = 0; round < kMaxRounds && gForwardsInFlight.load(std::memory_order_acquire) > 0;
       ++round) {
    const timespec pause{0, 10000};
    nanosleep(&pause, nullptr);
  }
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

void OnFault(int sig, siginfo_t* info, void* ucontext) {
  GuardFrame* frame = tlsInnermost;
  const bool forwarded = info != nullptr && IsForwarded(info);
  if (forwarded) gForwardsInFlight.fetch_sub(1, std::memory_order_acq_rel);
  // A fault raised by the CPU on this very thread, or a fault signal the process sent itself,
  // belongs to the guard; a signal another process sent goes where it would have gone without us.
  if (frame != nullptr && info != nullptr && (info->si_code > 0 || IsSentByThisProcess(info))) {
    tlsLastFault = sig;
    siglongjmp(frame->env, 1);
  }
  // A forwarded signal whose guard has ended: its call is over.
  if (forwarded) return;
  // Sent to the process as a whole while a guard is in place, and handed to a thread outside
  // every guard: it goes to a guarded thread, and is dropped when their calls have all ended.
  if (frame == nullptr && info != nullptr && info->si_code != SI_TKILL &&
      IsSentByThisProcess(info)) {
    ForwardToAGuardedThread(sig);
    return;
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
  // Volatile: it must keep its value across the jump back (a store the compiler moved before a
  // call that jumps would read as done).
  volatile bool completed = false;
  if (sigsetjmp(frame.env, 1) == 0) {
    tlsInnermost = &frame;
    if (frame.outer == nullptr) TakeGuardedPlace();
    // An exception thrown by foreign code through its C interface is a failed call as well.
    try {
      fn(context);
      if (frame.outer == nullptr) SettleOwnSignals();
      completed = true;
    } catch (...) {
      completed = false;
    }
  }
  if (frame.outer == nullptr) LeaveGuardedPlace();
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

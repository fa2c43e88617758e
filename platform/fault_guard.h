// The fault guard: runs a call into foreign code (a DSP plug-in) so that a hardware fault inside
// it (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP), an abort() it calls, or one of those signals it
// sends its own process (raise, kill on its own process id), ends only that call instead of the
// process.
//
//   int32_t result = 0;
//   bool completed = GuardedCall([&] { result = module->Init(module); });
//
// How it works: the outermost guard in the process installs handlers for the six signals
// (sigaction, SA_ONSTACK) and the last one to leave puts the previous handlers back. Each guard
// records a jump point (sigsetjmp) in a thread-local list; a fault on a thread inside a guard
// jumps back to that thread's innermost guard, which reports the call as failed. A fault on a
// thread that is not inside a guard is handed to the handler that was installed before ours (or
// gets the default action), so it behaves exactly as without the guard; except a fault signal the
// process sent to itself as a whole (kill on its own id), which the kernel may give any thread:
// that is handed on to a thread inside a guard. A thread's first guarded call gives the thread an
// alternate signal stack (unless it has one), so that a stack overflow in the foreign code can be
// caught too.
//
// An exception leaving the call also makes it fail. Rules for the guarded call: nothing between
// the guard and the fault may own resources (a lock, a heap object) — the jump skips their
// destructors. Calls into C code through a lambda that writes plain values are fine. Whatever the
// foreign code left half done (its own locks, its own memory) stays half done.
//
// Threads: any thread may use guards, at the same time as others; each thread only ever jumps
// back into its own guards.
#pragma once

#include <type_traits>

// Runs fn(context) under the guard. True when it returned normally, false when it faulted.
bool RunGuarded(void (*fn)(void* context), void* context) noexcept;

// Runs call() under the guard (see RunGuarded).
template <typename Call>
bool GuardedCall(Call&& call) noexcept {
  using C = std::remove_reference_t<Call>;
  return RunGuarded([](void* p) { (*static_cast<C*>(p))(); }, &call);
}

// The signal that ended this thread's last faulted guard (0 when none has faulted yet).
int LastGuardedFault() noexcept;

// How many guards are running right now, over all threads (the handlers are installed exactly
// while this is above zero).
int ActiveFaultGuards() noexcept;

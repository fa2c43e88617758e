#include "platform/fault_guard.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

// The faulting code stands for foreign machine code: it is kept out of the sanitizers' checks so
// the CPU, not a sanitizer, reports the fault.
#define FOREIGN_CODE __attribute__((noinline, no_sanitize("address", "undefined", "thread")))

namespace {

int* volatile gNowhere = nullptr;
volatile int gZero = 0;
volatile int gSink = 0;
volatile int gEndlessDepth = 1 << 30;

FOREIGN_CODE void WriteThroughNull() {
  *gNowhere = 1;
}
FOREIGN_CODE void DivideByZero() {
  gSink = 7 / gZero;
}
FOREIGN_CODE void IllegalInstruction() {
  __builtin_trap();
}

FOREIGN_CODE int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth >= gEndlessDepth) return frame[0];
  return Recurse(depth + 1) + frame[0];
}
FOREIGN_CODE void OverflowStack() {
  gSink = Recurse(0);
}

// Reads a mapped page beyond the end of its (empty) file.
FOREIGN_CODE void ReadPastMappedFile() {
  char name[] = "/tmp/zub_fault_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return;
  unlink(name);
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (page == MAP_FAILED) return;
  gSink = *static_cast<volatile char*>(page);
  munmap(page, 4096);
}

FOREIGN_CODE void CallAbort() {
  abort();
}

// Foreign code that signals itself: to the thread, or to the whole process.
FOREIGN_CODE void RaiseSegv() {
  raise(SIGSEGV);
}
FOREIGN_CODE void RaiseTrap() {
  raise(SIGTRAP);
}
FOREIGN_CODE void KillOwnProcessSegv() {
  kill(getpid(), SIGSEGV);
}
FOREIGN_CODE void KillOwnProcessFpe() {
  kill(getpid(), SIGFPE);
}
FOREIGN_CODE void BreakpointTrap() {
#if defined(__x86_64__) || defined(__i386__)
  __asm__ volatile("int3");
#else
  raise(SIGTRAP);
#endif
}

struct FaultCase {
  const char* name;
  void (*fault)();
  int signal;
};

class FaultGuardKinds : public testing::TestWithParam<FaultCase> {};

bool SameHandler(const struct sigaction& a, const struct sigaction& b) {
  return (a.sa_flags & SA_SIGINFO) == (b.sa_flags & SA_SIGINFO) &&
         ((a.sa_flags & SA_SIGINFO) ? a.sa_sigaction == b.sa_sigaction
                                    : a.sa_handler == b.sa_handler);
}

TEST_P(FaultGuardKinds, FaultEndsOnlyTheCallAndHandlersComeBack) {
  const FaultCase& c = GetParam();
  struct sigaction before {};
  sigaction(c.signal, nullptr, &before);

  EXPECT_FALSE(GuardedCall([&] { c.fault(); }));
  EXPECT_EQ(c.signal, LastGuardedFault());

  struct sigaction after {};
  sigaction(c.signal, nullptr, &after);
  EXPECT_TRUE(SameHandler(before, after));
  EXPECT_EQ(0, ActiveFaultGuards());

  // The thread is fine afterwards: a second fault is caught too, a clean call completes.
  EXPECT_FALSE(GuardedCall([&] { c.fault(); }));
  int value = 0;
  EXPECT_TRUE(GuardedCall([&] { value = 42; }));
  EXPECT_EQ(42, value);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, FaultGuardKinds,
    testing::Values(FaultCase{"NullWrite", WriteThroughNull, SIGSEGV},
                    FaultCase{"StackOverflow", OverflowStack, SIGSEGV},
                    FaultCase{"DivideByZero", DivideByZero, SIGFPE},
                    FaultCase{"IllegalInstruction", IllegalInstruction, SIGILL},
                    FaultCase{"MappedPastEndOfFile", ReadPastMappedFile, SIGBUS},
                    FaultCase{"Abort", CallAbort, SIGABRT},
                    FaultCase{"RaiseSegv", RaiseSegv, SIGSEGV},
                    FaultCase{"RaiseTrap", RaiseTrap, SIGTRAP},
                    FaultCase{"Breakpoint", BreakpointTrap, SIGTRAP},
                    FaultCase{"KillOwnProcessSegv", KillOwnProcessSegv, SIGSEGV},
                    FaultCase{"KillOwnProcessFpe", KillOwnProcessFpe, SIGFPE}),
    [](const testing::TestParamInfo<FaultCase>& p) { return p.param.name; });

// The thread sanitizer's runtime takes every asynchronous signal itself and hands it on at a
// point of its choosing, so a signal sent to the whole process never reaches the guard while the
// call runs; the test exists only where signals go straight to the program.
#if !defined(__SANITIZE_THREAD__)
// A signal sent to the whole process may be handed to any thread that does not block it; the
// guard on a worker thread must still get it while the main thread waits.
TEST(FaultGuard, ProcessSignalFromAGuardOnAWorkerThreadEndsOnlyThatCall) {
  for (void (*fault)() : {KillOwnProcessSegv, KillOwnProcessFpe}) {
    bool completed = true;
    int signal = 0;
    std::thread worker([&] {
      completed = GuardedCall([&] { fault(); });
      signal = LastGuardedFault();
    });
    worker.join();
    EXPECT_FALSE(completed);
    EXPECT_NE(0, signal);
    EXPECT_EQ(0, ActiveFaultGuards());
  }
}
#endif

TEST(FaultGuard, InnerFaultLeavesOuterGuardRunning) {
  bool innerCompleted = true;
  bool outerReachedEnd = false;
  EXPECT_TRUE(GuardedCall([&] {
    innerCompleted = GuardedCall([] { WriteThroughNull(); });
    outerReachedEnd = true;
  }));
  EXPECT_FALSE(innerCompleted);
  EXPECT_TRUE(outerReachedEnd);
}

TEST(FaultGuard, ExceptionLeavingTheCallFailsIt) {
  EXPECT_FALSE(GuardedCall([] { throw 1; }));
  EXPECT_EQ(0, ActiveFaultGuards());
  EXPECT_TRUE(GuardedCall([] {}));
}

// A handler the program had before any guard: it must still get faults of unguarded threads.
sigjmp_buf gOwnJump;
std::atomic<int> gOwnHandlerCalls{0};
void OwnHandler(int, siginfo_t*, void*) {
  gOwnHandlerCalls.fetch_add(1);
  siglongjmp(gOwnJump, 1);
}

TEST(FaultGuard, FaultOutsideAGuardGoesToThePreviousHandler) {
  struct sigaction own {};
  own.sa_sigaction = OwnHandler;
  own.sa_flags = SA_SIGINFO;
  sigemptyset(&own.sa_mask);
  struct sigaction saved {};
  ASSERT_EQ(0, sigaction(SIGSEGV, &own, &saved));

  // Another thread sits inside a guard, so the guard's handlers are installed meanwhile.
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  std::thread guarded([&] {
    GuardedCall([&] {
      inside = true;
      while (!release)
        std::this_thread::yield();
    });
  });
  while (!inside)
    std::this_thread::yield();
  EXPECT_EQ(1, ActiveFaultGuards());
  struct sigaction during {};
  sigaction(SIGSEGV, nullptr, &during);
  EXPECT_NE(reinterpret_cast<void*>(during.sa_sigaction), reinterpret_cast<void*>(OwnHandler));

  if (sigsetjmp(gOwnJump, 1) == 0) WriteThroughNull();
  EXPECT_EQ(1, gOwnHandlerCalls.load());

  release = true;
  guarded.join();
  struct sigaction after {};
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(reinterpret_cast<void*>(after.sa_sigaction), reinterpret_cast<void*>(OwnHandler));
  sigaction(SIGSEGV, &saved, nullptr);
}

// With no handler of the program's own, an unguarded fault still ends the process (by the default
// action, or through a sanitizer's handler where one is installed) while a guard runs elsewhere.
TEST(FaultGuardDeathTest, FaultOutsideAGuardStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::atomic<bool> inside{false};
        std::thread guarded([&] {
          GuardedCall([&] {
            inside = true;
            for (;;)
              std::this_thread::yield();
          });
        });
        while (!inside)
          std::this_thread::yield();
        WriteThroughNull();
        std::fprintf(stderr, "survived\n");
        std::exit(0);
      },
      "");
}

TEST(FaultGuard, ThreadsFaultingAtOnceEachRecoverTheirOwnCalls) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::atomic<int> caught{0};
  std::atomic<int> completed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        if ((i + t) % 2 == 0) {
          if (!GuardedCall([] { WriteThroughNull(); })) caught.fetch_add(1);
        } else {
          int value = 0;
          if (GuardedCall([&] { value = i; }) && value == i) completed.fetch_add(1);
        }
      }
    });
  }
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(kThreads * kRounds / 2, caught.load());
  EXPECT_EQ(kThreads * kRounds / 2, completed.load());
  EXPECT_EQ(0, ActiveFaultGuards());
}

}  // namespace

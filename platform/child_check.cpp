#include "platform/child_check.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

ChildCheck RunInChild(int (*fn)(void* context), void* context, int timeoutMs) {
  ChildCheck check;
  const pid_t pid = fork();
  if (pid < 0) {
    check.detail = errno;
    return check;
  }
  if (pid == 0) {
    // A fault ends the child at once, by its signal and without a core file: the fault handlers
    // it inherited (the parent's, or a sanitizer's that reports at length) are not its business.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    for (const int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
      std::signal(sig, SIG_DFL);
    _exit(fn(context) & 0xff);  // no exit handlers: they belong to the parent
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFSIGNALED(status)) {
        check.result = ChildCheck::Crashed;
        check.detail = WTERMSIG(status);
      } else {
        check.result = ChildCheck::Exited;
        check.detail = WEXITSTATUS(status);
      }
      return check;
    }
    if (done < 0 && errno != EINTR) {
      check.detail = errno;
      return check;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      check.result = ChildCheck::Hung;
      return check;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
}

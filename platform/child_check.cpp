#include "platform/child_check.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

// The read end of the answer pipe, closed when the check ends.
class ReadEnd {
 public:
  explicit ReadEnd(int fd) : fd_(fd) {}
  ReadEnd(const ReadEnd&) = delete;
  ReadEnd& operator=(const ReadEnd&) = delete;
  ~ReadEnd() { close(fd_); }

  // The answer the child wrote, or -1 when it wrote none. Called once the child has ended; the
  // pipe does not block, so a grandchild that kept the write end open cannot hold us up.
  int Answer() const {
    unsigned char answer = 0;
    ssize_t n = 0;
    do {
      n = read(fd_, &answer, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 ? answer : -1;
  }

 private:
  int fd_;
};

}  // namespace

ChildCheck RunInChild(int (*fn)(void* context), void* context, int timeoutMs) {
  ChildCheck check;
  int answerPipe[2];
  if (pipe2(answerPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    check.detail = errno;
    return check;
  }
  const ReadEnd answer(answerPipe[0]);
  const pid_t pid = fork();
  if (pid < 0) {
    check.detail = errno;
    close(answerPipe[1]);
    return check;
  }
  if (pid == 0) {
    // A fault ends the child at once, by its signal and without a core file: the fault handlers
    // it inherited (the parent's, or a sanitizer's that reports at length) are not its business.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    for (const int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP})
      std::signal(sig, SIG_DFL);
    const auto result = static_cast<unsigned char>(fn(context) & 0xff);
    // The answer says that the function returned; an exit inside it leaves the pipe empty.
    const bool answered = write(answerPipe[1], &result, 1) == 1;
    _exit(answered ? result : 0xff);  // no exit handlers: they belong to the parent
  }
  close(answerPipe[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFSIGNALED(status)) {
        check.result = ChildCheck::Crashed;
        check.detail = WTERMSIG(status);
      } else if (const int reply = answer.Answer(); reply >= 0) {
        check.result = ChildCheck::Exited;
        check.detail = reply;
      } else {
        check.result = ChildCheck::Ended;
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

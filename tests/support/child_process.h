// Child processes for the tests and the benchmarks: a program started with this process's
// environment changed as the caller says and its output sent to files, waited for with or without
// a bound, stopped by a signal, and reaped with the processor time it used.
//
// A child is killed when the thread that started it ends (PR_SET_PDEATHSIG), so a crashed test
// leaves no server or display behind; it inherits every descriptor not marked close-on-exec (a
// benchmark hands Xvfb the write end of a pipe that way). Start, wait and stop on one thread.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

// What a child starts with. Every member has an initializer, so a designated initializer may
// leave any out.
struct ChildOptions {
  // "NAME=value" entries that replace (or add to) this process's environment in the child.
  std::vector<std::string> env = {};
  // Names left out of the child's environment.
  std::vector<std::string> unset = {};
  // Files for the standard output and the standard error (created or truncated); empty: this
  // process's own. One file named for both takes both.
  std::string out = {};
  std::string err = {};
};

class ChildProcess {
 public:
  ChildProcess() = default;
  // Starts `args` (args[0] looked up in PATH). Started() is false when fork failed; a program
  // that cannot be run or an output file that cannot be made ends the child with status 127.
  explicit ChildProcess(const std::vector<std::string>& args, const ChildOptions& options = {}) {
    std::vector<std::string> env;
    const auto dropped = [&](const char* entry) {
      const std::string_view e(entry);
      for (const std::string& name : options.unset)
        if (e.starts_with(name + "=")) return true;
      for (const std::string& set : options.env)
        if (e.starts_with(set.substr(0, set.find('=') + 1))) return true;
      return false;
    };
    for (char** e = environ; *e; ++e)
      if (!dropped(*e)) env.emplace_back(*e);
    env.insert(env.end(), options.env.begin(), options.env.end());
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* outPath = options.out.empty() ? nullptr : options.out.c_str();
    const char* errPath = options.err.empty() ? nullptr : options.err.c_str();
    const bool errToOut = errPath && options.err == options.out;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ != 0) return;
    // The child: only async-signal-safe calls until exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    int out = -1;
    if (outPath) {
      out = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || dup2(out, 1) < 0) _exit(127);
    }
    if (errPath) {
      const int err = errToOut ? out : open(errPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err < 0 || dup2(err, 2) < 0) _exit(127);
      if (err > 2 && err != out) close(err);
    }
    if (out > 2) close(out);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  // Stops the child with SIGKILL if it is still running.
  ~ChildProcess() { Stop(SIGKILL); }

  ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }
  ChildProcess& operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
      Stop(SIGKILL);
      pid_ = std::exchange(other.pid_, -1);
      status_ = other.status_;
      usage_ = other.usage_;
    }
    return *this;
  }

  // True from a successful start until the child is reaped.
  bool Started() const { return pid_ > 0; }
  // The child's process id while it has not been reaped; -1 after.
  pid_t Pid() const { return pid_; }

  // Whether the child is running; reaps it once it has ended.
  bool Running() { return pid_ > 0 && !Reap(WNOHANG); }

  // Waits until the child ends (reaped then), at most `bound`; true when it has ended.
  bool WaitFor(std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (Running()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Waits as long as the child runs.
  void Wait() {
    if (pid_ > 0) Reap(0);
  }

  // Sends `signal` to the child if it has not been reaped.
  void Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
  }
  // Sends `signal` and reaps the child; SIGKILL follows once `grace` has passed (by default it
  // waits as long as the child takes). Nothing when it has been reaped.
  void Stop(int signal = SIGTERM,
            std::chrono::milliseconds grace = std::chrono::milliseconds::max()) {
    if (!Running()) return;
    kill(pid_, signal);
    if (grace != std::chrono::milliseconds::max() && !WaitFor(grace)) kill(pid_, SIGKILL);
    Wait();
  }

  // The wait status once the child has been reaped (-1 before, or when it was never started).
  int Status() const { return status_; }
  // Whether it has ended by exit(0).
  bool Succeeded() const {
    return status_ != -1 && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
  }
  // Its user + system processor time, in seconds, once reaped: all its threads, and its own
  // children that it waited for.
  double CpuSeconds() const {
    return static_cast<double>(usage_.ru_utime.tv_sec + usage_.ru_stime.tv_sec) +
           static_cast<double>(usage_.ru_utime.tv_usec + usage_.ru_stime.tv_usec) / 1e6;
  }

 private:
  // True once the child has been reaped (or was not there to wait for).
  bool Reap(int flags) {
    int status = 0;
    pid_t r;
    do {
      r = wait4(pid_, &status, flags, &usage_);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    status_ = r == pid_ ? status : -1;
    pid_ = -1;
    return true;
  }

  pid_t pid_ = -1;
  int status_ = -1;
  rusage usage_{};
};

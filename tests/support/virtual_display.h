// A virtual X display of the caller's own (Xvfb), for the window tests and the player benchmark.
//
// The server itself says when it accepts clients: it writes its display number to a pipe
// (-displayfd) once it listens. A number another server holds, or takes at the same moment, ends
// our server before it writes; the next number is then tried. Nothing is read from lock files or
// sockets, which a server that was killed leaves behind. The server does not reset when its last
// client leaves (-noreset): a test's probes come and go while the program under test connects,
// and a connection that arrives during a reset is dropped.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/child_process.h"

class VirtualDisplay {
 public:
  // Starts Xvfb with one screen of `size` ("1024x768x24") on the first free number from `first`
  // on (twenty tried), its output to `log`. Started() says whether one runs.
  VirtualDisplay(int first, const std::string& size, const std::string& log) {
    for (int number = first; number < first + 20 && !Started(); ++number) {
      int ready[2];
      if (pipe(ready) != 0) return;
      server_ = ChildProcess({"Xvfb", ":" + std::to_string(number), "-screen", "0", size,
                              "-nolisten", "tcp", "-noreset", "-displayfd",
                              std::to_string(ready[1])},
                             {.out = log, .err = log});
      close(ready[1]);
      // The number once it listens; end of file when it ended first. Bounded generously: a
      // loaded machine may take seconds to start it.
      pollfd wait{ready[0], POLLIN, 0};
      char answer[16] = {};
      const bool up = poll(&wait, 1, 30000) == 1 && read(ready[0], answer, sizeof answer - 1) > 0;
      close(ready[0]);
      if (up) {
        number_ = number;
        return;
      }
      server_.Stop(SIGKILL, std::chrono::seconds(5));
    }
  }
  ~VirtualDisplay() { Stop(); }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool Started() const { return number_ >= 0; }
  // ":N", for DISPLAY.
  std::string Name() const { return ":" + std::to_string(number_); }
  // Asked to end, the server removes its lock file and socket.
  void Stop() {
    if (server_.Started()) server_.Stop(SIGTERM, std::chrono::seconds(5));
    number_ = -1;
  }

 private:
  ChildProcess server_;
  int number_ = -1;
};

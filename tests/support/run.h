// Runs a command line as a user would type it, for the tests that drive zub's programs from the
// outside: exit status and both output streams come back to the test.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

// `s` as one shell word, whatever it holds.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct RunResult {
  int status = -1;  // exit code; -1 when the shell did not end normally
  std::string out;
  std::string err;
};

// Runs `command` with /bin/sh and waits for it. Redirections inside `command` apply first, so
// "... 2>&1" puts the error stream into `out`.
inline RunResult RunShell(const std::string& command) {
  const TempDir scratch("zub_run_");
  const std::string out = (scratch / "out").string();
  const std::string err = (scratch / "err").string();
  const std::string line = "{ " + command + "\n} >" + Quote(out) + " 2>" + Quote(err);
  const int raw = std::system(line.c_str());
  RunResult r;
  r.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

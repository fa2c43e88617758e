// Trying foreign code in a child process first: a library whose loading crashes or never ends
// takes a copy of the process down, not the process itself.
//
//   const ChildCheck check = RunInChild([](void* p) { return Try(p); }, &context, 5000);
//
// The child is a fork of the caller: it shares nothing with the parent afterwards, and its
// answer comes back through a pipe once the function has returned. A child that ends without
// answering (foreign code called exit or _exit) has not finished the check, whatever its status.
// It runs only the forking thread, so the function must not wait for work of other threads.
#pragma once

struct ChildCheck {
  enum Result {
    Exited,   // `detail` holds the function's answer (0..255)
    Ended,    // the child ended before the function returned, with exit status `detail`
    Crashed,  // the child died of signal `detail`
    Hung,     // it did not end in time and was killed
    NotRun,   // no child could be made (`detail`: errno)
  };
  Result result = NotRun;
  int detail = 0;
};

// Runs fn(context) in a child process and waits at most `timeoutMs` for its answer.
ChildCheck RunInChild(int (*fn)(void* context), void* context, int timeoutMs);

// What zub asks of the operating system besides files and sound: its version, and a higher
// scheduling priority for the audio threads.
#pragma once

#include <string>

struct OsVersion {
  std::string name;        // kernel name and release, e.g. "Linux 6.1.0"
  bool windows95 = false;  // the only system that takes interrupt-time callbacks
  bool windows98 = false;  // the only system with the multi-monitor option
};

OsVersion QueryOsVersion();

// Asks real-time ("time-critical") scheduling for the calling thread. Without the right to it the
// thread keeps its priority; the answer says whether the request was granted.
bool RequestTimeCriticalPriority();

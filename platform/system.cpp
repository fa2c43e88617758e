/*
 * Reports the kernel's name and release, and requests real-time FIFO scheduling for the calling
 * thread.
 */
#include "platform/system.h"

#include <pthread.h>
#include <sched.h>
#include <sys/utsname.h>

OsVersion QueryOsVersion() {
  OsVersion v;
  struct utsname u {};
  // When uname fails, the name stays empty.
  if (uname(&u) == 0) v.name = std::string(u.sysname) + " " + u.release;
  return v;
}

bool RequestTimeCriticalPriority() {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

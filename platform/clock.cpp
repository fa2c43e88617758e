/*
 * Takes both readings from steady_clock, which setting the system's time does not move, and drops
 * fractions.
 */
#include "platform/clock.h"

#include <chrono>

int64_t MicroTime() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

uint32_t MilliTime() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

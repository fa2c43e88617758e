// The clocks of the audio path: microseconds and milliseconds on the monotonic clock.
#pragma once

#include <cstdint>

// Microseconds since an arbitrary fixed start; never goes backwards.
int64_t MicroTime();
// Milliseconds on the same clock, as a wrapping 32-bit count (differences stay right across the
// wrap when taken as unsigned).
uint32_t MilliTime();

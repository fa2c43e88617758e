// Counts the C++ allocations (operator new) that threads other than the counting one make, for
// the tests that prove an audio thread allocates nothing. A test program links alloc_counter.cpp,
// which replaces the global operator new and delete.
#pragma once

// Starts counting; the calling thread's own allocations are not counted.
void StartCountingOtherThreadsNew();
// Stops counting and answers how many allocations the other threads made meanwhile.
long StopCountingOtherThreadsNew();

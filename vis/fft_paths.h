// The two code paths behind DoComplexFFT and DoRealFFT, callable one by one so that each can be
// checked on any machine. Everything else uses the dispatching operations of vis/fft.h.
#pragma once

#include <cstdint>

#include "vis/fft.h"

// True when this processor runs the vector path (x86-64 with AVX2 and FMA).
bool FFTVectorPathAvailable();

// The same contracts as DoComplexFFT and DoRealFFT, always on the portable path.
void DoComplexFFTPortable(const TComplexFFT* fft, float* data, int32_t direction);
void DoRealFFTPortable(const TRealFFT* fft, float* data, int32_t direction);

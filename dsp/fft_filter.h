// TFFTFilter: the equalizer's linear-phase FIR filter, applied by fast convolution.
//
// A magnitude per FFT bin (0 .. N/2) defines the response. Design turns it into an impulse
// response of N/2 + 1 taps centred on tap N/4 (linear phase, a delay of N/4 samples), windowed and
// transformed once into the active spectrum. Filtering collects N samples per channel in an input
// FIFO, packs the two halves of each block into one complex transform, multiplies by the active
// spectrum and adds the tail of the previous block (overlap-add); results wait in an output FIFO
// until the caller's buffer takes them.
//
// Threads: DoFFTFilter runs on the thread that moves buffers; SetFFTFilterBand,
// SetFFTFilterWindow, ResetFFTFilter and ReplaceFFTFilter on the main thread. The record's lock
// is held for a whole DoFFTFilter call, a whole redesign and a replacement, so a block is always
// filtered with one consistent spectrum and the FIFO fill counts never change in the middle of a
// call.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/channel.h"
#include "platform/wave_format.h"
#include "vis/fft.h"

// Everything the lock guards, and what a replacement exchanges.
struct TFFTFilterState {
  int32_t flags = 0;  // bit 0: 16-bit, bit 1: stereo
  int32_t sampleRate = 0;
  int32_t channels = 1;
  int32_t N = 0;  // transform length (at most 1024)
  int32_t H = 0;  // N/2: samples per channel and block, taps − 1
  int32_t log2N = 0;
  ComplexFFTPtr fft;

  // Both of fifoBytes (2 × FIFO size) zero bytes, from calloc: the system's zero pages, which a
  // stage that never filters never touches.
  struct FreeBytes {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char[], FreeBytes> inFifo;
  std::unique_ptr<char[], FreeBytes> outFifo;
  size_t fifoBytes = 0;
  int32_t inFill = 0;  // bytes
  int32_t outFill = 0;

  int32_t window = fwHamming;
  std::vector<int32_t> work[2];   // one block of N samples per channel
  std::vector<float> overlap[2];  // H floats per channel: the tail carried into the next block
  std::vector<float> magnitudes;  // H + 1 linear gains, bins 0 .. H
  std::vector<float> spectrum;    // N complex: the active frequency response
  std::vector<float> design;      // N + 2 complex: design and filtering work array
};

struct TFFTFilter : TFFTFilterState {
  std::mutex lock;  // guards the state
};
using FFTFilterPtr = std::unique_ptr<TFFTFilter>;

// A filter for 16-bit `format` data with N = the largest power of two ≤ min(fftLength, 1024)
// (at least 8) and FIFOs of 2 × fifoSize bytes each; the response is flat (0 dB). None when
// memory is short.
FFTFilterPtr InitFFTFilter(const TWaveFormatEx& format, int32_t fftLength, int32_t fifoSize);
// Frees the filter and sets the owner to none.
void DoneFFTFilter(FFTFilterPtr& filter);
// Gives `filter` the whole state of `replacement` (a filter nobody else uses yet) under
// `filter`'s lock, and `replacement` the old state: a DoFFTFilter call in progress finishes with
// the old state, the next one starts with the new. The old state is freed with `replacement`,
// outside the lock.
void ReplaceFFTFilter(TFFTFilter& filter, TFFTFilter& replacement);
// Empties both FIFOs and clears the work blocks and overlap arrays.
void ResetFFTFilter(TFFTFilter* filter);
// Sets the bins from lowHz to highHz (either order) to gainDb and redesigns the response.
void SetFFTFilterBand(TFFTFilter* filter, float lowHz, float highHz, float gainDb);
// Sets the bins of each band in turn (a later band wins shared bins), then redesigns the response
// once: what SetFFTFilterBand does band by band, for the price of one design.
struct TFFTFilterBand {
  float lowHz = 0;
  float highHz = 0;
  float gainDb = 0;
};
void SetFFTFilterBands(TFFTFilter* filter, const std::vector<TFFTFilterBand>& bands);
void SetFFTFilterWindow(TFFTFilter* filter, int32_t window);
// Filters `bytes` bytes of interleaved 16-bit samples in place, the channels chosen by `mode`;
// leading bytes for which no filtered output exists yet become silence. Answers whether any
// output sample had to be saturated.
bool DoFFTFilter(TFFTFilter* filter, TMMChannel mode, char* data, int32_t bytes);

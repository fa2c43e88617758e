// The FFT module: window shapes and tables, prepared complex and real transforms, and two array
// routines used by the spectrum analyser and the equalizer's filter.
//
// All sample data is single-precision float. A complex array of N values is 2N floats, real part
// first (re0, im0, re1, im1, ...). Transforms work in place and allocate nothing; every table is
// built once by Init, in extended precision and stored in single precision.
//
// Objects are created by InitComplexFFT/InitRealFFT and held by the owner these answer, which
// frees them when it goes away (or earlier, with the matching Done). They are immutable after
// Init: to change the length, replace the old object by a new one.
//
// Threads: the module takes no locks and holds no state beyond constants. A prepared object is
// only read by a transform, but the data array is transformed in place, so one array must not be
// transformed by two threads at once.
//
// On x86-64 processors with AVX2 and FMA the transforms and array routines take a vector path;
// everywhere else a portable path gives the same results within single-precision rounding.
#pragma once

#include <cstdint>
#include <memory>

// Window shapes; the ordinal is what the window functions take. Ordinals above fwParzen behave
// as fwRectangular.
enum TMMFFTWindow : int32_t {
  fwRectangular = 0,
  fwHamming = 1,
  fwHanning = 2,
  fwBlackman = 3,
  fwGaussian = 4,
  fwWelch = 5,
  fwParzen = 6,
};

// A prepared complex transform of N = 2^bits points. The tables live in the same allocation as
// the record.
struct TComplexFFT {
  int32_t bits;
  int32_t N;
  float inverseScale;   // 1/N
  int32_t* bitReverse;  // N entries over `bits` bits
  // N/4 entries of four floats: cos((k+1)θ), −sin((k+1)θ), cos(3(k+1)θ), −sin(3(k+1)θ), θ = 2π/N.
  float* twiddles;
  // The vector path's tables: W^p, W^2p, W^3p (W = e^(−2πi/N)) for p = 0 .. N/4 − 1, each as
  // N/4 complex values.
  float* stageTwiddles;
};

// A prepared forward real transform of N = 2^bits real points, computed through a complex
// transform of M = N/2 points.
struct TRealFFT {
  int32_t bits;
  int32_t N;
  float inverseScale;   // 1/N
  int32_t* bitReverse;  // M entries over bits − 1 bits
  float* twiddles;      // the M-point complex transform's table (M/4 × 4 floats)
  // N/4 entries of two floats: 0.5·cos((k+1)φ) and 0.5·(1 − sin((k+1)φ)), φ = 2π/N.
  float* splitTable;
  float* stageTwiddles;  // the vector path's tables for M points (see TComplexFFT)
};

// The window value of shape `window` at index i for length n (> 0). The index may lie beyond
// n − 1; the formulas extend naturally.
float GetFFTWindowValue(int32_t window, int32_t i, int32_t n);
// Fills 2^bits entries with the window rounded half up to Q15 (0..32767).
void FillFFTWindowTable(int32_t* table, int32_t window, int32_t bits);
// Fills 2^bits entries: entry i is i with its lowest `bits` bits reversed.
void FillBitReverseTable(int32_t* table, int32_t bits);

// The owners of prepared transforms.
struct ComplexFFTDeleter {
  void operator()(TComplexFFT* fft) const;
};
struct RealFFTDeleter {
  void operator()(TRealFFT* fft) const;
};
using ComplexFFTPtr = std::unique_ptr<TComplexFFT, ComplexFFTDeleter>;
using RealFFTPtr = std::unique_ptr<TRealFFT, RealFFTDeleter>;

// A new prepared complex transform, or none when bits ≤ 0 or bits ≥ 32. Raises std::bad_alloc
// when memory is exhausted.
ComplexFFTPtr InitComplexFFT(int32_t bits);
// Frees the object and sets the reference to none; nothing when it is already none.
void DoneComplexFFT(ComplexFFTPtr& fft);
// Transforms N complex values in place. Direction −1: inverse, scaled by 1/N; any other negative
// direction: forward, scaled by 1/N; zero or positive: forward, unscaled. Nothing happens when
// the object or the array is missing.
void DoComplexFFT(const TComplexFFT* fft, float* data, int32_t direction);

// A new prepared real transform, or none when bits ≤ 0 or bits ≥ 32.
RealFFTPtr InitRealFFT(int32_t bits);
void DoneRealFFT(RealFFTPtr& fft);
// Forward transform of N real values in place: afterwards the N floats hold bins 0 .. N/2 − 1
// as complex pairs, unscaled; slot 0 holds the sum of all samples and slot 1 is 0 (the Nyquist
// term is dropped). The direction is limited to −1..1; only zero or positive transforms (the
// inverse is not provided, negative directions leave the data untouched).
void DoRealFFT(const TRealFFT* fft, float* data, int32_t direction);

// data[k] ×= factors[k] for k = 0 .. count − 1, in complex arithmetic.
void ComplexMultiply(int32_t count, float* data, const float* factors);
// Multiplies count floats by factor.
void ScaleFloatArray(int32_t count, float factor, float* data);

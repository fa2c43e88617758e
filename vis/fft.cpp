// The FFT module. Two paths compute the same transforms:
//
// - the portable path is an in-place split-radix decimation in frequency over the data in
//   natural order, using the twiddle table (W^k and W^3k), followed by the bit-reverse
//   permutation;
// - the vector path (AVX2 + FMA, chosen at run time) is a radix-4 Stockham transform that
//   ping-pongs between the data and a scratch array on the stack and ends in natural order, so
//   it needs no permutation. It is used for 16 to kMaxVectorPoints complex points.
//
// Both share the real transform's split step and the scaling.
#include "vis/fft.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <numbers>
#include <utility>

#include "vis/fft_paths.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZUB_FFT_X86 1
#define ZUB_AVX2 __attribute__((target("avx2,fma")))
#endif

namespace {

using Extended = long double;
constexpr Extended kPi = std::numbers::pi_v<long double>;
constexpr std::size_t kTableAlign = 64;
// Largest complex transform the vector path takes (its scratch array lives on the stack).
constexpr int32_t kMaxVectorPoints = 4096;

std::size_t AlignUp(std::size_t n) {
  return (n + kTableAlign - 1) / kTableAlign * kTableAlign;
}

// One zero-filled, aligned block holding a record and its tables.
void* AllocateBlock(std::size_t bytes) {
  void* block = ::operator new (bytes, std::align_val_t{kTableAlign});
  std::memset(block, 0, bytes);
  return block;
}

void FreeBlock(void* block) {
  ::operator delete (block, std::align_val_t{kTableAlign});
}

// Starts a transform record of 2^bits points at the head of its block; the caller points it at
// its tables, which follow in the same block.
template <typename Record>
Record* PlaceRecord(char* block, int32_t bits) {
  auto* fft = new (block) Record{};
  fft->bits = bits;
  fft->N = int32_t{1} << bits;
  fft->inverseScale = static_cast<float>(1.0L / fft->N);
  return fft;
}

// Ends the record and frees its block (tables included); a null record is left alone.
template <typename Record>
void DestroyRecord(Record*& fft) {
  if (!fft) return;
  fft->~Record();
  FreeBlock(fft);
  fft = nullptr;
}

// The twiddle table of an M-point complex transform, by the rotation recurrence.
void FillTwiddleTable(float* table, int32_t m) {
  if (m < 4) return;
  const Extended theta = 2 * kPi / m;
  const Extended c1 = std::cos(theta), s1 = -std::sin(theta);
  const Extended c3 = std::cos(3 * theta), s3 = -std::sin(3 * theta);
  Extended r1 = c1, i1 = s1, r3 = c3, i3 = s3;
  for (int32_t k = 0; k < m / 4; ++k) {
    table[4 * k + 0] = static_cast<float>(r1);
    table[4 * k + 1] = static_cast<float>(i1);
    table[4 * k + 2] = static_cast<float>(r3);
    table[4 * k + 3] = static_cast<float>(i3);
    const Extended nr1 = r1 * c1 - i1 * s1, ni1 = r1 * s1 + i1 * c1;
    const Extended nr3 = r3 * c3 - i3 * s3, ni3 = r3 * s3 + i3 * c3;
    r1 = nr1, i1 = ni1, r3 = nr3, i3 = ni3;
  }
}

// The split table of an N-point real transform: 0.5·cos((k+1)φ), 0.5·(1 − sin((k+1)φ)).
void FillSplitTable(float* table, int32_t n) {
  if (n < 4) return;
  const Extended phi = 2 * kPi / n;
  const Extended c = std::cos(phi), s = std::sin(phi);
  Extended re = c, im = s;
  for (int32_t k = 0; k < n / 4; ++k) {
    table[2 * k + 0] = static_cast<float>(0.5L * re);
    table[2 * k + 1] = static_cast<float>(0.5L * (1 - im));
    const Extended nre = re * c - im * s, nim = re * s + im * c;
    re = nre, im = nim;
  }
}

// The vector path's tables for M points: three arrays of M/4 complex values W^p, W^2p, W^3p.
void FillStageTwiddles(float* table, int32_t m) {
  const int32_t quarter = m / 4;
  for (int32_t p = 0; p < quarter; ++p) {
    for (int32_t r = 1; r <= 3; ++r) {
      const Extended angle = -2 * kPi * r * p / m;
      table[2 * ((r - 1) * quarter + p) + 0] = static_cast<float>(std::cos(angle));
      table[2 * ((r - 1) * quarter + p) + 1] = static_cast<float>(std::sin(angle));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Portable path

// Split-radix DIF over n complex values at x; `stride` = (table length) / n picks W_n^k from the
// table of the full length. The output is in bit-reversed order.
template <bool kInverse>
void SplitRadix(float* x, int32_t n, int32_t stride, const float* table) {
  if (n <= 1) return;
  if (n == 2) {
    const float ar = x[0], ai = x[1], br = x[2], bi = x[3];
    x[0] = ar + br, x[1] = ai + bi, x[2] = ar - br, x[3] = ai - bi;
    return;
  }
  const int32_t n2 = n / 2, n4 = n / 4;
  for (int32_t k = 0; k < n4; ++k) {
    float* a = x + 2 * k;
    float* b = x + 2 * (k + n4);
    float* c = x + 2 * (k + n2);
    float* d = x + 2 * (k + n2 + n4);
    const float t1r = a[0] - c[0], t1i = a[1] - c[1];
    const float t2r = b[0] - d[0], t2i = b[1] - d[1];
    a[0] += c[0], a[1] += c[1];
    b[0] += d[0], b[1] += d[1];
    // u = t1 ∓ i·t2, v = t1 ± i·t2 (upper sign forward).
    float ur, ui, vr, vi;
    if (kInverse) {
      ur = t1r - t2i, ui = t1i + t2r, vr = t1r + t2i, vi = t1i - t2r;
    } else {
      ur = t1r + t2i, ui = t1i - t2r, vr = t1r - t2i, vi = t1i + t2r;
    }
    if (k == 0) {
      c[0] = ur, c[1] = ui, d[0] = vr, d[1] = vi;
      continue;
    }
    const float* w = table + 4 * (k * stride - 1);
    const float w1r = w[0], w3r = w[2];
    const float w1i = kInverse ? -w[1] : w[1];
    const float w3i = kInverse ? -w[3] : w[3];
    c[0] = ur * w1r - ui * w1i, c[1] = ur * w1i + ui * w1r;
    d[0] = vr * w3r - vi * w3i, d[1] = vr * w3i + vi * w3r;
  }
  SplitRadix<kInverse>(x, n2, stride * 2, table);
  SplitRadix<kInverse>(x + 2 * n2, n4, stride * 4, table);
  SplitRadix<kInverse>(x + 2 * (n2 + n4), n4, stride * 4, table);
}

void BitReversePermute(float* x, const int32_t* reverse, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = reverse[i];
    if (i < j) {
      const float r = x[2 * i], m = x[2 * i + 1];
      x[2 * i] = x[2 * j], x[2 * i + 1] = x[2 * j + 1];
      x[2 * j] = r, x[2 * j + 1] = m;
    }
  }
}

void ComplexTransformPortable(const float* table, const int32_t* reverse, int32_t n, float* data,
                              bool inverse) {
  if (inverse) {
    SplitRadix<true>(data, n, 1, table);
  } else {
    SplitRadix<false>(data, n, 1, table);
  }
  BitReversePermute(data, reverse, n);
}

// The real transform's last steps over Z[0..M−1] (the M-point transform of the pairs).
void RealSplitPortable(float* x, const float* split, int32_t m) {
  const float r0 = x[0], i0 = x[1];
  x[0] = r0 + i0;
  x[1] = 0;
  if (m < 2) return;
  for (int32_t k = 1; k < m / 2; ++k) {
    float* zk = x + 2 * k;
    float* zm = x + 2 * (m - k);
    const float A = split[2 * (k - 1)], B = split[2 * (k - 1) + 1];
    const float a = zk[0] - zm[0], b = zk[1] + zm[1];
    const float P = a * B + b * A, Q = b * B - a * A;
    const float zkr = zk[0], zki = zk[1], zmr = zm[0], zmi = zm[1];
    zk[0] = zmr + P, zk[1] = Q - zmi;
    zm[0] = zkr - P, zm[1] = Q - zki;
  }
  x[2 * (m / 2) + 1] = -x[2 * (m / 2) + 1];
}

void ComplexMultiplyPortable(int32_t count, float* data, const float* factors) {
  for (int32_t k = 0; k < count; ++k) {
    const float dr = data[2 * k], di = data[2 * k + 1];
    const float fr = factors[2 * k], fi = factors[2 * k + 1];
    data[2 * k] = dr * fr - di * fi;
    data[2 * k + 1] = dr * fi + di * fr;
  }
}

void ScalePortable(int32_t count, float factor, float* data) {
  for (int32_t i = 0; i < count; ++i)
    data[i] *= factor;
}

// ---------------------------------------------------------------------------------------------
// Vector path

#ifdef ZUB_FFT_X86

ZUB_AVX2 inline __m256 NegEven() {
  return _mm256_setr_ps(-0.f, 0.f, -0.f, 0.f, -0.f, 0.f, -0.f, 0.f);
}
ZUB_AVX2 inline __m256 NegOdd() {
  return _mm256_setr_ps(0.f, -0.f, 0.f, -0.f, 0.f, -0.f, 0.f, -0.f);
}

// i·v for four interleaved complex values.
ZUB_AVX2 inline __m256 MulI(__m256 v) {
  return _mm256_xor_ps(_mm256_permute_ps(v, 0xB1), NegEven());
}

// a·w (or a·conj(w)) with w split into its broadcast real and imaginary parts.
template <bool kConj>
ZUB_AVX2 inline __m256 MulSplit(__m256 a, __m256 wr, __m256 wi) {
  const __m256 swapped = _mm256_mul_ps(_mm256_permute_ps(a, 0xB1), wi);
  return kConj ? _mm256_fmsubadd_ps(a, wr, swapped) : _mm256_fmaddsub_ps(a, wr, swapped);
}

template <bool kConj>
ZUB_AVX2 inline __m256 Mul(__m256 a, __m256 w) {
  return MulSplit<kConj>(a, _mm256_moveldup_ps(w), _mm256_movehdup_ps(w));
}

// Four complex values in reverse order.
ZUB_AVX2 inline __m256 Reverse(__m256 v) {
  return _mm256_permute_ps(_mm256_permute2f128_ps(v, v, 0x01), 0x4E);
}

// The radix-4 butterfly of the Stockham stages: y0 = a+b+c+d, y1 = (a−c) ∓ i(b−d),
// y2 = (a+c) − (b+d), y3 = (a−c) ± i(b−d) (upper sign forward).
template <bool kInverse>
ZUB_AVX2 inline void Butterfly4(__m256 a, __m256 b, __m256 c, __m256 d, __m256& y0, __m256& y1,
                                __m256& y2, __m256& y3) {
  const __m256 apc = _mm256_add_ps(a, c), amc = _mm256_sub_ps(a, c);
  const __m256 bpd = _mm256_add_ps(b, d), jbmd = MulI(_mm256_sub_ps(b, d));
  y0 = _mm256_add_ps(apc, bpd);
  y2 = _mm256_sub_ps(apc, bpd);
  if (kInverse) {
    y1 = _mm256_add_ps(amc, jbmd);
    y3 = _mm256_sub_ps(amc, jbmd);
  } else {
    y1 = _mm256_sub_ps(amc, jbmd);
    y3 = _mm256_add_ps(amc, jbmd);
  }
}

// First stage (stride 1): four consecutive p per pass, twiddles loaded as vectors, the four
// outputs of each p stored together after a 4×4 transpose of complex values.
template <bool kInverse>
ZUB_AVX2 void StageFirst(const float* x, float* y, int32_t n, const float* w1, const float* w2,
                         const float* w3) {
  const int32_t n1 = n / 4;
  for (int32_t p = 0; p < n1; p += 4) {
    __m256 y0, y1, y2, y3;
    Butterfly4<kInverse>(_mm256_loadu_ps(x + 2 * p), _mm256_loadu_ps(x + 2 * (p + n1)),
                         _mm256_loadu_ps(x + 2 * (p + 2 * n1)),
                         _mm256_loadu_ps(x + 2 * (p + 3 * n1)), y0, y1, y2, y3);
    y1 = Mul<kInverse>(y1, _mm256_loadu_ps(w1 + 2 * p));
    y2 = Mul<kInverse>(y2, _mm256_loadu_ps(w2 + 2 * p));
    y3 = Mul<kInverse>(y3, _mm256_loadu_ps(w3 + 2 * p));
    const __m256d lo01 = _mm256_unpacklo_pd(_mm256_castps_pd(y0), _mm256_castps_pd(y1));
    const __m256d hi01 = _mm256_unpackhi_pd(_mm256_castps_pd(y0), _mm256_castps_pd(y1));
    const __m256d lo23 = _mm256_unpacklo_pd(_mm256_castps_pd(y2), _mm256_castps_pd(y3));
    const __m256d hi23 = _mm256_unpackhi_pd(_mm256_castps_pd(y2), _mm256_castps_pd(y3));
    float* out = y + 8 * p;
    _mm256_storeu_ps(out + 0, _mm256_castpd_ps(_mm256_permute2f128_pd(lo01, lo23, 0x20)));
    _mm256_storeu_ps(out + 8, _mm256_castpd_ps(_mm256_permute2f128_pd(hi01, hi23, 0x20)));
    _mm256_storeu_ps(out + 16, _mm256_castpd_ps(_mm256_permute2f128_pd(lo01, lo23, 0x31)));
    _mm256_storeu_ps(out + 24, _mm256_castpd_ps(_mm256_permute2f128_pd(hi01, hi23, 0x31)));
  }
}

// A later stage (stride s ≥ 4): one twiddle triple per p, four q per pass.
template <bool kInverse>
ZUB_AVX2 void StageStrided(const float* x, float* y, int32_t n, int32_t s, const float* w1,
                           const float* w2, const float* w3) {
  const int32_t n1 = n / 4;
  const std::ptrdiff_t qs = 2 * static_cast<std::ptrdiff_t>(s);  // floats per s values
  for (int32_t p = 0; p < n1; ++p) {
    const float* xa = x + qs * p;
    const float* xb = x + qs * (p + n1);
    const float* xc = x + qs * (p + 2 * n1);
    const float* xd = x + qs * (p + 3 * n1);
    float* ya = y + qs * (4 * p);
    if (p == 0) {
      for (std::ptrdiff_t q = 0; q < qs; q += 8) {
        __m256 y0, y1, y2, y3;
        Butterfly4<kInverse>(_mm256_loadu_ps(xa + q), _mm256_loadu_ps(xb + q),
                             _mm256_loadu_ps(xc + q), _mm256_loadu_ps(xd + q), y0, y1, y2, y3);
        _mm256_storeu_ps(ya + q, y0);
        _mm256_storeu_ps(ya + qs + q, y1);
        _mm256_storeu_ps(ya + 2 * qs + q, y2);
        _mm256_storeu_ps(ya + 3 * qs + q, y3);
      }
      continue;
    }
    const std::ptrdiff_t t = 2 * static_cast<std::ptrdiff_t>(p) * s;
    const __m256 w1r = _mm256_set1_ps(w1[t]), w1i = _mm256_set1_ps(w1[t + 1]);
    const __m256 w2r = _mm256_set1_ps(w2[t]), w2i = _mm256_set1_ps(w2[t + 1]);
    const __m256 w3r = _mm256_set1_ps(w3[t]), w3i = _mm256_set1_ps(w3[t + 1]);
    for (std::ptrdiff_t q = 0; q < qs; q += 8) {
      __m256 y0, y1, y2, y3;
      Butterfly4<kInverse>(_mm256_loadu_ps(xa + q), _mm256_loadu_ps(xb + q),
                           _mm256_loadu_ps(xc + q), _mm256_loadu_ps(xd + q), y0, y1, y2, y3);
      _mm256_storeu_ps(ya + q, y0);
      _mm256_storeu_ps(ya + qs + q, MulSplit<kInverse>(y1, w1r, w1i));
      _mm256_storeu_ps(ya + 2 * qs + q, MulSplit<kInverse>(y2, w2r, w2i));
      _mm256_storeu_ps(ya + 3 * qs + q, MulSplit<kInverse>(y3, w3r, w3i));
    }
  }
}

// The closing radix-2 stage of an odd power of two (stride s = n/2).
ZUB_AVX2 void StageRadix2(const float* x, float* y, int32_t s) {
  const std::ptrdiff_t qs = 2 * static_cast<std::ptrdiff_t>(s);
  for (std::ptrdiff_t q = 0; q < qs; q += 8) {
    const __m256 a = _mm256_loadu_ps(x + q), b = _mm256_loadu_ps(x + qs + q);
    _mm256_storeu_ps(y + q, _mm256_add_ps(a, b));
    _mm256_storeu_ps(y + qs + q, _mm256_sub_ps(a, b));
  }
}

// n complex points, 16 ≤ n ≤ kMaxVectorPoints; `stage` holds the three twiddle arrays.
template <bool kInverse>
ZUB_AVX2 void ComplexTransformVector(const float* stage, int32_t n, float* data) {
  alignas(32) float scratch[2 * kMaxVectorPoints];
  const int32_t quarter = n / 4;
  const float* w1 = stage;
  const float* w2 = stage + 2 * quarter;
  const float* w3 = stage + 4 * quarter;
  // Every later stage ping-pongs between the scratch array and the data.
  StageFirst<kInverse>(data, scratch, n, w1, w2, w3);
  float* src = scratch;
  float* dst = data;
  int32_t len = n / 4;
  int32_t s = 4;
  for (; len >= 4; len /= 4, s *= 4) {
    StageStrided<kInverse>(src, dst, len, s, w1, w2, w3);
    std::swap(src, dst);
  }
  if (len == 2) {
    StageRadix2(src, dst, s);
    std::swap(src, dst);
  }
  if (src != data) std::memcpy(data, src, sizeof(float) * 2 * static_cast<std::size_t>(n));
}

ZUB_AVX2 void RealSplitVector(float* x, const float* split, int32_t m) {
  const float r0 = x[0], i0 = x[1];
  x[0] = r0 + i0;
  x[1] = 0;
  int32_t k = 1;
  const __m256 negOdd = NegOdd();
  for (; k + 3 < m / 2; k += 4) {
    float* pk = x + 2 * k;
    float* pm = x + 2 * (m - k - 3);
    const __m256 zk = _mm256_loadu_ps(pk);
    const __m256 zmConj = _mm256_xor_ps(Reverse(_mm256_loadu_ps(pm)), negOdd);
    // F = (B, −A) from the table's (A, B) pairs.
    const __m256 f =
        _mm256_xor_ps(_mm256_permute_ps(_mm256_loadu_ps(split + 2 * (k - 1)), 0xB1), negOdd);
    const __m256 pq = Mul<false>(_mm256_sub_ps(zk, zmConj), f);
    _mm256_storeu_ps(pk, _mm256_add_ps(zmConj, pq));
    _mm256_storeu_ps(pm, Reverse(_mm256_xor_ps(_mm256_sub_ps(zk, pq), negOdd)));
  }
  for (; k < m / 2; ++k) {
    float* zk = x + 2 * k;
    float* zm = x + 2 * (m - k);
    const float A = split[2 * (k - 1)], B = split[2 * (k - 1) + 1];
    const float a = zk[0] - zm[0], b = zk[1] + zm[1];
    const float P = a * B + b * A, Q = b * B - a * A;
    const float zkr = zk[0], zki = zk[1], zmr = zm[0], zmi = zm[1];
    zk[0] = zmr + P, zk[1] = Q - zmi;
    zm[0] = zkr - P, zm[1] = Q - zki;
  }
  x[2 * (m / 2) + 1] = -x[2 * (m / 2) + 1];
}

ZUB_AVX2 void ComplexMultiplyVector(int32_t count, float* data, const float* factors) {
  int32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    _mm256_storeu_ps(data + 2 * k,
                     Mul<false>(_mm256_loadu_ps(data + 2 * k), _mm256_loadu_ps(factors + 2 * k)));
  }
  ComplexMultiplyPortable(count - k, data + 2 * k, factors + 2 * k);
}

ZUB_AVX2 void ScaleVector(int32_t count, float factor, float* data) {
  const __m256 f = _mm256_set1_ps(factor);
  int32_t i = 0;
  for (; i + 8 <= count; i += 8)
    _mm256_storeu_ps(data + i, _mm256_mul_ps(_mm256_loadu_ps(data + i), f));
  ScalePortable(count - i, factor, data + i);
}

bool DetectVectorPath() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

#endif  // ZUB_FFT_X86

bool UseVectorPath(int32_t points) {
  return points >= 16 && points <= kMaxVectorPoints && FFTVectorPathAvailable();
}

void Scale(int32_t count, float factor, float* data) {
#ifdef ZUB_FFT_X86
  if (FFTVectorPathAvailable()) {
    ScaleVector(count, factor, data);
    return;
  }
#endif
  ScalePortable(count, factor, data);
}

// Runs the complex transform of n points, on the vector path when allowed.
void ComplexTransform(const int32_t* reverse, const float* table, const float* stage, int32_t n,
                      float* data, bool inverse, bool allowVector) {
#ifdef ZUB_FFT_X86
  if (allowVector && UseVectorPath(n)) {
    if (inverse) {
      ComplexTransformVector<true>(stage, n, data);
    } else {
      ComplexTransformVector<false>(stage, n, data);
    }
    return;
  }
#else
  (void)stage;
  (void)allowVector;
#endif
  ComplexTransformPortable(table, reverse, n, data, inverse);
}

void RunComplexFFT(const TComplexFFT* fft, float* data, int32_t direction, bool allowVector) {
  if (!fft || !data) return;
  ComplexTransform(fft->bitReverse, fft->twiddles, fft->stageTwiddles, fft->N, data,
                   direction == -1, allowVector);
  if (direction < 0) {
    if (allowVector) {
      Scale(2 * fft->N, fft->inverseScale, data);
    } else {
      ScalePortable(2 * fft->N, fft->inverseScale, data);
    }
  }
}

void RunRealFFT(const TRealFFT* fft, float* data, int32_t direction, bool allowVector) {
  if (!fft || !data) return;
  direction = direction < -1 ? -1 : (direction > 1 ? 1 : direction);
  if (direction < 0) return;  // the inverse real transform is not provided
  const int32_t m = fft->N / 2;
  ComplexTransform(fft->bitReverse, fft->twiddles, fft->stageTwiddles, m, data, false, allowVector);
#ifdef ZUB_FFT_X86
  if (allowVector && FFTVectorPathAvailable()) {
    RealSplitVector(data, fft->splitTable, m);
    return;
  }
#endif
  RealSplitPortable(data, fft->splitTable, m);
}

}  // namespace

bool FFTVectorPathAvailable() {
#ifdef ZUB_FFT_X86
  static const bool available = DetectVectorPath();
  return available;
#else
  return false;
#endif
}

float GetFFTWindowValue(int32_t window, int32_t i, int32_t n) {
  const Extended x = i, len = n;
  const Extended c = 2 * x - len;
  const Extended d = c / (len + 1);
  Extended v = 1;
  switch (window) {
    case fwHamming:
      v = 0.54L - 0.46L * std::cos(2 * kPi * x / len);
      break;
    case fwHanning:
      v = 0.5L - 0.5L * std::cos(2 * kPi * x / len);
      break;
    case fwBlackman:
      v = 0.42L - 0.5L * std::cos(2 * kPi * x / len) + 0.08L * std::cos(4 * kPi * x / len);
      break;
    case fwGaussian:
      v = std::exp(-5 * c * c / (len * len));
      break;
    case fwWelch:
      v = 1 - d * d;
      break;
    case fwParzen:
      v = 1 - std::fabs(d);
      break;
    default:
      break;  // fwRectangular and unknown shapes
  }
  return static_cast<float>(v);
}

void FillFFTWindowTable(int32_t* table, int32_t window, int32_t bits) {
  if (!table || bits < 0 || bits > 30) return;
  const int32_t n = int32_t{1} << bits;
  for (int32_t i = 0; i < n; ++i) {
    const double v = GetFFTWindowValue(window, i, n);
    table[i] = static_cast<int32_t>(std::floor(v * 32767.0 + 0.5));
  }
}

void FillBitReverseTable(int32_t* table, int32_t bits) {
  if (!table || bits < 0 || bits > 30) return;
  const int32_t n = int32_t{1} << bits;
  const int32_t top = bits > 0 ? int32_t{1} << (bits - 1) : 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t r = 0;
    for (int32_t d = top; d > 0; d >>= 1) {
      r >>= 1;
      if (i & d) r += top;
    }
    table[i] = r;
  }
}

void ComplexFFTDeleter::operator()(TComplexFFT* fft) const {
  DestroyRecord(fft);
}

void RealFFTDeleter::operator()(TRealFFT* fft) const {
  DestroyRecord(fft);
}

ComplexFFTPtr InitComplexFFT(int32_t bits) {
  if (bits <= 0 || bits >= 32) return nullptr;
  if (bits > 30) throw std::bad_alloc();  // N would not fit the record
  const int32_t n = int32_t{1} << bits;
  const std::size_t un = static_cast<std::size_t>(n);
  const std::size_t recordBytes = AlignUp(sizeof(TComplexFFT));
  const std::size_t reverseBytes = AlignUp(un * sizeof(int32_t));
  const std::size_t twiddleBytes = AlignUp(un / 4 * 4 * sizeof(float));
  const std::size_t stageBytes = AlignUp(un / 4 * 6 * sizeof(float));
  auto* block =
      static_cast<char*>(AllocateBlock(recordBytes + reverseBytes + twiddleBytes + stageBytes));
  ComplexFFTPtr fft(PlaceRecord<TComplexFFT>(block, bits));
  fft->bitReverse = reinterpret_cast<int32_t*>(block + recordBytes);
  fft->twiddles = reinterpret_cast<float*>(block + recordBytes + reverseBytes);
  fft->stageTwiddles = reinterpret_cast<float*>(block + recordBytes + reverseBytes + twiddleBytes);
  FillBitReverseTable(fft->bitReverse, bits);
  FillTwiddleTable(fft->twiddles, n);
  FillStageTwiddles(fft->stageTwiddles, n);
  return fft;
}

void DoneComplexFFT(ComplexFFTPtr& fft) {
  fft.reset();
}

void DoComplexFFT(const TComplexFFT* fft, float* data, int32_t direction) {
  RunComplexFFT(fft, data, direction, true);
}

RealFFTPtr InitRealFFT(int32_t bits) {
  if (bits <= 0 || bits >= 32) return nullptr;
  if (bits > 30) throw std::bad_alloc();
  const int32_t n = int32_t{1} << bits;
  const int32_t m = n / 2;
  const std::size_t um = static_cast<std::size_t>(m);
  const std::size_t recordBytes = AlignUp(sizeof(TRealFFT));
  const std::size_t reverseBytes = AlignUp(um * sizeof(int32_t));
  const std::size_t twiddleBytes = AlignUp(um / 4 * 4 * sizeof(float));
  const std::size_t splitBytes = AlignUp(static_cast<std::size_t>(n) / 4 * 2 * sizeof(float));
  const std::size_t stageBytes = AlignUp(um / 4 * 6 * sizeof(float));
  auto* block = static_cast<char*>(
      AllocateBlock(recordBytes + reverseBytes + twiddleBytes + splitBytes + stageBytes));
  RealFFTPtr fft(PlaceRecord<TRealFFT>(block, bits));
  char* at = block + recordBytes;
  fft->bitReverse = reinterpret_cast<int32_t*>(at);
  at += reverseBytes;
  fft->twiddles = reinterpret_cast<float*>(at);
  at += twiddleBytes;
  fft->splitTable = reinterpret_cast<float*>(at);
  at += splitBytes;
  fft->stageTwiddles = reinterpret_cast<float*>(at);
  FillBitReverseTable(fft->bitReverse, bits - 1);
  FillTwiddleTable(fft->twiddles, m);
  FillSplitTable(fft->splitTable, n);
  FillStageTwiddles(fft->stageTwiddles, m);
  return fft;
}

void DoneRealFFT(RealFFTPtr& fft) {
  fft.reset();
}

void DoRealFFT(const TRealFFT* fft, float* data, int32_t direction) {
  RunRealFFT(fft, data, direction, true);
}

void DoComplexFFTPortable(const TComplexFFT* fft, float* data, int32_t direction) {
  RunComplexFFT(fft, data, direction, false);
}

void DoRealFFTPortable(const TRealFFT* fft, float* data, int32_t direction) {
  RunRealFFT(fft, data, direction, false);
}

void ComplexMultiply(int32_t count, float* data, const float* factors) {
  if (count <= 0 || !data || !factors) return;
#ifdef ZUB_FFT_X86
  if (FFTVectorPathAvailable()) {
    ComplexMultiplyVector(count, data, factors);
    return;
  }
#endif
  ComplexMultiplyPortable(count, data, factors);
}

void ScaleFloatArray(int32_t count, float factor, float* data) {
  if (count <= 0 || !data) return;
  Scale(count, factor, data);
}

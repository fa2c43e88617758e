/*
 * Shapes interleaved 16-bit audio with a response given per frequency bin. The setters write only
 * bin magnitudes or the window number, and Design rebuilds the whole spectrum from them.
 * DoFFTFilter cuts a buffer into pieces, FilterChunk passes each through the FIFOs, and
 * FilterBlock convolves one block of one channel. Designing and filtering share one scratch array,
 * so they must not overlap. The helpers expect the lock to be held; DoFFTFilter and the setters
 * take it themselves.
 */
#include "dsp/fft_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace {

constexpr int32_t kMaxFilterLength = 1024;
constexpr int32_t kMinFilterLength = 8;

int16_t LoadSample(const char* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

void StoreSample(char* p, int16_t v) {
  std::memcpy(p, &v, 2);
}

// Truncation towards zero into 32 bits; values beyond the range saturate, NaN gives 0.
int32_t TruncToInt(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The response from the magnitudes and the window into the active spectrum. Lock held.
void Design(TFFTFilter& f) {
  const int32_t n = f.N, h = f.H;
  float* x = f.design.data();
  std::fill(f.design.begin(), f.design.end(), 0.0f);
  // A one-sided spectrum with the phase of a delay by N/4: X[k] = t[k]·i^k.
  for (int32_t k = 0; k <= h; ++k) {
    float t = f.magnitudes[k];
    // Bins 0 and H have no mirror image in a full spectrum, while each bin between them stands for
    // two, so the ends count half.
    if (k == 0 || k == h) t *= 0.5f;
    // A quarter turn per bin only picks the real or imaginary slot and the sign: bin 5 has 5 & 3 =
    // 1 and becomes +i·t.
    switch (k & 3) {
      case 0:
        x[2 * k] = t;
        break;
      case 1:
        x[2 * k + 1] = t;
        break;
      case 2:
        x[2 * k] = -t;
        break;
      default:
        x[2 * k + 1] = -t;
        break;
    }
  }
  DoComplexFFT(f.fft.get(), x, 1);
  // The real part is the impulse response centred on tap H/2; keep taps 0 .. H, windowed.
  for (int32_t j = 0; j <= h; ++j) {
    x[2 * j] *= GetFFTWindowValue(f.window, j, h);
    x[2 * j + 1] = 0.0f;
  }
  // Taps beyond H must be zero: H samples through H + 1 taps give exactly N results, so the
  // circular convolution in FilterBlock does not wrap round.
  std::fill(x + 2 * (h + 1), x + 2 * n, 0.0f);
  DoComplexFFT(f.fft.get(), x, -2);
  std::copy(x, x + 2 * n, f.spectrum.begin());
}

// Filters the N samples of one channel's work block in place. Lock held.
void FilterBlock(TFFTFilter& f, int32_t channel) {
  const int32_t n = f.N, h = f.H;
  int32_t* b = f.work[channel].data();
  float* ov = f.overlap[channel].data();
  float* x = f.design.data();
  for (int32_t i = 0; i < h; ++i) {
    // The impulse response is real, so two real signals can share one transform: the real part
    // returns the filtered first half, the imaginary part the filtered second half.
    x[2 * i] = static_cast<float>(b[i]);
    x[2 * i + 1] = static_cast<float>(b[i + h]);
  }
  std::fill(x + 2 * h, x + 2 * n, 0.0f);
  DoComplexFFT(f.fft.get(), x, 1);
  ComplexMultiply(n, x, f.spectrum.data());
  DoComplexFFT(f.fft.get(), x, -1);
  for (int32_t j = 0; j < h; ++j) {
    // Each half spreads over N results. With N = 8, outputs 0..3 are real 0..3 plus the saved
    // tail, outputs 4..7 are real 4..7 plus imaginary 0..3, and imaginary 4..7 becomes the next
    // tail.
    b[j] = TruncToInt(x[2 * j] + ov[j]);
    b[j + h] = TruncToInt(x[2 * (j + h)] + x[2 * j + 1]);
    ov[j] = x[2 * (j + h) + 1];
  }
}

// One piece of input that fits the FIFOs. Lock held.
bool FilterChunk(TFFTFilter& f, TMMChannel mode, char* data, int32_t bytes) {
  const int32_t channels = f.channels;
  const int32_t frame = 2 * channels;
  const int32_t n = f.N;

  std::memcpy(f.inFifo.get() + f.inFill, data, static_cast<size_t>(bytes));
  f.inFill += bytes;
  // The division drops a started block, which stays in the input FIFO. With N = 256 in stereo a
  // block is 1024 bytes: 1000-byte buffers give no block on the first call and one on the second,
  // leaving 976 bytes.
  const int32_t blocks = f.inFill / frame / n;

  int32_t first = 0, last = channels - 1;
  if (mode == chLeft) {
    first = last = 0;
  } else if (mode == chRight) {
    first = last = channels == 2 ? 1 : 0;
  }

  bool clipped = false;
  for (int32_t c = first; c <= last; ++c) {
    int32_t* work = f.work[c].data();
    for (int32_t block = 0; block < blocks; ++block) {
      const size_t base = static_cast<size_t>(block) * n * frame + 2 * static_cast<size_t>(c);
      const char* in = f.inFifo.get() + base;
      for (int32_t i = 0; i < n; ++i)
        work[i] = LoadSample(in + static_cast<size_t>(i) * frame);
      FilterBlock(f, c);
      // Results keep the interleaved layout of the input. In a one-channel mode the other
      // channel's slots are not written, which is why the copy below picks samples.
      char* out = f.outFifo.get() + f.outFill + base;
      for (int32_t i = 0; i < n; ++i) {
        int32_t v = work[i];
        if (v > 32767) {
          v = 32767;
          clipped = true;
        } else if (v < -32768) {
          v = -32768;
          clipped = true;
        }
        StoreSample(out + static_cast<size_t>(i) * frame, static_cast<int16_t>(v));
      }
    }
  }

  const int32_t consumed = blocks * n * frame;
  f.outFill += consumed;
  f.inFill -= consumed;
  std::memmove(f.inFifo.get(), f.inFifo.get() + consumed, static_cast<size_t>(f.inFill));

  // Silence for what the pipeline cannot deliver yet, then the filtered bytes.
  const int32_t deliver = std::min(bytes, f.outFill);
  // With the same 1000-byte buffers, the first call returns only silence; the second has 1024
  // bytes ready, delivers 1000 and keeps 24.
  const int32_t silence = bytes - deliver;
  std::memset(data, 0, static_cast<size_t>(silence));
  char* dst = data + silence;
  if (mode == chBoth || channels == 1) {
    std::memcpy(dst, f.outFifo.get(), static_cast<size_t>(deliver));
  } else {
    // Only the filtered channel's samples; the other channel keeps its input.
    const int32_t keep = first;
    for (int32_t j = 0; j + 1 < deliver; j += 2) {
      if ((j / 2) % 2 == keep) {
        dst[j] = f.outFifo[static_cast<size_t>(j)];
        dst[j + 1] = f.outFifo[static_cast<size_t>(j) + 1];
      }
    }
  }
  f.outFill -= deliver;
  std::memmove(f.outFifo.get(), f.outFifo.get() + deliver, static_cast<size_t>(f.outFill));
  return clipped;
}

}  // namespace

FFTFilterPtr InitFFTFilter(const TWaveFormatEx& format, int32_t fftLength, int32_t fifoSize) {
  try {
    auto f = std::make_unique<TFFTFilter>();
    f->flags = (format.wBitsPerSample == 16 ? 1 : 0) | (format.nChannels == 2 ? 2 : 0);
    f->sampleRate = static_cast<int32_t>(format.nSamplesPerSec);
    f->channels = format.nChannels == 2 ? 2 : 1;
    const int32_t limited = std::clamp(fftLength, kMinFilterLength, kMaxFilterLength);
    f->log2N = 0;
    while ((int32_t{2} << f->log2N) <= limited)
      ++f->log2N;
    f->N = int32_t{1} << f->log2N;
    f->H = f->N / 2;
    f->fft = InitComplexFFT(f->log2N);
    // The FIFOs must hold at least one block besides a remainder of less than one block.
    const int32_t blockBytes = f->N * 2 * f->channels;
    const size_t fifoBytes = 2 * static_cast<size_t>(std::max(fifoSize, blockBytes));
    f->inFifo.reset(static_cast<char*>(std::calloc(fifoBytes, 1)));
    f->outFifo.reset(static_cast<char*>(std::calloc(fifoBytes, 1)));
    if (!f->inFifo || !f->outFifo) throw std::bad_alloc();
    f->fifoBytes = fifoBytes;
    for (int c = 0; c < 2; ++c) {
      f->work[c].assign(static_cast<size_t>(f->N), 0);
      f->overlap[c].assign(static_cast<size_t>(f->H), 0.0f);
    }
    f->magnitudes.assign(static_cast<size_t>(f->H) + 1, 0.0f);
    f->spectrum.assign(2 * static_cast<size_t>(f->N), 0.0f);
    f->design.assign(2 * (static_cast<size_t>(f->N) + 2), 0.0f);
    // The magnitudes are still zero, which would silence everything, so the filter gets its 0 dB
    // response before the caller receives it.
    SetFFTFilterBand(f.get(), 0, static_cast<float>(f->sampleRate / 2), 0);
    return f;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void DoneFFTFilter(FFTFilterPtr& filter) {
  filter.reset();
}

void ReplaceFFTFilter(TFFTFilter& filter, TFFTFilter& replacement) {
  std::lock_guard guard(filter.lock);
  // The casts limit the swap to the state: a mutex cannot be moved, and this one is held right
  // now.
  std::swap(static_cast<TFFTFilterState&>(filter), static_cast<TFFTFilterState&>(replacement));
}

void ResetFFTFilter(TFFTFilter* filter) {
  if (!filter) return;
  std::lock_guard guard(filter->lock);
  filter->inFill = 0;
  filter->outFill = 0;
  for (int c = 0; c < 2; ++c) {
    std::fill(filter->work[c].begin(), filter->work[c].end(), 0);
    std::fill(filter->overlap[c].begin(), filter->overlap[c].end(), 0.0f);
  }
}

namespace {

// The bins from lowHz to highHz (either order) at gainDb, without a redesign. Lock held.
void SetBandBins(TFFTFilter& f, float lowHz, float highHz, float gainDb) {
  const int32_t half = f.sampleRate / 2;
  float a = lowHz, b = highHz;
  if (!(a < static_cast<float>(half))) a = static_cast<float>(half - 1);
  if (!(b <= static_cast<float>(half))) b = static_cast<float>(half);
  if (a > b) std::swap(a, b);
  if (b == a) b = b + 1;
  const float width = static_cast<float>(f.sampleRate) / static_cast<float>(f.N);
  // Edges below 0 Hz (or not numbers) start at bin 0; no edge reaches beyond bin H.
  const float firstBin = a / width, lastBin = b / width;
  // Both edge bins are included. At 44100 Hz with N = 256 a bin is about 172.3 Hz wide, so
  // 1000..2000 Hz covers bins 5..11, and a band starting at 2000 Hz shares bin 11.
  const int32_t first = firstBin > 0 ? std::min(static_cast<int32_t>(firstBin), f.H) : 0;
  const int32_t last = lastBin > 0 ? std::min(static_cast<int32_t>(lastBin), f.H) : 0;
  // A gain of 0 dB is stored as 10^0.3, about 1.995, rather than 1.
  const float magnitude = static_cast<float>(std::pow(10.0, (gainDb + 6.0) * 0.05));
  for (int32_t k = first; k <= last; ++k)
    f.magnitudes[static_cast<size_t>(k)] = magnitude;
}

}  // namespace

void SetFFTFilterBand(TFFTFilter* filter, float lowHz, float highHz, float gainDb) {
  SetFFTFilterBands(filter, {{lowHz, highHz, gainDb}});
}

void SetFFTFilterBands(TFFTFilter* filter, const std::vector<TFFTFilterBand>& bands) {
  if (!filter) return;
  std::lock_guard guard(filter->lock);
  for (const TFFTFilterBand& band : bands)
    SetBandBins(*filter, band.lowHz, band.highHz, band.gainDb);
  Design(*filter);
}

void SetFFTFilterWindow(TFFTFilter* filter, int32_t window) {
  if (!filter) return;
  std::lock_guard guard(filter->lock);
  filter->window = window;
  Design(*filter);
}

bool DoFFTFilter(TFFTFilter* filter, TMMChannel mode, char* data, int32_t bytes) {
  if (!filter || !data || bytes <= 0) return false;
  TFFTFilter& f = *filter;
  std::lock_guard guard(f.lock);
  if (!(f.flags & 1)) return false;
  const int32_t capacity =
      static_cast<int32_t>(std::min<size_t>(f.fifoBytes, std::numeric_limits<int32_t>::max()));
  bool clipped = false;
  // A buffer larger than the FIFOs can take is filtered in pieces.
  while (bytes > 0) {
    // This stays positive, so the loop ends. Silence is added only when the output FIFO runs
    // empty, which leaves less than one block waiting; otherwise a piece takes out as much as it
    // puts in. The FIFOs have room for at least two blocks.
    const int32_t piece = std::min(bytes, capacity - f.inFill - f.outFill);
    clipped |= FilterChunk(f, mode, data, piece);
    data += piece;
    bytes -= piece;
  }
  return clipped;
}

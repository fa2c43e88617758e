/*
 * Builds, copies and checks wave format records, and converts between bytes, frames and
 * milliseconds from the rates a record holds. The conversions divide by those rates without
 * checking them, so a record must have non-zero rates first. The 32-bit conversions round in
 * integers through MulDivRound; the 64-bit ones go through double.
 */
#include "platform/wave_format.h"

#include <cmath>
#include <cstring>
#include <new>

size_t WaveFormatSize(const TWaveFormatEx* fmt) {
  if (!fmt) return 0;
  if (fmt->wFormatTag == WAVE_FORMAT_PCM) return sizeof(TWaveFormatEx);
  return sizeof(TWaveFormatEx) + fmt->cbSize;
}

WaveFormatPtr CopyWaveFormat(const TWaveFormatEx* fmt) {
  size_t size = WaveFormatSize(fmt);
  if (size == 0) return nullptr;
  auto* copy = static_cast<TWaveFormatEx*>(std::calloc(1, size));
  if (!copy) throw std::bad_alloc();
  std::memcpy(copy, fmt, size);
  // The copy has no extra bytes, so a stray cbSize must not promise any.
  if (copy->wFormatTag == WAVE_FORMAT_PCM) copy->cbSize = 0;
  return WaveFormatPtr(copy);
}

TWaveFormatEx MakePCMFormat(int bits, int channels, int rate) {
  TWaveFormatEx f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = static_cast<uint16_t>(channels);
  f.nSamplesPerSec = static_cast<uint32_t>(rate);
  f.wBitsPerSample = static_cast<uint16_t>(bits);
  // 16-bit stereo gives 2 * 16 / 8 = 4 bytes per frame.
  f.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
  f.nAvgBytesPerSec = static_cast<uint32_t>(f.nBlockAlign) * static_cast<uint32_t>(rate);
  f.cbSize = 0;
  return f;
}

bool IsValidPCMFormat(const TWaveFormatEx* fmt) {
  return fmt && fmt->wFormatTag == WAVE_FORMAT_PCM &&
         (fmt->wBitsPerSample == 8 || fmt->wBitsPerSample == 16) &&
         (fmt->nChannels == 1 || fmt->nChannels == 2) && fmt->nSamplesPerSec >= 4000 &&
         fmt->nSamplesPerSec <= 100000;
}

int32_t MulDivRound(int32_t a, int32_t b, int32_t c) {
  int64_t product = static_cast<int64_t>(a) * b;
  int64_t q = product / c;
  int64_t r = product % c;
  // 10 / 4 has q = 2 and r = 2, so 4 / 4 adds 1 and gives 3; 9 / 4 has r = 1, adds 0 and stays 2.
  // c must not be zero.
  return static_cast<int32_t>(q + (2 * r) / c);
}

namespace {
int64_t RoundUpToFrames(const TWaveFormatEx& fmt, int64_t bytes) {
  // A zero block size counts as 1, which avoids dividing by zero.
  const int64_t align = fmt.nBlockAlign ? fmt.nBlockAlign : 1;
  return ((bytes + align - 1) / align) * align;
}
}  // namespace

int32_t BytesToSamples(const TWaveFormatEx& fmt, int32_t bytes) {
  return MulDivRound(bytes, static_cast<int32_t>(fmt.nSamplesPerSec),
                     static_cast<int32_t>(fmt.nAvgBytesPerSec));
}

int32_t BytesToMs(const TWaveFormatEx& fmt, int32_t bytes) {
  return MulDivRound(bytes, 1000, static_cast<int32_t>(fmt.nAvgBytesPerSec));
}

int32_t MsToBytes(const TWaveFormatEx& fmt, int32_t ms) {
  // At 88200 bytes per second with 4-byte frames, 5 ms is 441 bytes, which becomes 444, or 111
  // whole frames.
  int32_t x = MulDivRound(ms, static_cast<int32_t>(fmt.nAvgBytesPerSec), 1000);
  return static_cast<int32_t>(RoundUpToFrames(fmt, x));
}

int64_t SamplesToMs(const TWaveFormatEx& fmt, int64_t samples) {
  // nearbyint rounds halves to even in the default rounding mode.
  return static_cast<int64_t>(
      std::nearbyint(static_cast<double>(samples) * 1000.0 / fmt.nSamplesPerSec));
}

int64_t SamplesToBytes(const TWaveFormatEx& fmt, int64_t samples) {
  int64_t x = static_cast<int64_t>(
      std::nearbyint(static_cast<double>(samples) * fmt.nAvgBytesPerSec / fmt.nSamplesPerSec));
  // For a MakePCMFormat record the byte count is already whole frames; other formats can land
  // between blocks.
  return RoundUpToFrames(fmt, x);
}

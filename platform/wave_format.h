// The wave format record and the PCM helpers every sound component uses.
//
// TWaveFormatEx has the packed 18-byte layout of the classic WAVEFORMATEX record, optionally
// followed by cbSize extra bytes for compressed formats. Every component owns a private copy
// (WaveFormatPtr, made by CopyWaveFormat); formats are never shared by pointer between
// components.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#pragma pack(push, 1)
struct TWaveFormatEx {
  uint16_t wFormatTag;       // 1 = PCM
  uint16_t nChannels;        // 1 mono, 2 stereo
  uint32_t nSamplesPerSec;   // frames per second
  uint32_t nAvgBytesPerSec;  // nSamplesPerSec × nBlockAlign
  uint16_t nBlockAlign;      // bytes per frame
  uint16_t wBitsPerSample;   // 8 or 16 for PCM
  uint16_t cbSize;           // extra bytes after the record (non-PCM tags only)
};
#pragma pack(pop)
static_assert(sizeof(TWaveFormatEx) == 18, "TWaveFormatEx must keep its packed layout");

using PWaveFormatEx = TWaveFormatEx*;

constexpr uint16_t WAVE_FORMAT_PCM = 1;

struct WaveFormatDeleter {
  void operator()(TWaveFormatEx* p) const { std::free(p); }
};
// An owned format record (with its extra bytes in the same block).
using WaveFormatPtr = std::unique_ptr<TWaveFormatEx, WaveFormatDeleter>;

// 0 for no record; 18 for PCM (cbSize ignored); 18 + cbSize otherwise.
size_t WaveFormatSize(const TWaveFormatEx* fmt);
// A private copy: none for no record; a PCM copy has cbSize 0.
WaveFormatPtr CopyWaveFormat(const TWaveFormatEx* fmt);
TWaveFormatEx MakePCMFormat(int bits, int channels, int rate);
// PCM, 8 or 16 bits, 1 or 2 channels, 4000..100000 frames per second.
bool IsValidPCMFormat(const TWaveFormatEx* fmt);

// (a × b) / c with a 64-bit product, the remainder rounded: halves round up for positive operands.
int32_t MulDivRound(int32_t a, int32_t b, int32_t c);
int32_t BytesToSamples(const TWaveFormatEx& fmt, int32_t bytes);
int32_t BytesToMs(const TWaveFormatEx& fmt, int32_t bytes);
// Rounded up to whole frames.
int32_t MsToBytes(const TWaveFormatEx& fmt, int32_t ms);
int64_t SamplesToMs(const TWaveFormatEx& fmt, int64_t samples);
// Rounded up to whole frames.
int64_t SamplesToBytes(const TWaveFormatEx& fmt, int64_t samples);

// Helpers shared by the equalizer's tests: the panel's bands and pulls through an opened stage.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/equalizer.h"

namespace eqtest {

struct BandEdges {
  float low, high;
};
// The panel's ten bands.
inline constexpr BandEdges kPanelBands[10] = {
    {0, 120},     {120, 250},   {250, 460},    {460, 800},     {800, 2000},
    {2000, 4500}, {4500, 9000}, {9000, 13000}, {13000, 18025}, {18025, 22050}};

// The gain of a flat response: 0 dB plus the design's 6 dB, halved by the one-sided spectrum.
inline const double kFlatGain = std::pow(10.0, 0.3) / 2;  // ≈ 0.9976

inline void AddPanelBands(TMMEqualizer& eq) {
  for (const BandEdges& b : kPanelBands)
    eq.Filters().Add(b.low, b.high, 0);
}

// An equalizer opened for 16-bit PCM at `rate` with the panel's settings.
inline void OpenEqualizer(TMMEqualizer& eq, int channels, int rate = 44100) {
  eq.SetFFTLength(1024);
  AddPanelBands(eq);
  const TWaveFormatEx format = MakePCMFormat(16, channels, rate);
  eq.SetWaveFormat(&format);
  eq.SetBufferSize(8192);
  eq.ChainOpen();
  eq.ChainStart();
}

// Runs `samples` through the stage in pulls of `bufferBytes` bytes.
inline std::vector<int16_t> PullThrough(TMMEqualizer& eq, const std::vector<int16_t>& samples,
                                        uint32_t bufferBytes) {
  std::vector<int16_t> out(samples.size());
  WaveHdrPtr hdr = AllocWaveHdr(bufferBytes);
  const size_t total = samples.size() * 2;
  for (size_t pos = 0; pos < total; pos += bufferBytes) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(bufferBytes, total - pos));
    std::memcpy(hdr->lpData, reinterpret_cast<const char*>(samples.data()) + pos, n);
    hdr->dwBytesRecorded = n;
    bool more = true;
    eq.BufferLoad(hdr.get(), more);
    std::memcpy(reinterpret_cast<char*>(out.data()) + pos, hdr->lpData, n);
  }
  return out;
}

// Frames of a sine of `hz` at 44100 Hz in every channel.
inline std::vector<int16_t> Sine(size_t frames, int channels, double hz, double amplitude) {
  std::vector<int16_t> v(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    const double s = amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / 44100.0);
    for (int c = 0; c < channels; ++c)
      v[i * channels + c] = static_cast<int16_t>(std::lround(s));
  }
  return v;
}

inline std::vector<int16_t> Noise(size_t count, int amplitude, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(-amplitude, amplitude);
  std::vector<int16_t> v(count);
  for (int16_t& s : v)
    s = static_cast<int16_t>(dist(rng));
  return v;
}

// The flat response's output for one channel: the input delayed by N/4 = 256 frames and scaled,
// truncated towards zero.
inline int32_t FlatReference(const std::vector<int16_t>& in, size_t frame, int channels,
                             int channel) {
  if (frame < 256) return 0;
  return static_cast<int32_t>(std::trunc(kFlatGain * in[(frame - 256) * channels + channel]));
}

}  // namespace eqtest

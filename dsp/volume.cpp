#include "dsp/volume.h"

#include <algorithm>

namespace {

// Scales `count` samples starting at `p`, every `stride`-th one, by `gain`. The product is formed
// in 64 bits because the volume is not limited; for the gains the panel uses it fits 32 bits and
// the compiler keeps the loop vectorised either way.
template <typename Sample, int kBias, int kMin, int kMax>
bool ScaleSamples(Sample* p, uint32_t count, uint32_t stride, int32_t gain) {
  constexpr int64_t kClipAt = static_cast<int64_t>(kMax + 1) << 14;
  bool clipped = false;
  for (uint32_t i = 0; i < count; ++i) {
    Sample& s = p[i * stride];
    const int64_t product = static_cast<int64_t>(static_cast<int32_t>(s) - kBias) * gain;
    clipped |= (product >= kClipAt) | (product < -kClipAt);
    const int64_t scaled = std::clamp<int64_t>(product >> 14, kMin, kMax);
    s = static_cast<Sample>(scaled + kBias);
  }
  return clipped;
}

}  // namespace

bool ApplyVolumeGains(const TWaveFormatEx& format, char* data, uint32_t bytes, int32_t leftGain,
                      int32_t rightGain) {
  const bool stereo = format.nChannels == 2;
  if (leftGain == TMMVolume::kUnityGain && (!stereo || rightGain == TMMVolume::kUnityGain)) {
    return false;
  }
  bool clipped = false;
  if (format.wBitsPerSample == 16) {
    auto* samples = reinterpret_cast<int16_t*>(data);
    if (stereo) {
      const uint32_t frames = bytes / 4;
      clipped |= ScaleSamples<int16_t, 0, -32768, 32767>(samples, frames, 2, leftGain);
      clipped |= ScaleSamples<int16_t, 0, -32768, 32767>(samples + 1, frames, 2, rightGain);
    } else {
      clipped |= ScaleSamples<int16_t, 0, -32768, 32767>(samples, bytes / 2, 1, leftGain);
    }
  } else {
    auto* samples = reinterpret_cast<uint8_t*>(data);
    if (stereo) {
      const uint32_t frames = bytes / 2;
      clipped |= ScaleSamples<uint8_t, 128, -128, 127>(samples, frames, 2, leftGain);
      clipped |= ScaleSamples<uint8_t, 128, -128, 127>(samples + 1, frames, 2, rightGain);
    } else {
      clipped |= ScaleSamples<uint8_t, 128, -128, 127>(samples, bytes, 1, leftGain);
    }
  }
  return clipped;
}

void VolumeToGains(int32_t volume, int32_t panning, int32_t& leftGain, int32_t& rightGain) {
  constexpr int32_t kUnity = TMMVolume::kUnityGain;
  if (panning <= 0) {
    leftGain = volume;
    rightGain = MulDivRound(kUnity + panning, volume, kUnity);
  } else {
    leftGain = MulDivRound(kUnity - panning, volume, kUnity);
    rightGain = volume;
  }
}

TMMVolume::TMMVolume() = default;

TMMVolume::~TMMVolume() {
  prepared_.store(false, std::memory_order_relaxed);
  DetachFromChain();
}

// main thread
void TMMVolume::SetEnabled(bool value) {
  if (value != Enabled()) enabled_.store(value, std::memory_order_relaxed);
}

// main thread
void TMMVolume::SetValue(int index, int32_t value) {
  int32_t& field = index == 0 ? volume_ : panning_;
  if (value == field) return;
  field = value;
  int32_t left = 0;
  int32_t right = 0;
  VolumeToGains(volume_, panning_, left, right);
  leftGain_.store(left, std::memory_order_relaxed);
  rightGain_.store(right, std::memory_order_relaxed);
}

void TMMVolume::DoSetWaveFormat(const TWaveFormatEx* format) {
  if (format && !IsValidPCMFormat(format)) throw EMMVolumeError("Invalid WaveFormat");
  TMMDSPComponent::DoSetWaveFormat(format);
}

void TMMVolume::ChainOpen() {
  if (!Prepared() && IsValidPCMFormat(GetWaveFormat())) {
    prepared_.store(true, std::memory_order_relaxed);
  }
  TMMDSPComponent::ChainOpen();
}

void TMMVolume::ChainClose() {
  prepared_.store(false, std::memory_order_relaxed);
  TMMDSPComponent::ChainClose();
}

void TMMVolume::Process(PWaveHdr header) {
  if (!Enabled() || !Prepared()) return;
  const TWaveFormatEx* format = GetWaveFormat();
  if (!format) return;
  ApplyVolumeGains(*format, header->lpData, header->dwBytesRecorded, LeftGain(), RightGain());
}

void TMMVolume::BufferReady(PWaveHdr header) {
  Process(header);
  TMMDSPComponent::BufferReady(header);
}

void TMMVolume::BufferLoad(PWaveHdr header, bool& moreBuffers) {
  TMMDSPComponent::BufferLoad(header, moreBuffers);
  Process(header);
}

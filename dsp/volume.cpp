#include "dsp/volume.h"

#include <algorithm>

namespace {

// Scales `count` interleaved samples in place: even ones (the first of a stereo frame) by `even`,
// odd ones by `odd`. `Wide` is the type of the product: 32 bits when the gains are small enough
// for it (always, for the gains the panel sets), else 64, since the volume is not limited. A
// sample is clipped exactly when its shifted product leaves the sample range. Written without
// branches so that the compiler vectorises it.
template <typename Wide, typename Sample>
bool ScaleSamples(Sample* p, uint32_t count, int32_t even, int32_t odd) {
  constexpr bool kSixteen = sizeof(Sample) == 2;
  constexpr int32_t kBias = kSixteen ? 0 : 128;
  constexpr Wide kMin = kSixteen ? -32768 : -128;
  constexpr Wide kMax = kSixteen ? 32767 : 127;
  int32_t clipped = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const Wide gain = (i & 1) ? odd : even;
    const Wide scaled = (static_cast<Wide>(static_cast<int32_t>(p[i]) - kBias) * gain) >> 14;
    const Wide limited = std::min(std::max(scaled, kMin), kMax);
    clipped |= limited != scaled;
    p[i] = static_cast<Sample>(limited + kBias);
  }
  return clipped != 0;
}

template <typename Sample>
bool Scale(Sample* p, uint32_t count, int32_t even, int32_t odd) {
  // |sample| <= 32768 and |gain| < 65536 keep the product inside 32 bits.
  const bool narrow = even > -65536 && even < 65536 && odd > -65536 && odd < 65536;
  return narrow ? ScaleSamples<int32_t>(p, count, even, odd)
                : ScaleSamples<int64_t>(p, count, even, odd);
}

}  // namespace

bool ApplyVolumeGains(const TWaveFormatEx& format, char* data, uint32_t bytes, int32_t leftGain,
                      int32_t rightGain) {
  const bool stereo = format.nChannels == 2;
  if (leftGain == TMMVolume::kUnityGain && (!stereo || rightGain == TMMVolume::kUnityGain)) {
    return false;
  }
  // Whole frames only; in mono every sample takes the left gain.
  const int32_t odd = stereo ? rightGain : leftGain;
  if (format.wBitsPerSample == 16) {
    const uint32_t count = stereo ? bytes / 4 * 2 : bytes / 2;
    return Scale(reinterpret_cast<int16_t*>(data), count, leftGain, odd);
  }
  const uint32_t count = stereo ? bytes / 2 * 2 : bytes;
  return Scale(reinterpret_cast<uint8_t*>(data), count, leftGain, odd);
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

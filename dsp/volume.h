// TMMVolume: the preamp, a chain stage that scales every sample by a Q14 gain per channel.
//
// The left and right gains follow from a master volume and a panning value, both in Q14
// (16384 = unity). The stage works in place on both paths: a pulled buffer after its upstream has
// answered, a pushed buffer before it is passed on. A block at unity gain is not touched.
//
// Threads: the setters run on the main thread, the gain routine on the thread that moves buffers.
// Each gain is one 32-bit atomic read once per block, so a block sees the old or the new value of
// each gain (possibly an old left with a new right); no lock is needed.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/dsp_component.h"
#include "platform/error.h"

ZUB_DECLARE_ERROR(EMMVolumeError);

// Applies Q14 gains in place to the whole frames of `bytes` bytes of `format` data; trailing
// bytes that do not form a frame stay as they are. 16-bit results saturate to -32768..32767,
// 8-bit (unsigned, 128 = zero) to 0..255. Answers whether any sample was clipped.
bool ApplyVolumeGains(const TWaveFormatEx& format, char* data, uint32_t bytes, int32_t leftGain,
                      int32_t rightGain);

// The channel gains for a master volume and a panning value (both Q14): negative panning
// attenuates the right channel, positive the left.
void VolumeToGains(int32_t volume, int32_t panning, int32_t& leftGain, int32_t& rightGain);

class TMMVolume : public TMMDSPComponent {
 public:
  static constexpr int32_t kUnityGain = 16384;

  TMMVolume();
  ~TMMVolume() override;

  bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void SetEnabled(bool value);
  // Master gain in Q14; not limited.
  int32_t Volume() const { return volume_; }
  void SetVolume(int32_t value) { SetValue(0, value); }
  // Balance in Q14: -16384 silences the right channel, 16384 the left; not limited.
  int32_t Panning() const { return panning_; }
  void SetPanning(int32_t value) { SetValue(1, value); }

  int32_t LeftGain() const { return leftGain_.load(std::memory_order_relaxed); }
  int32_t RightGain() const { return rightGain_.load(std::memory_order_relaxed); }
  bool Prepared() const { return prepared_.load(std::memory_order_relaxed); }

  void DoSetWaveFormat(const TWaveFormatEx* format) override;
  void ChainOpen() override;
  void ChainClose() override;
  void BufferReady(PWaveHdr header) override;
  void BufferLoad(PWaveHdr header, bool& moreBuffers) override;

 private:
  // index 0 = Volume, 1 = Panning.
  void SetValue(int index, int32_t value);
  void Process(PWaveHdr header);  // audio thread

  std::atomic<bool> enabled_{true};
  std::atomic<bool> prepared_{false};
  int32_t volume_ = kUnityGain;
  int32_t panning_ = 0;
  std::atomic<int32_t> leftGain_{kUnityGain};
  std::atomic<int32_t> rightGain_{kUnityGain};
};

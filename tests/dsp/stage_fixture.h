// Helpers for driving one chain stage by hand: a source at the head that answers pulls from a
// vector, a sink at the tail that keeps what was pushed, and sample packing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/dsp_component.h"
#include "platform/wave_hdr.h"

class TestSource : public TMMDSPComponent {
 public:
  TestSource() = default;

  bool HasInput() const override { return false; }

  // `emptyFinalPull`: report MoreBuffers true until a pull finds nothing left (the end comes with
  // an empty buffer); otherwise the pull that takes the last bytes already reports false.
  void SetData(std::vector<uint8_t> data, bool emptyFinalPull = false) {
    data_ = std::move(data);
    pos_ = 0;
    emptyFinalPull_ = emptyFinalPull;
  }
  int Loads() const { return loads_; }
  uint32_t LastRequestBytes() const { return lastRequest_; }

  void BufferLoad(PWaveHdr header, bool& moreBuffers) override {
    ++loads_;
    lastRequest_ = header->dwBufferLength;
    const size_t n = std::min<size_t>(data_.size() - pos_, header->dwBufferLength);
    if (n > 0) std::memcpy(header->lpData, data_.data() + pos_, n);
    header->dwBytesRecorded = static_cast<uint32_t>(n);
    pos_ += n;
    moreBuffers = emptyFinalPull_ ? n > 0 : pos_ < data_.size();
  }

 private:
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
  bool emptyFinalPull_ = false;
  int loads_ = 0;
  uint32_t lastRequest_ = 0;
};

class TestSink : public TMMDSPComponent {
 public:
  bool HasOutput() const override { return false; }
  void BufferReady(PWaveHdr header) override {
    received.insert(received.end(), header->lpData, header->lpData + header->dwBytesRecorded);
  }
  std::vector<uint8_t> received;
};

inline std::vector<uint8_t> ToBytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  if (!samples.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

inline std::vector<int16_t> ToSamples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

struct PullResult {
  std::vector<uint8_t> bytes;
  bool more = false;
};

// One pull of `bufferBytes` through `stage`, as the wave output asks for a buffer.
inline PullResult Pull(TMMDSPComponent& stage, uint32_t bufferBytes) {
  WaveHdrPtr hdr = AllocWaveHdr(bufferBytes);
  PullResult r;
  stage.BufferLoad(hdr.get(), r.more);
  r.bytes.assign(hdr->lpData, hdr->lpData + hdr->dwBytesRecorded);
  return r;
}

// One push of `bytes` through `stage`.
inline void Push(TMMDSPComponent& stage, const std::vector<uint8_t>& bytes) {
  WaveHdrPtr hdr = AllocWaveHdr(static_cast<uint32_t>(bytes.size()));
  std::memcpy(hdr->lpData, bytes.data(), bytes.size());
  hdr->dwBytesRecorded = static_cast<uint32_t>(bytes.size());
  stage.BufferReady(hdr.get());
}

/*
 * Changes playback speed by repeating or skipping whole frames between upstream and the caller. A
 * pull enters BufferLoad, which either hands the caller's buffer straight upstream or goes to
 * Fill; Fill alternates between draining the intermediate block through the resampler and
 * refilling it from upstream. Read position and accumulator persist between pulls, so one block
 * may serve several requests. ChainOpen has to prepare the buffer first; until then pulls pass
 * through.
 */
#include "dsp/pitch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Copies a frame before advancing, so both sides need room for at least one whole frame on entry.
// With step 98304 and an accumulator of 0 the advances are 1, 2, 1, 2, so source frames 0, 1, 3, 4
// are written; with step 32768 each frame is written twice.
template <typename Frame>
int32_t ResampleTyped(int32_t step, uint32_t& accumulator, const char* source, int32_t& sourceBytes,
                      char* dest, int32_t& destBytes) {
  constexpr int32_t kF = sizeof(Frame);
  const int32_t destOnEntry = destBytes;
  uint32_t acc = accumulator;
  int32_t s = sourceBytes;
  int32_t d = destBytes;
  const char* src = source;
  char* dst = dest;
  for (;;) {
    Frame frame;
    std::memcpy(&frame, src, kF);
    std::memcpy(dst, &frame, kF);
    acc += static_cast<uint32_t>(step);
    // The threshold is 65535, not 65536: an accumulator of exactly 65535 takes a zero advance
    // and keeps its value, which leaves the long-run position unchanged.
    if (acc >= 65535) {
      const uint32_t k = acc >> 16;
      acc &= 0xFFFF;
      src += static_cast<int64_t>(k) * kF;
      s -= static_cast<int32_t>(k) * kF;
      if (s <= 0) {
        d -= kF;
        break;
      }
    }
    dst += kF;
    d -= kF;
    if (d <= 0) break;
  }
  accumulator = acc;
  sourceBytes = s;
  destBytes = d;
  return destOnEntry - d;
}

}  // namespace

int32_t ResampleFrames(int32_t step, uint32_t& accumulator, const char* source,
                       int32_t& sourceBytes, char* dest, int32_t& destBytes, int32_t frameBytes) {
  if (sourceBytes <= 0 || destBytes <= 0) return 0;
  switch (frameBytes) {
    case 1:
      return ResampleTyped<uint8_t>(step, accumulator, source, sourceBytes, dest, destBytes);
    case 2:
      return ResampleTyped<uint16_t>(step, accumulator, source, sourceBytes, dest, destBytes);
    // Frames are moved as plain bits, so only their width matters here; every width other than 1
    // and 2 is copied as 4 bytes.
    default:
      return ResampleTyped<uint32_t>(step, accumulator, source, sourceBytes, dest, destBytes);
  }
}

TMMPitch::TMMPitch() {
  SetPitch(0);
}

TMMPitch::~TMMPitch() {
  Close();
}

// main thread
void TMMPitch::SetEnabled(bool value) {
  if (value == Enabled()) return;
  enabled_.store(value, std::memory_order_relaxed);
  // Data left from before the stage was switched off belongs to an older stream position, so the
  // next pull drops it.
  if (value) RequestReset();
}

// main thread
void TMMPitch::SetPitch(float value) {
  // A NaN has no place in the range; it counts as 0 rather than reaching the integer step.
  pitch_ = std::isnan(value) ? 0.0f : std::clamp(value, -50.0f, 50.0f);
  // Extended precision, truncated towards zero: 0 gives exactly 65536.
  const long double step = (static_cast<long double>(pitch_) + 50) * 65536 * 0.01L + 32768;
  step_.store(static_cast<int32_t>(step), std::memory_order_relaxed);
}

void TMMPitch::DoSetWaveFormat(const TWaveFormatEx* format) {
  if (format && !IsValidPCMFormat(format)) throw EMMPitchError("Invalid WaveFormat");
  TMMDSPComponent::DoSetWaveFormat(format);
}

void TMMPitch::ChainOpen() {
  const TWaveFormatEx* format = GetWaveFormat();
  if (!Prepared() && IsValidPCMFormat(format)) {
    const uint32_t capacity =
        std::max<uint32_t>(kMinIntermediateBytes, static_cast<uint32_t>(std::max(BufferSize(), 0)));
    // Twice the larger of 65536 and BufferSize(): a BufferSize() of 4096 gives 131072 bytes, one
    // of 100000 gives 200000.
    intermediate_ = AllocWaveHdr(2 * capacity);
    frameBytes_ = format->nBlockAlign;
    readPos_ = 0;
    accumulator_ = 0;
    more_ = false;
    exhausted_ = false;
    intermediate_->dwBytesRecorded = 0;
    resetsDone_ = resetRequests_.load(std::memory_order_acquire);
    prepared_.store(true, std::memory_order_release);
  }
  TMMDSPComponent::ChainOpen();
}

void TMMPitch::Close() {
  if (!Prepared()) return;
  prepared_.store(false, std::memory_order_release);
  intermediate_.reset();
}

void TMMPitch::ChainClose() {
  Close();
  TMMDSPComponent::ChainClose();
}

void TMMPitch::ChainStart() {
  RequestReset();
  TMMDSPComponent::ChainStart();
}

void TMMPitch::ChainReset() {
  RequestReset();
  TMMDSPComponent::ChainReset();
}

void TMMPitch::RequestReset() {
  if (Prepared()) resetRequests_.fetch_add(1, std::memory_order_release);
}

void TMMPitch::ApplyPendingReset() {
  const uint32_t requests = resetRequests_.load(std::memory_order_acquire);
  // Several requests since the last pull collapse into one reset. The test for inequality keeps
  // working when the counter wraps, and a request arriving after the load is seen by the next
  // pull.
  if (requests == resetsDone_) return;
  resetsDone_ = requests;
  intermediate_->dwBytesRecorded = 0;
  intermediate_->LoopWrapped = 0;
  readPos_ = 0;
  accumulator_ = 0;
  exhausted_ = false;
}

int32_t TMMPitch::UnreadBytes() const {
  return static_cast<int32_t>(intermediate_->dwBytesRecorded) - readPos_;
}

void TMMPitch::BufferLoad(PWaveHdr header, bool& moreBuffers) {
  if (!Enabled() || !Prepared()) {
    TMMDSPComponent::BufferLoad(header, moreBuffers);
    return;
  }
  ApplyPendingReset();
  // Even at unchanged speed, unread bytes have to be played first; going upstream directly would
  // skip ahead of them.
  if (Step() == kUnityStep && UnreadBytes() <= 0) {
    TMMDSPComponent::BufferLoad(header, moreBuffers);
    return;
  }
  Fill(header, moreBuffers);
}

void TMMPitch::Fill(PWaveHdr header, bool& moreBuffers) {
  header->dwBytesRecorded = 0;
  if (!Input()) return;
  WaveHdr& mid = *intermediate_;
  // Whole frames only, so a request of odd length cannot be overrun by the last frame.
  int32_t freeBytes = static_cast<int32_t>(header->dwBufferLength);
  freeBytes -= freeBytes % frameBytes_;
  int32_t produced = 0;
  for (;;) {
    const int32_t unread = UnreadBytes();
    if (unread > 0) {
      int32_t sourceLeft = unread;
      produced += ResampleFrames(Step(), accumulator_, mid.lpData + readPos_, sourceLeft,
                                 header->lpData + produced, freeBytes, frameBytes_);
      // Lies past the recorded length when the last advance overshot: 1000 bytes recorded and -4
      // left give 1004, so UnreadBytes() is -4, which counts as empty.
      readPos_ = static_cast<int32_t>(mid.dwBytesRecorded) - sourceLeft;
    }
    if (freeBytes < 1 || exhausted_) break;

    mid.dwBytesRecorded = 0;
    // A loop wrap met while filling the block is reported only when that block is used up. This
    // has to precede the copying of the loop fields below, which takes LoopsLeft from the header
    // and clears LoopWrapped.
    if (mid.LoopWrapped != 0) {
      header->LoopWrapped = -1;
      header->LoopsLeft = mid.LoopsLeft;
      mid.LoopWrapped = 0;
    }
    mid.LoopActive = header->LoopActive;
    if (mid.LoopActive != 0) {
      mid.LoopCount = header->LoopCount;
      mid.LoopsLeft = header->LoopsLeft;
      mid.LoopWrapped = 0;
    }
    mid.dwBufferLength = WaveHdrCapacity(&mid);
    more_ = false;
    TMMDSPComponent::BufferLoad(&mid, more_);
    if (!more_ || mid.dwBytesRecorded == 0) exhausted_ = true;
    // A trailing partial frame cannot be resampled; dropping it keeps every frame read inside
    // the data upstream delivered.
    mid.dwBytesRecorded -= mid.dwBytesRecorded % static_cast<uint32_t>(frameBytes_);
    readPos_ = 0;
    if (mid.dwBytesRecorded == 0) break;
  }
  moreBuffers = more_ || UnreadBytes() > 0;
  header->dwBytesRecorded = static_cast<uint32_t>(produced);
}

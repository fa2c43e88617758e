/*
 * Runs audio through circular buffers so that each channel comes out later than it went in. A line
 * is built when the chain opens. Pushed blocks are delayed before they go downstream, pulled
 * blocks after upstream has filled them. Setters only record the new delays and raise a request
 * count; the next processed block compares that count with the last one it served, then clears and
 * repositions the line.
 */
#include "dsp/delay.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kMinLineCells = 2048;

// The value a cleared cell holds: silence, which is 128 for unsigned 8-bit samples.
int16_t SilentCell(const TDelayLine& line) {
  return line.sixteenBit ? 0 : 128;
}

uint32_t DelayCells(const TDelayLine& line, int32_t ms) {
  // Limited again here because lowering MaxDelay does not touch delays already set.
  ms = std::min(ms, line.maxDelayMs);
  // The product needs 64 bits: 60000 ms at 44100 Hz is 2646000000, beyond int32_t. For 10 ms the
  // result is 441 samples.
  const int64_t samples = static_cast<int64_t>(ms) * line.rate / 1000;
  // At least one sample; at most length - 1, because a read position equal to the write position
  // would read the sample just written (no delay at all).
  return static_cast<uint32_t>(std::clamp<int64_t>(samples, 1, line.length - 1));
}

template <typename Sample>
void DelayStereo(TDelayLine& line, Sample* p, uint32_t frames) {
  const uint32_t mask = line.length - 1;
  int16_t* left = line.left.get();
  int16_t* right = line.right.get();
  uint32_t w = line.write;
  uint32_t rl = line.readLeft;
  uint32_t rr = line.readRight;
  for (uint32_t i = 0; i < frames; ++i) {
    // The input goes into the line before its place in the buffer is overwritten, since both share
    // the same memory. Masking wraps the positions only because the length is a power of two.
    left[w] = static_cast<int16_t>(p[0]);
    p[0] = static_cast<Sample>(left[rl]);
    right[w] = static_cast<int16_t>(p[1]);
    p[1] = static_cast<Sample>(right[rr]);
    p += 2;
    rl = (rl + 1) & mask;
    rr = (rr + 1) & mask;
    w = (w + 1) & mask;
  }
  line.write = w;
  line.readLeft = rl;
  line.readRight = rr;
}

template <typename Sample>
void DelayMono(TDelayLine& line, Sample* p, uint32_t frames) {
  const uint32_t mask = line.length - 1;
  int16_t* left = line.left.get();
  uint32_t w = line.write;
  uint32_t rl = line.readLeft;
  for (uint32_t i = 0; i < frames; ++i) {
    left[w] = static_cast<int16_t>(p[i]);
    p[i] = static_cast<Sample>(left[rl]);
    rl = (rl + 1) & mask;
    w = (w + 1) & mask;
  }
  line.write = w;
  line.readLeft = rl;
}

}  // namespace

std::unique_ptr<TDelayLine> CreateDelayLine(const TWaveFormatEx& format, int32_t maxDelayMs) {
  auto line = std::make_unique<TDelayLine>();
  line->sixteenBit = format.wBitsPerSample == 16;
  line->stereo = format.nChannels == 2;
  line->rate = static_cast<int32_t>(format.nSamplesPerSec);
  line->maxDelayMs = maxDelayMs;
  int64_t n = static_cast<int64_t>(format.nSamplesPerSec) * maxDelayMs / 1000;
  uint64_t length = kMinLineCells;
  // Halving the need while doubling the length finds the power of two. 250 ms at 44100 Hz needs
  // 11025 cells: 5512, 2756, 1378 takes three rounds, giving 16384.
  while (n > kMinLineCells) {
    n /= 2;
    length *= 2;
  }
  if (length > (uint64_t{1} << 31)) throw std::bad_alloc();
  line->length = static_cast<uint32_t>(length);
  line->left = std::make_unique<int16_t[]>(length);
  if (line->stereo) line->right = std::make_unique<int16_t[]>(length);
  SetDelayLineDelays(*line, 0, 0);
  return line;
}

void SetDelayLineDelays(TDelayLine& line, int32_t leftMs, int32_t rightMs) {
  const int16_t silent = SilentCell(line);
  std::fill_n(line.left.get(), line.length, silent);
  if (line.right) std::fill_n(line.right.get(), line.length, silent);
  // With the write position at 0, counting back from the end gives a valid index without masking.
  // For 441 cells of 16384, reading starts at 15943, yields 441 silent cells, then wraps to the
  // first sample written.
  line.readLeft = line.length - DelayCells(line, leftMs);
  line.readRight = line.length - DelayCells(line, rightMs);
  line.write = 0;
}

void ProcessDelayLine(TDelayLine& line, char* data, uint32_t bytes) {
  if (line.sixteenBit) {
    auto* p = reinterpret_cast<int16_t*>(data);
    if (line.stereo) {
      DelayStereo(line, p, bytes / 4);
    } else {
      DelayMono(line, p, bytes / 2);
    }
  } else {
    auto* p = reinterpret_cast<uint8_t*>(data);
    if (line.stereo) {
      DelayStereo(line, p, bytes / 2);
    } else {
      DelayMono(line, p, bytes);
    }
  }
}

TMMDelay::TMMDelay() = default;

TMMDelay::~TMMDelay() {
  Close();
}

// main thread
void TMMDelay::SetEnabled(bool value) {
  if (value == Enabled()) return;
  enabled_.store(value, std::memory_order_relaxed);
  // Clears the line on switching on, so audio stored before the stage was switched off is not
  // heard.
  if (value) Update();
}

// main thread
void TMMDelay::SetValue(int index, int32_t value) {
  if (index == 0) {
    if (value != maxDelay_) maxDelay_ = value;
    return;
  }
  int32_t& field = index == 1 ? delayLeft_ : delayRight_;
  if (value == field) return;
  // The limits apply on both sides: with a MaxDelay of 250, 300 becomes 250 and 0 becomes 1.
  field = std::max(1, std::min(value, maxDelay_));
  Update();
}

// main thread
void TMMDelay::Update() {
  if (!Prepared()) return;
  const int32_t longest = std::max(delayLeft_, delayRight_);
  tail_.store(longest > 0 ? MsToBytes(*GetWaveFormat(), longest) : 0, std::memory_order_relaxed);
  pendingLeftMs_.store(delayLeft_, std::memory_order_relaxed);
  pendingRightMs_.store(delayRight_, std::memory_order_relaxed);
  // Must come after the stores above: the release pairs with the acquire in ApplyPendingUpdate,
  // which makes both delays visible with the new count. Several requests between two blocks lead
  // to a single clearing.
  updateRequests_.fetch_add(1, std::memory_order_release);
}

void TMMDelay::DoSetWaveFormat(const TWaveFormatEx* format) {
  if (format && !IsValidPCMFormat(format)) throw EMMDelayError("Invalid WaveFormat");
  TMMDSPComponent::DoSetWaveFormat(format);
}

void TMMDelay::ChainOpen() {
  const TWaveFormatEx* format = GetWaveFormat();
  if (!Prepared() && IsValidPCMFormat(format)) {
    line_ = CreateDelayLine(*format, maxDelay_);
    frameBytes_ = format->nBlockAlign;
    // Older requests count as served, since the line is new. Update comes after the flag is set
    // because it returns early while unprepared; its request makes the first processed block apply
    // the current delays.
    updatesDone_ = updateRequests_.load(std::memory_order_acquire);
    prepared_.store(true, std::memory_order_release);
    Update();
  }
  TMMDSPComponent::ChainOpen();
}

void TMMDelay::Close() {
  if (!Prepared()) return;
  prepared_.store(false, std::memory_order_release);
  line_.reset();
}

void TMMDelay::ChainClose() {
  Close();
  TMMDSPComponent::ChainClose();
}

void TMMDelay::ChainStart() {
  // Refills the tail count that an earlier run may have used up and has the line cleared.
  Update();
  TMMDSPComponent::ChainStart();
}

void TMMDelay::ApplyPendingUpdate() {
  const uint32_t requests = updateRequests_.load(std::memory_order_acquire);
  if (requests == updatesDone_) return;
  updatesDone_ = requests;
  SetDelayLineDelays(*line_, pendingLeftMs_.load(std::memory_order_relaxed),
                     pendingRightMs_.load(std::memory_order_relaxed));
}

void TMMDelay::Process(PWaveHdr header) {
  if (!Enabled() || !Prepared()) return;
  ApplyPendingUpdate();
  ProcessDelayLine(*line_, header->lpData, header->dwBytesRecorded);
}

void TMMDelay::BufferReady(PWaveHdr header) {
  Process(header);
  TMMDSPComponent::BufferReady(header);
}

void TMMDelay::BufferLoad(PWaveHdr header, bool& moreBuffers) {
  TMMDSPComponent::BufferLoad(header, moreBuffers);
  if (moreBuffers) {
    Process(header);
  } else if (Enabled() && Prepared()) {
    ProcessFinal(header, moreBuffers);
  }
}

// Upstream has ended. What it delivered in this pull still goes through the lines; the rest of
// the buffer carries the delayed audio out (silence pushed in behind it), until the tail is spent.
void TMMDelay::ProcessFinal(PWaveHdr header, bool& moreBuffers) {
  ApplyPendingUpdate();
  const uint32_t size = header->dwBufferLength;
  uint32_t delivered = std::min(header->dwBytesRecorded, size);
  ProcessDelayLine(*line_, header->lpData, delivered);
  int32_t tail = tail_.load(std::memory_order_relaxed);
  if (tail <= 0) return;
  // A partial frame was not delayed, so silence overwrites it and starts on a frame boundary: 402
  // bytes with 4-byte frames become 400.
  delivered -= delivered % frameBytes_;
  const uint32_t room = size - delivered;
  // A tail of 1764 bytes with 600 bytes of room leaves 1164, so another pull is requested. Once
  // the room covers the remainder, the count stops at 0 and moreBuffers stays false.
  tail = static_cast<int32_t>(std::max<int64_t>(int64_t{tail} - room, 0));
  tail_.store(tail, std::memory_order_relaxed);
  std::memset(header->lpData + delivered, line_->sixteenBit ? 0 : 128, room);
  ProcessDelayLine(*line_, header->lpData + delivered, room);
  if (tail > 0) moreBuffers = true;
  header->dwBytesRecorded = size;
}

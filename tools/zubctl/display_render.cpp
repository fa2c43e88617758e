#include "tools/zubctl/display_render.h"

#include <algorithm>
#include <stdexcept>

#include "vis/main_window_displays.h"

namespace {
// How much sound is fed before the moment shown.
constexpr int64_t kHistoryMs = 3000;
// The player's connector refresh and its buffer size.
constexpr int64_t kRefreshMs = 30;
constexpr int64_t kBufferBytes = 8192;
// Read around the stretch fed: a block, and the start of the buffer being heard, lie before it.
constexpr uint64_t kWindowMarginBytes = 256 * 1024;

// Ticks a manual peak timer up to a simulated time.
class SimulatedPeakClock {
 public:
  explicit SimulatedPeakClock(PeakTimerService& service) : service_(service) {}
  void AdvanceTo(double ms) {
    while (nextTickMs_ <= ms) {
      service_.Tick();
      nextTickMs_ += PeakTimerService::kTickMs;
    }
  }
  void StartAt(double ms) { nextTickMs_ = ms + PeakTimerService::kTickMs; }

 private:
  PeakTimerService& service_;
  double nextTickMs_ = 0;
};

// The sample bytes [at, at + bytes) of the file, or null where they were not read.
const char* Samples(const WavFile& wav, int64_t at, int64_t bytes) {
  if (at < static_cast<int64_t>(wav.firstByte) ||
      at + bytes > static_cast<int64_t>(wav.firstByte + wav.data.size())) {
    return nullptr;
  }
  return wav.data.data() + (at - static_cast<int64_t>(wav.firstByte));
}

// A moment the file holds no full block at.
[[noreturn]] void NoBlockAt(const WavFile& wav, int64_t atMs) {
  throw std::runtime_error("the file (" + std::to_string(wav.LengthMs()) +
                           " ms) has no full block at " + std::to_string(atMs) + " ms");
}
}  // namespace

uint64_t DisplayWindowStart(const WavFile& wav, int64_t atMs) {
  const int64_t startMs = std::clamp<int64_t>(atMs - kHistoryMs, 0, wav.LengthMs());
  const uint64_t byte = static_cast<uint64_t>(startMs) * wav.format.nAvgBytesPerSec / 1000;
  return byte - std::min<uint64_t>(byte, kWindowMarginBytes);
}

uint64_t DisplayWindowBytes(const WavFile& wav, int64_t atMs) {
  const int64_t endMs = std::clamp<int64_t>(atMs, 0, wav.LengthMs());
  const uint64_t end = static_cast<uint64_t>(endMs) * wav.format.nAvgBytesPerSec / 1000;
  return end + kWindowMarginBytes - DisplayWindowStart(wav, atMs);
}

void RenderSpectrum(const WavFile& wav, int64_t atMs, int32_t kind, bool linear, TMMCanvas& out) {
  PeakTimerService timer(true);
  TMMSpectrum spectrum(&timer);
  SetupMainWindowSpectrum(spectrum);
  spectrum.SetKind(kind);
  if (linear) ToggleSpectrumView(spectrum);
  spectrum.AssignWaveFormat(&wav.format);
  // A moment past the end is refused before any arithmetic on it.
  if (atMs < 0 || atMs > wav.LengthMs()) NoBlockAt(wav, atMs);
  const int64_t blockBytes = spectrum.BytesPerBlock();
  const int64_t blockFrames = blockBytes / wav.format.nBlockAlign;
  const double rate = wav.format.nSamplesPerSec;
  const int64_t target = static_cast<int64_t>(atMs * rate / 1000.0) / blockFrames;
  if ((target + 1) * blockBytes > static_cast<int64_t>(wav.totalBytes)) NoBlockAt(wav, atMs);
  const int64_t history = static_cast<int64_t>(kHistoryMs * rate / 1000.0) / blockFrames;
  const int64_t first = std::max<int64_t>(0, target - history);
  SimulatedPeakClock clock(timer);
  clock.StartAt(first * blockFrames * 1000.0 / rate);
  spectrum.Paint();
  for (int64_t block = first; block <= target; ++block) {
    clock.AdvanceTo(block * blockFrames * 1000.0 / rate);
    const char* samples = Samples(wav, block * blockBytes, blockBytes);
    if (!samples) throw std::runtime_error("the samples before the moment were not read");
    spectrum.ProcessPCMBlock(samples);
  }
  spectrum.RenderControl(out);
}

void RenderLevels(const WavFile& wav, int64_t atMs, TMMCanvas& out) {
  PeakTimerService timer(true);
  TMMLevel level1(&timer), level2(&timer);
  SetupMainWindowLevel(level1, chLeft);
  SetupMainWindowLevel(level2, chRight);
  level1.AssignWaveFormat(&wav.format);
  level2.AssignWaveFormat(&wav.format);
  const int64_t blockBytes = level1.BytesPerBlock();
  const int64_t bytesPerSec = wav.format.nAvgBytesPerSec;
  // A moment past the end is refused before any arithmetic on it.
  if (atMs < 0 || atMs > wav.LengthMs()) NoBlockAt(wav, atMs);
  const int64_t atByte = atMs * bytesPerSec / 1000;
  if (atByte + blockBytes > static_cast<int64_t>(wav.totalBytes)) NoBlockAt(wav, atMs);
  // Each refresh hands both meters the next block of the buffer being heard (each takes its own
  // channel); a new buffer starts again at its beginning.
  SimulatedPeakClock clock(timer);
  const int64_t startMs = std::max<int64_t>(0, atMs - kHistoryMs);
  clock.StartAt(static_cast<double>(startMs));
  int64_t buffer = -1, position = 0;
  for (int64_t t = startMs; t <= atMs; t += kRefreshMs) {
    clock.AdvanceTo(static_cast<double>(t));
    const int64_t byte = t * bytesPerSec / 1000;
    const int64_t heard = byte / kBufferBytes;
    if (heard != buffer) {
      buffer = heard;
      position = 0;
    }
    const int64_t at = buffer * kBufferBytes + position;
    if (position + blockBytes > kBufferBytes ||
        at + blockBytes > static_cast<int64_t>(wav.totalBytes)) {
      continue;
    }
    const char* samples = Samples(wav, at, blockBytes);
    if (!samples) throw std::runtime_error("the samples before the moment were not read");
    level1.ProcessPCMBlock(samples);
    level2.ProcessPCMBlock(samples);
    position += blockBytes;
  }
  TMMCanvas one;
  out.SetSize(112, 13);
  level1.RenderControl(one);
  out.Draw(one, 0, 0);
  level2.RenderControl(one);
  out.Draw(one, 0, 7);
}

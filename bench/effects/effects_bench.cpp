// Throughput of the preamp, pitch shifter, delay and phaser, side by side with sox's nearest
// effects on the same audio. Both sides are measured as CPU time: ours in this process (the
// stage pulled through the chain in 8192-byte buffers from audio held in memory), sox as a child
// process reading a raw file and writing to /dev/null without dither, since we do not dither
// (its rusage from wait4). Each figure is the best of several runs. The program ends with
// "RTF <stage> <times real time>" and "RATIO <stage> <ours/sox>" lines.
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "audio/dsp_component.h"
#include "dsp/delay.h"
#include "dsp/phase_shift.h"
#include "dsp/pitch.h"
#include "dsp/volume.h"
#include "tests/support/child_process.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr uint32_t kBufferBytes = 8192;
constexpr int kRuns = 5;

// Answers pulls from audio in memory, as the ring buffer answers from its queue.
class MemorySource : public TMMDSPComponent {
 public:
  explicit MemorySource(const std::vector<uint8_t>& data) : data_(data) {}
  bool HasInput() const override { return false; }
  void Rewind() { pos_ = 0; }
  void BufferLoad(PWaveHdr header, bool& moreBuffers) override {
    const size_t n = std::min<size_t>(data_.size() - pos_, header->dwBufferLength);
    std::memcpy(header->lpData, data_.data() + pos_, n);
    header->dwBytesRecorded = static_cast<uint32_t>(n);
    pos_ += n;
    moreBuffers = pos_ < data_.size();
  }

 private:
  const std::vector<uint8_t>& data_;
  size_t pos_ = 0;
};

// Music-like test audio: a few partials per channel with slow vibrato, plus a little noise.
std::vector<uint8_t> MakeAudio() {
  const size_t frames = static_cast<size_t>(kRate) * kSeconds;
  std::vector<int16_t> s(frames * 2);
  std::mt19937 rng(1234);
  std::normal_distribution<double> noise(0.0, 300.0);
  for (size_t t = 0; t < frames; ++t) {
    const double time = static_cast<double>(t) / kRate;
    const double vib = 1.0 + 0.01 * std::sin(2 * std::numbers::pi * 5 * time);
    for (int c = 0; c < 2; ++c) {
      const double f0 = c == 0 ? 220.0 : 330.0;
      double v = 0;
      for (int k = 1; k <= 4; ++k)
        v += std::sin(2 * std::numbers::pi * f0 * k * vib * time) * 6000.0 / k;
      s[2 * t + c] = static_cast<int16_t>(std::clamp(v + noise(rng), -32768.0, 32767.0));
    }
  }
  std::vector<uint8_t> bytes(s.size() * 2);
  std::memcpy(bytes.data(), s.data(), bytes.size());
  return bytes;
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Best CPU time of one pass of the whole audio through `stage`.
double TimeStage(TMMDSPComponent& stage, MemorySource& source) {
  WaveHdrPtr hdr = AllocWaveHdr(kBufferBytes);
  double best = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    source.Rewind();
    stage.ChainStart();
    const double start = ProcessCpuSeconds();
    bool more = true;
    uint64_t checksum = 0;
    while (more) {
      hdr->dwBufferLength = kBufferBytes;
      stage.BufferLoad(hdr.get(), more);
      if (hdr->dwBytesRecorded > 0) checksum += static_cast<uint8_t>(hdr->lpData[0]);
    }
    best = std::min(best, ProcessCpuSeconds() - start);
    stage.ChainStop();
    if (checksum == 1) std::puts("");  // keeps the loop's results alive
  }
  return best;
}

// Best CPU time (user + system) of sox with `effect` over the raw file.
double TimeSox(const std::string& input, const std::vector<std::string>& effect) {
  std::vector<std::string> args = {ZUB_SOX_PROGRAM, "-q", "-D", "-t", "raw", "-r",  "44100", "-e",
                                   "signed",        "-b", "16", "-c", "2",   input, "-t",    "raw",
                                   "/dev/null"};
  args.insert(args.end(), effect.begin(), effect.end());
  double best = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    ChildProcess sox(args);
    sox.Wait();
    if (!sox.Succeeded()) {
      std::fprintf(stderr, "sox failed for %s\n", effect.empty() ? "(none)" : effect[0].c_str());
      std::exit(1);
    }
    best = std::min(best, sox.CpuSeconds());
  }
  return best;
}

struct Entry {
  const char* name;
  TMMDSPComponent* stage;
  std::vector<std::string> soxEffect;
};

}  // namespace

int main() {
  const std::vector<uint8_t> audio = MakeAudio();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zub_bench_effects_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string raw = (dir / "audio.raw").string();
  {
    std::ofstream out(raw, std::ios::binary);
    out.write(reinterpret_cast<const char*>(audio.data()),
              static_cast<std::streamsize>(audio.size()));
  }

  const TWaveFormatEx format = MakePCMFormat(16, 2, kRate);
  MemorySource source(audio);
  source.SetWaveFormat(&format);

  TMMVolume preamp;
  preamp.SetVolume(8192);
  TMMPitch pitch;
  pitch.SetPitch(50);
  TMMDelay delay;
  delay.SetDelayLeft(100);
  delay.SetDelayRight(1);
  TMMPhaseShift phaser;
  phaser.SetSweep(500);
  phaser.SetDepth(2);
  phaser.SetRate(1);
  phaser.SetFeedBack(30);

  // Nearest sox effects: the same gain, the same speed-up, the same two delays, and a phaser
  // with a comparable mix and a one-second sweep.
  Entry entries[] = {
      {"preamp", &preamp, {"vol", "0.5"}},
      {"pitch", &pitch, {"speed", "1.5"}},
      {"delay", &delay, {"delay", "0.1", "0.001"}},
      {"phaser", &phaser, {"phaser", "0.5", "1", "3", "0.3", "1", "-s"}},
  };

  const double audioSeconds = static_cast<double>(audio.size()) / format.nAvgBytesPerSec;
  const double soxBase = TimeSox(raw, {});
  std::printf("audio: %.0f s of 44.1 kHz 16-bit stereo; CPU seconds, best of %d\n", audioSeconds,
              kRuns);
  std::printf("sox without an effect (read, convert, write): %.4f s\n", soxBase);

  std::vector<std::pair<std::string, double>> rtf;
  std::vector<std::pair<std::string, double>> ratio;
  for (Entry& e : entries) {
    e.stage->SetInput(&source);
    e.stage->ChainOpen();
    const double ours = TimeStage(*e.stage, source);
    e.stage->ChainClose();
    e.stage->SetInput(nullptr);
    const double sox = TimeSox(raw, e.soxEffect);
    std::printf("%-7s ours %.4f s (%.0fx real time)   sox %s: %.4f s (%.0fx real time)\n", e.name,
                ours, audioSeconds / ours, e.soxEffect[0].c_str(), sox, audioSeconds / sox);
    rtf.emplace_back(e.name, audioSeconds / ours);
    ratio.emplace_back(e.name, ours / sox);
  }
  std::filesystem::remove_all(dir);

  for (const auto& [name, x] : rtf)
    std::printf("RTF %s %.1f\n", name.c_str(), x);
  for (const auto& [name, x] : ratio)
    std::printf("RATIO %s %.4f\n", name.c_str(), x);
  return 0;
}

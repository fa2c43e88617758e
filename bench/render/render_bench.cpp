// Rendering and playing through the player's chain (ring buffer, effect stages with the player's
// start settings, wave output with 40 buffers of 8192 bytes on its own worker).
//
//   RTF render       seconds of audio rendered into a WAV file per second of wall time
//   RATIO play_cpu   processor seconds spent per second of real-time play on a null sink
//                    (the peer is the wall clock); also printed per minute of play
//
// The source synthesises a stream of mixed tones, so the numbers measure the chain and the
// output, not a drive.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "audio/playback_chain.h"
#include "platform/dispatcher.h"
#include "tests/audio/test_support.h"

namespace {

// Mixed tones with a slow level change, 16-bit stereo at 44 100 Hz.
class ToneSource : public TMMDSPComponent {
 public:
  explicit ToneSource(uint64_t frames) : frames_(frames) {
    const TWaveFormatEx f = MakePCMFormat(16, 2, 44100);
    SetWaveFormat(&f);
  }
  ~ToneSource() override { DetachFromChain(); }
  bool HasInput() const override { return false; }
  void BufferLoad(PWaveHdr h, bool& more) override {
    auto* out = reinterpret_cast<int16_t*>(h->lpData);
    uint32_t n = h->dwBufferLength / 4;
    if (frames_ - done_ < n) n = static_cast<uint32_t>(frames_ - done_);
    for (uint32_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(done_ + i) / 44100.0;
      const double level = 0.5 + 0.4 * std::sin(t * 0.7);
      out[2 * i] =
          static_cast<int16_t>(9000 * level * (std::sin(t * 2764.6) + std::sin(t * 691.1)));
      out[2 * i + 1] =
          static_cast<int16_t>(9000 * level * (std::sin(t * 1884.9) + std::sin(t * 8796.5)));
    }
    done_ += n;
    h->dwBytesRecorded = n * 4;
    more = done_ < frames_;
  }

 private:
  uint64_t frames_;
  uint64_t done_ = 0;
};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Plays (or renders) `seconds` of the tones; answers the wall time in seconds.
double Run(std::shared_ptr<WaveOutDriver> driver, double seconds, PlaybackChain::Pace pace) {
  ToneSource source(static_cast<uint64_t>(seconds * 44100));
  PlaybackChain chain(&source, std::move(driver), 0, false, pace);
  std::atomic<bool> stopped{false};
  chain.Out().SetOnStop([&](TComponent*) { stopped = true; });
  const auto t0 = std::chrono::steady_clock::now();
  chain.Out().Start();
  PumpUntil([&] { return stopped.load(); }, static_cast<int>(seconds * 1000) + 60000);
  const auto t1 = std::chrono::steady_clock::now();
  chain.Out().Close();
  return std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main() {
  mainloop::BindMainThread();
  const std::string wav =
      (std::filesystem::temp_directory_path() / "zub_bench_render.wav").string();
  const double renderSeconds = 120;
  const double wall =
      Run(MakeWavFileWaveOutDriver(wav), renderSeconds, PlaybackChain::Pace::Render);
  std::filesystem::remove(wav);

  PulseServer& server = PulseServer::Shared();
  if (!server.Running()) {
    std::printf("RTF render %.2f\n", renderSeconds / wall);
    std::printf("play_cpu: no sound server could be started\n");
    return 1;
  }
  const double playSeconds = 20;
  const double cpu0 = CpuSeconds();
  const double playWall = Run(MakePulseWaveOutDriver(), playSeconds, PlaybackChain::Pace::RealTime);
  const double cpu = CpuSeconds() - cpu0;
  std::printf("CPU-SECONDS-PER-MINUTE play %.3f\n", cpu / playWall * 60);
  std::printf("RTF render %.2f\n", renderSeconds / wall);
  std::printf("RATIO play_cpu %.4f\n", cpu / playWall);
  return 0;
}

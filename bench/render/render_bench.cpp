// Rendering and playing through the player's chain (ring buffer, effect stages with the player's
// start settings, wave output with 40 buffers of 8192 bytes on its own worker).
//
//   RTF render       seconds of audio rendered into a WAV file per second of wall time
//   RATIO play_cpu   processor seconds spent per second of real-time play on a null sink
//                    (the peer is the wall clock); also printed per minute of play
//
// The source is the CD reader on a synthesized disc image (the virtual drive), so the numbers
// measure the chain and the output, not a physical drive.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/dispatcher.h"
#include "player/cd_reader.h"
#include "player/playback_chain.h"
#include "tests/audio/test_support.h"
#include "tools/mkdisc/disc_image.h"

namespace {

// The reader on track 1 of a synthesized disc image, in the player's read mode.
std::unique_ptr<TMMCDReader> OpenTrack(const std::string& cue) {
  CddaLibraryPtr library = LoadCddaLibrary();
  if (!library || library->LoadImage(cue.c_str()) != 0) return nullptr;
  auto reader = std::make_unique<TMMCDReader>(library);
  reader->SetDeviceID(static_cast<int32_t>(reader->Devices().size()) - 1);  // the image drive
  reader->OpenDevice();
  if (!reader->ReadTOC()) return nullptr;
  const CDTOCEntry track = reader->GetTrack(0);
  reader->SetCopyMode(cmBurst);
  reader->SetBlockCount(26);
  reader->SetPlayRange(track.Start, track.Length);
  return reader;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Plays (or renders) `seconds` of the tones; answers the wall time in seconds.
double Run(TMMCDReader& reader, std::shared_ptr<WaveOutDriver> driver, double seconds,
           PlaybackChain::Pace pace) {
  PlaybackChain chain(&reader, std::move(driver), 0, false, pace);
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
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zub_bench_render_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const double renderSeconds = 120;
  const double playSeconds = 20;
  const std::string renderCue = (dir / "render.cue").string();
  const std::string playCue = (dir / "play.cue").string();
  discimage::DiscLayout renderDisc, playDisc;
  renderDisc.tracks = {{static_cast<int32_t>(renderSeconds * 75) + 1, false}};
  playDisc.tracks = {{static_cast<int32_t>(playSeconds * 75) + 1, false}};
  std::string error;
  if (!discimage::WriteCueBin(renderCue, renderDisc, &error) ||
      !discimage::WriteCueBin(playCue, playDisc, &error)) {
    std::fprintf(stderr, "bench_render: %s\n", error.c_str());
    return 1;
  }
  // The virtual drive holds one image at a time: each reader is opened when its turn comes.
  auto renderReader = OpenTrack(renderCue);
  if (!renderReader) {
    std::fprintf(stderr, "bench_render: cannot read the disc image\n");
    return 1;
  }
  const double wall = Run(*renderReader, MakeWavFileWaveOutDriver((dir / "out.wav").string()),
                          renderSeconds, PlaybackChain::Pace::Render);
  renderReader.reset();

  PulseServer& server = PulseServer::Shared();
  if (!server.Running()) {
    std::filesystem::remove_all(dir);
    std::printf("RTF render %.2f\n", renderSeconds / wall);
    std::printf("play_cpu: no sound server could be started\n");
    return 1;
  }
  auto playReader = OpenTrack(playCue);
  if (!playReader) {
    std::fprintf(stderr, "bench_render: cannot read the disc image\n");
    return 1;
  }
  const double cpu0 = CpuSeconds();
  const double playWall =
      Run(*playReader, MakePulseWaveOutDriver(), playSeconds, PlaybackChain::Pace::RealTime);
  const double cpu = CpuSeconds() - cpu0;
  playReader.reset();
  std::filesystem::remove_all(dir);
  std::printf("CPU-SECONDS-PER-MINUTE play %.3f\n", cpu / playWall * 60);
  std::printf("RTF render %.2f\n", renderSeconds / wall);
  std::printf("RATIO play_cpu %.4f\n", cpu / playWall);
  return 0;
}

// Reading a whole 10-minute track through TMMCDReader, as the ring buffer pulls it (64 KiB
// requests, burst copy of 26 sectors a block), against `cat` copying the same bin file to
// /dev/null. Both read from the page cache: the bin is read once before timing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "player/cd_reader.h"
#include "tools/mkdisc/disc_image.h"

namespace {

namespace fs = std::filesystem;

struct Disc {
  fs::path dir;
  std::string cue;
  std::string bin;
};

// Benchmark functions receive only their State, so main hands them the paths through this one
// static object, filled before they run.
Disc& TheDisc() {
  static Disc disc;
  return disc;
}

void BM_ReaderBurst(benchmark::State& state) {
  TMMCDReader reader;
  // Picks the last device in the list: with three devices the id is 2.
  reader.SetDeviceID(static_cast<int32_t>(reader.Devices().size()) - 1);
  reader.OpenDevice();
  if (!reader.ReadTOC()) {
    state.SkipWithError("no table of contents");
    return;
  }
  reader.SetCopyMode(cmBurst);
  reader.SetBlockCount(26);
  const CDTOCEntry track = reader.GetTrack(0);
  auto hdr = AllocWaveHdr(64 * 1024);
  int64_t bytes = 0;
  for (auto _ : state) {
    // Each iteration sets the range again and reopens the chain, so every pass covers the whole
    // track and its time includes opening and closing.
    reader.SetPlayRange(track.Start, track.Length);
    reader.ChainOpen();
    reader.ChainStart();
    bool more = true;
    while (more) {
      hdr->dwBufferLength = 64 * 1024;
      reader.BufferLoad(hdr.get(), more);
      // Counts what was delivered, not what was requested, so a short last buffer does not inflate
      // the throughput.
      bytes += hdr->dwBytesRecorded;
      benchmark::DoNotOptimize(hdr->lpData[0]);
    }
    reader.ChainStop();
    reader.ChainClose();
  }
  state.SetBytesProcessed(bytes);
}

void BM_Cat(benchmark::State& state) {
  // The shell does the redirection, and the quotes keep a path with spaces in one piece. The
  // measured time includes starting the shell and cat.
  const std::string cmd = "cat '" + TheDisc().bin + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("cat failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(TheDisc().bin)));
}

// Keeps each run's real time per iteration, by benchmark name.
class CapturingReporter : public benchmark::ConsoleReporter {
 public:
  // No colours: the RATIO line that follows must start its line cleanly.
  CapturingReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    // Aggregate rows such as mean or median are skipped, and the iteration check avoids dividing
    // by zero. function_name leaves out suffixes such as the minimum time, so main can look up the
    // plain registered names. With repetitions, the last run overwrites the earlier ones: 12 s
    // over 4 iterations stores 3 s.
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        seconds[r.run_name.function_name] =
            r.real_accumulated_time / static_cast<double>(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  Disc& disc = TheDisc();
  // The process id keeps the directories of concurrent runs apart.
  disc.dir = fs::temp_directory_path() / ("zub_bench_cdread_" + std::to_string(getpid()));
  fs::create_directories(disc.dir);
  disc.cue = (disc.dir / "ten.cue").string();
  disc.bin = (disc.dir / "ten.bin").string();
  discimage::DiscLayout layout;
  layout.tracks = {{10 * 60 * discimage::kFramesPerSecond, false}};
  std::string error;
  if (!discimage::WriteCueBin(disc.cue, layout, &error)) {
    std::cerr << "bench_cdread: " << error << "\n";
    return 1;
  }
  auto library = LoadCddaLibrary();
  if (!library || library->LoadImage(disc.cue.c_str()) != 0) {
    std::cerr << "bench_cdread: cannot load the image\n";
    return 1;
  }
  {
    std::ifstream warm(disc.bin, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    // A short final read ends the loop, but its bytes have been read by then, so the tail of the
    // file is cached too.
    while (warm.read(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
    }
  }

  // Wall-clock time is needed for both sides, because cat works in a child process whose CPU time
  // would not show up in this one.
  benchmark::RegisterBenchmark("read/ours", BM_ReaderBurst)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(1.0)
      ->UseRealTime();
  benchmark::RegisterBenchmark("read/cat", BM_Cat)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(1.0)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  CapturingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Comes after the last benchmark and before the image's files are deleted.
  library->LoadImage(nullptr);
  fs::remove_all(disc.dir);

  const auto ours = reporter.seconds.find("read/ours");
  const auto cat = reporter.seconds.find("read/cat");
  // A command-line filter can leave out either benchmark, and the ratio needs both, with a divisor
  // above zero.
  if (ours == reporter.seconds.end() || cat == reporter.seconds.end() || cat->second <= 0) {
    std::cerr << "bench_cdread: a benchmark did not run\n";
    return 1;
  }
  // Below 1 means the reader was faster than cat: 0.2 s against 0.4 s prints 0.500.
  std::printf("RATIO read %.3f\n", ours->second / cat->second);
  return 0;
}

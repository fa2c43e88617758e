// CpuLoad: the processor load the DSP panel's "CPU" gauge shows, from the kernel's /proc/stat.
//
// Each Sample answers the share of non-idle time of all processors together since the previous
// sample (the first one: since construction), in percent. Idle time is the "idle" and "iowait"
// columns of the "cpu" line; the guest columns are already counted in "user" and "nice".
//
// Threads: one owner thread (the panel's timer runs on the main thread).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

class CpuLoad {
 public:
  // `statFile` is /proc/stat unless a test gives its own.
  explicit CpuLoad(std::filesystem::path statFile = "/proc/stat");

  // Percent 0..100 since the last sample; 0 when the statistic cannot be read or no time passed.
  int32_t Sample();

  struct Times {
    uint64_t busy = 0;
    uint64_t total = 0;
  };
  // The aggregate times of a stat file; none when it has no readable "cpu" line.
  static std::optional<Times> Read(const std::filesystem::path& statFile);

 private:
  std::filesystem::path statFile_;
  std::optional<Times> last_;
};

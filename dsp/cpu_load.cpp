/*
 * Derives processor load from two readings of the kernel's running counters. The constructor takes
 * the first; each Sample compares a new reading with the last and keeps it for the next call.
 */
#include "dsp/cpu_load.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

CpuLoad::CpuLoad(std::filesystem::path statFile)
    : statFile_(std::move(statFile)), last_(Read(statFile_)) {}

std::optional<CpuLoad::Times> CpuLoad::Read(const std::filesystem::path& statFile) {
  std::ifstream in(statFile);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    if (name != "cpu") continue;
    // user nice system idle iowait irq softirq steal; older kernels stop after idle or iowait.
    uint64_t column[8] = {};
    int count = 0;
    while (count < 8 && fields >> column[count])
      ++count;
    // Idle is the fourth column, so fewer are useless; a missing iowait counts as 0.
    if (count < 4) return std::nullopt;
    Times t;
    for (int i = 0; i < count; ++i)
      t.total += column[i];
    t.busy = t.total - column[3] - column[4];
    return t;
  }
  return std::nullopt;
}

int32_t CpuLoad::Sample() {
  const std::optional<Times> now = Read(statFile_);
  const std::optional<Times> before = last_;
  // Stored even when unreadable, so the sample after a failure is 0 too.
  last_ = now;
  if (!now || !before || now->total <= before->total || now->busy < before->busy) return 0;
  const uint64_t total = now->total - before->total;
  const uint64_t busy = std::min(now->busy - before->busy, total);
  // Adding half of total rounds to nearest: 51 busy of 200 gives 5200 / 200 = 26.
  return static_cast<int32_t>((busy * 100 + total / 2) / total);
}

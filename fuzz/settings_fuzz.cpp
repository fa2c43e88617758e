// The settings store's reader and writer on any settings.conf: every read answers, and writing one
// value leaves every other value that could be read before as it was.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/settings.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("XDG_CONFIG_HOME", fuzz::ScratchDir().c_str(), 1);
  std::filesystem::create_directories(SettingsDir());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzz::WriteFile(SettingsFile(SettingsRoot::CurrentUser), text);

  // The keys and names the file seems to hold (as written, escapes and all), and the program's.
  std::vector<std::pair<std::string, std::string>> probes = {{kProgramKey, "Left"},
                                                             {kProgramKey, "MultiMon"}};
  std::string key = kProgramKey;
  size_t pos = 0;
  while (pos < text.size() && probes.size() < 16) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() >= 2 && line.front() == '[') {
      key = line.substr(
          1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1);
    } else if (const size_t eq = line.find('='); eq != std::string::npos) {
      probes.emplace_back(key, line.substr(0, eq));
    }
  }
  std::vector<std::optional<SettingValue>> before;
  for (const auto& [k, name] : probes) {
    before.push_back(ReadSettingValue(SettingsRoot::CurrentUser, k, name));
    ReadSetting(SettingsRoot::CurrentUser, k, name, "");
    ReadSetting(SettingsRoot::CurrentUser, k, name, int32_t{0});
  }
  ReadNumberSetting("Left");

  WriteSettingValue(SettingsRoot::CurrentUser, kProgramKey, "FuzzProbe", std::string("wr=it\nten"));
  const auto written = ReadSettingValue(SettingsRoot::CurrentUser, kProgramKey, "FuzzProbe");
  if (!written || *written != SettingValue(std::string("wr=it\nten"))) __builtin_trap();
  for (size_t i = 0; i < probes.size(); ++i) {
    // Names are compared without case: "FUZZPROBE" in the file is the value just written.
    if (EqualsNoCase(probes[i].second, "FuzzProbe")) continue;
    // A probe the write did not touch reads as before (the same key may be spelt twice).
    if (ReadSettingValue(SettingsRoot::CurrentUser, probes[i].first, probes[i].second) != before[i])
      __builtin_trap();
  }
  return 0;
}

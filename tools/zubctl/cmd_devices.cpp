// zubctl devices: one line per CD device, "<index>\t<name>\t<device node or image>".
#include <iostream>

#include "tools/zubctl/cd_access.h"

namespace {

int RunDevices(const std::vector<std::string>& args, const ZubctlOptions& options) {
  if (!NoArgumentsLeft("devices", args)) return 2;
  TMMCDReader reader(LoadDiscLibrary(options));
  for (size_t i = 0; i < reader.Devices().size(); ++i) {
    const auto& d = reader.Devices()[i];
    std::cout << i << "\t" << d.DeviceName << "\t"
              << (d.DriveLetter.empty() ? "(empty)" : d.DriveLetter) << "\n";
  }
  return 0;
}

const ZubctlCommand kDevices{"devices", "list the CD devices", RunDevices};

}  // namespace

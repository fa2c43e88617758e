// zubctl plugin FILE: shows a DSP plug-in's description and modules, as the DSP panel would list
// them, or says that the file is not a plug-in.
#include <filesystem>
#include <iostream>

#include "dsp/dsp_plugin.h"
#include "tools/zubctl/command.h"

namespace {

int RunPlugin(const std::vector<std::string>& args, const ZubctlOptions&) {
  if (args.size() != 1) {
    std::cerr << "usage: zubctl plugin FILE\n";
    return 2;
  }
  const std::string& file = args.front();
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    std::cerr << "zubctl plugin: no such file: " << file << "\n";
    return 1;
  }
  TMMDSPPlugin slot;
  if (!slot.LoadPlugin(file)) {
    std::cerr << "zubctl plugin: " << TerminalLine(file) << " is not a DSP plug-in ("
              << TerminalLine(slot.LoadFailure()) << ")\n";
    return 1;
  }
  const TPlugInDSP& plugin = *slot.PlugIn();
  std::cout << "description: " << TerminalLine(plugin.description) << "\n"
            << "layout: " << (plugin.layout == TDSPLayout::Standard ? "standard" : "older") << "\n"
            << "modules: " << plugin.count << "\n";
  for (int32_t i = 0; i < plugin.count; ++i) {
    std::cout << "  " << i << "  " << TerminalLine(plugin.modules[static_cast<size_t>(i)].name)
              << "\n";
  }
  return 0;
}

const ZubctlCommand kPlugin{"plugin", "list a DSP plug-in's description and modules", RunPlugin};

}  // namespace

// zubctl plugin FILE: shows a DSP plug-in's description and modules, as the DSP panel would list
// them, or says that the file is not a plug-in. zubctl plugin (no FILE): the same for every
// plug-in in the folder of the plug-ins that come with zub.
#include <algorithm>
#include <filesystem>
#include <iostream>

#include "dsp/dsp_plugin.h"
#include "platform/data_dir.h"
#include "tools/zubctl/command.h"

namespace {

int ShowPlugin(const std::string& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    std::cerr << "zubctl plugin: no such file: " << TerminalLine(file) << "\n";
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

int RunPlugin(const std::vector<std::string>& args, const ZubctlOptions&) {
  if (args.size() == 1) return ShowPlugin(args.front());
  if (!args.empty()) {
    std::cerr << "usage: zubctl plugin [FILE]\n";
    return 2;
  }
  const std::filesystem::path folder = PluginDir();
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("dsp_", 0) == 0 && entry.path().extension() == ".so")
      files.push_back(entry.path().string());
  }
  if (files.empty()) {
    std::cerr << "zubctl plugin: no plug-ins in " << TerminalLine(folder.string()) << "\n";
    return 1;
  }
  std::sort(files.begin(), files.end());
  int status = 0;
  for (const std::string& file : files) {
    std::cout << "file: " << TerminalLine(file) << "\n";
    status = std::max(status, ShowPlugin(file));
  }
  return status;
}

const ZubctlCommand kPlugin{"plugin", "list a DSP plug-in's description and modules", RunPlugin};

}  // namespace

// zubctl render --track N --out FILE.wav [--through] [--bypass] [--preset FILE.dsp] [--drive N]
// [--plugin FILE[:MODULE]]...: plays track N (with --through, on to the end of the audio tracks
// after it, as play --through does) through the player's chain (reader, ring buffer,
// effect stages with the DSP panel's start settings or a preset's, plug-in slots, wave output)
// into a WAV file instead of the sound server. The file appears only when complete. Each --plugin
// (up to four, in slot order) loads a DSP plug-in into the next slot, as the panel's browse
// button and module menu do; --bypass switches the effect stages off but leaves those slots on.
#include <algorithm>
#include <cctype>
#include <iostream>

#include "player/playback_chain.h"
#include "tools/zubctl/cd_access.h"
#include "tools/zubctl/playback.h"

namespace {

constexpr size_t kPluginSlots = 4;

struct PluginRequest {
  std::string file;
  int32_t module = 0;
};

// FILE[:MODULE]; a ':' followed by anything but digits belongs to the file name.
PluginRequest ParsePluginRequest(const std::string& text) {
  PluginRequest request{text, 0};
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return request;
  const std::string digits = text.substr(colon + 1);
  if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return request;
  }
  request.file = text.substr(0, colon);
  // An index too long to hold is past every module all the same.
  request.module = digits.size() > 9 ? kMaxDSPModules : std::stoi(digits);
  return request;
}

// Takes every --plugin out of `args`; false (after a message) for more than the slots hold.
bool TakePluginRequests(std::vector<std::string>& args, std::vector<PluginRequest>& plugins) {
  for (std::string text = TakeOption(args, "--plugin"); !text.empty();
       text = TakeOption(args, "--plugin")) {
    plugins.push_back(ParsePluginRequest(text));
  }
  if (plugins.size() > kPluginSlots) {
    std::cerr << "zubctl render: at most " << kPluginSlots << " --plugin options\n";
    return false;
  }
  return true;
}

// Through the DSP panel's slot flows: load and bind the plug-in, choose the module (which
// switches the slot on). Raises EMMPlugInError.
void LoadPluginSlots(DspPanel& panel, const std::vector<PluginRequest>& plugins) {
  for (size_t i = 0; i < plugins.size(); ++i) {
    const int slot = static_cast<int>(i);
    const PluginRequest& p = plugins[i];
    TMMDSPPlugin& dsp = panel.Dsp(slot);
    switch (panel.LoadSlotPlugin(slot, p.file)) {
      case DspPanel::LoadResult::NotAPlugin:
        throw EMMPlugInError(p.file + " is not a DSP plug-in (" + dsp.LoadFailure() + ")");
      case DspPanel::LoadResult::NoModules:
        throw EMMPlugInError(p.file + ": " + DspPanel::kNotAPlugin);
      case DspPanel::LoadResult::Loaded:
        break;
    }
    const std::string which = " (module " + std::to_string(p.module) + "; it has " +
                              std::to_string(dsp.PlugIn()->count) + ")";
    try {
      if (!panel.DspModuleClick(slot, p.module)) throw EMMPlugInError(DspPanel::kInitFailed);
    } catch (const EMMPlugInError& e) {
      throw EMMPlugInError(p.file + ": " + e.what() + which);
    }
  }
}

// What the plug-ins' faults did to the render: a plug-in whose module faulted on every buffer
// ruined it (the text says which); one that faulted on some left those buffers silent, which a
// warning says. A module that answered no samples for a buffer ended the track there, which
// fails the render. Empty when no module faulted.
std::string PluginFaults(PlaybackChain& chain, const std::vector<PluginRequest>& plugins) {
  std::string failure;
  for (size_t i = 0; i < plugins.size(); ++i) {
    const TMMDSPPlugin& slot = chain.Slot(static_cast<int>(i));
    if (slot.EmptiedBuffers() > 0 && failure.empty()) {
      failure = "the DSP plug-in " + plugins[i].file + " returned " +
                std::to_string(slot.LastEmptyAnswer()) +
                " frames for a buffer, which ends the track";
    }
    const uint64_t faulted = slot.FaultedBuffers();
    if (faulted == 0) continue;
    const std::string text = "the DSP plug-in " + plugins[i].file + " faulted on " +
                             std::to_string(faulted) + " of " +
                             std::to_string(slot.ProcessedBuffers()) + " buffers";
    if (faulted == slot.ProcessedBuffers()) {
      if (failure.empty()) failure = text;
    } else {
      std::cerr << "zubctl render: warning: " << TerminalLine(text) << " (played silent)\n";
    }
  }
  return failure;
}

int RunRender(std::vector<std::string> args, const ZubctlOptions& options) {
  const std::string out = TakeOption(args, "--out");
  std::vector<PluginRequest> plugins;
  if (!TakePluginRequests(args, plugins)) return 2;
  PlaybackRequest request;
  if (!ParsePlaybackArgs("render", args, request)) return 2;
  if (out.empty()) {
    std::cerr << "zubctl render: needs --track N and --out FILE.wav\n";
    return 2;
  }
  auto reader = OpenTrackReader("render", options, request);
  if (!reader) return 1;
  const auto driver = MakeWavFileWaveOutDriver(out, WavFileCommit::ByOwner);
  ChainRunOptions run;
  run.driver = driver;
  run.bypass = request.bypass;
  run.pace = PlaybackChain::Pace::Render;
  run.prepare = [&](PlaybackChain& chain) {
    LoadRequestedPreset(chain, request);
    LoadPluginSlots(chain.Panel(), plugins);
  };
  run.explain = [&](PlaybackChain& chain) { return PluginFaults(chain, plugins); };
  if (const int rc = RunChain("render", *reader, run); rc != 0) return rc;
  std::string error;
  if (!driver->CommitFile(error)) {
    std::cerr << "zubctl render: " << TerminalLine(error) << "\n";
    return 1;
  }
  return 0;
}

const ZubctlCommand kRender{"render", "render a track through the whole chain into a WAV file",
                            [](const std::vector<std::string>& args, const ZubctlOptions& o) {
                              return RunRender(args, o);
                            }};

}  // namespace

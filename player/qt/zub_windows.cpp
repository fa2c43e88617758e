/*
 * Wires the DSP panel and the main window together: the player gets the panel's own stages, and
 * the panel gets the player's mixer.
 */
#include "player/qt/zub_windows.h"

TPlayerParts TZubWindows::WithStages(TPlayerParts parts, DspPanel& dsp) {
  parts.Stages = {&dsp.Preamp(), &dsp.Output()};
  return parts;
}

TZubWindows::TZubWindows(const TMainWindowOptions& options, TPlayerParts parts)
    : main_(options, WithStages(std::move(parts), dsp_)),
      dspForm_(dsp_, main_.Frame().ResetWindowPos()) {
  dsp_.BindMixer(main_.Controller().Mixer());
  dsp_.SetOnPluginFault([this] { main_.Controller().StopOnPluginFailure(); });
  dspForm_.SetAnchor(&main_);
  main_.SetDspPanel(&dspForm_);
}

TZubWindows::~TZubWindows() {
  // Members die in the order dspForm_, main_, dsp_, so both links are cut while their targets
  // still exist.
  main_.SetDspPanel(nullptr);
  dsp_.SetOnPluginFault({});
}

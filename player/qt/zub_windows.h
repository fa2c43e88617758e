// TZubWindows: the program's windows, made in their order: the main window, then the DSP panel
// (the preferences dialog comes between them). The DSP panel's logic is made first of all,
// because its stages are the ones the player plays through: there is one set of stages and one
// load meter, and the panel the user sees drives exactly what is heard.
//
// The panel's sliders act on the player's mixer; a plug-in that faults as it is switched on
// stops the player (the panel then shows the fault). Threads: main thread.
#pragma once

#include "dsp/dsp_panel.h"
#include "dsp/qt/dsp_form.h"
#include "player/qt/main_window.h"

class TZubWindows {
 public:
  // `parts` as for the main window; its stages are the panel's.
  explicit TZubWindows(const TMainWindowOptions& options, TPlayerParts parts = {});
  ~TZubWindows();
  TZubWindows(const TZubWindows&) = delete;
  TZubWindows& operator=(const TZubWindows&) = delete;

  TMainWindow& Main() { return main_; }
  TDspForm& DspForm() { return dspForm_; }
  DspPanel& Dsp() { return dsp_; }

 private:
  static TPlayerParts WithStages(TPlayerParts parts, DspPanel& dsp);

  DspPanel dsp_;
  TMainWindow main_;
  TDspForm dspForm_;
};

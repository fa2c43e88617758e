// The main window's share in the DSP panel: the "DSP" button and the panel's visibility (shown
// with the window when "DspVisible" says so, TWindowCommands::FormShow).
#include "dsp/dsp_form_frame.h"
#include "player/app_settings.h"
#include "player/qt/main_window.h"
#include "widgets/bitmap_button.h"

void TMainWindow::SetDspPanel(QWidget* panel) {
  dspPanel_ = panel;
  dspButton_->setEnabled(panel != nullptr);
}

bool TMainWindow::DspPanelVisible() const {
  return dspPanel_ && dspPanel_->isVisible();
}

void TMainWindow::SetDspPanelVisible(bool visible) {
  if (dspPanel_) dspPanel_->setVisible(visible);
}

void TMainWindow::MMBitmapButton1Click() {
  if (!dspPanel_) return;
  const bool visible = !DspPanelVisible();
  SetDspPanelVisible(visible);
  StoreDspVisible(visible);
}

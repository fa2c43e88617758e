// TDspForm: the DSP panel's window, "Digital Sound Processor", a thin view over DspPanel.
//
// A frameless 450 × 412 window on the tiled wallpaper: the title strip with the close glyph, and
// the groups "Preamplification", "Pitch Shifter", "Delay", "Master", "Phase Shifter", "Graphic
// Equalizer", "External Plugins", "DSP Control" and "Performance". Every control hands its events
// to the panel's handlers and shows what the panel reports (DspPanelView); the window itself
// only asks the file and message dialogs, refreshes the gauges every 500 ms while it is shown
// (Timer1), and moves as its frame (TDspFormFrame) says. A right click opens its pop-up menu.
// The close glyph hides the window; "Hide Controller" also stores "DspVisible" 0. Hiding never
// stops the stages.
//
// The panel must outlive the window. Threads: main thread.
#pragma once

#include <QWidget>
#include <array>

#include "dsp/dsp_form_frame.h"
#include "dsp/dsp_panel.h"

class QLineEdit;
class QTimer;
class TMMBitmapButton;
class TMMLEDGauge;
class TMMLEDLabel;
class TMMLEDLight;
class TMMLEDPanel;
class TMMMixerSliderWidget;
class TMMPopupMenu;
class TMMSlider;
class TMMSpinWheel;
class TMMTransparentButton;
class TMMWindowStyler;
class TDspSunkenText;

class TDspForm : public QWidget, public DspPanelView {
  Q_OBJECT

 public:
  static constexpr int kTimer1IntervalMs = 500;

  // FormCreate: reads the stored position (unless `resetWindowPos`) and applies "default.dsp".
  explicit TDspForm(DspPanel& panel, bool resetWindowPos = false, QWidget* parent = nullptr);
  ~TDspForm() override;

  DspPanel& Panel() { return panel_; }
  const TDspFormFrame& Frame() const { return frame_; }
  // The window the panel opens beside when no position is stored.
  void SetAnchor(QWidget* mainWindow) { anchor_ = mainWindow; }

  // The controls, for the tests.
  TMMSpinWheel* Wheel(DspWheel wheel) const { return wheels_[static_cast<size_t>(wheel)]; }
  TMMLEDLabel* Display(DspWheel wheel) const;
  TMMLEDLight* Light(DspLight light) const { return lights_[static_cast<size_t>(light)]; }
  QLineEdit* Edit(DspEdit edit) const { return edits_[static_cast<size_t>(edit)]; }
  TMMSlider* EqSlider(int band) const { return sliders_[static_cast<size_t>(band)]; }
  TMMLEDPanel* EqGain(int band) const { return gains_[static_cast<size_t>(band)]; }
  TMMLEDLight* SlotLight(int slot) const { return slotRows_[static_cast<size_t>(slot)].light; }
  TMMTransparentButton* SlotModule(int slot) const {
    return slotRows_[static_cast<size_t>(slot)].module;
  }
  TMMPopupMenu* SlotMenu(int slot) const { return slotRows_[static_cast<size_t>(slot)].menu; }
  TMMLEDGauge* CpuGauge() const { return cpu_; }
  TMMLEDGauge* DspGauge() const { return dsp_; }
  TMMPopupMenu* Popup() const { return popup_; }
  TMMBitmapButton* CloseButton() const { return closeBtn_; }
  QTimer* Timer1() const { return timer1_; }

  // DspPanelView
  void ControlChanged(DspControl control, int index) override;
  bool Confirm(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  std::optional<std::filesystem::path> ChoosePlugin() override;
  std::optional<std::filesystem::path> ChoosePresetToLoad() override;
  std::optional<std::filesystem::path> ChoosePresetToSave() override;
  // The work runs on a thread of its own while this thread's event loop runs; the panel is
  // disabled under a busy cursor meanwhile.
  void RunBusy(const std::function<void()>& work) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct SlotRow {
    TDspSunkenText* name = nullptr;
    TMMTransparentButton* module = nullptr;
    TMMPopupMenu* menu = nullptr;
    TMMLEDLight* light = nullptr;
  };

  void BuildTitleStrip();
  void BuildEffects();
  void BuildPhaser();
  void BuildEqualizer();
  void BuildSlots();
  void BuildControl();
  void BuildPopup();
  QWidget* Group(const QString& caption, QRect r);
  TMMSpinWheel* PlaceWheel(DspWheel wheel, Qt::Orientation orientation, QRect r,
                           const QString& name);
  TMMLEDLight* PlaceLight(DspLight light, QPoint at, const QString& hint);
  void ShowSlot(int slot);
  // Runs a handler; what it raises goes to the application's error display.
  template <class F>
  void Guarded(F&& handler);

  DspPanel& panel_;
  TDspFormFrame frame_;
  QWidget* anchor_ = nullptr;
  bool placed_ = false;
  TMMWindowStyler* styler_ = nullptr;
  QWidget* wall_ = nullptr;
  TMMBitmapButton* closeBtn_ = nullptr;
  std::array<TMMSpinWheel*, kDspWheelCount> wheels_{};
  TMMLEDLabel* preampDisplay_ = nullptr;
  TMMLEDLabel* pitchDisplay_ = nullptr;
  TMMLEDLabel* dLeft_ = nullptr;
  TMMLEDLabel* dRight_ = nullptr;
  std::array<TMMLEDLight*, kDspLightCount> lights_{};
  std::array<QLineEdit*, kDspEditCount> edits_{};
  std::array<TMMSlider*, kEqBands> sliders_{};
  std::array<TMMLEDPanel*, kEqBands> gains_{};
  std::array<SlotRow, kDspSlots> slotRows_{};
  TMMLEDGauge* cpu_ = nullptr;
  TMMLEDGauge* dsp_ = nullptr;
  TMMPopupMenu* popup_ = nullptr;
  QTimer* timer1_ = nullptr;
};

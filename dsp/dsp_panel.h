// DspPanel: the logic of the DSP panel, without widgets.
//
// The panel owns the effect stages of the player's chain and its load meter: Preamp →
// PitchShifter → Delay → PhaseShift → Eq → Dsp1 … Dsp4 (the plug-in slots), linked in that order;
// the owner of the chain links the ring buffer before Preamp and the wave output after Dsp4. It
// holds the value of every control of the window (spin wheels, lights, edits, equalizer sliders,
// the slots' texts and module lists, the two gauges, the master volume and balance sliders) and
// carries out the window's handlers, so a window only forwards its controls' events here and
// shows what ControlChanged reports. The preset files (.dsp) are read and written here as well,
// and "default.dsp" from the data folder is applied at FormCreate.
//
// A wheel or slider set to a new value (limited to its range) fires its handler, which drives
// the stage; set to its current value it fires nothing. Until a phaser wheel first changes (or a
// preset is loaded), the phaser keeps its own values while the wheels show theirs.
//
// Messages and questions go through a DspPanelView; without one, questions answer No, file
// choices are cancelled and messages are dropped.
//
// Threads: main thread only. The stages' setters are safe while the audio threads process (see
// each stage); Timer1Timer reads the load meter, which the audio threads feed.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "dsp/cpu_load.h"
#include "dsp/delay.h"
#include "dsp/dsp_meter.h"
#include "dsp/dsp_plugin.h"
#include "dsp/equalizer.h"
#include "dsp/phase_shift.h"
#include "dsp/pitch.h"
#include "dsp/volume.h"

enum class DspWheel {
  PreampWheel,
  PitchWheel,
  dLeftWheel,
  dRightWheel,
  DryMixWheel,
  WetMixWheel,
  FeedBackWheel,
  SweepWheel,
  ModRateWheel,
  ModDepthWheel,
};
inline constexpr int kDspWheelCount = 10;

// The lights of the five effect stages (the slots' lights are part of each slot).
enum class DspLight { PreampCheckbox, PitchCheck, DelayCheck, PhaseShifterCheck, EqCheck };
inline constexpr int kDspLightCount = 5;

// The phaser's number edits: three integer edits (0..100), three decimal ones (0..500).
enum class DspEdit { edDryMix, edWetMix, edFeedBack, edSweep, edRate, edDepth };
inline constexpr int kDspEditCount = 6;

inline constexpr int kEqBands = 10;
inline constexpr int kDspSlots = 4;

// What ControlChanged reports; `index` is the DspWheel value (for a wheel, and for the display
// beside it: PreampDisplay, PitchDisplay, dLeft, dRight), the DspLight value, the slider (0..9)
// or the slot (0..3); 0 for the edits and the gauges.
enum class DspControl { Wheel, Display, Light, Edits, EqSlider, Slot, Gauges };

struct DspWheelRange {
  int32_t min;
  int32_t max;
  int32_t step;
  int32_t initial;
};
DspWheelRange WheelRange(DspWheel wheel);

// What one plug-in slot's row shows.
struct DspSlotState {
  std::string name = "NONE";         // DspName1..4 (text and hint)
  std::string module = "No Module";  // Dsp1Display..4 (caption and hint)
  bool light = true;                 // Dsp1Check..4
  // DspModulePopup1..4: one item per module (its index is the tag), then a separator and
  // "Configure Plugin".
  std::vector<std::string> modules;
};

class DspPanelView {
 public:
  virtual ~DspPanelView() = default;
  // A control's value or text changed.
  virtual void ControlChanged(DspControl control, int index) = 0;
  // A confirmation with Yes and No; true for Yes.
  virtual bool Confirm(const std::string& text) = 0;
  // An error box with an OK button.
  virtual void ShowError(const std::string& text) = 0;
  // A plain message box.
  virtual void ShowMessage(const std::string& text) = 0;
  // The plug-in file dialog; none when cancelled.
  virtual std::optional<std::filesystem::path> ChoosePlugin() = 0;
  // The "Load a DSP Preset" and "Save a DSP Preset" dialogs; none when cancelled.
  virtual std::optional<std::filesystem::path> ChoosePresetToLoad() = 0;
  virtual std::optional<std::filesystem::path> ChoosePresetToSave() = 0;
  // Runs `work`, a call into a plug-in module that may take long, while the windows keep drawing
  // and the panel shows that it is busy and takes no input; returns once `work` has ended and
  // passes on what it raised. Without a window to keep drawing, the work simply runs.
  virtual void RunBusy(const std::function<void()>& work) { work(); }
};

class DspPanel {
 public:
  static constexpr const char* kNotAPlugin = "This is not a valid Winamp DSP Plugin !";
  static constexpr const char* kSlotTaken =
      "This DSP Slot is allready taken. Do you wish to free it ?";
  static constexpr const char* kInitFailed = "Unable to initialise module !";
  static constexpr const char* kPluginFault =
      "The selected plugin caused an internal fault. It may not be compatible with this version "
      "of ZUB (TM) !";
  static constexpr const char* kDefaultPreset = "default.dsp";

  // `statFile` feeds the "CPU" gauge (tests give their own).
  explicit DspPanel(DspPanelView* view = nullptr,
                    const std::filesystem::path& statFile = "/proc/stat");
  ~DspPanel();
  DspPanel(const DspPanel&) = delete;
  DspPanel& operator=(const DspPanel&) = delete;

  void SetView(DspPanelView* view) { view_ = view; }
  // Called when a slot's module fails as its light is switched on: the player stops (its owner
  // sets the controller's stop request and stops the wave output), then the fault is shown.
  void SetOnPluginFault(std::function<void()> handler) { onPluginFault_ = std::move(handler); }
  // Binds MasterVolume and Panner to the main window's mixer controls.
  void BindMixer(TMMWaveOutMixer& mixer);

  // The start sequence: applies DataDir()/default.dsp when it exists (the name without regard to
  // case; see StartPreset); an error stops the loading where it happened, silently, and keeps
  // what was applied.
  void FormCreate();
  // The start preset of folder `dir`, if any.
  static std::optional<std::filesystem::path> StartPreset(const std::filesystem::path& dir);

  // --- the chain
  // Links `input` (the ring buffer) before Preamp; the wave output links itself to Output().
  void SetInput(TMMDSPComponent* input) { preamp_.SetInput(input); }
  TMMDSPComponent& Output() { return Dsp(3); }
  TMMVolume& Preamp() { return preamp_; }
  TMMPitch& PitchShifter() { return pitchShifter_; }
  TMMDelay& Delay() { return delay_; }
  TMMPhaseShift& PhaseShift() { return phaseShift_; }
  TMMEqualizer& Eq() { return eq_; }
  // Dsp1..Dsp4 as slot 0..3.
  TMMDSPPlugin& Dsp(int slot) { return slots_[static_cast<size_t>(slot)]; }
  TMMDSPMeter& DspMeter() { return dspMeter_; }
  TMMMixerSlider& MasterVolume() { return masterVolume_; }
  TMMMixerSlider& Panner() { return panner_; }

  // --- spin wheels and their displays
  int32_t Wheel(DspWheel wheel) const { return wheels_[static_cast<size_t>(wheel)]; }
  // Limits the value to the wheel's range; a new value fires the wheel's handler.
  void SetWheel(DspWheel wheel, int32_t value);
  // The wheel's arrows: `steps` steps of the wheel's step up (or down when negative).
  void SpinWheel(DspWheel wheel, int32_t steps);
  const std::string& PreampDisplay() const { return preampDisplay_; }
  const std::string& PitchDisplay() const { return pitchDisplay_; }
  const std::string& dLeft() const { return dLeft_; }
  const std::string& dRight() const { return dRight_; }

  // --- lights of the five stages
  bool Light(DspLight light) const { return lights_[static_cast<size_t>(light)]; }
  // PreampCheckboxClick … EqCheckClick: inverts the light, then the stage follows it.
  void LightClick(DspLight light);

  // --- the phaser's edits
  const std::string& EditText(DspEdit edit) const { return edits_[static_cast<size_t>(edit)]; }
  // The user typed into an edit; nothing happens until GeneralEditChange.
  void SetEditText(DspEdit edit, std::string text);
  // Leaving an edit: the six wheels take the edits' values (the decimal ones × 100, truncated).
  void GeneralEditChange();

  // --- equalizer sliders, -20..20 dB; eqGain i shows the position
  int32_t EqSlider(int band) const { return sliders_[static_cast<size_t>(band)]; }
  void SetEqSlider(int band, int32_t position);

  // --- resets (the pop-up menu and "Reset DSP")
  void ResetPreamp1Click() { SetWheel(DspWheel::PreampWheel, TMMVolume::kUnityGain); }
  void ResetPitchShifter1Click() { SetWheel(DspWheel::PitchWheel, 0); }
  void ResetDelay1Click();
  void ResetFrequencyShifter1Click();
  void ResetEQ1Click();
  void btnResetClick();

  // --- preset files
  // "Load DSP" and "Save DSP": the file dialogs, then LoadPreset or SavePreset; errors propagate
  // to the application's error box.
  void btnLoadClick();
  void btnSaveClick();
  // Applies a preset key by key; the first failing key raises (EDspPresetError) and keeps what
  // was applied before it.
  void LoadPreset(const std::filesystem::path& file);
  // Writes the stages' values in one atomic rewrite; raises EDspPresetError when the file cannot
  // be written (it then stays as it was).
  void SavePreset(const std::filesystem::path& file) const;

  // --- plug-in slots (0..3)
  const DspSlotState& Slot(int slot) const { return slotStates_[static_cast<size_t>(slot)]; }
  // Dsp1BrowseClick …: frees a taken slot (after asking), asks for a file, loads it.
  void DspBrowseClick(int slot);
  enum class LoadResult { NotAPlugin, NoModules, Loaded };
  // The part of the browse after the file is chosen: loads and binds the plug-in, names the row
  // and fills the module menu; the slot stays off until a module is chosen. Errors of binding
  // propagate.
  LoadResult LoadSlotPlugin(int slot, const std::filesystem::path& file);
  // A module menu item: the slot runs module `index`; false (after the message) when its
  // initialisation fails.
  bool DspModuleClick(int slot, int32_t index);
  // The menu's "Configure Plugin".
  void DspConfigureClick(int slot) { Dsp(slot).ConfigModule(); }
  // Dsp1CheckClick …: inverts the light and switches the slot with it.
  void DspCheckClick(int slot);

  // --- gauges: Timer1 (every 500 ms) refreshes "CPU" and "DSP"
  void Timer1Timer();
  int32_t Cpu() const { return cpu_; }
  int32_t DspGauge() const { return dspGauge_; }

  // Switches every effect stage off through its light (the plug-in slots stay as they are).
  void SwitchEffectsOff();

 private:
  void WheelChange(DspWheel wheel);
  void PreampWheelChange();
  void PitchWheelChange();
  void DelayWheelChange(DspWheel wheel);
  void DryMixWheelChange();
  void EqSliderChange(int band);
  void SetLight(DspLight light, bool lit);
  void ApplyLight(DspLight light);
  void RefreshEdits();
  void ReadPreset(const std::filesystem::path& file);
  // InitModule of the slot's plug-in, through the view's RunBusy: a module may take its time.
  void InitSlotModule(int slot);
  void Changed(DspControl control, int index = 0);

  DspPanelView* view_;
  std::function<void()> onPluginFault_;

  TMMVolume preamp_;
  TMMPitch pitchShifter_;
  TMMDelay delay_;
  TMMPhaseShift phaseShift_;
  TMMEqualizer eq_;
  std::array<TMMDSPPlugin, kDspSlots> slots_;
  TMMDSPMeter dspMeter_;
  TMMMixerSlider masterVolume_;
  TMMMixerSlider panner_;
  CpuLoad cpuLoad_;

  std::array<int32_t, kDspWheelCount> wheels_{};
  std::array<bool, kDspLightCount> lights_{};
  std::array<std::string, kDspEditCount> edits_{};
  std::array<int32_t, kEqBands> sliders_{};
  std::array<DspSlotState, kDspSlots> slotStates_{};
  std::string preampDisplay_ = "0";
  std::string pitchDisplay_ = "0";
  std::string dLeft_ = "0";
  std::string dRight_ = "0";
  int32_t cpu_ = 0;
  int32_t dspGauge_ = 0;
};

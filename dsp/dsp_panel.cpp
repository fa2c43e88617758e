#include "dsp/dsp_panel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "dsp/dsp_preset.h"
#include "platform/data_dir.h"
#include "platform/text.h"

namespace {

constexpr DspWheelRange kWheelRanges[kDspWheelCount] = {
    {0, 32768, 163, 16384},  // PreampWheel
    {-50, 50, 1, 0},         // PitchWheel
    {0, 250, 1, 0},          // dLeftWheel
    {0, 250, 1, 0},          // dRightWheel
    {0, 100, 1, 50},         // DryMixWheel
    {0, 100, 1, 50},         // WetMixWheel
    {0, 100, 1, 50},         // FeedBackWheel
    {0, 50000, 1, 50},       // SweepWheel
    {0, 2000, 1, 50},        // ModRateWheel
    {0, 2000, 1, 50},        // ModDepthWheel
};

// The band edges of the panel's equalizer, in Hz: band i runs from edge i to edge i + 1.
constexpr float kBandEdgesHz[kEqBands + 1] = {0,    120,  250,   460,   800,  2000,
                                              4500, 9000, 13000, 18025, 22050};
constexpr int32_t kMinGainDb = -20;
constexpr int32_t kMaxGainDb = 20;

constexpr DspWheel kPhaserWheels[] = {DspWheel::DryMixWheel,   DspWheel::WetMixWheel,
                                      DspWheel::FeedBackWheel, DspWheel::SweepWheel,
                                      DspWheel::ModRateWheel,  DspWheel::ModDepthWheel};

size_t At(auto e) {
  return static_cast<size_t>(e);
}

// Trunc(value) as a wheel value; the wheel limits it further.
int32_t TruncToWheel(double value) {
  return static_cast<int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

std::string Hundredths(int32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value * 0.01);
  return text;
}

// An edit's number times 10^shift: the whole text, blanks around it allowed, ',' taken as '.'.
// The shift moves the decimal point of the text itself, so a typed 0.57 gives exactly 57 with a
// shift of 2, where 0.57 × 100 in binary falls just below it.
std::optional<double> EditNumber(const std::string& text, int shift = 0) {
  std::string s(Trim(text));
  std::replace(s.begin(), s.end(), ',', '.');
  if (s.empty()) return std::nullopt;
  if (shift != 0) {
    int exponent = 0;
    const size_t e = s.find_first_of("eE");
    if (e != std::string::npos) {
      const char* first = s.data() + e + 1;
      const char* last = s.data() + s.size();
      if (last - first > 1 && *first == '+' && first[1] != '-') ++first;
      const auto [end, ec] = std::from_chars(first, last, exponent);
      if (first == last || ec != std::errc() || end != last) return std::nullopt;
      s.resize(e);
      if (s.empty()) return std::nullopt;
    }
    if (exponent > 100000 || exponent < -100000) return std::nullopt;
    s += "e" + std::to_string(exponent + shift);
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

DspWheelRange WheelRange(DspWheel wheel) {
  return kWheelRanges[At(wheel)];
}

DspPanel::DspPanel(DspPanelView* view, const std::filesystem::path& statFile)
    : view_(view), cpuLoad_(statFile) {
  eq_.SetSampleRate(44100);
  eq_.SetFFTLength(1024);
  eq_.Filters().Clear();
  for (int i = 0; i < kEqBands; ++i)
    eq_.Filters().Add(kBandEdgesHz[i], kBandEdgesHz[i + 1], 0);
  // The slots start switched off and empty, their lights lit.
  for (TMMDSPPlugin& slot : slots_)
    slot.SetEnabled(false);

  pitchShifter_.SetInput(&preamp_);
  delay_.SetInput(&pitchShifter_);
  phaseShift_.SetInput(&delay_);
  eq_.SetInput(&phaseShift_);
  slots_[0].SetInput(&eq_);
  for (size_t i = 1; i < slots_.size(); ++i)
    slots_[i].SetInput(&slots_[i - 1]);

  for (int i = 0; i < kDspWheelCount; ++i)
    wheels_[At(i)] = kWheelRanges[i].initial;
  lights_.fill(true);
  // The edits show the phaser's own values until a wheel moves.
  edits_ = {"50", "50", "0", "0.00", "0.00", "0.00"};
}

DspPanel::~DspPanel() = default;

void DspPanel::BindMixer(TMMWaveOutMixer& mixer) {
  masterVolume_.SetControl(&mixer.VolumeControl);
  panner_.SetControl(&mixer.PanControl);
}

// The start preset: the file in `dir` named kDefaultPreset without regard to case ("Save DSP"
// offers "Default.dsp"); of several such names, the one written last, as the user saved it last.
std::optional<std::filesystem::path> DspPanel::StartPreset(const std::filesystem::path& dir) {
  std::optional<std::filesystem::path> found;
  std::filesystem::file_time_type foundTime;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!EqualsNoCase(it->path().filename().string(), kDefaultPreset)) continue;
    std::error_code timeError;
    const auto time = std::filesystem::last_write_time(it->path(), timeError);
    if (!found || (!timeError && time > foundTime) ||
        (!timeError && time == foundTime && it->path().filename() == kDefaultPreset)) {
      found = it->path();
      foundTime = time;
    }
  }
  return found;
}

void DspPanel::FormCreate() {
  const std::optional<std::filesystem::path> file = StartPreset(DataDir());
  if (!file) return;
  try {
    LoadPreset(*file);
  } catch (const std::exception&) {
    // A damaged default preset keeps what was applied before the failing key.
  }
}

void DspPanel::Changed(DspControl control, int index) {
  if (view_) view_->ControlChanged(control, index);
}

// ---------------------------------------------------------------------------------------------
// Wheels

void DspPanel::SetWheel(DspWheel wheel, int32_t value) {
  const DspWheelRange& range = kWheelRanges[At(wheel)];
  value = std::clamp(value, range.min, range.max);
  if (value == wheels_[At(wheel)]) return;
  wheels_[At(wheel)] = value;
  Changed(DspControl::Wheel, static_cast<int>(wheel));
  WheelChange(wheel);
}

void DspPanel::SpinWheel(DspWheel wheel, int32_t steps) {
  const int64_t value = int64_t{Wheel(wheel)} + int64_t{steps} * kWheelRanges[At(wheel)].step;
  SetWheel(wheel, static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)));
}

void DspPanel::WheelChange(DspWheel wheel) {
  switch (wheel) {
    case DspWheel::PreampWheel:
      return PreampWheelChange();
    case DspWheel::PitchWheel:
      return PitchWheelChange();
    case DspWheel::dLeftWheel:
    case DspWheel::dRightWheel:
      return DelayWheelChange(wheel);
    default:
      return DryMixWheelChange();
  }
}

void DspPanel::PreampWheelChange() {
  const int32_t value = Wheel(DspWheel::PreampWheel);
  preamp_.SetVolume(value);
  // The change against unity gain in percent, truncated towards zero.
  preampDisplay_ =
      std::to_string((value * 100 - 100 * TMMVolume::kUnityGain) / TMMVolume::kUnityGain);
  Changed(DspControl::Display, static_cast<int>(DspWheel::PreampWheel));
}

void DspPanel::PitchWheelChange() {
  const int32_t value = Wheel(DspWheel::PitchWheel);
  pitchShifter_.SetPitch(static_cast<float>(value));
  pitchDisplay_ = std::to_string(value);
  Changed(DspControl::Display, static_cast<int>(DspWheel::PitchWheel));
}

void DspPanel::DelayWheelChange(DspWheel wheel) {
  const int32_t value = Wheel(wheel);
  if (wheel == DspWheel::dLeftWheel) {
    delay_.SetDelayLeft(value);  // the stage raises 0 to 1 ms
    dLeft_ = std::to_string(value);
  } else {
    delay_.SetDelayRight(value);
    dRight_ = std::to_string(value);
  }
  Changed(DspControl::Display, static_cast<int>(wheel));
}

// Shared by the six phaser wheels: whichever moved, the phaser takes all six.
void DspPanel::DryMixWheelChange() {
  RefreshEdits();
  phaseShift_.SetDryMix(Wheel(DspWheel::DryMixWheel));
  phaseShift_.SetWetMix(Wheel(DspWheel::WetMixWheel));
  phaseShift_.SetFeedBack(Wheel(DspWheel::FeedBackWheel));
  phaseShift_.SetSweep(static_cast<float>(Wheel(DspWheel::SweepWheel) * 0.01));
  phaseShift_.SetRate(static_cast<float>(Wheel(DspWheel::ModRateWheel) * 0.01));
  phaseShift_.SetDepth(static_cast<float>(Wheel(DspWheel::ModDepthWheel) * 0.01));
}

// ---------------------------------------------------------------------------------------------
// Edits

void DspPanel::RefreshEdits() {
  edits_[At(DspEdit::edDryMix)] = std::to_string(Wheel(DspWheel::DryMixWheel));
  edits_[At(DspEdit::edWetMix)] = std::to_string(Wheel(DspWheel::WetMixWheel));
  edits_[At(DspEdit::edFeedBack)] = std::to_string(Wheel(DspWheel::FeedBackWheel));
  edits_[At(DspEdit::edSweep)] = Hundredths(Wheel(DspWheel::SweepWheel));
  edits_[At(DspEdit::edRate)] = Hundredths(Wheel(DspWheel::ModRateWheel));
  edits_[At(DspEdit::edDepth)] = Hundredths(Wheel(DspWheel::ModDepthWheel));
  Changed(DspControl::Edits);
}

void DspPanel::SetEditText(DspEdit edit, std::string text) {
  edits_[At(edit)] = std::move(text);
  Changed(DspControl::Edits);
}

void DspPanel::GeneralEditChange() {
  // All six values are taken before any wheel moves: a moving wheel rewrites the edits.
  int32_t values[kDspEditCount];
  bool allValid = true;
  for (int i = 0; i < kDspEditCount; ++i) {
    const bool integerEdit = i < 3;
    const std::optional<double> number = EditNumber(edits_[At(i)]);
    if (!number || (integerEdit && *number != std::trunc(*number))) {
      // Text that is not a number leaves its wheel as it is.
      values[i] = Wheel(kPhaserWheels[i]);
      allValid = false;
    } else if (integerEdit) {
      values[i] = TruncToWheel(std::clamp(*number, 0.0, 100.0));
    } else {
      // Hundredths out of a double's range lie beyond the wheel's end on the number's side.
      const std::optional<double> hundredths = EditNumber(edits_[At(i)], 2);
      values[i] = TruncToWheel(hundredths ? std::clamp(*hundredths, 0.0, 50000.0)
                                          : (*number > 0 ? 50000.0 : 0.0));
    }
  }
  for (int i = 0; i < kDspEditCount; ++i)
    SetWheel(kPhaserWheels[i], values[i]);
  if (!allValid) RefreshEdits();
}

// ---------------------------------------------------------------------------------------------
// Lights and sliders

void DspPanel::LightClick(DspLight light) {
  SetLight(light, !Light(light));
}

void DspPanel::SetLight(DspLight light, bool lit) {
  lights_[At(light)] = lit;
  switch (light) {
    case DspLight::PreampCheckbox:
      preamp_.SetEnabled(lit);
      break;
    case DspLight::PitchCheck:
      pitchShifter_.SetEnabled(lit);
      break;
    case DspLight::DelayCheck:
      delay_.SetEnabled(lit);
      break;
    case DspLight::PhaseShifterCheck:
      phaseShift_.SetEnabled(lit);
      break;
    case DspLight::EqCheck:
      eq_.SetEnabled(lit);
      break;
  }
  Changed(DspControl::Light, static_cast<int>(light));
}

void DspPanel::SwitchEffectsOff() {
  for (int i = 0; i < kDspLightCount; ++i) {
    if (Light(static_cast<DspLight>(i))) LightClick(static_cast<DspLight>(i));
  }
}

void DspPanel::SetEqSlider(int band, int32_t position) {
  position = std::clamp(position, kMinGainDb, kMaxGainDb);
  if (position == sliders_[At(band)]) return;
  sliders_[At(band)] = position;
  EqSliderChange(band);
}

void DspPanel::EqSliderChange(int band) {
  eq_.Filters()[band]->SetValue(2, static_cast<float>(sliders_[At(band)]));
  Changed(DspControl::EqSlider, band);
}

// ---------------------------------------------------------------------------------------------
// Resets

void DspPanel::ResetDelay1Click() {
  SetWheel(DspWheel::dLeftWheel, 0);
  SetWheel(DspWheel::dRightWheel, 0);
}

void DspPanel::ResetFrequencyShifter1Click() {
  SetWheel(DspWheel::DryMixWheel, 50);
  SetWheel(DspWheel::WetMixWheel, 50);
  SetWheel(DspWheel::FeedBackWheel, 0);
  SetWheel(DspWheel::SweepWheel, 0);
  SetWheel(DspWheel::ModRateWheel, 0);
  SetWheel(DspWheel::ModDepthWheel, 0);
}

void DspPanel::ResetEQ1Click() {
  for (int band = 0; band < kEqBands; ++band)
    SetEqSlider(band, 0);
}

void DspPanel::btnResetClick() {
  ResetPreamp1Click();
  ResetPitchShifter1Click();
  ResetDelay1Click();
  ResetFrequencyShifter1Click();
  ResetEQ1Click();
}

// ---------------------------------------------------------------------------------------------
// Preset files

void DspPanel::btnLoadClick() {
  const auto file = view_ ? view_->ChoosePresetToLoad() : std::nullopt;
  if (file) LoadPreset(*file);
}

void DspPanel::btnSaveClick() {
  const auto file = view_ ? view_->ChoosePresetToSave() : std::nullopt;
  if (file) SavePreset(*file);
}

void DspPanel::LoadPreset(const std::filesystem::path& file) {
  // A file that cannot be read (or is too large to be a preset) would read as all keys missing:
  // such a file is an error before anything is applied.
  const PresetReader preset(file);
  const auto wheelFrom = [&](const char* section, const char* key, DspWheel wheel) {
    if (const std::optional<int32_t> value = preset.Integer(section, key)) SetWheel(wheel, *value);
  };

  // A missing "Enabled" of the pitch shifter and of the delay takes the value just used.
  bool enabled = preset.Boolean("Preamp", "Enabled", Light(DspLight::PreampCheckbox));
  SetLight(DspLight::PreampCheckbox, enabled);
  wheelFrom("Preamp", "Ammount", DspWheel::PreampWheel);

  enabled = preset.Boolean("PitchShifter", "Enabled", enabled);
  SetLight(DspLight::PitchCheck, enabled);
  wheelFrom("PitchShifter", "Ammount", DspWheel::PitchWheel);

  enabled = preset.Boolean("Delay", "Enabled", enabled);
  SetLight(DspLight::DelayCheck, enabled);
  wheelFrom("Delay", "Left", DspWheel::dLeftWheel);
  wheelFrom("Delay", "Right", DspWheel::dRightWheel);

  SetLight(DspLight::PhaseShifterCheck,
           preset.Boolean("PhaseShifter", "Enabled", Light(DspLight::PhaseShifterCheck)));
  wheelFrom("PhaseShifter", "DryMix", DspWheel::DryMixWheel);
  wheelFrom("PhaseShifter", "WetMix", DspWheel::WetMixWheel);
  wheelFrom("PhaseShifter", "FeedBack", DspWheel::FeedBackWheel);
  // A missing decimal takes the text read just before it; a missing sweep is an error.
  std::string text;
  for (const auto& [key, wheel] :
       {std::pair{"Sweep", DspWheel::SweepWheel}, std::pair{"Rate", DspWheel::ModRateWheel},
        std::pair{"Depth", DspWheel::ModDepthWheel}}) {
    text = preset.Text("PhaseShifter", key, text);
    SetWheel(wheel, TruncToWheel(preset.Decimal("PhaseShifter", key, text) * 100));
  }
  // A loaded preset applies the phaser wheels even when none of them moved.
  DryMixWheelChange();

  SetLight(DspLight::EqCheck, preset.Boolean("Equalizer", "Enabled", eq_.Enabled()));
  for (int band = 0; band < kEqBands; ++band) {
    const std::string key = "Band" + std::to_string(band + 1);
    if (const std::optional<int32_t> gain = preset.Integer("Equalizer", key)) {
      // Limited to what the slider can show, so the slider always tells the band's gain.
      eq_.Filters()[band]->SetValue(2,
                                    static_cast<float>(std::clamp(*gain, kMinGainDb, kMaxGainDb)));
    }
  }
  for (int band = 0; band < kEqBands; ++band)
    SetEqSlider(band, static_cast<int32_t>(std::lrint(eq_.Filters()[band]->Gain())));
}

void DspPanel::SavePreset(const std::filesystem::path& file) const {
  const TMMEqualizer& eq = eq_;
  PresetWriter preset;
  preset.Integer("Preamp", "Ammount", preamp_.Volume());
  preset.Boolean("Preamp", "Enabled", preamp_.Enabled());
  preset.Integer("PitchShifter", "Ammount",
                 static_cast<int32_t>(std::lrint(pitchShifter_.Pitch())));
  preset.Boolean("PitchShifter", "Enabled", pitchShifter_.Enabled());
  preset.Integer("Delay", "Left", delay_.DelayLeft());
  preset.Integer("Delay", "Right", delay_.DelayRight());
  preset.Boolean("Delay", "Enabled", delay_.Enabled());
  preset.Integer("PhaseShifter", "DryMix", phaseShift_.DryMix());
  preset.Integer("PhaseShifter", "WetMix", phaseShift_.WetMix());
  preset.Integer("PhaseShifter", "FeedBack", phaseShift_.FeedBack());
  preset.Decimal("PhaseShifter", "Sweep", phaseShift_.Sweep());
  preset.Decimal("PhaseShifter", "Rate", phaseShift_.Rate());
  preset.Decimal("PhaseShifter", "Depth", phaseShift_.Depth());
  preset.Boolean("PhaseShifter", "Enabled", phaseShift_.Enabled());
  for (int band = 0; band < kEqBands; ++band) {
    preset.Integer("Equalizer", "Band" + std::to_string(band + 1),
                   static_cast<int32_t>(std::lrint(eq.Filters()[band]->Gain())));
  }
  preset.Boolean("Equalizer", "Enabled", eq.Enabled());
  preset.Commit(file);
}

// ---------------------------------------------------------------------------------------------
// Plug-in slots

void DspPanel::DspBrowseClick(int slot) {
  TMMDSPPlugin& dsp = Dsp(slot);
  if (dsp.PlugIn() != nullptr) {
    if (!view_ || !view_->Confirm(kSlotTaken)) return;
    dsp.SetEnabled(false);
    dsp.QuitModule();
    dsp.UnloadPlugin();
    // The row shows the empty slot, whatever comes next: its light off, as the slot is.
    DspSlotState& state = slotStates_[At(slot)];
    state = DspSlotState{};
    state.light = false;
    Changed(DspControl::Slot, slot);
  }
  const auto file = view_ ? view_->ChoosePlugin() : std::nullopt;
  if (!file || LoadSlotPlugin(slot, *file) != LoadResult::NotAPlugin) return;
  // The user chose this file: say why it is refused.
  if (view_) {
    view_->ShowError(file->string() + " is not a DSP plug-in (" + dsp.LoadFailure() + ")");
  }
}

DspPanel::LoadResult DspPanel::LoadSlotPlugin(int slot, const std::filesystem::path& file) {
  TMMDSPPlugin& dsp = Dsp(slot);
  DspSlotState& state = slotStates_[At(slot)];
  if (!dsp.LoadPlugin(file.string())) return LoadResult::NotAPlugin;
  if (dsp.PlugIn()->count == 0) {
    // Nothing to choose from: the slot stays empty rather than holding a plug-in it cannot run.
    dsp.UnloadPlugin();
    if (view_) view_->ShowError(kNotAPlugin);
    return LoadResult::NoModules;
  }
  // Until a module is chosen the slot passes the sound unchanged.
  dsp.SetEnabled(false);
  state.module = "No Module";
  Changed(DspControl::Slot, slot);
  dsp.OpenPlugin();
  const TPlugInDSP& plugIn = *dsp.PlugIn();
  state.name = plugIn.description;
  state.light = true;
  state.modules.clear();
  for (int32_t i = 0; i < plugIn.count; ++i)
    state.modules.push_back(plugIn.modules[At(i)].name);
  Changed(DspControl::Slot, slot);
  return LoadResult::Loaded;
}

bool DspPanel::DspModuleClick(int slot, int32_t index) {
  TMMDSPPlugin& dsp = Dsp(slot);
  DspSlotState& state = slotStates_[At(slot)];
  if (dsp.PlugIn() == nullptr) return false;
  dsp.QuitModule();
  dsp.SelectModule(index);
  try {
    InitSlotModule(slot);
  } catch (const EMMPlugInError&) {
    state.light = false;
    Changed(DspControl::Slot, slot);
    if (view_) view_->ShowMessage(kInitFailed);
    return false;
  }
  dsp.SetEnabled(true);
  state.module = state.modules.at(At(index));
  Changed(DspControl::Slot, slot);
  return true;
}

void DspPanel::DspCheckClick(int slot) {
  TMMDSPPlugin& dsp = Dsp(slot);
  DspSlotState& state = slotStates_[At(slot)];
  state.light = !state.light;
  if (!state.light) {
    dsp.SetEnabled(false);
    Changed(DspControl::Slot, slot);
    dsp.QuitModule();
    return;
  }
  // The module is ready before the slot takes buffers: an enabled slot whose module is not
  // initialised passes nothing on, which the output takes for a failed read and stops on.
  try {
    InitSlotModule(slot);
  } catch (const EMMPlugInError&) {
    // The light stays lit and the slot enabled; the player stops, first, so that no buffer
    // meets the failed module.
    if (onPluginFault_) onPluginFault_();
    dsp.SetEnabled(true);
    Changed(DspControl::Slot, slot);
    if (view_) view_->ShowError(kPluginFault);
    return;
  }
  dsp.SetEnabled(true);
  Changed(DspControl::Slot, slot);
}

void DspPanel::InitSlotModule(int slot) {
  TMMDSPPlugin& dsp = Dsp(slot);
  if (view_) {
    view_->RunBusy([&dsp] { dsp.InitModule(); });
  } else {
    dsp.InitModule();
  }
}

// ---------------------------------------------------------------------------------------------
// Gauges

void DspPanel::Timer1Timer() {
  cpu_ = cpuLoad_.Sample();
  dspGauge_ = dspMeter_.DSPLoad();
  Changed(DspControl::Gauges);
}

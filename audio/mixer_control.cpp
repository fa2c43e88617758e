/*
 * Finds a control on an audio line and reads and writes its values, with special handling for
 * volume and pan. A notice from the line makes the control look itself up again, and it then tells
 * its sliders. Values are handled as one array for all channels and items, so a change is a read,
 * an edit and a full write. The volume control spreads an overall level over two channels by a
 * balance. The pan control drives that balance when the line has no pan of its own, and reads it
 * back when the levels change.
 */
#include "audio/mixer_control.h"

#include <algorithm>
#include <cmath>

namespace {

// Both ends are reachable and differ in size by one, which is why PanScaled has a divisor for each
// side.
constexpr int32_t kPanMin = -32768;
constexpr int32_t kPanMax = 32767;

// The result is fixed at construction from the wanted type, so it is known before a control has
// been located.
TMMControlClass ClassOfType(uint32_t type) {
  switch (type & MIXERCONTROL_CT_CLASS_MASK) {
    case MIXERCONTROL_CT_CLASS_METER:
      return TMMControlClass::ccMeter;
    case MIXERCONTROL_CT_CLASS_SWITCH:
      return TMMControlClass::ccSwitch;
    case MIXERCONTROL_CT_CLASS_NUMBER:
      return TMMControlClass::ccNumber;
    case MIXERCONTROL_CT_CLASS_SLIDER:
      return TMMControlClass::ccSlider;
    case MIXERCONTROL_CT_CLASS_FADER:
      return TMMControlClass::ccFader;
    case MIXERCONTROL_CT_CLASS_TIME:
      return TMMControlClass::ccTime;
    case MIXERCONTROL_CT_CLASS_LIST:
      return TMMControlClass::ccList;
    default:
      return TMMControlClass::ccCustom;
  }
}

}  // namespace

TMMCustomMixerControl::TMMCustomMixerControl(uint32_t wantedType)
    : wantedType_(wantedType), controlClass_(ClassOfType(wantedType)) {
  lineLink_.SetHandler([this](const TMMChange& change) { LineNotice(change); });
}

TMMCustomMixerControl::~TMMCustomMixerControl() {
  MarkDestroying();
  // The handler holds this, so the link is cut while the object's members still exist.
  lineLink_.SetObservable(nullptr);
}

void TMMCustomMixerControl::SetAudioLine(TMMAudioLine* line) {
  if (line == line_) return;
  if (line_) RemoveFreeNotification(line_);
  line_ = line;
  // The observer link and the free notification move together with line_; Locate comes last
  // because it already queries the new line.
  lineLink_.SetObservable(line_ ? &line_->Controls() : nullptr);
  if (line_) FreeNotification(line_);
  Locate();
}

void TMMCustomMixerControl::SetControlId(int32_t id) {
  wantedId_ = id;
  Locate();
}

void TMMCustomMixerControl::Loaded() {
  // Makes up for the lookups that Locate skipped during loading.
  Locate();
}

void TMMCustomMixerControl::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == line_) {
    // With line_ cleared, Locate takes the reset branch and tells the sliders that the control is
    // gone.
    line_ = nullptr;
    lineLink_.SetObservable(nullptr);
    if (!Destroying()) Locate();
  }
}

void TMMCustomMixerControl::Locate() {
  if (Loading()) return;
  MixerControlInfo info;
  // Stays false without a valid line, so no service call is made and the reset below applies.
  bool found = false;
  if (line_ && line_->IsValid()) {
    TMMMixerDevice* mixer = line_->Mixer();
    const int result =
        wantedId_ != -1
            ? mixer->Service().GetLineControlById(mixer->DeviceId(),
                                                  static_cast<uint32_t>(wantedId_), info)
            : mixer->Service().GetLineControlByType(
                  mixer->DeviceId(), static_cast<uint32_t>(line_->LineId()), wantedType_, info);
    // Guards the lookup by id, which can return a control of a different type.
    found = result == kMixerOk && info.controlType == wantedType_;
  }
  if (found) {
    controlId_ = static_cast<int32_t>(info.controlId);
    controlInfo_ = TMMControlInfo{};
    if (info.flags & MIXERCONTROL_CONTROLF_DISABLED) controlInfo_.Flags |= kControlDisabled;
    if (info.flags & MIXERCONTROL_CONTROLF_MULTIPLE) controlInfo_.Flags |= kControlMultiple;
    if (info.flags & MIXERCONTROL_CONTROLF_UNIFORM) controlInfo_.Flags |= kControlUniform;
    controlInfo_.MultipleItems = static_cast<int32_t>(info.multipleItems);
    controlInfo_.ShortName = MixerShortName(info.shortName);
    controlInfo_.Name = MixerName(info.name);
    controlInfo_.MinValue = info.minimum;
    controlInfo_.MaxValue = info.maximum;
    controlInfo_.Steps = static_cast<int32_t>(info.steps);
  } else {
    // -1 is the mark that RequireLocated and LineNotice test for.
    controlId_ = -1;
    controlInfo_ = TMMControlInfo{};
  }
  sliders_.NotifyObservers(TMMControlIdChange());
}

void TMMCustomMixerControl::LineNotice(const TMMChange& change) {
  if (dynamic_cast<const TMMLineIdChange*>(&change)) {
    Locate();
  } else if (auto* control = dynamic_cast<const TMMControlChange*>(&change)) {
    // Without the -1 test an unlocated control would answer a notice that carries -1.
    if (controlId_ != -1 && control->ControlId == controlId_) {
      sliders_.NotifyObservers(*control);
      FireChange();
    }
  }
}

void TMMCustomMixerControl::FireChange() {
  if (onChange_) onChange_(this);
}

int32_t TMMCustomMixerControl::Channels() const {
  // For a simulated pan ControlInfo returns the uniform record, so the answer is 1 even on a
  // stereo line.
  if (ControlInfo().Flags & kControlUniform) return 1;
  return line_ ? std::max(line_->LineInfo().Channels, 1) : 1;
}

void TMMCustomMixerControl::RequireLocated() const {
  // Checked in this order so that a missing line or mixer is reported as such, not as a bad
  // control. ReadAll and WriteAll rely on these checks.
  if (!line_ || !line_->Mixer() || !line_->Mixer()->IsValid()) {
    throw EMMDeviceError("Mixer required for this operation");
  }
  if (controlId_ == -1) throw EMMDeviceError("Control not valid");
}

size_t TMMCustomMixerControl::ValueIndex(TMMChannel channel, int32_t item) const {
  const int32_t index = std::max(item, 0);
  // Without items the limit is 1, so only -1 and 0 pass. With four items, 3 passes and 4 throws.
  if (index >= std::max(ControlInfo().MultipleItems, 1)) {
    throw EMMMixerControlError("Item index out of range");
  }
  const int32_t channels = Channels();
  if (channel == TMMChannel::chBoth || channels == 1) return static_cast<size_t>(index);
  // With two channels, item 1 has left at 2 and right at 3.
  const int32_t base = channels * index;
  return static_cast<size_t>(channel == TMMChannel::chLeft ? base : base + 1);
}

std::vector<uint32_t> TMMCustomMixerControl::ReadAll(int32_t channels) const {
  TMMMixerDevice* mixer = line_->Mixer();
  const auto items = static_cast<uint32_t>(std::max(ControlInfo().MultipleItems, 0));
  std::vector<uint32_t> values;
  mixer->Check(mixer->Service().GetControlDetails(mixer->DeviceId(),
                                                  static_cast<uint32_t>(controlId_),
                                                  static_cast<uint32_t>(channels), items, values));
  // Callers index the result directly, so it must have its full length even if the service filled
  // in less.
  values.resize(static_cast<size_t>(channels) * std::max<uint32_t>(items, 1));
  return values;
}

// The array must have the layout and length that ReadAll gives for the same channel count.
void TMMCustomMixerControl::WriteAll(int32_t channels, const std::vector<uint32_t>& values) {
  TMMMixerDevice* mixer = line_->Mixer();
  const auto items = static_cast<uint32_t>(std::max(ControlInfo().MultipleItems, 0));
  mixer->Check(mixer->Service().SetControlDetails(mixer->DeviceId(),
                                                  static_cast<uint32_t>(controlId_),
                                                  static_cast<uint32_t>(channels), items, values));
}

uint32_t TMMCustomMixerControl::GetValue(TMMChannel channel, int32_t item) const {
  RequireLocated();
  const size_t index = ValueIndex(channel, item);
  return ReadAll(Channels())[index];
}

void TMMCustomMixerControl::SetValue(TMMChannel channel, int32_t item, uint32_t value) {
  RequireLocated();
  const size_t index = ValueIndex(channel, item);
  // All values travel together, so writing a single one without this read would lose the others.
  std::vector<uint32_t> values = ReadAll(Channels());
  values[index] = value;
  WriteAll(Channels(), values);
}

// Volume -----------------------------------------------------------------------------------------

uint32_t TMMVolumeControl::PanScaled(uint32_t value, int32_t pan, TMMChannel side) {
  const auto v = static_cast<int64_t>(value);
  if (side == TMMChannel::chLeft) {
    // Pan 0 or less leaves the left side alone. With pan 8192, 40000 becomes 40000 * 24575 / 32767
    // = 29999.
    return pan < 1 ? value : static_cast<uint32_t>(v * (kPanMax - pan) / kPanMax);
  }
  // With pan -8192, 40000 becomes 40000 * 24576 / 32768 = 30000 on the right.
  return pan >= 0 ? value : static_cast<uint32_t>(v * (pan - kPanMin) / -int64_t{kPanMin});
}

void TMMVolumeControl::SetPanValue(int32_t value) {
  // Clamping comes before the comparison, so 40000 counts as unchanged when the balance is already
  // 32767.
  value = std::clamp(value, kPanMin, kPanMax);
  if (value == panValue_) return;
  panValue_ = value;
  // Tilting needs two channels; until then the balance is only remembered.
  if (!IsLocated() || Channels() < 2) return;
  // The line's overall volume, taken as one channel, is spread again with the new balance.
  WriteBalanced(-1, ReadAll(1)[0]);
}

void TMMVolumeControl::SetValue(TMMChannel channel, int32_t item, uint32_t value) {
  // Setting one side bypasses the balance, so the level written is the one asked for.
  if (channel != TMMChannel::chBoth || Channels() < 2) {
    TMMCustomMixerControl::SetValue(channel, item, value);
    return;
  }
  RequireLocated();
  WriteBalanced(item, value);
}

void TMMVolumeControl::WriteBalanced(int32_t item, uint32_t value) {
  const size_t left = ValueIndex(TMMChannel::chLeft, item);
  const size_t right = ValueIndex(TMMChannel::chRight, item);
  std::vector<uint32_t> values = ReadAll(Channels());
  // Both sides start from the same value, so repeated balance changes made here do not build on an
  // already lowered side.
  values[left] = PanScaled(value, panValue_, TMMChannel::chLeft);
  values[right] = PanScaled(value, panValue_, TMMChannel::chRight);
  WriteAll(Channels(), values);
}

// Pan ---------------------------------------------------------------------------------------------

TMMPanControl::TMMPanControl() : TMMCustomMixerControl(MIXERCONTROL_CONTROLTYPE_PAN) {
  simulatedInfo_.Flags = kControlUniform;
  simulatedInfo_.MultipleItems = 0;
  simulatedInfo_.ShortName = "Pan";
  simulatedInfo_.Name = "Simulated pan";
  simulatedInfo_.MinValue = kPanMin;
  simulatedInfo_.MaxValue = kPanMax;
  simulatedInfo_.Steps = 0;
  volumeLink_.SetHandler([this](const TMMChange& change) { VolumeNotice(change); });
}

TMMPanControl::~TMMPanControl() {
  MarkDestroying();
  volumeLink_.SetObservable(nullptr);
}

void TMMPanControl::SetVolumeControl(TMMVolumeControl* volume) {
  if (volume == volume_) return;
  if (volume_) RemoveFreeNotification(volume_);
  volume_ = volume;
  volumeLink_.SetObservable(volume_ ? &volume_->Sliders() : nullptr);
  if (volume_) FreeNotification(volume_);
  Evaluate();
}

void TMMPanControl::SetSimulate(bool value) {
  if (value == simulate_) return;
  simulate_ = value;
  Evaluate();
}

const TMMControlInfo& TMMPanControl::ControlInfo() const {
  // The base record is empty while simulated, because simulation requires that no real control was
  // found.
  return simulated_ ? simulatedInfo_ : TMMCustomMixerControl::ControlInfo();
}

bool TMMPanControl::IsLocated() const {
  return simulated_ || TMMCustomMixerControl::IsLocated();
}

uint32_t TMMPanControl::GetValue(TMMChannel channel, int32_t item) const {
  if (!simulated_) return TMMCustomMixerControl::GetValue(channel, item);
  // The bits of a signed position, the same for any channel or item; SetValue casts them back
  // before clamping.
  return static_cast<uint32_t>(panPosition_);
}

void TMMPanControl::SetValue(TMMChannel channel, int32_t item, uint32_t value) {
  if (!simulated_) {
    TMMCustomMixerControl::SetValue(channel, item, value);
    return;
  }
  panPosition_ = std::clamp(static_cast<int32_t>(value), kPanMin, kPanMax);
  volume_->SetPanValue(panPosition_);
}

void TMMPanControl::Locate() {
  // Must come before Evaluate, which needs to know whether a real pan control exists.
  TMMCustomMixerControl::Locate();
  Evaluate();
}

void TMMPanControl::Notification(TComponent* component, TOperation operation) {
  TMMCustomMixerControl::Notification(component, operation);
  if (operation == TOperation::opRemove && component == volume_) {
    volume_ = nullptr;
    volumeLink_.SetObservable(nullptr);
    if (!Destroying()) Evaluate();
  }
}

void TMMPanControl::Evaluate() {
  // While loading, the links may be incomplete, so the decision waits for Loaded.
  if (Loading() || Destroying()) return;
  const bool simulated =
      !TMMCustomMixerControl::IsLocated() && simulate_ && volume_ && volume_->IsLocated() &&
      !(volume_->ControlInfo().Flags & kControlUniform) && volume_->Channels() > 1;
  // Only a switch between real and simulated makes the sliders rebind and the position be derived
  // anew.
  if (simulated != simulated_) {
    simulated_ = simulated;
    Sliders().NotifyObservers(TMMControlIdChange());
    if (simulated_) DerivePanPosition();
  }
  // Turning simulation off centres the balance, so the volume is no longer tilted by a pan that is
  // gone.
  if (volume_) volume_->SetPanValue(simulated_ ? panPosition_ : 0);
}

void TMMPanControl::DerivePanPosition() {
  const int64_t a = volume_->GetValue(TMMChannel::chLeft, -1);
  const int64_t b = volume_->GetValue(TMMChannel::chRight, -1);
  if (a != 0 && b != 0) {
    // Left 40000 and right 20000 give -20000 * 32767 / 40000 = -16383. The 64-bit operands keep
    // the product from overflowing.
    panPosition_ = static_cast<int32_t>((b - a) * kPanMax / std::max(a, b));
  } else if (b != 0) {
    // A silent left side means full right, and the reverse below. With both silent the earlier
    // position is kept.
    panPosition_ = kPanMax;
  } else if (a != 0) {
    panPosition_ = kPanMin;
  }
  volume_->StorePanValue(panPosition_);
  // Only the pan's own sliders are told, not those of the volume control, so this does not lead
  // back to VolumeNotice.
  Sliders().NotifyObservers(
      TMMControlChange(AudioLine() ? AudioLine()->LineId() : -1, ControlId()));
}

void TMMPanControl::VolumeNotice(const TMMChange& change) {
  // A relocated volume control may have gained or lost separate channels, so the need for
  // simulation is judged again.
  if (dynamic_cast<const TMMControlIdChange*>(&change)) {
    Evaluate();
  } else if (simulated_) {
    DerivePanPosition();
  }
}

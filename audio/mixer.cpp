/*
 * Connects volume, pan and slider models to one line of a sound card mixer reached through
 * MixerService. The device picks a mixer, the line looks itself up on it, the controls on the
 * line, and the sliders take range and position from a control. A stage that looks itself up
 * passes a notice down even when the lookup failed, so those below reset too. User input runs the
 * other way: a slider position becomes a raw value, and the control reads all its values, changes
 * some and writes them back. Where the line has no pan control, pan is simulated by scaling two
 * volume channels.
 */
#include "audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr size_t kShortNameChars = 16;
constexpr size_t kNameChars = 64;
// The negative side is one step longer, so PanScaled divides by 32768 for negative pan and by
// 32767 for positive pan.
constexpr int32_t kPanMin = -32768;
constexpr int32_t kPanMax = 32767;

// Platform component types, in the order of TMMComponentType.
constexpr uint32_t kComponentTypes[] = {
    MIXERLINE_COMPONENTTYPE_DST_DIGITAL,     MIXERLINE_COMPONENTTYPE_DST_HEADPHONES,
    MIXERLINE_COMPONENTTYPE_DST_LINE,        MIXERLINE_COMPONENTTYPE_DST_MONITOR,
    MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,    MIXERLINE_COMPONENTTYPE_DST_TELEPHONE,
    MIXERLINE_COMPONENTTYPE_DST_UNDEFINED,   MIXERLINE_COMPONENTTYPE_DST_VOICEIN,
    MIXERLINE_COMPONENTTYPE_DST_WAVEIN,      MIXERLINE_COMPONENTTYPE_SRC_ANALOG,
    MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY,   MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC,
    MIXERLINE_COMPONENTTYPE_SRC_DIGITAL,     MIXERLINE_COMPONENTTYPE_SRC_LINE,
    MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE,  MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER,
    MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER, MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE,
    MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED,   MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
};

std::string Clip(const std::string& text, size_t chars) {
  return text.size() <= chars ? text : text.substr(0, chars);
}

// Looks only at the class bits of the type. The slider relies on the result to refuse controls it
// cannot drive; an unknown class becomes ccCustom.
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

// Raises the observer's update lock for a scope.
class UpdateLockScope {
 public:
  explicit UpdateLockScope(TMMObserver& observer) : observer_(observer) { observer_.LockUpdate(); }
  // Runs on every way out of the scope, also when a control access throws, so a slider cannot stay
  // deaf to notices.
  ~UpdateLockScope() { observer_.UnlockUpdate(); }
  // A copy would lower the lock a second time.
  UpdateLockScope(const UpdateLockScope&) = delete;
  UpdateLockScope& operator=(const UpdateLockScope&) = delete;

 private:
  TMMObserver& observer_;
};

}  // namespace

// The enum value is the table index, so the order of the enum and of the table must change
// together.
uint32_t PlatformComponentType(TMMComponentType type) {
  return kComponentTypes[static_cast<size_t>(type)];
}

// A type the table does not hold becomes ctDstUndefined, so the result can always be converted
// back.
TMMComponentType ComponentTypeFromPlatform(uint32_t type) {
  for (size_t i = 0; i < std::size(kComponentTypes); ++i) {
    if (kComponentTypes[i] == type) return static_cast<TMMComponentType>(i);
  }
  return TMMComponentType::ctDstUndefined;
}

// ---------------------------------------------------------------------------------------------
// Observers

TMMObservable::~TMMObservable() {
  // Observers can outlive what they watch; clearing the pointer keeps a later SetObservable from
  // reaching into a destroyed list.
  for (TMMObserver* o : observers_)
    o->observable_ = nullptr;
}

void TMMObservable::NotifyObservers(const TMMChange& change) {
  // A handler may make observers join or leave: walk a copy, skipping those that left.
  const std::vector<TMMObserver*> snapshot = observers_;
  // Observers that join during the walk are not in the copy and miss this notice. One that left is
  // only compared by address, not called.
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
    if (std::find(observers_.begin(), observers_.end(), *it) != observers_.end()) {
      (*it)->Update(change);
    }
  }
}

void TMMObserver::SetObservable(TMMObservable* observable) {
  // Staying put keeps the place in the list and avoids a second entry. Joining another observable
  // appends, which makes this observer the first to be notified there.
  if (observable == observable_) return;
  if (observable_) {
    auto& list = observable_->observers_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  observable_ = observable;
  if (observable_) observable_->observers_.push_back(this);
}

// A notice that arrives while the lock is raised is dropped, not kept for later, so whoever raises
// the lock must bring its own state up to date.
void TMMObserver::Update(const TMMChange& change) {
  if (updateLock_ == 0 && handler_) handler_(change);
}

// ---------------------------------------------------------------------------------------------
// Mixer device

TMMMixerDevice::TMMMixerDevice(std::shared_ptr<MixerService> service)
    : service_(service ? std::move(service) : DefaultMixerService()) {
  RefreshCaps();
}

TMMMixerDevice::~TMMMixerDevice() {
  MarkDestroying();
}

int32_t TMMMixerDevice::MixerCount() const {
  return std::max(service_->NumDevs(), 0);
}

// Goes by the count cached in RefreshCaps, not a fresh one. With no mixers even device 0, which
// SetDeviceId accepts, is invalid.
bool TMMMixerDevice::IsValid() const {
  return count_ > 0 && deviceId_ != kInvalid;
}

void TMMMixerDevice::SetDeviceId(int32_t value) {
  if (value == deviceId_) return;
  // Device 0, the mapper and kInvalid pass whatever the count. With two mixers, 1 is accepted and
  // 2 throws, before any state has changed.
  if (value != 0 && value != kMapper && value != kInvalid && (value < 0 || value >= MixerCount())) {
    throw EMMDeviceError("Device id is out of range");
  }
  deviceId_ = value;
  // Count and caps must be renewed before the notice, because the lines ask IsValid while handling
  // it. The onChange_ handler comes last and finds the lines already located again.
  RefreshCaps();
  lines_.NotifyObservers(TMMDeviceChange());
  if (onChange_) onChange_(this);
}

void TMMMixerDevice::RefreshCaps() {
  count_ = MixerCount();
  // Cleared first, so an invalid device or a failed query leaves default caps instead of those of
  // the previous device.
  caps_ = MixerCaps{};
  if (!IsValid()) return;
  MixerCaps caps;
  if (service_->GetDevCaps(deviceId_, caps) == kMixerOk) caps_ = caps;
}

void TMMMixerDevice::LineChanged(int32_t lineId) {
  // The device's handler runs before the lines are told, so it can still see the line's old data.
  if (onLineChange_) onLineChange_(this, lineId);
  lines_.NotifyObservers(TMMLineChange(lineId));
}

void TMMMixerDevice::ControlChanged(int32_t lineId, int32_t controlId) {
  if (onControlChange_) onControlChange_(this, lineId, controlId);
  lines_.NotifyObservers(TMMControlChange(lineId, controlId));
}

void TMMMixerDevice::Check(int result) const {
  if (result == kMixerOk) return;
  std::string text;
  // If the service has no text for the code, the number itself is reported: 5 gives "MMSystem
  // error: 5".
  if (!service_->ErrorText(result, text)) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "MMSystem error: %d", result);
    text = buffer;
  }
  throw EMMMCIError(text);
}

// ---------------------------------------------------------------------------------------------
// Audio line

TMMAudioLine::TMMAudioLine() {
  mixerLink_.SetHandler([this](const TMMChange& change) { MixerNotice(change); });
}

TMMAudioLine::~TMMAudioLine() {
  MarkDestroying();
  mixerLink_.SetObservable(nullptr);
}

void TMMAudioLine::SetMixer(TMMMixerDevice* mixer) {
  if (mixer == mixer_) return;
  if (mixer_) RemoveFreeNotification(mixer_);
  mixer_ = mixer;
  // The observer link reports changes in the mixer, the free notification its removal. Both must
  // follow mixer_, or the line would react to a mixer it no longer uses.
  mixerLink_.SetObservable(mixer_ ? &mixer_->Lines() : nullptr);
  if (mixer_) FreeNotification(mixer_);
  Locate();
}

void TMMAudioLine::SetLineId(int32_t lineId) {
  // The wish is kept apart from lineId_, so it is tried again after a device change even if the
  // lookup fails now.
  wantedLineId_ = lineId;
  locateBy_ = LocateBy::Id;
  Locate();
}

void TMMAudioLine::SetComponentType(TMMComponentType type) {
  componentType_ = type;
  locateBy_ = LocateBy::ComponentType;
  Locate();
}

void TMMAudioLine::Loaded() {
  // Locate does nothing while loading, so the lookup the setters asked for takes place here.
  Locate();
}

void TMMAudioLine::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == mixer_) {
    // The pointer is cleared before Locate, which would otherwise query the departing mixer. A
    // line that is itself being destroyed only drops its link.
    mixer_ = nullptr;
    mixerLink_.SetObservable(nullptr);
    if (!Destroying()) Locate();
  }
}

void TMMAudioLine::Locate() {
  if (Loading()) return;
  MixerLineInfo info;
  // Starts as a failure, so a missing or invalid mixer and a negative wanted id reach the reset
  // below without a service call.
  int result = kMixerInvalLine;
  if (mixer_ && mixer_->IsValid()) {
    MixerService& service = mixer_->Service();
    if (locateBy_ == LocateBy::Id) {
      if (wantedLineId_ >= 0) {
        result =
            service.GetLineInfoById(mixer_->DeviceId(), static_cast<uint32_t>(wantedLineId_), info);
      }
    } else {
      result = service.GetLineInfoByComponentType(mixer_->DeviceId(),
                                                  PlatformComponentType(componentType_), info);
    }
  }
  if (result == kMixerOk) {
    lineId_ = static_cast<int32_t>(info.lineId);
    // A line found by id brings its own type along. After a failed lookup the stored type stays,
    // so a search by type can be repeated.
    componentType_ = ComponentTypeFromPlatform(info.componentType);
    lineInfo_.Flags = info.flags;
    lineInfo_.Channels = static_cast<int32_t>(info.channels);
    lineInfo_.Connections = static_cast<int32_t>(info.connections);
    lineInfo_.Controls = static_cast<int32_t>(info.controls);
    lineInfo_.ShortName = Clip(info.shortName, kShortNameChars);
    lineInfo_.Name = Clip(info.name, kNameChars);
  } else {
    lineId_ = -1;
    lineInfo_ = TMMLineInfo{};
  }
  // Sent even if the id is the same as before: the controls depend on the line's channel count and
  // must renew or clear their own data.
  controls_.NotifyObservers(TMMLineIdChange());
  if (onChange_) onChange_(this);
}

void TMMAudioLine::MixerNotice(const TMMChange& change) {
  if (dynamic_cast<const TMMDeviceChange*>(&change)) {
    Locate();
  } else if (auto* line = dynamic_cast<const TMMLineChange*>(&change)) {
    // Changed line data is read again in full, and the controls then locate themselves anew. A
    // control change, below, is only passed on. The -1 tests keep an unlocated line from matching
    // a notice.
    if (lineId_ != -1 && line->LineId == lineId_) Locate();
  } else if (auto* control = dynamic_cast<const TMMControlChange*>(&change)) {
    if (lineId_ != -1 && control->LineId == lineId_) {
      controls_.NotifyObservers(*control);
      if (onControlChange_) onControlChange_(this, control->ControlId);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Controls

TMMCustomMixerControl::TMMCustomMixerControl(uint32_t wantedType)
    : wantedType_(wantedType), controlClass_(ClassOfType(wantedType)) {
  lineLink_.SetHandler([this](const TMMChange& change) { LineNotice(change); });
}

TMMCustomMixerControl::~TMMCustomMixerControl() {
  MarkDestroying();
  lineLink_.SetObservable(nullptr);
}

void TMMCustomMixerControl::SetAudioLine(TMMAudioLine* line) {
  if (line == line_) return;
  if (line_) RemoveFreeNotification(line_);
  line_ = line;
  lineLink_.SetObservable(line_ ? &line_->Controls() : nullptr);
  if (line_) FreeNotification(line_);
  Locate();
}

void TMMCustomMixerControl::SetControlId(int32_t id) {
  // With -1 the control is looked up by its wanted type on the line, with another value by that
  // id.
  wantedId_ = id;
  Locate();
}

void TMMCustomMixerControl::Loaded() {
  Locate();
}

void TMMCustomMixerControl::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == line_) {
    line_ = nullptr;
    lineLink_.SetObservable(nullptr);
    if (!Destroying()) Locate();
  }
}

void TMMCustomMixerControl::Locate() {
  if (Loading()) return;
  MixerControlInfo info;
  bool found = false;
  if (line_ && line_->IsValid()) {
    TMMMixerDevice* mixer = line_->Mixer();
    const int result =
        wantedId_ != -1
            ? mixer->Service().GetLineControlById(mixer->DeviceId(),
                                                  static_cast<uint32_t>(wantedId_), info)
            : mixer->Service().GetLineControlByType(
                  mixer->DeviceId(), static_cast<uint32_t>(line_->LineId()), wantedType_, info);
    // An id can name a control of another type; that counts as not found, so a located control has
    // the wanted type.
    found = result == kMixerOk && info.controlType == wantedType_;
  }
  if (found) {
    controlId_ = static_cast<int32_t>(info.controlId);
    // Starting from an empty record keeps flags of the previously located control from surviving.
    controlInfo_ = TMMControlInfo{};
    if (info.flags & MIXERCONTROL_CONTROLF_DISABLED) controlInfo_.Flags |= kControlDisabled;
    if (info.flags & MIXERCONTROL_CONTROLF_MULTIPLE) controlInfo_.Flags |= kControlMultiple;
    if (info.flags & MIXERCONTROL_CONTROLF_UNIFORM) controlInfo_.Flags |= kControlUniform;
    controlInfo_.MultipleItems = static_cast<int32_t>(info.multipleItems);
    controlInfo_.ShortName = Clip(info.shortName, kShortNameChars);
    controlInfo_.Name = Clip(info.name, kNameChars);
    controlInfo_.MinValue = info.minimum;
    controlInfo_.MaxValue = info.maximum;
    controlInfo_.Steps = static_cast<int32_t>(info.steps);
  } else {
    controlId_ = -1;
    controlInfo_ = TMMControlInfo{};
  }
  // Sent after success and failure alike, so sliders fall back to their unusable range when the
  // control is lost.
  sliders_.NotifyObservers(TMMControlIdChange());
}

void TMMCustomMixerControl::LineNotice(const TMMChange& change) {
  if (dynamic_cast<const TMMLineIdChange*>(&change)) {
    Locate();
  } else if (auto* control = dynamic_cast<const TMMControlChange*>(&change)) {
    if (controlId_ != -1 && control->ControlId == controlId_) {
      // Sliders are brought up to date before the onChange_ handler runs.
      sliders_.NotifyObservers(*control);
      FireChange();
    }
  }
}

void TMMCustomMixerControl::FireChange() {
  if (onChange_) onChange_(this);
}

int32_t TMMCustomMixerControl::Channels() const {
  // A uniform control has one value for all channels, whatever the line reports. The answer is at
  // least 1, so buffer sizes computed from it are not zero.
  if (ControlInfo().Flags & kControlUniform) return 1;
  return line_ ? std::max(line_->LineInfo().Channels, 1) : 1;
}

void TMMCustomMixerControl::RequireLocated() const {
  if (!line_ || !line_->Mixer() || !line_->Mixer()->IsValid()) {
    throw EMMDeviceError("Mixer required for this operation");
  }
  // Tests controlId_ and not IsLocated, so a simulated pan would be refused here; TMMPanControl
  // handles that case before it gets this far.
  if (controlId_ == -1) throw EMMDeviceError("Control not valid");
}

size_t TMMCustomMixerControl::ValueIndex(TMMChannel channel, int32_t item) const {
  // Item -1, used for controls without items, counts as item 0. The channels of one item lie side
  // by side: with two channels, item 3 starts at 2 * 3 = 6, so left is 6 and right is 7.
  const int32_t index = std::max(item, 0);
  if (index >= std::max(ControlInfo().MultipleItems, 1)) {
    throw EMMMixerControlError("Item index out of range");
  }
  const int32_t channels = Channels();
  if (channel == TMMChannel::chBoth || channels == 1) return static_cast<size_t>(index);
  const int32_t base = channels * index;
  return static_cast<size_t>(channel == TMMChannel::chLeft ? base : base + 1);
}

std::vector<uint32_t> TMMCustomMixerControl::ReadAll(int32_t channels) const {
  TMMMixerDevice* mixer = line_->Mixer();
  // A plain control passes 0 items yet has one value per channel. The resize below ensures that
  // many: two channels without items give two values, missing ones being 0. The control must be
  // located, as line_ is used unchecked.
  const auto items = static_cast<uint32_t>(std::max(ControlInfo().MultipleItems, 0));
  std::vector<uint32_t> values;
  mixer->Check(mixer->Service().GetControlDetails(mixer->DeviceId(),
                                                  static_cast<uint32_t>(controlId_),
                                                  static_cast<uint32_t>(channels), items, values));
  values.resize(static_cast<size_t>(channels) * std::max<uint32_t>(items, 1));
  return values;
}

void TMMCustomMixerControl::WriteAll(int32_t channels, const std::vector<uint32_t>& values) {
  TMMMixerDevice* mixer = line_->Mixer();
  const auto items = static_cast<uint32_t>(std::max(ControlInfo().MultipleItems, 0));
  mixer->Check(mixer->Service().SetControlDetails(mixer->DeviceId(),
                                                  static_cast<uint32_t>(controlId_),
                                                  static_cast<uint32_t>(channels), items, values));
}

uint32_t TMMCustomMixerControl::GetValue(TMMChannel channel, int32_t item) const {
  RequireLocated();
  // The item is checked before the service is asked, so a bad index throws without a device
  // access.
  const size_t index = ValueIndex(channel, item);
  return ReadAll(Channels())[index];
}

void TMMCustomMixerControl::SetValue(TMMChannel channel, int32_t item, uint32_t value) {
  RequireLocated();
  const size_t index = ValueIndex(channel, item);
  // The service takes all channels and items in one call, so the values not meant to change are
  // read first and written back as they were.
  std::vector<uint32_t> values = ReadAll(Channels());
  values[index] = value;
  WriteAll(Channels(), values);
}

// Volume -----------------------------------------------------------------------------------------

uint32_t TMMVolumeControl::PanScaled(uint32_t value, int32_t pan, TMMChannel side) {
  // The product with the pan span can exceed 32 bits.
  const auto v = static_cast<int64_t>(value);
  if (side == TMMChannel::chLeft) {
    // Panning right lowers only the left side: 65535 at pan 16384 becomes 65535 * 16383 / 32767 =
    // 32766, and at 32767 it is 0.
    return pan < 1 ? value : static_cast<uint32_t>(v * (kPanMax - pan) / kPanMax);
  }
  // Panning left lowers only the right side: 65535 at pan -16384 becomes 65535 * 16384 / 32768 =
  // 32767, and at -32768 it is 0.
  return pan >= 0 ? value : static_cast<uint32_t>(v * (pan - kPanMin) / -int64_t{kPanMin});
}

void TMMVolumeControl::SetPanValue(int32_t value) {
  value = std::clamp(value, kPanMin, kPanMax);
  // An unchanged balance ends here, so Evaluate can hand over the same pan repeatedly without
  // touching the device.
  if (value == panValue_) return;
  panValue_ = value;
  // The new balance is kept even if it cannot be written now; WriteBalanced applies it at the next
  // overall volume change.
  if (!IsLocated() || Channels() < 2) return;
  // The line's overall volume, taken as one channel, is spread again with the new balance.
  WriteBalanced(-1, ReadAll(1)[0]);
}

void TMMVolumeControl::SetValue(TMMChannel channel, int32_t item, uint32_t value) {
  // A value for one side is written as given; only a value for both sides goes through the
  // balance.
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
  // Only the first two channels of the item change; further channels and other items go back as
  // read.
  std::vector<uint32_t> values = ReadAll(Channels());
  values[left] = PanScaled(value, panValue_, TMMChannel::chLeft);
  values[right] = PanScaled(value, panValue_, TMMChannel::chRight);
  WriteAll(Channels(), values);
}

// Pan ---------------------------------------------------------------------------------------------

TMMPanControl::TMMPanControl() : TMMCustomMixerControl(MIXERCONTROL_CONTROLTYPE_PAN) {
  // The uniform flag makes Channels answer 1, zero steps make a slider use 32, and the negative
  // minimum makes it read values as signed.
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
  // Joins the volume control's sliders, so the pan hears of both a relocation and a level change.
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
  return simulated_ ? simulatedInfo_ : TMMCustomMixerControl::ControlInfo();
}

bool TMMPanControl::IsLocated() const {
  return simulated_ || TMMCustomMixerControl::IsLocated();
}

uint32_t TMMPanControl::GetValue(TMMChannel channel, int32_t item) const {
  if (!simulated_) return TMMCustomMixerControl::GetValue(channel, item);
  // A negative position wraps, so -16384 travels as 4294950912; the slider and SetValue cast it
  // back to a signed number.
  return static_cast<uint32_t>(panPosition_);
}

void TMMPanControl::SetValue(TMMChannel channel, int32_t item, uint32_t value) {
  if (!simulated_) {
    TMMCustomMixerControl::SetValue(channel, item, value);
    return;
  }
  panPosition_ = std::clamp(static_cast<int32_t>(value), kPanMin, kPanMax);
  // Evaluate turns simulation on only with a volume control, which is why volume_ is used
  // unchecked.
  volume_->SetPanValue(panPosition_);
}

void TMMPanControl::Locate() {
  // The real pan control is looked for first, because Evaluate simulates only when there is none.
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
  if (Loading() || Destroying()) return;
  // One value shared by both channels cannot be tilted, so the volume control must be located, not
  // uniform, and have at least two channels.
  const bool simulated =
      !TMMCustomMixerControl::IsLocated() && simulate_ && volume_ && volume_->IsLocated() &&
      !(volume_->ControlInfo().Flags & kControlUniform) && volume_->Channels() > 1;
  if (simulated != simulated_) {
    simulated_ = simulated;
    // Sliders rebind to the new range here; DerivePanPosition sends a second notice once the
    // position is known.
    Sliders().NotifyObservers(TMMControlIdChange());
    if (simulated_) DerivePanPosition();
  }
  // Without simulation the balance goes back to 0, which gives both channels the same level again.
  if (volume_) volume_->SetPanValue(simulated_ ? panPosition_ : 0);
}

void TMMPanControl::DerivePanPosition() {
  const int64_t a = volume_->GetValue(TMMChannel::chLeft, -1);
  const int64_t b = volume_->GetValue(TMMChannel::chRight, -1);
  if (a != 0 && b != 0) {
    // The louder side is the reference. Left 20000 and right 40000 give 20000 * 32767 / 40000 =
    // 16383, right of centre. If both are 0, no branch applies and the last position stays, as
    // silence tells nothing about balance.
    panPosition_ = static_cast<int32_t>((b - a) * kPanMax / std::max(a, b));
  } else if (b != 0) {
    panPosition_ = kPanMax;
  } else if (a != 0) {
    panPosition_ = kPanMin;
  }
  // SetPanValue would write the channels again, although the position was only just read from
  // them.
  volume_->StorePanValue(panPosition_);
  Sliders().NotifyObservers(
      TMMControlChange(AudioLine() ? AudioLine()->LineId() : -1, ControlId()));
}

void TMMPanControl::VolumeNotice(const TMMChange& change) {
  if (dynamic_cast<const TMMControlIdChange*>(&change)) {
    Evaluate();
  } else if (simulated_) {
    // A level change can shift the balance, so the position is read back from the channels.
    DerivePanPosition();
  }
}

// ---------------------------------------------------------------------------------------------
// Slider model

TMMMixerSlider::TMMMixerSlider() {
  // Any notice leads to a full rebind; its type and ids are not looked at.
  link_.SetHandler([this](const TMMChange&) { Bind(); });
}

TMMMixerSlider::~TMMMixerSlider() {
  MarkDestroying();
  link_.SetObservable(nullptr);
}

void TMMMixerSlider::SetControl(TMMCustomMixerControl* control) {
  if (control == control_) return;
  if (control) {
    const TMMControlClass c = control->ControlClass();
    // Tested before anything changes, so a refused control leaves the present binding intact. Null
    // passes and unbinds.
    if (c != TMMControlClass::ccFader && c != TMMControlClass::ccSlider &&
        c != TMMControlClass::ccNumber) {
      throw EMMMixerControlsError("Invalid control class");
    }
  }
  if (control_) RemoveFreeNotification(control_);
  control_ = control;
  link_.SetObservable(control_ ? &control_->Sliders() : nullptr);
  if (control_) FreeNotification(control_);
  Bind();
}

void TMMMixerSlider::SetChannel(TMMChannel channel) {
  if (channel == channel_) return;
  channel_ = channel;
  Bind();
}

void TMMMixerSlider::SetItem(int32_t item) {
  if (item == item_) return;
  item_ = item;
  Bind();
}

void TMMMixerSlider::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  Bind();
}

void TMMMixerSlider::Loaded() {
  Bind();
}

void TMMMixerSlider::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == control_) {
    control_ = nullptr;
    link_.SetObservable(nullptr);
    if (!Destroying()) Bind();
  }
}

void TMMMixerSlider::Bind() {
  if (Loading() || Destroying()) return;
  // The range comes first, because the position is computed from step_, min_ and max_.
  UpdateRange();
  UpdatePosition();
  if (onUpdate_) onUpdate_(this);
}

bool TMMMixerSlider::ItemFits() const {
  const int32_t items = control_->ControlInfo().MultipleItems;
  // A control without items takes only item -1. With three items, 0 to 2 fit and -1 does not.
  if (!(control_->ControlInfo().Flags & kControlMultiple) && items <= 0) return item_ == -1;
  return item_ >= 0 && item_ < items;
}

bool TMMMixerSlider::ControlUsable() const {
  return control_ && control_->IsLocated() && ItemFits();
}

void TMMMixerSlider::UpdateRange() {
  usable_ = enabled_ && ControlUsable() && !control_->IsDisabled();
  UpdateLockScope lock(link_);
  if (usable_) {
    const TMMControlInfo& info = control_->ControlInfo();
    const double range = static_cast<double>(info.MaxValue - info.MinValue);
    // A simulated pan spans 65535 and reports 0 steps, so step_ is 65535 / 32 = 2047.97 and max_
    // becomes 32. A span of zero gives step_ 0 and max_ 1.
    step_ = range / (info.Steps != 0 ? info.Steps : 32);
    min_ = 0;
    // The quotient is a whole number of steps; keep rounding noise from losing the last one.
    max_ = step_ != 0 ? static_cast<int32_t>(std::trunc(range / step_ + 1e-9)) : 1;
  } else {
    // An unusable slider gets the range 0 to 2, and UpdatePosition then puts it in the middle, at
    // 1.
    min_ = 0;
    max_ = 2;
    step_ = 1;
  }
}

void TMMMixerSlider::UpdatePosition() {
  if (ControlUsable() && step_ != 0 && min_ < max_ && usable_) {
    const TMMControlInfo& info = control_->ControlInfo();
    // A pan of -16384 lies 16384 above its minimum, and 16384 / 2047.97 rounds to position 8.
    const uint32_t raw = control_->GetValue(channel_, item_);
    const int64_t value =
        info.MinValue < 0 ? static_cast<int64_t>(static_cast<int32_t>(raw)) : int64_t{raw};
    // Halves go to the even neighbour (the default rounding mode).
    const double position = std::nearbyint(static_cast<double>(value - info.MinValue) / step_);
    position_ = static_cast<int32_t>(std::clamp(position, double(min_), double(max_)));
  } else {
    position_ = std::max(min_, (min_ + max_) / 2);
  }
}

void TMMMixerSlider::UserChange(int32_t position) {
  position_ = std::clamp(position, min_, max_);
  // While the lock is raised the position is kept but not written to the control.
  if (link_.UpdateLock() == 0) {
    // Notices set off by the write are ignored, so the slider does not rebind in the middle of the
    // user's change.
    UpdateLockScope lock(link_);
    if (control_ && control_->IsDisabled()) {
      // A disabled control is not written; the user's position is replaced by a computed one.
      UpdatePosition();
    } else if (usable_) {
      const TMMControlInfo& info = control_->ControlInfo();
      // Pan position 16 gives 16 * 2047.96875 - 32768 = -0.5, which rounds to 0, the centre.
      // Negative results wrap in the cast to uint32_t.
      const double value = std::nearbyint(position_ * step_ + static_cast<double>(info.MinValue));
      control_->SetValue(channel_, item_, static_cast<uint32_t>(static_cast<int64_t>(value)));
    }
  }
  if (onChange_) onChange_(this);
}

// ---------------------------------------------------------------------------------------------

TMMWaveOutMixer::TMMWaveOutMixer(std::shared_ptr<MixerService> service)
    : MixerDevice(std::move(service)) {
  // As a loaded layout: links first, then the line and the controls locate themselves in turn.
  AudioLine.BeginLoad();
  VolumeControl.BeginLoad();
  PanControl.BeginLoad();
  // While loading, the setters only record links and wishes, and no lookup takes place.
  AudioLine.SetMixer(&MixerDevice);
  AudioLine.SetComponentType(TMMComponentType::ctSrcWaveOut);
  VolumeControl.SetAudioLine(&AudioLine);
  PanControl.SetAudioLine(&AudioLine);
  PanControl.SetVolumeControl(&VolumeControl);
  // Each step needs the one before it. The line's notice reaches controls that are still loading
  // and has no effect on them; they look themselves up when their own load ends. Pan comes last,
  // as it decides on simulation from a located volume control.
  AudioLine.EndLoad();
  VolumeControl.EndLoad();
  PanControl.EndLoad();
}

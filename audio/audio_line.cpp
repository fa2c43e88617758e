/*
 * Binds an object to one line of a mixer and keeps a cached copy of that line's details current. A
 * new mixer, id or component type, the end of loading, the mixer's removal and device or line
 * changes all lead to Locate. It queries the mixer's service by wanted id or by component type,
 * fills or clears the cache, then tells the observers and the change handler. Control changes need
 * no lookup and are passed on only when they concern the line located now.
 */
#include "audio/audio_line.h"

#include <iterator>

namespace {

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

}  // namespace

uint32_t PlatformComponentType(TMMComponentType type) {
  // The enum value is the index, so both orders must stay in step: ctDstLine is 2 and picks the
  // third entry, MIXERLINE_COMPONENTTYPE_DST_LINE.
  return kComponentTypes[static_cast<size_t>(type)];
}

TMMComponentType ComponentTypeFromPlatform(uint32_t type) {
  for (size_t i = 0; i < std::size(kComponentTypes); ++i) {
    if (kComponentTypes[i] == type) return static_cast<TMMComponentType>(i);
  }
  return TMMComponentType::ctDstUndefined;
}

std::string MixerShortName(const std::string& text) {
  return Clip(text, 16);
}

std::string MixerName(const std::string& text) {
  return Clip(text, 64);
}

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
  mixerLink_.SetObservable(mixer_ ? &mixer_->Lines() : nullptr);
  if (mixer_) FreeNotification(mixer_);
  Locate();
}

void TMMAudioLine::SetLineId(int32_t lineId) {
  // Kept apart from lineId_, which a failed lookup sets to -1, so that a later device change can
  // retry with the same id.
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
  Locate();
}

void TMMAudioLine::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == mixer_) {
    // Cleared before Locate, so the lookup takes the not-found path and does not call into the
    // mixer being destroyed.
    mixer_ = nullptr;
    mixerLink_.SetObservable(nullptr);
    if (!Destroying()) Locate();
  }
}

void TMMAudioLine::Locate() {
  if (Loading()) return;
  MixerLineInfo info;
  // Stays in force with no mixer, an invalid one or a negative wanted id, so those cases end like
  // a failed query.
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
    // The line found decides the type, so a lookup by id replaces the type set before; a failed
    // lookup leaves it alone.
    componentType_ = ComponentTypeFromPlatform(info.componentType);
    lineInfo_.Flags = info.flags;
    lineInfo_.Channels = static_cast<int32_t>(info.channels);
    lineInfo_.Connections = static_cast<int32_t>(info.connections);
    lineInfo_.Controls = static_cast<int32_t>(info.controls);
    lineInfo_.ShortName = MixerShortName(info.shortName);
    lineInfo_.Name = MixerName(info.name);
  } else {
    lineId_ = -1;
    lineInfo_ = TMMLineInfo{};
  }
  // Runs after a failed lookup too, and even when the id is unchanged; the new state is already
  // stored for observers to read.
  controls_.NotifyObservers(TMMLineIdChange());
  if (onChange_) onChange_(this);
}

void TMMAudioLine::MixerNotice(const TMMChange& change) {
  if (dynamic_cast<const TMMDeviceChange*>(&change)) {
    Locate();
  } else if (auto* line = dynamic_cast<const TMMLineChange*>(&change)) {
    // Without the -1 test, a line that is not located would match a change carrying LineId -1.
    if (lineId_ != -1 && line->LineId == lineId_) Locate();
  } else if (auto* control = dynamic_cast<const TMMControlChange*>(&change)) {
    if (lineId_ != -1 && control->LineId == lineId_) {
      controls_.NotifyObservers(*control);
      if (onControlChange_) onControlChange_(this, control->ControlId);
    }
  }
}

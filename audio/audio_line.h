// TMMAudioLine: a line of a mixer, located by component type or id (see audio/mixer.h).
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "audio/component.h"
#include "audio/mixer_device.h"
#include "audio/mixer_notice.h"

enum class TMMComponentType {
  ctDstDigital,
  ctDstHeadPhones,
  ctDstLine,
  ctDstMonitor,
  ctDstSpeakers,
  ctDstTelephone,
  ctDstUndefined,
  ctDstVoiceIn,
  ctDstWaveIn,
  ctSrcAnalog,
  ctSrcAux,
  ctSrcCD,
  ctSrcDigital,
  ctSrcLine,
  ctSrcMicrophone,
  ctSrcPCSpeaker,
  ctSrcSynthesizer,
  ctSrcTelephone,
  ctSrcUndefined,
  ctSrcWaveOut,
};

// The service's component type of `type`, and back (ctDstUndefined for an unknown one).
uint32_t PlatformComponentType(TMMComponentType type);
TMMComponentType ComponentTypeFromPlatform(uint32_t type);

struct TMMLineInfo {
  uint32_t Flags = 0;
  int32_t Channels = 0;
  int32_t Connections = 0;
  int32_t Controls = 0;
  std::string ShortName;  // at most 16 characters
  std::string Name;       // at most 64 characters
};

class TMMAudioLine : public TComponent {
 public:
  using TNotifyEvent = std::function<void(TMMAudioLine* sender)>;
  using TControlEvent = std::function<void(TMMAudioLine* sender, int32_t controlId)>;

  TMMAudioLine();
  ~TMMAudioLine() override;

  TMMMixerDevice* Mixer() const { return mixer_; }
  void SetMixer(TMMMixerDevice* mixer);
  int32_t LineId() const { return lineId_; }
  // Locates the line by this identifier from now on.
  void SetLineId(int32_t lineId);
  TMMComponentType ComponentType() const { return componentType_; }
  // Locates the line by this component type from now on.
  void SetComponentType(TMMComponentType type);
  const TMMLineInfo& LineInfo() const { return lineInfo_; }
  bool IsValid() const { return lineId_ != -1 && mixer_ && mixer_->IsValid(); }

  void SetOnChange(TNotifyEvent handler) { onChange_ = std::move(handler); }
  void SetOnControlChange(TControlEvent handler) { onControlChange_ = std::move(handler); }

  TMMObservable& Controls() { return controls_; }

 protected:
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  enum class LocateBy { Id, ComponentType };
  void Locate();
  void MixerNotice(const TMMChange& change);

  TMMMixerDevice* mixer_ = nullptr;
  int32_t lineId_ = -1;
  int32_t wantedLineId_ = -1;
  TMMComponentType componentType_ = TMMComponentType::ctDstSpeakers;
  LocateBy locateBy_ = LocateBy::ComponentType;
  TMMLineInfo lineInfo_;
  TNotifyEvent onChange_;
  TControlEvent onControlChange_;
  TMMObserver mixerLink_;
  TMMObservable controls_;
};

// A name of the service cut to the length a line or control record keeps: 16 characters for the
// short name, 64 for the name.
std::string MixerShortName(const std::string& text);
std::string MixerName(const std::string& text);

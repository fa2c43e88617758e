// The mixer binding: the player's master volume and balance act on the sound card's mixer.
//
//   TMMMixerDevice   picks a mixer of the mixer service by number (DeviceId);
//   TMMAudioLine     a line of that mixer, located by component type (the wave output) or id;
//   TMMVolumeControl the line's volume, one value per channel; its PanValue scales the channels;
//   TMMPanControl    the line's pan, simulated through the volume control when the line has
//                    none (PanPosition −32768 .. 32767 becomes the volume control's PanValue);
//   TMMMixerSlider   the widget-free model a mixer slider widget binds to: range, position,
//                    enabled, and the user's change written back to the control.
//
// Changes travel down as notices through observers: the mixer tells its lines (TMMDeviceChange,
// TMMLineChange, TMMControlChange), a line tells its controls (TMMLineIdChange after it was
// located again, TMMControlChange), a control tells its sliders (TMMControlIdChange,
// TMMControlChange). An observable notifies its observers from the last added to the first; an
// observer ignores notices while its UpdateLock is raised. The mixer is never opened, so no
// notices come from the service itself: every notice follows something the program did.
//
// Threads: all of it runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/channel.h"
#include "audio/component.h"
#include "platform/error.h"
#include "platform/mixer_device.h"

ZUB_DECLARE_ERROR(EMMDeviceError);
ZUB_DECLARE_ERROR(EMMMCIError);
ZUB_DECLARE_ERROR(EMMMixerControlError);
ZUB_DECLARE_ERROR(EMMMixerControlsError);

// ---------------------------------------------------------------------------------------------
// Change notices and observers

struct TMMChange {
  virtual ~TMMChange() = default;
};
struct TMMDeviceChange : TMMChange {};
struct TMMLineChange : TMMChange {
  explicit TMMLineChange(int32_t lineId) : LineId(lineId) {}
  int32_t LineId;
};
struct TMMLineIdChange : TMMChange {};
struct TMMControlChange : TMMChange {
  TMMControlChange(int32_t lineId, int32_t controlId) : LineId(lineId), ControlId(controlId) {}
  int32_t LineId;
  int32_t ControlId;
};
struct TMMControlIdChange : TMMChange {};

class TMMObserver;

class TMMObservable {
 public:
  TMMObservable() = default;
  ~TMMObservable();
  TMMObservable(const TMMObservable&) = delete;
  TMMObservable& operator=(const TMMObservable&) = delete;

  // Hands `change` to every observer, the last added first.
  void NotifyObservers(const TMMChange& change);

 private:
  friend class TMMObserver;
  std::vector<TMMObserver*> observers_;
};

class TMMObserver {
 public:
  using THandler = std::function<void(const TMMChange& change)>;

  explicit TMMObserver(THandler handler = {}) : handler_(std::move(handler)) {}
  ~TMMObserver() { SetObservable(nullptr); }
  TMMObserver(const TMMObserver&) = delete;
  TMMObserver& operator=(const TMMObserver&) = delete;

  // Joins `observable`, leaving the one it belonged to.
  void SetObservable(TMMObservable* observable);
  TMMObservable* Observable() const { return observable_; }
  void SetHandler(THandler handler) { handler_ = std::move(handler); }

  void LockUpdate() { ++updateLock_; }
  void UnlockUpdate() {
    if (updateLock_ > 0) --updateLock_;
  }
  int32_t UpdateLock() const { return updateLock_; }

  void Update(const TMMChange& change);

 private:
  friend class TMMObservable;
  TMMObservable* observable_ = nullptr;
  THandler handler_;
  int32_t updateLock_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Mixer device

class TMMMixerDevice : public TComponent {
 public:
  using TNotifyEvent = std::function<void(TMMMixerDevice* sender)>;
  using TLineEvent = std::function<void(TMMMixerDevice* sender, int32_t lineId)>;
  using TControlEvent =
      std::function<void(TMMMixerDevice* sender, int32_t lineId, int32_t controlId)>;

  static constexpr int32_t kMapper = -1;
  static constexpr int32_t kInvalid = -2;

  // `service`: the mixer service to use; the default (PulseAudio) when null.
  explicit TMMMixerDevice(std::shared_ptr<MixerService> service = nullptr);
  ~TMMMixerDevice() override;

  int32_t DeviceId() const { return deviceId_; }
  // 0, −1 and −2 are taken as they are; other values must name an existing mixer, else
  // EMMDeviceError "Device id is out of range".
  void SetDeviceId(int32_t value);

  // Whether there is a mixer to talk to: at least one mixer and an id other than −2.
  bool IsValid() const;
  // The capabilities of the selected mixer (cleared without one).
  const MixerCaps& Caps() const { return caps_; }
  const std::string& ProductName() const { return caps_.productName; }
  int32_t Destinations() const { return static_cast<int32_t>(caps_.destinations); }
  int32_t MixerCount() const;

  void SetOnChange(TNotifyEvent handler) { onChange_ = std::move(handler); }
  void SetOnLineChange(TLineEvent handler) { onLineChange_ = std::move(handler); }
  void SetOnControlChange(TControlEvent handler) { onControlChange_ = std::move(handler); }

  // What a change notification of the service reports: a line or a control changed.
  void LineChanged(int32_t lineId);
  void ControlChanged(int32_t lineId, int32_t controlId);

  TMMObservable& Lines() { return lines_; }
  MixerService& Service() const { return *service_; }
  // Raises EMMMCIError with the service's text for a failed call.
  void Check(int result) const;

 private:
  void RefreshCaps();

  std::shared_ptr<MixerService> service_;
  int32_t deviceId_ = 0;
  int32_t count_ = 0;  // mixers when the id was last set
  MixerCaps caps_;
  TNotifyEvent onChange_;
  TLineEvent onLineChange_;
  TControlEvent onControlChange_;
  TMMObservable lines_;
};

// ---------------------------------------------------------------------------------------------
// Audio line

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

// ---------------------------------------------------------------------------------------------
// Controls

enum class TMMControlClass {
  ccCustom,
  ccMeter,
  ccSwitch,
  ccNumber,
  ccSlider,
  ccFader,
  ccTime,
  ccList
};

// TMMControlInfo::Flags
constexpr uint32_t kControlDisabled = 1u << 0;
constexpr uint32_t kControlMultiple = 1u << 1;
constexpr uint32_t kControlUniform = 1u << 2;

struct TMMControlInfo {
  uint32_t Flags = 0;
  int32_t MultipleItems = 0;
  std::string ShortName;  // at most 16 characters
  std::string Name;       // at most 64 characters
  int64_t MinValue = 0;
  int64_t MaxValue = 0;
  int32_t Steps = 0;
};

class TMMCustomMixerControl : public TComponent {
 public:
  using TNotifyEvent = std::function<void(TMMCustomMixerControl* sender)>;

  ~TMMCustomMixerControl() override;

  TMMAudioLine* AudioLine() const { return line_; }
  void SetAudioLine(TMMAudioLine* line);
  int32_t ControlId() const { return controlId_; }
  // Locates this control by identifier from now on (−1: by the wanted type).
  void SetControlId(int32_t id);
  uint32_t WantedType() const { return wantedType_; }
  TMMControlClass ControlClass() const { return controlClass_; }
  virtual const TMMControlInfo& ControlInfo() const { return controlInfo_; }
  // Located on its line (or, for a simulated pan, standing in for it).
  virtual bool IsLocated() const { return controlId_ != -1 && line_ && line_->IsValid(); }
  bool IsDisabled() const { return (ControlInfo().Flags & kControlDisabled) != 0; }
  // 1 for a uniform control, else the line's channel count.
  int32_t Channels() const;

  // The value of one channel and item (item −1: the single item). Raises EMMDeviceError without a
  // mixer or a located control, EMMMixerControlError for an item out of range.
  virtual uint32_t GetValue(TMMChannel channel, int32_t item) const;
  virtual void SetValue(TMMChannel channel, int32_t item, uint32_t value);

  void SetOnChange(TNotifyEvent handler) { onChange_ = std::move(handler); }
  TMMObservable& Sliders() { return sliders_; }

 protected:
  explicit TMMCustomMixerControl(uint32_t wantedType);
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;
  // Finds the control on its line and tells the sliders.
  virtual void Locate();
  virtual void LineNotice(const TMMChange& change);
  // All values of the control: channels × max(items, 1).
  std::vector<uint32_t> ReadAll(int32_t channels) const;
  void WriteAll(int32_t channels, const std::vector<uint32_t>& values);
  // The position of (channel, item) among all values.
  size_t ValueIndex(TMMChannel channel, int32_t item) const;
  void RequireLocated() const;
  void FireChange();

 private:
  TMMAudioLine* line_ = nullptr;
  int32_t controlId_ = -1;
  int32_t wantedId_ = -1;  // locate by this identifier when not −1
  uint32_t wantedType_;
  TMMControlClass controlClass_;
  TMMControlInfo controlInfo_;
  TNotifyEvent onChange_;
  TMMObserver lineLink_;
  TMMObservable sliders_;
};

class TMMVolumeControl : public TMMCustomMixerControl {
 public:
  TMMVolumeControl() : TMMCustomMixerControl(MIXERCONTROL_CONTROLTYPE_VOLUME) {}

  int32_t PanValue() const { return panValue_; }
  // −32768..32767; re-applies the line's overall volume with the new balance.
  void SetPanValue(int32_t value);
  // Stores the balance without touching the mixer.
  void StorePanValue(int32_t value) { panValue_ = value; }

  // chBoth writes left value × L and right value × R (the pan factors of PanValue).
  void SetValue(TMMChannel channel, int32_t item, uint32_t value) override;

  // `value` on the `side` channel (chLeft or chRight) with balance `pan`: the left channel is
  // scaled by (32767 − pan) / 32767 for a pan to the right, the right one by (pan + 32768) / 32768
  // for a pan to the left, truncated.
  static uint32_t PanScaled(uint32_t value, int32_t pan, TMMChannel side);

 private:
  void WriteBalanced(int32_t item, uint32_t value);

  int32_t panValue_ = 0;
};

class TMMPanControl : public TMMCustomMixerControl {
 public:
  TMMPanControl();
  ~TMMPanControl() override;

  TMMVolumeControl* VolumeControl() const { return volume_; }
  void SetVolumeControl(TMMVolumeControl* volume);
  bool Simulate() const { return simulate_; }
  void SetSimulate(bool value);
  bool Simulated() const { return simulated_; }
  int32_t PanPosition() const { return panPosition_; }

  const TMMControlInfo& ControlInfo() const override;
  bool IsLocated() const override;
  uint32_t GetValue(TMMChannel channel, int32_t item) const override;
  void SetValue(TMMChannel channel, int32_t item, uint32_t value) override;

 protected:
  void Locate() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void Evaluate();
  void DerivePanPosition();
  void VolumeNotice(const TMMChange& change);

  TMMVolumeControl* volume_ = nullptr;
  bool simulate_ = true;
  bool simulated_ = false;
  int32_t panPosition_ = 0;
  TMMControlInfo simulatedInfo_;
  TMMObserver volumeLink_;
};

// ---------------------------------------------------------------------------------------------
// Slider model

class TMMMixerSlider : public TComponent {
 public:
  using TNotifyEvent = std::function<void(TMMMixerSlider* sender)>;

  TMMMixerSlider();
  ~TMMMixerSlider() override;

  TMMCustomMixerControl* Control() const { return control_; }
  // EMMMixerControlsError "Invalid control class" for a control a slider cannot drive.
  void SetControl(TMMCustomMixerControl* control);
  TMMChannel Channel() const { return channel_; }
  void SetChannel(TMMChannel channel);
  int32_t Item() const { return item_; }
  void SetItem(int32_t item);
  // The slider's own switch; IsEnabled() says whether it can be used.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);

  bool IsEnabled() const { return usable_; }
  int32_t Minimum() const { return min_; }
  int32_t Maximum() const { return max_; }
  int32_t Position() const { return position_; }
  double Step() const { return step_; }

  // The user moved the slider to `position`: writes the control, then fires OnChange.
  void UserChange(int32_t position);
  void SetOnChange(TNotifyEvent handler) { onChange_ = std::move(handler); }
  // Fired after the range, position or usability was bound anew from the control (a widget
  // showing the model follows it here).
  void SetOnUpdate(TNotifyEvent handler) { onUpdate_ = std::move(handler); }

 protected:
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void Bind();
  void UpdateRange();
  void UpdatePosition();
  bool ItemFits() const;
  bool ControlUsable() const;

  TMMCustomMixerControl* control_ = nullptr;
  TMMChannel channel_ = TMMChannel::chBoth;
  int32_t item_ = -1;
  bool enabled_ = true;
  bool usable_ = false;
  int32_t min_ = 0;
  int32_t max_ = 2;
  int32_t position_ = 1;
  double step_ = 1;
  TNotifyEvent onChange_;
  TNotifyEvent onUpdate_;
  TMMObserver link_;
};

// ---------------------------------------------------------------------------------------------
// The player's binding, as its main window lays it out: a mixer device (id 0 until the player
// sets it), the mixer's wave-output line, and that line's volume and pan controls, the pan
// simulated through the volume where the line has none.

struct TMMWaveOutMixer {
  explicit TMMWaveOutMixer(std::shared_ptr<MixerService> service = nullptr);

  TMMMixerDevice MixerDevice;
  TMMAudioLine AudioLine;
  TMMVolumeControl VolumeControl;
  TMMPanControl PanControl;
};

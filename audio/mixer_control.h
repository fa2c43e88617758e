// The controls of a mixer line (see audio/mixer.h): TMMCustomMixerControl, and the two the player
// uses, TMMVolumeControl and TMMPanControl (simulated through the volume where the line has no
// pan).
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/audio_line.h"
#include "audio/channel.h"
#include "audio/component.h"
#include "audio/mixer_notice.h"
#include "platform/error.h"

ZUB_DECLARE_ERROR(EMMMixerControlError);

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

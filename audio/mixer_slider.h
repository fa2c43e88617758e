// TMMMixerSlider: the widget-free model a mixer slider widget binds to (see audio/mixer.h).
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "audio/channel.h"
#include "audio/component.h"
#include "audio/mixer_control.h"
#include "audio/mixer_notice.h"
#include "platform/error.h"

ZUB_DECLARE_ERROR(EMMMixerControlsError);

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

/*
 * Maps a control's value range onto whole slider positions starting at 0, and back. Each setter
 * that changes something, and each notice arriving over link_, ends in Bind, which works out the
 * range, then the position, then calls onUpdate_. UserChange goes the other way and writes the
 * control. The update lock of link_ keeps the two directions from feeding each other.
 */
#include "audio/mixer_slider.h"

#include <algorithm>
#include <cmath>

namespace {

// Raises the observer's update lock for a scope.
class UpdateLockScope {
 public:
  explicit UpdateLockScope(TMMObserver& observer) : observer_(observer) { observer_.LockUpdate(); }
  ~UpdateLockScope() { observer_.UnlockUpdate(); }
  UpdateLockScope(const UpdateLockScope&) = delete;
  UpdateLockScope& operator=(const UpdateLockScope&) = delete;

 private:
  TMMObserver& observer_;
};

}  // namespace

TMMMixerSlider::TMMMixerSlider() {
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
    // The pointer is dropped before Bind, which then falls back to the unusable range instead of
    // reading a control that is going away.
    control_ = nullptr;
    link_.SetObservable(nullptr);
    if (!Destroying()) Bind();
  }
}

void TMMMixerSlider::Bind() {
  // Setters called while loading only store their values; Loaded binds them together.
  if (Loading() || Destroying()) return;
  // The order matters: UpdatePosition relies on the usable_, step_ and limits set by UpdateRange.
  UpdateRange();
  UpdatePosition();
  if (onUpdate_) onUpdate_(this);
}

bool TMMMixerSlider::ItemFits() const {
  const int32_t items = control_->ControlInfo().MultipleItems;
  // A control without multiple items takes only item −1; one with 4 items takes 0 to 3.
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
    // For 0..65535 with Steps 0, step_ is 65535 / 32 = 2047.96875 and max_ becomes 32.
    step_ = range / (info.Steps != 0 ? info.Steps : 32);
    min_ = 0;
    // The quotient is a whole number of steps; keep rounding noise from losing the last one.
    max_ = step_ != 0 ? static_cast<int32_t>(std::trunc(range / step_ + 1e-9)) : 1;
  } else {
    min_ = 0;
    max_ = 2;
    step_ = 1;
  }
}

void TMMMixerSlider::UpdatePosition() {
  if (ControlUsable() && step_ != 0 && min_ < max_ && usable_) {
    const TMMControlInfo& info = control_->ControlInfo();
    const uint32_t raw = control_->GetValue(channel_, item_);
    // With a negative minimum the raw 0xFFFFFFFF means −1, otherwise 4294967295.
    const int64_t value =
        info.MinValue < 0 ? static_cast<int64_t>(static_cast<int32_t>(raw)) : int64_t{raw};
    // Halves go to the even neighbour (the default rounding mode).
    const double position = std::nearbyint(static_cast<double>(value - info.MinValue) / step_);
    position_ = static_cast<int32_t>(std::clamp(position, double(min_), double(max_)));
  } else {
    // The unusable range 0..2 gives the middle, 1.
    position_ = std::max(min_, (min_ + max_) / 2);
  }
}

void TMMMixerSlider::UserChange(int32_t position) {
  position_ = std::clamp(position, min_, max_);
  // While the lock is raised nothing is written, but onChange_ still fires. Holding it during the
  // write makes link_ ignore notices that come back, which would otherwise bind again in
  // mid-change.
  if (link_.UpdateLock() == 0) {
    UpdateLockScope lock(link_);
    if (control_ && control_->IsDisabled()) {
      UpdatePosition();
    } else if (usable_) {
      const TMMControlInfo& info = control_->ControlInfo();
      // Position 16 in the example of UpdateRange gives 32767.5, rounded to 32768. Going through
      // int64_t lets a negative value wrap to the bits UpdatePosition reads back.
      const double value = std::nearbyint(position_ * step_ + static_cast<double>(info.MinValue));
      control_->SetValue(channel_, item_, static_cast<uint32_t>(static_cast<int64_t>(value)));
    }
  }
  if (onChange_) onChange_(this);
}

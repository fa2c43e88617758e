/*
 * Ties one numbered mixer of the service to the lines and controls that observe it. Picking
 * another number reloads the capabilities first and notifies the observers of lines_ afterwards,
 * so they see the new state. Notices from the service go through ControlChanged, which calls the
 * owner's handler before the observers.
 */
#include "audio/mixer_device.h"

#include <algorithm>

TMMMixerDevice::TMMMixerDevice(std::shared_ptr<MixerService> service)
    : service_(service ? std::move(service) : DefaultMixerService()) {
  RefreshCaps();
  // What changes outside the program (the desktop's volume control) reaches the lines and
  // controls as the service's own notices.
  service_->SetOnControlChange([this](uint32_t lineId, uint32_t controlId) {
    if (IsValid()) ControlChanged(static_cast<int32_t>(lineId), static_cast<int32_t>(controlId));
  });
}

TMMMixerDevice::~TMMMixerDevice() {
  // The callback captures this, and the shared service may outlive the object, so it is taken out
  // first.
  service_->SetOnControlChange({});
  MarkDestroying();
}

int32_t TMMMixerDevice::MixerCount() const {
  return std::max(service_->NumDevs(), 0);
}

bool TMMMixerDevice::IsValid() const {
  return count_ > 0 && deviceId_ != kInvalid;
}

void TMMMixerDevice::SetDeviceId(int32_t value) {
  if (value == deviceId_) return;
  // Zero passes even when no mixer exists; with two mixers, 1 is accepted and 2 throws.
  if (value != 0 && value != kMapper && value != kInvalid && (value < 0 || value >= MixerCount())) {
    throw EMMDeviceError("Device id is out of range");
  }
  deviceId_ = value;
  RefreshCaps();
  lines_.NotifyObservers(TMMDeviceChange());
  if (onChange_) onChange_(this);
}

void TMMMixerDevice::RefreshCaps() {
  // IsValid reads count_, so it is refreshed before the test; a failed query leaves the
  // capabilities cleared.
  count_ = MixerCount();
  caps_ = MixerCaps{};
  if (!IsValid()) return;
  MixerCaps caps;
  if (service_->GetDevCaps(deviceId_, caps) == kMixerOk) caps_ = caps;
}

void TMMMixerDevice::LineChanged(int32_t lineId) {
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
  if (!service_->ErrorText(result, text)) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "MMSystem error: %d", result);
    text = buffer;
  }
  throw EMMMCIError(text);
}

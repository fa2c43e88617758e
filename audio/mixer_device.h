// TMMMixerDevice: a mixer of the mixer service, picked by number (see audio/mixer.h).
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/component.h"
#include "audio/mixer_notice.h"
#include "platform/error.h"
#include "platform/mixer_device.h"

ZUB_DECLARE_ERROR(EMMDeviceError);
ZUB_DECLARE_ERROR(EMMMCIError);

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

// The PulseAudio mixer service: mixer i is the server's sink i; its one destination line
// (speakers) is fed by one source line of the wave-output type, whose volume control is the sink's
// volume, one value per channel of the sink's channel map.
//
// Each call talks to the server synchronously on a private, non-threaded main loop, with a bounded
// wait; the connection is made on first use and made again after the server went away.
//
// Change notices come from a second connection on a threaded main loop of its own (PulseNotices),
// made when a handler is set: each sink or server event posts one call to the main thread (an
// atomic flag folds a burst of events into one call), which runs the handler set there. The loop's
// thread touches nothing but its own context and that flag.
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/volume.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/dispatcher.h"
#include "platform/mixer_device.h"

namespace {

constexpr uint32_t kDestinationLineId = 0x00000000;
constexpr uint32_t kWaveOutLineId = 0x00010000;
constexpr uint32_t kWaveOutVolumeId = 1;
constexpr uint32_t kMaxControlValue = 65535;
constexpr auto kServerTimeout = std::chrono::milliseconds(5000);

struct Sink {
  uint32_t index = 0;
  std::string name;
  std::string description;
  pa_cvolume volume{};
};

class PulseConnection {
 public:
  PulseConnection() = default;
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;
  ~PulseConnection() { Disconnect(); }

  // True once a context is ready; a context that failed is replaced.
  bool Connect() {
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
    Disconnect();
    loop_ = pa_mainloop_new();
    if (!loop_) return false;
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "zub mixer");
    // Never start a server: without one there are simply no mixers.
    if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      Disconnect();
      return false;
    }
    const bool ready = RunUntil([this] {
      const pa_context_state_t s = pa_context_get_state(context_);
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (!ready || pa_context_get_state(context_) != PA_CONTEXT_READY) {
      Disconnect();
      return false;
    }
    return true;
  }

  // Runs the operation to its end; false when it could not be started or the server failed.
  bool Wait(pa_operation* op) {
    if (!op) return false;
    const bool done = RunUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    const bool ok = done && pa_operation_get_state(op) == PA_OPERATION_DONE;
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    return ok;
  }

  pa_context* context() const { return context_; }
  int LastError() const { return context_ ? pa_context_errno(context_) : PA_ERR_CONNECTIONREFUSED; }

 private:
  template <typename Pred>
  bool RunUntil(Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + kServerTimeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (pa_mainloop_prepare(loop_, 100'000) < 0 || pa_mainloop_poll(loop_) < 0 ||
          pa_mainloop_dispatch(loop_) < 0) {
        return false;
      }
    }
    return true;
  }

  void Disconnect() {
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
    if (loop_) {
      pa_mainloop_free(loop_);
      loop_ = nullptr;
    }
  }

  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// The server's sink and server events, on a connection and a loop thread of their own.
class PulseNotices {
 public:
  // `onEvent` runs on the loop's thread for each event.
  explicit PulseNotices(std::function<void()> onEvent) : onEvent_(std::move(onEvent)) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "zub mixer notices");
    if (!context_) return;
    pa_context_set_state_callback(context_, &PulseNotices::OnState, this);
    pa_context_set_subscribe_callback(context_, &PulseNotices::OnEvent, this);
    // Never start a server; without one there is nothing to follow.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
    running_ = pa_threaded_mainloop_start(loop_) == 0;
  }
  ~PulseNotices() {
    if (running_) pa_threaded_mainloop_stop(loop_);
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
  }
  PulseNotices(const PulseNotices&) = delete;
  PulseNotices& operator=(const PulseNotices&) = delete;

 private:
  // Loop thread. Once the subscription holds, one notice covers what changed before it did.
  static void OnState(pa_context* context, void* self) {
    if (pa_context_get_state(context) != PA_CONTEXT_READY) return;
    const auto subscribed = [](pa_context*, int ok, void* data) {
      if (ok) static_cast<PulseNotices*>(data)->onEvent_();
    };
    if (pa_operation* op =
            pa_context_subscribe(context,
                                 static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK |
                                                                     PA_SUBSCRIPTION_MASK_SERVER),
                                 subscribed, self))
      pa_operation_unref(op);
  }
  // Loop thread.
  static void OnEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
    static_cast<PulseNotices*>(self)->onEvent_();
  }

  std::function<void()> onEvent_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool running_ = false;
};

class PulseMixerService : public MixerService {
 public:
  ~PulseMixerService() override { notices_.reset(); }

  void SetOnControlChange(ControlChangeHandler handler) override {
    onControlChange_ = std::move(handler);
    if (!onControlChange_) {
      notices_.reset();
      return;
    }
    if (notices_) return;
    notices_ = std::make_unique<PulseNotices>([this] {
      // Loop thread: one call on its way at a time; it reads the values as they are by then.
      if (noticePending_.exchange(true, std::memory_order_acq_rel)) return;
      mainloop::Post(target_, [this] {
        noticePending_.store(false, std::memory_order_release);
        if (onControlChange_) onControlChange_(kWaveOutLineId, kWaveOutVolumeId);
      });
    });
  }

  int NumDevs() override {
    std::lock_guard lock(mutex_);
    std::vector<Sink> sinks;
    std::string defaultName;
    if (!ListSinks(sinks, defaultName)) return 0;
    return static_cast<int>(sinks.size());
  }

  int GetDevCaps(int mixerId, MixerCaps& caps) override {
    std::lock_guard lock(mutex_);
    Sink sink;
    if (const int r = Resolve(mixerId, sink)) return r;
    caps = MixerCaps{};
    caps.productName = sink.description.empty() ? sink.name : sink.description;
    caps.driverVersion = pa_context_get_server_protocol_version(connection_.context());
    caps.destinations = 1;
    return kMixerOk;
  }

  int GetLineInfoByComponentType(int mixerId, uint32_t componentType,
                                 MixerLineInfo& line) override {
    if (componentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) {
      return GetLineInfoById(mixerId, kDestinationLineId, line);
    }
    if (componentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT) {
      return GetLineInfoById(mixerId, kWaveOutLineId, line);
    }
    std::lock_guard lock(mutex_);
    Sink sink;
    if (const int r = Resolve(mixerId, sink)) return r;
    return kMixerInvalLine;
  }

  int GetLineInfoById(int mixerId, uint32_t lineId, MixerLineInfo& line) override {
    std::lock_guard lock(mutex_);
    Sink sink;
    if (const int r = Resolve(mixerId, sink)) return r;
    line = MixerLineInfo{};
    line.lineId = lineId;
    line.channels = sink.volume.channels;
    line.flags = MIXERLINE_LINEF_ACTIVE;
    if (lineId == kDestinationLineId) {
      line.componentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
      line.connections = 1;
      line.controls = 0;
      line.shortName = "Speakers";
      line.name = "Speakers";
    } else if (lineId == kWaveOutLineId) {
      line.flags |= MIXERLINE_LINEF_SOURCE;
      line.componentType = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
      line.controls = 1;
      line.shortName = "Wave";
      line.name = "Wave output";
      line.target.type = MIXERLINE_TARGETTYPE_WAVEOUT;
      line.target.deviceId = static_cast<uint32_t>(mixerId);
      line.target.productName = sink.description;
    } else {
      return kMixerInvalLine;
    }
    return kMixerOk;
  }

  int GetLineControlByType(int mixerId, uint32_t lineId, uint32_t controlType,
                           MixerControlInfo& control) override {
    std::lock_guard lock(mutex_);
    Sink sink;
    if (const int r = Resolve(mixerId, sink)) return r;
    if (lineId != kDestinationLineId && lineId != kWaveOutLineId) return kMixerInvalLine;
    if (lineId != kWaveOutLineId || controlType != MIXERCONTROL_CONTROLTYPE_VOLUME) {
      return kMixerInvalControl;
    }
    control = VolumeControl();
    return kMixerOk;
  }

  int GetLineControlById(int mixerId, uint32_t controlId, MixerControlInfo& control) override {
    std::lock_guard lock(mutex_);
    Sink sink;
    if (const int r = Resolve(mixerId, sink)) return r;
    if (controlId != kWaveOutVolumeId) return kMixerInvalControl;
    control = VolumeControl();
    return kMixerOk;
  }

  int GetControlDetails(int mixerId, uint32_t controlId, uint32_t channels, uint32_t items,
                        std::vector<uint32_t>& values) override {
    std::lock_guard lock(mutex_);
    Sink sink;
    if (const int r = Resolve(mixerId, sink)) return r;
    if (controlId != kWaveOutVolumeId) return kMixerInvalControl;
    if (items > 1) return kMixerInvalParam;
    if (channels == 1) {
      values.assign(1, PulseVolumeToControlValue(pa_cvolume_max(&sink.volume)));
      return kMixerOk;
    }
    if (channels != sink.volume.channels) return kMixerInvalParam;
    values.resize(channels);
    for (uint32_t c = 0; c < channels; ++c)
      values[c] = PulseVolumeToControlValue(sink.volume.values[c]);
    return kMixerOk;
  }

  int SetControlDetails(int mixerId, uint32_t controlId, uint32_t channels, uint32_t items,
                        const std::vector<uint32_t>& values) override {
    std::lock_guard lock(mutex_);
    Sink sink;
    if (const int r = Resolve(mixerId, sink)) return r;
    if (controlId != kWaveOutVolumeId) return kMixerInvalControl;
    if (items > 1 || values.size() != channels ||
        (channels != 1 && channels != sink.volume.channels)) {
      return kMixerInvalParam;
    }
    if (std::any_of(values.begin(), values.end(),
                    [](uint32_t v) { return v > kMaxControlValue; })) {
      return kMixerInvalValue;
    }
    pa_cvolume volume = sink.volume;
    for (uint32_t c = 0; c < volume.channels; ++c)
      volume.values[c] = ControlValueToPulseVolume(values[channels == 1 ? 0 : c]);
    bool success = false;
    auto onDone = [](pa_context*, int ok, void* data) { *static_cast<bool*>(data) = ok != 0; };
    if (!connection_.Wait(pa_context_set_sink_volume_by_index(connection_.context(), sink.index,
                                                              &volume, onDone, &success)) ||
        !success) {
      return kMixerDriverError + connection_.LastError();
    }
    return kMixerOk;
  }

  int GetIdOfWaveOut(int waveOutId, int& mixerId) override {
    std::lock_guard lock(mutex_);
    Sink sink;
    if (const int r = Resolve(waveOutId, sink)) return r;
    mixerId = waveOutId;
    return kMixerOk;
  }

  bool ErrorText(int result, std::string& text) override {
    if (result > kMixerDriverError) {
      text = pa_strerror(result - kMixerDriverError);
      return true;
    }
    return CommonMixerErrorText(result, text);
  }

 private:
  static MixerControlInfo VolumeControl() {
    MixerControlInfo c;
    c.controlId = kWaveOutVolumeId;
    c.controlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    c.shortName = "Volume";
    c.name = "Wave output volume";
    c.minimum = 0;
    c.maximum = kMaxControlValue;
    // One step per percent, as the desktop's own volume control shows it.
    c.steps = 100;
    return c;
  }

  // mutex_ held: the sinks in the server's order and the default sink's name.
  bool ListSinks(std::vector<Sink>& sinks, std::string& defaultName) {
    if (!connection_.Connect()) return false;
    auto onSink = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
      if (eol || !info) return;
      Sink s;
      s.index = info->index;
      s.name = info->name ? info->name : "";
      s.description = info->description ? info->description : "";
      s.volume = info->volume;
      static_cast<std::vector<Sink>*>(data)->push_back(std::move(s));
    };
    auto onServer = [](pa_context*, const pa_server_info* info, void* data) {
      if (info && info->default_sink_name)
        *static_cast<std::string*>(data) = info->default_sink_name;
    };
    sinks.clear();
    defaultName.clear();
    if (!connection_.Wait(pa_context_get_sink_info_list(connection_.context(), onSink, &sinks))) {
      return false;
    }
    connection_.Wait(pa_context_get_server_info(connection_.context(), onServer, &defaultName));
    std::sort(sinks.begin(), sinks.end(),
              [](const Sink& a, const Sink& b) { return a.index < b.index; });
    return true;
  }

  // mutex_ held.
  int Resolve(int mixerId, Sink& sink) {
    std::vector<Sink> sinks;
    std::string defaultName;
    // A server that does not answer is not a wrong mixer number.
    if (!ListSinks(sinks, defaultName)) return kMixerNoDriver;
    if (sinks.empty()) return kMixerBadDeviceId;
    if (mixerId == kMixerMapper) {
      auto it = std::find_if(sinks.begin(), sinks.end(),
                             [&](const Sink& s) { return s.name == defaultName; });
      sink = it != sinks.end() ? *it : sinks.front();
      return kMixerOk;
    }
    if (mixerId < 0 || mixerId >= static_cast<int>(sinks.size())) return kMixerBadDeviceId;
    sink = sinks[static_cast<size_t>(mixerId)];
    return kMixerOk;
  }

  std::mutex mutex_;
  PulseConnection connection_;
  ControlChangeHandler onControlChange_;  // main thread
  std::atomic<bool> noticePending_{false};
  DispatchTarget target_;  // drops a notice that arrives after the service went
  std::unique_ptr<PulseNotices> notices_;
};

}  // namespace

std::shared_ptr<MixerService> MakePulseMixerService() {
  return std::make_shared<PulseMixerService>();
}

std::shared_ptr<MixerService> DefaultMixerService() {
  return MakePulseMixerService();
}

bool MixerService::ErrorText(int result, std::string& text) {
  return CommonMixerErrorText(result, text);
}

bool CommonMixerErrorText(int result, std::string& text) {
  switch (result) {
    case kMixerError:
      text = "Unspecified error.";
      return true;
    case kMixerBadDeviceId:
      text = "The mixer device number is out of range.";
      return true;
    case kMixerNoDriver:
      text = "No sound server is available.";
      return true;
    case kMixerNoMem:
      text = "Not enough memory.";
      return true;
    case kMixerInvalParam:
      text = "An invalid parameter was passed to the mixer.";
      return true;
    case kMixerInvalLine:
      text = "The mixer has no such line.";
      return true;
    case kMixerInvalControl:
      text = "The mixer line has no such control.";
      return true;
    case kMixerInvalValue:
      text = "The value is outside the control's range.";
      return true;
    default:
      return false;
  }
}

uint32_t PulseVolumeToControlValue(uint32_t paVolume) {
  const uint64_t v = std::min<uint64_t>(paVolume, PA_VOLUME_NORM);
  return static_cast<uint32_t>((v * kMaxControlValue + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM);
}

uint32_t ControlValueToPulseVolume(uint32_t value) {
  const uint64_t v = std::min<uint64_t>(value, kMaxControlValue);
  return static_cast<uint32_t>((v * PA_VOLUME_NORM + kMaxControlValue / 2) / kMaxControlValue);
}

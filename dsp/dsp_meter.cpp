#include "dsp/dsp_meter.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"
#include "vis/peak_timer.h"

namespace {
constexpr int32_t kSampleIntervalMs = 100;
}  // namespace

TMMDSPMeter::TMMDSPMeter(PeakTimerService* service, MilliClock clock)
    : service_(service ? service : &PeakTimerService::Instance()), clock_(std::move(clock)) {
  // The first meter created receives the hooks.
  ClaimDSPMeterHooks(this);
}

TMMDSPMeter::~TMMDSPMeter() {
  if (client_) service_->Unregister(client_);
  ReleaseDSPMeterHooks(this);
}

bool TMMDSPMeter::IsCurrent() const {
  return DSPMeterHooksReceiver() == this;
}

uint32_t TMMDSPMeter::Now() const {
  return clock_ ? clock_() : MilliTime();
}

int32_t TMMDSPMeter::DSPLoad() const {
  if (activity_.load(std::memory_order_relaxed) <= 0) return 0;
  return std::min(load_.load(std::memory_order_relaxed), 100);
}

void TMMDSPMeter::Start() {
  if (activity_.fetch_add(1, std::memory_order_relaxed) != 0) return;
  nesting_.store(0, std::memory_order_relaxed);
  busy_.store(0, std::memory_order_relaxed);
  smoothed_.store(0.0f, std::memory_order_relaxed);
  load_.store(0, std::memory_order_relaxed);
  resting_ = false;
  client_ = service_->Register(
      kSampleIntervalMs, 0,
      [](TPeakClient* client, void* meter) {
        auto* self = static_cast<TMMDSPMeter*>(meter);
        self->Sample();
        self->RestWhenIdle(client);
      },
      this);
}

void TMMDSPMeter::Stop() {
  if (activity_.load(std::memory_order_relaxed) <= 0) return;
  if (activity_.fetch_sub(1, std::memory_order_relaxed) == 1 && client_) {
    service_->Unregister(client_.exchange(nullptr));
    resting_ = false;
  }
}

void TMMDSPMeter::Enter() {
  if (activity_.load(std::memory_order_relaxed) <= 0) return;
  // Once per pause at most: the sampling went to rest with nothing to measure.
  if (resting_.load(std::memory_order_relaxed) && resting_.exchange(false)) {
    service_->Wake(client_.load(std::memory_order_acquire));
  }
  if (nesting_.fetch_add(1, std::memory_order_relaxed) == 0) {
    sectionStart_.store(Now(), std::memory_order_relaxed);
  }
}

void TMMDSPMeter::Leave() {
  if (activity_.load(std::memory_order_relaxed) <= 0) return;
  if (nesting_.fetch_sub(1, std::memory_order_relaxed) == 1) {
    busy_.fetch_add(static_cast<int32_t>(Now() - sectionStart_.load(std::memory_order_relaxed)),
                    std::memory_order_relaxed);
  }
}

void TMMDSPMeter::Sample() {
  if (activity_.load(std::memory_order_relaxed) <= 0) return;
  if (nesting_.load(std::memory_order_relaxed) > 0) {
    const uint32_t now = Now();
    busy_.fetch_add(static_cast<int32_t>(now - sectionStart_.load(std::memory_order_relaxed)),
                    std::memory_order_relaxed);
    sectionStart_.store(now, std::memory_order_relaxed);
  }
  const float smoothed = busy_.load(std::memory_order_relaxed) * 0.1f +
                         smoothed_.load(std::memory_order_relaxed) * 0.9f + 0.05f;
  smoothed_.store(smoothed, std::memory_order_relaxed);
  load_.store(static_cast<int32_t>(std::trunc(smoothed)), std::memory_order_relaxed);
  busy_.store(0, std::memory_order_relaxed);
}

// Timer thread, from the sample: with no work since the last one and the load shown as 0, more
// samples would change nothing (the smoothing only nears its floor, which shows as 0), so they
// stop until the audio path enters a section again.
void TMMDSPMeter::RestWhenIdle(TPeakClient* client) {
  if (nesting_.load(std::memory_order_relaxed) > 0 || load_.load(std::memory_order_relaxed) > 0 ||
      busy_.load(std::memory_order_relaxed) > 0)
    return;
  smoothed_.store(0.5f, std::memory_order_relaxed);  // where the smoothing settles
  // Flagged first: an Enter from now on wakes the client, and its Wake waits for the service's
  // lock, which this tick holds, so it comes after the Rest.
  resting_ = true;
  service_->Rest(client);
}

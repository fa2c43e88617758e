#include "audio/connector.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/out_of_resources.h"

// What all connectors share: the main-thread target their messages are posted to (it lives from
// the first connector to the last, so destroying the last drops every message still queued), the
// list of live connectors, and the auto-trigger loop's state. The lock guards the target pointer
// (posting may happen on any thread); the list and the loop state change on the main thread only.
struct ConnectorShared {
  std::mutex mutex;
  std::unique_ptr<DispatchTarget> window;
  std::vector<TMMConnector*> live;
  int32_t autoCount = 0;
  bool autoLoopQueued = false;
  bool enterIdle = false;

  static ConnectorShared& Get() {
    static ConnectorShared shared;
    return shared;
  }

  // Any thread: queues `call` for the main thread while any connector exists.
  void Post(std::function<void()> call) {
    std::lock_guard lock(mutex);
    if (window) mainloop::Post(*window, std::move(call));
  }

  void IncAutoCount() {
    ++autoCount;
    QueueAutoTurn();
  }
  void DecAutoCount() {
    if (autoCount > 0) --autoCount;
  }

  void QueueAutoTurn() {
    if (autoLoopQueued) return;
    autoLoopQueued = true;
    Post([this] { AutoTurn(); });
  }

  // One turn of the auto-trigger loop (main thread): give the main loop as many turns as the
  // fastest connector's Speed leaves (5001 − Speed), refresh every auto-triggered connector, and
  // queue the next turn while any connector still auto-triggers.
  void AutoTurn() {
    autoLoopQueued = false;
    int32_t speed = TMMConnector::kMinSpeed;
    for (TMMConnector* c : live)
      speed = std::max(speed, c->Speed());
    for (int32_t i = 0; i < TMMConnector::kMaxSpeed + 1 - speed; ++i) {
      if (mainloop::ProcessPending() == 0) break;
    }
    // The list may have changed while the loop ran other calls.
    for (TMMConnector* c : std::vector<TMMConnector*>(live)) {
      if (std::find(live.begin(), live.end(), c) == live.end()) continue;
      if (!c->AutoTrigger() || !c->Enabled() || !c->running_) continue;
      try {
        c->Refresh();
      } catch (...) {
        ShowApplicationError(std::current_exception());
      }
    }
    if (autoCount <= 0 || live.empty()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (enterIdle) mainloop::ProcessPending();
    QueueAutoTurn();
  }
};

std::vector<TMMConnector*> ConnectorList() {
  return ConnectorShared::Get().live;
}

TMMConnector::TMMConnector() : clock_(MicroTime) {
  ConnectorShared& shared = ConnectorShared::Get();
  shared.live.push_back(this);
  std::lock_guard lock(shared.mutex);
  if (!shared.window) shared.window = std::make_unique<DispatchTarget>();
}

TMMConnector::~TMMConnector() {
  MarkDestroying();
  ChainStop();
  StopPauseTimer();
  for (Slot& s : levels_.slots)
    Unwatch(s.component);
  for (Slot& s : spectra_.slots)
    Unwatch(s.component);
  ConnectorShared& shared = ConnectorShared::Get();
  shared.live.erase(std::remove(shared.live.begin(), shared.live.end(), this), shared.live.end());
  if (shared.live.empty()) {
    std::unique_ptr<DispatchTarget> window;
    {
      std::lock_guard lock(shared.mutex);
      window.swap(shared.window);
    }
    shared.autoLoopQueued = false;
  }
}

// ---------------------------------------------------------------------------------------------
// Properties

void TMMConnector::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  if (!value) {
    StopRunning();
    ClearDisplays();
  } else if (started_ && realTime_) {
    PostStart();
  }
}

void TMMConnector::SetAutoConvert(bool value) {
  if (value == autoConvert_) return;
  autoConvert_ = value;
  SetupDisplays();
}

void TMMConnector::SetAutoTrigger(bool value) {
  if (value == autoTrigger_) return;
  StopRunning();  // leaves the loop under the old setting
  autoTrigger_ = value;
  if (enabled_ && started_ && realTime_) PostStart();
}

void TMMConnector::SetSpeed(int32_t value) {
  speed_ = std::clamp(value, kMinSpeed, kMaxSpeed);
}

void TMMConnector::SetRealTime(bool value) {
  if (value == realTime_) return;
  if (IsOpen()) throw EMMConnectorError("Change to property while device was open");
  realTime_ = value;
}

bool TMMConnector::EnterIdle() {
  return ConnectorShared::Get().enterIdle;
}

void TMMConnector::SetEnterIdle(bool value) {
  ConnectorShared::Get().enterIdle = value;
}

// ---------------------------------------------------------------------------------------------
// Display slots

TMMDisplay* TMMConnector::Spectrum(int index) const {
  if (index < 0 || index >= kSpectrumSlots) return nullptr;
  return spectra_.slots[static_cast<size_t>(index)].display;
}

void TMMConnector::SetLevel(int index, TMMDisplay* display) {
  // One meter cannot show in both level slots.
  for (const Slot& s : levels_.slots) {
    if (display && s.display == display) return;
  }
  if (levels_.slots[static_cast<size_t>(index)].display == display) return;
  StoreSlot(levels_, index, display);
}

void TMMConnector::SetSpectrum(int index, TMMDisplay* display) {
  if (index < 0 || index >= kSpectrumSlots) return;
  if (spectra_.slots[static_cast<size_t>(index)].display == display) return;
  StoreSlot(spectra_, index, display);
}

template <size_t N>
void TMMConnector::StoreSlot(Group<N>& group, int index, TMMDisplay* display) {
  Slot& slot = group.slots[static_cast<size_t>(index)];
  TComponent* old = slot.component;
  slot = Slot{display, dynamic_cast<TComponent*>(display)};
  Unwatch(old);
  if (slot.component) FreeNotification(slot.component);
  {
    std::lock_guard lock(mutex_);
    group.fresh = false;
    group.attached = std::any_of(group.slots.begin(), group.slots.end(),
                                 [](const Slot& s) { return s.display != nullptr; });
  }
  if (display) SetupDisplays();
}

void TMMConnector::Unwatch(TComponent* component) {
  if (component && !IsAttached(component)) RemoveFreeNotification(component);
}

bool TMMConnector::IsAttached(const TComponent* component) const {
  auto holds = [component](const Slot& s) { return s.component == component; };
  return std::any_of(levels_.slots.begin(), levels_.slots.end(), holds) ||
         std::any_of(spectra_.slots.begin(), spectra_.slots.end(), holds);
}

void TMMConnector::Notification(TComponent* component, TOperation operation) {
  TMMDSPComponent::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  auto drop = [&](auto& group) {
    bool any = false;
    for (Slot& s : group.slots) {
      if (s.component == component) s = Slot{};
      any = any || s.display != nullptr;
    }
    std::lock_guard lock(mutex_);
    group.attached = any;
    if (!any) group.fresh = false;
  };
  drop(levels_);
  drop(spectra_);
}

template <typename Fn>
void TMMConnector::ForEachDisplay(Fn fn) const {
  for (const Slot& s : levels_.slots)
    if (s.display) fn(s.display);
  for (const Slot& s : spectra_.slots)
    if (s.display) fn(s.display);
}

void TMMConnector::SetupDisplays() {
  const TWaveFormatEx* format = nullptr;
  if (started_) {
    format = captureFormat_.get();
  } else if (IsValidPCMFormat(WaveFormat())) {
    // Other formats would need a converter to PCM, and the chain only ever carries PCM.
    format = WaveFormat();
  }
  if (!format) return;
  {
    std::lock_guard lock(mutex_);
    silence_ = format->wBitsPerSample == 8 ? 128 : 0;
  }
  ForEachDisplay([format](TMMDisplay* d) { d->AssignWaveFormat(format); });
}

void TMMConnector::ClearDisplays() {
  ForEachDisplay([](TMMDisplay* d) { d->ClearDisplay(); });
}

// ---------------------------------------------------------------------------------------------
// Chain operations

void TMMConnector::DoSetWaveFormat(const TWaveFormatEx* format) {
  TMMDSPComponent::DoSetWaveFormat(format);
  if (!Loading() && !Destroying()) SetupDisplays();
}

void TMMConnector::ChainStart() {
  TMMDSPComponent::ChainStart();
  if (!Input() || !WaveFormat() || started_) return;
  const bool usable = IsValidPCMFormat(WaveFormat());
  {
    std::lock_guard lock(mutex_);
    levels_.fresh = spectra_.fresh = false;
    levels_.readPos = spectra_.readPos = 0;
    capturedBytes_ = 0;
    if (!usable) return;
    const auto bytes = static_cast<size_t>(std::max(BufferSize(), 0));
    capture_.assign(bytes, 0);
    levels_.block.assign(bytes, 0);
    spectra_.block.assign(bytes, 0);
  }
  pendingTriggers_ = 0;
  captureFormat_ = CopyWaveFormat(WaveFormat());
  started_ = true;
  SetupDisplays();
  if (enabled_ && realTime_) PostStart();
}

void TMMConnector::ChainPause() {
  if (started_ && !paused_) {
    paused_ = true;
    resting_ = false;
    {
      std::lock_guard lock(mutex_);
      std::fill(capture_.begin(), capture_.end(), silence_);
      // The whole capture is silence now. The device's reset on the way into the pause may just
      // have handed back an empty buffer, which left nothing captured for the displays to fall
      // back on.
      capturedBytes_ = static_cast<int32_t>(capture_.size());
    }
    if (realTime_) {
      const int32_t ms = std::max(BytesToMs(*captureFormat_, BufferSize()), 1);
      bool ok = false;
      try {
        ok = pauseTimer_.Start(std::chrono::milliseconds(ms), [this] { PauseTick(); });
      } catch (const std::system_error&) {
        ok = false;
      }
      if (!ok) throw EOutOfResources(kNotEnoughTimers);
    }
  }
  TMMDSPComponent::ChainPause();
}

void TMMConnector::ChainRestart() {
  paused_ = false;
  resting_ = false;
  StopPauseTimer();
  TMMDSPComponent::ChainRestart();
}

void TMMConnector::ChainStop() {
  if (started_) {
    started_ = false;
    StopRunning();
    paused_ = false;
    resting_ = false;
    StopPauseTimer();
    {
      std::lock_guard lock(mutex_);
      capture_.clear();
      capture_.shrink_to_fit();
      levels_.block = {};
      spectra_.block = {};
      capturedBytes_ = 0;
    }
    captureFormat_.reset();
    if (refreshOnStop_) ClearDisplays();
  }
  TMMDSPComponent::ChainStop();
}

void TMMConnector::ChainReset() {
  if (started_) {
    std::lock_guard lock(mutex_);
    std::fill(capture_.begin(), capture_.end(), silence_);
  }
  TMMDSPComponent::ChainReset();
}

void TMMConnector::BufferReady(PWaveHdr header) {
  PWaveHdr heard = header;
  // The buffer that has just finished is behind us; the one that began with it is being heard.
  if (synchronize_ && header && header->NextHeader && header->dwBytesRecorded > 0) {
    heard = header->NextHeader;
  }
  CaptureBuffer(heard);
  TMMDSPComponent::BufferReady(header);
}

void TMMConnector::BufferLoad(PWaveHdr header, bool& moreBuffers) {
  TMMDSPComponent::BufferLoad(header, moreBuffers);
  CaptureBuffer(header);
}

// Worker thread.
void TMMConnector::CaptureBuffer(PWaveHdr header) {
  if (!header || !enabled_ || paused_) return;
  const int64_t now = clock_();
  {
    std::lock_guard lock(mutex_);
    if (!started_ || capture_.empty()) return;
    const auto n = std::min<size_t>(header->dwBytesRecorded, capture_.size());
    std::memcpy(capture_.data(), header->lpData, n);
    capturedBytes_ = static_cast<int32_t>(n);
    captureTime_ = now;
    MarkGroupsFresh();
  }
  if (!realTime_ && autoTrigger_) Refresh();
}

void TMMConnector::MarkGroupsFresh() {
  if (levels_.attached) {
    levels_.fresh = true;
    levels_.readPos = 0;
  }
  if (spectra_.attached) {
    spectra_.fresh = true;
    spectra_.readPos = 0;
  }
}

// Pause timer thread: a silent capture starts again now.
void TMMConnector::PauseTick() {
  const int64_t now = clock_();
  std::lock_guard lock(mutex_);
  captureTime_ = now;
  MarkGroupsFresh();
}

void TMMConnector::StopPauseTimer() {
  pauseTimer_.Stop();
  std::lock_guard lock(mutex_);
  levels_.fresh = spectra_.fresh = false;
}

// ---------------------------------------------------------------------------------------------
// Refresh and trigger

bool TMMConnector::CanRefresh() const {
  return enabled_ && (running_ || (!realTime_ && started_));
}

template <size_t N>
int32_t TMMConnector::LargestBlock(const Group<N>& group) {
  int32_t block = 0;
  for (const Slot& s : group.slots)
    if (s.display) block = std::max(block, s.display->BytesPerBlock());
  return block;
}

// mutex_ held. Advances the group by one block when real time has reached it; true when the
// block lies within the capture and was copied out for the displays.
template <size_t N>
bool TMMConnector::TakeBlock(Group<N>& group, int32_t block, int64_t elapsedUs) {
  if (!group.fresh) return false;
  if (block <= 0) {
    group.fresh = false;
    return false;
  }
  if (synchronize_) {
    const int64_t due =
        static_cast<int64_t>(group.readPos) * 1000000 / captureFormat_->nAvgBytesPerSec;
    if (elapsedUs < due) return false;
  }
  const int32_t start = group.readPos;
  group.readPos += block;
  if (static_cast<int64_t>(start) + block > capturedBytes_) {
    group.fresh = false;
    return false;
  }
  std::memcpy(group.block.data(), capture_.data() + start, static_cast<size_t>(block));
  return true;
}

template <size_t N>
void TMMConnector::Feed(const Group<N>& group) {
  for (const Slot& s : group.slots)
    if (s.display) s.display->ProcessPCMBlock(group.block.data());
}

void TMMConnector::Refresh() {
  if (!CanRefresh()) return;
  // The displays are asked on this thread, outside the lock.
  const int32_t levelBlock = LargestBlock(levels_);
  const int32_t spectrumBlock = LargestBlock(spectra_);
  bool feedLevels = false;
  bool feedSpectra = false;
  {
    std::lock_guard lock(mutex_);
    if (capture_.empty() || !captureFormat_ || captureFormat_->nAvgBytesPerSec == 0) return;
    const int64_t elapsed = clock_() - captureTime_;
    feedLevels = TakeBlock(levels_, levelBlock, elapsed);
    feedSpectra = TakeBlock(spectra_, spectrumBlock, elapsed);
  }
  if (feedLevels) Feed(levels_);
  if (feedSpectra) Feed(spectra_);
  if (paused_ && (feedLevels || feedSpectra) && AllDisplaysAtRest()) {
    StopPauseTimer();
    resting_ = true;
  }
  if (onTrigger_) onTrigger_(this);
}

bool TMMConnector::AllDisplaysAtRest() const {
  bool rest = true;
  ForEachDisplay([&](TMMDisplay* d) { rest = rest && d->AtRest(); });
  return rest;
}

void TMMConnector::Trigger() {
  if (!CanRefresh() || autoTrigger_ || pendingTriggers_.load() > 0) return;
  if (mainloop::IsMainThread()) {
    Refresh();
    return;
  }
  int32_t idle = 0;
  if (!pendingTriggers_.compare_exchange_strong(idle, 1)) return;
  std::weak_ptr<void> alive = alive_.Token();
  ConnectorShared::Get().Post([this, alive] {
    if (alive.expired()) return;
    try {
      if (Input() && enabled_ && running_) Refresh();
    } catch (...) {
      ShowApplicationError(std::current_exception());
    }
    // Never below zero: a start message may have cleared the count meanwhile.
    int32_t n = pendingTriggers_.load();
    while (n > 0 && !pendingTriggers_.compare_exchange_weak(n, n - 1)) {
    }
  });
}

void TMMConnector::PostStart() {
  std::weak_ptr<void> alive = alive_.Token();
  ConnectorShared::Get().Post([this, alive] {
    if (!alive.expired()) HandleStart();
  });
}

// Main thread: the start message.
void TMMConnector::HandleStart() {
  pendingTriggers_ = 0;
  if (!started_ || !enabled_ || running_) return;
  running_ = true;
  if (autoTrigger_) ConnectorShared::Get().IncAutoCount();
}

void TMMConnector::StopRunning() {
  if (!running_) return;
  running_ = false;
  if (autoTrigger_) ConnectorShared::Get().DecAutoCount();
}

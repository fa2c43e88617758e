/*
 * Links sound components into a chain and keeps links, formats and lifecycle in step along it.
 * Relinking stops the component, drops the old neighbours' links, attaches both sides, then calls
 * ChainChanged, which sends a format down through DoSetWaveFormat one component at a time. A sound
 * component turns a lifecycle call into a walk over its neighbours and runs its own base step
 * last. Two process-wide lists, each behind its own mutex, support this: components are searched
 * for stale links, and worker threads are matched by id so that CallInMainThread knows whether to
 * hand a call over.
 */
#include "audio/dsp_component.h"

#include <algorithm>

#include "platform/dispatcher.h"

namespace {

// The component registry. Its lock guards only the list itself: walks take a snapshot and call
// the components with the lock released.
struct ComponentRegistry {
  std::mutex mutex;
  std::vector<TMMDSPComponent*> members;
};

ComponentRegistry& Components() {
  // Built on first use, so a component constructed during static initialisation finds it ready,
  // and it outlives such a component, whose constructor completes later.
  static ComponentRegistry registry;
  return registry;
}

struct ThreadRegistry {
  std::mutex mutex;
  std::vector<TMMDSPThread*> members;
};

ThreadRegistry& Threads() {
  static ThreadRegistry registry;
  return registry;
}

void DropStaleLinks(TMMDSPComponent* partner, TMMLinkSide side) {
  for (TMMDSPComponent* c : DSPComponentList())
    c->DropStaleLink(partner, side);
}

bool IsSoundComponent(const TMMDSPComponent* c) {
  return dynamic_cast<const TMMCustomSoundComponent*>(c) != nullptr;
}

}  // namespace

std::vector<TMMDSPComponent*> DSPComponentList() {
  auto& r = Components();
  std::lock_guard lock(r.mutex);
  return r.members;
}

TMMDSPComponent::TMMDSPComponent() {
  auto& r = Components();
  std::lock_guard lock(r.mutex);
  r.members.push_back(this);
}

TMMDSPComponent::~TMMDSPComponent() {
  // Unlinking comes before the lock, because DropStaleLinks takes the same non-recursive mutex
  // through DSPComponentList.
  DetachFromChain();
  auto& r = Components();
  std::lock_guard lock(r.mutex);
  r.members.erase(std::remove(r.members.begin(), r.members.end(), this), r.members.end());
}

void TMMDSPComponent::DetachFromChain() {
  // The mark comes first, so DoSetWaveFormat clears this component's copy without passing anything
  // on. Called from the destructor, ChainStop is the base version here and starts no walk.
  MarkDestroying();
  SetInput(nullptr);
  SetOutput(nullptr);
  DoSetWaveFormat(nullptr);
}

void TMMDSPComponent::ChainChanged() {
  if (Loading() || Destroying()) return;
  // The input's format wins and travels on to the output through DoSetWaveFormat; a component
  // without an input pushes its own format instead.
  if (input_) {
    SetWaveFormat(input_->GetWaveFormat());
  } else if (output_) {
    output_->SetWaveFormat(GetWaveFormat());
  }
}

void TMMDSPComponent::DropStaleLink(TMMDSPComponent* partner, TMMLinkSide side) {
  if (side == TMMLinkSide::Input) {
    // Both ends must still name each other, so callers run this before they clear the partner's
    // own link; after that the test would fail and this component would keep pointing at it.
    if (output_ == partner && partner->GetInput() == this) AttachOutput(nullptr);
  } else {
    if (input_ == partner && partner->GetOutput() == this) AttachInput(nullptr);
  }
}

void TMMDSPComponent::SetInput(TMMDSPComponent* value) {
  if (value == input_) return;
  if (value && (!HasInput() || !CanConnectInput(value))) return;
  // Stopping happens while the old links still stand, so a sound component's stop walk can reach
  // its old neighbours. A refused value has already returned and leaves the chain running.
  ChainStop();
  if (input_) {
    DropStaleLinks(this, TMMLinkSide::Input);
    AttachInput(nullptr);
    SetWaveFormat(nullptr);
  }
  if (!value) return;
  DropStaleLinks(value, TMMLinkSide::Output);
  AttachInput(value);
  value->AttachOutput(this);
  ChainChanged();
}

void TMMDSPComponent::SetOutput(TMMDSPComponent* value) {
  if (value == output_) return;
  if (value && (!HasOutput() || !CanConnectOutput(value))) return;
  ChainStop();
  if (TMMDSPComponent* old = output_) {
    DropStaleLinks(this, TMMLinkSide::Output);
    // Formats flow downward, so the old output loses its format while this component keeps its
    // own; SetInput clears this component's format instead.
    old->SetWaveFormat(nullptr);
    AttachOutput(nullptr);
  }
  if (!value) return;
  DropStaleLinks(value, TMMLinkSide::Input);
  AttachOutput(value);
  value->AttachInput(this);
  ChainChanged();
}

void TMMDSPComponent::DoSetWaveFormat(const TWaveFormatEx* format) {
  // Addresses are compared, not contents: an equal format held elsewhere still causes a stop and a
  // copy, while the component's own pointer, as passed by Loaded, only forwards what was stored
  // during loading.
  if (format != waveFormat_.get()) {
    if (isStarted_) ChainStop();
    waveFormat_ = CopyWaveFormat(format);
  }
  if (Loading() || Destroying()) return;
  if (output_) output_->SetWaveFormat(waveFormat_.get());
}

int32_t TMMDSPComponent::GetBufferSize() const {
  return isOpen_ ? realBufferSize_ : bufferSize_;
}

void TMMDSPComponent::SetBufferSize(int32_t bytes) {
  if (bytes == bufferSize_) return;
  if (isStarted_) ChainStop();
  bufferSize_ = bytes;
}

void TMMDSPComponent::ChainOpen() {
  if (isOpen_) return;
  realBufferSize_ = bufferSize_;
  if (const TWaveFormatEx* f = GetWaveFormat(); f && f->nBlockAlign > 0) {
    const int32_t align = f->nBlockAlign;
    // Rounds down to whole blocks but keeps at least one: 2048 bytes with a 6-byte block gives
    // 2046, and 3 bytes with a 4-byte block gives 4. Without a format or block size the request
    // stands.
    realBufferSize_ = std::max(bufferSize_ - bufferSize_ % align, align);
  }
  isOpen_ = true;
}

void TMMDSPComponent::ChainClose() {
  isOpen_ = false;
}

void TMMDSPComponent::ChainStart() {
  if (isOpen_ && !isStarted_) isStarted_ = true;
}

void TMMDSPComponent::ChainStop() {
  isStarted_ = false;
}

void TMMDSPComponent::BufferReady(PWaveHdr header) {
  if (onBufferReady_) onBufferReady_(this, header);
  if (output_) output_->BufferReady(header);
}

void TMMDSPComponent::BufferLoad(PWaveHdr header, bool& moreBuffers) {
  if (onBufferLoad_) onBufferLoad_(this, header, moreBuffers);
  // At the head of the chain the request ends here, with the header and moreBuffers as the handler
  // left them.
  if (input_) input_->BufferLoad(header, moreBuffers);
}

bool TMMDSPComponent::CanConnectInput(TMMDSPComponent* candidate) {
  if (!candidate || candidate == this || !candidate->HasOutput()) return false;
  // The question travels down the outputs to find a cycle. With A feeding B feeding C, asking A to
  // take C as input passes A and B, then fails at C, where the candidate is the component itself.
  return !output_ || output_->CanConnectInput(candidate);
}

bool TMMDSPComponent::CanConnectOutput(TMMDSPComponent* candidate) {
  if (!candidate || candidate == this || !candidate->HasInput()) return false;
  return !input_ || input_->CanConnectOutput(candidate);
}

void TMMDSPComponent::Loaded() {
  DoSetWaveFormat(waveFormat_.get());
}

void TMMDSPComponent::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == input_) SetInput(nullptr);
  if (component == output_) SetOutput(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Segment walks

TMMDSPComponent* TMMCustomSoundComponent::SegmentStart() {
  TMMDSPComponent* top = this;
  for (TMMDSPComponent* c = GetInput(); c; c = c->GetInput()) {
    // With a sound component above, the walk starts here, since that one's walk covers the
    // components in between. Starting at the upper one would make the two walks call each other
    // without end.
    if (IsSoundComponent(c)) return this;
    top = c;
  }
  return top;
}

namespace {

// What a walk does to each component of the segment, in the order of Walk: the component's own
// lifecycle operation, called virtually.
using ChainOperation = void (TMMDSPComponent::*)();
constexpr ChainOperation kWalkOperations[] = {
    &TMMDSPComponent::ChainOpen,  &TMMDSPComponent::ChainClose,   &TMMDSPComponent::ChainStart,
    &TMMDSPComponent::ChainPause, &TMMDSPComponent::ChainRestart, &TMMDSPComponent::ChainStop,
    &TMMDSPComponent::ChainReset};

// The first sound component following `from`'s links upward (Input) or downward (Output).
TMMDSPComponent* NextSoundComponent(TMMDSPComponent* from, TMMLinkSide side) {
  for (TMMDSPComponent* c = from; c;
       c = side == TMMLinkSide::Input ? c->GetInput() : c->GetOutput()) {
    if (IsSoundComponent(c)) return c;
  }
  return nullptr;
}

}  // namespace

void TMMCustomSoundComponent::RunWalk(Walk walk) {
  if (walk == Walk::Open) {
    // Recorded only at open, so a later relink does not show in HasSoundInput until the next open.
    hasSoundInput_ = NextSoundComponent(GetInput(), TMMLinkSide::Input) != nullptr;
  }
  if (walk == Walk::Close || walk == Walk::Stop) {
    WalkBelowFirst(walk);
  } else {
    WalkInOrder(walk);
  }
  // The own step comes last, so during a first open GetBufferSize still answers the requested size
  // and each component rounds it to its own block.
  RunOwnStep(walk);
}

// Open, start, pause, restart and reset: every component of the segment in chain order, down to
// and including the next sound component; an open imposes this component's buffer size first.
void TMMCustomSoundComponent::WalkInOrder(Walk walk) {
  const ChainOperation operation = kWalkOperations[static_cast<int>(walk)];
  for (TMMDSPComponent* c = SegmentStart(); c; c = c->GetOutput()) {
    // This skip must precede the break below: this is a sound component too, and the walk would
    // otherwise end before reaching anything downstream.
    if (c == this) continue;
    if (walk == Walk::Open) c->SetBufferSize(GetBufferSize());
    (c->*operation)();
    // The next sound component's operation has already walked what lies beneath it.
    if (IsSoundComponent(c)) break;
  }
}

// Close and stop: the next sound component below goes first (it stops pulling), then the
// components of the segment above it in chain order.
void TMMCustomSoundComponent::WalkBelowFirst(Walk walk) {
  const ChainOperation operation = kWalkOperations[static_cast<int>(walk)];
  TMMDSPComponent* below = NextSoundComponent(GetOutput(), TMMLinkSide::Output);
  if (below) (below->*operation)();
  for (TMMDSPComponent* c = SegmentStart(); c && c != below; c = c->GetOutput()) {
    if (c != this && !IsSoundComponent(c)) (c->*operation)();
  }
}

// This component's own part of the walk: the base class's step, not the walk again.
void TMMCustomSoundComponent::RunOwnStep(Walk walk) {
  // The qualified calls bypass virtual dispatch; a plain ChainOpen would enter RunWalk again and
  // never finish.
  switch (walk) {
    case Walk::Open:
      TMMDSPComponent::ChainOpen();
      break;
    case Walk::Close:
      TMMDSPComponent::ChainClose();
      break;
    case Walk::Start:
      TMMDSPComponent::ChainStart();
      break;
    case Walk::Pause:
      TMMDSPComponent::ChainPause();
      break;
    case Walk::Restart:
      TMMDSPComponent::ChainRestart();
      break;
    case Walk::Stop:
      TMMDSPComponent::ChainStop();
      break;
    case Walk::Reset:
      TMMDSPComponent::ChainReset();
      break;
  }
}

void TMMCustomSoundComponent::ChainOpen() {
  RunWalk(Walk::Open);
}
void TMMCustomSoundComponent::ChainClose() {
  RunWalk(Walk::Close);
}
void TMMCustomSoundComponent::ChainStart() {
  RunWalk(Walk::Start);
}
void TMMCustomSoundComponent::ChainPause() {
  RunWalk(Walk::Pause);
}
void TMMCustomSoundComponent::ChainRestart() {
  RunWalk(Walk::Restart);
}
void TMMCustomSoundComponent::ChainStop() {
  RunWalk(Walk::Stop);
}
void TMMCustomSoundComponent::ChainReset() {
  RunWalk(Walk::Reset);
}

// ---------------------------------------------------------------------------------------------
// Worker threads

std::vector<TMMDSPThread*> DSPThreadList() {
  auto& r = Threads();
  std::lock_guard lock(r.mutex);
  return r.members;
}

TMMDSPThread::TMMDSPThread(TMMDSPComponent* component) : component_(component) {
  auto& r = Threads();
  std::lock_guard lock(r.mutex);
  r.members.push_back(this);
}

TMMDSPThread::~TMMDSPThread() {
  Terminate();
  // The join happens without the lock, because the worker takes the same mutex to record its id
  // and in RegisteredWorker; holding it here could deadlock.
  WaitFor();
  auto& r = Threads();
  std::lock_guard lock(r.mutex);
  r.members.erase(std::remove(r.members.begin(), r.members.end(), this), r.members.end());
}

void TMMDSPThread::Resume() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] {
    {
      std::lock_guard lock(Threads().mutex);
      // The thread records its own id before Execute, so RegisteredWorker can match it from the
      // start. Reading thread_ here would race with its assignment in Resume.
      id_ = std::this_thread::get_id();
    }
    Execute();
  });
}

void TMMDSPThread::WaitFor() {
  if (!thread_.joinable()) return;
  // A thread cannot join itself, so a worker that ends its own object is detached instead.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

std::thread::id TMMDSPThread::ThreadId() const {
  std::lock_guard lock(Threads().mutex);
  return id_;
}

void TMMDSPThread::Synchronize(const std::function<void()>& call) {
  mainloop::Send(call);
}

// The registered worker running on the calling thread, or null (the main thread included).
TMMDSPThread* RegisteredWorker() {
  if (mainloop::IsMainThread()) return nullptr;
  auto& r = Threads();
  std::lock_guard lock(r.mutex);
  const auto self = std::this_thread::get_id();
  for (TMMDSPThread* t : r.members) {
    // A thread not started through TMMDSPThread matches no id and gets null, so CallInMainThread
    // runs its call in place.
    if (t->id_ == self) return t;
  }
  return nullptr;
}

void CallInMainThread(const std::function<void(TMMDSPComponent*)>& method,
                      TMMDSPComponent* component) {
  if (TMMDSPThread* worker = RegisteredWorker()) {
    // Capturing by reference works only because Synchronize returns after the call has run.
    worker->Synchronize([&] { method(component); });
    return;
  }
  method(component);
}

void CallInMainThread(MainThreadCall& call) {
  if (RegisteredWorker()) {
    call.Send();
  } else {
    call.RunHere();
  }
}

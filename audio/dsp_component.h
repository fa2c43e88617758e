// The sound-component chain: TMMDSPComponent, TMMCustomSoundComponent, TMMDSPThread and
// CallInMainThread.
//
// Components are linked output to input (Input/Output, always symmetric, never in a cycle) and
// form a chain. Sound is pulled: a consumer calls BufferLoad(header, moreBuffers) on itself, the
// request travels up through the Input links to the head, and each stage processes the delivered
// bytes in place on the way back. After the device has played a buffer, it is pushed down through
// BufferReady. The wave output (a TMMCustomSoundComponent) drives its segment of the chain through
// the walks ChainOpen ... ChainReset, imposing its buffer size on every component at open.
//
// Threads: linking, formats, buffer sizes and the lifecycle walks run on the main thread.
// BufferLoad runs on the consumer's thread (the wave output's worker, the ring buffer's worker);
// BufferReady on the wave output's worker. The base class takes no lock; components with threads
// of their own guard their counters themselves. DSPComponentList and DSPThreadList are
// process-wide and guarded by their own locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/component.h"
#include "platform/dispatcher.h"
#include "platform/error.h"
#include "platform/wave_format.h"
#include "platform/wave_hdr.h"

enum class TMMLinkSide { Input, Output };

class TMMDSPComponent : public TComponent {
 public:
  using TMMBufferEvent = std::function<void(TMMDSPComponent* sender, PWaveHdr header)>;
  using TMMBufferLoadEvent =
      std::function<void(TMMDSPComponent* sender, PWaveHdr header, bool& moreBuffers)>;

  TMMDSPComponent();
  ~TMMDSPComponent() override;

  // Class capabilities: whether the class can have an Input, an Output.
  virtual bool HasInput() const { return true; }
  virtual bool HasOutput() const { return true; }

  // Re-derives the format after a relink.
  virtual void ChainChanged();
  // Clears a link that `partner` is about to lose (run on every registered component).
  virtual void DropStaleLink(TMMDSPComponent* partner, TMMLinkSide side);

  virtual void SetInput(TMMDSPComponent* value);
  virtual TMMDSPComponent* GetInput() const { return input_; }
  TMMDSPComponent* Input() const { return GetInput(); }
  virtual void SetOutput(TMMDSPComponent* value);
  virtual TMMDSPComponent* GetOutput() const { return output_; }
  TMMDSPComponent* Output() const { return GetOutput(); }

  // Hands a format to the component (none clears it).
  void SetWaveFormat(const TWaveFormatEx* format) { DoSetWaveFormat(format); }
  // Stores a private copy and passes it on downstream; overridden by components that react.
  virtual void DoSetWaveFormat(const TWaveFormatEx* format);
  virtual const TWaveFormatEx* GetWaveFormat() const { return waveFormat_.get(); }
  const TWaveFormatEx* WaveFormat() const { return GetWaveFormat(); }

  // RealBufferSize while open, else the requested size.
  virtual int32_t GetBufferSize() const;
  int32_t BufferSize() const { return GetBufferSize(); }
  virtual void SetBufferSize(int32_t bytes);
  int32_t RealBufferSize() const { return realBufferSize_; }

  virtual void ChainOpen();
  virtual void ChainClose();
  virtual void ChainStart();
  virtual void ChainPause() {}
  virtual void ChainRestart() {}
  virtual void ChainStop();
  // Drops buffered data (a seek); nothing in the base.
  virtual void ChainReset() {}

  // Push: fires OnBufferReady, then hands the header to the Output.
  virtual void BufferReady(PWaveHdr header);
  // Pull: fires OnBufferLoad, then asks the Input.
  virtual void BufferLoad(PWaveHdr header, bool& moreBuffers);

  // Store one link only, with no other effect.
  virtual void AttachInput(TMMDSPComponent* value) { input_ = value; }
  virtual void AttachOutput(TMMDSPComponent* value) { output_ = value; }
  // False for this component itself, a class without the needed side, or anything that would
  // close a cycle.
  virtual bool CanConnectInput(TMMDSPComponent* candidate);
  virtual bool CanConnectOutput(TMMDSPComponent* candidate);

  bool IsOpen() const { return isOpen_; }
  bool IsStarted() const { return isStarted_; }

  void SetOnBufferReady(TMMBufferEvent handler) { onBufferReady_ = std::move(handler); }
  void SetOnBufferLoad(TMMBufferLoadEvent handler) { onBufferLoad_ = std::move(handler); }

 protected:
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  // Unlinks both sides: the neighbours drop their links to this component and the one below
  // loses its format. Run by this class's destructor, once every derived part has released
  // what it holds (each derived destructor stops and frees its own work); it calls only the
  // neighbours, which are whole, and this class's own members.
  void DetachFromChain();

  TMMDSPComponent* input_ = nullptr;
  TMMDSPComponent* output_ = nullptr;
  WaveFormatPtr waveFormat_;
  int32_t bufferSize_ = 2048;
  int32_t realBufferSize_ = 2048;
  bool isOpen_ = false;
  bool isStarted_ = false;
  TMMBufferEvent onBufferReady_;
  TMMBufferLoadEvent onBufferLoad_;
};

// The live components, in order of creation.
std::vector<TMMDSPComponent*> DSPComponentList();

// The base of a component that drives its part of the chain (the wave output): its lifecycle
// operations walk the segment from the head (or from the sound component above it) down to the
// next sound component.
class TMMCustomSoundComponent : public TMMDSPComponent {
 public:
  bool HasSoundInput() const { return hasSoundInput_; }

  void ChainOpen() override;
  void ChainClose() override;
  void ChainStart() override;
  void ChainPause() override;
  void ChainRestart() override;
  void ChainStop() override;
  void ChainReset() override;

 private:
  enum class Walk { Open, Close, Start, Pause, Restart, Stop, Reset };
  TMMDSPComponent* SegmentStart();
  void RunWalk(Walk walk);
  void WalkInOrder(Walk walk);
  void WalkBelowFirst(Walk walk);
  void RunOwnStep(Walk walk);

  bool hasSoundInput_ = false;
};

// A worker thread bound to one component. Created suspended (Resume starts it); registered in
// DSPThreadList from construction to destruction. A descendant supplies Execute, which should
// return soon after Terminated() turns true; its destructor must Terminate() and WaitFor() before
// its own members go away.
class TMMDSPThread {
 public:
  explicit TMMDSPThread(TMMDSPComponent* component);
  virtual ~TMMDSPThread();
  TMMDSPThread(const TMMDSPThread&) = delete;
  TMMDSPThread& operator=(const TMMDSPThread&) = delete;

  void Resume();
  void Terminate() { terminated_.store(true, std::memory_order_release); }
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  // Joins the thread (once it was resumed).
  void WaitFor();
  bool Running() const { return thread_.joinable(); }
  std::thread::id ThreadId() const;
  TMMDSPComponent* Component() const { return component_; }
  // Runs `call` on the main thread; the worker waits until it has run.
  void Synchronize(const std::function<void()>& call);

 protected:
  virtual void Execute() = 0;

 private:
  friend TMMDSPThread* RegisteredWorker();

  TMMDSPComponent* component_;
  std::atomic<bool> terminated_{false};
  std::thread thread_;
  std::thread::id id_;  // guarded by the thread list's lock
};

// The live worker threads.
std::vector<TMMDSPThread*> DSPThreadList();

// Runs method(component) on the main thread when called on a registered worker thread (the
// worker waits for it); anywhere else it runs at once on the calling thread.
void CallInMainThread(const std::function<void(TMMDSPComponent*)>& method,
                      TMMDSPComponent* component);
// The same for a call prepared beforehand, so the audio thread allocates nothing (a stage's
// clipping report).
void CallInMainThread(MainThreadCall& call);

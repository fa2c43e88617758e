// The audio path's load hooks: DSPMeterStart and DSPMeterStop mark playback, DSPMeterEnter and
// DSPMeterLeave (or a DSPMeterSection) each stretch of processing. The wave output and the ring
// buffer call them; the DSP load meter (dsp/dsp_meter.h) receives them. Each does nothing while
// no receiver is installed.
//
// Threads: the hooks run on the audio threads and the main thread. The receiver is one atomic
// pointer; a receiver withdraws itself before it is destroyed.
#pragma once

// What receives the hooks.
class DSPMeterHookReceiver {
 public:
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Enter() = 0;
  virtual void Leave() = 0;

 protected:
  ~DSPMeterHookReceiver() = default;
};

// Installs `receiver` when no receiver is installed; answers whether it now receives the hooks.
bool ClaimDSPMeterHooks(DSPMeterHookReceiver* receiver);
// Removes `receiver` when it is the one installed.
void ReleaseDSPMeterHooks(DSPMeterHookReceiver* receiver);
// The installed receiver, or none.
DSPMeterHookReceiver* DSPMeterHooksReceiver();

void DSPMeterStart();
void DSPMeterStop();
void DSPMeterEnter();
void DSPMeterLeave();

// Marks one stretch of work: Enter on construction, Leave on destruction.
class DSPMeterSection {
 public:
  DSPMeterSection() { DSPMeterEnter(); }
  ~DSPMeterSection() { DSPMeterLeave(); }
  DSPMeterSection(const DSPMeterSection&) = delete;
  DSPMeterSection& operator=(const DSPMeterSection&) = delete;
};

/*
 * Forwards playback and processing marks to the receiver in one atomic slot, loading the pointer
 * once per hook so the test and the call agree.
 */
#include "audio/dsp_meter_hooks.h"

#include <atomic>

namespace {
std::atomic<DSPMeterHookReceiver*> gReceiver{nullptr};
}  // namespace

bool ClaimDSPMeterHooks(DSPMeterHookReceiver* receiver) {
  DSPMeterHookReceiver* none = nullptr;
  // A failed exchange writes the current receiver into none, so a repeated claim by the installed
  // one still answers true.
  return gReceiver.compare_exchange_strong(none, receiver) || none == receiver;
}

void ReleaseDSPMeterHooks(DSPMeterHookReceiver* receiver) {
  gReceiver.compare_exchange_strong(receiver, nullptr);
}

DSPMeterHookReceiver* DSPMeterHooksReceiver() {
  return gReceiver.load();
}

void DSPMeterStart() {
  if (DSPMeterHookReceiver* r = gReceiver.load()) r->Start();
}
void DSPMeterStop() {
  if (DSPMeterHookReceiver* r = gReceiver.load()) r->Stop();
}
void DSPMeterEnter() {
  if (DSPMeterHookReceiver* r = gReceiver.load()) r->Enter();
}
void DSPMeterLeave() {
  if (DSPMeterHookReceiver* r = gReceiver.load()) r->Leave();
}

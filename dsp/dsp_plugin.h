// TMMDSPPlugin: a chain stage that hosts one DSP plug-in (a shared library offering one or more
// processing modules; plugins/zub_dsp_plugin.h describes the interface). One module of the
// plug-in is selected and runs on every buffer pulled through the stage.
//
// Life of a slot: empty → LoadPlugin (record made, names known, library not held) → OpenPlugin
// (library held, module pointers bound) → InitModule (selected module ready) → QuitModule →
// UnloadPlugin → empty. The stage processes only while Enabled, the chain is open with 16-bit PCM
// and a record exists; an enabled slot whose selected module is not initialised delivers empty
// buffers. Every call into the plug-in runs under the fault guard: a module that faults fails
// that call only (see dsp_plugin.cpp for what each failure means); a buffer it faulted on goes on
// silent, and the slot counts it.
//
// Threads: BufferLoad runs on the wave output's worker; everything else on the main thread. The
// slot lock serialises loading, binding, unloading, initialising, restarting, quitting and
// processing, so a module is never quit or unloaded while it processes a buffer. SelectModule,
// ConfigModule and ModuleInitialized take no lock: the record and the module flags change only
// on the main thread, and the selected index and the switches are atomics. Config therefore runs
// on the main thread while the module may be processing on the worker. InitModule may also run on
// a helper thread while the main thread keeps its windows drawing (the panel's RunBusy): the
// panel then takes no input, so the main thread leaves the slot alone until it has ended.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/dsp_component.h"
#include "platform/error.h"
#include "plugins/zub_dsp_plugin.h"

ZUB_DECLARE_ERROR(EMMPlugInError);

constexpr int32_t kMaxDSPModules = DSP_MAX_MODULES;

// Which records a plug-in uses, decided by the export that was found.
enum class TDSPLayout { Older, Standard };

// One module entry of a loaded plug-in. Exactly one of the two pointers is set while the plug-in
// is bound.
struct TDSPModule {
  std::string name;  // the module's description
  bool initialized = false;
  MMPlugInDSPModule* oldModule = nullptr;
  winampDSPModule* module = nullptr;
  int32_t oldFrames = 0;  // numSamples last written into the older-layout module
};

// A library loaded with dlopen, closed when its owner lets go.
struct TLibraryCloser {
  void operator()(void* library) const;
};
using TLibraryHandle = std::unique_ptr<void, TLibraryCloser>;

// One loaded plug-in.
struct TPlugInDSP {
  std::string fileName;   // the path as chosen
  TLibraryHandle handle;  // the library, held while bound
  std::string description;
  std::array<TDSPModule, kMaxDSPModules> modules;
  int32_t count = 0;             // 0..kMaxDSPModules
  bool opened = false;           // bound
  const void* header = nullptr;  // the plug-in's header, while bound
  TDSPLayout layout = TDSPLayout::Standard;
};

class TMMDSPPlugin : public TMMDSPComponent {
 public:
  TMMDSPPlugin();
  ~TMMDSPPlugin() override;

  // Processing switch: a plain flag, read by the worker on every buffer.
  bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void SetEnabled(bool value) { enabled_.store(value, std::memory_order_relaxed); }

  // Unloads the current plug-in, then reads the file's header and module names. True when the
  // file is a plug-in (the slot holds its record), false when it is not (the slot is empty; see
  // LoadFailure). The library is tried in a child process first: one that crashes or hangs
  // while loading or answering there is never loaded into this process.
  bool LoadPlugin(const std::string& fileName);
  // Why the last LoadPlugin answered false, in a few words ("cannot open shared object file",
  // "the library crashed while loading (signal 11)", ...); empty after a success.
  const std::string& LoadFailure() const { return loadFailure_; }
  // How long the child process may take over a library (tests shorten it).
  static constexpr int kLoadCheckMs = 5000;
  void SetLoadCheckMs(int ms) { loadCheckMs_ = ms; }
  // Binds the record's modules (loads the library and holds it). Raises "Unable to open Module".
  void OpenPlugin();
  // Quits every initialised module, frees the library and drops the record.
  void UnloadPlugin();
  // Raises "Invalid Module index" without a record or for an index past the last module.
  void SelectModule(int32_t index);
  int32_t SelectedModule() const { return selected_.load(std::memory_order_relaxed); }
  // Calls the selected module's Config while bound; faults inside are ignored.
  void ConfigModule();
  // Binds, initialises the selected module with the slot's format and buffer size, restarts it.
  // Raises "Unable to open Module", "Unable to initialise Module", "Unable to restart Module".
  void InitModule();
  // Hands the current format and buffer size to an initialised older-layout module again and
  // calls its restart function. Raises "Unable to restart Module".
  void RestartModule();
  void QuitModule();
  bool ModuleInitialized() const;

  // Buffers handed to the plug-in while enabled, and those its module faulted on (each went on
  // silent), since the slot was made; any thread.
  uint64_t ProcessedBuffers() const { return processedBuffers_.load(std::memory_order_relaxed); }
  uint64_t FaultedBuffers() const { return faultedBuffers_.load(std::memory_order_relaxed); }
  // Buffers the module answered no samples for (a count of 0 or below), which ends the stream;
  // and the last such count.
  uint64_t EmptiedBuffers() const { return emptiedBuffers_.load(std::memory_order_relaxed); }
  int32_t LastEmptyAnswer() const { return lastEmptyAnswer_.load(std::memory_order_relaxed); }

  // The loaded plug-in (main thread), or null for an empty slot.
  const TPlugInDSP* PlugIn() const { return record_.get(); }

  void DoSetWaveFormat(const TWaveFormatEx* format) override;
  void ChainOpen() override;
  void ChainClose() override;
  void ChainStart() override;
  void ChainStop() override;
  void ChainReset() override;
  void BufferLoad(PWaveHdr header, bool& moreBuffers) override;

 private:
  // The *Locked operations expect the slot lock held.
  TLibraryHandle LoadForBinding() const;
  void OpenPluginLocked(TLibraryHandle& library);
  void UnloadPluginLocked();
  void RestartModuleLocked();
  bool SelectedIndexValid() const;
  // Writes format and buffer length into an older-layout module.
  void WriteOldFormat(MMPlugInDSPModule* module);
  void InitOne(TDSPModule& entry);
  bool RestartOne(TDSPModule& entry);
  void QuitOne(TDSPModule& entry);
  uint32_t ModifyOne(TDSPModule& entry, PWaveHdr header);
  uint32_t Faulted(PWaveHdr header);

  std::mutex lock_;  // the slot lock
  std::atomic<bool> enabled_{true};
  std::atomic<bool> opened_{false};  // the chain is open with a format we process
  bool started_ = false;
  std::atomic<int32_t> selected_{0};
  std::unique_ptr<TPlugInDSP> record_;
  std::string loadFailure_;
  int loadCheckMs_ = kLoadCheckMs;
  std::atomic<uint64_t> processedBuffers_{0};
  std::atomic<uint64_t> faultedBuffers_{0};
  std::atomic<uint64_t> emptiedBuffers_{0};
  std::atomic<int32_t> lastEmptyAnswer_{0};
};

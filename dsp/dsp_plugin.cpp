#include "dsp/dsp_plugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/child_check.h"
#include "platform/fault_guard.h"

// The records must match what plug-ins are built against, at this machine's pointer width.
static_assert(offsetof(winampDSPHeader, description) == sizeof(void*));
static_assert(offsetof(MMPlugInDSPHeader, getModule) == offsetof(winampDSPHeader, getModule));
static_assert(offsetof(winampDSPModule, Config) == 3 * sizeof(void*));
static_assert(offsetof(winampDSPModule, userData) == 7 * sizeof(void*));
static_assert(offsetof(MMPlugInDSPModule, sRate) == 3 * sizeof(void*));
static_assert(offsetof(MMPlugInDSPModule, Restart) ==
              offsetof(MMPlugInDSPModule, Init) + sizeof(void*));
static_assert(offsetof(MMPlugInDSPModule, Quit) ==
              offsetof(MMPlugInDSPModule, ModifySamples) + 3 * sizeof(void*));

namespace {

// Longest plug-in or module name kept; longer texts are cut.
constexpr size_t kMaxTextBytes = 255;
// The DSP panel has no native window to give plug-ins; they get none.
void* const kNoParentWindow = nullptr;
// Without a format, older modules are told 22050 frames per second, mono.
constexpr int kDefaultRate = 22050;
constexpr int kDefaultChannels = 1;

struct HeaderExport {
  const char* name;
  TDSPLayout layout;
};
// Looked up in this order; only the last selects the standard layout.
constexpr HeaderExport kHeaderExports[] = {
    {"winampDSPGetHeader", TDSPLayout::Older},
    {"MMPlugInDSPGetHeader", TDSPLayout::Older},
    {"winampDSPGetHeader2", TDSPLayout::Standard},
};

using HeaderFunction = void* (*)();

// dlopen searches the library path for a bare name; the user chose a file, so a bare name means
// the file in the current directory. RTLD_NOW makes a library with unresolved symbols fail here
// rather than abort the process at its first call. `error` receives the loader's reason.
TLibraryHandle OpenLibrary(const std::string& fileName, std::string* error = nullptr) {
  if (fileName.empty()) {
    if (error) *error = "no file name";
    return nullptr;
  }
  const std::string path = fileName.find('/') == std::string::npos ? "./" + fileName : fileName;
  TLibraryHandle library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!library && error) {
    const char* text = dlerror();
    *error = text ? text : "cannot be loaded";
  }
  return library;
}

HeaderFunction FindHeaderFunction(void* library, TDSPLayout& layout) {
  for (const HeaderExport& e : kHeaderExports) {
    if (void* symbol = dlsym(library, e.name)) {
      layout = e.layout;
      return reinterpret_cast<HeaderFunction>(symbol);
    }
  }
  return nullptr;
}

// Copies a plug-in's text into `out` (zero-terminated, cut at kMaxTextBytes). Runs inside a guard:
// the pointer comes from the plug-in.
void CopyText(const char* text, char (&out)[kMaxTextBytes + 1]) {
  out[0] = '\0';
  if (text == nullptr) return;
  const size_t n = strnlen(text, kMaxTextBytes);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// What a header function answered, read under the guard.
struct HeaderReading {
  void* header = nullptr;
  int version = 0;
  char description[kMaxTextBytes + 1] = {};
};

// Calls the header function and reads the header; false when the plug-in faulted.
bool ReadHeader(HeaderFunction function, HeaderReading& out) {
  return GuardedCall([&] {
    out.header = function();
    if (out.header == nullptr) return;
    // Both layouts' headers start with the version and the description.
    const auto* h = static_cast<const winampDSPHeader*>(out.header);
    out.version = h->version;
    CopyText(h->description, out.description);
  });
}

// getModule(index) of either layout. Runs inside a guard.
void* GetModule(const void* header, TDSPLayout layout, int index) {
  if (layout == TDSPLayout::Older) {
    const auto* h = static_cast<const MMPlugInDSPHeader*>(header);
    return h->getModule != nullptr ? h->getModule(index) : nullptr;
  }
  const auto* h = static_cast<const winampDSPHeader*>(header);
  return h->getModule != nullptr ? h->getModule(index) : nullptr;
}

const char* ModuleDescription(const void* module, TDSPLayout layout) {
  return layout == TDSPLayout::Older ? static_cast<const MMPlugInDSPModule*>(module)->description
                                     : static_cast<const winampDSPModule*>(module)->description;
}

// The record of a library that is a plug-in, or none (with the reason in `error`): header found,
// version 16 or above. Listing stops at the first null module, at kMaxDSPModules, or at a module
// call that faults.
std::unique_ptr<TPlugInDSP> ReadRecord(void* library, const std::string& fileName,
                                       std::string& error) {
  TDSPLayout layout = TDSPLayout::Standard;
  const HeaderFunction function = FindHeaderFunction(library, layout);
  if (function == nullptr) {
    error = "it exports no DSP plug-in header function";
    return nullptr;
  }
  HeaderReading reading;
  if (!ReadHeader(function, reading)) {
    error = "its header function faulted";
    return nullptr;
  }
  if (reading.header == nullptr) {
    error = "its header function answered no header";
    return nullptr;
  }
  if (reading.version < DSP_HDRVER_MIN) {
    error = "its header version " + std::to_string(reading.version) + " is too old";
    return nullptr;
  }
  auto record = std::make_unique<TPlugInDSP>();
  record->fileName = fileName;
  record->description = reading.description;
  record->layout = layout;
  for (int i = 0; i < kMaxDSPModules; ++i) {
    void* module = nullptr;
    char name[kMaxTextBytes + 1] = {};
    const bool completed = GuardedCall([&] {
      module = GetModule(reading.header, layout, i);
      if (module != nullptr) CopyText(ModuleDescription(module, layout), name);
    });
    if (!completed || module == nullptr) break;
    TDSPModule& entry = record->modules[static_cast<size_t>(i)];
    entry.name = name;
    record->count = i + 1;
  }
  return record;
}

// What the child process of LoadPlugin answers.
enum LoadCheckAnswer { kLoadCheckPassed = 0, kLoadCheckRefused = 10 };

// Child process: loads the library and reads its record as LoadPlugin does.
int CheckLoad(void* context) {
  const std::string& fileName = *static_cast<const std::string*>(context);
  TLibraryHandle library = OpenLibrary(fileName);
  std::string error;
  return library && ReadRecord(library.get(), fileName, error) ? kLoadCheckPassed
                                                               : kLoadCheckRefused;
}

}  // namespace

void TLibraryCloser::operator()(void* library) const {
  // Not guarded: a fault inside the loader would leave its lock held.
  dlclose(library);
}

TMMDSPPlugin::TMMDSPPlugin() = default;

TMMDSPPlugin::~TMMDSPPlugin() {
  UnloadPlugin();
}

// main thread
bool TMMDSPPlugin::LoadPlugin(const std::string& fileName) {
  std::lock_guard lock(lock_);
  UnloadPluginLocked();
  loadFailure_.clear();
  // A library's constructors run inside dlopen, where no guard can catch them, and a truncated
  // file faults inside the loader: try it in a child process first.
  const ChildCheck check = RunInChild(CheckLoad, const_cast<std::string*>(&fileName), loadCheckMs_);
  if (check.result == ChildCheck::Hung) {
    loadFailure_ = "the library did not finish loading in " + std::to_string(loadCheckMs_) + " ms";
    return false;
  }
  if (check.result == ChildCheck::Ended) {
    // Loading it here would end the program the same way.
    loadFailure_ = "the library ended the program while loading (exit status " +
                   std::to_string(check.detail) + ")";
    return false;
  }
  if (check.result == ChildCheck::Crashed ||
      (check.result == ChildCheck::Exited && check.detail != kLoadCheckPassed &&
       check.detail != kLoadCheckRefused)) {
    loadFailure_ = "the library crashed while loading";
    if (check.result == ChildCheck::Crashed) {
      loadFailure_ += " (signal " + std::to_string(check.detail) + ")";
    }
    return false;
  }
  TLibraryHandle library = OpenLibrary(fileName, &loadFailure_);
  if (!library) return false;
  // The header is read with a short-lived load of its own; binding loads the library again.
  record_ = ReadRecord(library.get(), fileName, loadFailure_);
  if (record_) loadFailure_.clear();
  return record_ != nullptr;
}

// main thread
void TMMDSPPlugin::OpenPlugin() {
  TLibraryHandle library = LoadForBinding();
  {
    std::lock_guard lock(lock_);
    OpenPluginLocked(library);
  }
  library.reset();  // a library binding did not take is closed outside the lock
  if (record_ && !record_->opened) throw EMMPlugInError("Unable to open Module");
}

// main thread: the library for binding, loaded before the slot lock is taken, so that the audio
// thread never waits on the loader; null when the slot has nothing to bind.
TLibraryHandle TMMDSPPlugin::LoadForBinding() const {
  if (!record_ || record_->opened) return nullptr;
  return OpenLibrary(record_->fileName);
}

// Binds with `library` (from LoadForBinding) and takes it over when binding succeeds; otherwise
// `library` is left for the caller to close once the lock is released.
void TMMDSPPlugin::OpenPluginLocked(TLibraryHandle& library) {
  if (!record_) return;
  TPlugInDSP& r = *record_;
  if (!r.opened) {
    TDSPLayout layout = TDSPLayout::Standard;
    const HeaderFunction function =
        library != nullptr ? FindHeaderFunction(library.get(), layout) : nullptr;
    HeaderReading reading;
    if (function != nullptr && ReadHeader(function, reading) && reading.header != nullptr &&
        reading.version >= DSP_HDRVER_MIN) {
      r.header = reading.header;
      r.layout = layout;
      r.count = 0;
      for (int i = 0; i < kMaxDSPModules; ++i) {
        void* module = nullptr;
        const bool completed = GuardedCall([&] {
          module = GetModule(reading.header, layout, i);
          if (module == nullptr) return;
          if (layout == TDSPLayout::Older) {
            auto* m = static_cast<MMPlugInDSPModule*>(module);
            m->hwndParent = kNoParentWindow;
            m->hDllInstance = library.get();
          } else {
            auto* m = static_cast<winampDSPModule*>(module);
            m->hwndParent = kNoParentWindow;
            m->hDllInstance = library.get();
          }
        });
        if (!completed || module == nullptr) break;
        TDSPModule& entry = r.modules[static_cast<size_t>(i)];
        entry.oldModule =
            layout == TDSPLayout::Older ? static_cast<MMPlugInDSPModule*>(module) : nullptr;
        entry.module =
            layout == TDSPLayout::Standard ? static_cast<winampDSPModule*>(module) : nullptr;
        entry.initialized = false;
        r.count = i + 1;
      }
      r.handle = std::move(library);
      r.opened = true;
    }
    if (!r.opened) r.header = nullptr;
  }
}

// main thread
void TMMDSPPlugin::UnloadPlugin() {
  std::lock_guard lock(lock_);
  UnloadPluginLocked();
}

void TMMDSPPlugin::UnloadPluginLocked() {
  if (!record_) return;
  TPlugInDSP& r = *record_;
  if (r.opened) {
    for (int32_t i = 0; i < r.count; ++i) {
      TDSPModule& entry = r.modules[static_cast<size_t>(i)];
      QuitOne(entry);
      entry.oldModule = nullptr;
      entry.module = nullptr;
    }
    r.header = nullptr;
    r.opened = false;
    r.handle.reset();
  }
  record_.reset();
}

// main thread
void TMMDSPPlugin::SelectModule(int32_t index) {
  if (!record_ || index < 0 || index >= record_->count) {
    throw EMMPlugInError("Invalid Module index");
  }
  selected_.store(index, std::memory_order_relaxed);
}

bool TMMDSPPlugin::SelectedIndexValid() const {
  const int32_t index = SelectedModule();
  return record_ && index >= 0 && index < record_->count;
}

// main thread
void TMMDSPPlugin::ConfigModule() {
  if (!SelectedIndexValid()) return;
  TDSPModule& entry = record_->modules[static_cast<size_t>(SelectedModule())];
  if (MMPlugInDSPModule* m = entry.oldModule) {
    GuardedCall([&] {
      if (m->Config != nullptr) m->Config(m);
    });
  } else if (winampDSPModule* s = entry.module) {
    GuardedCall([&] {
      if (s->Config != nullptr) s->Config(s);
    });
  }
}

// main thread
void TMMDSPPlugin::InitModule() {
  if (!SelectedIndexValid()) return;
  OpenPlugin();
  std::lock_guard lock(lock_);
  TDSPModule& entry = record_->modules[static_cast<size_t>(SelectedModule())];
  InitOne(entry);
  if (!entry.initialized) throw EMMPlugInError("Unable to initialise Module");
  RestartModuleLocked();
}

// main thread
void TMMDSPPlugin::RestartModule() {
  std::lock_guard lock(lock_);
  RestartModuleLocked();
}

void TMMDSPPlugin::RestartModuleLocked() {
  if (!SelectedIndexValid()) return;
  TDSPModule& entry = record_->modules[static_cast<size_t>(SelectedModule())];
  if (!entry.initialized) return;
  if (!RestartOne(entry)) throw EMMPlugInError("Unable to restart Module");
}

// main thread
void TMMDSPPlugin::QuitModule() {
  std::lock_guard lock(lock_);
  if (!SelectedIndexValid()) return;
  TDSPModule& entry = record_->modules[static_cast<size_t>(SelectedModule())];
  QuitOne(entry);
  entry.initialized = false;
}

// main thread
bool TMMDSPPlugin::ModuleInitialized() const {
  return SelectedIndexValid() &&
         record_->modules[static_cast<size_t>(SelectedModule())].initialized;
}

// Runs inside a guard.
void TMMDSPPlugin::WriteOldFormat(MMPlugInDSPModule* module) {
  const TWaveFormatEx* f = WaveFormat();
  const int channels = f != nullptr ? f->nChannels : kDefaultChannels;
  module->sRate = f != nullptr ? static_cast<int>(f->nSamplesPerSec) : kDefaultRate;
  module->nCh = channels;
  module->numSamples = channels > 0 ? BufferSize() / (channels * 2) : 0;
}

void TMMDSPPlugin::InitOne(TDSPModule& entry) {
  if (entry.initialized) return;
  bool initialized = false;
  if (MMPlugInDSPModule* m = entry.oldModule) {
    int32_t frames = 0;
    const bool completed = GuardedCall([&] {
      WriteOldFormat(m);
      frames = m->numSamples;
      if (m->Init != nullptr) initialized = m->Init(m) == 0;
    });
    initialized = completed && initialized;
    if (initialized) entry.oldFrames = frames;
  } else if (winampDSPModule* s = entry.module) {
    const bool completed = GuardedCall([&] {
      if (s->Init != nullptr) initialized = s->Init(s) == 0;
    });
    initialized = completed && initialized;
  }
  entry.initialized = initialized;
}

bool TMMDSPPlugin::RestartOne(TDSPModule& entry) {
  if (!entry.initialized || BufferSize() <= 0) return true;
  MMPlugInDSPModule* m = entry.oldModule;
  if (m == nullptr) return true;  // the standard layout has nothing to restart
  bool restarted = true;
  int32_t frames = 0;
  const bool completed = GuardedCall([&] {
    WriteOldFormat(m);
    frames = m->numSamples;
    if (m->Restart != nullptr) restarted = m->Restart(m) == 0;
  });
  // Once the new length is written the module works with it, whatever Restart answered.
  if (completed) entry.oldFrames = frames;
  return completed && restarted;
}

void TMMDSPPlugin::QuitOne(TDSPModule& entry) {
  if (!entry.initialized) return;
  bool completed = true;
  if (MMPlugInDSPModule* m = entry.oldModule) {
    completed = GuardedCall([&] {
      if (m->Quit != nullptr) m->Quit(m);
    });
  } else if (winampDSPModule* s = entry.module) {
    completed = GuardedCall([&] {
      if (s->Quit != nullptr) s->Quit(s);
    });
  }
  if (completed) entry.initialized = false;
}

// worker thread: a buffer the module faulted on goes on silent, whatever the module left in it,
// so the output neither plays half-processed data nor takes the empty buffer for the end.
uint32_t TMMDSPPlugin::Faulted(PWaveHdr header) {
  faultedBuffers_.fetch_add(1, std::memory_order_relaxed);
  std::memset(header->lpData, 0, header->dwBytesRecorded);
  return header->dwBytesRecorded;
}

// worker thread, slot lock held
uint32_t TMMDSPPlugin::ModifyOne(TDSPModule& entry, PWaveHdr header) {
  const TWaveFormatEx* f = WaveFormat();
  if (!entry.initialized || f == nullptr) return 0;
  const int bits = f->wBitsPerSample;
  const int channels = f->nChannels;
  const int rate = static_cast<int>(f->nSamplesPerSec);
  const uint32_t frameBytes = static_cast<uint32_t>((bits / 8) * channels);
  if (frameBytes == 0) return 0;
  const uint32_t bytes = header->dwBytesRecorded;
  auto* samples = reinterpret_cast<short*>(header->lpData);

  if (MMPlugInDSPModule* m = entry.oldModule) {
    // An older module always works on its fixed length; a shorter buffer would be overrun.
    if (entry.oldFrames < 0 ||
        static_cast<uint64_t>(entry.oldFrames) * frameBytes > header->dwBufferLength) {
      return 0;
    }
    bool called = false;
    const bool completed = GuardedCall([&] {
      if (m->ModifySamples == nullptr) return;
      m->ModifySamples(m, samples);
      called = true;
    });
    if (!completed) return Faulted(header);
    return called ? bytes : 0;
  }
  if (winampDSPModule* s = entry.module) {
    const int frames = static_cast<int>(bytes / frameBytes);
    int result = 0;
    bool called = false;
    const bool completed = GuardedCall([&] {
      if (s->ModifySamples == nullptr) return;
      result = s->ModifySamples(s, samples, frames, bits, channels, rate);
      called = true;
    });
    if (!completed) return Faulted(header);
    if (!called) return 0;
    if (result <= 0) {
      lastEmptyAnswer_.store(result, std::memory_order_relaxed);
      emptiedBuffers_.fetch_add(1, std::memory_order_relaxed);
      return 0;
    }
    const uint64_t produced = static_cast<uint64_t>(result) * frameBytes;
    return static_cast<uint32_t>(std::min<uint64_t>(produced, header->dwBufferLength));
  }
  return 0;
}

void TMMDSPPlugin::DoSetWaveFormat(const TWaveFormatEx* format) {
  if (format != nullptr && (format->wBitsPerSample != 16 || !IsValidPCMFormat(format))) {
    throw EMMPlugInError("Invalid WaveFormat");
  }
  TMMDSPComponent::DoSetWaveFormat(format);
}

// main thread
void TMMDSPPlugin::ChainOpen() {
  const TWaveFormatEx* f = WaveFormat();
  if (!opened_.load(std::memory_order_relaxed) && f != nullptr && f->wBitsPerSample == 16 &&
      IsValidPCMFormat(f)) {
    opened_.store(true, std::memory_order_relaxed);
    OpenPlugin();
  }
  TMMDSPComponent::ChainOpen();
}

// main thread
void TMMDSPPlugin::ChainClose() {
  // The plug-in stays loaded and bound.
  opened_.store(false, std::memory_order_relaxed);
  TMMDSPComponent::ChainClose();
}

// main thread
void TMMDSPPlugin::ChainStart() {
  if (!started_) {
    RestartModule();
    started_ = true;
  }
  TMMDSPComponent::ChainStart();
}

// main thread
void TMMDSPPlugin::ChainStop() {
  started_ = false;
  TMMDSPComponent::ChainStop();
}

// main thread
void TMMDSPPlugin::ChainReset() {
  RestartModule();
  TMMDSPComponent::ChainReset();
}

// worker thread
void TMMDSPPlugin::BufferLoad(PWaveHdr header, bool& moreBuffers) {
  TMMDSPComponent::BufferLoad(header, moreBuffers);
  if (!Enabled() || !opened_.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(lock_);
  if (!record_) return;
  uint32_t bytes = 0;
  processedBuffers_.fetch_add(1, std::memory_order_relaxed);
  if (SelectedIndexValid()) {
    bytes = ModifyOne(record_->modules[static_cast<size_t>(SelectedModule())], header);
  }
  header->dwBytesRecorded = bytes;
}

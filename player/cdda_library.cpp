/*
 * Opens the CDDA library with dlopen and fills a table of function pointers from its exports.
 * OpenCddaLibrary does this for any file and hands out a shared pointer, whose last owner closes
 * the module. LoadCddaLibrary wraps it with a process-wide cache that makes one attempt, remembers
 * a failure as well as a success, and reports the failure through a replaceable box. The cache and
 * the box share one mutex.
 */
#include "player/cdda_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <mutex>

namespace {

const char* const kCannotLoad = "Cannot load CDDA Library !";

std::string UnableToLoad() {
  return std::string("Unable to load ") + kCddaLibraryFile;
}

// A null library alone could mean either not loaded yet or failed, so tried keeps the two apart.
struct ProcessLibrary {
  std::mutex lock;
  bool tried = false;
  CddaLibraryPtr library;
  std::function<void(const std::string&)> errorBox = [](const std::string& message) {
    std::cerr << message << "\n";
  };
};

// Built on first use, so it is ready even when called during the start-up of other static objects.
ProcessLibrary& Process() {
  static ProcessLibrary process;
  return process;
}

// Found through the running executable, not the working directory, so the place the program is
// started from does not matter. An unreadable link gives an empty path.
std::filesystem::path ProgramDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

// The pointer type comes from the table's field and nothing checks it against the export, so a
// field's declaration must match the library's real signature.
template <typename Fn>
bool Resolve(void* module, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(module, name));
  return fn != nullptr;
}

}  // namespace

TCddaLibrary::~TCddaLibrary() {
  if (module) dlclose(module);
}

CddaLibraryPtr OpenCddaLibrary(const std::string& file, std::string& error) {
  // RTLD_NOW: a library with unresolved symbols fails here, not in the middle of playing.
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    error = UnableToLoad();
    return nullptr;
  }
  auto lib = std::make_shared<TCddaLibrary>();
  lib->module = module;  // from here the library is closed with `lib`
  TCddaLibrary& l = *lib;
  // The chain stops at the first export it cannot find. The table is then dropped, which also
  // closes the module, so a caller never gets one with required entries missing.
  const bool ok = Resolve(module, "cdda_Version", l.Version) &&
                  Resolve(module, "cdda_Init", l.Init) && Resolve(module, "cdda_Done", l.Done) &&
                  Resolve(module, "cdda_GetNumDevices", l.GetNumDevices) &&
                  Resolve(module, "cdda_GetDeviceName", l.GetDeviceName) &&
                  Resolve(module, "cdda_GetDriveLetter", l.GetDriveLetter) &&
                  Resolve(module, "cdda_SetDeviceID", l.SetDeviceID) &&
                  Resolve(module, "cdda_SetDeviceType", l.SetDeviceType) &&
                  Resolve(module, "cdda_GetDeviceCaps", l.GetDeviceCaps) &&
                  Resolve(module, "cdda_OpenDevice", l.OpenDevice) &&
                  Resolve(module, "cdda_CloseDevice", l.CloseDevice) &&
                  Resolve(module, "cdda_GetDeviceReady", l.GetDeviceReady) &&
                  Resolve(module, "cdda_GetDeviceStatus", l.GetDeviceStatus) &&
                  Resolve(module, "cdda_ReadTOC", l.ReadTOC) &&
                  Resolve(module, "cdda_ReadCDText", l.ReadCDText) &&
                  Resolve(module, "cdda_FreeCDText", l.FreeCDText) &&
                  Resolve(module, "cdda_ReadISRC", l.ReadISRC) &&
                  Resolve(module, "cdda_SetSpeed", l.SetSpeed) &&
                  Resolve(module, "cdda_LockMedia", l.LockMedia) &&
                  Resolve(module, "cdda_LoadMedia", l.LoadMedia) &&
                  Resolve(module, "cdda_PlayAudio", l.PlayAudio) &&
                  Resolve(module, "cdda_PauseAudio", l.PauseAudio) &&
                  Resolve(module, "cdda_ResumeAudio", l.ResumeAudio) &&
                  Resolve(module, "cdda_StopAudio", l.StopAudio) &&
                  Resolve(module, "cdda_GetPosition", l.GetPosition) &&
                  Resolve(module, "cdda_GetCurrentTrack", l.GetCurrentTrack) &&
                  Resolve(module, "cdda_ReadAudio", l.ReadAudio) &&
                  Resolve(module, "cdda_InitBurstCopy", l.InitBurstCopy) &&
                  Resolve(module, "cdda_ReadAudioBurst", l.ReadAudioBurst) &&
                  Resolve(module, "cdda_DoneBurstCopy", l.DoneBurstCopy) &&
                  Resolve(module, "cdda_InitSyncCopy", l.InitSyncCopy) &&
                  Resolve(module, "cdda_ReadAudioSync", l.ReadAudioSync) &&
                  Resolve(module, "cdda_DoneSyncCopy", l.DoneSyncCopy) &&
                  Resolve(module, "cdda_GetErrorText", l.GetErrorText) &&
                  Resolve(module, "cdda_LoadImage", l.LoadImage);
  if (!ok) {
    error = kCannotLoad;
    return nullptr;
  }
  // Looked up apart from the chain with its result ignored, because this export is optional.
  // ReadCDText in the reader tests the pointer before using it.
  Resolve(module, "cdda_GetCDText", l.GetCDText);
  return lib;
}

CddaLibraryPtr LoadCddaLibrary() {
  auto& p = Process();
  std::function<void(const std::string&)> box;
  std::string error;
  {
    std::lock_guard guard(p.lock);
    // Set before the attempt, tried makes later calls return the stored result, null included,
    // without loading or showing the box again.
    if (p.tried) return p.library;
    p.tried = true;
    const auto local = ProgramDir() / kCddaLibraryFile;
    std::error_code ec;
    // A copy beside the program wins. If it is there but fails to load, that failure stands, and
    // the library path is not tried.
    if (!local.empty() && std::filesystem::exists(local, ec))
      p.library = OpenCddaLibrary(local.string(), error);
    else
      p.library = OpenCddaLibrary(kCddaLibraryFile, error);
    if (p.library) return p.library;
    // The box is copied under the lock and called after it is released. A box that itself calls
    // LoadCddaLibrary or SetCddaErrorBox would otherwise deadlock on the mutex.
    box = p.errorBox;
  }
  if (box) box(error);
  return nullptr;
}

// Has an effect only if set before the first failed load, as the box is shown once. An empty
// function silences the message.
void SetCddaErrorBox(std::function<void(const std::string& message)> box) {
  auto& p = Process();
  std::lock_guard guard(p.lock);
  p.errorBox = std::move(box);
}

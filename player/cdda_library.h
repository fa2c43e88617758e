// The binding to the CD digital-audio library (libzubdae.so), loaded at run time.
//
// LoadCddaLibrary loads it once per process, from the program's own folder first and then from
// the library path, resolves every export by name and keeps it until the process ends.
// OpenCddaLibrary loads a given file the same way; the reader takes either (tests hand it a
// scripted library). Loading happens on the main thread; the resolved table is read-only after.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zubdae/zubdae.h"

// The library's file name, as the program loads it.
inline constexpr const char* kCddaLibraryFile = "libzubdae.so";

// The resolved exports of one loaded library. Unloaded when the last owner lets go.
struct TCddaLibrary {
  TCddaLibrary() = default;
  ~TCddaLibrary();
  TCddaLibrary(const TCddaLibrary&) = delete;
  TCddaLibrary& operator=(const TCddaLibrary&) = delete;

  void* module = nullptr;  // the dlopen handle

  int32_t (*Version)();
  int32_t (*Init)(int32_t* status, uint8_t* option);
  int32_t (*Done)(int32_t* handle);
  int32_t (*GetNumDevices)(int32_t handle);
  int32_t (*GetDeviceName)(int32_t handle, int32_t index, char* buffer, int32_t size);
  int32_t (*GetDriveLetter)(int32_t handle, int32_t index, char* buffer);
  int32_t (*SetDeviceID)(int32_t handle, int32_t index);
  int32_t (*SetDeviceType)(int32_t handle, uint8_t type, int32_t reserved);
  int32_t (*GetDeviceCaps)(int32_t handle, int32_t* caps);
  int32_t (*OpenDevice)(int32_t handle, int32_t mode);
  int32_t (*CloseDevice)(int32_t handle);
  int32_t (*GetDeviceReady)(int32_t handle);
  int32_t (*GetDeviceStatus)(int32_t handle);
  int32_t (*ReadTOC)(int32_t handle, CDTOC* toc);
  int32_t (*ReadCDText)(int32_t handle, CDTextInfo* info);
  int32_t (*FreeCDText)(int32_t handle, CDTextInfo* info);
  int32_t (*ReadISRC)(int32_t handle, int32_t track, char* buffer);
  int32_t (*SetSpeed)(int32_t handle, int32_t speed);
  int32_t (*LockMedia)(int32_t handle, int32_t lock);
  int32_t (*LoadMedia)(int32_t handle, int32_t load);
  int32_t (*PlayAudio)(int32_t handle, int32_t firstSector, int32_t sectorCount);
  int32_t (*PauseAudio)(int32_t handle);
  int32_t (*ResumeAudio)(int32_t handle);
  int32_t (*StopAudio)(int32_t handle);
  int32_t (*GetPosition)(int32_t handle, PackedMSF* absolute);
  int32_t (*GetCurrentTrack)(int32_t handle);
  int32_t (*ReadAudio)(int32_t handle, void* buffer, int32_t firstSector, int32_t count);
  int32_t (*InitBurstCopy)(int32_t handle, int32_t perRead, int32_t first, int32_t count);
  int32_t (*ReadAudioBurst)(int32_t handle, void* buffer);
  int32_t (*DoneBurstCopy)(int32_t handle);
  int32_t (*InitSyncCopy)(int32_t handle, int32_t perRead, int32_t first, int32_t count);
  int32_t (*ReadAudioSync)(int32_t handle, void* buffer);
  int32_t (*DoneSyncCopy)(int32_t handle);
  int32_t (*GetErrorText)(int32_t code, char* buffer, int32_t size);
  int32_t (*LoadImage)(const char* path);
  // Libraries older than CD-Text support lack it: nullptr then.
  int32_t (*GetCDText)(int32_t handle, const CDTextInfo* info, int32_t track, int32_t field,
                       char* buffer, int32_t size) = nullptr;
};

using CddaLibraryPtr = std::shared_ptr<const TCddaLibrary>;

// Loads `file` (a path, or a bare name looked up on the library path). On failure returns
// nullptr with the message in `error`: "Unable to load libzubdae.so" when the file cannot be
// loaded, "Cannot load CDDA Library !" when it lacks cdda_Version or any other export.
CddaLibraryPtr OpenCddaLibrary(const std::string& file, std::string& error);

// The process's library (main thread): loaded on the first call, from the program's folder,
// then the library path. nullptr when it cannot be loaded; the failure is then shown through
// the error box once, and every later call answers nullptr again without retrying.
CddaLibraryPtr LoadCddaLibrary();

// Where LoadCddaLibrary shows its failure. The default writes the message to stderr; the
// application replaces it with a message box before anything loads the library.
void SetCddaErrorBox(std::function<void(const std::string& message)> box);

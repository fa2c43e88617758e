// A scripted CDDA library for tests: every cdda_ export, over a made-up disc, with failures the
// test asks for through the scripted_ exports.
//
// Disc: two audio tracks (sectors 0..299 and 300..499). Each sector is filled with its own
// number as 16-bit samples. Three devices; GetDeviceName can be made to fail for one of them.
// The table of contents can be made unreadable. Reads can be made to fail from a chosen call on,
// and a hook runs inside each read so a test can act while the read is in progress. The drive can
// refuse to open, and stand without a disc (not ready) until a disc is loaded through the tray.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "zubdae/zubdae.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kReadFailure = 4711;
constexpr int32_t kSectors = 500;

struct State {
  int failingNameIndex = -1;
  int lastDeviceID = -1;
  void (*hook)(void*) = nullptr;
  void* hookContext = nullptr;
  int32_t trackCount = 2;
  bool failTOC = false;
  bool failOpen = false;
  bool ready = true;
  int32_t perRead = 0;
  int32_t next = 0;
  int32_t end = 0;
} state;
// Reads run on the reader's thread while a test moves the failure from its own.
std::atomic<int> failReadFrom{-1};  // read call number from which reads fail; -1 never
std::atomic<int> reads{0};

void Fill(void* buffer, int32_t first, int32_t count) {
  auto* out = static_cast<int16_t*>(buffer);
  for (int32_t s = 0; s < count; ++s)
    for (int i = 0; i < ZUBDAE_SECTOR_BYTES / 2; ++i)
      *out++ = static_cast<int16_t>(first + s);
}

int32_t Read(void* buffer, int32_t first, int32_t count) {
  const int call = reads++;
  if (state.hook) state.hook(state.hookContext);
  const int failFrom = failReadFrom.load();
  if (failFrom >= 0 && call >= failFrom) return kReadFailure;
  if (first < 0 || first + count > kSectors) return ZUBDAE_E_RANGE;
  Fill(buffer, first, count);
  return 0;
}

PackedMSF Msf(int32_t frames) {
  return PackedMSF{static_cast<uint8_t>(frames / 4500), static_cast<uint8_t>(frames / 75 % 60),
                   static_cast<uint8_t>(frames % 75), 0};
}

}  // namespace

EXPORT void scripted_Reset() {
  state = State{};
  failReadFrom = -1;
  reads = 0;
}
EXPORT void scripted_FailDeviceName(int index) {
  state.failingNameIndex = index;
}
EXPORT void scripted_FailReadsFrom(int call) {
  failReadFrom = call;
}
EXPORT void scripted_SetReadHook(void (*hook)(void*), void* context) {
  state.hook = hook;
  state.hookContext = context;
}
EXPORT int scripted_LastDeviceID() {
  return state.lastDeviceID;
}
EXPORT int scripted_Reads() {
  return reads.load();
}
EXPORT void scripted_SetTrackCount(int32_t count) {
  state.trackCount = count;
}
EXPORT void scripted_FailTOC(int fail) {
  state.failTOC = fail != 0;
}
EXPORT void scripted_FailOpen(int fail) {
  state.failOpen = fail != 0;
}
EXPORT void scripted_SetReady(int ready) {
  state.ready = ready != 0;
}

#ifndef SCRIPTED_WITHOUT_VERSION
EXPORT int32_t cdda_Version() {
  return 1;
}
#endif
EXPORT int32_t cdda_Init(int32_t* status, uint8_t*) {
  *status = 0;
  return 7;
}
EXPORT int32_t cdda_Done(int32_t* handle) {
  *handle = 0;
  return 0;
}
EXPORT int32_t cdda_GetNumDevices(int32_t) {
  return 3;
}
EXPORT int32_t cdda_GetDeviceName(int32_t, int32_t index, char* buffer, int32_t size) {
  if (index == state.failingNameIndex) return ZUBDAE_E_DEVICE;
  std::snprintf(buffer, static_cast<size_t>(size), "Scripted drive %d", index);
  return 0;
}
EXPORT int32_t cdda_GetDriveLetter(int32_t, int32_t index, char* buffer) {
  std::snprintf(buffer, ZUBDAE_NAME_SIZE, "/dev/scripted%d", index);
  return 0;
}
EXPORT int32_t cdda_SetDeviceID(int32_t, int32_t index) {
  state.lastDeviceID = index;
  return 0;
}
EXPORT int32_t cdda_SetDeviceType(int32_t, uint8_t, int32_t) {
  return 0;
}
EXPORT int32_t cdda_GetDeviceCaps(int32_t, int32_t* caps) {
  *caps = 0;
  return 0;
}
EXPORT int32_t cdda_OpenDevice(int32_t, int32_t) {
  return state.failOpen ? ZUBDAE_E_OPEN_FAILED : 0;
}
EXPORT int32_t cdda_CloseDevice(int32_t) {
  return 0;
}
EXPORT int32_t cdda_GetDeviceReady(int32_t) {
  return state.ready ? 0 : ZUBDAE_E_NOT_READY;
}
EXPORT int32_t cdda_GetDeviceStatus(int32_t) {
  return state.ready ? ZUBDAE_STATUS_STOPPED : ZUBDAE_STATUS_DOOR_OPEN;
}
EXPORT int32_t cdda_ReadTOC(int32_t, CDTOC* toc) {
  if (state.failTOC) return ZUBDAE_E_NO_TOC;
  std::memset(toc, 0, sizeof *toc);
  toc->Count = state.trackCount;
  toc->Entries[0].Start = Msf(150);
  toc->Entries[0].Length = Msf(300);
  toc->Entries[0].TrackType = 1;
  toc->Entries[1].Start = Msf(450);
  toc->Entries[1].Length = Msf(199);
  toc->Entries[1].TrackType = 1;
  return 0;
}
EXPORT int32_t cdda_ReadCDText(int32_t, CDTextInfo*) {
  return ZUBDAE_E_UNSUPPORTED;
}
EXPORT int32_t cdda_FreeCDText(int32_t, CDTextInfo*) {
  return 0;
}
#ifndef SCRIPTED_WITHOUT_ISRC
EXPORT int32_t cdda_ReadISRC(int32_t, int32_t, char* buffer) {
  buffer[0] = '\0';
  return 0;
}
#endif
EXPORT int32_t cdda_SetSpeed(int32_t, int32_t) {
  return 0;
}
EXPORT int32_t cdda_LockMedia(int32_t, int32_t) {
  return 0;
}
EXPORT int32_t cdda_LoadMedia(int32_t, int32_t load) {
  state.ready = load != 0;
  return 0;
}
EXPORT int32_t cdda_PlayAudio(int32_t, int32_t, int32_t) {
  return ZUBDAE_E_UNSUPPORTED;
}
EXPORT int32_t cdda_PauseAudio(int32_t) {
  return ZUBDAE_E_UNSUPPORTED;
}
EXPORT int32_t cdda_ResumeAudio(int32_t) {
  return ZUBDAE_E_UNSUPPORTED;
}
EXPORT int32_t cdda_StopAudio(int32_t) {
  return 0;
}
EXPORT int32_t cdda_GetPosition(int32_t, PackedMSF*) {
  return ZUBDAE_E_UNSUPPORTED;
}
EXPORT int32_t cdda_GetCurrentTrack(int32_t) {
  return 0;
}
EXPORT int32_t cdda_ReadAudio(int32_t, void* buffer, int32_t first, int32_t count) {
  return Read(buffer, first, count);
}
EXPORT int32_t cdda_InitBurstCopy(int32_t, int32_t perRead, int32_t first, int32_t count) {
  state.perRead = perRead;
  state.next = first;
  state.end = first + count;
  return 0;
}
EXPORT int32_t cdda_ReadAudioBurst(int32_t, void* buffer) {
  const int32_t n = state.end - state.next < state.perRead ? state.end - state.next : state.perRead;
  const int32_t rc = Read(buffer, state.next, n);
  state.next += n;
  return rc;
}
EXPORT int32_t cdda_DoneBurstCopy(int32_t) {
  return 0;
}
EXPORT int32_t cdda_InitSyncCopy(int32_t h, int32_t perRead, int32_t first, int32_t count) {
  return cdda_InitBurstCopy(h, perRead, first, count);
}
EXPORT int32_t cdda_ReadAudioSync(int32_t h, void* buffer) {
  return cdda_ReadAudioBurst(h, buffer);
}
EXPORT int32_t cdda_DoneSyncCopy(int32_t) {
  return 0;
}
EXPORT int32_t cdda_GetErrorText(int32_t code, char* buffer, int32_t size) {
  if (code != kReadFailure) return ZUBDAE_E_ARGUMENT;
  std::snprintf(buffer, static_cast<size_t>(size), "Scripted read failure");
  return 0;
}
EXPORT int32_t cdda_LoadImage(const char*) {
  return ZUBDAE_E_UNSUPPORTED;
}

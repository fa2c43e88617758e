// libzubdae: the cdda_ functions over libcdio and libcdio-paranoia.
//
// Handles are small integers naming an Instance in a process-wide table. Each Instance has its
// own lock, taken by every call on it, so a copy ended from one thread waits for a read running
// on another. The virtual drive is process-wide, like a real drive: one disc, one tray, shared by
// every handle. Its lock is taken after an Instance's lock, never the other way round.
#include "zubdae/zubdae.h"

#include <cdio/cdio.h>
// cdio.h first: the other headers use its types.
#include <cdio/audio.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>
#include <cdio/mmc_ll_cmds.h>
#include <cdio/track.h>
#include <cdio/util.h>
#define DO_NOT_WANT_PARANOIA_COMPATIBILITY
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zubdae/cd_text.h"
#include "zubdae/image.h"

// C linkage keeps the exported names unmangled, and default visibility keeps them exported even
// when the library is built with hidden symbols.
#define ZUBDAE_EXPORT extern "C" __attribute__((visibility("default")))

namespace zubdae {
namespace {

// The player hands back a 32-byte record it allocated itself.
static_assert(sizeof(CDTextInfo) == 32);

// Two seconds at 75 frames a second: the gap between a sector number, counted from 0, and the
// absolute disc time that a table of contents carries. Sector 0 is therefore at 00:02:00.
constexpr int32_t kLeadIn = 150;
// Retry limit given to paranoia for a sector. Together with clearing the never-skip mode in
// InitCopy, it lets a sync read end on a damaged sector.
constexpr int kSyncRetries = 20;
constexpr uint8_t kLastDeviceType = 23;
const char* const kVirtualName = "zub virtual drive";

// The virtual drive: its disc and tray, shared by the whole process.
struct VirtualDrive {
  // Guards the three fields below. Callers hold it briefly and copy the disc pointer out, so that
  // opening an image does not block other handles.
  std::mutex lock;
  std::shared_ptr<const DiscImage> disc;
  bool trayOpen = false;
  // Counts handles, not calls: LockMedia returns early when a handle's state would not change, and
  // ReleaseLock gives a handle's share back when its device closes.
  int lockCount = 0;  // handles holding the tray locked
};

// A function-local static is built on first use, and the language makes that construction
// thread-safe, so it does not depend on the initialisation order of other globals.
VirtualDrive& Virtual() {
  static VirtualDrive drive;
  return drive;
}

struct Device {
  std::string name;
  std::string node;  // empty for the virtual drive
  bool isVirtual = false;
};

// A handle runs one copy at a time, and the read and done calls must name the same kind as the
// init call that started it.
enum class Copy { None, Burst, Sync };

// State behind one handle. For a physical drive `cdio` lives from OpenDevice to CloseDevice. For
// the virtual drive `open` can be true while `cdio` is null, because Media opens the image on
// first need and drops it when the disc goes. `cdda` and `paranoia` are set during a sync copy and
// depend on `cdio`, so they must be released before it.
struct Instance {
  std::mutex lock;
  std::vector<Device> devices;
  int32_t current = -1;
  uint8_t type = 0;
  bool open = false;
  bool locked = false;
  CdIo_t* cdio = nullptr;
  std::shared_ptr<const DiscImage> disc;  // the image `cdio` reads, on the virtual drive
  Copy copy = Copy::None;
  // Sectors per read of the running copy; the last read may be shorter.
  int32_t perRead = 0;
  // The copy covers sectors from `next` up to but not including `end`. A successful read moves
  // `next` forward, and the copy is used up when the two meet.
  int32_t next = 0;
  int32_t end = 0;
  cdrom_drive_t* cdda = nullptr;
  cdrom_paranoia_t* paranoia = nullptr;
  // Texts stay here until FreeCDText or the end of the Instance, so they can still be queried
  // after the disc is changed or the device is closed.
  std::map<int32_t, CdText> texts;  // by CDTextInfo::Id
  // Starts at 1 so that Id 0, which a zeroed CDTextInfo has, can mean that nothing is held.
  int32_t nextText = 1;

  // Null until SetDeviceID has picked a device, as `current` starts at -1. The pointer leads into
  // `devices`, which Init fills before the handle is published.
  const Device* CurrentDevice() const {
    return current >= 0 && current < static_cast<int32_t>(devices.size())
               ? &devices[static_cast<size_t>(current)]
               : nullptr;
  }
};

// Numbers are handed out upwards from 1 and not reused when a handle ends, so a stale handle does
// not reach a newer Instance. Done writes 0 back to its caller, a value that has no entry.
struct Handles {
  std::mutex lock;
  std::map<int32_t, std::shared_ptr<Instance>> live;
  int32_t next = 1;
};

Handles& Table() {
  static Handles table;
  return table;
}

// Returns a shared pointer, so the Instance outlives a Done on another thread that removes it from
// the table. The table lock is dropped on return, before the caller waits for the Instance's own
// lock; a long read on one handle thus does not hold up lookups of others.
std::shared_ptr<Instance> Find(int32_t handle) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.live.find(handle);
  return it == t.live.end() ? nullptr : it->second;
}

// libcdio reports to stderr by default; the library's callers get error codes instead.
void QuietLog(cdio_log_level_t, const char*) {}

// The log handler is a process-wide libcdio setting. Both Init and LoadImage call this, because an
// image may be loaded before there is a handle.
void InstallQuietLog() {
  static std::once_flag once;
  std::call_once(once, [] { cdio_log_set_handler(QuietLog); });
}

// Paranoia works on top of the cdda drive, so it is freed first. The cdda drive is closed without
// destroying the CdIo_t under it, which still belongs to the Instance and is destroyed by
// CloseMedia. Null pointers are skipped and cleared afterwards, so this also serves a
// half-finished setup in InitCopy and may be called twice.
void EndSync(Instance& in) {
  if (in.paranoia) cdio_paranoia_free(in.paranoia);
  if (in.cdda) cdio_cddap_close_no_free_cdio(in.cdda);
  in.paranoia = nullptr;
  in.cdda = nullptr;
}

void EndCopy(Instance& in) {
  EndSync(in);
  in.copy = Copy::None;
}

// Must run while `current` still names the locked device and, for a physical drive, while `cdio`
// is still open, since the unlock command goes through it. The result of that command is ignored:
// `locked` is cleared either way so that closing can go on.
void ReleaseLock(Instance& in) {
  if (!in.locked) return;
  in.locked = false;
  const Device* dev = in.CurrentDevice();
  if (dev && dev->isVirtual) {
    std::lock_guard guard(Virtual().lock);
    --Virtual().lockCount;
  } else if (in.cdio) {
    mmc_prevent_allow_medium_removal(in.cdio, false, false, 0);
  }
}

// The order matters: the copy objects use `cdio`, and `cdio` reads files that the DiscImage keeps
// in its private folder. Dropping `disc` first could remove that folder while the handle is still
// open.
void CloseMedia(Instance& in) {
  EndCopy(in);
  if (in.cdio) cdio_destroy(in.cdio);
  in.cdio = nullptr;
  in.disc.reset();
}

// The lock is released before the media, because CloseMedia destroys the handle through which a
// physical drive is unlocked. Calling it on a closed device does no harm, which SetDeviceID and
// Done rely on.
void CloseDevice(Instance& in) {
  ReleaseLock(in);
  CloseMedia(in);
  in.open = false;
}

// The libcdio handle on the current device's disc, reopened when the virtual drive's disc has
// changed. ZUBDAE_E_NOT_READY while the tray is open or the drive is empty.
int32_t Media(Instance& in, CdIo_t*& cdio) {
  const Device* dev = in.CurrentDevice();
  if (!dev) return ZUBDAE_E_DEVICE;
  if (!in.open) return ZUBDAE_E_NOT_OPEN;
  if (dev->isVirtual) {
    std::shared_ptr<const DiscImage> disc;
    {
      // Only the pointer is taken under the drive's lock. The local copy keeps the image alive if
      // LoadImage replaces it before Open is called below.
      std::lock_guard guard(Virtual().lock);
      if (!Virtual().trayOpen) disc = Virtual().disc;
    }
    if (!disc) {
      // An opened tray also ends a running copy here, as CloseMedia goes through EndCopy. This
      // happens at the handle's next call to Media, not at the moment the tray opens.
      if (in.cdio) CloseMedia(in);
      return ZUBDAE_E_NOT_READY;
    }
    // Compares identity, not path. After a change the old handle and its copy are closed before
    // the new image is opened. If Open fails, `in.disc` stays empty, so the next call tries again.
    if (disc != in.disc) {
      CloseMedia(in);
      in.cdio = disc->Open();
      if (!in.cdio) return ZUBDAE_E_NOT_READY;
      in.disc = disc;
    }
  } else if (!in.cdio) {
    return ZUBDAE_E_NOT_OPEN;
  }
  cdio = in.cdio;
  return 0;
}

// Splits a frame count at 75 frames a second and 4500 a minute. For example 20000 gives minute 4,
// second 266 % 60 = 26 and frame 50. It adds no lead-in, so it serves lengths as well; callers add
// kLeadIn for absolute positions.
PackedMSF ToMsf(int32_t frames) {
  PackedMSF msf{};
  msf.Minute = static_cast<uint8_t>(frames / 4500);
  msf.Second = static_cast<uint8_t>((frames / 75) % 60);
  msf.Frame = static_cast<uint8_t>(frames % 75);
  return msf;
}

// Unlike ToMsf, libcdio's conversion adds the 150-frame offset itself and yields BCD digits, the
// form the play command takes. Sector 0 becomes 00:02:00.
msf_t ToCdioMsf(int32_t lsn) {
  msf_t msf;
  cdio_lsn_to_msf(lsn, &msf);
  return msf;
}

// The end is exclusive, so with the lead-out at 1000, first 990 and count 10 pass, while count 11
// is refused. The sum is made in 64 bits because two large int32_t values could overflow. Once
// this has passed, `first + count` fits in an int32_t, which InitCopy and PlayAudio depend on. A
// count of 0 passes.
int32_t CheckRange(CdIo_t* cdio, int32_t first, int32_t count) {
  const lsn_t leadout = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
  if (first < 0 || count < 0 || leadout == CDIO_INVALID_LSN ||
      static_cast<int64_t>(first) + count > leadout)
    return ZUBDAE_E_RANGE;
  return 0;
}

// Jitter-correction failures seen by the running paranoia read on this thread.
thread_local int tSyncFailures = 0;

// The callback receives no user pointer, so it reports through the thread-local counter, which
// ReadCopy clears before each sector. It runs inside the paranoia call, on the reading thread.
void SyncCallback(long, paranoia_cb_mode_t mode) {
  if (mode == PARANOIA_CB_READERR || mode == PARANOIA_CB_SKIP) ++tSyncFailures;
}

// Common entry for calls on a handle: looks it up, takes its lock and runs `fn` under it. The
// mutex is not recursive, so `fn` must not call another cdda_ function on the same handle, or it
// would deadlock.
template <typename Fn>
int32_t WithInstance(int32_t handle, Fn&& fn) {
  auto in = Find(handle);
  if (!in) return ZUBDAE_E_HANDLE;
  std::lock_guard guard(in->lock);
  return fn(*in);
}

struct ErrorText {
  int32_t code;
  const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {ZUBDAE_OK, "No error"},
    {ZUBDAE_E_HANDLE, "Invalid CDDA library handle"},
    {ZUBDAE_E_ARGUMENT, "Invalid argument"},
    {ZUBDAE_E_DEVICE, "No such CD device"},
    {ZUBDAE_E_NOT_OPEN, "The CD device is not open"},
    {ZUBDAE_E_OPEN_FAILED, "The CD device cannot be opened"},
    {ZUBDAE_E_NOT_READY, "No disc in the drive, or the tray is open"},
    {ZUBDAE_E_READ, "The drive failed to read the disc"},
    {ZUBDAE_E_RANGE, "Sectors outside the disc or past the end of the copy"},
    {ZUBDAE_E_NO_COPY, "No copy of that kind was started"},
    {ZUBDAE_E_COPY_ACTIVE, "A copy is already running"},
    {ZUBDAE_E_LOCKED, "The tray is locked"},
    {ZUBDAE_E_DRIVE, "The drive refused the command"},
    {ZUBDAE_E_UNSUPPORTED, "The device does not support this function"},
    {ZUBDAE_E_NO_TOC, "The table of contents cannot be read"},
    {ZUBDAE_E_SYNC, "Jitter correction cannot be set up for this disc"},
    {ZUBDAE_E_NO_CDTEXT, "The disc carries no CD-Text"},
    {ZUBDAE_E_IMAGE_MISSING, "Disc image not found"},
    {ZUBDAE_E_IMAGE_NOT_FILE, "Disc image is not a regular file"},
    {ZUBDAE_E_IMAGE_EMPTY, "Disc image is empty"},
    {ZUBDAE_E_IMAGE_FORMAT, "Disc image format not recognised (use .cue, .toc or .nrg)"},
    {ZUBDAE_E_IMAGE_CUE, "Cue sheet is not valid"},
    {ZUBDAE_E_IMAGE_DATA, "A data file named by the disc image cannot be opened"},
    {ZUBDAE_E_IMAGE_TRUNCATED, "Disc image data is truncated"},
    {ZUBDAE_E_IMAGE_TOC, "Disc image has no valid table of contents"},
    {ZUBDAE_E_IMAGE_SETUP, "Disc image cannot be prepared for reading"},
    {ZUBDAE_E_IMAGE_CUE_LINE, "Cue sheet has a line longer than 4095 bytes"},
};

// Cuts the text to fit and adds the terminator: five bytes into a buffer of size 4 leave three
// bytes and a zero. `size` must be at least 1, since `size - 1` is converted to an unsigned type
// and 0 would turn into a huge limit; callers check it or pass a constant.
void CopyText(const std::string& text, char* buffer, int32_t size) {
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// The virtual drive goes last, after the physical ones, so the list has at least one entry. A
// physical drive that cannot be opened or identified is still listed, under its node name.
std::vector<Device> ScanDevices(bool virtualOnly) {
  std::vector<Device> devices;
  if (!virtualOnly) {
    char** nodes = cdio_get_devices(DRIVER_DEVICE);
    for (char** n = nodes; n && *n; ++n) {
      Device d;
      d.node = *n;
      d.name = *n;
      if (CdIo_t* cdio = cdio_open(*n, DRIVER_DEVICE)) {
        cdio_hwinfo_t hw{};
        if (cdio_get_hwinfo(cdio, &hw)) {
          std::string name = std::string(hw.psz_vendor) + " " + hw.psz_model;
          // Trims trailing blanks. When the name is all blanks, find_last_not_of returns npos, and
          // npos + 1 wraps to 0, so the whole string is erased and the node name set above stays.
          name.erase(name.find_last_not_of(' ') + 1);
          if (!name.empty()) d.name = name;
        }
        cdio_destroy(cdio);
      }
      devices.push_back(d);
    }
    if (nodes) cdio_free_device_list(nodes);
  }
  devices.push_back({kVirtualName, "", true});
  return devices;
}

}  // namespace
}  // namespace zubdae

using namespace zubdae;

ZUBDAE_EXPORT int32_t cdda_Version(void) {
  return ZUBDAE_VERSION;
}

ZUBDAE_EXPORT int32_t cdda_Init(int32_t* status, uint8_t* option) {
  InstallQuietLog();
  const bool virtualOnly = option && (*option & ZUBDAE_OPTION_VIRTUAL_ONLY);
  auto in = std::make_shared<Instance>();
  // Scanning opens the drives and can take a while, so it is done before the table lock is taken.
  in->devices = ScanDevices(virtualOnly);
  auto& t = Table();
  std::lock_guard guard(t.lock);
  const int32_t handle = t.next++;
  t.live[handle] = in;
  if (status) *status = 0;
  return handle;
}

ZUBDAE_EXPORT int32_t cdda_Done(int32_t* handle) {
  if (!handle) return ZUBDAE_E_ARGUMENT;
  std::shared_ptr<Instance> in;
  {
    auto& t = Table();
    std::lock_guard guard(t.lock);
    auto it = t.live.find(*handle);
    if (it == t.live.end()) return ZUBDAE_E_HANDLE;
    in = it->second;
    // Once the entry is gone, new calls with this number fail with ZUBDAE_E_HANDLE. The table lock
    // is released before the Instance's lock is awaited, so a read still running here does not
    // block other handles.
    t.live.erase(it);
  }
  std::lock_guard guard(in->lock);
  CloseDevice(*in);
  *handle = 0;
  return 0;
}

ZUBDAE_EXPORT int32_t cdda_GetNumDevices(int32_t handle) {
  auto in = Find(handle);
  // The result is a count, so an invalid handle gives -1 and not an error code.
  if (!in) return -1;
  std::lock_guard guard(in->lock);
  return static_cast<int32_t>(in->devices.size());
}

ZUBDAE_EXPORT int32_t cdda_GetDeviceName(int32_t handle, int32_t index, char* buffer,
                                         int32_t size) {
  return WithInstance(handle, [&](Instance& in) {
    if (!buffer || size <= 0) return ZUBDAE_E_ARGUMENT;
    if (index < 0 || index >= static_cast<int32_t>(in.devices.size())) return ZUBDAE_E_DEVICE;
    CopyText(in.devices[static_cast<size_t>(index)].name, buffer, size);
    return 0;
  });
}

ZUBDAE_EXPORT int32_t cdda_GetDriveLetter(int32_t handle, int32_t index, char* buffer) {
  return WithInstance(handle, [&](Instance& in) {
    if (!buffer) return ZUBDAE_E_ARGUMENT;
    if (index < 0 || index >= static_cast<int32_t>(in.devices.size())) return ZUBDAE_E_DEVICE;
    const Device& dev = in.devices[static_cast<size_t>(index)];
    std::string node = dev.node;
    if (dev.isVirtual) {
      std::lock_guard guard(Virtual().lock);
      // The virtual drive reports the path of its image, even with the tray open, and an empty
      // string when it has no disc.
      if (Virtual().disc) node = Virtual().disc->Path();
    }
    // No size is passed in, so the caller's buffer must hold ZUBDAE_NAME_SIZE bytes. Longer paths
    // are cut.
    CopyText(node, buffer, ZUBDAE_NAME_SIZE);
    return 0;
  });
}

ZUBDAE_EXPORT int32_t cdda_SetDeviceID(int32_t handle, int32_t index) {
  return WithInstance(handle, [&](Instance& in) {
    if (index < 0 || index >= static_cast<int32_t>(in.devices.size())) return ZUBDAE_E_DEVICE;
    if (index != in.current) {
      // Closes the old device before `current` moves, since ReleaseLock looks up the locked device
      // through it. Choosing the same index again leaves the device open and a copy running.
      CloseDevice(in);
      in.current = index;
    }
    return 0;
  });
}

ZUBDAE_EXPORT int32_t cdda_SetDeviceType(int32_t handle, uint8_t type, int32_t) {
  return WithInstance(handle, [&](Instance& in) {
    if (type > kLastDeviceType) return ZUBDAE_E_ARGUMENT;
    // libcdio speaks MMC to every drive, so the command set is recorded, not switched.
    in.type = type;
    return 0;
  });
}

ZUBDAE_EXPORT int32_t cdda_GetDeviceCaps(int32_t handle, int32_t* caps) {
  return WithInstance(handle, [&](Instance& in) {
    const Device* dev = in.CurrentDevice();
    if (!caps) return ZUBDAE_E_ARGUMENT;
    if (!dev) return ZUBDAE_E_DEVICE;
    *caps = ZUBDAE_CAP_EJECT | ZUBDAE_CAP_LOCK | ZUBDAE_CAP_SYNC;
    if (!dev->isVirtual) *caps |= ZUBDAE_CAP_SPEED | ZUBDAE_CAP_ANALOG_PLAY;
    return 0;
  });
}

ZUBDAE_EXPORT int32_t cdda_OpenDevice(int32_t handle, int32_t mode) {
  return WithInstance(handle, [&](Instance& in) {
    const Device* dev = in.CurrentDevice();
    if (!dev) return ZUBDAE_E_DEVICE;
    if (mode != ZUBDAE_MODE_CONTROL && mode != ZUBDAE_MODE_EXTRACT) return ZUBDAE_E_ARGUMENT;
    // Opening twice succeeds and keeps the existing handle, which a second cdio_open would
    // otherwise overwrite and leak.
    if (in.open) return 0;
    // Both modes use the same libcdio handle: audio reads go through the same driver calls.
    if (!dev->isVirtual) {
      in.cdio = cdio_open(dev->node.c_str(), DRIVER_DEVICE);
      if (!in.cdio) return ZUBDAE_E_OPEN_FAILED;
    }
    // The virtual drive opens even without a disc; Media opens the image when a call first needs
    // it.
    in.open = true;
    return 0;
  });
}

ZUBDAE_EXPORT int32_t cdda_CloseDevice(int32_t handle) {
  return WithInstance(handle, [&](Instance& in) {
    if (!in.open) return ZUBDAE_E_NOT_OPEN;
    CloseDevice(in);
    return 0;
  });
}

ZUBDAE_EXPORT int32_t cdda_GetDeviceReady(int32_t handle) {
  return WithInstance(handle, [&](Instance& in) {
    CdIo_t* cdio = nullptr;
    const int32_t rc = Media(in, cdio);
    if (rc != 0) return rc;
    const Device* dev = in.CurrentDevice();
    // For a physical drive Media checks just that a handle exists, so the drive itself is asked
    // whether a disc is ready.
    if (!dev->isVirtual && mmc_test_unit_ready(cdio, 0) != DRIVER_OP_SUCCESS)
      return ZUBDAE_E_NOT_READY;
    return 0;
  });
}

// Returns a status and not an error code, so a bad handle or a closed device shows as not ready.
// The tray is checked before readiness because a drive with its tray open also fails the ready
// test.
ZUBDAE_EXPORT int32_t cdda_GetDeviceStatus(int32_t handle) {
  auto in = Find(handle);
  if (!in) return ZUBDAE_STATUS_NOT_READY;
  std::lock_guard guard(in->lock);
  const Device* dev = in->CurrentDevice();
  if (!dev || !in->open) return ZUBDAE_STATUS_NOT_READY;
  if (dev->isVirtual) {
    std::lock_guard vguard(Virtual().lock);
    if (Virtual().trayOpen) return ZUBDAE_STATUS_DOOR_OPEN;
    return Virtual().disc ? ZUBDAE_STATUS_STOPPED : ZUBDAE_STATUS_NOT_READY;
  }
  // The call gives 1 for open, 0 for closed and a negative code on failure. Comparing with 1 keeps
  // a drive that cannot report its tray from being shown as open.
  if (mmc_get_tray_status(in->cdio) == 1) return ZUBDAE_STATUS_DOOR_OPEN;
  if (mmc_test_unit_ready(in->cdio, 0) != DRIVER_OP_SUCCESS) return ZUBDAE_STATUS_NOT_READY;
  cdio_subchannel_t sub{};
  if (cdio_audio_read_subchannel(in->cdio, &sub) == DRIVER_OP_SUCCESS) {
    if (sub.audio_status == CDIO_MMC_READ_SUB_ST_PLAY) return ZUBDAE_STATUS_PLAYING;
    if (sub.audio_status == CDIO_MMC_READ_SUB_ST_PAUSED) return ZUBDAE_STATUS_PAUSED;
  }
  return ZUBDAE_STATUS_STOPPED;
}

ZUBDAE_EXPORT int32_t cdda_ReadTOC(int32_t handle, CDTOC* toc) {
  return WithInstance(handle, [&](Instance& in) {
    if (!toc) return ZUBDAE_E_ARGUMENT;
    CdIo_t* cdio = nullptr;
    const int32_t rc = Media(in, cdio);
    if (rc != 0) return rc;
    const track_t first = cdio_get_first_track_num(cdio);
    const track_t count = cdio_get_num_tracks(cdio);
    const lsn_t leadout = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0 || count > 99 ||
        leadout == CDIO_INVALID_LSN)
      return ZUBDAE_E_NO_TOC;
    // Built in a local record, so the caller's `toc` is left untouched when a later track turns
    // out to be invalid.
    CDTOC result{};
    result.Count = count;
    for (int i = 0; i < count; ++i) {
      const auto t = static_cast<track_t>(first + i);
      const lsn_t start = cdio_get_track_lsn(cdio, t);
      const lsn_t next =
          i + 1 < count ? cdio_get_track_lsn(cdio, static_cast<track_t>(t + 1)) : leadout;
      // Starts must rise strictly from track to track and stay below the lead-out, so the length
      // computed next is not negative.
      if (start == CDIO_INVALID_LSN || next == CDIO_INVALID_LSN || next <= start)
        return ZUBDAE_E_NO_TOC;
      // The last track ends one frame before the lead-out, the others at the next start.
      const int32_t length = next - start - (i + 1 == count ? 1 : 0);
      CDTOCEntry& e = result.Entries[i];
      e.TrackNumber = t;
      // Start is an absolute time, Length a plain duration. A last track from sector 10000 with
      // the lead-out at 14500 has 4499 frames, 00:59:74. An earlier track of 4500 sectors has
      // 01:00:00.
      e.Start = ToMsf(start + kLeadIn);
      e.Length = ToMsf(length);
      e.TrackType = cdio_get_track_format(cdio, t) == TRACK_FORMAT_AUDIO ? 1 : 0;
    }
    *toc = result;
    return 0;
  });
}

ZUBDAE_EXPORT int32_t cdda_ReadCDText(int32_t handle, CDTextInfo* info) {
  return WithInstance(handle, [&](Instance& in) {
    if (!info) return ZUBDAE_E_ARGUMENT;
    // Cleared before the disc is touched, so after a failed read the Id is 0 and FreeCDText still
    // accepts the record.
    std::memset(info, 0, sizeof *info);
    CdIo_t* cdio = nullptr;
    const int32_t rc = Media(in, cdio);
    if (rc != 0) return rc;
    CdText text = ReadCdText(cdio);
    if (text.Empty()) return ZUBDAE_E_NO_CDTEXT;
    const int32_t id = in.nextText++;
    info->Id = id;
    info->FirstTrack = static_cast<uint8_t>(text.firstTrack);
    info->LastTrack = static_cast<uint8_t>(text.lastTrack);
    in.texts[id] = std::move(text);
    return 0;
  });
}

ZUBDAE_EXPORT int32_t cdda_GetCDText(int32_t handle, const CDTextInfo* info, int32_t track,
                                     int32_t field, char* buffer, int32_t size) {
  return WithInstance(handle, [&](Instance& in) {
    if (!info || !buffer || size <= 0 || track < 0 || track > 99 || field < 0 ||
        field >= kCdTextFields)
      return ZUBDAE_E_ARGUMENT;
    // Looks in the texts stored by ReadCDText and does not touch the drive, so neither an open
    // device nor a disc is needed.
    const auto it = in.texts.find(info->Id);
    if (it == in.texts.end()) return ZUBDAE_E_ARGUMENT;
    const auto& entries = it->second.entries;
    // A track number beyond the stored entries gives an empty string and success; an unknown Id is
    // an error. The view points into the stored text, which the Instance's lock keeps in place
    // until the copy is done.
    const std::string_view text =
        static_cast<size_t>(track) < entries.size()
            ? std::string_view(entries[static_cast<size_t>(track)][static_cast<size_t>(field)])
            : std::string_view("");
    const std::string_view cut = CutUtf8(text, static_cast<size_t>(size) - 1);
    std::memcpy(buffer, cut.data(), cut.size());
    buffer[cut.size()] = '\0';
    return 0;
  });
}

ZUBDAE_EXPORT int32_t cdda_FreeCDText(int32_t handle, CDTextInfo* info) {
  return WithInstance(handle, [&](Instance& in) {
    if (!info) return ZUBDAE_E_ARGUMENT;
    // Id 0 counts as already freed. As the record is zeroed after success, freeing it twice is
    // accepted, while an unknown nonzero Id fails and leaves the record as it was.
    if (info->Id != 0 && in.texts.erase(info->Id) == 0) return ZUBDAE_E_ARGUMENT;
    std::memset(info, 0, sizeof *info);
    return 0;
  });
}

ZUBDAE_EXPORT int32_t cdda_ReadISRC(int32_t handle, int32_t track, char* buffer) {
  return WithInstance(handle, [&](Instance& in) {
    if (!buffer || track < 1 || track > 99) return ZUBDAE_E_ARGUMENT;
    CdIo_t* cdio = nullptr;
    const int32_t rc = Media(in, cdio);
    if (rc != 0) return rc;
    char* isrc = cdio_get_track_isrc(cdio, static_cast<track_t>(track));
    // Writes at most 13 bytes and a terminator, so the caller's buffer must hold 14. A track
    // without an ISRC gives an empty string and success.
    CopyText(isrc ? isrc : "", buffer, 14);
    if (isrc) cdio_free(isrc);
    return 0;
  });
}

ZUBDAE_EXPORT int32_t cdda_SetSpeed(int32_t handle, int32_t speed) {
  return WithInstance(handle, [&](Instance& in) {
    if (speed <= 0 || speed > ZUBDAE_SPEED_DEFAULT) return ZUBDAE_E_ARGUMENT;
    CdIo_t* cdio = nullptr;
    const int32_t rc = Media(in, cdio);
    // Media returns this code just for the virtual drive, so no physical drive's error is hidden
    // here.
    if (rc == ZUBDAE_E_NOT_READY) return 0;  // applies to the next disc; images have no speed
    if (rc != 0) return rc;
    if (in.CurrentDevice()->isVirtual) return 0;
    // 0 asks the drive for its own (fastest) speed.
    const int value = speed == ZUBDAE_SPEED_DEFAULT ? 0 : speed;
    return cdio_set_speed(cdio, value) == DRIVER_OP_SUCCESS ? 0 : ZUBDAE_E_DRIVE;
  });
}

ZUBDAE_EXPORT int32_t cdda_LockMedia(int32_t handle, int32_t lock) {
  return WithInstance(handle, [&](Instance& in) {
    const Device* dev = in.CurrentDevice();
    if (!dev) return ZUBDAE_E_DEVICE;
    if (!in.open) return ZUBDAE_E_NOT_OPEN;
    const bool want = lock != 0;
    // Keeps `lockCount` to one per handle. If one handle locks twice and another once, the count
    // is 2; after the first unlocks it is 1, and ejecting is still refused.
    if (want == in.locked) return 0;
    if (dev->isVirtual) {
      std::lock_guard guard(Virtual().lock);
      Virtual().lockCount += want ? 1 : -1;
    } else if (mmc_prevent_allow_medium_removal(in.cdio, false, want, 0) != DRIVER_OP_SUCCESS) {
      return ZUBDAE_E_DRIVE;
    }
    // Set after the drive has accepted the command, so a refused lock or unlock leaves the
    // recorded state as it was.
    in.locked = want;
    return 0;
  });
}

ZUBDAE_EXPORT int32_t cdda_LoadMedia(int32_t handle, int32_t load) {
  return WithInstance(handle, [&](Instance& in) {
    const Device* dev = in.CurrentDevice();
    if (!dev) return ZUBDAE_E_DEVICE;
    if (!in.open) return ZUBDAE_E_NOT_OPEN;
    if (dev->isVirtual) {
      std::lock_guard guard(Virtual().lock);
      // A lock held through one handle blocks ejecting through the others too. Loading is not
      // blocked by a lock.
      if (!load && Virtual().lockCount > 0) return ZUBDAE_E_LOCKED;
      Virtual().trayOpen = !load;
      return 0;
    }
    if (!load && in.locked) return ZUBDAE_E_LOCKED;
    // The disc may be another one after the tray has moved, so a running copy is ended first. On
    // the virtual drive this is left to Media, which notices the open tray.
    EndCopy(in);
    const driver_return_code_t rc = load ? cdio_close_tray(dev->node.c_str(), nullptr)
                                         : cdio_eject_media_drive(dev->node.c_str());
    return rc == DRIVER_OP_SUCCESS ? 0 : ZUBDAE_E_DRIVE;
  });
}

ZUBDAE_EXPORT int32_t cdda_PlayAudio(int32_t handle, int32_t firstSector, int32_t sectorCount) {
  return WithInstance(handle, [&](Instance& in) {
    CdIo_t* cdio = nullptr;
    int32_t rc = Media(in, cdio);
    if (rc != 0) return rc;
    if (in.CurrentDevice()->isVirtual) return ZUBDAE_E_UNSUPPORTED;
    if ((rc = CheckRange(cdio, firstSector, sectorCount)) != 0) return rc;
    msf_t from = ToCdioMsf(firstSector);
    // The stop position is the first sector after the range. First 0 and count 75 play from
    // 00:02:00 to 00:03:00.
    msf_t to = ToCdioMsf(firstSector + sectorCount);
    return cdio_audio_play_msf(cdio, &from, &to) == DRIVER_OP_SUCCESS ? 0 : ZUBDAE_E_DRIVE;
  });
}

namespace {
// Shared path for commands that take just a handle, so libcdio functions can be passed in
// directly. The device must be open, and Media's error is returned before the command is tried.
template <typename Call>
int32_t AnalogCall(int32_t handle, Call call, bool virtualIsQuiet) {
  return WithInstance(handle, [&](Instance& in) {
    CdIo_t* cdio = nullptr;
    const int32_t rc = Media(in, cdio);
    if (rc != 0) return rc;
    // The virtual drive has no analogue output: stopping it always succeeds.
    if (in.CurrentDevice()->isVirtual) return virtualIsQuiet ? 0 : ZUBDAE_E_UNSUPPORTED;
    return call(cdio) == DRIVER_OP_SUCCESS ? 0 : ZUBDAE_E_DRIVE;
  });
}
}  // namespace

ZUBDAE_EXPORT int32_t cdda_PauseAudio(int32_t handle) {
  return AnalogCall(handle, cdio_audio_pause, false);
}

ZUBDAE_EXPORT int32_t cdda_ResumeAudio(int32_t handle) {
  return AnalogCall(handle, cdio_audio_resume, false);
}

ZUBDAE_EXPORT int32_t cdda_StopAudio(int32_t handle) {
  return WithInstance(handle, [&](Instance& in) {
    const Device* dev = in.CurrentDevice();
    if (!dev) return ZUBDAE_E_DEVICE;
    if (!in.open) return ZUBDAE_E_NOT_OPEN;
    // Media is not used in this function, so stopping succeeds on the virtual drive even when it
    // is empty or its tray is open.
    if (dev->isVirtual) return 0;
    cdio_subchannel_t sub{};
    // Drives answer an error when nothing plays; only a running play needs stopping.
    if (cdio_audio_read_subchannel(in.cdio, &sub) != DRIVER_OP_SUCCESS ||
        (sub.audio_status != CDIO_MMC_READ_SUB_ST_PLAY &&
         sub.audio_status != CDIO_MMC_READ_SUB_ST_PAUSED))
      return 0;
    return cdio_audio_stop(in.cdio) == DRIVER_OP_SUCCESS ? 0 : ZUBDAE_E_DRIVE;
  });
}

ZUBDAE_EXPORT int32_t cdda_GetPosition(int32_t handle, PackedMSF* absolute) {
  return WithInstance(handle, [&](Instance& in) {
    if (!absolute) return ZUBDAE_E_ARGUMENT;
    CdIo_t* cdio = nullptr;
    const int32_t rc = Media(in, cdio);
    if (rc != 0) return rc;
    *absolute = PackedMSF{};
    // Nothing plays on the virtual drive, so it reports the zero position set above.
    if (in.CurrentDevice()->isVirtual) return 0;
    cdio_subchannel_t sub{};
    if (cdio_audio_read_subchannel(cdio, &sub) != DRIVER_OP_SUCCESS) return ZUBDAE_E_DRIVE;
    // The drive's address is in BCD: 0x12 means 12. It is an absolute time that includes the
    // two-second lead-in, so it compares directly with the Start values from ReadTOC.
    absolute->Minute = cdio_from_bcd8(sub.abs_addr.m);
    absolute->Second = cdio_from_bcd8(sub.abs_addr.s);
    absolute->Frame = cdio_from_bcd8(sub.abs_addr.f);
    return 0;
  });
}

// The result is a track number, so 0 stands for a failure and for the virtual drive alike.
ZUBDAE_EXPORT int32_t cdda_GetCurrentTrack(int32_t handle) {
  auto in = Find(handle);
  if (!in) return 0;
  std::lock_guard guard(in->lock);
  CdIo_t* cdio = nullptr;
  if (Media(*in, cdio) != 0 || in->CurrentDevice()->isVirtual) return 0;
  cdio_subchannel_t sub{};
  if (cdio_audio_read_subchannel(cdio, &sub) != DRIVER_OP_SUCCESS) return 0;
  return sub.track;
}

// The buffer must hold `count` sectors of raw audio. Reading this way leaves `next` alone, so it
// does not shift the position of a burst copy running on the same handle.
ZUBDAE_EXPORT int32_t cdda_ReadAudio(int32_t handle, void* buffer, int32_t firstSector,
                                     int32_t count) {
  return WithInstance(handle, [&](Instance& in) {
    if (!buffer || count <= 0) return ZUBDAE_E_ARGUMENT;
    CdIo_t* cdio = nullptr;
    int32_t rc = Media(in, cdio);
    if (rc != 0) return rc;
    if ((rc = CheckRange(cdio, firstSector, count)) != 0) return rc;
    return cdio_read_audio_sectors(cdio, buffer, firstSector, static_cast<uint32_t>(count)) ==
                   DRIVER_OP_SUCCESS
               ? 0
               : ZUBDAE_E_READ;
  });
}

namespace {
// Media runs before the check for an active copy, because it may itself end a copy whose disc has
// gone. With first 100, count 50 and perRead 20, the reads return 20, 20 and 10 sectors. A count
// of 0 is accepted, and the first read then gives ZUBDAE_E_RANGE.
int32_t InitCopy(int32_t handle, Copy kind, int32_t perRead, int32_t first, int32_t count) {
  return WithInstance(handle, [&](Instance& in) {
    if (perRead <= 0 || count < 0) return ZUBDAE_E_ARGUMENT;
    CdIo_t* cdio = nullptr;
    int32_t rc = Media(in, cdio);
    if (rc != 0) return rc;
    if (in.copy != Copy::None) return ZUBDAE_E_COPY_ACTIVE;
    if ((rc = CheckRange(cdio, first, count)) != 0) return rc;
    if (kind == Copy::Sync) {
      in.cdda = cdio_cddap_identify_cdio(cdio, CDDA_MESSAGE_FORGETIT, nullptr);
      // The steps build on one another and stop at the first failure; EndSync then releases
      // whatever was made. `copy` is still None, so a new attempt may follow.
      if (!in.cdda || cdio_cddap_open(in.cdda) != 0 ||
          !(in.paranoia = cdio_paranoia_init(in.cdda))) {
        EndSync(in);
        return ZUBDAE_E_SYNC;
      }
      // Full mode includes the never-skip bit, and the exclusive-or clears it. With it set,
      // paranoia would keep trying a bad sector instead of giving up.
      cdio_paranoia_modeset(in.paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
      cdio_paranoia_seek(in.paranoia, first, SEEK_SET);
    }
    in.copy = kind;
    in.perRead = perRead;
    in.next = first;
    in.end = first + count;
    return 0;
  });
}

int32_t ReadCopy(int32_t handle, Copy kind, void* buffer) {
  return WithInstance(handle, [&](Instance& in) {
    if (!buffer) return ZUBDAE_E_ARGUMENT;
    // Refuses the wrong kind before Media can open an image for nothing. Media may end the copy,
    // so the kind is tested again after it.
    if (in.copy != kind) return ZUBDAE_E_NO_COPY;
    CdIo_t* cdio = nullptr;
    const int32_t rc = Media(in, cdio);  // the tray may have opened since the copy began
    if (rc != 0) return rc;
    if (in.copy != kind) return ZUBDAE_E_NO_COPY;  // a new disc ended the copy
    if (in.next >= in.end) return ZUBDAE_E_RANGE;
    // The buffer must have room for `perRead` sectors. A shorter last read is not reported, so the
    // caller has to work out its size from the count it gave at the start.
    const int32_t n = std::min(in.perRead, in.end - in.next);
    if (kind == Copy::Burst) {
      if (cdio_read_audio_sectors(cdio, buffer, in.next, static_cast<uint32_t>(n)) !=
          DRIVER_OP_SUCCESS)
        return ZUBDAE_E_READ;
    } else {
      auto* out = static_cast<uint8_t*>(buffer);
      for (int32_t i = 0; i < n; ++i) {
        tSyncFailures = 0;
        const int16_t* sector = cdio_paranoia_read_limited(in.paranoia, SyncCallback, kSyncRetries);
        // A skipped sector may still come back with data, so the counter is checked as well as the
        // pointer. A read error or skip seen by the callback fails the whole call.
        if (!sector || tSyncFailures > 0) return ZUBDAE_E_READ;
        // The returned sector belongs to paranoia and may be overwritten by its next read, so it
        // is copied out at once.
        std::memcpy(out + static_cast<size_t>(i) * ZUBDAE_SECTOR_BYTES, sector,
                    ZUBDAE_SECTOR_BYTES);
      }
    }
    // Moves on after the whole chunk has succeeded, so a failed burst read can be repeated for the
    // same sectors.
    in.next += n;
    return 0;
  });
}

// Does not call Media, so a copy can be ended with the tray open. It gives ZUBDAE_E_NO_COPY if an
// earlier call has already ended the copy because the disc changed.
int32_t DoneCopy(int32_t handle, Copy kind) {
  return WithInstance(handle, [&](Instance& in) {
    if (in.copy != kind) return ZUBDAE_E_NO_COPY;
    EndCopy(in);
    return 0;
  });
}
}  // namespace

ZUBDAE_EXPORT int32_t cdda_InitBurstCopy(int32_t handle, int32_t sectorsPerRead,
                                         int32_t firstSector, int32_t sectorCount) {
  return InitCopy(handle, Copy::Burst, sectorsPerRead, firstSector, sectorCount);
}

ZUBDAE_EXPORT int32_t cdda_ReadAudioBurst(int32_t handle, void* buffer) {
  return ReadCopy(handle, Copy::Burst, buffer);
}

ZUBDAE_EXPORT int32_t cdda_DoneBurstCopy(int32_t handle) {
  return DoneCopy(handle, Copy::Burst);
}

ZUBDAE_EXPORT int32_t cdda_InitSyncCopy(int32_t handle, int32_t sectorsPerRead, int32_t firstSector,
                                        int32_t sectorCount) {
  return InitCopy(handle, Copy::Sync, sectorsPerRead, firstSector, sectorCount);
}

ZUBDAE_EXPORT int32_t cdda_ReadAudioSync(int32_t handle, void* buffer) {
  return ReadCopy(handle, Copy::Sync, buffer);
}

ZUBDAE_EXPORT int32_t cdda_DoneSyncCopy(int32_t handle) {
  return DoneCopy(handle, Copy::Sync);
}

ZUBDAE_EXPORT int32_t cdda_GetErrorText(int32_t code, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return ZUBDAE_E_ARGUMENT;
  for (const auto& e : kErrorTexts) {
    if (e.code == code) {
      CopyText(e.text, buffer, size);
      return 0;
    }
  }
  // An unknown code still leaves a terminated, empty string in the buffer.
  buffer[0] = '\0';
  return ZUBDAE_E_ARGUMENT;
}

ZUBDAE_EXPORT int32_t cdda_LoadImage(const char* path) {
  InstallQuietLog();
  std::shared_ptr<const DiscImage> disc;
  if (path && *path) {
    int32_t error = 0;
    // The image is checked before the drive's lock is taken, so other handles are not held up. On
    // failure the previous disc and the tray stay as they were.
    disc = DiscImage::Load(path, error);
    if (!disc) return error;
  }
  std::lock_guard guard(Virtual().lock);
  // A null or empty path leaves `disc` null, which empties the drive. Handles still reading the
  // old image keep it alive through their own pointer until their next call to Media or until they
  // close.
  Virtual().disc = std::move(disc);
  Virtual().trayOpen = false;
  return 0;
}

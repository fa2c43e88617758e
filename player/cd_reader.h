// TMMCDReader: the source at the head of the sound chain. It owns a handle of the CDDA library,
// lists the CD devices, reads the table of contents, and delivers one sector range of the disc
// as 16-bit stereo PCM at 44 100 Hz to whatever pulls from it.
//
// Threads: properties, drive control and the lifecycle (ChainOpen ... ChainClose, driven by the
// wave output) run on the main thread. BufferLoad, ReadData and the two data events run on the
// puller's thread (the ring buffer's worker). The reader takes no lock: the started flag is the
// only coordination. ReadData tests it before every block and StopCopy clears it before ending
// the library's copy, so a read that fails because the copy was stopped under it is ignored.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/dsp_component.h"
#include "platform/error.h"
#include "player/cdda_library.h"

ZUB_DECLARE_ERROR(EMMCDDAError);

enum TCDDeviceType : uint8_t {
  dtAUTO,
  dtATAPI,
  dtCYBER,
  dtDEC,
  dtGRUNDIG,
  dtHITACHI,
  dtHP,
  dtIBM,
  dtIMS,
  dtKODAK,
  dtMATSHITA,
  dtMITSUMI,
  dtMP,
  dtMS,
  dtNEC,
  dtPHILIPS,
  dtPIONEER,
  dtPLASMON,
  dtPLEXTOR,
  dtRICOH,
  dtSONY,
  dtTOSHIBA,
  dtTEAC,
  dtYAMAHA
};

enum TMMCDCopyMode { cmNormal = 0, cmBurst = 1, cmSync = 2 };

struct TMMCDDeviceInfo {
  std::string DeviceName;
  std::string DriveLetter;  // the device node, or the image held by the virtual drive
  TCDDeviceType DeviceType = dtAUTO;
  // The library's index of the device. It differs from the list index once a device has been
  // skipped, and it is what the library is given when the device is chosen.
  int32_t LibraryIndex = 0;
};
using TMMCDDeviceList = std::vector<TMMCDDeviceInfo>;

// The table of contents as the library fills it.
struct TMMCDTrackList {
  CDTOC toc{};
  TMMCDTrackList() { toc.Count = -1; }
};

using TMMCDTextInfo = CDTextInfo;

// The title and performer of the disc or of one track, as its CD-Text gives them (UTF-8; empty
// where the disc names nothing).
struct TMMCDTextEntry {
  std::string Title;
  std::string Performer;
};

// The CD-Text of a disc: the disc's entry and one per track of the table of contents, in table
// order (tracks the text does not cover get empty entries).
struct TMMCDText {
  TMMCDTextEntry Disc;
  std::vector<TMMCDTextEntry> Tracks;
};

struct TMMCDSpeed {
  std::string name;
  uint16_t value;
};

constexpr int32_t kCDSectorBytes = 2352;
constexpr int32_t kCDStagingSectorBytes = 2368;
constexpr int32_t kCDLeadInFrames = 150;
constexpr uint16_t kCDDefaultSpeed = 65535;

// Frames of a packed CD time: minutes × 4500 + seconds × 75 + frames.
inline int32_t MSFToFrames(const PackedMSF& msf) {
  return msf.Minute * 4500 + msf.Second * 75 + msf.Frame;
}
// The packed CD time of `frames` (0 ≤ frames < 256 minutes).
inline PackedMSF FramesToMSF(int32_t frames) {
  return PackedMSF{static_cast<uint8_t>(frames / 4500), static_cast<uint8_t>(frames / 75 % 60),
                   static_cast<uint8_t>(frames % 75), 0};
}

class TMMCDReader : public TMMDSPComponent {
 public:
  using TNotifyEvent = std::function<void(TMMCDReader* sender)>;

  // Loads the process's CDDA library.
  TMMCDReader();
  // Works through `library`; nullptr stands for a library that failed to load.
  explicit TMMCDReader(CddaLibraryPtr library);
  ~TMMCDReader() override;

  bool HasInput() const override { return false; }

  // Published properties.
  int32_t BlockCount() const { return blockCount_; }
  void SetBlockCount(int32_t sectors) { blockCount_ = sectors; }
  TMMCDCopyMode CopyMode() const { return copyMode_; }
  void SetCopyMode(TMMCDCopyMode mode);
  int32_t DeviceID() const { return deviceIndex_; }
  void SetDeviceID(int32_t index);
  std::string DeviceName() const;
  std::string DriveLetter() const;
  TCDDeviceType DeviceType() const;
  void SetDeviceType(TCDDeviceType type);
  int32_t CopyVolume() const { return copyVolume_.load(std::memory_order_relaxed); }
  void SetCopyVolume(int32_t volume);
  bool IgnoreSpeed() const { return ignoreSpeed_; }
  void SetIgnoreSpeed(bool value);
  void SetOnDataRead(TNotifyEvent handler) { onDataRead_ = std::move(handler); }
  void SetOnDataReadEnd(TNotifyEvent handler) { onDataReadEnd_ = std::move(handler); }

  const TMMCDDeviceList& Devices() const { return devices_; }
  const std::vector<TMMCDSpeed>& SpeedList() const { return speeds_; }
  uint16_t ReadSpeed() const { return readSpeed_; }
  const CddaLibraryPtr& Library() const { return library_; }

  // Drive control (main thread).
  void OpenDevice();
  void CloseDevice();
  bool DeviceOpened() const { return deviceOpened_; }
  bool IsReady();
  int32_t GetStatus();  // 1 stopped, 2 playing, 3 seeking, 4 paused, 5 door open, 0 not ready
  void LockMedia(bool lock);
  void LoadMedia(bool load);  // true closes the tray, false ejects
  void StopAudio();
  bool SetSpeed(uint16_t speed);

  // Table of contents.
  bool ReadTOC();
  bool TOCValid() const { return tocValid_; }
  const CDTOC& TOC() const { return tracks_.toc; }
  int32_t TrackCount() const { return tracks_.toc.Count; }
  CDTOCEntry GetTrack(int32_t index) const;
  // The sectors track `index` holds: up to the next track's start, for the last track up to the
  // lead-out. The table's length of the last track stops one frame short of the lead-out (the
  // disc identifier counts on that), so this is one more there.
  int32_t TrackFrames(int32_t index) const;
  // The first sector (LBA) of track `index`: its INDEX 01.
  int32_t TrackStartSector(int32_t index) const {
    return MSFToFrames(GetTrack(index).Start) - kCDLeadInFrames;
  }
  // The last track of the audio run that track `index` begins: the disc plays on from one audio
  // track into the next, and stops before a data track and at the disc's end.
  int32_t RunLastTrack(int32_t index) const;
  // The sectors from track `index`'s start to the end of that run (the pregaps of the tracks
  // after it, between their INDEX 00 and INDEX 01, included), the disc's last frame included.
  int32_t RunFrames(int32_t index) const;
  // The audio before track 1's INDEX 01, from sector 0, when it is longer than two seconds (a
  // hidden track) and track 1 is audio; else 0.
  int32_t HiddenTrackFrames() const;
  uint32_t DiscSignature() const;
  // The disc's CD-Text (after a successful ReadTOC). Empty entries when the disc carries none,
  // the drive cannot read it, or the library reads no CD-Text.
  TMMCDText ReadCDText();

  // The sectors the next copy delivers; refused while the reader is open.
  void SetPlayRange(PackedMSF start, PackedMSF length);
  int32_t RangeStart() const { return rangeStart_; }
  int32_t RangeEnd() const { return rangeEnd_; }

  // Extraction lifecycle, run by the chain operations.
  void OpenReader();
  void CloseReader();
  void StartCopy();
  void StopCopy();
  bool ReaderOpen() const { return readerOpen_.load(std::memory_order_acquire); }
  bool CopyStarted() const { return copyStarted_.load(std::memory_order_acquire); }

  // Copies up to `wanted` bytes of the range to `dest` (puller's thread); the bytes delivered.
  int32_t ReadData(char* dest, int32_t wanted);

  void DoSetWaveFormat(const TWaveFormatEx* format) override;
  void ChainOpen() override;
  void ChainClose() override;
  void ChainStart() override;
  void ChainStop() override;
  void BufferLoad(PWaveHdr header, bool& moreBuffers) override;

 private:
  void Construct();
  void Check(int32_t result) const;  // raises EMMCDDAError with the library's text
  std::string ErrorText(int32_t code) const;
  void RefuseWhileOpen() const;
  void ResetSpeedList();
  void ReadBlocks(int32_t sector, char* buffer, int32_t count);
  bool MoreData() const { return currentSector_ < rangeEnd_ || stagedPosition_ < stagedBytes_; }
  void ScaleVolume(char* buffer, int32_t bytes) const;

  CddaLibraryPtr library_;
  int32_t handle_ = 0;
  uint8_t option_ = 0;
  TMMCDDeviceList devices_;
  int32_t deviceIndex_ = -1;
  TMMCDTrackList tracks_;
  TMMCDTextInfo cdText_{};
  std::vector<TMMCDSpeed> speeds_;
  bool ignoreSpeed_ = false;
  uint16_t readSpeed_ = kCDDefaultSpeed;
  bool deviceOpened_ = false;
  // Atomic because the puller tests it; it only changes while the puller is idle.
  std::atomic<bool> readerOpen_{false};
  std::atomic<bool> copyStarted_{false};
  int32_t blockCount_ = 10;
  int32_t openBlockCount_ = 10;  // BlockCount as the staging buffer was sized, while open
  TMMCDCopyMode copyMode_ = cmNormal;
  bool tocValid_ = false;
  int32_t rangeStart_ = 0;
  int32_t currentSector_ = 0;
  int32_t rangeEnd_ = 0;
  int32_t stagedBytes_ = 0;
  int32_t stagedPosition_ = 0;
  std::vector<char> staging_;
  std::atomic<int32_t> copyVolume_{16384};
  TNotifyEvent onDataRead_;
  TNotifyEvent onDataReadEnd_;
};

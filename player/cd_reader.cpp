/*
 * Turns one sector range of an audio disc into PCM through the function table of the CDDA library,
 * and wraps the library's drive, device and contents calls, raising its error codes as exceptions.
 * SetPlayRange fixes the sectors, OpenReader switches the drive to extraction and sizes the
 * staging buffer, and StartCopy rewinds and raises the started flag. BufferLoad then pulls through
 * ReadData, ReadBlocks and ScaleVolume until the range and the staged bytes are used up. StopCopy
 * and CloseReader undo these steps in reverse. Settings that a running copy depends on are refused
 * while the reader is open.
 */
#include "player/cd_reader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

const char* const kChangeWhileOpen = "Change to property while device was open";
const char* const kInvalidDeviceID = "Invalid DeviceID";

// Compares these six fields and nothing else, so a difference elsewhere in the structure does not
// count as a change of format.
bool SameFormat(const TWaveFormatEx& a, const TWaveFormatEx& b) {
  return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels &&
         a.nSamplesPerSec == b.nSamplesPerSec && a.nAvgBytesPerSec == b.nAvgBytesPerSec &&
         a.nBlockAlign == b.nBlockAlign && a.wBitsPerSample == b.wBitsPerSample;
}

std::string IndexError(int32_t index) {
  return "List index out of bounds (" + std::to_string(index) + ")";
}

}  // namespace

TMMCDReader::TMMCDReader() : TMMCDReader(LoadCddaLibrary()) {}

// The format is set through the base class by name, because this class's own override refuses
// changes. A missing library is reported after that, before any call through the table.
TMMCDReader::TMMCDReader(CddaLibraryPtr library) : library_(std::move(library)) {
  const TWaveFormatEx format = MakePCMFormat(16, 2, 44100);
  TMMDSPComponent::DoSetWaveFormat(&format);
  if (!library_) throw EMMCDDAError(std::string("Unable to load ") + kCddaLibraryFile);
  int32_t status = 0;
  handle_ = library_->Init(&status, &option_);
  if (status != 0) {
    // The handle is not owned when Init reports failure.
    handle_ = 0;
    throw EMMCDDAError(ErrorText(status));
  }
  // A constructor that throws gets no destructor call, so the handle Init gave has to be released
  // here before the error goes on.
  try {
    Construct();
  } catch (...) {
    library_->Done(&handle_);
    throw;
  }
}

// Lists the devices whose name and drive letter can both be read. A skipped device shifts the
// later ones: if library device 1 of 0, 1 and 2 fails, list index 1 holds LibraryIndex 2.
void TMMCDReader::Construct() {
  ResetSpeedList();
  const int32_t count = library_->GetNumDevices(handle_);
  for (int32_t i = 0; i < count; ++i) {
    char name[ZUBDAE_NAME_SIZE] = {};
    char letter[ZUBDAE_NAME_SIZE] = {};
    if (library_->GetDeviceName(handle_, i, name, sizeof name) != 0 ||
        library_->GetDriveLetter(handle_, i, letter) != 0)
      continue;
    name[sizeof name - 1] = '\0';
    letter[sizeof letter - 1] = '\0';
    devices_.push_back({name, letter, dtAUTO, i});
  }
}

TMMCDReader::~TMMCDReader() {
  // Teardown goes on whatever the drive answers: the library handle is released below.
  try {
    CloseReader();
  } catch (const EMMError&) {
  }
  // CloseReader may have thrown halfway, yet the CD-Text and the handle are still released. The
  // text goes first, since freeing it needs a live handle.
  tracks_ = TMMCDTrackList();
  if (library_ && handle_ != 0) {
    library_->FreeCDText(handle_, &cdText_);
    library_->Done(&handle_);
  }
}

// Gives an empty string when there is no library or it has no text for the code, so reporting an
// error never raises another one.
std::string TMMCDReader::ErrorText(int32_t code) const {
  char text[ZUBDAE_NAME_SIZE] = {};
  if (!library_ || library_->GetErrorText(code, text, sizeof text) != 0) return {};
  text[sizeof text - 1] = '\0';
  return text;
}

void TMMCDReader::Check(int32_t result) const {
  if (result != 0) throw EMMCDDAError(ErrorText(result));
}

void TMMCDReader::RefuseWhileOpen() const {
  if (readerOpen_) throw EMMCDDAError(kChangeWhileOpen);
}

// Leaves a single "Default" entry. Choosing another device calls this too, so no speed listed for
// the previous drive carries over.
void TMMCDReader::ResetSpeedList() {
  speeds_.assign(1, {"Default", kCDDefaultSpeed});
}

void TMMCDReader::SetCopyMode(TMMCDCopyMode mode) {
  RefuseWhileOpen();
  copyMode_ = mode;
}

// While the reader is open even the current index is refused, as that test comes first. The new
// index is stored last, so if the library rejects the device or its type, deviceIndex_ keeps its
// old value.
void TMMCDReader::SetDeviceID(int32_t index) {
  RefuseWhileOpen();
  if (index == deviceIndex_) return;
  if (index < 0 || index >= static_cast<int32_t>(devices_.size()))
    throw std::out_of_range(IndexError(index));
  const TMMCDDeviceInfo& device = devices_[static_cast<size_t>(index)];
  Check(library_->SetDeviceID(handle_, device.LibraryIndex));
  Check(library_->SetDeviceType(handle_, device.DeviceType, 0));
  ResetSpeedList();
  deviceIndex_ = index;
}

// With no device chosen (index -1 at the start) the answer is the message text itself, not an
// exception. DriveLetter does the same.
std::string TMMCDReader::DeviceName() const {
  if (deviceIndex_ < 0 || deviceIndex_ >= static_cast<int32_t>(devices_.size()))
    return kInvalidDeviceID;
  return devices_[static_cast<size_t>(deviceIndex_)].DeviceName;
}

std::string TMMCDReader::DriveLetter() const {
  if (deviceIndex_ < 0 || deviceIndex_ >= static_cast<int32_t>(devices_.size()))
    return kInvalidDeviceID;
  return devices_[static_cast<size_t>(deviceIndex_)].DriveLetter;
}

TCDDeviceType TMMCDReader::DeviceType() const {
  if (deviceIndex_ < 0 || deviceIndex_ >= static_cast<int32_t>(devices_.size())) return dtAUTO;
  return devices_[static_cast<size_t>(deviceIndex_)].DeviceType;
}

// Works with no device chosen as well: the library is told, and nothing is stored. With one
// chosen, the type is kept in the list, and SetDeviceID hands it over again when that device is
// next selected.
void TMMCDReader::SetDeviceType(TCDDeviceType type) {
  Check(library_->SetDeviceType(handle_, type, 0));
  if (deviceIndex_ >= 0 && deviceIndex_ < static_cast<int32_t>(devices_.size()))
    devices_[static_cast<size_t>(deviceIndex_)].DeviceType = type;
}

// 16384 is unity gain, so the range runs from silence to double amplitude. The value is atomic
// because the puller reads it for every block, which lets the volume change during a copy.
void TMMCDReader::SetCopyVolume(int32_t volume) {
  copyVolume_.store(std::clamp(volume, 0, 32768), std::memory_order_relaxed);
}

// Setting the value it already has is accepted even while the reader is open; only a real change
// is refused.
void TMMCDReader::SetIgnoreSpeed(bool value) {
  if (value == ignoreSpeed_) return;
  RefuseWhileOpen();
  ignoreSpeed_ = value;
}

// deviceOpened_ records that the caller wants the drive open for control. CloseReader looks at it
// to reopen the drive in that mode after an extraction.
void TMMCDReader::OpenDevice() {
  Check(library_->OpenDevice(handle_, ZUBDAE_MODE_CONTROL));
  deviceOpened_ = true;
}

void TMMCDReader::CloseDevice() {
  Check(library_->CloseDevice(handle_));
  deviceOpened_ = false;
}

bool TMMCDReader::IsReady() {
  return library_->GetDeviceReady(handle_) == 0;
}

int32_t TMMCDReader::GetStatus() {
  switch (library_->GetDeviceStatus(handle_)) {
    case ZUBDAE_STATUS_STOPPED:
      return 1;
    case ZUBDAE_STATUS_PLAYING:
      return 2;
    case ZUBDAE_STATUS_SEEKING:
      return 3;
    case ZUBDAE_STATUS_PAUSED:
      return 4;
    case ZUBDAE_STATUS_DOOR_OPEN:
      return 5;
    default:
      return 0;
  }
}

void TMMCDReader::LockMedia(bool lock) {
  Check(library_->LockMedia(handle_, lock ? 1 : 0));
}

void TMMCDReader::LoadMedia(bool load) {
  Check(library_->LoadMedia(handle_, load ? 1 : 0));
}

void TMMCDReader::StopAudio() {
  Check(library_->StopAudio(handle_));
}

// The speed is remembered even if the drive refuses it now, and OpenReader asks for it again
// unless speeds are ignored.
bool TMMCDReader::SetSpeed(uint16_t speed) {
  RefuseWhileOpen();
  readSpeed_ = speed;
  return library_->SetSpeed(handle_, speed) == 0;
}

// The stored table is replaced only by a good read. After a failure the old tracks stay readable,
// and TOCValid tells that they are no longer current.
bool TMMCDReader::ReadTOC() {
  bool ok = false;
  if (IsReady()) {
    CDTOC toc{};
    // A count the table cannot hold is a failed read, never an index into it.
    ok = library_->ReadTOC(handle_, &toc) == 0 && toc.Count >= -1 && toc.Count <= ZUBDAE_MAX_TRACKS;
    if (ok) tracks_.toc = toc;
  }
  tocValid_ = ok;
  return ok;
}

TMMCDText TMMCDReader::ReadCDText() {
  TMMCDText text;
  // Sized before the early returns, so a caller can index Tracks by table position even when no
  // text could be read.
  if (TrackCount() > 0) text.Tracks.resize(static_cast<size_t>(TrackCount()));
  if (!library_ || !library_->GetCDText || !tocValid_ || TrackCount() <= 0) return text;
  library_->FreeCDText(handle_, &cdText_);
  if (library_->ReadCDText(handle_, &cdText_) != 0) return text;
  const auto field = [this](int32_t track, int32_t which) {
    char buffer[4096] = {};
    if (library_->GetCDText(handle_, &cdText_, track, which, buffer, sizeof buffer) != 0)
      return std::string();
    buffer[sizeof buffer - 1] = '\0';
    return std::string(buffer);
  };
  const auto entry = [&](int32_t track) {
    return TMMCDTextEntry{field(track, ZUBDAE_CDTEXT_TITLE), field(track, ZUBDAE_CDTEXT_PERFORMER)};
  };
  text.Disc = entry(0);
  for (int32_t i = 0; i < TrackCount(); ++i) {
    // The text is looked up by the track's number on the disc, but stored by its position in the
    // table. On a disc starting at track 5, entry 0 gets the text of track 5.
    const int32_t number = tracks_.toc.Entries[i].TrackNumber;
    if (number >= cdText_.FirstTrack && number <= cdText_.LastTrack)
      text.Tracks[static_cast<size_t>(i)] = entry(number);
  }
  // The texts are copied out; the library need not keep them.
  library_->FreeCDText(handle_, &cdText_);
  return text;
}

// Before a table has been read the count is -1, so every index raises the error.
CDTOCEntry TMMCDReader::GetTrack(int32_t index) const {
  if (index < 0 || index >= TrackCount()) throw EMMCDDAError(IndexError(index));
  return tracks_.toc.Entries[index];
}

// For example, a last track with a table length of 999 frames holds 1000 sectors, while any
// earlier track holds exactly its table length.
int32_t TMMCDReader::TrackFrames(int32_t index) const {
  return MSFToFrames(GetTrack(index).Length) + (index + 1 == TrackCount() ? 1 : 0);
}

int32_t TMMCDReader::RunLastTrack(int32_t index) const {
  int32_t last = index;
  while (last + 1 < TrackCount() && GetTrack(last + 1).TrackType == 1)
    ++last;
  return last;
}

// Measured from start to end instead of adding up lengths, which is what takes in the pregaps.
// With starts at sectors 0 and 1000 and a last track of 500 sectors, the run is 1000 + 500 - 0 =
// 1500.
int32_t TMMCDReader::RunFrames(int32_t index) const {
  const int32_t last = RunLastTrack(index);
  return TrackStartSector(last) + TrackFrames(last) - TrackStartSector(index);
}

int32_t TMMCDReader::HiddenTrackFrames() const {
  // A few frames before track 1 are the mastering's offset, not a track of their own.
  constexpr int32_t kTwoSeconds = 150;
  if (TrackCount() <= 0 || GetTrack(0).TrackType != 1) return 0;
  const int32_t frames = TrackStartSector(0);
  return frames > kTwoSeconds ? frames : 0;
}

// Adds up the track starts, each packed as minute, second and frame bytes: 3:25:10 gives 196608 +
// 6400 + 10 = 203018. With three tracks or fewer that says little about the disc, so the frame
// where the last track ends is added.
uint32_t TMMCDReader::DiscSignature() const {
  const int32_t count = std::min(TrackCount(), ZUBDAE_MAX_TRACKS);
  if (count <= 0) return 0;
  uint32_t sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    const PackedMSF& s = tracks_.toc.Entries[i].Start;
    sum +=
        (static_cast<uint32_t>(s.Minute) << 16) + (static_cast<uint32_t>(s.Second) << 8) + s.Frame;
  }
  if (count <= 3) {
    const CDTOCEntry& last = tracks_.toc.Entries[count - 1];
    sum += static_cast<uint32_t>(MSFToFrames(last.Start) + MSFToFrames(last.Length) + 1);
  }
  return sum;
}

// Disc times count from the lead-in, sectors from 0: start 0:02:00 is frame 150, thus sector 0.
// With a length of 0:01:00 rangeEnd_ is 75, the first sector not delivered.
void TMMCDReader::SetPlayRange(PackedMSF start, PackedMSF length) {
  RefuseWhileOpen();
  rangeStart_ = MSFToFrames(start) - kCDLeadInFrames;
  rangeEnd_ = rangeStart_ + MSFToFrames(length);
}

void TMMCDReader::OpenReader() {
  if (readerOpen_) return;
  StopAudio();
  // The staging buffer keeps the size it has now, whatever BlockCount does while open; a count
  // below one would never advance through the range.
  openBlockCount_ = std::max(blockCount_, 1);
  staging_.assign(static_cast<size_t>(openBlockCount_) * kCDStagingSectorBytes, 0);
  stagedBytes_ = 0;
  stagedPosition_ = 0;
  currentSector_ = rangeStart_;
  // The drive may be open for control, so it is closed before being opened for extraction. The
  // result is ignored, as it may not have been open at all.
  library_->CloseDevice(handle_);
  try {
    Check(library_->OpenDevice(handle_, ZUBDAE_MODE_EXTRACT));
  } catch (...) {
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<char>().swap(staging_);
    throw;
  }
  library_->SetSpeed(handle_, ignoreSpeed_ ? kCDDefaultSpeed : readSpeed_);
  readerOpen_ = true;
}

// The counters are rewound here, so a stopped copy starts again from the beginning of the range.
// The started flag is raised last: if locking or the library's setup throws, the puller still gets
// no data.
void TMMCDReader::StartCopy() {
  if (!readerOpen_ || CopyStarted()) return;
  stagedBytes_ = 0;
  stagedPosition_ = 0;
  currentSector_ = rangeStart_;
  LockMedia(true);
  const int32_t sectors = rangeEnd_ - rangeStart_;
  if (copyMode_ == cmBurst)
    Check(library_->InitBurstCopy(handle_, openBlockCount_, rangeStart_, sectors));
  else if (copyMode_ == cmSync)
    Check(library_->InitSyncCopy(handle_, openBlockCount_, rangeStart_, sectors));
  // Release: the puller sees the reset counters once it sees the flag.
  copyStarted_.store(true, std::memory_order_release);
}

void TMMCDReader::StopCopy() {
  if (!readerOpen_ || !CopyStarted()) return;
  // Cleared first, so that a read failing because the copy ends under it is not raised.
  copyStarted_.store(false, std::memory_order_release);
  LockMedia(false);
  if (copyMode_ == cmBurst)
    Check(library_->DoneBurstCopy(handle_));
  else if (copyMode_ == cmSync)
    Check(library_->DoneSyncCopy(handle_));
}

void TMMCDReader::CloseReader() {
  if (!readerOpen_) return;
  // A chain closed without being stopped would leave the copy marked as running.
  StopCopy();
  readerOpen_ = false;
  std::vector<char>().swap(staging_);
  stagedBytes_ = 0;
  stagedPosition_ = 0;
  Check(library_->CloseDevice(handle_));
  if (deviceOpened_) Check(library_->OpenDevice(handle_, ZUBDAE_MODE_CONTROL));
}

// Bytes left from the previous call go out first, then whole blocks straight into dest, and a last
// partial block through the staging buffer. With 10 sectors (23520 bytes) a block and 30000
// wanted, the second block is staged, 6480 bytes of it are copied and 17040 wait for the next
// call. A short count means the range ended or the copy was stopped.
int32_t TMMCDReader::ReadData(char* dest, int32_t wanted) {
  if (!readerOpen_ || !CopyStarted() || wanted <= 0) return 0;
  int32_t left = wanted;
  if (stagedPosition_ < stagedBytes_) {
    const int32_t n = std::min(left, stagedBytes_ - stagedPosition_);
    std::memcpy(dest, staging_.data() + stagedPosition_, static_cast<size_t>(n));
    dest += n;
    stagedPosition_ += n;
    left -= n;
  }
  while (left > 0 && CopyStarted() && currentSector_ < rangeEnd_) {
    const int32_t count = std::min(openBlockCount_, rangeEnd_ - currentSector_);
    const int32_t blockBytes = count * kCDSectorBytes;
    if (left >= blockBytes) {
      ReadBlocks(currentSector_, dest, count);
      dest += blockBytes;
      left -= blockBytes;
    } else {
      ReadBlocks(currentSector_, staging_.data(), count);
      stagedBytes_ = blockBytes;
      std::memcpy(dest, staging_.data(), static_cast<size_t>(left));
      stagedPosition_ = left;
      left = 0;
    }
    // Advanced after the read has succeeded, so a read that throws does not skip sectors.
    currentSector_ += count;
  }
  return wanted - left;
}

// The burst and sync calls take no position: they go on from where StartCopy set them up, so
// blocks must be read strictly in order.
void TMMCDReader::ReadBlocks(int32_t sector, char* buffer, int32_t count) {
  int32_t result = 0;
  switch (copyMode_) {
    case cmBurst:
      result = library_->ReadAudioBurst(handle_, buffer);
      break;
    case cmSync:
      result = library_->ReadAudioSync(handle_, buffer);
      break;
    case cmNormal:
      result = library_->ReadAudio(handle_, buffer, sector, count);
      break;
  }
  if (result != 0) {
    if (CopyStarted()) throw EMMCDDAError(ErrorText(result));
    // The copy was stopped under this read: what the buffer holds is not sound.
    std::memset(buffer, 0, static_cast<size_t>(count) * kCDSectorBytes);
    return;
  }
  ScaleVolume(buffer, count * kCDSectorBytes);
}

// Fixed-point gain with 14 fraction bits: sample 10000 at volume 8192 gives 81920000 >> 14 = 5000.
// At 32768, sample 20000 gives 655360000, which passes the limit and is clipped to 32767. The
// largest product is 2^30 in size, so int32_t does not overflow.
void TMMCDReader::ScaleVolume(char* buffer, int32_t bytes) const {
  const int32_t volume = CopyVolume();
  if (volume == 16384) return;
  constexpr int32_t kLimit = 1 << 29;  // (limit >> 14) would be 32768
  for (int32_t i = 0; i + 1 < bytes; i += 2) {
    int16_t s;
    std::memcpy(&s, buffer + i, 2);
    const int32_t p = s * volume;
    const int16_t out = p >= kLimit   ? int16_t{32767}
                        : p < -kLimit ? int16_t{-32768}
                                      : static_cast<int16_t>(p >> 14);
    std::memcpy(buffer + i, &out, 2);
  }
}

// The same format, or a null one, is passed on to the base class; a different one raises, because
// the disc delivers just this one.
void TMMCDReader::DoSetWaveFormat(const TWaveFormatEx* format) {
  const TWaveFormatEx* current = GetWaveFormat();
  if (format && current && !SameFormat(*format, *current))
    throw EMMCDDAError("It's not allowed to change the WaveFormat");
  TMMDSPComponent::DoSetWaveFormat(format);
}

void TMMCDReader::ChainOpen() {
  TMMDSPComponent::ChainOpen();
  OpenReader();
}

void TMMCDReader::ChainClose() {
  CloseReader();
  TMMDSPComponent::ChainClose();
}

void TMMCDReader::ChainStart() {
  StartCopy();
  TMMDSPComponent::ChainStart();
}

// The started flag falls before the base class stops, so a read still under way that now fails
// yields silence instead of an exception.
void TMMCDReader::ChainStop() {
  StopCopy();
  TMMDSPComponent::ChainStop();
}

// lpData must have room for dwBufferLength bytes. Fewer may be recorded at the end of the range,
// and moreBuffers stays true while sectors or staged bytes remain.
void TMMCDReader::BufferLoad(PWaveHdr header, bool& moreBuffers) {
  int32_t bytes = 0;
  if (readerOpen_) {
    if (onDataRead_) onDataRead_(this);
    bytes = ReadData(header->lpData, static_cast<int32_t>(header->dwBufferLength));
    if (onDataReadEnd_) onDataReadEnd_(this);
  }
  header->dwBytesRecorded = static_cast<uint32_t>(bytes);
  moreBuffers = MoreData();
}

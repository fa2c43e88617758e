#include "player/player_controller.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <utility>

#include "cddb/cddb_file.h"
#include "platform/app_error.h"
#include "platform/dispatcher.h"
#include "platform/event.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "player/app_settings.h"
#include "player/disc_names.h"
#include "player/playback_chain.h"
#include "player/reader_disc_id.h"
#include "vis/main_window_displays.h"

namespace {

constexpr int32_t kHiTimerIntervalMs = 250;
constexpr int32_t kConnectTimerIntervalMs = 30;
// The bound on waiting for a stop that a running done-handler still holds up.
constexpr auto kStopWait = std::chrono::milliseconds(5000);

}  // namespace

// --- Construction ---------------------------------------------------------------------------

TPlayerController::TPlayerController(TPlayerView& view, TPlayerParts parts)
    : view_(view),
      reader_(parts.Library ? std::make_unique<TMMCDReader>(parts.Library)
                            : std::make_unique<TMMCDReader>()),
      waveOut_(std::move(parts.WaveDriver)),
      mixer_(std::move(parts.Mixers)) {
  reader_->SetBlockCount(26);
  reader_->SetCopyMode(cmBurst);

  ring_.SetBufferSize(50000);
  ring_.SetNumBuffers(50);
  ring_.SetQueueMode(qmRead);
  ring_.SetInput(reader_.get());

  waveOut_.SetBufferSize(8192);
  waveOut_.SetNumBuffers(40);
  waveOut_.SetDeviceID(MapperId);
  waveOut_.SetTimeFormat(tfMillisecond);
  waveOut_.SetCallBackMode(cmThread);
  waveOut_.SetOnStart([this](TComponent*) { WaveOutStart(); });
  waveOut_.SetOnStop([this](TComponent*) { WaveOutStop(); });
  // Any thread (a done-handler's failure fires it on the output's worker).
  waveOut_.SetOnError([this](TComponent*) { outputFailed_ = true; });

  if (!parts.Stages.First || !parts.Stages.Last) {
    ownStages_ = std::make_unique<PlaybackStages>();
    parts.Stages = {ownStages_->First(), ownStages_->Last()};
  }
  SetStages(parts.Stages);

  SetupMainWindowLevel(level1_, chLeft);
  SetupMainWindowLevel(level2_, chRight);
  SetupMainWindowSpectrum(spectrum_);
  conn_.SetAutoTrigger(false);
  TMMConnector::SetEnterIdle(false);
  conn_.SetLevel1(&level1_);
  conn_.SetLevel2(&level2_);
  conn_.SetSpectrum1(&spectrum_);
  conn_.SetInput(&waveOut_);

  hiTimer_.SetEnabled(false);
  hiTimer_.SetCallBackMode(cmThread);
  hiTimer_.SetInterval(kHiTimerIntervalMs);
  hiTimer_.SetOnTimer([this](TMMHiTimer*) { HiTimerTimer(); });
  // Runs only while the displays have something to show (UpdateConnectTimer).
  connectTimer_.SetEnabled(false);
  connectTimer_.SetCallBackMode(cmThread);
  connectTimer_.SetInterval(kConnectTimerIntervalMs);
  connectTimer_.SetOnTimer([this](TMMHiTimer*) { ConnectTimerTimer(); });
}

TPlayerController::~TPlayerController() {
  hiTimer_.SetEnabled(false);
  connectTimer_.SetEnabled(false);
  waveOut_.SetOnStart({});
  waveOut_.SetOnStop({});
  waveOut_.SetOnError({});
  waveOut_.Close();
  // The displays go before the connector that feeds them, which clears them as it goes when its
  // chain has not stopped (a close still waiting for a stop's message): it lets go of them first.
  conn_.SetLevel1(nullptr);
  conn_.SetLevel2(nullptr);
  conn_.SetSpectrum1(nullptr);
}

void TPlayerController::SetStages(TStageLinks stages) {
  stages.First->SetInput(&ring_);
  waveOut_.SetInput(stages.Last);
  // The stages of its own go once the panel's have taken their place.
  if (ownStages_ && ownStages_->First() != stages.First) ownStages_.reset();
}

// --- View helpers ---------------------------------------------------------------------------

void TPlayerController::ShowText(const std::string& text) {
  display_ = DisplayTextFor(text, kDisplayChars);
  view_.ShowDisplay(display_);
}

void TPlayerController::ShowPlain(const std::string& text) {
  display_ = {UpperCaseText(text), false, 0};
  view_.ShowDisplay(display_);
}

void TPlayerController::ShowHints(const std::string& text) {
  view_.ShowLevelHints(text);
}

void TPlayerController::ShowWait(const std::string& text, TCommandSource source) {
  ShowPlain(text);
  if (source == TCommandSource::Control) {
    view_.RunPendingMessages();
  } else {
    view_.RepaintDisplay();
  }
}

void TPlayerController::Enable(TPlayerControl control, bool enabled) {
  enabled_[static_cast<size_t>(control)] = enabled;
  view_.EnableControl(control, enabled);
  StateChanged();
}

bool TPlayerController::ControlEnabled(TPlayerControl control) const {
  return enabled_[static_cast<size_t>(control)];
}

void TPlayerController::EnableStoppedControls() {
  Enable(TPlayerControl::play, true);
  Enable(TPlayerControl::next, true);
  Enable(TPlayerControl::prev, true);
  Enable(TPlayerControl::eject, true);
  Enable(TPlayerControl::stop, false);
  Enable(TPlayerControl::pause, false);
}

void TPlayerController::SetPlayingControls() {
  const bool playing = OutputPlaying();
  Enable(TPlayerControl::play, !playing);
  Enable(TPlayerControl::stop, playing);
  Enable(TPlayerControl::pause, playing);
  Enable(TPlayerControl::next, playing);
  Enable(TPlayerControl::prev, playing);
}

std::string TPlayerController::RowCaption(int32_t index) const {
  return rows_[static_cast<size_t>(index)].Caption;
}

std::string TPlayerController::TrackCaption(int32_t index) const {
  return index < 0 ? "Track 0" : RowCaption(index);
}

int32_t TPlayerController::TrackLengthFrames(int32_t index) const {
  return index < 0 ? reader_->HiddenTrackFrames() : MSFToFrames(reader_->GetTrack(index).Length);
}

void TPlayerController::CloseOutput() {
  try {
    waveOut_.Close();
  } catch (const EMMError&) {
    // A device that cannot be closed is tried again by the next Close.
  }
}

// A command, or the end of a stop, that drives the chain: the output may let the main loop run
// while it waits (the first pull waits for the drive to fill the ring buffer), and what the loop
// runs meanwhile must not drive the chain under its feet. Commands arriving then wait for the
// outermost call to end, and are posted again in the order they came.
class TPlayerController::ChainCall {
 public:
  explicit ChainCall(TPlayerController& controller) : controller_(controller) {
    ++controller_.chainCalls_;
    ++controller_.commands_;
  }
  ~ChainCall() {
    if (--controller_.chainCalls_ > 0) return;
    for (auto& command : std::exchange(controller_.waiting_, {}))
      mainloop::Post(controller_.alive_, std::move(command));
  }
  ChainCall(const ChainCall&) = delete;
  ChainCall& operator=(const ChainCall&) = delete;

 private:
  TPlayerController& controller_;
};

bool TPlayerController::Deferred(std::function<void()> command) {
  if (chainCalls_ == 0) return false;
  waiting_.push_back(std::move(command));
  return true;
}

void TPlayerController::WaitForOutput(uint32_t states) {
  Event never{Event::Kind::ManualReset};
  const auto until = std::chrono::steady_clock::now() + kStopWait;
  while ((waveOut_.State() & states) && std::chrono::steady_clock::now() < until)
    mainloop::WaitProcessing(never, std::chrono::milliseconds(10));
}

// --- Window life ----------------------------------------------------------------------------

void TPlayerController::FormCreate() {
  try {
    ApplySettings();
  } catch (const std::exception&) {
    ShowMessageBox("Error", "Error while loading settings ! ");
  }
  playing_ = false;
  jumpPending_ = false;
}

void TPlayerController::FormShow(bool skipRebuild) {
  hiTimer_.SetEnabled(true);
  if (!skipRebuild) RebuildTrackList();
}

void TPlayerController::FormClose() {
  hiTimer_.SetEnabled(false);
  stopRequested_ = true;
  playing_ = false;
  jumpPending_ = false;
  CloseOutput();
  // The window and its displays go after this: the chain has to be closed by then, also when
  // the close waits for the message of a stop that a done-handler held up.
  WaitForOutput(wosOpened);
  if (reader_->DeviceOpened()) {
    try {
      reader_->CloseDevice();
    } catch (const EMMError&) {
    }
  }
}

void TPlayerController::ApplySettings() {
  const int32_t driveIndex = driveOverride_ >= 0 ? driveOverride_
                             : useVirtualDrive_
                                 ? static_cast<int32_t>(reader_->Devices().size()) - 1
                                 : StoredDriveIndex();
  if (reader_->DeviceOpened()) reader_->CloseDevice();
  try {
    reader_->SetDeviceID(driveIndex);
  } catch (const std::exception&) {
    ShowMessageBox("Error", "An invalid device ID is specified.Please correct.");
    reader_->SetDeviceID(0);
  }
  try {
    reader_->OpenDevice();
  } catch (const EMMError&) {
    deviceUnavailable_ = true;
  }
  reader_->SetDeviceType(StoredDriveType());
  reader_->SetCopyMode(StoredCopyMode());

  ChooseSoundCard();
  try {
    mixer_.MixerDevice.SetDeviceId(StoredSoundCard());
  } catch (const EMMError&) {
    ShowMessageBox("Error",
                   "Unable to lock on to mixer ID.WaveOut volume control will be disabled !");
  }
  waveOut_.SetCallBackMode(StoredCallbackMode());

  const int32_t style = StoredSpectrumType();
  spectrum_.SetTag(style);
  spectrum_.SetKind(style);
}

void TPlayerController::ChooseSoundCard() {
  waveOut_.SetDeviceID(StoredSoundCard());
  if (waveOut_.DeviceID() == InvalidId) waveOut_.SetDeviceID(0);
}

void TPlayerController::PreferencesAccepted() {
  useVirtualDrive_ = false;
  driveOverride_ = -1;
  ApplySettings();
  RebuildTrackList();
}

bool TPlayerController::OpenDisc(const std::string& path, bool device, bool play,
                                 std::string& error) {
  const TMMCDDeviceList& devices = reader_->Devices();
  if (devices.empty() || !reader_->Library()) {
    error = "zub: no CD drive is available";
    return false;
  }
  int32_t index = -1;
  if (device) {
    // The last device is the virtual drive; the others are the real drives by device node.
    for (size_t i = 0; i + 1 < devices.size(); ++i) {
      std::error_code ec;
      if (devices[i].DriveLetter == path ||
          std::filesystem::equivalent(devices[i].DriveLetter, path, ec))
        index = static_cast<int32_t>(i);
    }
    if (index < 0) {
      error = "zub: " + path + " is not a CD drive";
      return false;
    }
  }
  if (playing_) stopClick(TCommandSource::HotKey);
  if (!device) {
    if (const int32_t rc = reader_->Library()->LoadImage(path.c_str()); rc != 0) {
      char text[ZUBDAE_NAME_SIZE] = {};
      reader_->Library()->GetErrorText(rc, text, sizeof text);
      error = "zub: " + path + ": " + text;
      return false;
    }
    index = static_cast<int32_t>(devices.size()) - 1;
  }
  driveOverride_ = index;
  playWhenSeen_ = play;
  ApplySettings();
  RebuildTrackList();
  return true;
}

// --- Track list and cache -------------------------------------------------------------------

void TPlayerController::ShowNoDisc() {
  cdTextEntry_.reset();
  rows_.clear();
  view_.ShowTrackList(rows_);
  // The track menu goes with the rows: an item of a disc that left would play nothing.
  menu_.clear();
  view_.ShowTrackMenu(menu_);
  const std::string text = deviceUnavailable_ ? ZUB_TR("TPlayerController", "DEVICE NOT AVAILABLE")
                                              : ZUB_TR("TPlayerController", "NO DISC");
  ShowPlain(text);
  ShowHints(text);
  discTitle_.clear();
  view_.ShowTrackCount("00");
  trackNumber_ = "00";
  view_.ShowTrackNumber(trackNumber_);
  view_.ShowDiscTime("00:00");
  view_.ShowTrackTime("00:00");
  view_.ShowPlayTime("00:00");
  for (TPlayerControl c : {TPlayerControl::play, TPlayerControl::stop, TPlayerControl::prev,
                           TPlayerControl::next, TPlayerControl::pause})
    Enable(c, false);
}

void TPlayerController::ShowDiscTime() {
  view_.ShowTrackCount(std::to_string(reader_->TrackCount()));
  std::vector<int32_t> lengths;
  for (int32_t i = 0; i < reader_->TrackCount(); ++i)
    lengths.push_back(MSFToFrames(reader_->GetTrack(i).Length));
  view_.ShowDiscTime(FormatDiscTime(lengths));
}

void TPlayerController::RebuildTrackList() {
  cdTextEntry_.reset();  // a table that cannot be read names nothing either
  rows_.clear();
  view_.ShowTrackList(rows_);
  menu_.clear();
  view_.ShowTrackMenu(menu_);
  StateChanged();
  if (!reader_->IsReady()) {
    ShowNoDisc();
    return;
  }
  if (!reader_->ReadTOC()) {
    ShowPlain(ZUB_TR("TPlayerController", "CANNOT READ TOC."));
    return;
  }
  knownSignature_ = static_cast<int32_t>(reader_->DiscSignature());
  cdTextEntry_ = CddbEntryFromCDText(reader_->ReadCDText());
  if (reader_->TrackCount() == 1 && reader_->GetTrack(0).TrackType != 1) {
    // A disc whose only track is data has nothing to play; one audio track plays like any disc.
    ShowNoDisc();
    ShowPlain(ZUB_TR("TPlayerController", "DATA CD"));
    return;
  }
  for (int32_t i = 0; i < reader_->TrackCount(); ++i) {
    const CDTOCEntry entry = reader_->GetTrack(i);
    const int32_t length = MSFToFrames(entry.Length);
    const std::string caption =
        FillIn(ZUB_TR("TPlayerController", "Track %1"), std::to_string(i + 1));
    rows_.push_back(
        {caption, entry.TrackType == 1 ? "audio" : "data", FormatCDTime(length, false)});
    menu_.push_back({caption + " (" + FormatTrackTime(length) + ")", i, 0});
  }
  view_.ShowTrackList(rows_);
  view_.ShowTrackMenu(menu_);
  if (!rows_.empty()) {
    currentTrack_ = 0;
    EnableStoppedControls();
    ShowDiscTime();
    ShowPlain(ZUB_TR("TPlayerController", "DISC INSERTED"));
    ShowHints(ZUB_TR("TPlayerController", "DISC INSERTED"));
    if (playWhenSeen_) {
      playWhenSeen_ = false;
      mainloop::Post(alive_, [this] { playClick(TCommandSource::HotKey); });
    }
  }
  ApplyCddbCache();
}

std::string TPlayerController::CacheIdText(int& trackCount) {
  return DiscIdFromQueryString(DiscQueryString(*reader_, trackCount));
}

void TPlayerController::ApplyCddbCache() {
  menu_.clear();
  int trackCount = 0;
  const std::string idText = CacheIdText(trackCount);
  const auto trackLength = [this](int32_t i) {
    return FormatTrackTime(MSFToFrames(reader_->GetTrack(i).Length));
  };
  // A cache file wins over the CD-Text. A table without tracks has no identifier and no file.
  std::optional<CddbEntry> entry = ReadCddbEntry(idText, kPlayerCddbValueChars);
  if (!entry) entry = cdTextEntry_;
  // Captions an earlier entry gave are not left on rows the current one does not name.
  bool renamed = false;
  for (int32_t i = 0; i < TrackCount(); ++i) {
    std::string& caption = rows_[static_cast<size_t>(i)].Caption;
    const std::string plain =
        FillIn(ZUB_TR("TPlayerController", "Track %1"), std::to_string(i + 1));
    if (caption != plain) {
      caption = plain;
      renamed = true;
    }
  }
  if (entry) {
    discTitle_ = entry->title;
    ShowHints(discTitle_);
    if (!playing_) ShowText(discTitle_);
    menu_.push_back({discTitle_, -1, 0});
    menu_.push_back({"-", -1, -1});
    for (size_t i = 0; i < entry->tracks.size() && i < rows_.size(); ++i) {
      rows_[i].Caption = entry->tracks[i];
      const auto index = static_cast<int32_t>(i);
      menu_.push_back({entry->tracks[i] + " (" + trackLength(index) + ")", index, -1});
    }
    view_.ShowTrackList(rows_);
    if (OutputPlaying() && currentTrack_ >= -1 && currentTrack_ < TrackCount()) {
      const std::string text = discTitle_ + " - " + TrackCaption(currentTrack_);
      ShowText(text);
      ShowHints(text);
    } else {
      ShowText(discTitle_);
    }
  } else {
    for (int32_t i = 0; i < reader_->TrackCount() && i < TrackCount(); ++i)
      menu_.push_back({FillIn(ZUB_TR("TPlayerController", "Track %1"), std::to_string(i + 1)) +
                           " (" + trackLength(i) + ")",
                       i, 0});
    discTitle_.clear();
    if (renamed) view_.ShowTrackList(rows_);
  }
  view_.ShowTrackMenu(menu_);
  StateChanged();
}

std::optional<CddbEntry> TPlayerController::EntryToStartFrom() {
  int trackCount = 0;
  std::optional<CddbEntry> entry = ReadCddbEntry(CacheIdText(trackCount), kEditorCddbValueChars);
  return entry ? entry : cdTextEntry_;
}

DiscLookup TPlayerController::DiscToLookUp() {
  DiscLookup disc;
  disc.queryString = DiscQueryString(*reader_, disc.trackCount);
  if (reader_->TOCValid()) disc.musicBrainzToc = MusicBrainzToc(reader_->TOC());
  disc.start = EntryToStartFrom();
  return disc;
}

// --- Playing --------------------------------------------------------------------------------

void TPlayerController::PlayTrack(int32_t index) {
  const bool hidden = index == -1 && FirstTrack() == -1;
  if (!hidden && (index >= TrackCount() || index < 0)) {
    currentTrack_ = 0;
    playing_ = false;
  } else {
    if (!hidden && reader_->GetTrack(index).TrackType == 0) {
      if (index == TrackCount() - 1) {
        stopRequested_ = true;
        stopClick(TCommandSource::HotKey);
        return;
      }
      ++index;
      ++currentTrack_;
    }
    try {
      // From the track's INDEX 01 (the hidden track: from the disc's first sector) on through
      // the audio tracks that follow it.
      const int32_t first = hidden ? 0 : index;
      const int32_t startSector = hidden ? 0 : reader_->TrackStartSector(index);
      const int32_t frames = reader_->RunFrames(first) + (hidden ? TrackLengthFrames(-1) : 0);
      reader_->SetPlayRange(FramesToMSF(startSector + kCDLeadInFrames), FramesToMSF(frames));
      runFirst_ = index;
      runLast_ = reader_->RunLastTrack(first);
      runStartSector_ = startSector;
    } catch (const std::exception&) {
      // The output then starts on the previous range, or fails.
    }
    ShowTrackPlaying(index);
    bool started = false;
    try {
      // Without a sound server at the last choice there was no sound card to choose: one that
      // has come back since is found now.
      if (!(waveOut_.State() & wosOpened) &&
          (waveOut_.NumDevs() <= 0 || waveOut_.DeviceID() == InvalidId)) {
        ChooseSoundCard();
      }
      outputFailed_ = false;
      waveOut_.Start();
      started = true;
    } catch (const std::exception&) {
    }
    if (!started) {
      outputFailed_ = false;
      const std::string failure = FailureText();
      ShowPlain(failure);
      playing_ = false;
      jumpPending_ = false;
      stopRequested_ = true;
      CloseOutput();
      for (TPlayerControl c : {TPlayerControl::play, TPlayerControl::stop, TPlayerControl::prev,
                               TPlayerControl::pause, TPlayerControl::next})
        Enable(c, false);
      ApplyCddbCache();
      // The failure stays in view on a disc with names too.
      ShowPlain(failure);
      return;
    }
  }
  ApplyCddbCache();
}

std::string TPlayerController::FailureText() {
  if (waveOut_.CountDevices() > 0) {
    serverMissing_ = false;
    return ZUB_TR("TPlayerController", "CANNOT READ/PLAY AUDIO DATA.");
  }
  if (!serverMissing_) {
    std::cerr << "zub: no sound server answers; nothing can be played until one does\n";
    serverMissing_ = true;
  }
  return ZUB_TR("TPlayerController", "NO SOUND SERVER ANSWERS.");
}

void TPlayerController::PlaybackFailed() {
  playing_ = false;
  jumpPending_ = false;
  stopRequested_ = true;
  const std::string failure = FailureText();
  ShowPlain(failure);
  ShowHints(failure);
  for (TPlayerControl c :
       {TPlayerControl::stop, TPlayerControl::prev, TPlayerControl::pause, TPlayerControl::next})
    Enable(c, false);
  // Play starts the same track again.
  Enable(TPlayerControl::play, true);
}

void TPlayerController::ShowTrackPlaying(int32_t index) {
  view_.ShowTrackTime(FormatTrackTime(TrackLengthFrames(index)));
  if (!discTitle_.empty()) {
    const std::string text = discTitle_ + " - " + TrackCaption(index);
    ShowHints(text);
    ShowText(text);
  } else {
    const std::string text =
        ZUB_TR("TPlayerController", "PLAYING ") + UpperCaseText(TrackCaption(index));
    ShowPlain(text);
    ShowHints(text);
  }
}

int64_t TPlayerController::RunOffsetMs(int32_t index) const {
  if (index <= runFirst_ || index > runLast_) return 0;
  const int64_t frames = reader_->TrackStartSector(index) - runStartSector_;
  return frames * 1000 / 75;
}

void TPlayerController::FollowHeardTrack(int32_t positionMs) {
  int32_t heard = runFirst_;
  while (heard < runLast_ && RunOffsetMs(heard + 1) <= positionMs)
    ++heard;
  if (heard == currentTrack_) return;
  currentTrack_ = heard;
  ShowTrackPlaying(heard);
  // The names and the track menu, as at a track's start.
  ApplyCddbCache();
}

int32_t TPlayerController::TrackPositionMs() {
  if (!OutputPlaying()) return 0;
  const int64_t ms = waveOut_.Position(false) - RunOffsetMs(currentTrack_);
  return static_cast<int32_t>(std::max<int64_t>(ms, 0));
}

void TPlayerController::WaveOutStop() {
  // A stop that a failure brought about (a read error, the sound server gone, a stage that failed
  // to start) is not the end of the track: the player stands on it, failed, unless the user had
  // asked for a stop or another track anyway.
  const bool failed = outputFailed_.exchange(false) || ring_.WorkerFailed();
  CloseOutput();
  UpdateConnectTimer();
  if (failed && !stopRequested_ && !jumpPending_) {
    PlaybackFailed();
    return;
  }
  if (stopRequested_) playing_ = false;
  if (!discTitle_.empty()) {
    ShowHints(discTitle_);
    ShowText(discTitle_);
  } else {
    ShowPlain(ZUB_TR("TPlayerController", "STOPPED"));
  }
  if (waveOut_.State() & wosOpened) {
    // The stop came from inside the output's own Close (a failure, or a start that failed): the
    // next track starts once that Close is through, never on the half-closed output.
    mainloop::Post(alive_, [this, seen = commands_] { ResumeAfterStop(seen); });
    return;
  }
  PlayAfterStop();
}

void TPlayerController::ResumeAfterStop(uint64_t seen) {
  // A command given since the stop has taken over.
  if (commands_ != seen) return;
  if (Deferred([this, seen] { ResumeAfterStop(seen); })) return;
  const ChainCall call(*this);
  PlayAfterStop();
}

void TPlayerController::PlayAfterStop() {
  if (jumpPending_) {
    PlayTrack(currentTrack_);
    jumpPending_ = false;
  } else {
    if (!stopRequested_) {
      // The range has played to its end, perhaps before a tick showed its last track.
      currentTrack_ = runLast_ + 1;
      PlayTrack(currentTrack_);
    }
    const bool playing = OutputPlaying();
    Enable(TPlayerControl::stop, playing);
    Enable(TPlayerControl::pause, playing);
    Enable(TPlayerControl::play, !playing);
  }
}

void TPlayerController::WaveOutStart() {
  SetPlayingControls();
  UpdateConnectTimer();
}

// --- Commands -------------------------------------------------------------------------------

void TPlayerController::playClick(TCommandSource source) {
  if (Deferred([this, source] { playClick(source); })) return;
  const ChainCall call(*this);
  if (playing_) return;
  ShowWait(ZUB_TR("TPlayerController", "STARTING...WAIT"), source);
  stopRequested_ = false;
  playing_ = true;
  PlayTrack(currentTrack_);
  SetPlayingControls();
}

void TPlayerController::stopClick(TCommandSource source) {
  if (Deferred([this, source] { stopClick(source); })) return;
  const ChainCall call(*this);
  ShowWait(ZUB_TR("TPlayerController", "STOPPING...WAIT"), source);
  Enable(TPlayerControl::stop, false);
  stopRequested_ = true;
  jumpPending_ = false;
  currentTrack_ = 0;
  if (OutputPlaying()) {
    waveOut_.Stop();
  } else {
    WaveOutStop();
  }
  playing_ = false;
}

void TPlayerController::nextClick(TCommandSource source) {
  if (Deferred([this, source] { nextClick(source); })) return;
  const ChainCall call(*this);
  if (currentTrack_ >= TrackCount() - 1) return;
  SeekBy(1, source);
}

void TPlayerController::prevClick(TCommandSource source) {
  if (Deferred([this, source] { prevClick(source); })) return;
  const ChainCall call(*this);
  if (currentTrack_ <= FirstTrack()) return;
  SeekBy(-1, source);
}

void TPlayerController::SeekBy(int32_t step, TCommandSource source) {
  currentTrack_ += step;
  StateChanged();
  // Stopped, there is no stop event to take the jump: the step only chooses the track that
  // Play starts (the track display follows at the next tick). A jump left pending would play
  // that track twice.
  if (!(waveOut_.State() & (wosPlay | wosPause))) return;
  ShowWait(ZUB_TR("TPlayerController", "SEEKING...WAIT"), source);
  jumpPending_ = true;
  waveOut_.Stop();
}

void TPlayerController::TrackClicked(int32_t tag) {
  if (Deferred([this, tag] { TrackClicked(tag); })) return;
  const ChainCall call(*this);
  // An item left from a disc that has gone (chosen as the tray moved) names no track.
  if (tag < 0 || tag >= TrackCount()) return;
  playing_ = true;
  stopRequested_ = false;
  jumpPending_ = true;
  currentTrack_ = tag;
  ShowWait(ZUB_TR("TPlayerController", "SEEKING...WAIT"), TCommandSource::Control);
  if (OutputPlaying()) {
    waveOut_.Stop();
  } else {
    PlayTrack(currentTrack_);
    jumpPending_ = false;
  }
}

void TPlayerController::TrackLIstDblClick(int32_t selectedRow) {
  if (Deferred([this, selectedRow] { TrackLIstDblClick(selectedRow); })) return;
  const ChainCall call(*this);
  if (selectedRow < 0 || selectedRow >= TrackCount()) return;
  jumpPending_ = true;
  playing_ = true;
  stopRequested_ = false;
  currentTrack_ = selectedRow;
  if (OutputPlaying()) {
    waveOut_.Stop();
  } else {
    WaveOutStop();
  }
}

void TPlayerController::pauseClick(TCommandSource) {
  if (Deferred([this] { pauseClick(); })) return;
  const ChainCall call(*this);
  if (!playing_) return;
  if (OutputPaused()) {
    display_ = savedDisplay_;
    view_.ShowDisplay(display_);
    waveOut_.Restart();
  } else {
    savedDisplay_ = display_;
    savedDisplay_.CurrentStep = view_.DisplayStep();
    ShowPlain(ZUB_TR("TPlayerController", "PAUSED"));
    waveOut_.Pause();
  }
  UpdateConnectTimer();
  StateChanged();
}

void TPlayerController::ejectClick(TCommandSource source) {
  if (Deferred([this, source] { ejectClick(source); })) return;
  const ChainCall call(*this);
  if (playing_) {
    Enable(TPlayerControl::play, true);
    Enable(TPlayerControl::stop, false);
    stopRequested_ = true;
    playing_ = false;
    jumpPending_ = false;
    currentTrack_ = 0;
    waveOut_.Stop();
    // The tray can only move once the chain has stopped.
    WaitForOutput(wosPlay | wosPause);
  }
  if (reader_->GetStatus() == 5) {
    ShowWait(ZUB_TR("TPlayerController", "LOADING DISC...WAIT"), source);
    reader_->LoadMedia(true);
  } else {
    ShowWait(ZUB_TR("TPlayerController", "EJECTING DISC...WAIT"), source);
    reader_->LoadMedia(false);
  }
}

void TPlayerController::StopOnPluginFailure() {
  if (Deferred([this] { StopOnPluginFailure(); })) return;
  const ChainCall call(*this);
  stopRequested_ = true;
  waveOut_.Stop();
}

// --- Visualisation --------------------------------------------------------------------------

void TPlayerController::MMBitmapButton4Click() {
  const int32_t style = spectrum_.Tag() >= 6 ? 0 : spectrum_.Tag() + 1;
  spectrum_.SetTag(style);
  spectrum_.SetKind(style);
  WriteSettingsOrReport([style] { WriteNumberSetting("SpectrumType", style); });
}

void TPlayerController::DisableVisualisation2Click(bool windowVisible) {
  if (!windowVisible) return;
  visualisationDisabled_ = !visualisationDisabled_;
  conn_.SetEnabled(!visualisationDisabled_);
  UpdateConnectTimer();
}

void TPlayerController::SpectrumClick() {
  ToggleSpectrumView(spectrum_);
}

// --- Timers ---------------------------------------------------------------------------------

void TPlayerController::HiTimerTimer() {
  // A tick while a command drives the chain waits for the next one.
  if (chainCalls_ > 0) return;
  if (playing_ && OutputPlaying() && !OutputPaused() && !jumpPending_ && !stopRequested_)
    FollowHeardTrack(waveOut_.Position(false));
  if (reader_->TrackCount() != -1) {
    const std::string number = std::to_string(currentTrack_ + 1);
    if (trackNumber_ != number) {
      trackNumber_ = number;
      view_.ShowTrackNumber(number);
    }
  }
  if (playing_) {
    view_.ShowPlayTime(FormatPlayTime(TrackPositionMs()));
  } else if (reader_->IsReady()) {
    if (static_cast<int32_t>(reader_->DiscSignature()) != knownSignature_) RebuildTrackList();
    deviceUnavailable_ = false;
  } else if (knownSignature_ != -1) {
    knownSignature_ = -1;
    ShowNoDisc();
    Enable(TPlayerControl::play, false);
  }
  Enable(TPlayerControl::properties, !playing_);
}

void TPlayerController::ConnectTimerTimer() {
  if (OutputPlaying()) conn_.Trigger();
  UpdateConnectTimer();
}

// The displays' clock runs while sound reaches a connector that feeds them, and through a pause
// until its silence has brought them to rest; otherwise nothing would move, and it sleeps.
void TPlayerController::UpdateConnectTimer() {
  connectTimer_.SetEnabled(conn_.Enabled() && OutputPlaying() && !conn_.DisplaysResting());
}

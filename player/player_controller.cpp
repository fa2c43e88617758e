#include "player/player_controller.h"

#include <chrono>
#include <filesystem>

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
  connectTimer_.SetCallBackMode(cmThread);
  connectTimer_.SetInterval(kConnectTimerIntervalMs);
  connectTimer_.SetOnTimer([this](TMMHiTimer*) { ConnectTimerTimer(); });
}

TPlayerController::~TPlayerController() {
  hiTimer_.SetEnabled(false);
  connectTimer_.SetEnabled(false);
  waveOut_.SetOnStart({});
  waveOut_.SetOnStop({});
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

void TPlayerController::CloseOutput() {
  try {
    waveOut_.Close();
  } catch (const EMMError&) {
    // A device that cannot be closed is tried again by the next Close.
  }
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
  const int32_t driveIndex =
      useVirtualDrive_ ? static_cast<int32_t>(reader_->Devices().size()) - 1 : StoredDriveIndex();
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

  const int32_t soundCard = StoredSoundCard();
  waveOut_.SetDeviceID(soundCard);
  if (waveOut_.DeviceID() == InvalidId) waveOut_.SetDeviceID(0);
  try {
    mixer_.MixerDevice.SetDeviceId(soundCard);
  } catch (const EMMError&) {
    ShowMessageBox("Error",
                   "Unable to lock on to mixer ID.WaveOut volume control will be disabled !");
  }
  waveOut_.SetCallBackMode(StoredCallbackMode());

  const int32_t style = StoredSpectrumType();
  spectrum_.SetTag(style);
  spectrum_.SetKind(style);
}

void TPlayerController::PreferencesAccepted() {
  useVirtualDrive_ = false;
  ApplySettings();
  RebuildTrackList();
}

// --- Track list and cache -------------------------------------------------------------------

void TPlayerController::ShowNoDisc() {
  cdTextEntry_.reset();
  rows_.clear();
  view_.ShowTrackList(rows_);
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
  if (reader_->TrackCount() == 1) {
    // A one-track disc is never offered for play, whatever its type.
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
    if (OutputPlaying() && currentTrack_ >= 0 && currentTrack_ < TrackCount()) {
      const std::string text = discTitle_ + " - " + RowCaption(currentTrack_);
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
  if (index >= TrackCount() || index < 0) {
    currentTrack_ = 0;
    playing_ = false;
  } else {
    if (reader_->GetTrack(index).TrackType == 0) {
      if (index == TrackCount() - 1) {
        stopRequested_ = true;
        stopClick(TCommandSource::HotKey);
        return;
      }
      ++index;
      ++currentTrack_;
    }
    try {
      const CDTOCEntry entry = reader_->GetTrack(index);
      reader_->SetPlayRange(entry.Start, entry.Length);
      view_.ShowTrackTime(FormatTrackTime(MSFToFrames(entry.Length)));
    } catch (const std::exception&) {
      // The output then starts on the previous range, or fails.
    }
    if (!discTitle_.empty()) {
      const std::string text = discTitle_ + " - " + RowCaption(index);
      ShowHints(text);
      ShowText(text);
    } else {
      const std::string text =
          ZUB_TR("TPlayerController", "PLAYING ") + UpperCaseText(RowCaption(index));
      ShowPlain(text);
      ShowHints(text);
    }
    try {
      waveOut_.Start();
    } catch (const std::exception&) {
      ShowPlain("CANNOT READ/PLAY AUDIO DATA.");
      playing_ = false;
      jumpPending_ = false;
      stopRequested_ = true;
      CloseOutput();
      for (TPlayerControl c : {TPlayerControl::play, TPlayerControl::stop, TPlayerControl::prev,
                               TPlayerControl::pause, TPlayerControl::next})
        Enable(c, false);
    }
  }
  ApplyCddbCache();
}

void TPlayerController::WaveOutStop() {
  CloseOutput();
  if (stopRequested_) playing_ = false;
  if (!discTitle_.empty()) {
    ShowHints(discTitle_);
    ShowText(discTitle_);
  } else {
    ShowPlain(ZUB_TR("TPlayerController", "STOPPED"));
  }
  if (jumpPending_) {
    PlayTrack(currentTrack_);
    jumpPending_ = false;
  } else {
    if (!stopRequested_) {
      ++currentTrack_;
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
}

// --- Commands -------------------------------------------------------------------------------

void TPlayerController::playClick(TCommandSource source) {
  if (playing_) return;
  ShowWait(ZUB_TR("TPlayerController", "STARTING...WAIT"), source);
  stopRequested_ = false;
  playing_ = true;
  PlayTrack(currentTrack_);
  SetPlayingControls();
}

void TPlayerController::stopClick(TCommandSource source) {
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
  if (currentTrack_ >= TrackCount() - 1) return;
  SeekBy(1, source);
}

void TPlayerController::prevClick(TCommandSource source) {
  if (currentTrack_ <= 0) return;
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
  if (tag < 0) return;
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
  StateChanged();
}

void TPlayerController::ejectClick(TCommandSource source) {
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
  stopRequested_ = true;
  waveOut_.Stop();
}

// --- Visualisation --------------------------------------------------------------------------

void TPlayerController::MMBitmapButton4Click() {
  const int32_t style = spectrum_.Tag() >= 6 ? 0 : spectrum_.Tag() + 1;
  spectrum_.SetTag(style);
  spectrum_.SetKind(style);
  WriteNumberSetting("SpectrumType", style);
}

void TPlayerController::DisableVisualisation2Click(bool windowVisible) {
  if (!windowVisible) return;
  visualisationDisabled_ = !visualisationDisabled_;
  conn_.SetEnabled(!visualisationDisabled_);
}

void TPlayerController::SpectrumClick() {
  ToggleSpectrumView(spectrum_);
}

// --- Timers ---------------------------------------------------------------------------------

void TPlayerController::HiTimerTimer() {
  if (reader_->TrackCount() != -1) {
    const std::string number = std::to_string(currentTrack_ + 1);
    if (trackNumber_ != number) {
      trackNumber_ = number;
      view_.ShowTrackNumber(number);
    }
  }
  if (playing_) {
    view_.ShowPlayTime(FormatPlayTime(OutputPlaying() ? waveOut_.Position(false) : 0));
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
}

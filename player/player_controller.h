// TPlayerController: the player behind the main window, without widgets.
//
// It owns the head and the tail of the sound chain (the CD reader, the ring buffer, the wave
// output and the connector with the two level meters and the spectrum it feeds), the two timers
// and the mixer binding, and turns the user's commands, the timer ticks and the wave output's
// start and stop events into drive operations, chain starts and stops and display texts, which it
// hands to its TPlayerView. The effect stages between the ring buffer and the wave output belong
// to the DSP panel; the controller is given their two ends (TStageLinks) and until then plays
// through a set of its own (PlaybackStages), so sound always flows through the whole chain.
//
// Track sequencing: a track the user chooses (play, next, previous, a selection) starts the
// output on a range that runs from that track's start through the audio tracks after it, up to
// a data track or the disc's end, so the disc plays on from track to track as on a stereo: the
// chain is neither stopped nor reopened at a boundary, and its stages keep their state. What the
// window shows follows the sound as it is heard: the disc timer's tick compares the output's
// clock with the boundaries of the range and switches the track shown once a boundary has been
// played. Every change of track the user asks for stops the wave output, and its stop event
// (WaveOutStop) closes the chain and starts the wanted track, because the reader's play range can
// only be set while the chain is closed; at the range's end the stop event starts the track after
// it (skipping a data track) or ends the disc. Audio before track 1 longer than two seconds is a
// hidden track, index -1, shown as track 0 and reached by Previous from track 1.
//
// Threads: every handler runs on the main thread. Both timers deliver on their own threads and
// hand OnTimer to the main thread (Synchronize); the wave output delivers OnStart and OnStop
// there. The flags are plain fields, read and written only on the main thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/connector.h"
#include "audio/hi_timer.h"
#include "audio/mixer.h"
#include "audio/ring_buffer.h"
#include "audio/wave_out.h"
#include "cddb/disc_lookup.h"
#include "platform/dispatcher.h"
#include "player/cd_reader.h"
#include "player/player_texts.h"
#include "player/player_view.h"
#include "vis/level.h"
#include "vis/spectrum.h"

class PlaybackStages;

// The two ends of the effect stages: the controller links First's input to its ring buffer and
// its wave output's input to Last.
struct TStageLinks {
  TMMDSPComponent* First = nullptr;
  TMMDSPComponent* Last = nullptr;
};

// What the controller works with; empty members take the process's defaults (the CD library
// loaded by LoadCddaLibrary, the PulseAudio wave-out and mixer services, stages of its own).
struct TPlayerParts {
  CddaLibraryPtr Library;
  std::shared_ptr<WaveOutDriver> WaveDriver;
  std::shared_ptr<MixerService> Mixers;
  TStageLinks Stages;
};

// Where a command came from: a control (button, menu item), or a hot key / a direct call.
enum class TCommandSource { Control, HotKey };

class TPlayerController {
 public:
  TPlayerController(TPlayerView& view, TPlayerParts parts = {});
  ~TPlayerController();
  TPlayerController(const TPlayerController&) = delete;
  TPlayerController& operator=(const TPlayerController&) = delete;

  // --- Window life (main thread) ---
  // FormCreate's share: applies the settings (a failure is reported as "Error while loading
  // settings ! " and start-up goes on) and clears Playing and JumpPending.
  void FormCreate();
  // FormShow's share: starts the disc timer, and rebuilds the track list unless `skipRebuild`.
  void FormShow(bool skipRebuild);
  // FormClose: timer off, playback ended, the output closed, the drive closed.
  void FormClose();
  // The device settings of the store: drive, drive type, copy mode, sound card, callback mode
  // and the spectrum style. Never while playing.
  void ApplySettings();
  // After the preferences dialog closed with OK: the stored drive holds again.
  void PreferencesAccepted();
  // Plays the virtual drive (the image given on the command line) in place of the stored drive,
  // until the preferences are next accepted. Before FormCreate.
  void UseVirtualDrive() { useVirtualDrive_ = true; }
  // Presses Play (as a hot key does) once, the first time a playable disc is seen.
  void PlayOnceDiscIsSeen() { playWhenSeen_ = true; }
  // A disc handed over while the window is up (a second launch, a drop, the desktop's media
  // controls): stops what plays, puts the image `path` into the virtual drive or, for a
  // `device`, chooses the drive with that device node, until the preferences are next accepted;
  // then reads the disc, and plays it when `play`. False with a one-line message in `error`
  // (the drive is then the one it was).
  bool OpenDisc(const std::string& path, bool device, bool play, std::string& error);

  // --- Commands ---
  void playClick(TCommandSource source = TCommandSource::Control);
  void stopClick(TCommandSource source = TCommandSource::Control);
  void pauseClick(TCommandSource source = TCommandSource::Control);
  void nextClick(TCommandSource source = TCommandSource::Control);
  void prevClick(TCommandSource source = TCommandSource::Control);
  void ejectClick(TCommandSource source = TCommandSource::Control);
  // A track menu item with this Tag was chosen; items without a track of the disc in the drive
  // (Tag −1, or a track the disc does not have) do nothing.
  void TrackClicked(int32_t tag);
  // A double click in the track list; `selectedRow` −1 when no row is selected.
  void TrackLIstDblClick(int32_t selectedRow);
  // A plug-in failed to start: playback ends as if stopped (the DSP panel calls this).
  void StopOnPluginFailure();

  // --- Visualisation commands ---
  // "Vis Style": the next style (6 wraps to 0), stored as "SpectrumType".
  void MMBitmapButton4Click();
  // A "Visualisation Style" menu item: sets the style, neither the Tag nor the stored value.
  void Bars1Click() { spectrum_.SetKind(skBars); }
  void Dots1Click() { spectrum_.SetKind(skDots); }
  void Lines1Click() { spectrum_.SetKind(skLines); }
  void Peaks1Click() { spectrum_.SetKind(skPeaks); }
  void VerticalLines1Click() { spectrum_.SetKind(skVLines); }
  void TimeScroll1Click() { spectrum_.SetKind(skScroll); }
  // "Disable Visualisation": only while the window is visible; the connector feeds the displays
  // exactly while the item is unchecked.
  void DisableVisualisation2Click(bool windowVisible);
  bool VisualisationDisabled() const { return visualisationDisabled_; }
  // A click on the spectrum: logarithmic view <-> linear view.
  void SpectrumClick();

  // --- Events ---
  void WaveOutStart();
  void WaveOutStop();
  void HiTimerTimer();
  void ConnectTimerTimer();
  // Starts or stops ConnectTimer as the output and the connector need it; call it after
  // changing the connector's Enabled.
  void UpdateConnectTimer();

  // --- Internal operations, public for the commands of other windows ---
  void PlayTrack(int32_t index);
  void RebuildTrackList();
  void ShowNoDisc();
  void ApplyCddbCache();
  void ShowDiscTime();
  void EnableStoppedControls();
  void ShowText(const std::string& text);

  // --- The disc's names, for "Get CD Data" and "Edit CD Data" ---
  // The entry they start from: the disc's cache file, else its CD-Text, else none.
  std::optional<CddbEntry> EntryToStartFrom();
  // What "Get CD Data" asks about the disc in the drive (reads the table of contents again).
  DiscLookup DiscToLookUp();

  // --- State ---
  bool Playing() const { return playing_; }
  bool StopRequested() const { return stopRequested_; }
  bool JumpPending() const { return jumpPending_; }
  int32_t CurrentTrack() const { return currentTrack_; }
  int32_t KnownSignature() const { return knownSignature_; }
  const std::string& DiscTitle() const { return discTitle_; }
  bool DeviceUnavailable() const { return deviceUnavailable_; }
  // The first track Previous can reach: -1 when the disc has a hidden track, else 0.
  int32_t FirstTrack() const { return reader_->HiddenTrackFrames() > 0 ? -1 : 0; }
  // How far the current track has been heard, in milliseconds (0 while the output is stopped).
  int32_t TrackPositionMs();
  // A track's caption and its length in frames as the table gives it (index -1, the hidden
  // track: "Track 0" and the frames before track 1).
  std::string TrackCaption(int32_t index) const;
  int32_t TrackLengthFrames(int32_t index) const;
  const std::vector<TTrackRow>& TrackRows() const { return rows_; }
  const std::vector<TTrackMenuItem>& TrackMenu() const { return menu_; }
  const TDisplayText& Display() const { return display_; }
  bool ControlEnabled(TPlayerControl control) const;

  // --- Components ---
  TMMCDReader& CDReader() { return *reader_; }
  TMMRingBuffer& RingBuffer() { return ring_; }
  TMMWaveOut& WaveOut() { return waveOut_; }
  TMMConnector& Conn() { return conn_; }
  TMMHiTimer& HiTimer() { return hiTimer_; }
  TMMHiTimer& ConnectTimer() { return connectTimer_; }
  TMMLevel& Level1() { return level1_; }
  TMMLevel& Level2() { return level2_; }
  TMMSpectrum& Spectrum() { return spectrum_; }
  TMMWaveOutMixer& Mixer() { return mixer_; }
  // Links the DSP panel's stages in place of the controller's own (while the chain is closed).
  void SetStages(TStageLinks stages);
  // Called (main thread) whenever the transport state, the current track or the track names may
  // have changed, possibly several times and midway through one command: the listener reads the
  // state itself once the command has returned (it posts the reading to the main loop).
  void SetOnStateChange(std::function<void()> handler) { onStateChange_ = std::move(handler); }

 private:
  bool OutputPlaying() const { return (waveOut_.State() & wosPlay) != 0; }
  bool OutputPaused() const { return (waveOut_.State() & wosPause) != 0; }
  int32_t TrackCount() const { return static_cast<int32_t>(rows_.size()); }
  void ShowPlain(const std::string& text);  // upper-cased as given, no scrolling
  void ShowHints(const std::string& text);
  void ShowWait(const std::string& text, TCommandSource source);
  void Enable(TPlayerControl control, bool enabled);
  void StateChanged() {
    if (onStateChange_) onStateChange_();
  }
  // play off while the output plays; stop, pause, next and prev on exactly then.
  void SetPlayingControls();
  // Next and Previous: the track `step` away.
  void SeekBy(int32_t step, TCommandSource source);
  void CloseOutput();
  // The stored sound card, or the first when it is not there.
  void ChooseSoundCard();
  // The failed state's text: whether the disc and chain failed or no sound server answers (said
  // once on stderr too, until one answers again).
  std::string FailureText();
  // The output stopped on a failure while playing: the failed state, on the current track.
  void PlaybackFailed();
  // The end of WaveOutStop, once the output is closed: the jump, the next track, or the buttons.
  void PlayAfterStop();
  // PlayAfterStop posted from inside the output's Close; dropped when a command (counted by
  // commands_) has come in between.
  void ResumeAfterStop(uint64_t seen);
  class ChainCall;
  // While a command drives the chain, `command` waits for it (true); otherwise false.
  bool Deferred(std::function<void()> command);
  // Runs the main loop's messages while the output is in any of `states` (a done-handler running
  // as it was stopped or closed holds it up until its message has run), at most a few seconds.
  void WaitForOutput(uint32_t states);
  std::string RowCaption(int32_t index) const;
  // The track time, the display and the level hints of track `index` starting to be heard.
  void ShowTrackPlaying(int32_t index);
  // Where track `index` of the playing range starts, in milliseconds of the output's clock.
  int64_t RunOffsetMs(int32_t index) const;
  // The disc timer's share while the output plays: switches the track shown once the output's
  // clock (`positionMs`) has passed the start of the next track of the range.
  void FollowHeardTrack(int32_t positionMs);
  std::string CacheIdText(int& trackCount);
  static std::array<bool, kPlayerControlCount> MakeAllEnabled() {
    std::array<bool, kPlayerControlCount> all;
    all.fill(true);
    return all;
  }

  TPlayerView& view_;
  std::unique_ptr<TMMCDReader> reader_;
  TMMRingBuffer ring_;
  std::unique_ptr<PlaybackStages> ownStages_;
  TMMWaveOut waveOut_;
  TMMConnector conn_;
  TMMLevel level1_;
  TMMLevel level2_;
  TMMSpectrum spectrum_;
  TMMWaveOutMixer mixer_;
  TMMHiTimer hiTimer_;
  TMMHiTimer connectTimer_;

  bool playing_ = false;
  bool stopRequested_ = false;
  bool jumpPending_ = false;
  int32_t currentTrack_ = 0;
  // The range the output plays: its first and last track and its first sector.
  int32_t runFirst_ = 0;
  int32_t runLast_ = 0;
  int32_t runStartSector_ = 0;
  int32_t knownSignature_ = -1;
  std::string discTitle_;
  // The disc's CD-Text names, read once when the track list is built; shown while the disc has
  // no cache file.
  std::optional<CddbEntry> cdTextEntry_;
  bool deviceUnavailable_ = false;
  TDisplayText savedDisplay_;

  // What the view shows, kept so the rules that read it back ("if trk does not show ...") and
  // the tests can.
  TDisplayText display_;
  std::string trackNumber_ = "00";
  std::vector<TTrackRow> rows_;
  std::vector<TTrackMenuItem> menu_;
  std::array<bool, kPlayerControlCount> enabled_ = MakeAllEnabled();
  bool visualisationDisabled_ = false;
  bool useVirtualDrive_ = false;
  int32_t driveOverride_ = -1;  // OpenDisc's drive, in place of the stored one
  bool playWhenSeen_ = false;
  // The output failed since the current track was started (set on any thread).
  std::atomic<bool> outputFailed_{false};
  bool serverMissing_ = false;  // "no sound server" has been said on stderr
  int chainCalls_ = 0;          // commands driving the chain, nested (see ChainCall)
  uint64_t commands_ = 0;       // chain calls begun so far
  std::vector<std::function<void()>> waiting_;  // commands that came meanwhile
  std::function<void()> onStateChange_;
  DispatchTarget alive_;  // posted calls to this controller
};

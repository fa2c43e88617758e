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
// Track sequencing rests on one mechanism: every change of track (natural end, next, previous,
// a selection) stops the wave output, and its stop event (WaveOutStop) closes the chain and
// starts the wanted track, because the reader's play range can only be set while the chain is
// closed. Positions are whole tracks.
//
// Threads: every handler runs on the main thread. Both timers deliver on their own threads and
// hand OnTimer to the main thread (Synchronize); the wave output delivers OnStart and OnStop
// there. The flags are plain fields, read and written only on the main thread.
#pragma once

#include <array>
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
  // Runs the main loop's messages while the output is in any of `states` (a done-handler running
  // as it was stopped or closed holds it up until its message has run), at most a few seconds.
  void WaitForOutput(uint32_t states);
  std::string RowCaption(int32_t index) const;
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
  bool playWhenSeen_ = false;
  std::function<void()> onStateChange_;
  DispatchTarget alive_;  // posted calls to this controller
};

// TWindowCommands: what ties the main window to the rest of the program, without widgets: the
// nine hot keys and when they are on, the commands that run the other windows modally
// ("Properties", "Get CD Data", "Edit CD Data"), and hiding the player in the tray and bringing
// it back.
//
// Hot keys are on exactly while the application is active and no command of the main window that
// waits for the user or runs pending messages (stop, the CDDB commands, the preferences, the About
// box) is running; the window registers them with the desktop when they turn on and withdraws them
// when they turn off, so other programs get the keys meanwhile.
//
// The Qt window implements TWindowCommandHost: it runs the dialogs, registers the keys and hides
// and shows itself. The DSP panel is reached through TDspPanelHook, so this file does not depend
// on the panel's window.
//
// Threads: main thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "player/player_controller.h"

// What a hot key does.
enum class THotKeyAction {
  prev,
  stop,
  play,
  pause,
  next,
  GetCdData,
  EditCdData,
  OnTop,
  Properties
};

// One hot key: a letter, with or without Ctrl.
struct THotKey {
  char Key;
  bool Ctrl;
  THotKeyAction Action;
};

// Registered in this order; the index identifies the key.
inline constexpr std::array<THotKey, 9> kHotKeys = {{
    {'Z', false, THotKeyAction::prev},
    {'X', false, THotKeyAction::stop},
    {'C', false, THotKeyAction::play},
    {'V', false, THotKeyAction::pause},
    {'B', false, THotKeyAction::next},
    {'G', true, THotKeyAction::GetCdData},
    {'E', true, THotKeyAction::EditCdData},
    {'A', true, THotKeyAction::OnTop},
    {'P', true, THotKeyAction::Properties},
}};

// The main window's side of the commands.
class TWindowCommandHost {
 public:
  virtual ~TWindowCommandHost() = default;
  // Registers all nine keys with the desktop (true) or withdraws them (false).
  virtual void RegisterHotKeys(bool on) = 0;
  // The preferences dialog, modally; true when it ended with OK (the values are then stored).
  virtual bool RunPreferences() = 0;
  // The "CDDB Query" dialog for the disc, modally; true when it stored an entry in the cache.
  virtual bool RunCddbQuery(const std::string& queryString, int trackCount) = 0;
  // The entry editor for the disc's cache file, modally; true when the user saved the entry.
  virtual bool RunEntryEditor(const std::string& discId, int trackCount) = 0;
  // The About box, modally.
  virtual void ShowAbout() = 0;
  // "Allways On Top".
  virtual void ToggleOnTop() = 0;
  // Whether the tray icon is really shown (the desktop has a tray).
  virtual bool TrayIconShown() const = 0;
  // Hides the window and its task-bar entry.
  virtual void HideToTray() = 0;
  // Shows the window again, which runs its show steps (FormShow below among them).
  virtual void ShowFromTray() = 0;
  // Minimises the window where the desktop takes a minimised window away; elsewhere (an X
  // server without a window manager) the window stays as it is, its displays running.
  virtual void Minimise() = 0;
};

// The DSP panel's visibility, as the panel's window offers it. Without a panel both are empty:
// the panel counts as hidden.
struct TDspPanelHook {
  std::function<bool()> Visible;
  std::function<void(bool)> SetVisible;
};

class TWindowCommands {
 public:
  TWindowCommands(TPlayerController& player, TWindowCommandHost& host);
  TWindowCommands(const TWindowCommands&) = delete;
  TWindowCommands& operator=(const TWindowCommands&) = delete;

  void SetDspPanel(TDspPanelHook hook) { panel_ = std::move(hook); }

  // --- Hot keys ---
  // The application became active or went to the background.
  void AppActivated();
  void AppDeactivated();
  // The window's show steps: the hot keys on, and the DSP panel shown when "DspVisible" says so.
  void FormShow();
  bool HotKeysActive() const { return registered_; }
  // Key `index` of kHotKeys was pressed: its action runs when its condition holds.
  void HotKeysHotKey(int32_t index);
  // Whether key `index` would act now (its control is enabled; the CDDB keys and Ctrl+A always).
  bool HotKeyAllowed(int32_t index) const;

  // --- Commands ---
  // Stop, with the hot keys off while it runs.
  void stopClick(TCommandSource source = TCommandSource::Control);
  // "Properties" / "Preferences": only while nothing plays; the dialog, then on OK the settings
  // applied and the track list rebuilt.
  void PropertiesBtnClick();
  // "CDDB" / "Get CD Data": the query dialog, then the cache applied again.
  void CddbBtnClick();
  // "Edit CD Data": the entry editor, then the cache applied again.
  void CDDBEditCDData1Click();
  // "About": the About box, with the hot keys off while it is open.
  void MMBitmapButton3Click();
  // Whether one of the four dialogs above is open (none opens while another is).
  bool DialogOpen() const { return dialogOpen_; }

  // --- Tray ---
  // "To tray": hides the window while the tray icon is shown (the DSP panel hides with it and the
  // displays stop); where there is no tray, minimises it.
  void MMBitmapButton7Click();
  // A double click on the tray icon: the window comes back, and the DSP panel as it was.
  void TrayControlDblClick();
  bool InTray() const { return inTray_; }
  bool DspWasVisible() const { return dspWasVisible_; }

 private:
  // Keeps the hot keys off, and the other dialog commands out, while a command runs.
  class Busy;

  void Update();  // registers or withdraws the keys as the state asks
  bool PanelVisible() const { return panel_.Visible && panel_.Visible(); }
  void SetPanelVisible(bool visible) {
    if (panel_.SetVisible) panel_.SetVisible(visible);
  }
  // The disc's query string and track count; false when the drive holds no disc with tracks.
  bool DiscQuery(std::string& queryString, int& trackCount);

  TPlayerController& player_;
  TWindowCommandHost& host_;
  TDspPanelHook panel_;
  bool shown_ = false;
  bool appActive_ = false;
  int32_t busy_ = 0;
  bool registered_ = false;
  bool dialogOpen_ = false;
  bool inTray_ = false;
  bool dspWasVisible_ = false;
};

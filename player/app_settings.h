// The program's settings and the main window's own behaviour, without widgets.
//
// Settings live in the store of platform/settings.h under the program's key. Every value is a
// string holding a decimal number, except "DspVisible" (an integer 0 or 1); a value that is
// missing, unreadable or not a number counts as its default. Values are read when needed and
// written at once when they change.
//
// TMainWindowFrame is the window's behaviour around the player: its two heights, staying on top,
// the stored position, "-resetwinpos", and moving the frameless window by dragging it, kept on
// the primary screen when "MultiMon" says so. The Qt window forwards its events and applies what
// it answers.
//
// Threads: main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/callback_mode.h"
#include "platform/settings.h"
#include "platform/window_drag.h"
#include "player/cd_reader.h"

constexpr int32_t kMainWindowWidth = 348;
constexpr int32_t kTitleStripHeight = 21;  // NotifyPanel
constexpr int32_t kBasePanelHeight = 169;  // basePanel
constexpr int32_t kFullHeight = kBasePanelHeight + kTitleStripHeight;

// The values as the program uses them.
bool StoredOnTop();               // "OnTop" 1
int32_t StoredHeight();           // "Size" within title strip..full height; full if unreadable
bool StoredDspVisible();          // "DspVisible"
int32_t StoredDriveIndex();       // "DriveIndex"
TCDDeviceType StoredDriveType();  // "DriveType" 0..23, else dtAUTO
TMMCDCopyMode StoredCopyMode();   // "CopyMode" 0 burst, 1 sync, 2 normal, else burst
int32_t StoredSoundCard();        // "SoundCard"
TMMCBMode StoredCallbackMode();   // "Callback" 0 thread, 1 window, 2 callback, else thread
int32_t StoredSpectrumType();     // "SpectrumType" 0..6, else 0

class TMainWindowFrame {
 public:
  // FormCreate's share: full height, then the stored "Size"; "OnTop"; "-resetwinpos" when it is
  // the first of `args` (the arguments after the program's name), in exactly that case.
  void FormCreate(const std::vector<std::string>& args);

  int32_t Height() const { return height_; }
  bool OnTop() const { return onTop_; }
  // The check mark of "Allways On Top": set for any stored value but 0 (only 1 puts the window
  // on top).
  bool OnTopChecked() const { return onTopChecked_; }
  bool ResetWindowPos() const { return resetWindowPos_; }

  // FormShow: whether the track list is rebuilt this time (a show after "Allways On Top" skips
  // it once).
  bool TakeSkipShowRebuild();
  // The next show keeps the track list as it is.
  void SkipNextShowRebuild() { skipShowRebuild_ = true; }
  // FormShow: where the window goes on a screen of `screen`; nothing once after "-resetwinpos"
  // (the position stays as the system placed it). A missing or bad "Left" centres it
  // horizontally, a missing or bad "Top" vertically. A position that leaves the title strip
  // out of reach on every one of `screens` is brought onto the nearest.
  std::optional<TPoint> PositionOnShow(TSize screen, const std::vector<TScreenArea>& screens);

  // Dragging by the title strip, the display panel or the level meters. `cursor` in screen
  // coordinates; MouseMove answers the window's new top-left corner (nothing when not dragging)
  // and stores it as "Left" and "Top".
  void MouseDown(TPoint cursor) { drag_.MouseDown(cursor); }
  std::optional<TPoint> MouseMove(TPoint cursor, TPoint window, TSize screen) {
    return drag_.MouseMove(cursor, window, {kMainWindowWidth, height_}, screen);
  }
  void MouseUp() { drag_.MouseUp(); }
  bool Dragging() const { return drag_.Dragging(); }

  // The height button: full height <-> the title strip; the new height is stored as "Size".
  int32_t ToggleHeight();
  // "Allways On Top": inverts the mark, puts the window on top exactly when marked, stores "OnTop",
  // and skips the next show's rebuild. Answers the new state.
  bool ToggleOnTop();

 private:
  int32_t height_ = kFullHeight;
  bool onTop_ = false;
  bool onTopChecked_ = false;
  bool resetWindowPos_ = false;
  bool skipShowRebuild_ = false;
  TWindowDrag drag_{"Left", "Top"};
};

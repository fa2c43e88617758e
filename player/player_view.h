// What the main window shows for the player controller: the LED display, the track number and
// time displays, the level meters' hints, the transport buttons, the track list and the track
// menu. The controller (player/player_controller.h) tells its view through this interface; the Qt
// window implements it over the widget set, tests with a recorder.
//
// Threads: every call runs on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The controls the controller enables and disables. `properties` stands for the "Properties"
// button and the "Preferences" menu item together.
enum class TPlayerControl { prev, stop, play, pause, next, eject, properties };
inline constexpr size_t kPlayerControlCount = static_cast<size_t>(TPlayerControl::properties) + 1;

// What the LED display `display` shows. While AutoScroll is on, the label advances CurrentStep
// (the first character shown) by one every 100 ms and starts again at 0 after the last.
struct TDisplayText {
  std::string Caption;
  bool AutoScroll = false;
  int32_t CurrentStep = 0;
  bool operator==(const TDisplayText&) const = default;
};

// One row of the track list: the caption ("Track 3", or the name from the cache), "audio" or
// "data", and the length as FormatCDTime without frames ("0:04:32").
struct TTrackRow {
  std::string Caption;
  std::string Type;
  std::string Length;
  bool operator==(const TTrackRow&) const = default;
};

// One item of the track menu `Trackz`. Items with a Tag of -1 do nothing when chosen (the
// disc title); a separator has the caption "-".
struct TTrackMenuItem {
  std::string Caption;
  int32_t Tag = -1;
  int32_t ImageIndex = -1;
  bool operator==(const TTrackMenuItem&) const = default;
};

class TPlayerView {
 public:
  virtual ~TPlayerView() = default;

  virtual void ShowDisplay(const TDisplayText& text) = 0;
  // The display's scroll position now (the label moves it while AutoScroll is on).
  virtual int32_t DisplayStep() const = 0;
  // The hint (tool tip) of both level meters.
  virtual void ShowLevelHints(const std::string& text) = 0;
  // `trk`, two LED characters.
  virtual void ShowTrackNumber(const std::string& text) = 0;
  virtual void ShowPlayTime(const std::string& text) = 0;
  virtual void ShowTrackTime(const std::string& text) = 0;
  virtual void ShowDiscTime(const std::string& text) = 0;
  // `tc`.
  virtual void ShowTrackCount(const std::string& text) = 0;
  virtual void EnableControl(TPlayerControl control, bool enabled) = 0;
  virtual void ShowTrackList(const std::vector<TTrackRow>& rows) = 0;
  virtual void ShowTrackMenu(const std::vector<TTrackMenuItem>& items) = 0;
  // A command started from a control lets the window's pending events run after showing its
  // "...WAIT" text, so the text is on the screen at once; commands from hot keys only repaint.
  virtual void RunPendingMessages() = 0;
  virtual void RepaintDisplay() = 0;
};

// The DSP panel's window behaviour, without widgets: its size, where it opens, dragging it with
// its position stored as "dLeft" and "dTop", and whether it is shown with the main window.
//
// The position is read once, at creation, unless the program was started with "-resetwinpos":
// "dLeft", then "dTop"; a missing or bad value ends the reading, keeping what was read. What was
// not read is taken from the place beside the main window, so on a first run the panel opens next
// to the player rather than over it.
//
// Threads: main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/window_drag.h"

inline constexpr int32_t kDspFormWidth = 450;
inline constexpr int32_t kDspFormHeight = 412;
inline constexpr int32_t kDspTitleStripHeight = 21;

// Stores whether the panel is shown with the main window ("DspVisible", an integer 0 or 1): the
// main window's "DSP" button stores its new state, "Hide Controller" stores 0 (the close glyph
// stores nothing). A failing store is ignored.
void StoreDspVisible(bool visible);

class TDspFormFrame {
 public:
  // FormCreate's share: the stored position, unless `resetWindowPos`.
  void FormCreate(bool resetWindowPos);
  std::optional<int32_t> StoredLeft() const { return left_; }
  std::optional<int32_t> StoredTop() const { return top_; }

  // Where the panel opens: the stored position, completed by the place beside the main window
  // (`main` at `mainSize`) on a screen of `screen`: to its right when the panel fits there, else
  // to its left, top edges level, kept on the screen. A position that leaves the title strip out
  // of reach on every one of `screens` is brought onto the nearest.
  TPoint OpeningPosition(TPoint main, TSize mainSize, TSize screen,
                         const std::vector<TScreenArea>& screens) const;

  void MouseDown(TPoint cursor) { drag_.MouseDown(cursor); }
  std::optional<TPoint> MouseMove(TPoint cursor, TPoint window, TSize screen) {
    return drag_.MouseMove(cursor, window, {kDspFormWidth, kDspFormHeight}, screen);
  }
  void MouseUp() { drag_.MouseUp(); }
  bool Dragging() const { return drag_.Dragging(); }

 private:
  std::optional<int32_t> left_;
  std::optional<int32_t> top_;
  TWindowDrag drag_{"dLeft", "dTop"};
};

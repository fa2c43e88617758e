// Moving a frameless window by dragging it, without widgets.
//
// A left-button press starts a drag and records the cursor (screen coordinates). Each move while
// dragging takes the cursor's travel d since the last position; when "MultiMon" reads exactly "0"
// the window is first kept on the primary screen (a left or top of 0 or less becomes 0, a bottom
// or right edge at or past the screen's goes back inside), then the window moves by d and the new
// left and top are stored under the two names the window keeps its position in. The correction
// works on the position before the move, so a drag may take the window one step beyond an edge;
// the next step brings it back. The main window and the DSP panel both drag this way.
//
// Wherever a window opens, its title strip has to be within reach: KeepGripReachable brings a
// window whose strip lies off every screen (a position stored with a screen that has gone, or
// written by hand) back onto the nearest screen, whatever "MultiMon" says.
//
// Threads: main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TSize {
  int32_t Width = 0;
  int32_t Height = 0;
};

// A screen's area in the desktop's coordinates.
struct TScreenArea {
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;
};

// Where a window at `at` of `size`, dragged by its top `stripHeight` pixels, can open on
// `screens`: `at` when a piece of the strip at least kMinGripPixels wide (the whole strip if
// narrower) and half its height lies on one screen; otherwise the nearest screen's position
// closest to `at` that shows the whole window (its top-left corner when the window is larger).
// No screens: `at`.
inline constexpr int32_t kMinGripPixels = 40;
TPoint KeepGripReachable(TPoint at, TSize size, int32_t stripHeight,
                         const std::vector<TScreenArea>& screens);

// "MultiMon" exactly "0": windows are kept on the primary screen.
bool KeepOnPrimaryScreen();

class TWindowDrag {
 public:
  // The position is stored as decimal text under `leftName` and `topName` of the program's key.
  TWindowDrag(std::string leftName, std::string topName)
      : leftName_(std::move(leftName)), topName_(std::move(topName)) {}

  void MouseDown(TPoint cursor);
  // The window's new top-left corner for a window at `window` of `size` on a screen of `screen`;
  // nothing when not dragging. Stores the new position.
  std::optional<TPoint> MouseMove(TPoint cursor, TPoint window, TSize size, TSize screen);
  void MouseUp() { dragging_ = false; }
  bool Dragging() const { return dragging_; }

 private:
  std::string leftName_;
  std::string topName_;
  bool dragging_ = false;
  TPoint lastMouse_;
};

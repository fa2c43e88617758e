/*
 * Turns cursor travel into new window positions, and brings a window with an unreachable title
 * strip back onto a screen. MouseDown sets the point that MouseMove measures from and then
 * advances with each step, so moves count only after a press. KeepGripReachable keeps no state and
 * works on the rectangles it is given.
 */
#include "platform/window_drag.h"

#include <algorithm>
#include <limits>

#include "platform/settings.h"

bool KeepOnPrimaryScreen() {
  return ReadSetting(SettingsRoot::CurrentUser, kProgramKey, "MultiMon", "") == "0";
}

void TWindowDrag::MouseDown(TPoint cursor) {
  dragging_ = true;
  lastMouse_ = cursor;
}

std::optional<TPoint> TWindowDrag::MouseMove(TPoint cursor, TPoint window, TSize size,
                                             TSize screen) {
  if (!dragging_) return std::nullopt;
  const TPoint d{cursor.X - lastMouse_.X, cursor.Y - lastMouse_.Y};
  if (KeepOnPrimaryScreen()) {
    if (window.Y <= 0) window.Y = 0;
    if (window.X <= 0) window.X = 0;
    // Tested after the left and top, so these win: a window 1200 high on a 1080 screen gets Y -120
    // before d is added.
    if (window.Y >= screen.Height - size.Height) window.Y = screen.Height - size.Height;
    if (window.X >= screen.Width - size.Width) window.X = screen.Width - size.Width;
  }
  window.X += d.X;
  window.Y += d.Y;
  lastMouse_.X += d.X;
  lastMouse_.Y += d.Y;
  // A position that cannot be stored still moves the window.
  WriteSettingsOrReport([&] {
    WriteNumberSetting(leftName_, window.X);
    WriteNumberSetting(topName_, window.Y);
  });
  return window;
}

TPoint KeepGripReachable(TPoint at, TSize size, int32_t stripHeight,
                         const std::vector<TScreenArea>& screens) {
  // 64-bit: stored positions may be anywhere in the 32-bit range.
  const int64_t left = at.X, top = at.Y;
  const int64_t right = left + size.Width, bottom = top + stripHeight;
  const int64_t needWidth = std::min<int64_t>(kMinGripPixels, size.Width);
  // Without the minimum of 1, a strip one pixel high would count as shown when it merely touches a
  // screen's edge.
  const int64_t needHeight = std::max<int64_t>(1, stripHeight / 2);
  const TScreenArea* nearest = nullptr;
  int64_t nearestGap = std::numeric_limits<int64_t>::max();
  for (const TScreenArea& s : screens) {
    const int64_t sRight = int64_t{s.X} + s.Width, sBottom = int64_t{s.Y} + s.Height;
    const int64_t shownWidth = std::min(right, sRight) - std::max(left, int64_t{s.X});
    const int64_t shownHeight = std::min(bottom, sBottom) - std::max(top, int64_t{s.Y});
    if (shownWidth >= needWidth && shownHeight >= needHeight) return at;
    const int64_t dx = std::max<int64_t>({0, s.X - right, left - sRight});
    const int64_t dy = std::max<int64_t>({0, s.Y - bottom, top - sBottom});
    const int64_t gap = std::max(dx, dy);
    // Strictly less, so of equally near screens the first in the list wins.
    if (gap < nearestGap) {
      nearestGap = gap;
      nearest = &s;
    }
  }
  if (!nearest) return at;
  const auto fit = [](int64_t pos, int32_t extent, int32_t start, int32_t room) {
    // Also keeps the clamp's bounds in order. Otherwise, position 3000 with extent 348 on a screen
    // 1920 wide from 0 becomes 1572.
    if (extent >= room) return start;
    return static_cast<int32_t>(std::clamp<int64_t>(pos, start, int64_t{start} + room - extent));
  };
  return {fit(left, size.Width, nearest->X, nearest->Width),
          fit(top, size.Height, nearest->Y, nearest->Height)};
}

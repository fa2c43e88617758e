#include "platform/window_drag.h"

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

#include "player/app_settings.h"

#include <algorithm>
#include <charconv>

#include "platform/settings.h"
#include "platform/text.h"

namespace {

std::optional<SettingValue> Read(const std::string& name) {
  return ReadSettingValue(SettingsRoot::CurrentUser, kProgramKey, name);
}

// A decimal number filling the whole text, blanks around it allowed.
std::optional<int32_t> ParseNumber(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int32_t> ReadNumberSetting(const std::string& name) {
  const auto value = Read(name);
  if (!value) return std::nullopt;
  const auto* text = std::get_if<std::string>(&*value);
  if (!text) return std::nullopt;
  return ParseNumber(*text);
}

int32_t ReadNumberSetting(const std::string& name, int32_t def) {
  return ReadNumberSetting(name).value_or(def);
}

void WriteNumberSetting(const std::string& name, int32_t value) {
  WriteSetting(SettingsRoot::CurrentUser, kProgramKey, name, std::to_string(value));
}

bool StoredOnTop() {
  return ReadNumberSetting("OnTop", 0) == 1;
}

int32_t StoredHeight() {
  // A window never grows beyond its panels, nor shrinks below its title strip.
  return std::clamp(ReadNumberSetting("Size", kFullHeight), kTitleStripHeight, kFullHeight);
}

bool StoredDspVisible() {
  return ReadSetting(SettingsRoot::CurrentUser, kProgramKey, "DspVisible", false);
}

bool KeepOnPrimaryScreen() {
  return ReadSetting(SettingsRoot::CurrentUser, kProgramKey, "MultiMon", "") == "0";
}

int32_t StoredDriveIndex() {
  return ReadNumberSetting("DriveIndex", 0);
}

TCDDeviceType StoredDriveType() {
  const int32_t n = ReadNumberSetting("DriveType", 0);
  return n >= dtAUTO && n <= dtYAMAHA ? static_cast<TCDDeviceType>(n) : dtAUTO;
}

TMMCDCopyMode StoredCopyMode() {
  switch (ReadNumberSetting("CopyMode", 0)) {
    case 1:
      return cmSync;
    case 2:
      return cmNormal;
    default:
      return cmBurst;
  }
}

int32_t StoredSoundCard() {
  return ReadNumberSetting("SoundCard", 0);
}

TMMCBMode StoredCallbackMode() {
  switch (ReadNumberSetting("Callback", 0)) {
    case 1:
      return cmWindow;
    case 2:
      return cmCallback;
    default:
      return cmThread;
  }
}

int32_t StoredSpectrumType() {
  const int32_t n = ReadNumberSetting("SpectrumType", 0);
  return n >= 0 && n <= 6 ? n : 0;
}

// ---------------------------------------------------------------------------------------------

void TMainWindowFrame::FormCreate(const std::vector<std::string>& args) {
  height_ = kFullHeight;
  onTop_ = StoredOnTop();
  onTopChecked_ = ReadNumberSetting("OnTop", 0) != 0;
  height_ = StoredHeight();
  resetWindowPos_ = !args.empty() && args.front() == "-resetwinpos";
}

bool TMainWindowFrame::TakeSkipShowRebuild() {
  const bool skip = skipShowRebuild_;
  skipShowRebuild_ = false;
  return skip;
}

std::optional<TPoint> TMainWindowFrame::PositionOnShow(TSize screen) {
  if (resetWindowPos_) {
    resetWindowPos_ = false;
    return std::nullopt;
  }
  TPoint p;
  p.X = ReadNumberSetting("Left").value_or((screen.Width - kMainWindowWidth) / 2);
  p.Y = ReadNumberSetting("Top").value_or((screen.Height - height_) / 2);
  return p;
}

void TMainWindowFrame::MouseDown(TPoint cursor) {
  dragging_ = true;
  lastMouse_ = cursor;
}

std::optional<TPoint> TMainWindowFrame::MouseMove(TPoint cursor, TPoint window, TSize screen) {
  if (!dragging_) return std::nullopt;
  const TPoint d{cursor.X - lastMouse_.X, cursor.Y - lastMouse_.Y};
  // The correction works on the position before the move, so a drag may take the window one
  // step beyond the edge; the next step brings it back.
  if (KeepOnPrimaryScreen()) {
    if (window.Y <= 0) window.Y = 0;
    if (window.X <= 0) window.X = 0;
    if (window.Y >= screen.Height - height_) window.Y = screen.Height - height_;
    if (window.X >= screen.Width - kMainWindowWidth) window.X = screen.Width - kMainWindowWidth;
  }
  window.X += d.X;
  window.Y += d.Y;
  lastMouse_.X += d.X;
  lastMouse_.Y += d.Y;
  WriteNumberSetting("Left", window.X);
  WriteNumberSetting("Top", window.Y);
  return window;
}

void TMainWindowFrame::MouseUp() {
  dragging_ = false;
}

int32_t TMainWindowFrame::ToggleHeight() {
  height_ = height_ == kFullHeight ? kTitleStripHeight : kFullHeight;
  WriteNumberSetting("Size", height_);
  return height_;
}

bool TMainWindowFrame::ToggleOnTop() {
  skipShowRebuild_ = true;
  onTopChecked_ = !onTopChecked_;
  onTop_ = onTopChecked_;
  WriteSetting(SettingsRoot::CurrentUser, kProgramKey, "OnTop", onTop_ ? "1" : "0");
  return onTop_;
}

/*
 * Reads stored settings into values the program can use, and keeps the main window's height,
 * on-top state and opening position. FormCreate has to run before PositionOnShow, which centres
 * with the loaded height. The toggles change the state first and then store it. An unknown choice
 * falls back to a default, while a height out of range is clamped to the nearer limit.
 */
#include "player/app_settings.h"

#include <algorithm>

#include "platform/settings.h"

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

int32_t StoredDriveIndex() {
  return ReadNumberSetting("DriveIndex", 0);
}

TCDDeviceType StoredDriveType() {
  const int32_t n = ReadNumberSetting("DriveType", 0);
  // The range is checked on the plain number, before the cast, so a stored 99 gives dtAUTO.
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
  // A stored 2 sets the mark but leaves onTop_ false; the next toggle then clears the mark and
  // stores 0.
  onTopChecked_ = ReadNumberSetting("OnTop", 0) != 0;
  height_ = StoredHeight();
  resetWindowPos_ = !args.empty() && args.front() == "-resetwinpos";
}

bool TMainWindowFrame::TakeSkipShowRebuild() {
  const bool skip = skipShowRebuild_;
  skipShowRebuild_ = false;
  return skip;
}

std::optional<TPoint> TMainWindowFrame::PositionOnShow(TSize screen,
                                                       const std::vector<TScreenArea>& screens) {
  if (resetWindowPos_) {
    // Cleared on use, so the next show reads the stored position again.
    resetWindowPos_ = false;
    return std::nullopt;
  }
  TPoint p;
  // On a 1920 by 1080 screen, a window 190 high is centred at 786, 445.
  p.X = ReadNumberSetting("Left").value_or((screen.Width - kMainWindowWidth) / 2);
  p.Y = ReadNumberSetting("Top").value_or((screen.Height - height_) / 2);
  return KeepGripReachable(p, {kMainWindowWidth, height_}, kTitleStripHeight, screens);
}

int32_t TMainWindowFrame::ToggleHeight() {
  // A stored height between the two, such as 100, goes to full height first.
  height_ = height_ == kFullHeight ? kTitleStripHeight : kFullHeight;
  WriteSettingsOrReport([this] { WriteNumberSetting("Size", height_); });
  return height_;
}

bool TMainWindowFrame::ToggleOnTop() {
  skipShowRebuild_ = true;
  onTopChecked_ = !onTopChecked_;
  onTop_ = onTopChecked_;
  WriteSettingsOrReport([this] {
    WriteSetting(SettingsRoot::CurrentUser, kProgramKey, "OnTop", onTop_ ? "1" : "0");
  });
  return onTop_;
}

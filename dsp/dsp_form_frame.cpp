/*
 * Picks the panel's opening place from stored coordinates, filling each missing one from a spot
 * beside the main window.
 */
#include "dsp/dsp_form_frame.h"

#include <algorithm>

#include "platform/settings.h"

namespace {

constexpr int32_t kGap = 4;  // between the main window and the panel beside it

}  // namespace

void TDspFormFrame::FormCreate(bool resetWindowPos) {
  left_.reset();
  top_.reset();
  if (resetWindowPos) return;
  left_ = ReadNumberSetting("dLeft");
  if (left_) top_ = ReadNumberSetting("dTop");
}

TPoint TDspFormFrame::OpeningPosition(TPoint main, TSize mainSize, TSize screen,
                                      const std::vector<TScreenArea>& screens) const {
  TPoint beside{main.X + mainSize.Width + kGap, main.Y};
  // With the main window at 700, 300 wide, on a 1280 screen, the right side would end at 1454, so
  // the panel goes to 246. On a screen narrower than the panel, the outer max below gives 0.
  if (beside.X + kDspFormWidth > screen.Width) beside.X = main.X - kGap - kDspFormWidth;
  beside.X = std::max(0, std::min(beside.X, screen.Width - kDspFormWidth));
  beside.Y = std::max(0, std::min(beside.Y, screen.Height - kDspFormHeight));
  return KeepGripReachable({left_.value_or(beside.X), top_.value_or(beside.Y)},
                           {kDspFormWidth, kDspFormHeight}, kDspTitleStripHeight, screens);
}

void StoreDspVisible(bool visible) {
  WriteSettingsOrReport(
      [visible] { WriteSetting(SettingsRoot::CurrentUser, kProgramKey, "DspVisible", visible); });
}

// A player view for tests that watch the player through other means (its state, the sink, a bus):
// it shows nothing, keeps the display text the controller hands it, and runs the main loop's
// queue where a window would run its pending messages.
#pragma once

#include <string>
#include <vector>

#include "platform/dispatcher.h"
#include "player/player_view.h"

class QuietView : public TPlayerView {
 public:
  void ShowDisplay(const TDisplayText& text) override { display = text.Caption; }
  int32_t DisplayStep() const override { return 0; }
  void ShowLevelHints(const std::string&) override {}
  void ShowTrackNumber(const std::string&) override {}
  void ShowPlayTime(const std::string&) override {}
  void ShowTrackTime(const std::string&) override {}
  void ShowDiscTime(const std::string&) override {}
  void ShowTrackCount(const std::string&) override {}
  void EnableControl(TPlayerControl, bool) override {}
  void ShowTrackList(const std::vector<TTrackRow>&) override {}
  void ShowTrackMenu(const std::vector<TTrackMenuItem>&) override {}
  void RunPendingMessages() override { mainloop::ProcessPending(); }
  void RepaintDisplay() override {}

  std::string display;
};

/*
 * Answers the desktop's media controls from the controller. State computes a fresh snapshot on
 * each call, and TakeChanges compares one with the snapshot last published. The commands press the
 * controller's own buttons, and Paused decides when the pause button may be used, because that
 * button toggles.
 */
#include "player/mpris_player.h"

#include "player/player_controller.h"

namespace {

constexpr int64_t kFramesPerSecond = 75;

}  // namespace

bool TMprisPlayer::Paused() const {
  return controller_.Playing() && (controller_.WaveOut().State() & wosPause) != 0;
}

TMprisState TMprisPlayer::State() const {
  TPlayerController& c = controller_;
  TMprisState s;
  s.PlaybackStatus = !c.Playing() ? "Stopped" : Paused() ? "Paused" : "Playing";

  const auto& rows = c.TrackRows();
  const int32_t count = static_cast<int32_t>(rows.size());
  const int32_t index = c.CurrentTrack();
  // The hidden track before track 1 (index -1) is track 0.
  if (index >= c.FirstTrack() && index < count) {
    s.HasTrack = true;
    s.Track.TrackNumber = index + 1;
    s.Track.TrackId = "/net/zubplayer/zub/track/" + std::to_string(index + 1);
    s.Track.Title = c.TrackCaption(index);
    s.Track.Album = c.DiscTitle();
    // An index beyond the reader's table leaves LengthUs at 0.
    if (index < c.CDReader().TrackCount()) {
      const int64_t frames = c.TrackLengthFrames(index);
      // Multiplying first keeps the fraction of a second: 100 frames give 1333333, not 1000000.
      // The product needs 64 bits from 2148 frames on.
      s.Track.LengthUs = frames * 1000000 / kFramesPerSecond;
    }
  }

  // As the interface defines them, both describe the current track, not the moment: a track
  // that plays (or is paused) can be played and paused. Stopped, the pause button is off.
  s.CanPlay = s.HasTrack && (c.ControlEnabled(TPlayerControl::play) || c.Playing());
  s.CanPause = c.ControlEnabled(TPlayerControl::pause) && c.Playing();
  s.CanGoNext = c.ControlEnabled(TPlayerControl::next) && s.HasTrack && index < count - 1;
  s.CanGoPrevious = c.ControlEnabled(TPlayerControl::prev) && s.HasTrack && index > c.FirstTrack();
  return s;
}

std::vector<std::string> TMprisPlayer::TakeChanges() {
  const TMprisState now = State();
  std::vector<std::string> changed;
  const bool all = !publishedOnce_;
  const auto check = [&](bool differs, const char* name) {
    if (all || differs) changed.emplace_back(name);
  };
  check(now.PlaybackStatus != published_.PlaybackStatus, "PlaybackStatus");
  // Gaining, losing or changing a track all count as one change, since the track's fields travel
  // together as Metadata.
  check(now.HasTrack != published_.HasTrack || now.Track != published_.Track, "Metadata");
  check(now.CanPlay != published_.CanPlay, "CanPlay");
  check(now.CanPause != published_.CanPause, "CanPause");
  check(now.CanGoNext != published_.CanGoNext, "CanGoNext");
  check(now.CanGoPrevious != published_.CanGoPrevious, "CanGoPrevious");
  // The caller must publish the names it gets: the next call compares with this state and will not
  // report them again.
  published_ = now;
  publishedOnce_ = true;
  return changed;
}

int64_t TMprisPlayer::PositionUs() const {
  if (!controller_.Playing() || !(controller_.WaveOut().State() & wosPlay)) return 0;
  // The cast comes before the multiplication because 32 bits would overflow after about 35
  // minutes.
  return static_cast<int64_t>(controller_.TrackPositionMs()) * 1000;
}

void TMprisPlayer::Play() {
  // The pause button resumes only when the output is paused. While a track plays, neither branch
  // may pause it: the play button is off then.
  if (Paused()) {
    if (controller_.ControlEnabled(TPlayerControl::pause))
      controller_.pauseClick(TCommandSource::HotKey);
  } else if (controller_.ControlEnabled(TPlayerControl::play)) {
    controller_.playClick(TCommandSource::HotKey);
  }
}

void TMprisPlayer::Pause() {
  // Without the Paused check a second Pause would resume the track.
  if (controller_.Playing() && !Paused() && controller_.ControlEnabled(TPlayerControl::pause))
    controller_.pauseClick(TCommandSource::HotKey);
}

void TMprisPlayer::PlayPause() {
  // Stopped counts as not playing, so it goes to Play and starts the track.
  if (controller_.Playing() && !Paused())
    Pause();
  else
    Play();
}

void TMprisPlayer::Stop() {
  if (controller_.ControlEnabled(TPlayerControl::stop))
    controller_.stopClick(TCommandSource::HotKey);
}

void TMprisPlayer::Next() {
  if (controller_.ControlEnabled(TPlayerControl::next))
    controller_.nextClick(TCommandSource::HotKey);
}

void TMprisPlayer::Previous() {
  if (controller_.ControlEnabled(TPlayerControl::prev))
    controller_.prevClick(TCommandSource::HotKey);
}

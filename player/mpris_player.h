// The player as the desktop's media controls see it (MPRIS 2, org.mpris.MediaPlayer2.Player),
// without D-Bus: what the properties hold, computed from the controller, which of them changed
// since they were last published, and the interface's methods as the transport buttons.
//
// Each method runs the command of its button under that button's condition: a disabled button
// does nothing, and so does the method (Next on the last track does nothing, as nextClick says).
// Play resumes a paused track through the pause button, since the play button is off while a
// track is paused. The methods come from the desktop, not from a window's control: they repaint
// the display but let no other events run in between (TCommandSource::HotKey).
//
// The Qt D-Bus adaptor (player/qt/mpris_service.h) publishes this state; the controller tells it
// when something changed (TPlayerController::SetOnStateChange).
//
// Threads: main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TPlayerController;

// The current track's metadata. No disc: no track (the Metadata map is empty).
struct TMprisTrack {
  std::string TrackId;      // mpris:trackid, an object path: /net/zubplayer/zub/track/N
  std::string Title;        // xesam:title: the cached name, else "Track N"
  std::string Album;        // xesam:album: the disc's cached title, else empty (left out)
  int32_t TrackNumber = 0;  // xesam:trackNumber, from 1
  int64_t LengthUs = 0;     // mpris:length, microseconds
  bool operator==(const TMprisTrack&) const = default;
};

struct TMprisState {
  std::string PlaybackStatus = "Stopped";  // "Playing", "Paused" or "Stopped"
  bool HasTrack = false;
  TMprisTrack Track;
  bool CanPlay = false;
  bool CanPause = false;
  bool CanGoNext = false;
  bool CanGoPrevious = false;
  bool operator==(const TMprisState&) const = default;
};

class TMprisPlayer {
 public:
  explicit TMprisPlayer(TPlayerController& controller) : controller_(controller) {}

  // The state now.
  TMprisState State() const;
  // The names of the properties that differ from the state last published (all of them the
  // first time), in the interface's spelling ("PlaybackStatus", "Metadata", "CanPlay", ...), and
  // the state now becomes the one published.
  std::vector<std::string> TakeChanges();

  // Where the track is, in microseconds (0 when stopped).
  int64_t PositionUs() const;

  void Play();
  void Pause();
  void PlayPause();
  void Stop();
  void Next();
  void Previous();

 private:
  bool Paused() const;

  TPlayerController& controller_;
  TMprisState published_;
  bool publishedOnce_ = false;
};

// zub on the session bus as an MPRIS 2 media player, so the desktop's media keys, its media
// controls and tools such as playerctl drive the player: the object /org/mpris/MediaPlayer2 with
// the interfaces org.mpris.MediaPlayer2 (Raise, Quit, the player's identity) and
// org.mpris.MediaPlayer2.Player (the transport methods and properties of TMprisPlayer), under the
// name org.mpris.MediaPlayer2.zub (org.mpris.MediaPlayer2.zub.instance<pid> when another zub
// holds it). PropertiesChanged carries exactly the properties that changed, once the command or
// event that changed them has returned.
//
// Threads: main thread.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <string>

#include "audio/mixer_notice.h"
#include "player/mpris_player.h"

class QWidget;
class TMprisPlayerAdaptor;
class TMMMixerSlider;
class TPlayerController;

// The D-Bus call at hand is the service's (Qt D-Bus sets the context on the object that holds the
// adaptors), so an adaptor answers an error through it.
class TMprisService : public QObject, protected QDBusContext {
  Q_OBJECT

 public:
  static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
  static constexpr const char* kBaseName = "org.mpris.MediaPlayer2.zub";

  // Registers on `bus` (by default the session bus); Raise shows `window`, Quit closes it. A
  // session without a bus leaves the player as it is (Registered() false).
  TMprisService(TPlayerController& controller, QWidget& window,
                QDBusConnection bus = QDBusConnection::sessionBus());
  ~TMprisService() override;

  bool Registered() const { return registered_; }
  const QString& ServiceName() const { return serviceName_; }
  TMprisPlayer& Player() { return player_; }
  QWidget& Window() { return window_; }

  // Sends PropertiesChanged for what changed since the last time.
  void Publish();

  // OpenUri: plays the disc `uri` names (ResolveDisc); a call from the bus gets an error reply
  // that says what is wrong with it.
  void OpenUri(const std::string& uri);
  // Volume is the position of `slider` (the DSP panel's Master slider) as 0..1; setting it
  // moves the slider as the user would. Without a slider the volume reads 0 and cannot be set.
  void SetVolumeSlider(TMMMixerSlider* slider);
  double Volume() const;
  void SetVolume(double volume);

 private:
  TPlayerController& controller_;
  QWidget& window_;
  QDBusConnection bus_;
  TMprisPlayer player_;
  TMprisPlayerAdaptor* playerAdaptor_ = nullptr;  // a child of this object
  QString serviceName_;
  bool registered_ = false;
  bool publishPending_ = false;
  TMMMixerSlider* volumeSlider_ = nullptr;
  TMMObserver volumeNotices_;  // the Master control's change notices
  double publishedVolume_ = 0;
  // Publishes once the command or notice at hand has returned.
  void PublishSoon();
};

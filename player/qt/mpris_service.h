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
#include <QObject>
#include <QString>

#include "player/mpris_player.h"

class QWidget;
class TMprisPlayerAdaptor;
class TPlayerController;

class TMprisService : public QObject {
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

 private:
  TPlayerController& controller_;
  QWidget& window_;
  QDBusConnection bus_;
  TMprisPlayer player_;
  TMprisPlayerAdaptor* playerAdaptor_ = nullptr;  // a child of this object
  QString serviceName_;
  bool registered_ = false;
  bool publishPending_ = false;
};

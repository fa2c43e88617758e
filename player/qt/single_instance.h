// One player per session. The first zub owns the name net.zubplayer.zub on the session bus and
// serves the object /net/zubplayer/zub (interface net.zubplayer.zub.Launcher) with one method,
// Launch(disc, device, command) -> error text: a later zub hands over what it was given there
// (a disc as ResolveDisc made it, and a command of zub_options.h by name) and ends. Without a
// session bus every launch runs alone.
//
// Threads: main thread.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "player/zub_options.h"

// What a launch hands the running player.
struct TLaunchRequest {
  TDiscSource Disc;  // Path empty: no disc
  ZubCommand Command = ZubCommand::None;
};

class TSingleInstance : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "net.zubplayer.zub.Launcher")

 public:
  static constexpr const char* kServiceName = "net.zubplayer.zub";
  static constexpr const char* kObjectPath = "/net/zubplayer/zub";

  enum class TClaim { Alone, Owner, Taken };
  // Takes the name on `bus`: Owner, Taken when another zub holds it, Alone without a bus.
  static TClaim Claim(QDBusConnection bus);
  // Hands `request` to the player that owns the name. False with a one-line message in `error`.
  static bool Forward(QDBusConnection bus, const TLaunchRequest& request, std::string& error);

  // The owner's side: `handler` carries out each request and answers "" or an error text.
  using THandler = std::function<std::string(const TLaunchRequest&)>;
  TSingleInstance(QDBusConnection bus, THandler handler);
  ~TSingleInstance() override;

 public Q_SLOTS:
  QString Launch(const QString& disc, bool device, const QString& command);

 private:
  QDBusConnection bus_;
  THandler handler_;
  bool registered_ = false;
};

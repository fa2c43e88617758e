/*
 * Lets a later launch hand its request over the session bus to the player that already runs. Claim
 * settles the role; after Taken, Forward makes a D-Bus call that arrives in the owner's Launch
 * slot and goes on to the handler. The handler's error text travels back as the reply, and an
 * empty text means success. Forward's arguments must keep the order and types of Launch's
 * parameters.
 */
#include "player/qt/single_instance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <chrono>
#include <thread>

TSingleInstance::TClaim TSingleInstance::Claim(QDBusConnection bus) {
  if (!bus.isConnected() || !bus.interface()) return TClaim::Alone;
  // DontQueueService makes a held name answer at once; a queued request could make this process
  // the owner later, after it was told Taken.
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
      bus.interface()->registerService(QString::fromLatin1(kServiceName),
                                       QDBusConnectionInterface::DontQueueService,
                                       QDBusConnectionInterface::DontAllowReplacement);
  // Failing to ask counts like having no bus: the launch goes on alone instead of ending.
  if (!reply.isValid()) return TClaim::Alone;
  return reply.value() == QDBusConnectionInterface::ServiceRegistered ? TClaim::Owner
                                                                      : TClaim::Taken;
}

bool TSingleInstance::Forward(QDBusConnection bus, const TLaunchRequest& request,
                              std::string& error) {
  if (!bus.isConnected()) {
    error = "zub: no player is running (there is no session bus)";
    return false;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath),
      QStringLiteral("net.zubplayer.zub.Launcher"), QStringLiteral("Launch"));
  call << QString::fromStdString(request.Disc.Path) << request.Disc.Device
       << QString::fromStdString(ZubCommandName(request.Command));
  // Reading a disc can take a while on a real drive. A player that has just taken the name may
  // not serve its object yet (two launches at once): ask again for a while.
  QDBusReply<QString> reply = bus.call(call, QDBus::Block, 60000);
  // Only UnknownObject is retried, as any other error would not be cured by waiting for the
  // owner's constructor. The 100 pauses of 100 ms add up to 10 seconds at most, besides the time
  // of the calls.
  for (int i = 0; i < 100 && !reply.isValid() && reply.error().type() == QDBusError::UnknownObject;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reply = bus.call(call, QDBus::Block, 60000);
  }
  if (!reply.isValid()) {
    const QString name = reply.error().name();
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
      error = "zub: no player is running";
    else
      error = "zub: the running player did not answer: " + reply.error().message().toStdString();
    return false;
  }
  error = reply.value().toStdString();
  return error.empty();
}

TSingleInstance::TSingleInstance(QDBusConnection bus, THandler handler)
    : bus_(std::move(bus)), handler_(std::move(handler)) {
  // Launch is not marked scriptable, so exporting scriptable slots alone would leave it out.
  if (bus_.isConnected())
    registered_ = bus_.registerObject(QString::fromLatin1(kObjectPath), this,
                                      QDBusConnection::ExportAllSlots);
}

TSingleInstance::~TSingleInstance() {
  // Skipped after a failed registration, when the path may belong to another object on this
  // connection.
  if (registered_) bus_.unregisterObject(QString::fromLatin1(kObjectPath));
}

QString TSingleInstance::Launch(const QString& disc, bool device, const QString& command) {
  TLaunchRequest request;
  request.Disc = {disc.toStdString(), device};
  request.Command = ZubCommandNamed(command.toStdString());
  // ZubCommandName gives "" for None, so an empty command is a normal request; only a non-empty
  // name without a match is refused, before the handler runs.
  if (!command.isEmpty() && request.Command == ZubCommand::None)
    return QStringLiteral("zub: unknown command \"%1\"").arg(command);
  return QString::fromStdString(handler_(request));
}

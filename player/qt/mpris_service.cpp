/*
 * Links the player to the D-Bus session bus in both directions. Bus calls arrive at the two
 * adaptors, which forward them to the service, its player or the window. State changes and mixer
 * notices go the other way through PublishSoon, which queues one Publish that gathers what changed
 * and reads the values back through the player adaptor. The handlers that start this path are
 * installed once both the object and a bus name are registered, and the destructor takes the
 * registrations down again.
 */
#include "player/qt/mpris_service.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QDBusMessage>
#include <QWidget>

#include "audio/mixer_slider.h"
#include "player/player_controller.h"
#include "player/qt/desktop_window.h"
#include "player/qt/mpris_adaptors.h"
#include "player/zub_options.h"

// --- The service ----------------------------------------------------------------------------

TMprisService::TMprisService(TPlayerController& controller, QWidget& window, QDBusConnection bus)
    : controller_(controller), window_(window), bus_(std::move(bus)), player_(controller) {
  // The adaptors belong to this object (Qt deletes them with it).
  new TMprisRootAdaptor(*this);
  playerAdaptor_ = new TMprisPlayerAdaptor(*this);
  player_.TakeChanges();  // what the bus sees first is the state now, not a change
  if (!bus_.isConnected()) return;
  // The object goes up before the name is claimed, so a client that sees the name appear already
  // finds the object behind it.
  if (!bus_.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors))
    return;
  serviceName_ = QString::fromLatin1(kBaseName);
  if (!bus_.registerService(serviceName_)) {
    // With process id 4242 the second try is org.mpris.MediaPlayer2.zub.instance4242. If that is
    // refused too, the object is withdrawn and the name emptied, so ServiceName() never reports a
    // name that is not held.
    serviceName_ += QStringLiteral(".instance%1").arg(::getpid());
    if (!bus_.registerService(serviceName_)) {
      bus_.unregisterObject(QString::fromLatin1(kObjectPath));
      serviceName_.clear();
      return;
    }
  }
  registered_ = true;
  controller_.SetOnStateChange([this] { PublishSoon(); });
  volumeNotices_.SetHandler([this](const TMMChange&) { PublishSoon(); });
}

void TMprisService::PublishSoon() {
  // Several changes within one event share a single queued call, so the bus gets one signal for
  // them.
  if (publishPending_) return;
  publishPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before Publish runs, so a change arriving during it queues another round instead
        // of being lost.
        publishPending_ = false;
        Publish();
      },
      Qt::QueuedConnection);
}

void TMprisService::OpenUri(const std::string& uri) {
  TDiscSource disc;
  std::string error;
  // As the interface says, the disc plays once it is open.
  if (ResolveDisc(uri, false, disc, error) &&
      controller_.OpenDisc(disc.Path, disc.Device, true, error))
    return;
  // Only a call from the bus has a message to reply to; for a call from within the program the
  // error text is dropped.
  if (calledFromDBus()) sendErrorReply(QDBusError::InvalidArgs, QString::fromStdString(error));
}

void TMprisService::SetVolumeSlider(TMMMixerSlider* slider) {
  volumeSlider_ = slider;
  volumeNotices_.SetObservable(slider && slider->Control() ? &slider->Control()->Sliders()
                                                           : nullptr);
  // The volume at this moment counts as already published, so later notices are compared with it.
  publishedVolume_ = Volume();
}

double TMprisService::Volume() const {
  // The maximum is checked because it is the divisor below: position 30 of 120 reads 0.25.
  if (!volumeSlider_ || !volumeSlider_->IsEnabled() || volumeSlider_->Maximum() <= 0) return 0;
  return double(volumeSlider_->Position()) / volumeSlider_->Maximum();
}

void TMprisService::SetVolume(double volume) {
  // The self-comparison fails only for NaN, which clamp would let through and lround cannot
  // convert.
  if (!volumeSlider_ || !volumeSlider_->IsEnabled() || !(volume == volume)) return;
  const double clamped = std::clamp(volume, 0.0, 1.0);
  // Rounds to a whole slider step: 0.333 on a maximum of 100 moves to 33 and reads back as 0.33,
  // while 1.7 is clamped to 1 and moves to 100.
  volumeSlider_->UserChange(static_cast<int32_t>(std::lround(clamped * volumeSlider_->Maximum())));
  PublishSoon();
}

TMprisService::~TMprisService() {
  // The callback captures this object, so it must be gone before the object is.
  controller_.SetOnStateChange({});
  if (!registered_) return;
  bus_.unregisterService(serviceName_);
  bus_.unregisterObject(QString::fromLatin1(kObjectPath));
}

void TMprisService::Publish() {
  std::vector<std::string> changed = player_.TakeChanges();
  // Exact comparison is enough, as both numbers come from the same division and an unmoved slider
  // gives an identical result.
  if (const double volume = Volume(); volume != publishedVolume_) {
    publishedVolume_ = volume;
    changed.emplace_back("Volume");
  }
  if (changed.empty() || !registered_) return;
  QVariantMap values;
  for (const std::string& name : changed) {
    const QString key = QString::fromStdString(name);
    // Read at sending time, so a property that changed twice since the last signal goes out with
    // its latest value.
    values.insert(key, playerAdaptor_->Value(key));
  }
  // Qt does not send PropertiesChanged for adaptor properties by itself, so the signal is built by
  // hand.
  QDBusMessage signal = QDBusMessage::createSignal(
      QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("PropertiesChanged"));
  // The last argument lists properties announced without a value. It is empty here but must be
  // present to complete the signal's signature.
  signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << values << QStringList();
  bus_.send(signal);
}

// --- org.mpris.MediaPlayer2 -----------------------------------------------------------------

TMprisRootAdaptor::TMprisRootAdaptor(TMprisService& service)
    : QDBusAbstractAdaptor(&service), service_(service) {}

QString TMprisRootAdaptor::Identity() const {
  const QString name = QApplication::applicationDisplayName();
  return name.isEmpty() ? QStringLiteral("zub") : name;
}

void TMprisRootAdaptor::Raise() {
  RaiseWindow(service_.Window());
}

QStringList TMprisRootAdaptor::SupportedUriSchemes() const {
  QStringList list;
  for (const std::string& s : DiscUriSchemes())
    list << QString::fromStdString(s);
  return list;
}

QStringList TMprisRootAdaptor::SupportedMimeTypes() const {
  QStringList list;
  for (const std::string& s : DiscMimeTypes())
    list << QString::fromStdString(s);
  return list;
}

void TMprisRootAdaptor::Quit() {
  // After the reply has gone: closing ends the event loop.
  QMetaObject::invokeMethod(&service_.Window(), "close", Qt::QueuedConnection);
}

// --- org.mpris.MediaPlayer2.Player ----------------------------------------------------------

TMprisPlayerAdaptor::TMprisPlayerAdaptor(TMprisService& service)
    : QDBusAbstractAdaptor(&service), service_(service) {}

QString TMprisPlayerAdaptor::PlaybackStatus() const {
  return QString::fromStdString(service_.Player().State().PlaybackStatus);
}

QVariantMap TMprisPlayerAdaptor::Metadata() const {
  const TMprisState& state = service_.Player().State();
  QVariantMap map;
  if (!state.HasTrack) return map;
  const TMprisTrack& track = state.Track;
  // The track id has to travel as a D-Bus object path, not as a string, hence the wrapped type.
  map.insert(QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath(QString::fromStdString(track.TrackId))));
  map.insert(QStringLiteral("mpris:length"), QVariant::fromValue<qlonglong>(track.LengthUs));
  map.insert(QStringLiteral("xesam:title"), QString::fromStdString(track.Title));
  if (!track.Album.empty())
    map.insert(QStringLiteral("xesam:album"), QString::fromStdString(track.Album));
  map.insert(QStringLiteral("xesam:trackNumber"), track.TrackNumber);
  return map;
}

qlonglong TMprisPlayerAdaptor::Position() const {
  return service_.Player().PositionUs();
}

bool TMprisPlayerAdaptor::CanGoNext() const {
  return service_.Player().State().CanGoNext;
}
bool TMprisPlayerAdaptor::CanGoPrevious() const {
  return service_.Player().State().CanGoPrevious;
}
bool TMprisPlayerAdaptor::CanPlay() const {
  return service_.Player().State().CanPlay;
}
bool TMprisPlayerAdaptor::CanPause() const {
  return service_.Player().State().CanPause;
}

// Must know every name Publish can pass. An unlisted name yields an invalid QVariant, which D-Bus
// cannot carry, so a new changing property needs a line here.
QVariant TMprisPlayerAdaptor::Value(const QString& name) const {
  if (name == QLatin1String("PlaybackStatus")) return PlaybackStatus();
  if (name == QLatin1String("Metadata")) return Metadata();
  if (name == QLatin1String("CanGoNext")) return CanGoNext();
  if (name == QLatin1String("CanGoPrevious")) return CanGoPrevious();
  if (name == QLatin1String("CanPlay")) return CanPlay();
  if (name == QLatin1String("CanPause")) return CanPause();
  if (name == QLatin1String("Volume")) return Volume();
  return {};
}

void TMprisPlayerAdaptor::Next() {
  service_.Player().Next();
}
void TMprisPlayerAdaptor::Previous() {
  service_.Player().Previous();
}
void TMprisPlayerAdaptor::Pause() {
  service_.Player().Pause();
}
void TMprisPlayerAdaptor::PlayPause() {
  service_.Player().PlayPause();
}
void TMprisPlayerAdaptor::Stop() {
  service_.Player().Stop();
}
void TMprisPlayerAdaptor::Play() {
  service_.Player().Play();
}
// The empty slots still have to exist, or callers would get an unknown-method error.
void TMprisPlayerAdaptor::Seek(qlonglong) {}
void TMprisPlayerAdaptor::SetPosition(const QDBusObjectPath&, qlonglong) {}
void TMprisPlayerAdaptor::OpenUri(const QString& uri) {
  service_.OpenUri(uri.toStdString());
}

double TMprisPlayerAdaptor::Volume() const {
  return service_.Volume();
}

void TMprisPlayerAdaptor::SetVolume(double volume) {
  service_.SetVolume(volume);
}

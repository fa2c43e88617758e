/*
 * Looks up one disc with an HTTP GET and hands the outcome to a callback. Lookup stores the
 * request and starts the gate timer, Send issues it once the process-wide gate is open, ReplyData
 * collects the body and ReplyFinished has it interpreted. Success, failure and time-out all end in
 * Finish, which clears the state before calling back; Cancel clears it silently.
 */
#include "cddb/qt/musicbrainz_client.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// When the process may send its next request (main thread only).
Clock::time_point& NextRequestAllowed() {
  static Clock::time_point next{};
  return next;
}

void HoldRequestsFor(std::chrono::milliseconds wait) {
  // A hold never shortens a longer one: 1 s asked during a 10 s hold changes nothing.
  NextRequestAllowed() = std::max(NextRequestAllowed(), Clock::now() + wait);
}

// Whole milliseconds until the gate opens, rounded up; 0 when it is open.
int GateWaitMs() {
  // Rounding down would turn a remaining 0.3 ms into 0 and let the request out early.
  const auto wait =
      std::chrono::ceil<std::chrono::milliseconds>(NextRequestAllowed() - Clock::now());
  return static_cast<int>(std::max<int64_t>(0, wait.count()));
}

}  // namespace

TMusicBrainzClient::TMusicBrainzClient() {
  gate_.setSingleShot(true);
  gate_.setTimerType(Qt::PreciseTimer);
  timeOut_.setSingleShot(true);
  QObject::connect(&gate_, &QTimer::timeout, [this] { Send(); });
  QObject::connect(&timeOut_, &QTimer::timeout,
                   [this] { Fail("MusicBrainz did not answer in time"); });
}

TMusicBrainzClient::~TMusicBrainzClient() {
  Cancel();
}

void TMusicBrainzClient::Lookup(const std::string& server, const MbDiscToc& toc, Done done) {
  Cancel();
  busy_ = true;
  toc_ = toc;
  done_ = std::move(done);
  body_.clear();
  const QUrl url(QString::fromStdString(MusicBrainzLookupUrl(server, toc)));
  if (toc.last == 0 || !url.isValid() || (url.scheme() != "https" && url.scheme() != "http") ||
      url.host().isEmpty()) {
    // Reported from the event loop, like every other ending.
    url_.clear();
    // The empty url_ makes Send report the bad input. No request leaves, so there is no wait at
    // the gate.
    gate_.start(0);
    return;
  }
  url_ = url.toString(QUrl::FullyEncoded).toStdString();
  gate_.start(GateWaitMs());
}

void TMusicBrainzClient::Cancel() {
  gate_.stop();
  timeOut_.stop();
  done_ = nullptr;
  busy_ = false;
  if (QNetworkReply* reply = reply_) {
    // Abort emits finished at once, so the reply is forgotten and disconnected first. Deletion is
    // deferred because Cancel may run inside one of the reply's own signals.
    reply_ = nullptr;
    reply->disconnect();
    reply->abort();
    reply->deleteLater();
  }
}

void TMusicBrainzClient::Send() {
  if (url_.empty()) {
    Fail(toc_.last == 0 ? "The disc has no audio track to look up"
                        : "Not a MusicBrainz server address");
    return;
  }
  if (const int wait = GateWaitMs(); wait > 0) {  // a timer may fire a little early
    gate_.start(wait);
    return;
  }
  QNetworkRequest request{QUrl(QString::fromStdString(url_), QUrl::StrictMode)};
  request.setHeader(QNetworkRequest::UserAgentHeader,
                    QString::fromStdString(MusicBrainzUserAgentFromSettings()));
  request.setRawHeader("Accept", "application/json");
  // Closes the gate for all clients: if two wait for the same opening, the second finds it shut in
  // Send and waits again.
  HoldRequestsFor(std::chrono::milliseconds(kMusicBrainzRequestGapMs));
  timeOut_.start(timeOutMs_);  // from the request on: a wait at the gate is not the server's
  QNetworkReply* reply = manager_.get(request);
  reply_ = reply;
  reply->setReadBufferSize(64 * 1024);
  QObject::connect(reply, &QNetworkReply::readyRead, [this] { ReplyData(); });
  QObject::connect(reply, &QNetworkReply::finished, [this] { ReplyFinished(); });
}

void TMusicBrainzClient::ReplyData() {
  if (!reply_) return;
  const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
  if (length.isValid() && length.toLongLong() > kMaxMusicBrainzReplyBytes) {
    Fail("MusicBrainz sent a reply too long to read");
    return;
  }
  // Reads at most one byte past the limit, enough to detect an overrun: with a limit of 100 and 90
  // stored, up to 11 are read.
  body_ += reply_->read(kMaxMusicBrainzReplyBytes + 1 - body_.size());
  if (body_.size() > kMaxMusicBrainzReplyBytes) Fail("MusicBrainz sent a reply too long to read");
}

void TMusicBrainzClient::ReplyFinished() {
  if (!reply_) return;
  ReplyData();
  if (!reply_) return;  // the reply was too long
  QNetworkReply* reply = reply_;
  // Cleared so that Finish does not abort a completed reply; the deferred deletion keeps it
  // readable below.
  reply_ = nullptr;
  reply->deleteLater();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) {
    Fail("Cannot reach MusicBrainz: " + reply->errorString().toStdString());
    return;
  }
  const std::string retryAfter = reply->rawHeader("Retry-After").trimmed().toStdString();
  const MbLookupResult result = InterpretMusicBrainzReply(
      status.toInt(), std::string_view(body_.constData(), static_cast<size_t>(body_.size())),
      retryAfter, toc_);
  // Set before Finish, so a new lookup begun in the callback already waits.
  if (result.retryAfterS > 0) HoldRequestsFor(std::chrono::seconds(result.retryAfterS));
  Finish(result);
}

void TMusicBrainzClient::Fail(const std::string& error) {
  MbLookupResult result;
  result.error = error;
  Finish(result);
}

void TMusicBrainzClient::Finish(const MbLookupResult& result) {
  // Moved out because Cancel clears done_. The callback comes last, so it may start another
  // lookup.
  Done done = std::move(done_);
  Cancel();  // ends the reply (if any) and the timers
  if (done) done(result);
}

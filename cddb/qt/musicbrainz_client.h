// TMusicBrainzClient: the MusicBrainz lookup of one disc over Qt Network.
//
// Main thread only: requests, timers and the completion callback all run on the thread that
// made the client. Every client of the process shares one gate, so requests leave at most one a
// second (and not before a Retry-After the service asked for has passed). A lookup ends once:
// with the service's releases, or with one line saying what went wrong (no answer within the
// time-out, a reply longer than kMaxMusicBrainzReplyBytes, a network failure, an HTTP error, a
// reply that is not the service's JSON). Nothing is stored here: the caller stores the release
// it chooses (StoreMusicBrainzRelease).
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <string>

#include "cddb/musicbrainz.h"

class QNetworkReply;

class TMusicBrainzClient {
 public:
  using Done = std::function<void(const MbLookupResult& result)>;

  TMusicBrainzClient();
  ~TMusicBrainzClient();
  TMusicBrainzClient(const TMusicBrainzClient&) = delete;
  TMusicBrainzClient& operator=(const TMusicBrainzClient&) = delete;

  void SetTimeOut(int ms) { timeOutMs_ = ms; }

  // Starts looking up `toc` at `server` (kDefaultMusicBrainzServer, or "http(s)://host[:port]");
  // `done` is called later, never from inside Lookup. A lookup in progress is cancelled first.
  void Lookup(const std::string& server, const MbDiscToc& toc, Done done);
  // Ends the lookup in progress without calling its `done`.
  void Cancel();
  bool Busy() const { return busy_; }

 private:
  void Send();
  void ReplyData();
  void ReplyFinished();
  void Fail(const std::string& error);
  void Finish(const MbLookupResult& result);

  QNetworkAccessManager manager_;
  QTimer gate_;     // holds the request until the shared gate opens
  QTimer timeOut_;  // the request's time limit, from sending to the reply's end
  QPointer<QNetworkReply> reply_;
  QByteArray body_;
  std::string url_;
  MbDiscToc toc_;
  Done done_;
  int timeOutMs_ = kMusicBrainzTimeOutMs;
  bool busy_ = false;
};

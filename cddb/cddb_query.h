// One CDDB query: the protocol exchange behind the "CDDB Query" dialog, without any widget.
//
//   greeting "201" -> "cddb hello ..." -> "200" -> "cddb query <query string>"
//     -> "200 <category> <disc id> <title>" (exact)      -> "cddb read <category> <disc id>"
//     -> "211" + match lines + "." -> the user chooses  -> "cddb read <category> <disc id>"
//   -> "210" + entry lines + "." -> "quit" -> the server closes: the query ends with OK.
//
// The dialog (or a console) is the host: it shows the status text and the protocol log, runs
// the match chooser, schedules the connect and closes itself when the query ends. Everything
// runs on the main thread, driven by the line client's events. Replies are bounded: more than
// kMaxReplyBytes received in one query ends it like a broken connection, and the line client
// bounds each line and the wait for it. A query that ends with cancel hands back nothing, so no
// caller can store a partial entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cddb/line_client.h"

// Where the query goes: the "CddbServer" preference when it is set, else the public default.
struct CddbServer {
  std::string host;
  uint16_t port = 8880;
};
constexpr char kDefaultCddbHost[] = "gnudb.gnudb.org";
constexpr uint16_t kDefaultCddbPort = 8880;
// "host" or "host:port"; an empty or malformed text gives the default server.
CddbServer ParseCddbServer(const std::string& text);
// The same, false (with `server` untouched) for an empty or malformed text.
bool ParseCddbServerText(const std::string& text, CddbServer& server);
// The server chosen in the preferences, else the default.
CddbServer CddbServerFromSettings();

// What the query asks of its window.
class TCddbQueryHost {
 public:
  virtual ~TCddbQueryHost() = default;
  virtual void ShowStatus(const std::string& text) = 0;
  virtual void AppendLog(const std::string& line) = 0;
  // Shows the inexact matches modally; the chosen index, or -1 when the user cancelled.
  virtual int ChooseMatch(const std::vector<std::string>& matches) = 0;
  // Calls STimerTimer of the query after `delayMs`.
  virtual void ScheduleConnect(int delayMs) = 0;
  // Lets pending messages run (so the status is painted), then keeps the status on screen for
  // `delayMs`, taking no input meanwhile. Events of other windows may run during the pause.
  virtual void ShowErrorPause(int delayMs) = 0;
  // The query is over: close the window with OK or cancel.
  virtual void CloseQuery(bool ok) = 0;
};

class TCddbQuery {
 public:
  enum State : int {
    kIdle = 0,
    kAwaitGreeting = 1,
    kAwaitHello = 2,
    kAwaitQuery = 3,
    kCollectMatches = 4,
    kReceiveEntry = 5,
    kEntryComplete = 6,
  };
  static constexpr size_t kMaxReplyBytes = 1024 * 1024;
  static constexpr int kClientTimeOutMs = 5000;
  static constexpr int kConnectDelayMs = 2000;
  static constexpr int kErrorDelayMs = 2000;

  // FormCreate: a fresh query for the disc of `queryString` (from DiscQueryString) with
  // `trackCount` tracks. The client gets the server's address and port and its time-out.
  TCddbQuery(TLineClient& client, TCddbQueryHost& host, std::string queryString, int trackCount,
             const CddbServer& server);
  ~TCddbQuery();
  TCddbQuery(const TCddbQuery&) = delete;
  TCddbQuery& operator=(const TCddbQuery&) = delete;

  // Waits; tests and the console shorten them.
  void SetConnectDelayMs(int ms) { connectDelayMs_ = ms; }
  void SetErrorDelayMs(int ms) { errorDelayMs_ = ms; }
  // The host name of the hello command (the machine's by default).
  void SetHelloHost(std::string host) { helloHost_ = std::move(host); }

  // The dialog's handlers.
  void FormShow();
  void STimerTimer();
  void TransparentButton1Click();  // "Cancel"
  void CddbClientConnect(int error);
  void CddbClientDisconnect();
  void CddbClientTimeOut(int error);
  void CddbClientLineReceived(const std::string& line);

  int CddbState() const { return state_; }
  bool Finished() const { return finished_; }
  bool Succeeded() const { return finished_ && ok_; }
  // The results; meaningful after the query ended with OK.
  const std::string& QueryString() const { return queryString_; }
  const std::string& DiscTitle() const { return discTitle_; }
  const std::string& Category() const { return category_; }
  const std::string& DiscId() const { return discId_; }
  const std::vector<std::string>& TrackTitles() const { return trackTitles_; }
  const std::vector<std::string>& MatchLines() const { return matchLines_; }
  const std::vector<std::string>& EntryLines() const { return entryLines_; }
  // Why a query failed, for a command line (the dialog shows only its status text): the server,
  // and what it said or did not say. Empty when the query did not fail, or the user cancelled.
  const std::string& FailureCause() const { return failureCause_; }

 private:
  // The lines of each state of the session.
  void GreetingReceived(const std::string& line);
  void HelloAnswered(const std::string& line);
  // True when the line is an exact match, which heads the entry.
  bool QueryAnswered(const std::string& line);
  void MatchLineReceived(const std::string& line);
  void EntryLineReceived(const std::string& line);

  void Send(const std::string& line);
  void SendReadRequest(const std::string& text);
  void CompleteEntry();
  // Shows `text` (the system's own) and ends the query; `cause` says more for FailureCause.
  void Fail(const std::string& text, const std::string& cause);
  void Finish(bool ok);
  std::string ServerText() const;
  std::string ClientReason() const;
  std::string AfterLastReply() const;

  // How much of a server's reply a failure cause quotes.
  static constexpr size_t kReplyQuoteChars = 80;

  TLineClient& client_;
  TCddbQueryHost& host_;
  std::string queryString_;
  int trackCount_ = 0;
  CddbServer server_;
  std::string helloHost_;
  int connectDelayMs_ = kConnectDelayMs;
  int errorDelayMs_ = kErrorDelayMs;

  int state_ = kIdle;
  bool finished_ = false;
  bool ok_ = false;
  size_t receivedBytes_ = 0;
  std::string lastReply_;  // one line, cut to kReplyQuoteChars
  std::string failureCause_;
  std::string category_;
  std::string discId_;
  std::string discTitle_;
  std::vector<std::string> matchLines_;
  std::vector<std::string> entryLines_;
  std::vector<std::string> trackTitles_;
};

// The hello command of this machine: "cddb hello zubuser <host> zub v1.0".
std::string CddbHelloCommand(const std::string& hostName);
// The machine's host name, or "localhost" when it has none.
std::string LocalHostName();

// Stores the result of a query that ended with OK in the disc's cache file.
void StoreCddbResult(const TCddbQuery& query);

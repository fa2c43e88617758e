/*
 * Looks up a disc on a CDDB server over a line-based connection and keeps the category, disc title
 * and track titles of the entry it gets. FormShow schedules the connect, STimerTimer makes it, and
 * from then on the client's callbacks drive a state machine: greeting, hello, query, optionally a
 * list of matches, entry, quit. Success is reported only once the server closes the connection
 * after a complete entry. Failure and cancelling end in Finish, whose flag makes later callbacks
 * return at once. StoreCddbResult then writes the names to the local cache.
 */
#include "cddb/cddb_query.h"

#include <unistd.h>

#include <climits>

#include "cddb/cddb_file.h"
#include "cddb/cddb_text.h"
#include "cddb/disc_id.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace {

bool StartsWith(const std::string& text, std::string_view prefix) {
  // compare() clips the length to the text, so a line shorter than the prefix, such as "20"
  // against "200", simply does not match.
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// The result of the parse can be ignored: a refused text leaves the defaults set here untouched.
CddbServer ParseCddbServer(const std::string& text) {
  CddbServer server{kDefaultCddbHost, kDefaultCddbPort};
  ParseCddbServerText(text, server);
  return server;
}

// Writes to `server` only after every check has passed, so a false result leaves it as it was.
// "host:8880" gives port 8880, "host" the default port, and "::1" is taken whole as the host;
// "host:", "host:0" and "host:70000" are refused.
bool ParseCddbServerText(const std::string& text, CddbServer& server) {
  std::string_view t = Trim(text);
  if (t.empty()) return false;
  std::string_view host = t;
  uint16_t port = kDefaultCddbPort;
  // "host:port"; a bare IPv6 address (more than one ':') has no port.
  const size_t colon = t.rfind(':');
  if (colon != std::string_view::npos && t.find(':') == colon) {
    host = t.substr(0, colon);
    std::string_view digits = t.substr(colon + 1);
    // Five digits are at most 99999, so the sum below cannot overflow before the range check.
    if (digits.empty() || digits.size() > 5) return false;
    unsigned value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
  }
  if (host.empty() || host.find_first_of(" \t") != std::string_view::npos) return false;
  server.host = std::string(host);
  server.port = port;
  return true;
}

CddbServer CddbServerFromSettings() {
  return ParseCddbServer(ReadSetting(SettingsRoot::CurrentUser, kProgramKey, "CddbServer", ""));
}

std::string CddbHelloCommand(const std::string& hostName) {
  return "cddb hello zubuser " + hostName + " zub v1.0";
}

std::string LocalHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // One byte less than the buffer is offered, so the zeroed last byte ends the name even if it was
  // cut.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  std::string host(name);
  // The hello is blank-separated: a host name never holds a blank, but keep it one word anyway.
  for (char& c : host) {
    if (static_cast<unsigned char>(c) <= ' ') c = '_';
  }
  return host;
}

// The callbacks capture `this` and the client and host are held by reference, so both must outlive
// the query and the query must stay at its address.
TCddbQuery::TCddbQuery(TLineClient& client, TCddbQueryHost& host, std::string queryString,
                       int trackCount, const CddbServer& server)
    : client_(client),
      host_(host),
      queryString_(std::move(queryString)),
      trackCount_(trackCount),
      server_(server),
      helloHost_(LocalHostName()) {
  client_.SetAddress(server.host);
  client_.SetPort(server.port);
  client_.SetTimeOut(kClientTimeOutMs);
  client_.OnConnect = [this](int error) { CddbClientConnect(error); };
  client_.OnDisconnect = [this] { CddbClientDisconnect(); };
  client_.OnTimeOut = [this](int error) { CddbClientTimeOut(error); };
  client_.OnLineReceived = [this](const std::string& line) { CddbClientLineReceived(line); };
}

// The callbacks are cleared before Close, so that closing cannot call back into an object being
// destroyed.
TCddbQuery::~TCddbQuery() {
  client_.OnConnect = nullptr;
  client_.OnDisconnect = nullptr;
  client_.OnTimeOut = nullptr;
  client_.OnLineReceived = nullptr;
  client_.Close();
}

void TCddbQuery::FormShow() {
  host_.ShowStatus("Connecting ...");
  state_ = kAwaitGreeting;
  host_.ScheduleConnect(connectDelayMs_);
}

void TCddbQuery::STimerTimer() {
  // The query may have been cancelled between scheduling the connect and this tick.
  if (finished_) return;
  try {
    client_.Connect();
  } catch (const EMMError& e) {
    Fail("Connection error.", "cannot connect to " + ServerText() + ": " + e.what());
  }
}

void TCddbQuery::TransparentButton1Click() {
  if (finished_) return;
  Finish(false);
}

void TCddbQuery::CddbClientConnect(int error) {
  if (finished_) return;
  if (error != TLineClient::kNoError) {
    Fail("Connection error.", "cannot connect to " + ServerText() + ClientReason());
    return;
  }
  host_.ShowStatus("Connected ... waiting for reply.");
}

void TCddbQuery::CddbClientDisconnect() {
  if (finished_) return;
  host_.ShowStatus("IDLE");
  // A disconnect is the normal end only after CompleteEntry has sent quit; in any other state it
  // counts as a failure. The state is read before it is reset.
  const bool complete = state_ == kEntryComplete;
  state_ = kIdle;
  if (!complete) failureCause_ = ServerText() + " closed the connection" + AfterLastReply();
  Finish(complete);
}

void TCddbQuery::CddbClientTimeOut(int error) {
  if (finished_) return;
  switch (error) {
    case TLineClient::kNoError:
      return;
    case TLineClient::kTimedOut:
      Fail("Connection error.", "no reply from " + ServerText() + " within " +
                                    std::to_string(client_.TimeOut()) + " ms" + AfterLastReply());
      return;
    case TLineClient::kLineTooLong:
      Fail("Connection error.", ServerText() + " sent a line longer than " +
                                    std::to_string(TLineClient::kMaxLineBytes) + " bytes");
      return;
    default:
      Fail("Connection error.", "the connection to " + ServerText() + " failed" + ClientReason());
      return;
  }
}

// Every line goes through here first; the session's state decides what it means.
void TCddbQuery::CddbClientLineReceived(const std::string& raw) {
  if (finished_) return;
  // The 2 stands for the line ending, so that even empty lines count towards the limit on the
  // whole reply.
  receivedBytes_ += raw.size() + 2;
  if (receivedBytes_ > kMaxReplyBytes) {
    Fail("Connection error.",
         ServerText() + "'s reply is longer than " + std::to_string(kMaxReplyBytes) + " bytes");
    return;
  }
  const std::string line = ToUtf8(raw);
  host_.AppendLog("> " + line);
  lastReply_ = TruncateUtf8(OneLine(line), kReplyQuoteChars);

  // Tested ahead of the state, as this answer ends the session at whatever step it comes.
  if (StartsWith(line, "500")) {
    Fail("Syntax error in protocol.", ServerText() + " answered \"" + lastReply_ + "\"");
    return;
  }
  switch (state_) {
    case kAwaitGreeting:
      GreetingReceived(line);
      return;
    case kAwaitHello:
      HelloAnswered(line);
      return;
    case kAwaitQuery:
      // An exact match's line heads the entry it asks for.
      if (QueryAnswered(line)) EntryLineReceived(line);
      return;
    case kCollectMatches:
      MatchLineReceived(line);
      return;
    case kReceiveEntry:
      EntryLineReceived(line);
      return;
    default:
      return;
  }
}

void TCddbQuery::GreetingReceived(const std::string& line) {
  if (!StartsWith(line, "201")) return;
  host_.ShowStatus("Handshaking...");
  const std::string hello = CddbHelloCommand(helloHost_);
  host_.AppendLog("< " + hello);
  Send(hello);
  state_ = kAwaitHello;
}

void TCddbQuery::HelloAnswered(const std::string& line) {
  if (!StartsWith(line, "200")) return;
  host_.ShowStatus("Querying ...");
  host_.AppendLog("< cddb query " + queryString_);
  Send("cddb query " + queryString_);
  state_ = kAwaitQuery;
}

// True only for an exact match; the caller then passes the same line on as the first of the entry.
// After "211" the following lines are collected as matches, and "202" ends the query. Any other
// line leaves the state as it is.
bool TCddbQuery::QueryAnswered(const std::string& line) {
  if (StartsWith(line, "200")) {
    host_.ShowStatus("Querying ...");
    state_ = kReceiveEntry;
    const size_t blank = line.find(' ');
    SendReadRequest(blank == std::string::npos ? std::string() : line.substr(blank + 1));
    return true;
  }
  if (StartsWith(line, "211")) {
    state_ = kCollectMatches;
    matchLines_.clear();
  } else if (StartsWith(line, "202")) {
    Fail("Disc not found.", ServerText() + " answered \"" + lastReply_ + "\"");
  }
  return false;
}

void TCddbQuery::MatchLineReceived(const std::string& line) {
  if (line != ".") {
    matchLines_.push_back(line);
    return;
  }
  // The user may take as long as they like; the server is not expected to speak meanwhile.
  const int timeOut = client_.TimeOut();
  client_.SetTimeOut(0);
  const int chosen = host_.ChooseMatch(matchLines_);
  if (finished_) return;  // the server went away while the chooser was open
  // A negative or out-of-range index counts as cancelling; with an empty list no index is valid.
  if (chosen < 0 || static_cast<size_t>(chosen) >= matchLines_.size()) {
    Finish(false);
    return;
  }
  // The time limit is put back before the next request, so that waiting for the entry is bounded
  // again.
  client_.SetTimeOut(timeOut);
  state_ = kReceiveEntry;
  SendReadRequest(matchLines_[static_cast<size_t>(chosen)]);
}

void TCddbQuery::EntryLineReceived(const std::string& line) {
  host_.ShowStatus("Downloading data ...");
  if (line == ".") {
    CompleteEntry();
  } else {
    entryLines_.push_back(line);
  }
}

std::string TCddbQuery::ServerText() const {
  return server_.host + ":" + std::to_string(server_.port);
}

std::string TCddbQuery::ClientReason() const {
  const std::string reason = client_.ErrorText();
  return reason.empty() ? std::string() : " (" + reason + ")";
}

std::string TCddbQuery::AfterLastReply() const {
  return lastReply_.empty() ? std::string() : " after \"" + lastReply_ + "\"";
}

void TCddbQuery::Send(const std::string& line) {
  client_.WriteLine(line);
}

// Splits "<category> <id> <title>" at its first two blanks. For "rock 940aac0d A / B" the blanks
// are at 4 and 13, so the id is the 8 characters from 5 and the title is "A / B". Without a second
// blank the id runs to the end and the title is empty.
void TCddbQuery::SendReadRequest(const std::string& text) {
  const size_t first = text.find(' ');
  category_ = text.substr(0, first);
  const size_t second = first == std::string::npos ? first : text.find(' ', first + 1);
  discId_ = first == std::string::npos ? std::string() : text.substr(first + 1, second - first - 1);
  discTitle_ = second == std::string::npos ? std::string() : text.substr(second + 1);
  host_.AppendLog("< cddb read " + category_ + " " + discId_);
  Send("cddb read " + category_ + " " + discId_);
}

void TCddbQuery::CompleteEntry() {
  // Set before quit is sent, so that the disconnect which follows is taken as success. Finish is
  // not called here; the query stays open until then.
  state_ = kEntryComplete;
  host_.AppendLog("< quit");
  Send("quit");
  trackTitles_.clear();
  for (int k = 0; k < trackCount_; ++k) {
    const std::string key = "TTITLE" + std::to_string(k);
    std::string title;
    bool found = false;
    for (const std::string& entry : entryLines_) {
      if (entry.find(key) == std::string::npos) continue;
      // Skips the key and the "=": "TTITLE0=Song" gives "Song", while "TTITLE0=" is no longer than
      // the 8 characters skipped and gives an empty title, stored below as "Track 1".
      title = entry.size() > key.size() + 1 ? entry.substr(key.size() + 1) : std::string();
      found = true;
      break;
    }
    // An entry without a title for this track still gets a name in its place, so the names of
    // the later tracks do not move up.
    trackTitles_.push_back(found && !title.empty() ? title : "Track " + std::to_string(k + 1));
  }
}

void TCddbQuery::Fail(const std::string& text, const std::string& cause) {
  // The first cause is kept, since a later failure may only follow from it.
  if (failureCause_.empty()) failureCause_ = cause;
  host_.ShowStatus(text);
  host_.ShowErrorPause(errorDelayMs_);
  // The query may already have been finished during the pause, and the host must not be told
  // twice.
  if (!finished_) Finish(false);
}

void TCddbQuery::Finish(bool ok) {
  // Set before Close, so that a disconnect reported by it is ignored instead of finishing the
  // query again.
  finished_ = true;
  ok_ = ok;
  if (!ok) {
    client_.Close();
    trackTitles_.clear();
  }
  host_.CloseQuery(ok);
}

void StoreCddbResult(const TCddbQuery& query) {
  // The file is named after the id in the query string, not the one in the server's match, which
  // can differ for an inexact match. A failed write raises EMMCddbError to the caller.
  WriteCddbFile(DiscIdFromQueryString(query.QueryString()), query.DiscTitle(), query.TrackTitles());
}

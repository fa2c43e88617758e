// The line client the CDDB query talks through: a TCP connection that sends and receives text
// lines ended by CR LF. The application's implementation is TTextClient (cddb/qt/); the query
// itself only knows this interface.
//
// Events arrive on the main thread, one OnLineReceived per line without its line end. A client
// never hands over a line longer than kMaxLineBytes: it drops the connection and reports
// OnTimeOut with kLineTooLong instead. The time-out runs from the connect request, from each
// line written and from each complete line received; when no complete line arrives in time the
// client reports OnTimeOut with kTimedOut once. Close ends the connection without an
// OnDisconnect event; a connection the peer ends reports OnDisconnect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class TLineClient {
 public:
  // Error codes of OnConnect and OnTimeOut; 0 means none.
  enum Error : int {
    kNoError = 0,
    kConnectFailed = 1,  // refused, unreachable, host unknown
    kTimedOut = 2,       // no complete line within TimeOut
    kLineTooLong = 3,    // a line beyond kMaxLineBytes
    kSocketError = 4,    // any other failure of the connection
  };
  static constexpr size_t kMaxLineBytes = 4096;

  virtual ~TLineClient() = default;

  virtual void SetAddress(const std::string& address) = 0;
  virtual void SetPort(uint16_t port) = 0;
  // Milliseconds; 0 turns the time-out off until it is set again.
  virtual void SetTimeOut(int timeOutMs) = 0;
  virtual int TimeOut() const = 0;
  // Starts connecting; the result comes as OnConnect. Raises EMMCddbError when it cannot start.
  virtual void Connect() = 0;
  // Aborts the connection at once; no further events.
  virtual void Close() = 0;
  // Sends `line` followed by CR LF.
  virtual void WriteLine(const std::string& line) = 0;
  // The system's words for the last failure of the connection (empty when it has none).
  virtual std::string ErrorText() const { return {}; }

  std::function<void(int error)> OnConnect;
  std::function<void()> OnDisconnect;
  std::function<void(int error)> OnTimeOut;
  std::function<void(const std::string& line)> OnLineReceived;
};

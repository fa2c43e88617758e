// The line client on its own: how it cuts the byte stream into lines and where it stops.
#include "cddb/qt/text_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <thread>

#include "tests/support/qt_app.h"

namespace {

using Lines = std::vector<std::string>;

// A peer that sends `payload` to the first client and closes.
class OneShotPeer {
 public:
  // The socket listens before the constructor returns, so a client may connect at once, even if
  // the thread has not reached accept yet. The thread starts last because it reads fd_ and
  // payload_.
  explicit OneShotPeer(std::string payload) : payload_(std::move(payload)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 1), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      ::send(client, payload_.data(), payload_.size(), MSG_NOSIGNAL);
      ::close(client);
    });
  }
  ~OneShotPeer() {
    ::shutdown(fd_, SHUT_RDWR);
    // The shutdown above wakes an accept that no client ever reached, so the join cannot hang on
    // it. The descriptor is closed only after the join, while no thread uses it.
    thread_.join();
    ::close(fd_);
  }
  uint16_t Port() const { return port_; }

 private:
  std::string payload_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// What one connection reported. timeOutError stays 0 unless OnTimeOut fires, and that callback
// also carries errors such as an overlong line.
struct Received {
  Lines lines;
  int timeOutError = 0;
  bool disconnected = false;
};

// Connects to a peer that sends `payload`, and collects what the client reports.
Received Receive(const std::string& payload) {
  TestCoreApplication();
  OneShotPeer peer(payload);
  TTextClient client;
  Received got;
  QEventLoop loop;
  client.SetAddress("127.0.0.1");
  client.SetPort(peer.Port());
  client.SetTimeOut(3000);
  client.OnLineReceived = [&](const std::string& line) { got.lines.push_back(line); };
  client.OnDisconnect = [&] {
    got.disconnected = true;
    loop.quit();
  };
  client.OnTimeOut = [&](int error) {
    got.timeOutError = error;
    loop.quit();
  };
  client.Connect();
  // Either the disconnect or the error callback quits the loop, so a result normally has one of
  // the two set.
  loop.exec();
  return got;
}

TEST(TextClient, SplitsLinesAndDeliversThemBeforeTheEnd) {
  // Line ends may be CRLF or a bare LF, and an empty line is delivered as an empty string.
  // "partial" has no line end when the peer closes, so it is not reported as a line.
  const Received got = Receive("201 hello\r\nbare lf\n\r\nlast\r\n.\r\npartial");
  EXPECT_EQ(got.lines, (Lines{"201 hello", "bare lf", "", "last", "."}));
  EXPECT_TRUE(got.disconnected);
}

TEST(TextClient, LinesAreBoundedAt4KiB) {
  // The limit counts the text without its line end: exactly kMaxLineBytes characters followed by
  // CRLF still pass.
  const std::string longest(TLineClient::kMaxLineBytes, 'x');
  const Received fits = Receive(longest + "\r\n");
  EXPECT_EQ(fits.lines, (Lines{longest}));
  EXPECT_TRUE(fits.disconnected);

  // The first payload is one byte too long but properly ended; the second never ends, so it must
  // be refused on length alone. The short line before it is still delivered.
  for (const std::string& tooLong : {longest + "y\r\n", longest + "yz"}) {
    const Received got = Receive("ok\r\n" + tooLong);
    EXPECT_EQ(got.lines, (Lines{"ok"}));
    EXPECT_EQ(got.timeOutError, TLineClient::kLineTooLong);
    EXPECT_FALSE(got.disconnected);
  }
}

}  // namespace

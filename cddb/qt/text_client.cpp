/*
 * Turns the byte stream of a TCP connection into line events. Connect starts the socket and the
 * time-out, and DeliverLines moves bytes from the socket through the splitter to OnLineReceived.
 * The state flags decide which socket signals still count, and generation_ changes on each Close
 * so that a running delivery notices. A failed connect is reported through OnConnect, later errors
 * through OnTimeOut and the peer's close through OnDisconnect.
 */
#include "cddb/qt/text_client.h"

#include "cddb/cddb_file.h"

namespace {
// What Qt may hold for us between two reads.
constexpr qint64 kSocketBufferBytes = 64 * 1024;
}  // namespace

TTextClient::TTextClient() {
  socket_.setReadBufferSize(kSocketBufferBytes);
  timer_.setSingleShot(true);
  QObject::connect(&socket_, &QTcpSocket::connected, [this] { SocketConnected(); });
  QObject::connect(&socket_, &QTcpSocket::disconnected, [this] { SocketDisconnected(); });
  QObject::connect(&socket_, &QTcpSocket::errorOccurred,
                   [this](QAbstractSocket::SocketError e) { SocketError(e); });
  QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { SocketReadyRead(); });
  QObject::connect(&timer_, &QTimer::timeout, [this] { TimerFired(); });
}

TTextClient::~TTextClient() {
  ++*generation_;
  active_ = false;
  // Signals are cut before abort, which would otherwise raise them into a half-destroyed client.
  socket_.disconnect();
  timer_.disconnect();
  socket_.abort();
}

void TTextClient::SetTimeOut(int timeOutMs) {
  timeOutMs_ = timeOutMs < 0 ? 0 : timeOutMs;
  RestartTimer();
}

void TTextClient::Connect() {
  // Thrown before Close, so an existing connection survives a missing address.
  if (address_.empty() || port_ == 0) throw EMMCddbError("No server address");
  Close();
  active_ = true;
  socket_.connectToHost(QString::fromStdString(address_), port_);
  RestartTimer();
}

void TTextClient::Close() {
  ++*generation_;
  peerClosed_ = false;
  // The flags fall before abort, so the disconnected signal it may raise is ignored.
  active_ = false;
  connected_ = false;
  lines_.Clear();
  timer_.stop();
  socket_.abort();
}

void TTextClient::WriteLine(const std::string& line) {
  if (!connected_) return;
  std::string data = line;
  data += "\r\n";
  socket_.write(data.data(), static_cast<qint64>(data.size()));
  socket_.flush();
  RestartTimer();
}

void TTextClient::RestartTimer() {
  // The limit covers silence, not the whole session: connecting, each write and each line start it
  // afresh. A limit of 0 means none.
  if (active_ && timeOutMs_ > 0) {
    timer_.start(timeOutMs_);
  } else {
    timer_.stop();
  }
}

void TTextClient::SocketConnected() {
  if (!active_) return;
  connected_ = true;
  RestartTimer();
  if (OnConnect) OnConnect(kNoError);
}

void TTextClient::SocketDisconnected() {
  if (!active_ || !connected_) return;
  peerClosed_ = true;
  if (delivering_) return;  // the running delivery ends the connection after its last line
  // Lines that arrived just before the end still count.
  if (DeliverLines()) EndConnection();
}

void TTextClient::EndConnection() {
  // State is reset before the handler runs, so the handler may connect again.
  active_ = false;
  connected_ = false;
  timer_.stop();
  lines_.Clear();
  if (OnDisconnect) OnDisconnect();
}

void TTextClient::SocketError(QAbstractSocket::SocketError error) {
  if (!active_) return;
  if (!connected_) {
    active_ = false;
    timer_.stop();
    socket_.abort();
    if (OnConnect) OnConnect(kConnectFailed);
    return;
  }
  // The peer's close arrives as `disconnected`; anything else ends the connection here.
  if (error == QAbstractSocket::RemoteHostClosedError) return;
  Drop(kSocketError);
}

void TTextClient::SocketReadyRead() {
  if (!active_ || delivering_) return;  // the running delivery picks the bytes up
  if (DeliverLines() && peerClosed_) EndConnection();
}

bool TTextClient::DeliverLines() {
  // The weak pointer expires if a handler destroys the client. The copied number reveals a Close
  // even when a new Connect has set active_ again.
  std::weak_ptr<int> alive = generation_;
  const int generation = *generation_;
  // Keeps a readyRead raised inside a handler from starting a second delivery on the same
  // splitter.
  delivering_ = true;
  std::string line;
  for (;;) {
    const LineSplitter::Result result = lines_.Next(line);
    if (result == LineSplitter::Result::NeedMore) {
      const QByteArray bytes = socket_.read(static_cast<qint64>(lines_.Wanted()));
      if (bytes.isEmpty()) break;
      lines_.Append(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
      continue;
    }
    if (result == LineSplitter::Result::TooLong) {
      delivering_ = false;
      Drop(kLineTooLong);
      return false;
    }
    RestartTimer();
    if (OnLineReceived) OnLineReceived(line);
    // Checked before any member is touched, since none exists after destruction.
    if (alive.expired()) return false;  // a handler destroyed the client
    if (*generation_ != generation || !active_) {
      delivering_ = false;
      return false;
    }
  }
  delivering_ = false;
  return true;
}

void TTextClient::Drop(int error) {
  Close();
  if (OnTimeOut) OnTimeOut(error);
}

void TTextClient::TimerFired() {
  if (!active_) return;
  // Unlike Drop, this leaves the connection open and the decision to the handler.
  if (OnTimeOut) OnTimeOut(kTimedOut);
}

// TTextClient: the line client of the CDDB query, on a QTcpSocket.
//
// Main thread only: the socket and the time-out timer live on the thread that created the
// client, and every event is raised there. Incoming bytes are split at LF (a CR before it is
// dropped); the socket's own buffer is capped, so a peer that never ends a line costs at most
// kMaxLineBytes plus one read before the connection is dropped.
#pragma once

#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <string>

#include "cddb/line_client.h"
#include "cddb/line_splitter.h"

class TTextClient : public TLineClient {
 public:
  TTextClient();
  ~TTextClient() override;

  void SetAddress(const std::string& address) override { address_ = address; }
  void SetPort(uint16_t port) override { port_ = port; }
  void SetTimeOut(int timeOutMs) override;
  int TimeOut() const override { return timeOutMs_; }
  void Connect() override;
  void Close() override;
  void WriteLine(const std::string& line) override;
  std::string ErrorText() const override { return socket_.errorString().toStdString(); }

  bool Connected() const { return connected_; }

 private:
  void SocketConnected();
  void SocketDisconnected();
  void SocketError(QAbstractSocket::SocketError error);
  void SocketReadyRead();
  void EndConnection();
  void TimerFired();
  void RestartTimer();
  // Hands over every complete line; false when a handler closed the client meanwhile.
  bool DeliverLines();
  void Drop(int error);

  QTcpSocket socket_;
  QTimer timer_;
  std::string address_;
  uint16_t port_ = 0;
  int timeOutMs_ = 0;
  bool active_ = false;     // between Connect and Close (or the end of the connection)
  bool connected_ = false;  // the connection is up
  bool delivering_ = false;
  bool peerClosed_ = false;            // the peer ended the connection; lines may still be buffered
  LineSplitter lines_{kMaxLineBytes};  // bytes received after the last complete line
  // Checked after every event handler: a handler may close (or destroy) the client.
  std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

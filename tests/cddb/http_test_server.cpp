/*
 * Reads one request head per connection, records its target, User-Agent and arrival time, then
 * answers in the one way chosen at construction: a full reply, a long stream or silence. Serve
 * runs on the listener's thread, so it appends to requests_ under mutex_ and Requests copies the
 * list under the same lock. The request is recorded before any answer goes out, so a client that
 * has its reply finds its request already listed.
 */
#include "http_test_server.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <sstream>

HttpTestServer::HttpTestServer(Answer answer)
    : answer_(std::move(answer)), listener_([this](int fd) { Serve(fd); }) {}

std::vector<HttpTestServer::Request> HttpTestServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpTestServer::Serve(int fd) {
  std::string head;
  // The whole buffer is searched each time, so a blank line split across two chunks is still
  // found.
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (Stopping() || head.size() > 64 * 1024) return;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return;
    head.append(chunk, static_cast<size_t>(n));
  }
  Request request;
  request.arrived = std::chrono::steady_clock::now();
  std::istringstream lines(head);
  std::string line, method;
  std::getline(lines, line);
  std::istringstream(line) >> method >> request.target;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (strncasecmp(line.c_str(), "User-Agent:", 11) == 0)
      request.userAgent = line.substr(line.find_first_not_of(' ', 11));
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  switch (answer_.kind) {
    case Answer::Kind::kSilent:
      // Input is read and dropped until the client closes or the listener stops; returning earlier
      // would close the connection, which a client can tell from silence.
      while (!Stopping()) {
        pollfd p{fd, POLLIN, 0};
        char chunk[256];
        if (::poll(&p, 1, 20) > 0 && ::recv(fd, chunk, sizeof chunk, 0) <= 0) return;
      }
      return;
    case Answer::Kind::kStream: {
      if (!SendAll(fd,
                   "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                   "Connection: close\r\n\r\n{\"releases\": [\"")) {
        return;
      }
      const std::string filler(64 * 1024, 'x');
      // The total rounds up to whole 64 KiB blocks: 100000 bytes asked for send 131072.
      for (size_t sent = 0; sent < answer_.streamBytes; sent += filler.size())
        if (!SendAll(fd, filler)) return;
      SendAll(fd, "\"]}");
      return;
    }
    case Answer::Kind::kReply:
      SendAll(fd, "HTTP/1.1 " + std::to_string(answer_.status) +
                      " Test\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(answer_.body.size()) + "\r\nConnection: close\r\n" +
                      answer_.headers + "\r\n" + answer_.body);
      return;
  }
}

// A small HTTP server for tests: it listens on a free loopback port and gives every request the
// same answer, chosen by the test. It records each request's target, its User-Agent and when it
// arrived.
//
// Threads: the listener's thread answers connections one after another; the test thread only
// starts it, reads what it recorded and stops it.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "loopback_listener.h"

class HttpTestServer {
 public:
  struct Answer {
    enum class Kind {
      kReply,   // status, headers and body, with a Content-Length
      kStream,  // `streamBytes` of JSON-looking filler without a Content-Length, then close
      kSilent,  // reads the request and never answers
    };
    Kind kind = Kind::kReply;
    int status = 200;
    std::string headers;  // extra header lines, each ending in "\r\n"
    std::string body;
    size_t streamBytes = 0;
  };

  struct Request {
    std::string target;  // "/ws/2/discid/...?..."
    std::string userAgent;
    std::chrono::steady_clock::time_point arrived;
  };

  explicit HttpTestServer(Answer answer);
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  uint16_t Port() const { return listener_.Port(); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(Port()); }
  std::vector<Request> Requests() const;

 private:
  void Serve(int fd);
  bool SendAll(int fd, const std::string& data) const { return listener_.SendAll(fd, data); }
  bool Stopping() const { return listener_.Stopping(); }

  Answer answer_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  LoopbackListener listener_;  // last: its thread serves with the members above
};

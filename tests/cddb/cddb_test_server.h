// A small CDDB server for tests: it listens on a free loopback port, speaks the CDDB protocol
// line by line and serves entries from fixture files.
//
// Fixtures: <root>/<category>/<disc id> holds an xmcd entry; a query for a disc id that exactly
// one category holds is an exact match (200), <root>/matches/<disc id> lists inexact matches
// one per line (211), anything else is not found (202). The behaviour can be bent to play a
// broken or hostile server.
//
// Threads: the listener's thread accepts connections one after another; the test thread only
// starts and stops it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "loopback_listener.h"

class CddbTestServer {
 public:
  enum class Behaviour {
    kNormal,
    kGreeting200,     // greets with "200" instead of "201"
    kAnswer500,       // answers every command with "500"
    kCloseMidEntry,   // sends half of the entry, then closes
    kHugeLine,        // answers the read with a 1 MiB line without a line end
    kBinary,          // answers the read with 2 MiB of random bytes, then stays open
    kEndlessEntry,    // answers the read with entry lines that never end
    kOneByteASecond,  // answers the read one byte a second
    kChatter,         // greets with lines that are no greeting, one every 200 ms, for ever
  };

  explicit CddbTestServer(std::filesystem::path fixtures, Behaviour behaviour = Behaviour::kNormal);

  uint16_t Port() const { return listener_.Port(); }
  // Every command line received, in order.
  std::vector<std::string> Commands() const;

 private:
  void Serve(int fd);
  bool SendAll(int fd, const std::string& data) const { return listener_.SendAll(fd, data); }
  bool SendLine(int fd, const std::string& line) { return SendAll(fd, line + "\r\n"); }
  void AnswerRead(int fd, const std::string& category, const std::string& discId);
  bool Stopping() const { return listener_.Stopping(); }

  std::filesystem::path fixtures_;
  Behaviour behaviour_;
  mutable std::mutex mutex_;
  std::vector<std::string> commands_;
  LoopbackListener listener_;  // last: its thread serves with the members above
};

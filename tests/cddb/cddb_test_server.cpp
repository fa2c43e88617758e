/*
 * Plays the server end of a CDDB conversation on a socket, answering from fixture files and, on
 * request, misbehaving in one chosen way. Serve handles a connection: it greets, cuts the incoming
 * bytes into lines, records each one and answers it, leaving entry downloads to AnswerRead. Under
 * the fixture folder, each category is a subfolder of files named by disc identifier, while
 * "matches" holds lists of inexact matches. The recorded commands are shared with the test, so
 * both sides take the mutex. Waits are cut into 20 ms steps so that a stop request is noticed
 * soon.
 */
#include "cddb_test_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace {

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;)
    words.push_back(w);
  return words;
}

// Binary mode and dropping one trailing CR make LF and CRLF fixtures read alike, while other
// bytes, such as ISO-8859-1 letters, pass unchanged. A file that cannot be opened gives an empty
// list.
std::vector<std::string> FileLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

// Members are initialised in the order the class declares them, not the order listed here. The
// callback uses the other members, so they must be ready before the listener can call it.
CddbTestServer::CddbTestServer(std::filesystem::path fixtures, Behaviour behaviour)
    : fixtures_(std::move(fixtures)),
      behaviour_(behaviour),
      listener_([this](int fd) { Serve(fd); }) {}

// The copy is made under the lock, so a test may ask while Serve is still appending.
std::vector<std::string> CddbTestServer::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

void CddbTestServer::Serve(int fd) {
  if (behaviour_ == Behaviour::kChatter) {
    while (!Stopping() && SendLine(fd, "100 still here")) {
      for (int i = 0; i < 10 && !Stopping(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return;
  }
  const char* greeting = behaviour_ == Behaviour::kGreeting200
                             ? "200 testhost CDDBP server v1.5 ready at Thu Dec 17 12:00:00 2026"
                             : "201 testhost CDDBP server v1.5 ready at Thu Dec 17 12:00:00 2026";
  if (!SendLine(fd, greeting)) return;
  std::string buffer;
  while (!Stopping()) {
    // One recv may bring part of a line or several lines. After "quit\r\ncddb", "quit" is handled
    // and "cddb" waits in the buffer for its line end.
    const size_t lf = buffer.find('\n');
    if (lf == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char chunk[1024];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;  // the client went away
      buffer.append(chunk, static_cast<size_t>(n));
      continue;
    }
    std::string line = buffer.substr(0, lf);
    buffer.erase(0, lf + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    {
      // Recording comes before the answer, so a client that has its reply can count on the command
      // being listed. The lock is released before anything is sent.
      std::lock_guard lock(mutex_);
      commands_.push_back(line);
    }
    const std::vector<std::string> w = Words(line);
    if (behaviour_ == Behaviour::kAnswer500) {
      if (!SendLine(fd, "500 Unrecognized command.")) return;
    } else if (w.size() == 6 && w[0] == "cddb" && w[1] == "hello") {
      if (!SendLine(fd, "200 Hello and welcome " + w[2] + "@" + w[3] + " running " + w[4] + " " +
                            w[5] + ".")) {
        return;
      }
    } else if (w.size() >= 4 && w[0] == "cddb" && w[1] == "query") {
      const std::string& id = w[2];
      std::vector<std::string> exact;
      for (const auto& dir : std::filesystem::directory_iterator(fixtures_)) {
        if (dir.path().filename() != "matches" && std::filesystem::exists(dir.path() / id)) {
          exact.push_back(dir.path().filename().string());
        }
      }
      const std::filesystem::path matches = fixtures_ / "matches" / id;
      // A match list wins over an exact entry. An identifier found in two categories without such
      // a list gets the 202 answer.
      if (exact.size() == 1 && !std::filesystem::exists(matches)) {
        std::string title;
        for (const std::string& entry : FileLines(fixtures_ / exact[0] / id)) {
          // Only the first DTITLE line counts, so a title continued on a second line is cut there.
          if (entry.rfind("DTITLE=", 0) == 0) {
            title = entry.substr(7);
            break;
          }
        }
        if (!SendLine(fd, "200 " + exact[0] + " " + id + " " + title)) return;
      } else if (std::filesystem::exists(matches)) {
        if (!SendLine(fd, "211 Found inexact matches, list follows (until terminating `.')")) {
          return;
        }
        for (const std::string& m : FileLines(matches)) {
          if (!SendLine(fd, m)) return;
        }
        if (!SendLine(fd, ".")) return;
      } else if (!SendLine(fd, "202 No match for disc ID " + id + ".")) {
        return;
      }
    } else if (w.size() == 4 && w[0] == "cddb" && w[1] == "read") {
      AnswerRead(fd, w[2], w[3]);
      if (behaviour_ != Behaviour::kNormal) return;  // the hostile answers end the connection
    } else if (w.size() == 1 && w[0] == "quit") {
      SendLine(fd, "230 testhost Closing connection.  Goodbye.");
      return;
    } else if (!SendLine(fd, "500 Unrecognized command.")) {
      return;
    }
  }
}

void CddbTestServer::AnswerRead(int fd, const std::string& category, const std::string& discId) {
  const std::filesystem::path file = fixtures_ / category / discId;
  if (category.find('/') != std::string::npos || discId.find('/') != std::string::npos ||
      category == "matches" || !std::filesystem::exists(file)) {
    SendLine(fd, "401 " + category + " " + discId + " No such CD entry in database.");
    return;
  }
  if (!SendLine(fd, "210 " + category + " " + discId +
                        " CD database entry follows (until terminating `.')")) {
    return;
  }
  const std::vector<std::string> entry = FileLines(file);
  // Cases that return are done with the connection; those that break go on to the loop below,
  // which holds it open.
  switch (behaviour_) {
    case Behaviour::kNormal:
    case Behaviour::kGreeting200:
    case Behaviour::kAnswer500:
    case Behaviour::kChatter:  // never gets this far: it greets for ever
      for (const std::string& line : entry) {
        if (!SendLine(fd, line)) return;
      }
      SendLine(fd, ".");
      return;
    case Behaviour::kCloseMidEntry:
      // Half is rounded down: of five lines two are sent, and the closing "." never follows.
      for (size_t i = 0; i < entry.size() / 2; ++i) {
        if (!SendLine(fd, entry[i])) return;
      }
      return;
    case Behaviour::kHugeLine:
      // No line end is sent, so the client sees one unfinished line of 1048584 bytes.
      SendAll(fd, "TTITLE0=" + std::string(1024 * 1024, 'x'));
      break;
    case Behaviour::kBinary: {
      // The fixed seed gives the same bytes on every run.
      std::mt19937 random(20261217);
      std::string bytes(2 * 1024 * 1024, '\0');
      for (char& b : bytes)
        b = static_cast<char>(random() & 0xFF);
      SendAll(fd, bytes);
      break;
    }
    case Behaviour::kEndlessEntry:
      for (long i = 0; !Stopping(); ++i) {
        if (!SendLine(fd, "EXTD=more and more " + std::to_string(i))) return;
      }
      return;
    case Behaviour::kOneByteASecond: {
      const std::string text = "TTITLE0=Slow\r\n.\r\n";
      for (char c : text) {
        if (!SendAll(fd, std::string(1, c))) return;
        // Fifty waits of 20 ms make one second per byte, about 17 seconds for the whole text. Once
        // stopping, the waits are skipped.
        for (int i = 0; i < 50 && !Stopping(); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
      return;
    }
  }
  // Stay connected until the client gives up.
  while (!Stopping()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    char chunk[256];
    // Bytes that arrive here are dropped unrecorded; only the client's disconnect matters.
    if (::recv(fd, chunk, sizeof chunk, 0) <= 0) return;
  }
}

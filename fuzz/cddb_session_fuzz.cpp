// The CDDB query session fed a server's lines: whatever the server says, the session ends with a
// result or a failure, stores only a complete entry, and never answers out of turn.
//
// Input: the first byte picks the match the user chooses (0xff: the user cancels); the rest is
// the server's side, one line per LF.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cddb/cddb_file.h"
#include "cddb/cddb_query.h"
#include "fuzz/fuzz_support.h"

namespace {

class ScriptedClient : public TLineClient {
 public:
  void SetAddress(const std::string&) override {}
  void SetPort(uint16_t) override {}
  void SetTimeOut(int ms) override { timeOut_ = ms; }
  int TimeOut() const override { return timeOut_; }
  void Connect() override { connected = true; }
  void Close() override { connected = false; }
  void WriteLine(const std::string& line) override {
    if (!connected) __builtin_trap();  // the session spoke on a closed connection
    written.push_back(line);
  }
  bool connected = false;
  std::vector<std::string> written;

 private:
  int timeOut_ = 0;
};

class Host : public TCddbQueryHost {
 public:
  explicit Host(int choice) : choice_(choice) {}
  void ShowStatus(const std::string&) override {}
  void AppendLog(const std::string&) override {}
  int ChooseMatch(const std::vector<std::string>& matches) override {
    return choice_ == 0xff ? -1 : choice_ % static_cast<int>(matches.size() + 1);
  }
  void ScheduleConnect(int) override { connectScheduled = true; }
  void ShowErrorPause(int) override {}
  void CloseQuery(bool) override { ++closed; }
  bool connectScheduled = false;
  int closed = 0;

 private:
  int choice_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("ZUB_DATA_DIR", fuzz::ScratchDir().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ScriptedClient client;
  Host host(data[0]);
  const std::string server(reinterpret_cast<const char*>(data) + 1, size - 1);
  TCddbQuery query(client, host, "801a202 2 150 18000 420", 2, CddbServer{"localhost", 8880});
  query.SetConnectDelayMs(0);
  query.SetErrorDelayMs(0);
  query.FormShow();
  if (!host.connectScheduled) __builtin_trap();
  query.STimerTimer();
  query.CddbClientConnect(TLineClient::kNoError);
  size_t at = 0;
  while (at < server.size() && !query.Finished()) {
    const size_t lf = server.find('\n', at);
    const size_t end = lf == std::string::npos ? server.size() : lf;
    // The line client never hands over a line longer than its limit.
    std::string line = server.substr(at, std::min(end - at, TLineClient::kMaxLineBytes));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    client.OnLineReceived(line);
    at = end + 1;
  }
  if (!query.Finished()) query.CddbClientDisconnect();
  if (!query.Finished() || host.closed != 1) __builtin_trap();  // ends exactly once
  if (query.Succeeded()) {
    if (query.TrackTitles().size() != 2) __builtin_trap();
    StoreCddbResult(query);
  } else if (!query.TrackTitles().empty()) {
    __builtin_trap();  // a failed query hands back nothing
  }
  return 0;
}

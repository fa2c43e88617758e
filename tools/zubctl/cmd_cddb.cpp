// zubctl cddb [--device N] [--server HOST[:PORT]] [--choose K] [--deadline MS]: asks a CDDB
// server for the disc, as "Get CD Data" does, without a window. The status texts go to stderr. On
// success the cache file is written and the disc title and the track names are printed, one a
// line.
//
// Inexact matches are printed as "K<TAB>line" (K from 1); with --choose K the K-th is read,
// without it the command ends with status 3. A failed query ends with status 1, and so does one
// that has not ended by the deadline (a minute unless given): a terminal has no Cancel button,
// and a server that keeps sending lines that answer nothing never trips the line time-out.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdint>
#include <iostream>

#include "cddb/cddb_file.h"
#include "cddb/cddb_query.h"
#include "cddb/qt/text_client.h"
#include "player/reader_disc_id.h"
#include "tools/zubctl/cd_access.h"
#include "tools/zubctl/net_commands.h"

namespace {

constexpr int kExitInexact = 3;
constexpr long kDefaultDeadlineMs = 60000;

// The query's window, on a terminal.
class ConsoleHost : public TCddbQueryHost {
 public:
  explicit ConsoleHost(long choice) : choice_(choice) {}

  void ShowStatus(const std::string& text) override { std::cerr << TerminalLine(text) << "\n"; }
  void AppendLog(const std::string&) override {}
  int ChooseMatch(const std::vector<std::string>& matches) override {
    for (size_t i = 0; i < matches.size(); ++i)
      std::cout << i + 1 << "\t" << TerminalLine(matches[i]) << "\n";
    listed_ = true;
    matches_ = matches.size();
    if (choice_ < 1 || static_cast<size_t>(choice_) > matches.size()) return -1;
    return static_cast<int>(choice_ - 1);
  }
  void ScheduleConnect(int) override {
    QTimer::singleShot(0, [this] { query->STimerTimer(); });
  }
  void ShowErrorPause(int) override {}
  void CloseQuery(bool) override { loop.quit(); }

  TCddbQuery* query = nullptr;
  QEventLoop loop;
  bool Listed() const { return listed_; }
  size_t Matches() const { return matches_; }

 private:
  long choice_;
  bool listed_ = false;
  size_t matches_ = 0;
};

int RunCddb(std::vector<std::string> args, const ZubctlOptions& options) {
  long device = -1;
  long choice = 0;
  long deadlineMs = kDefaultDeadlineMs;
  if (!TakeIntOption(args, "--device", device) || !TakeIntOption(args, "--choose", choice) ||
      !TakeIntOption(args, "--deadline", deadlineMs))
    return 2;
  if (deadlineMs <= 0 || deadlineMs > INT32_MAX) {
    std::cerr << "zubctl cddb: --deadline needs a positive number of milliseconds\n";
    return 2;
  }
  const std::string serverText = TakeOption(args, "--server");
  if (!NoArgumentsLeft("cddb", args)) return 2;
  CddbServer server = CddbServerFromSettings();
  if (!serverText.empty() && !ParseCddbServerText(serverText, server)) {
    std::cerr << "zubctl cddb: --server needs HOST or HOST:PORT (port 1..65535), not \""
              << TerminalLine(serverText) << "\"\n";
    return 2;
  }

  auto reader = OpenDiscReader(options, device);
  ReadDiscTOC(*reader);
  int tracks = 0;
  const std::string queryString = DiscQueryString(*reader, tracks);
  if (tracks <= 0) {
    std::cerr << "zubctl cddb: the disc has no tracks\n";
    return 1;
  }
  CddbFileIdText(*reader);  // a cache file of an earlier version moves to the disc's name

  int argc = 1;
  char name[] = "zubctl";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  TTextClient client;
  ConsoleHost host(choice);
  TCddbQuery query(client, host, queryString, tracks, server);
  host.query = &query;
  bool deadlinePassed = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [&] {
    deadlinePassed = !query.Finished();
    query.TransparentButton1Click();  // as the dialog's Cancel
  });
  deadline.start(static_cast<int>(deadlineMs));
  query.FormShow();
  if (!query.Finished()) host.loop.exec();

  if (deadlinePassed) {
    std::cerr << "zubctl cddb: no complete answer from " << TerminalLine(server.host) << ":"
              << server.port << " within " << deadlineMs << " ms\n";
    return 1;
  }
  if (!query.Succeeded()) {
    if (host.Listed() && choice == 0) return kExitInexact;
    if (host.Listed() && host.Matches() > 0) {
      std::cerr << "zubctl cddb: --choose " << choice << ": there are " << host.Matches()
                << " matches\n";
    } else if (!query.FailureCause().empty()) {
      std::cerr << "zubctl cddb: " << TerminalLine(query.FailureCause()) << "\n";
    }
    return 1;
  }
  StoreCddbResult(query);
  std::cout << TerminalLine(query.DiscTitle()) << "\n";
  for (const std::string& title : query.TrackTitles())
    std::cout << TerminalLine(title) << "\n";
  return 0;
}

const ZubctlCommand kCddb{kNetCddb.name, kNetCddb.summary,
                          [](const std::vector<std::string>& args, const ZubctlOptions& options) {
                            return RunCddb(args, options);
                          }};

}  // namespace

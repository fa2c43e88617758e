// zubctl musicbrainz [--device N] [--server URL] [--choose K] [--timeout MS]: asks the MusicBrainz
// web service for the disc and stores the release in the disc's cache file, as zubctl cddb does
// with a CDDB server. The status texts go to stderr; on success the disc title and the track names
// are printed, one a line.
//
// Several releases are printed as "K<TAB>Artist / Title (date, country)" (K from 1); with
// --choose K the K-th is stored, without it the command ends with status 3. A failed lookup
// ends with status 1 and stores nothing.
#include <QCoreApplication>
#include <QEventLoop>
#include <iostream>

#include "cddb/cddb_file.h"
#include "cddb/qt/musicbrainz_client.h"
#include "player/reader_disc_id.h"
#include "tools/zubctl/cd_access.h"
#include "tools/zubctl/net_commands.h"

namespace {

constexpr int kExitChoice = 3;

int RunMusicBrainz(std::vector<std::string> args, const ZubctlOptions& options) {
  long device = -1;
  long choice = 0;
  long timeOutMs = kMusicBrainzTimeOutMs;
  if (!TakeIntOption(args, "--device", device) || !TakeIntOption(args, "--choose", choice) ||
      !TakeIntOption(args, "--timeout", timeOutMs))
    return 2;
  if (timeOutMs <= 0) {
    std::cerr << "zubctl musicbrainz: --timeout needs a positive number of milliseconds\n";
    return 2;
  }
  std::string server = TakeOption(args, "--server");
  if (server.empty()) server = kDefaultMusicBrainzServer;
  if (!NoArgumentsLeft("musicbrainz", args)) return 2;

  auto reader = OpenDiscReader(options, device);
  ReadDiscTOC(*reader);
  CDTOC table{};
  table.Count = reader->TrackCount();
  for (int32_t i = 0; i < table.Count && i < ZUBDAE_MAX_TRACKS; ++i)
    table.Entries[i] = reader->GetTrack(i);
  const MbDiscToc toc = MusicBrainzToc(table);
  int tracks = 0;
  const std::string cddbId = DiscIdFromQueryString(DiscQueryString(*reader, tracks));
  if (tracks <= 0 || toc.last == 0) {
    std::cerr << "zubctl musicbrainz: the disc has no audio track to look up\n";
    return 1;
  }
  std::cerr << "MusicBrainz disc " << MusicBrainzDiscId(toc) << "\n";

  int argc = 1;
  char name[] = "zubctl";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QEventLoop loop;
  MbLookupResult result;
  TMusicBrainzClient client;
  client.SetTimeOut(static_cast<int>(timeOutMs));
  client.Lookup(server, toc, [&](const MbLookupResult& r) {
    result = r;
    loop.quit();
  });
  loop.exec();

  if (!result.ok) {
    std::cerr << TerminalLine(result.error) << "\n";
    return 1;
  }
  size_t chosen = 0;
  if (result.releases.size() > 1) {
    for (size_t i = 0; i < result.releases.size(); ++i)
      std::cout << i + 1 << "\t" << TerminalLine(MusicBrainzChoiceLine(result.releases[i])) << "\n";
    if (choice < 1 || static_cast<size_t>(choice) > result.releases.size()) return kExitChoice;
    chosen = static_cast<size_t>(choice - 1);
  }
  const MbRelease& release = result.releases[chosen];
  StoreMusicBrainzRelease(cddbId, release);
  // The server's texts are outside input: no control codes reach the terminal, one line each.
  std::cout << TerminalLine(ReadCddbFile(cddbId, kPlayerCddbValueChars).title) << "\n";
  for (const std::string& title : release.tracks)
    std::cout << TerminalLine(title) << "\n";
  return 0;
}

const ZubctlCommand kMusicBrainz{
    kNetMusicBrainz.name, kNetMusicBrainz.summary,
    [](const std::vector<std::string>& args, const ZubctlOptions& options) {
      return RunMusicBrainz(args, options);
    }};

}  // namespace

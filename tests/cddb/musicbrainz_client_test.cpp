// The MusicBrainz client in the process: its pace and its reading of a real HTTP exchange.
#include "cddb/qt/musicbrainz_client.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <sstream>

#include "http_test_server.h"
#include "tests/support/qt_app.h"

namespace {

using namespace std::chrono_literals;

MbDiscToc ThreeTracks() {
  MbDiscToc toc;
  toc.first = 1;
  toc.last = 3;
  toc.leadout = 781;
  toc.offsets = {150, 450, 570};
  toc.discTracks = 3;
  return toc;
}

// Runs one lookup to its end.
MbLookupResult LookUp(TMusicBrainzClient& client, const std::string& server) {
  QEventLoop loop;
  MbLookupResult result;
  bool done = false;
  client.Lookup(server, ThreeTracks(), [&](const MbLookupResult& r) {
    result = r;
    done = true;
    loop.quit();
  });
  if (!done) loop.exec();
  return result;
}

// Requests leave at most one a second, from any client of the process.
TEST(MusicBrainzClient, RequestsAreSpacedASecondApart) {
  TestCoreApplication();
  std::ifstream in(std::string(ZUB_MB_FIXTURES) + "/one_release.json");
  std::stringstream body;
  body << in.rdbuf();
  HttpTestServer::Answer answer;
  answer.body = body.str();
  HttpTestServer server(answer);
  const auto start = std::chrono::steady_clock::now();
  TMusicBrainzClient first;
  const MbLookupResult a = LookUp(first, server.Url());
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_EQ(a.releases.size(), 1u);
  EXPECT_EQ(a.releases[0].tracks, (std::vector<std::string>{"Rising",
                                                            "Caf\xC3\xA9 \xC3\x9Cn\xC3\xAF"
                                                            "code",
                                                            "Falling"}));
  TMusicBrainzClient second;
  const MbLookupResult b = LookUp(second, server.Url());
  EXPECT_TRUE(b.ok) << b.error;
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The first request left no earlier than `start`, the second a second after the first.
  EXPECT_GE(requests[1].arrived - start, 1000ms);
}

TEST(MusicBrainzClient, AddressesOtherThanHttpAreRefused) {
  TestCoreApplication();
  TMusicBrainzClient client;
  for (const char* server : {"ftp://127.0.0.1:1", "not a url", "file:///etc"}) {
    const MbLookupResult r = LookUp(client, server);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Not a MusicBrainz server address") << server;
  }
}

}  // namespace

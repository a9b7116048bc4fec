// The fake catalogue as tests and ./run use it: a process that prints its port first.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/Processes.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kDemo = fs::path(QUILLMERE_SOURCE_DIR) / "tools" / "fake-catalogue" / "demo";

using testing_support::readFile;

// A request for one type, as the extension makes it.
httplib::Result get(const testing_support::FakeCatalogue& server, const std::string& type) {
  // A fresh client for each request means a dropped connection cannot affect the next one.
  httplib::Client client("127.0.0.1", server.port());
  // The read timeout keeps a server that never answers from hanging the test.
  client.set_read_timeout(10, 0);
  // Only the type varies; the path and the rest of the query stay fixed.
  return client.Get("/api/media/filter/v2/newsDubbed?days=730&type=" + type + "&value=");
}

TEST(FakeCatalogue, ServesTheRecordedResponseOfTheType) {
  // Port 0 lets the server pick a free port, which port() reports.
  testing_support::FakeCatalogue server({"--catalogue", kDemo.string(), "--port", "0"});
  ASSERT_GT(server.port(), 0);
  for (const std::string type : {"movie", "tvshow"}) {
    auto res = get(server, type);
    ASSERT_TRUE(res) << type;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    // The body must equal the recording byte for byte.
    EXPECT_EQ(res->body, readFile(kDemo / (type + ".json")));
  }
  // Types without a recording, and ones that would reach outside the directory.
  for (const std::string type : {"season", "..%2Fmovie", "%2A", ""}) {
    auto res = get(server, type);
    ASSERT_TRUE(res) << type;
    EXPECT_EQ(res->status, 404) << type;
  }
  // stop() returns the server's exit status.
  EXPECT_EQ(server.stop(), 0);
}

TEST(FakeCatalogue, FailsOnPurposePerType) {
  // A --status with no type applies to every type, and tvshow=403 overrides it for tvshow. The
  // delay holds only movie.
  testing_support::FakeCatalogue server({"--catalogue", kDemo.string(), "--status", "503", "--status",
                                         "tvshow=403", "--drop", "episode", "--delay", "movie=300"});
  ASSERT_GT(server.port(), 0);

  auto start = std::chrono::steady_clock::now();
  auto movie = get(server, "movie");
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(movie);
  EXPECT_EQ(movie->status, 503);
  // The elapsed time spans the whole request, so it includes the 300 ms delay.
  EXPECT_GE(waited, std::chrono::milliseconds(300));

  auto tvshow = get(server, "tvshow");
  ASSERT_TRUE(tvshow);
  EXPECT_EQ(tvshow->status, 403);

  auto episode = get(server, "episode");
  // episode has no recording, yet the drop comes before any 404.
  EXPECT_FALSE(episode);  // the connection closed without an answer
}

TEST(FakeCatalogue, DropWithoutTypeDropsEverything) {
  testing_support::FakeCatalogue server({"--catalogue", kDemo.string(), "--drop"});
  ASSERT_GT(server.port(), 0);
  // A --drop given with no type drops every type.
  EXPECT_FALSE(get(server, "movie"));
  EXPECT_FALSE(get(server, "tvshow"));
}

TEST(FakeCatalogue, BadOptionsExitSixtyFour) {
  // The cases are a status that is no number, movie=99, a negative delay, a drop naming a path, a
  // missing directory, and a port above 65535.
  const std::vector<std::vector<std::string>> cases = {
      {"--status", "abc"}, {"--status", "movie=99"},        {"--delay", "movie=-1"},
      {"--drop", "../x"},  {"--catalogue", "/no/such/dir"}, {"--port", "70000"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    testing_support::FakeCatalogue server(args);
    // A server that refuses its options prints no port, so port() stays 0; 64 is the usage status
    // of sysexits.h.
    EXPECT_EQ(server.port(), 0);
    EXPECT_EQ(server.exitStatus(), 64);
  }
}

}  // namespace

// Whole `topshelf` runs against a catalogue whose film page misbehaves on purpose while the series
// page answers normally: the run still shows the series, and its memory stays bounded. (A page that
// stalls takes the client's full stall limit twice; the client and host tests cover it.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../support/LoopbackServer.hpp"
#include "../support/Processes.hpp"
#include "http/Client.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::LoopbackServer;

const fs::path kDemo = fs::path(QUILLMERE_SOURCE_DIR) / "tools" / "fake-catalogue" / "demo";

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Run {
  int status = -1;
  std::string content;
  long peakKiB = 0;  // peak resident memory of the whole run
};

// Under AddressSanitizer freed memory stays resident in its quarantine; without one, the peak is
// what the run held at once.
std::string sanitizerOptions() {
  const char* given = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (given ? std::string(given) + ":" : "") + "quarantine_size_mb=0";
}

std::string temporaryFile() {
  std::string path = (fs::temp_directory_path() / "topshelf-hostile-XXXXXX").string();
  int fd = mkstemp(path.data());
  if (fd >= 0) close(fd);
  return path;
}

// One run in English against the catalogue at `base`. GNU time measures it: a child spawned from
// this process would count this process's memory as its own.
Run runTopshelf(const std::string& base) {
  const std::string output = temporaryFile();
  const std::string measured = temporaryFile();
  int devnull = open("/dev/null", O_WRONLY);
  pid_t pid = testing_support::spawn(
      {"/usr/bin/time", "-f", "%M", "-o", measured, (testing_support::kBin / "topshelf").string(), "--info",
       "KVRCatalogueBaseURL=" + base + "/api", "--output", output, "--timeout", "20"},
      devnull, {"LANGUAGE=en", "LC_ALL=C.UTF-8", sanitizerOptions()});
  if (devnull >= 0) close(devnull);
  Run run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.content = readFile(output);
  // The last line; a failed run has "Command exited with non-zero status" before it.
  const std::string peak = readFile(measured);
  const auto line = peak.find_last_of('\n', peak.size() >= 2 ? peak.size() - 2 : 0);
  run.peakKiB = std::atol(peak.c_str() + (line == std::string::npos ? 0 : line + 1));
  fs::remove(output);
  fs::remove(measured);
  return run;
}

std::vector<std::string> sectionTitles(const std::string& content) {
  std::vector<std::string> titles;
  boost::system::error_code ec;
  auto json = boost::json::parse(content, ec);
  if (ec || !json.is_object() || !json.as_object().contains("sections")) return titles;
  for (const auto& s : json.at("sections").as_array()) titles.emplace_back(s.at("title").as_string());
  return titles;
}

using Serve = std::function<void(httplib::Response&)>;

// zeros, gzip-compressed: a few hundred KB that expand to `bytes`.
std::string gzipBomb(std::size_t bytes) {
  const std::string zeros(1024 * 1024, '\0');
  httplib::detail::gzip_compressor compressor;
  std::string out;
  for (std::size_t done = 0; done < bytes; done += zeros.size()) {
    compressor.compress(zeros.data(), zeros.size(), done + zeros.size() >= bytes,
                        [&](const char* d, std::size_t n) {
                          out.append(d, n);
                          return true;
                        });
  }
  return out;
}

bool endlessZeros(httplib::DataSink& sink) {
  static const std::string block(64 * 1024, '0');
  while (sink.write(block.data(), block.size())) {
  }
  return false;
}

TEST(HostileCatalogue, TheSeriesAreShownWhateverTheFilmPageSends) {
  const std::string series = readFile(kDemo / "tvshow.json");
  // Sixteen times the client's limit.
  const std::string bomb = gzipBomb(std::size_t{256} << 20);
  struct Case {
    std::string name;
    Serve films;
  };
  const std::vector<Case> cases{
      {"normal",
       [](httplib::Response& res) { res.set_content(readFile(kDemo / "movie.json"), "application/json"); }},
      {"gzip bomb",
       [&bomb](httplib::Response& res) {
         res.set_header("Content-Encoding", "gzip");
         res.set_content(bomb, "application/octet-stream");
       }},
      {"endless chunked body",
       [](httplib::Response& res) {
         res.set_chunked_content_provider(
             "application/octet-stream",
             [](std::size_t, httplib::DataSink& sink) { return endlessZeros(sink); });
       }},
      {"4 GiB Content-Length",
       [](httplib::Response& res) {
         res.set_content_provider(
             std::size_t{4} << 30, "application/octet-stream",
             [](std::size_t, std::size_t, httplib::DataSink& sink) { return endlessZeros(sink); });
       }},
  };
  long normalPeakKiB = 0;
  for (const auto& c : cases) {
    LoopbackServer server;
    server.server().Get("/api/media/filter/v2/newsDubbed",
                        [&](const httplib::Request& req, httplib::Response& res) {
                          if (req.get_param_value("type") == "movie") {
                            c.films(res);
                          } else {
                            res.set_content(series, "application/json");
                          }
                        });
    server.start();
    auto run = runTopshelf(server.base());
    EXPECT_EQ(run.status, 0) << c.name;
    auto titles = sectionTitles(run.content);
    if (c.name == "normal") {
      normalPeakKiB = run.peakKiB;
      EXPECT_EQ(titles, (std::vector<std::string>{"Films", "TV Shows"}));
    } else {
      EXPECT_EQ(titles, std::vector<std::string>{"TV Shows"}) << c.name;
    }
    // The client's body limit and the old copy while its buffer grows, with room for the sanitizer.
    EXPECT_GT(run.peakKiB, 0) << c.name;
    EXPECT_LT(run.peakKiB - normalPeakKiB, static_cast<long>(3 * http::kBodyLimit / 1024)) << c.name;
  }
}

}  // namespace

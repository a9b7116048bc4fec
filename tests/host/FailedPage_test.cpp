// A page that fails leaves its section out, and the run says so on standard error: which page, and
// why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/Processes.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeCatalogue;
using testing_support::kBin;

using testing_support::readFile;

// Cuts each line that starts with "Top Shelf: " up to its newline. A last line with no newline
// runs to the end, and then `at` becomes npos, which ends the loop.
std::vector<std::string> failureLines(const std::string& console) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; (at = console.find("Top Shelf: ", at)) != std::string::npos;) {
    const auto end = console.find('\n', at);
    lines.push_back(console.substr(at, end - at));
    at = end;
  }
  // Sorting makes the comparison independent of which page fails first; "movie" sorts before
  // "tvshow".
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(FailedPage, EachFailedPageIsNamedOnStandardErrorWithItsReason) {
  // The pid in the name keeps concurrent test processes out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("topshelf-failed-page-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The film page is valid JSON but no search response.
  fs::copy_file(fs::path(QUILLMERE_SOURCE_DIR) / "tools" / "fake-catalogue" / "demo" / "tvshow.json",
                dir / "tvshow.json", fs::copy_options::overwrite_existing);
  // A number where the decoder expects a dictionary gives the typeMismatch reason quoted below.
  std::ofstream(dir / "movie.json") << R"({"hits":5})";
  const std::string decoding =
      "Top Shelf: the movie page failed, its section is left out: typeMismatch at \"hits\": Expected to "
      "decode Dictionary but found a number instead.";

  struct Case {
    std::string name;
    std::vector<std::string> catalogueOptions;
    std::string content;
    std::vector<std::string> lines;
  };
  // With only the film page failing, the series section survives, so "TV Shows" appears. When the
  // series page also answers 500, no section is left, and the content is "null".
  const std::vector<Case> cases{
      {"film page undecodable", {}, "TV Shows", {decoding}},
      {"series page 500 too",
       {"--status", "tvshow=500"},
       "null",
       {decoding,
        "Top Shelf: the tvshow page failed, its section is left out: Server is not responding, please try "
        "agin later"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new catalogue for each case applies that case's options. It serves `dir`, which holds the
    // broken movie.json and the demo's tvshow.json.
    FakeCatalogue catalogue(dir, c.catalogueOptions);
    ASSERT_GT(catalogue.port(), 0);
    const fs::path output = dir / "content.json", console = dir / "stderr";
    const int err = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = testing_support::spawn(
        {(kBin / "topshelf").string(), "--info", "KVRCatalogueBaseURL=" + catalogue.baseURL(), "--output",
         output.string(), "--timeout", "20"},
        null, {"LANGUAGE=en", "LC_ALL=C.UTF-8"}, err);
    ::close(err);
    ::close(null);
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A run whose pages all failed still exits 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(readFile(output).find(c.content), std::string::npos) << readFile(output);
    // The expected lines are listed already sorted to match failureLines.
    EXPECT_EQ(failureLines(readFile(console)), c.lines);
  }
  fs::remove_all(dir);
}

}  // namespace

// A whole `topshelf` run with the build's bundle whose English strings table holds bytes that are no
// UTF-8: the content stays UTF-8 JSON, the section titles fall back to their keys, and the table is
// named once on the console.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/Processes.hpp"
#include "foundation/String.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;

const fs::path kDemo = fs::path(QUILLMERE_SOURCE_DIR) / "tools" / "fake-catalogue" / "demo";

// Only the first occurrence of `from` is replaced, and when it is absent the text comes back
// unchanged; the two asserts before writing make sure both entries are really there to damage.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(DamagedStringsTable, LeavesTheContentUTF8WithTheKeysForTitles) {
  // mkdtemp rewrites the trailing XXXXXX in the string's own buffer, so `pattern` names the
  // created directory afterwards.
  std::string pattern = (fs::temp_directory_path() / "topshelf-damaged-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const fs::path bundle = dir / "Quillmere.appex";
  // The run gets a copy so the build's own bundle keeps its intact table.
  fs::copy(testing_support::kBin / "Quillmere.appex", bundle, fs::copy_options::recursive);
  const fs::path table = bundle / "iKVRCore_iKVRCore.bundle" / "en.lproj" / "Localizable.strings";
  const std::string original = readFile(table);
  ASSERT_NE(original.find("<string>Films</string>"), std::string::npos);
  ASSERT_NE(original.find("<string>TV Shows</string>"), std::string::npos);
  fs::remove(table);  // the copy may be read-only, as built
  // Binary mode writes the replacement bytes exactly as given, with no translation.
  std::ofstream(table, std::ios::binary)
      << replaced(replaced(original, "<string>Films</string>", "<string>Fi\xff\xc0lms</string>"),
                  "<string>TV Shows</string>", "<string>TV \xed\xa0\x80Shows</string>");

  testing_support::FakeCatalogue catalogue(kDemo);
  ASSERT_GT(catalogue.port(), 0);
  const fs::path output = dir / "content.json";
  const fs::path console = dir / "console";
  // The child's standard error lands in `console` and is read back below; its standard output goes
  // to /dev/null because the content is written to --output.
  int err = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid = testing_support::spawn(
      {(testing_support::kBin / "topshelf").string(), "--bundle", bundle.string(), "--info",
       "KVRCatalogueBaseURL=" + catalogue.baseURL(), "--output", output.string(), "--timeout", "20"},
      devnull, {"LANGUAGE=en", "LC_ALL=C.UTF-8"}, err);
  // The parent needs neither descriptor once spawn has started the child.
  close(devnull);
  close(err);
  int status = -1;
  ASSERT_GT(pid, 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child ended by a signal stops the test here rather than reading a meaningless exit status.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::string content = readFile(output);
  // The raw bytes are checked before parsing, so a damaged title copied into the content would
  // show even if the parser accepted it.
  EXPECT_TRUE(Foundation::isValidUTF8(content));
  boost::system::error_code error;
  const auto json = boost::json::parse(content, error);
  // On failure, the first 200 bytes of the content show what was written.
  ASSERT_FALSE(error) << error.message() << ": " << content.substr(0, 200);
  std::vector<std::string> titles;
  for (const auto& s : json.at("sections").as_array()) titles.emplace_back(s.at("title").as_string());
  // The comparison is ordered: the films section must come before the series one.
  EXPECT_EQ(titles, (std::vector<std::string>{"Movies", "TvShows"}));

  const std::string log = readFile(console);
  // The line must match exactly, with its path and trailing newline.
  const std::string line = "unreadable strings table " + table.string() + ": not UTF-8\n";
  const auto at = log.find(line);
  EXPECT_NE(at, std::string::npos) << log.substr(0, 2000);
  // Searching again from just past the first hit catches a repeat: two entries were damaged, yet
  // the table must be named only once.
  EXPECT_EQ(log.find(line, at + 1), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace

// Whole `topshelf` runs against a catalogue whose film page misbehaves on purpose while the series
// page answers normally: the run still shows the series, and its memory stays bounded. Valid pages
// built to cost the most memory within the body limit, on one page or both, are shown with a bounded
// peak too, and texts that escaping lengthens the most, on the pages, in the headers and in the
// bundle, never make a console line longer than its bound. (A page that stalls takes the client's full stall
// limit twice; the client and host tests cover it.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../support/LoopbackServer.hpp"
#include "../support/Processes.hpp"
#include "Quillmere/TopShelfItems.hpp"
#include "Quillmere/records/FilterResult.hpp"
#include "foundation/Console.hpp"
#include "foundation/JSON.hpp"
#include "http/Client.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::LoopbackServer;

const fs::path kDemo = fs::path(QUILLMERE_SOURCE_DIR) / "tools" / "fake-catalogue" / "demo";

using testing_support::readFile;

struct Run {
  int status = -1;
  std::string content;
  long peakKiB = 0;             // peak resident memory of the whole run
  std::size_t longestLine = 0;  // of the console
};

// A whole run stays within this, whatever two pages a server sends. Under AddressSanitizer, whose
// shadow memory and redzones grow with what the run allocates, the bound is taken over the normal
// run's peak instead.
constexpr long kRunBoundKiB = 64 * 1024;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif
// ThreadSanitizer's shadow memory is several times all the memory the run touches: neither bound
// holds there, so the runs are checked for all else and the bounds are skipped.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitized = true;
#elif defined(__has_feature)
constexpr bool kThreadSanitized = __has_feature(thread_sanitizer);
#else
constexpr bool kThreadSanitized = false;
#endif
constexpr const char* kBoundsSkipped =
    "under ThreadSanitizer the peak bounds are not checked (its shadow memory)";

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

std::size_t longestLine(const std::string& text) {
  std::size_t longest = 0;
  for (std::size_t start = 0; start < text.size();) {
    const auto end = std::min(text.find('\n', start), text.size());
    longest = std::max(longest, end - start);
    start = end + 1;
  }
  return longest;
}

// One run in English against the catalogue at `base`, of the built bundle unless `bundle` names
// another. GNU time measures it: a child spawned from this process would count this process's
// memory as its own.
Run runTopshelf(const std::string& base, const std::string& bundle = "") {
  const std::string output = temporaryFile();
  const std::string measured = temporaryFile();
  const std::string console = temporaryFile();
  int devnull = open("/dev/null", O_WRONLY);
  int consoleFd = open(console.c_str(), O_WRONLY | O_TRUNC);
  std::vector<std::string> args{"/usr/bin/time",
                                "-f",
                                "%M",
                                "-o",
                                measured,
                                (testing_support::kBin / "topshelf").string(),
                                "--info",
                                "KVRCatalogueBaseURL=" + base + "/api",
                                "--output",
                                output,
                                "--timeout",
                                "20"};
  if (!bundle.empty()) args.insert(args.end(), {"--bundle", bundle});
  pid_t pid =
      testing_support::spawn(args, devnull, {"LANGUAGE=en", "LC_ALL=C.UTF-8", sanitizerOptions()}, consoleFd);
  if (devnull >= 0) close(devnull);
  if (consoleFd >= 0) close(consoleFd);
  Run run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.content = readFile(output);
  run.longestLine = longestLine(readFile(console));
  fs::remove(console);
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

std::string repeated(std::string_view unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

std::string page(const std::string& hits) {
  return R"({"took":1,"timed_out":false,"hits":{"total":{"value":1,"relation":"eq"},"hits":[)" + hits + "]}}";
}

// A hit that makes an item, with more in its parts.
struct Hit {
  std::string id = "h1", services, labels, i18n, poster = "http://img.example/p.jpg", ratings;
  std::string json() const {
    std::string out = R"({"_id":")" + id + R"(","_source":{"tags":[],)";
    if (!ratings.empty()) out.append(ratings).append(",");
    return out + R"("services":{)" + services + R"(},"info_labels":{"mediatype":"movie")" + labels +
           R"(},"i18n_info_labels":[{"lang":"en")" + i18n + R"(,"art":{"poster":")" + poster + R"("}}]}})";
  }
};

// A page of one hit whose part `field` of `hit` is as many units as the body limit leaves room for.
std::string filled(std::string Hit::*field, std::string before, std::string_view unit, std::string after) {
  Hit hit;
  hit.*field = before + after;
  const std::size_t room = http::kBodyLimit - page(hit.json()).size();
  hit.*field = before + repeated(unit, room / unit.size()) + after;
  return page(hit.json());
}

// As many hits as the decoded lists may hold, each with links at their limit, and titles taking what
// is left of the body.
std::string linksAtTheLimit() {
  const std::size_t count = Foundation::JSONDecoder::maxListBytes /
                            (sizeof(Quillmere::InfoData) + sizeof(Quillmere::I18NInfoLabels));
  const std::size_t frame =
      Quillmere::deepLink("?services=none", Quillmere::FilterType::movie, "", false).size();
  // "é" is six bytes in a link; the number in front keeps the identifiers apart.
  const std::string pad = repeated("é", (Quillmere::kDeepLinkLimit - frame - 6) / 6);
  auto hits = [&](std::size_t titleBytes) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      Hit hit;
      hit.id = std::to_string(100000 + i) + pad;
      hit.i18n.append(R"(,"title":")").append(repeated("é", titleBytes / 2)).append(R"(")");
      if (i != 0) out += ',';
      out += hit.json();
    }
    return out;
  };
  const std::size_t room = http::kBodyLimit - page(hits(0)).size();
  return page(hits(room / count));
}

TEST(HostileCatalogue, TheSeriesAreShownWhateverTheFilmPageSends) {
  const std::string series = readFile(kDemo / "tvshow.json");
  // Sixteen times the client's limit.
  const std::string bomb = gzipBomb(std::size_t{256} << 20);
  // Valid pages within the body limit. Past the JSON value limit: 1.4 million empty writers. Past
  // the decoded lists' budget: hits of "{}", each a whole record.
  const std::string writers = filled(&Hit::labels, R"(,"writer":["")", R"(,"")", "]");
  const std::string emptyHits = page(R"({})" + repeated(",{}", Foundation::JSONDecoder::maxValues / 2));
  // Within both: one text filling the body where it is copied the most, and the most items with links
  // at their limit.
  const std::string title = filled(&Hit::i18n, R"(,"title":")", "é", R"(")");
  const std::string genre = filled(&Hit::labels, R"(,"genre":[")", "a", R"("])");
  const std::string rating = filled(&Hit::labels, R"(,"mpaa":")", "a", R"(")");
  const std::string premiered = filled(&Hit::labels, R"(,"premiered":")", "1", R"(")");
  const std::string poster = filled(&Hit::poster, "", "assets.fanart.tv", "");
  const std::string identifier = filled(&Hit::id, "", "é", "");
  const std::string imdb = filled(&Hit::services, R"("imdb":")", "é", R"(")");
  const std::string links = linksAtTheLimit();
  // Within both, texts that a console line would quote, of the character that escaping makes the
  // longest (a C1 control, four bytes written for each): a genre word (the missing-translation line)
  // and a ratings key that fails the page (the failed-page line quotes its decoding path).
  const std::string c1 = "\xc2\x85";
  const std::string c1Genre = filled(&Hit::labels, R"(,"genre":[")", c1, R"("])");
  const std::string c1Key = filled(&Hit::ratings, R"("ratings":{")", c1, R"(":{"rating":"high"}})");
  // Text that normalisation reorders: a ratings key of combining marks of alternating classes
  // (230 and 220), beside another key it is compared with as the map takes them. Its NFC form is
  // past the decoded lists' budget, so each page fails.
  const std::string marks =
      filled(&Hit::ratings, R"("ratings":{"a)", "\xcc\x81\xcc\x96", R"(":{"rating":1},"b":{"rating":2}})");
  // The response line: a thousand header fields' worth of C1 controls, and a redirect to the same
  // catalogue whose address holds 100 KB of bytes that are no UTF-8.
  const std::string demoFilms = readFile(kDemo / "movie.json");
  auto c1Headers = [&](const std::string& body) {
    return [&c1, &body](httplib::Response& res) {
      for (int i = 0; i < 900; ++i) res.set_header("X-Fill-" + std::to_string(i), repeated(c1, 150));
      res.set_content(body, "application/json");
    };
  };
  const Serve longRedirect = [](httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/api/media/filter/v2/newsDubbed?type=movie&x=" + std::string(100000, '\x80'));
  };
  // The request log, twice a page: a User-Agent prefix in the bundle of two million C1 controls.
  const fs::path userAgentBundle =
      fs::temp_directory_path() / ("topshelf-hostile-ua-" + std::to_string(getpid()));
  fs::remove_all(userAgentBundle);
  fs::copy(testing_support::kBin / "Quillmere.appex", userAgentBundle, fs::copy_options::recursive);
  {
    std::string plist = readFile(userAgentBundle / "Info.plist");
    const std::string prefix = "<string>com.kvr.quillmere.topshelf/</string>";
    const auto at = plist.find(prefix);
    ASSERT_NE(at, std::string::npos);
    plist.replace(at, prefix.size(), "<string>" + repeated("\xc2\x80", 2'000'000) + "</string>");
    std::ofstream(userAgentBundle / "Info.plist", std::ios::binary | std::ios::trunc) << plist;
  }
  auto serve = [](const std::string& body) {
    return [&body](httplib::Response& res) { res.set_content(body, "application/json"); };
  };
  const std::vector<std::string> both{"Films", "TV Shows"};
  const std::vector<std::string> seriesOnly{"TV Shows"};
  // Bombs: the client's body limit and the old copy while its buffer grows, with room for the
  // sanitizer. A valid page costs what its decoded records, items and content take beside it.
  const std::size_t bombBound = 3 * http::kBodyLimit;
  const std::size_t pageBound = 8 * http::kBodyLimit;
  const std::size_t pagesBound = 11 * http::kBodyLimit;
  struct Case {
    std::string name;
    Serve films;
    std::optional<Serve> series;
    std::vector<std::string> titles;
    std::size_t bound;
    std::string bundle = "";
  };
  const std::vector<Case> cases{
      {"normal",
       [](httplib::Response& res) { res.set_content(readFile(kDemo / "movie.json"), "application/json"); },
       std::nullopt, both, 0},
      {"gzip bomb",
       [&bomb](httplib::Response& res) {
         res.set_header("Content-Encoding", "gzip");
         res.set_content(bomb, "application/octet-stream");
       },
       std::nullopt, seriesOnly, bombBound},
      {"endless chunked body",
       [](httplib::Response& res) {
         res.set_chunked_content_provider(
             "application/octet-stream",
             [](std::size_t, httplib::DataSink& sink) { return endlessZeros(sink); });
       },
       std::nullopt, seriesOnly, bombBound},
      {"4 GiB Content-Length",
       [](httplib::Response& res) {
         res.set_content_provider(
             std::size_t{4} << 30, "application/octet-stream",
             [](std::size_t, std::size_t, httplib::DataSink& sink) { return endlessZeros(sink); });
       },
       std::nullopt, seriesOnly, bombBound},
      {"more JSON values than the limit", serve(writers), std::nullopt, seriesOnly, pageBound},
      {"decoded lists past their budget", serve(emptyHits), std::nullopt, seriesOnly, pageBound},
      {"title filling the body", serve(title), std::nullopt, both, pageBound},
      {"genre filling the body", serve(genre), std::nullopt, both, pageBound},
      {"premiere date filling the body", serve(premiered), std::nullopt, both, pageBound},
      {"poster address filling the body", serve(poster), std::nullopt, seriesOnly, pageBound},
      {"identifier filling the body", serve(identifier), std::nullopt, seriesOnly, pageBound},
      {"IMDb identifier filling the body", serve(imdb), std::nullopt, seriesOnly, pageBound},
      {"most items with the longest links", serve(links), std::nullopt, both, pageBound},
      {"both pages: title filling the body", serve(title), serve(title), both, pagesBound},
      {"both pages: genre filling the body", serve(genre), serve(genre), both, pagesBound},
      {"both pages: rating filling the body", serve(rating), serve(rating), both, pagesBound},
      {"both pages: most items with the longest links", serve(links), serve(links), both, pagesBound},
      {"both pages: ratings keys of marks that normalisation reorders",
       serve(marks),
       serve(marks),
       {},
       pagesBound},
      {"both pages: C1 controls filling a genre word", serve(c1Genre), serve(c1Genre), both, pagesBound},
      {"both pages: C1 controls filling a ratings key", serve(c1Key), serve(c1Key), {}, pagesBound},
      {"both pages: 900 header fields of C1 controls", c1Headers(demoFilms), c1Headers(series), both,
       pagesBound},
      {"a redirect to an address of 100 KB that is no UTF-8", longRedirect, std::nullopt, seriesOnly,
       pageBound},
      {"a User-Agent prefix of two million C1 controls",
       [&](httplib::Response& res) { res.set_content(demoFilms, "application/json"); },
       std::nullopt,
       {},
       pagesBound,
       userAgentBundle.string()},
  };
  long normalPeakKiB = 0;
  for (const auto& c : cases) {
    LoopbackServer server;
    server.server().Get("/api/media/filter/v2/newsDubbed",
                        [&](const httplib::Request& req, httplib::Response& res) {
                          if (req.get_param_value("type") == "movie") {
                            c.films(res);
                          } else if (c.series) {
                            (*c.series)(res);
                          } else {
                            res.set_content(series, "application/json");
                          }
                        });
    server.start();
    auto run = runTopshelf(server.base(), c.bundle);
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(sectionTitles(run.content), c.titles) << c.name;
    EXPECT_GT(run.peakKiB, 0) << c.name;
    EXPECT_LE(run.longestLine, Foundation::kConsoleLineLimit) << c.name;
    if (kThreadSanitized) continue;
    if (!kSanitized) {
      EXPECT_LT(run.peakKiB, kRunBoundKiB) << c.name;
    }
    if (c.name == "normal") {
      normalPeakKiB = run.peakKiB;
      continue;
    }
    if (kSanitized) {
      EXPECT_LT(run.peakKiB - normalPeakKiB, static_cast<long>(c.bound / 1024)) << c.name;
    }
  }
  fs::remove_all(userAgentBundle);
  if (kThreadSanitized) GTEST_SKIP() << kBoundsSkipped;
}

// Ratings keys of the characters whose NFC costs the most, each ending in "A" and a ring above so
// that the key is no NFC and its form is made and held: U+0390 and U+01D5 decompose to three
// scalars of one or two bytes and compose back, U+1D160 decomposes to three of four bytes and stays
// so (three times its bytes in UTF-8), U+0344 to two marks that stay so (twice), a Hangul syllable
// to three jamo of three bytes that compose back. A key that fills the body has a form past the
// decoded lists' budget and fails its page; one whose form just fits it shows the page, the title
// taking the rest of the body. Either way the run stays within its bound.
TEST(HostileCatalogue, KeysOfTheCostliestNormalisationStayWithinTheBound) {
  struct Costly {
    const char* name;
    std::string character;
    std::size_t nfcBytes;
  };
  const Costly costly[] = {
      {"U+0390", "\xce\x90", 2}, {"U+01D5", "\xc7\x95", 2},     {"U+1D160", "\xf0\x9d\x85\xa0", 12},
      {"U+0344", "\xcd\x84", 4}, {"U+AC01", "\xea\xb0\x81", 3},
  };
  const std::string notNFC = "A\xcc\x8a";
  const std::string key = R"("ratings":{")", value = R"(":{"rating":1}})";
  // What of the budget the rest of a one-hit page takes, and room.
  const std::size_t fits = Foundation::JSONDecoder::maxListBytes - 64 * 1024;
  struct Case {
    std::string name, body;
    std::vector<std::string> titles;
  };
  std::vector<Case> cases{{"normal", readFile(kDemo / "movie.json"), {"Films", "TV Shows"}}};
  for (const auto& c : costly) {
    cases.push_back({std::string(c.name) + " filling the body",
                     filled(&Hit::ratings, key, c.character, notNFC + value),
                     {}});
    Hit hit;
    hit.ratings = key + repeated(c.character, fits / c.nfcBytes) + notNFC + value;
    hit.i18n = R"(,"title":")" + std::string(http::kBodyLimit - page(hit.json()).size() - 11, 'x') + R"(")";
    cases.push_back({std::string(c.name) + " with its NFC form within the budget",
                     page(hit.json()),
                     {"Films", "TV Shows"}});
  }
  const std::string series = readFile(kDemo / "tvshow.json");
  long normalPeakKiB = 0;
  for (const auto& c : cases) {
    ASSERT_LE(c.body.size(), http::kBodyLimit) << c.name;
    LoopbackServer server;
    server.server().Get("/api/media/filter/v2/newsDubbed",
                        [&](const httplib::Request& req, httplib::Response& res) {
                          const bool normal = c.name == "normal" && req.get_param_value("type") != "movie";
                          res.set_content(normal ? series : c.body, "application/json");
                        });
    server.start();
    const auto run = runTopshelf(server.base());
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(sectionTitles(run.content), c.titles) << c.name;
    EXPECT_GT(run.peakKiB, 0) << c.name;
    if (kThreadSanitized) continue;
    if (!kSanitized) {
      EXPECT_LT(run.peakKiB, kRunBoundKiB) << c.name;
    } else if (c.name == "normal") {
      normalPeakKiB = run.peakKiB;
    } else {
      EXPECT_LT(run.peakKiB - normalPeakKiB, static_cast<long>(11 * http::kBodyLimit / 1024)) << c.name;
    }
  }
  if (kThreadSanitized) GTEST_SKIP() << kBoundsSkipped;
}

}  // namespace

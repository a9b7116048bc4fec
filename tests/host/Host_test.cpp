#include "host/Host.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/Bundle.hpp"
#include "foundation/Console.hpp"
#include "foundation/DispatchQueue.hpp"
#include "foundation/URLRequest.hpp"
#include "http/Client.hpp"
#include "tvservices/PrincipalClass.hpp"

namespace {

// C1 controls, which escaping writes four times as long as they are: "\xc2\x85" for each.
std::string c1(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "\xc2\x85";
  return out;
}

std::string c1Written(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "\\xc2\\x85";
  return out;
}

using namespace TVServices;
namespace fs = std::filesystem;

std::shared_ptr<TVTopShelfSectionedContent> oneItem(const std::string& title) {
  auto item = std::make_shared<TVTopShelfSectionedItem>("id1");
  item->title = title;
  auto section = std::make_shared<TVTopShelfItemCollection>(std::vector{item});
  section->title = "Movies";
  return std::make_shared<TVTopShelfSectionedContent>(std::vector{section});
}

std::string oneItemJSON(const std::string& title) {
  return R"({"sections":[{"title":"Movies","items":[{"identifier":"id1","title":")" + title +
         R"(","imageURLs":{},"playAction":null,"displayAction":null}]}]})"
         "\n";
}

// Answers at once with the setting it finds through the main bundle, so overrides show.
struct Immediate : TVTopShelfContentProvider {
  void loadTopShelfContent(CompletionHandler handler) override {
    handler(oneItem(Foundation::infoSetting("KVRCatalogueBaseURL", "built-in")));
  }
};

// Answers on the main queue after a few turns, with no content; then again, which must not count.
struct Queued : TVTopShelfContentProvider {
  void loadTopShelfContent(CompletionHandler handler) override {
    auto& q = Foundation::DispatchQueue::main();
    q.async([handler, &q] {
      q.async([handler] {
        handler(nullptr);
        handler(oneItem("late"));
      });
    });
  }
};

// Answers from a thread of its own, after a while.
struct OtherThread : TVTopShelfContentProvider {
  std::thread worker;
  void loadTopShelfContent(CompletionHandler handler) override {
    worker = std::thread([handler] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      handler(oneItem("from a thread"));
    });
  }
  ~OtherThread() override {
    if (worker.joinable()) worker.join();
  }
};

struct Never : TVTopShelfContentProvider {
  void loadTopShelfContent(CompletionHandler) override {}
};

// Holds the main queue in one task for TestStallMilliseconds, as a costly decode would, and answers
// at its end; with TestAnswer=first it answers at the task's start instead, in time, and then holds
// the queue. With TestStallWhere=load the load operation itself holds the run, then answers.
struct Stalling : TVTopShelfContentProvider {
  void loadTopShelfContent(CompletionHandler handler) override {
    const std::chrono::milliseconds stall(std::stol(Foundation::infoSetting("TestStallMilliseconds", "0")));
    const bool first = Foundation::infoSetting("TestAnswer", "") == "first";
    if (Foundation::infoSetting("TestStallWhere", "") == "load") {
      std::this_thread::sleep_for(stall);
      handler(oneItem("late"));
      return;
    }
    Foundation::DispatchQueue::main().async([handler, stall, first] {
      if (first) handler(oneItem("in time"));
      std::this_thread::sleep_for(stall);
      handler(oneItem("late"));
    });
  }
};

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class HostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registerPrincipalClass("Test.Immediate", [] { return std::make_shared<Immediate>(); });
    registerPrincipalClass("Test.Queued", [] { return std::make_shared<Queued>(); });
    registerPrincipalClass("Test.OtherThread", [] { return std::make_shared<OtherThread>(); });
    registerPrincipalClass("Test.Never", [] { return std::make_shared<Never>(); });
    registerPrincipalClass("Test.Stalling", [] { return std::make_shared<Stalling>(); });
  }

  void SetUp() override {
    dir = fs::temp_directory_path() / ("topshelf-host-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A bundle whose Info.plist names `principal` (no NSExtension at all when empty).
  fs::path bundle(const std::string& name, const std::string& principal) {
    fs::path b = dir / name;
    fs::create_directories(b);
    std::ofstream plist(b / "Info.plist");
    plist << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
          << "<key>KVRCatalogueBaseURL</key><string>https://from.plist/api</string>";
    if (!principal.empty()) {
      plist << "<key>NSExtension</key><dict><key>NSExtensionPrincipalClass</key><string>" << principal
            << "</string></dict>";
    }
    plist << "</dict></plist>";
    return b;
  }

  // `outState` and `errState` are what the streams start with, so a failing stream shows.
  Outcome run(std::vector<std::string> args, std::ios::iostate outState = std::ios::goodbit,
              std::ios::iostate errState = std::ios::goodbit,
              const topshelf::DeadlineAction& atDeadline = {}) {
    args.insert(args.begin(), "topshelf");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    out.setstate(outState);
    err.setstate(errState);
    int status = topshelf::run(static_cast<int>(argv.size()), argv.data(), out, err, atDeadline);
    out.clear();
    err.clear();
    return {status, out.str(), err.str()};
  }

  fs::path dir;
};

TEST_F(HostTest, WritesWhatTheHandlerGetsFirst) {
  struct Case {
    std::string principal;
    std::vector<std::string> extra;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"Test.Immediate", {}, oneItemJSON("https://from.plist/api")},
      {"Test.Immediate",
       {"--info", "KVRCatalogueBaseURL=http://127.0.0.1:1/api"},
       oneItemJSON("http://127.0.0.1:1/api")},
      {"Test.Immediate",
       {"--info", "KVRCatalogueBaseURL=http://first/api", "--info", "KVRCatalogueBaseURL=http://second/a=b"},
       oneItemJSON("http://second/a=b")},
      {"Test.Queued", {}, "null\n"},
      {"Test.OtherThread", {"--timeout", "5"}, oneItemJSON("from a thread")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.principal + (c.extra.empty() ? "" : " " + c.extra.back()));
    std::vector<std::string> args = {"--bundle", bundle("b", c.principal).string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto o = run(args);
    EXPECT_EQ(o.status, topshelf::kContentWritten) << o.err;
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, "");
  }
  // The run leaves no main bundle behind.
  EXPECT_EQ(Foundation::Bundle::main(), nullptr);
}

TEST_F(HostTest, NoAnswerInTimeIsExitTwo) {
  auto o = run({"--bundle", bundle("b", "Test.Never").string(), "--timeout", "0.2"});
  EXPECT_EQ(o.status, topshelf::kNoAnswer);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("did not answer"), std::string::npos) << o.err;
}

// The queue looks at the deadline only between tasks. An answer after the deadline is none, and a
// task that holds the main thread past it leaves the run to the watchdog, which gives up on it
// while the task still runs, even when the answer came in time but was never taken.
TEST_F(HostTest, TheDeadlineHoldsWhateverTheMainQueueDoes) {
  using namespace std::chrono_literals;
  struct Case {
    std::string what;
    std::vector<std::string> info;
    bool watchdog;  // whether the watchdog must be the one to end the wait
  };
  const std::vector<Case> cases = {
      {"answer after the deadline", {"TestStallMilliseconds=250"}, false},
      {"answer after the watchdog gave up", {"TestStallMilliseconds=3000"}, true},
      {"answer in time, then the queue held", {"TestStallMilliseconds=3000", "TestAnswer=first"}, true},
      {"a load operation that holds the run itself",
       {"TestStallMilliseconds=3000", "TestStallWhere=load"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"--bundle", bundle("b", "Test.Stalling").string(), "--timeout", "0.2"};
    for (const auto& setting : c.info) args.insert(args.end(), {"--info", setting});
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::duration> fired;
    auto o = run(args, std::ios::goodbit, std::ios::goodbit,
                 [&] { fired = std::chrono::steady_clock::now() - start; });
    EXPECT_EQ(o.status, topshelf::kNoAnswer);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "topshelf: the extension did not answer within 0.2 seconds\n");
    if (c.watchdog) {
      ASSERT_TRUE(fired);
      EXPECT_LT(*fired, 2s);  // the deadline plus its grace, well before the task ends
    } else {
      EXPECT_FALSE(fired);  // the main thread was back in time to say it itself
    }
  }
}

// As the command runs it: the watchdog ends the process with the task still running, long before
// the task would answer, and not a byte of the content is written.
using HostDeathTest = HostTest;
TEST_F(HostDeathTest, TheDeadlineEndsTheProcessWhileATaskHoldsTheMainQueue) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must write to this process's file
  const std::string b = bundle("b", "Test.Stalling").string();
  const fs::path content = dir / "content.json";
  const int out = ::open(content.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0);
  const std::vector<const char*> argv = {
      "topshelf", "--bundle", b.c_str(), "--timeout", "1", "--info", "TestStallMilliseconds=60000"};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EXIT(::_exit(topshelf::run(static_cast<int>(argv.size()), argv.data(), out, std::cerr,
                                    [] { ::_exit(topshelf::kNoAnswer); })),
              ::testing::ExitedWithCode(topshelf::kNoAnswer),
              "^topshelf: the extension did not answer within 1 seconds\n$");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ::close(out);
  EXPECT_EQ(fs::file_size(content), 0u);
}

// A console that takes nothing (a pipe nobody drains) does not hold the end back either.
TEST_F(HostDeathTest, TheDeadlineEndsTheProcessWhenItsLineCannotBeWritten) {
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Stuck : std::streambuf {
    int_type overflow(int_type) override {
      for (;;) ::pause();
    }
    std::streamsize xsputn(const char*, std::streamsize) override {
      for (;;) ::pause();
    }
  } stuck;
  std::ostream console(&stuck);
  const std::string b = bundle("b", "Test.Stalling").string();
  const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(out, 0);
  const std::vector<const char*> argv = {
      "topshelf", "--bundle", b.c_str(), "--timeout", "1", "--info", "TestStallMilliseconds=60000"};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EXIT(::_exit(topshelf::run(static_cast<int>(argv.size()), argv.data(), out, console,
                                    [] { ::_exit(topshelf::kNoAnswer); })),
              ::testing::ExitedWithCode(topshelf::kNoAnswer), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ::close(out);
}

// Each page may be sent twice, and the client ends an attempt within its transfer limit, which
// leaves room for a slow connection and a full stall: the default wait outlasts both attempts.
TEST(HostDefaults, TheDefaultWaitOutlastsTwoAttemptsOfTheClient) {
  const http::Configuration client;
  const std::chrono::seconds stall(static_cast<long>(Foundation::URLRequest().timeoutInterval));
  EXPECT_GE(client.transferTimeout, client.connectTimeout + stall);
  EXPECT_GT(topshelf::defaultTimeout(), 2 * client.transferTimeout);
}

TEST_F(HostTest, BundlesThatCannotRunAreExitOneWithOneLine) {
  fs::create_directories(dir / "empty");
  std::ofstream(dir / "plain-file") << "x";
  fs::create_directories(dir / "broken");
  std::ofstream(dir / "broken" / "Info.plist") << "<plist><dict><key>NSExtension";
  fs::create_directories(dir / "not-a-dict");
  std::ofstream(dir / "not-a-dict" / "Info.plist")
      << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array/></plist>)";
  fs::create_directories(dir / "directory" / "Info.plist");
  fs::create_directories(dir / "dangling");
  fs::create_symlink("gone", dir / "dangling" / "Info.plist");
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {dir / "missing", "cannot open the bundle"},
      {dir / "plain-file", "cannot open the bundle"},
      {dir / "broken",
       "the Info.plist of " + (dir / "broken").string() + " is no property list dictionary\n"},
      {dir / "not-a-dict",
       "the Info.plist of " + (dir / "not-a-dict").string() + " is no property list dictionary\n"},
      {dir / "directory",
       "cannot read the Info.plist of " + (dir / "directory").string() + ": Is a directory\n"},
      {dir / "empty", "the bundle " + (dir / "empty").string() + " has no Info.plist\n"},
      {dir / "dangling", "the bundle " + (dir / "dangling").string() + " has no Info.plist\n"},
      {bundle("no-class", ""), "names no NSExtension/NSExtensionPrincipalClass"},
      {bundle("unknown", "Quillmere.Unknown"), "no known class \"Quillmere.Unknown\""},
      // What a path or a bundle says is quoted: no terminal escape, and a short prefix of a long one.
      {dir / "x\x1b[2J", "cannot open the bundle " + (dir / "x").string() + "\\x1b[2J\n"},
      {bundle("long-class", "Q" + c1(1'500'000)),
       "no known class \"Q" + c1Written(31) + "… (" + std::to_string(3'000'001 - 63) + " more bytes)\""},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path.string());
    auto o = run({"--bundle", path.string()});
    EXPECT_EQ(o.status, topshelf::kFailed);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  }
}

TEST_F(HostTest, HostileInfoPlistIsExitOneWithTheReason) {
  // Each would name a class that answers at once, were it read.
  auto withPrincipal = [](const std::string& extra) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
           "<key>NSExtension</key><dict><key>NSExtensionPrincipalClass</key><string>Test.Immediate</string>"
           "</dict>" +
           extra + "</dict></plist>";
  };
  auto write = [](std::string data) {
    return [data](const fs::path& file) { std::ofstream(file, std::ios::binary) << data; };
  };
  std::string deep = "<key>unused</key>";
  for (int i = 0; i < 20'000; ++i) deep += "<array>";
  for (int i = 0; i < 20'000; ++i) deep += "</array>";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* reason;
    std::string line;  // topshelf's own
  };
  const fs::path b = dir / "b";
  const std::string noDictionary = "the Info.plist of " + b.string() + " is no property list dictionary";
  const std::string notRegular = "cannot read the Info.plist of " + b.string() + ": not a regular file";
  const std::vector<Case> cases = {
      {"NUL in a text",
       write(withPrincipal("<key>unused</key><string>a" + std::string(1, '\0') + "b</string>")),
       "a text or key holds a NUL character", noDictionary},
      {"nested 20,000 deep", write(withPrincipal(deep)), "nested deeper than 512 levels", noDictionary},
      {"oversize", write(withPrincipal(std::string(5 << 20, ' '))), "larger than 4194304 bytes",
       noDictionary},
      {"FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file",
       notRegular},
      {"link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
       "not a regular file", notRegular},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(b);
    fs::create_directories(b);
    c.make(b / "Info.plist");
    ::testing::internal::CaptureStderr();
    auto o = run({"--bundle", b.string()});
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(o.status, topshelf::kFailed);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "topshelf: " + c.line + "\n");
    EXPECT_NE(diagnostics.find((b / "Info.plist").string() + ": "), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find(c.reason), std::string::npos) << diagnostics;
  }
}

// An Info.plist the user may not read says so in the system's words. As nobody, in a directory of
// /tmp that anyone may enter: the run's own directory may be one only root can.
TEST_F(HostDeathTest, AnInfoPlistTheUserMayNotReadSaysWhy) {
  GTEST_FLAG_SET(death_test_style, "fast");
  char name[] = "/tmp/topshelf-unreadable-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const fs::path reachable = name;
  fs::permissions(reachable, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  const fs::path b = reachable / "b";
  fs::create_directories(b);
  fs::copy_file(bundle("b", "Test.Immediate") / "Info.plist", b / "Info.plist");
  fs::permissions(b / "Info.plist", fs::perms::none);
  const std::string path = b.string();
  const std::vector<const char*> argv = {"topshelf", "--bundle", path.c_str()};
  const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(out, 0);
  constexpr uid_t nobody = 65534;
  EXPECT_EXIT(
      {
        // Root reads any file: the run drops to nobody. Any other user is refused as it is.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
                                 ::setresuid(nobody, nobody, nobody) != 0))
          ::_exit(100);
        ::_exit(topshelf::run(static_cast<int>(argv.size()), argv.data(), out, std::cerr));
      },
      ::testing::ExitedWithCode(topshelf::kFailed),
      "\ntopshelf: cannot read the Info.plist of [^\n]*/b: Permission denied\n$");
  ::close(out);
  fs::remove_all(reachable);
}

// The access token is masked in topshelf's own lines from the first one on: given on the command
// line, before or after the mistake a line says, or in the bundle's Info.plist, which an --info
// replaces. Each run takes back what it masked, so that runs in one process stay apart.
TEST_F(HostTest, TheTokenIsMaskedInEveryLineOfTheRun) {
  const std::string token = "Tk7Given9Qz", own = "Tk7Own9Qz";
  const std::string b = bundle("b", "Test.Immediate").string();
  const fs::path withToken = dir / "with-token";
  fs::create_directories(withToken);
  std::ofstream(withToken / "Info.plist")
      << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
      << "<key>CFBundleKVR</key><string>" << own << "</string>"
      << "<key>NSExtension</key><dict><key>NSExtensionPrincipalClass</key><string>Q." << own
      << "</string></dict></dict></plist>";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string line;
  };
  const std::vector<Case> mistakes = {
      {{"--bundle", b, "--timeout", token},
       topshelf::kUsage,
       "--timeout: <masked> is not a number of seconds"},
      {{"--" + token}, topshelf::kUsage, "unknown option --<masked>"},
      {{"--bundle", "/nonexistent/" + token},
       topshelf::kFailed,
       "cannot open the bundle /nonexistent/<masked>"},
      {{"--bundle", withToken.string()},
       topshelf::kFailed,
       "no known class \"Q.<masked>\" (the principal class of " + withToken.string() + ")"},
  };
  const std::vector<std::vector<std::string>> givings = {
      {"--info", "CFBundleKVR=" + token},
      {"--info=CFBundleKVR=" + token},
      {"--info", "KVRUserAgentPrefix=x", "CFBundleKVR=" + token},
  };
  for (const auto& c : mistakes) {
    for (const auto& giving : givings) {
      for (const bool before : {true, false}) {
        std::vector<std::string> args = c.args;
        args.insert(before ? args.begin() : args.end(), giving.begin(), giving.end());
        std::string line;
        for (const auto& a : args) line += " [" + a + "]";
        SCOPED_TRACE(line);
        auto o = run(args);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.err, "topshelf: " + c.line + "\n");
        const auto secrets = Foundation::consoleSecrets();
        EXPECT_EQ(std::count(secrets.begin(), secrets.end(), token), 0);
        EXPECT_EQ(std::count(secrets.begin(), secrets.end(), own), 0);
      }
    }
  }
  // The bundle's own token, with none given.
  auto o = run({"--bundle", withToken.string()});
  EXPECT_EQ(o.err, "topshelf: " + mistakes.back().line + "\n");
}

// Each mistake is said in one line of its own words, and nothing runs; what it quotes of the command
// line is escaped and cut to a short prefix.
TEST_F(HostTest, BadOptionsAreExitSixtyFourWithWhatIsWrong) {
  const std::string b = bundle("b", "Test.Immediate").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--nope"}, "unknown option --nope"},
      {{"--nope=1"}, "unknown option --nope=1"},
      {{"--nope\x1b]0;x\x07"}, "unknown option --nope\\x1b]0;x\\x07"},
      {{"--" + c1(100'000)},
       "unknown option --" + c1Written(31) + "… (" + std::to_string(200'002 - 64) + " more bytes)"},
      {{"--bundle", b, "--timeout", c1(100'000)},
       "--timeout: " + c1Written(32) + "… (" + std::to_string(200'000 - 64) +
           " more bytes) is not a number of seconds"},
      {{"-x"}, "unknown option -x"},
      {{"--bundle", b, "stray"}, "unexpected argument stray"},
      {{"--bundle", b, "stray", "--nope"}, "unexpected argument stray"},
      {{"--bundle", b, "--", "stray"}, "unexpected argument stray"},
      {{"--bundle", b, "--", "--nope"}, "unexpected argument --nope"},
      {{"--bundle"}, "--bundle needs a value"},
      {{"--bundle", ""}, "--bundle needs a value"},
      {{"--bundle", b, "--bundle", b}, "--bundle given more than once"},
      {{"--bundle", b, "--output"}, "--output needs a value"},
      {{"--bundle", b, "--output="}, "--output needs a value"},
      {{"--bundle", b, "--output", ""}, "--output needs a value"},
      {{"--bundle", b, "--output", "a", "--output", "b"}, "--output given more than once"},
      {{"--bundle", b, "--info"}, "--info needs a value"},
      {{"--bundle", b, "--info", ""}, "--info needs a value"},
      // The text is never said back: it may hold a secret.
      {{"--bundle", b, "--info", "novalue"}, "--info: an argument is not KEY=VALUE"},
      {{"--bundle", b, "--info", "CFBundleKVR:TOKEN"}, "--info: an argument is not KEY=VALUE"},
      {{"--bundle", b, "--info", "=value"}, "--info: an argument names no key (KEY=VALUE)"},
      {{"--bundle", b, "--info", "K=v", "--info", "other"}, "--info: an argument is not KEY=VALUE"},
      {{"--bundle", b, "--timeout"}, "--timeout needs a value"},
      {{"--bundle", b, "--timeout", ""}, "--timeout needs a value"},
      {{"--bundle", b, "--timeout", "1", "--timeout", "2"}, "--timeout given more than once"},
      {{"--bundle", b, "--timeout", "abc"}, "--timeout: abc is not a number of seconds"},
      {{"--bundle", b, "--timeout", "5s"}, "--timeout: 5s is not a number of seconds"},
      {{"--bundle", b, "--timeout", " 5"}, "--timeout:  5 is not a number of seconds"},
      {{"--bundle", b, "--timeout", "0x10"}, "--timeout: 0x10 is not a number of seconds"},
      {{"--bundle", b, "--timeout", "+-1"}, "--timeout: +-1 is not a number of seconds"},
      {{"--bundle", b, "--timeout", "nan"}, "--timeout: nan is not a number of seconds"},
      {{"--bundle", b, "--timeout", "-nan"}, "--timeout: -nan is not a number of seconds"},
      {{"--bundle", b, "--timeout", "90000"}, "--timeout: 90000 is out of range (0 to 86400 seconds)"},
      {{"--bundle", b, "--timeout", "-1"}, "--timeout: -1 is out of range (0 to 86400 seconds)"},
      {{"--bundle", b, "--timeout", "-0.001"}, "--timeout: -0.001 is out of range (0 to 86400 seconds)"},
      {{"--bundle", b, "--timeout", "inf"}, "--timeout: inf is out of range (0 to 86400 seconds)"},
      {{"--bundle", b, "--timeout", "1e300"}, "--timeout: 1e300 is out of range (0 to 86400 seconds)"},
      {{"--bundle", b, "--timeout", "1e400"}, "--timeout: 1e400 is out of range (0 to 86400 seconds)"},
      {{"--bundle", b, "--timeout", "-1e400"}, "--timeout: -1e400 is out of range (0 to 86400 seconds)"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += " [" + a + "]";
    SCOPED_TRACE(line);
    auto o = run(c.args);
    EXPECT_EQ(o.status, topshelf::kUsage);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "topshelf: " + c.message + "\n");
  }
}

// Next to the mistakes: what still runs as any other command line.
TEST_F(HostTest, EdgesOfTheCommandLineThatRun) {
  const std::string b = bundle("b", "Test.Immediate").string();
  const std::vector<std::vector<std::string>> cases = {
      {"--timeout", "0"},      {"--timeout", "-0"},    {"--timeout", "+5"},
      {"--timeout", "0.5"},    {"--timeout", "86400"}, {"--timeout", "8.64e4"},
      {"--timeout", "1e-400"}, {"--timeout=5"},        {"--"},
  };
  for (auto args : cases) {
    SCOPED_TRACE(args.back());
    args.insert(args.begin(), {"--bundle", b});
    auto o = run(args);
    EXPECT_EQ(o.status, topshelf::kContentWritten) << o.err;
    EXPECT_EQ(o.out, oneItemJSON("https://from.plist/api"));
  }
}

TEST_F(HostTest, OutputFile) {
  const std::string b = bundle("b", "Test.Immediate").string();
  // What was there before goes, however long it was.
  std::ofstream(dir / "content.json") << std::string(10'000, 'x');
  auto o = run({"--bundle", b, "--output", (dir / "content.json").string()});
  EXPECT_EQ(o.status, topshelf::kContentWritten) << o.err;
  EXPECT_EQ(o.out, "");
  std::ifstream in(dir / "content.json");
  std::string written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(written, oneItemJSON("https://from.plist/api"));

  const fs::path missing = dir / "no-such-dir" / "content.json";
  o = run({"--bundle", b, "--output", missing.string()});
  EXPECT_EQ(o.status, topshelf::kOutputFailed);
  EXPECT_EQ(o.err,
            "topshelf: cannot write the content to " + missing.string() + ": No such file or directory\n");
}

// A stream for standard output that fails is content not written; a message stream that failed
// before still takes the messages that follow.
TEST_F(HostTest, FailingStreams) {
  const std::string b = bundle("b", "Test.Immediate").string();
  auto o = run({"--bundle", b}, std::ios::badbit);
  EXPECT_EQ(o.status, topshelf::kOutputFailed);
  EXPECT_EQ(o.err, "topshelf: cannot write the content to standard output: Input/output error\n");

  o = run({"--bundle", (dir / "missing").string()}, std::ios::goodbit, std::ios::badbit);
  EXPECT_EQ(o.status, topshelf::kFailed);
  EXPECT_EQ(o.err, "topshelf: cannot open the bundle " + (dir / "missing").string() + "\n");
}

}  // namespace

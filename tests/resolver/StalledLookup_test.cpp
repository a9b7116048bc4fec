// A name lookup that never returns, made by a getaddrinfo of this program's own: it stands in for
// the C library's in the whole process (also ahead of AddressSanitizer's, which a program's own
// definition precedes) and blocks on one name until the test ends it; every other name goes to
// the real one.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "../http/Outcome.hpp"
#include "../support/LoopbackServer.hpp"
#include "http/Client.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Queue = Foundation::DispatchQueue;

constexpr std::string_view kStalledName = "stalled.invalid";

// Far past every bound below, so that a client waiting for the lookup fails them; still ends so
// that nothing hangs for good.
constexpr auto kStall = 30s;

struct Stall {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  int begun = 0;
  int waiting = 0;
};

Stall& stall() {
  static Stall s;
  return s;
}

int stalledLookup() {
  Stall& s = stall();
  std::unique_lock lock(s.mutex);
  ++s.begun;
  ++s.waiting;
  s.changed.wait_for(lock, kStall, [&] { return s.released; });
  --s.waiting;
  s.changed.notify_all();
  return EAI_AGAIN;
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  if (node && node == kStalledName) return stalledLookup();
  using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const Real real = [] {
    Real found = nullptr;
    void* symbol = dlsym(RTLD_NEXT, "getaddrinfo");
    std::memcpy(&found, &symbol, sizeof found);
    return found;
  }();
  return real(node, service, hints, result);
}

namespace {

using http_test::errorText;
using http_test::transportCode;

void trickle(testing_support::LoopbackServer& server, const std::string& pattern, int bytes) {
  server.server().Get(pattern, [bytes](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [bytes](size_t, httplib::DataSink& sink) {
      for (int i = 0; i < bytes; ++i) {
        if (!sink.write(" ", 1)) return false;
        std::this_thread::sleep_for(100ms);
      }
      sink.done();
      return true;
    });
  });
}

// Where a completion leaves its outcome; held by the completion too, since a client that waited
// for a lookup delivers only after the test has given up on it.
struct Ended {
  std::optional<http::Outcome> outcome;
  Clock::duration after{};
};

std::shared_ptr<Ended> sendTo(http::Client& client, const std::string& address,
                              Clock::time_point start = Clock::now()) {
  auto ended = std::make_shared<Ended>();
  client.send(Foundation::URLRequest(address), Queue::main(), [ended, start](http::Outcome o) {
    ended->after = Clock::now() - start;
    ended->outcome = std::move(o);
  });
  return ended;
}

const std::string kStalledAddress = "http://" + std::string(kStalledName) + "/page";

// The lookups are let go before the client stops, so that a client that waits for them fails the
// test instead of holding it for the whole stall.
class StalledLookup : public ::testing::Test {
 protected:
  void SetUp() override { startStalling(); }
  void TearDown() override { release(); }

  static void startStalling() {
    std::lock_guard lock(stall().mutex);
    stall().released = false;
    stall().begun = 0;
  }
  static void release() {
    Stall& s = stall();
    std::unique_lock lock(s.mutex);
    s.released = true;
    s.changed.notify_all();
    // libcurl's lookup threads then clean up after themselves, under the sanitizers' eyes.
    s.changed.wait_for(lock, 10s, [&] { return s.waiting == 0; });
  }
  static int stalledNow() {
    std::lock_guard lock(stall().mutex);
    return stall().waiting;
  }
  static int stalledSoFar() {
    std::lock_guard lock(stall().mutex);
    return stall().begun;
  }

  http::Client& client(http::Configuration configuration = {}) {
    client_ = std::make_unique<http::Client>(configuration);
    return *client_;
  }

  std::unique_ptr<http::Client> client_;
};

// A page trickles its body meanwhile, on the same client; it must not wait for the lookup.
TEST_F(StalledLookup, AnAttemptEndsAtItsLimitAndTheOtherTransferGoesOn) {
  struct Case {
    const char* name;
    bool redirected;
    std::chrono::milliseconds connectTimeout;
    std::chrono::milliseconds transferTimeout;
    // At 10 a second: past the stalled attempt's limit where the transfer limit leaves room.
    int trickledBytes;
  };
  const Case cases[] = {
      {"the connect limit", false, 1s, 120s, 30},
      {"the connect limit after a redirect", true, 1s, 120s, 30},
      {"the transfer limit", false, 60s, 3s, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startStalling();
    testing_support::LoopbackServer server;
    trickle(server, "/stream", c.trickledBytes);
    server.server().Get(
        "/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect(kStalledAddress); });
    server.start();
    http::Configuration configuration;
    configuration.connectTimeout = c.connectTimeout;
    configuration.transferTimeout = c.transferTimeout;
    auto& http = client(configuration);

    auto streamed = sendTo(http, server.base() + "/stream");
    auto stalled = sendTo(http, c.redirected ? server.base() + "/moved" : kStalledAddress);
    const bool ended = Queue::main().runUntil([&] { return stalled->outcome && streamed->outcome; }, 15s);
    const int stillStalled = stalledNow();
    release();
    client_.reset();

    ASSERT_TRUE(ended) << "the lookup holds the client";
    EXPECT_EQ(stalledSoFar(), 1) << "the lookup went elsewhere";
    EXPECT_EQ(stillStalled, 1) << "the lookup ended before the client did";
    EXPECT_FALSE(stalled->outcome->response);
    EXPECT_EQ(transportCode(*stalled->outcome), 28) << errorText(*stalled->outcome);  // timed out
    EXPECT_LT(stalled->after, std::min(c.connectTimeout, c.transferTimeout) + 5s);
    ASSERT_TRUE(streamed->outcome->response) << errorText(*streamed->outcome);
    EXPECT_EQ(streamed->outcome->data, std::string(static_cast<std::size_t>(c.trickledBytes), ' '));
  }
}

// A transfer ended by its caller, or by the client stopping, while its lookup waits.
TEST_F(StalledLookup, CancellingOrStoppingDoesNotWaitForTheLookup) {
  testing_support::LoopbackServer server;
  server.server().Get(
      "/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  server.start();
  auto& http = client();
  auto called = std::make_shared<bool>(false);
  auto task = http.send(Foundation::URLRequest(kStalledAddress), Queue::main(),
                        [called](http::Outcome) { *called = true; });
  ASSERT_TRUE(Queue::main().runUntil([] { return stalledNow() == 1; }, 5s));
  task->cancel();
  auto later = sendTo(http, server.base() + "/ok");
  ASSERT_TRUE(Queue::main().runUntil([&] { return later->outcome.has_value(); }, 10s))
      << "the cancelled lookup holds the client";
  ASSERT_TRUE(later->outcome->response) << errorText(*later->outcome);
  EXPECT_EQ(later->outcome->data, "ok");
  Queue::main().runFor(50ms);
  EXPECT_FALSE(*called);

  sendTo(http, kStalledAddress);
  ASSERT_TRUE(Queue::main().runUntil([] { return stalledNow() == 2; }, 5s));
  const auto start = Clock::now();
  client_.reset();
  EXPECT_LT(Clock::now() - start, 10s) << "the stopping client waits for the lookup";
  EXPECT_EQ(stalledNow(), 2);
}

}  // namespace

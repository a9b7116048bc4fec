// Hostile bodies against the client's limits. The C++ heap of this test program is counted, so a
// case can say how much the client held while a server offered far more than the limit.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <string>

#include "../support/LoopbackServer.hpp"
#include "Outcome.hpp"
#include "http/Client.hpp"

namespace heap {
std::atomic<std::size_t> current{0};
std::atomic<std::size_t> peak{0};
// Allocations of at least this size fail, as they would when memory runs out.
std::atomic<std::size_t> failFrom{std::numeric_limits<std::size_t>::max()};
// The loopback server's threads are not the client: what they allocate is not counted.
thread_local bool counted = true;

// Each block starts with its size, or 0 when it is not counted.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* allocate(std::size_t size) {
  if (size >= failFrom.load()) return nullptr;
  auto* block = static_cast<std::size_t*>(std::malloc(kHeader + size));
  if (block == nullptr) return nullptr;
  *block = counted ? size : 0;
  std::size_t now = current.fetch_add(*block) + *block;
  for (std::size_t seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
  }
  return reinterpret_cast<char*>(block) + kHeader;
}
void release(void* p) {
  if (p == nullptr) return;
  auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - kHeader);
  current.fetch_sub(*block);
  std::free(block);
}
// The peak from here on, above what is held now.
struct Growth {
  std::size_t base = (peak.store(current.load()), current.load());
  std::size_t bytes() const { return peak.load() - base; }
};
}  // namespace heap

void* operator new(std::size_t size) {
  if (void* p = heap::allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return heap::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return heap::allocate(size);
}
void operator delete(void* p) noexcept {
  heap::release(p);
}
void operator delete[](void* p) noexcept {
  heap::release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  heap::release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  heap::release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  heap::release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  heap::release(p);
}

namespace {

using namespace std::chrono_literals;
using testing_support::LoopbackServer;
using Queue = Foundation::DispatchQueue;

constexpr std::size_t kLimit = 256 * 1024;
constexpr std::size_t kBlock = 64 * 1024;

std::optional<http::Outcome> fetch(http::Client& client, const std::string& address) {
  std::optional<http::Outcome> outcome;
  client.send(Foundation::URLRequest(address), Queue::main(),
              [&](http::Outcome o) { outcome = std::move(o); });
  Queue::main().runUntil([&] { return outcome.has_value(); }, 20s);
  return outcome;
}

using http_test::errorText;

// `bytes` zeros, compressed as the server would send them.
std::string packed(httplib::detail::compressor&& compressor, std::size_t bytes) {
  const std::string zeros(1024 * 1024, '\0');
  std::string out;
  for (std::size_t done = 0; done < bytes; done += zeros.size()) {
    std::size_t n = std::min(zeros.size(), bytes - done);
    compressor.compress(zeros.data(), n, done + n == bytes, [&](const char* d, std::size_t size) {
      out.append(d, size);
      return true;
    });
  }
  return out;
}

using Serve = std::function<void(const httplib::Request&, httplib::Response&)>;

// Serves `serve` at `pattern` from threads whose allocations are not counted.
void serveUncounted(LoopbackServer& server, const std::string& pattern, Serve serve) {
  server.server().Get(pattern,
                      [serve = std::move(serve)](const httplib::Request& req, httplib::Response& res) {
                        heap::counted = false;
                        serve(req, res);
                      });
}

Serve encoded(std::string body, std::string encoding) {
  return [body = std::move(body), encoding = std::move(encoding)](const httplib::Request&,
                                                                  httplib::Response& res) {
    if (!encoding.empty()) res.set_header("Content-Encoding", encoding);
    // Not a type the server compresses on its own.
    res.set_content(body, "application/octet-stream");
  };
}

// Blocks of zeros until the client goes away, announced with `length` or chunked without it.
Serve endless(std::optional<std::size_t> length = std::nullopt) {
  return [length](const httplib::Request&, httplib::Response& res) {
    auto provide = [](std::size_t, httplib::DataSink& sink) {
      static const std::string block(kBlock, '0');
      while (sink.write(block.data(), block.size())) {
      }
      return false;
    };
    if (length) {
      res.set_content_provider(*length, "application/octet-stream",
                               [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return provide(offset, sink);
                               });
    } else {
      res.set_chunked_content_provider("application/octet-stream", provide);
    }
  };
}

http::Configuration limits(std::size_t received, std::size_t decoded) {
  http::Configuration c;
  c.receivedBodyLimit = received;
  c.decodedBodyLimit = decoded;
  c.transferTimeout = 10s;  // a client without limits would end here, with another error
  return c;
}

TEST(HTTPClientLimits, AResponseOverALimitFailsAndIsNeverHeld) {
  const std::string tooLarge = "the response body exceeds the 256 KiB limit";
  const std::string decodesTooLarge = "the decoded response body exceeds the 256 KiB limit";
  struct Case {
    std::string name;
    Serve serve;
    http::Configuration configuration;
    std::string error;  // empty: answered
    std::size_t mostHeld;
  };
  // The buffer, and while it grows its old copy of at most half the limit.
  constexpr std::size_t kGrowing = kLimit + kLimit / 2 + kBlock;
  const std::vector<Case> cases{
      {"gzip bomb", encoded(packed(httplib::detail::gzip_compressor(), 64 * kLimit), "gzip"),
       limits(16 * kLimit, kLimit), decodesTooLarge, kGrowing},
      {"brotli bomb", encoded(packed(httplib::detail::brotli_compressor(), 64 * kLimit), "br"),
       limits(16 * kLimit, kLimit), decodesTooLarge, kGrowing},
      {"endless chunked body", endless(), limits(16 * kLimit, kLimit), decodesTooLarge, kGrowing},
      // Counted as it comes, whatever it decodes to; the count lags by what libcurl reads at once.
      {"endless body on the wire", endless(), limits(kLimit, 64 * kLimit), tooLarge, 2 * kGrowing},
      {"oversize Content-Length", endless(std::size_t{4} << 30), limits(kLimit, 64 * kLimit), tooLarge,
       kBlock},
      {"a body at both limits", encoded(std::string(kLimit, 'x'), ""), limits(kLimit, kLimit), "", kGrowing},
  };
  for (const auto& c : cases) {
    LoopbackServer server;
    serveUncounted(server, "/body", c.serve);
    server.start();
    http::Client client(c.configuration);
    heap::Growth growth;
    auto o = fetch(client, server.base() + "/body");
    const std::size_t held = growth.bytes();
    ASSERT_TRUE(o) << c.name;
    if (c.error.empty()) {
      ASSERT_TRUE(o->response) << c.name << ": " << errorText(*o);
      EXPECT_EQ(o->data.size(), kLimit) << c.name;
    } else {
      EXPECT_FALSE(o->response) << c.name;
      EXPECT_EQ(errorText(*o), c.error) << c.name;
      EXPECT_TRUE(o->data.empty()) << c.name;
    }
    EXPECT_LE(held, c.mostHeld) << c.name;
  }
}

TEST(HTTPClientLimits, MemoryRunningOutInACallbackFailsThatTransferOnly) {
  LoopbackServer server;
  serveUncounted(server, "/big", endless(std::size_t{4} * 1024 * 1024));
  server.server().Get(
      "/small", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  server.start();
  http::Client client;

  heap::failFrom = 1024 * 1024;
  auto big = fetch(client, server.base() + "/big");
  heap::failFrom = std::numeric_limits<std::size_t>::max();
  ASSERT_TRUE(big);
  EXPECT_FALSE(big->response);
  EXPECT_EQ(errorText(*big), "the response could not be stored: std::bad_alloc");

  auto small = fetch(client, server.base() + "/small");
  ASSERT_TRUE(small && small->response);
  EXPECT_EQ(small->data, "ok");
}

}  // namespace

/*
 * Tests http::Client against servers on the loopback address. A LoopbackServer answers through
 * httplib routes, and a RawReplyServer sends hand-built bytes. Each test sends a request with
 * fetch, which hands the completion to the main queue and pumps that queue until the outcome
 * arrives. So every check runs on the test's own thread, after the transfer has ended. A server
 * must be started before the request is sent. The preferred languages set for testing are
 * process-wide state, and the test that changes them puts back the default at its end.
 */
#include "http/Client.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "../support/LoopbackServer.hpp"
#include "Outcome.hpp"
#include "foundation/Locale.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::LoopbackServer;
using testing_support::RawReplyServer;
using Queue = Foundation::DispatchQueue;

// Sends one request on the main queue and runs the queue until its outcome arrives.
std::optional<http::Outcome> fetch(http::Client& client, Foundation::URLRequest request,
                                   std::thread::id* deliveredOn = nullptr) {
  // The completion writes into this local by reference, so the main queue must be pumped here
  // before returning. runUntil stops once the outcome is set or after 20 seconds; in the second
  // case nullopt comes back, and each caller's ASSERT_TRUE(o) fails.
  std::optional<http::Outcome> outcome;
  client.send(request, Queue::main(), [&](http::Outcome o) {
    // Records the thread that runs the completion, so a test can check that it is the one pumping
    // the main queue.
    if (deliveredOn) *deliveredOn = std::this_thread::get_id();
    outcome = std::move(o);
  });
  Queue::main().runUntil([&] { return outcome.has_value(); }, 20s);
  return outcome;
}

using http_test::errorText;
using http_test::transportCode;

TEST(HTTPClient, SendsDefaultHeadersAndTheRequestsOwnOverThem) {
  LoopbackServer server;
  server.server().Get(
      "/h", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  server.start();
  http::Client client;
  // Set before the first fetch so the default Accept-Language is built from these three. They are
  // reset to nullopt at the end so later tests get the default.
  Foundation::Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"cs-CZ", "sk", "en"});

  std::thread::id deliveredOn;
  // The query must reach the server as written; seen[0].target is compared with "/h?a=1".
  auto plain = fetch(client, Foundation::URLRequest(server.base() + "/h?a=1"), &deliveredOn);
  ASSERT_TRUE(plain && plain->response);
  EXPECT_EQ(deliveredOn, std::this_thread::get_id());
  EXPECT_EQ(plain->response->statusCode, 200);
  EXPECT_EQ(plain->data, "ok");

  Foundation::URLRequest own(server.base() + "/h");
  // setValue takes the value first and the header name second.
  own.setValue("Mine/1.0", "User-Agent");
  own.setValue("abc", "X-Extra");
  // Every token character may stand in a name.
  own.setValue("t", "X-!#$%&'*+-.^_`|~09az");
  auto sent = fetch(client, own);
  ASSERT_TRUE(sent && sent->response) << errorText(*sent);

  // Requests come back in arrival order, and there are exactly two, since each fetch waits for its
  // outcome before the next is sent.
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/h?a=1");
  // The default encodings are listed with the same falling quality as the languages: 1.0, 0.9,
  // 0.8.
  EXPECT_EQ(seen[0].header("Accept-Encoding"), "br;q=1.0, gzip;q=0.9, deflate;q=0.8");
  EXPECT_EQ(seen[0].header("Accept-Language"), "cs-CZ;q=1.0, sk;q=0.9, en;q=0.8");
  EXPECT_FALSE(seen[0].header("User-Agent").empty());
  // The default agent is non-empty and differs from the one set below, so the next checks show the
  // request's own value taking its place.
  EXPECT_NE(seen[0].header("User-Agent"), "Mine/1.0");
  EXPECT_EQ(seen[1].header("User-Agent"), "Mine/1.0");
  EXPECT_EQ(seen[1].header("X-Extra"), "abc");
  // A count of one shows the default User-Agent was replaced, not sent beside the request's own.
  EXPECT_EQ(seen[1].headers.count("User-Agent"), 1u);
  EXPECT_EQ(seen[1].header("X-!#$%&'*+-.^_`|~09az"), "t");

  // Without preferred languages there is no Accept-Language at all.
  Foundation::Locale::setPreferredLanguagesForTesting(std::vector<std::string>{});
  ASSERT_TRUE(fetch(client, Foundation::URLRequest(server.base() + "/h")));
  // Index 2 is the third request, the one sent after the languages were cleared.
  EXPECT_FALSE(server.seen()[2].has("Accept-Language"));
  Foundation::Locale::setPreferredLanguagesForTesting(std::nullopt);
}

TEST(HTTPClient, AcceptLanguageTakesSixLanguagesWithFallingQuality) {
  EXPECT_EQ(http::acceptLanguage({}), "");
  EXPECT_EQ(http::acceptLanguage({"cs-CZ", "en"}), "cs-CZ;q=1.0, en;q=0.9");
  // Seven languages give six entries, so g is dropped. Quality falls by 0.1 from 1.0, so the
  // sixth, f, gets 0.5.
  EXPECT_EQ(http::acceptLanguage({"a", "b", "c", "d", "e", "f", "g"}),
            "a;q=1.0, b;q=0.9, c;q=0.8, d;q=0.7, e;q=0.6, f;q=0.5");
}

TEST(HTTPClient, DecodesCompressedBodies) {
  // 2000 equal bytes compress to far fewer, so a body passed on undecoded could never equal text.
  const std::string text(2000, 'x');
  struct Case {
    const char* encoding;
    std::function<std::unique_ptr<httplib::detail::compressor>()> make;
  };
  std::vector<Case> cases{
      {"gzip", [] { return std::make_unique<httplib::detail::gzip_compressor>(); }},
      {"br", [] { return std::make_unique<httplib::detail::brotli_compressor>(); }},
  };
  for (const auto& c : cases) {
    std::string packed;
    // With the last flag true, one call compresses the whole input and flushes it; the callback
    // appends each piece of output.
    c.make()->compress(text.data(), text.size(), true, [&](const char* d, size_t n) {
      packed.append(d, n);
      return true;
    });
    LoopbackServer server;
    // The handler captures packed and c by reference; both outlive the server, which is destroyed
    // at the end of each iteration.
    server.server().Get("/z", [&](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", c.encoding);
      // The body is already compressed and the encoding header is set by hand, so the client alone
      // must decode it.
      res.set_content(packed, "application/octet-stream");
    });
    server.start();
    http::Client client;
    auto o = fetch(client, Foundation::URLRequest(server.base() + "/z"));
    ASSERT_TRUE(o && o->response) << c.encoding;
    EXPECT_EQ(o->data, text) << c.encoding;
  }
}

TEST(HTTPClient, FollowsRedirectsAndReportsTheFinalAddress) {
  LoopbackServer server;
  server.server().Get("/from", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Hop", "first");
    res.set_redirect("/to?x=1");
  });
  server.server().Get("/to", [](const httplib::Request&, httplib::Response& res) {
    // A 404 as the final answer shows that an error status is still delivered as a response with
    // its headers.
    res.status = 404;
    res.set_header("X-Final", "yes");
    res.set_header("X-Twice", "a");
    // Two lines whose names differ only in case must become one field, "a, b", joined in the order
    // sent.
    res.set_header("x-twice", "b");
  });
  server.start();
  http::Client client;
  auto o = fetch(client, Foundation::URLRequest(server.base() + "/from"));
  ASSERT_TRUE(o && o->response);
  EXPECT_EQ(o->response->statusCode, 404);
  // The reported url is the address after the redirect, query included.
  EXPECT_EQ(o->response->url, server.base() + "/to?x=1");
  const auto& fields = o->response->headerFields;
  // Lookup ignores case: the field was sent as X-Final and is found as x-final.
  EXPECT_EQ(fields.count("x-final"), 1u);
  // Only the last response's headers; a repeated one is one field.
  EXPECT_EQ(fields.count("Location"), 0u);
  EXPECT_EQ(fields.count("X-Hop"), 0u);
  ASSERT_EQ(fields.count("X-Twice"), 1u);
  EXPECT_EQ(fields.at("X-Twice"), "a, b");
}

// A head as a raw server sends it: the status line, `lines`, then `filler` lines "X:v".
std::string head(const std::string& status, const std::string& lines, std::size_t filler = 0) {
  // For example, head("200 OK", "A: b\r\n", 2) gives the status line, "A: b", two "X:v" lines and
  // the blank line. Callers append any body after it.
  std::string out = "HTTP/1.1 " + status + "\r\n" + lines;
  for (std::size_t i = 0; i < filler; ++i) out += "X:v\r\n";
  return out + "\r\n";
}

// Every line of a response counts against the bound, repeats and folded lines too; those of a
// redirect or an interim answer, each at the bound here, neither add to the last one's nor stay.
TEST(HTTPClient, KeepsTheHeaderLinesOfTheLastResponseUpToTheBound) {
  // The error text below names 1000, so the default bound is pinned first.
  const std::size_t bound = http::Configuration{}.maximumHeaderLines;
  ASSERT_EQ(bound, 1000u);
  const std::string tooMany = "the response has more than 1000 header lines";
  // Four lines of its own plus bound - 4 filler lines put the redirect exactly at the bound.
  const std::string redirect = head(
      "302 Found", "Location: /final\r\nContent-Length: 0\r\nConnection: close\r\nX-Hop: h\r\n", bound - 4);
  // Seven lines of its own; the folded line is one of them.
  const std::string own =
      "Content-Length: 2\r\nConnection: close\r\nX-Twice: a\r\nx-twice: \t b \r\nX-Fold: one\r\n  two "
      "\r\nX-Empty:\r\n";
  struct Case {
    std::string name;
    std::vector<std::string> replies;
    std::string error;  // empty: answered
  };
  const std::vector<Case> cases{
      {"at the bound after a redirect and an interim answer",
       {redirect,
        head("100 Continue", "X-Interim: i\r\n", bound - 1) + head("200 OK", own, bound - 7) + "ok"},
       ""},
      {"one line past the bound", {head("200 OK", own, bound - 6) + "ok"}, tooMany},
      {"a folded line past the bound", {head("200 OK", own + "X:v\r\n", bound - 7) + "ok"}, tooMany},
      {"58,000 tiny lines", {head("200 OK", own, 58'000) + "ok"}, tooMany},
      {"trailers of a chunked body are not kept",
       {head("200 OK", "Transfer-Encoding: chunked\r\nConnection: close\r\nX-Twice: a\r\nX-Twice: b\r\n") +
        "2\r\nok\r\n0\r\nX-Twice: trailer\r\nX-Trailer: t\r\n\r\n"},
       ""},
      {"a trailer like a status line past the bound",
       {head("200 OK", "Transfer-Encoding: chunked\r\nConnection: close\r\n", bound - 2) +
        "2\r\nok\r\n0\r\nHTTP/1.1 200 OK: x\r\n\r\n"},
       tooMany},
  };
  // One client serves every case, so a case that fails must leave nothing behind that the next one
  // meets.
  http::Client client;
  for (const auto& c : cases) {
    RawReplyServer server(c.replies);
    auto o = fetch(client, Foundation::URLRequest(server.base() + "/first"));
    ASSERT_TRUE(o) << c.name;
    if (!c.error.empty()) {
      EXPECT_FALSE(o->response) << c.name;
      EXPECT_EQ(errorText(*o), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(o->response) << c.name << ": " << errorText(*o);
    EXPECT_EQ(o->response->statusCode, 200) << c.name;
    EXPECT_EQ(o->data, "ok") << c.name;
    const auto& fields = o->response->headerFields;
    EXPECT_EQ(fields.count("Location"), 0u) << c.name;
    EXPECT_EQ(fields.count("X-Hop"), 0u) << c.name;
    EXPECT_EQ(fields.count("X-Interim"), 0u) << c.name;
    EXPECT_EQ(fields.count("X-Trailer"), 0u) << c.name;
    ASSERT_EQ(fields.count("X-Twice"), 1u) << c.name;
    EXPECT_EQ(fields.at("X-Twice"), "a, b") << c.name;
    // Only the first case has two replies; there the second answers the redirect to /final, and
    // its head is filled to the bound.
    if (c.replies.size() == 2) {
      EXPECT_EQ(o->response->url, server.base() + "/final");
      EXPECT_EQ(fields.find("x-twice")->first, "X-Twice");  // the name as first sent
      // The continuation line is joined with one space after trimming: "one" and " two " give "one
      // two".
      EXPECT_EQ(fields.at("X-Fold"), "one two");
      EXPECT_EQ(fields.at("X-Empty"), "");
      // The bound - 7 filler lines, 993 of them, all named X, fold into one field: "v, v, …, v".
      std::string filler = "v";
      for (std::size_t i = 1; i < bound - 7; ++i) filler += ", v";
      EXPECT_EQ(fields.at("X"), filler);
    }
  }
}

// A head too long for one console line says how many bytes it left out: all of them, the fields
// after the first one that did not fit included.
TEST(HTTPClient, ALongHeadCountsEveryByteItsLineLeavesOut) {
  // Each field is 250 bytes: "X-000" is five, plus 245 v's. Across 990 fields that is about
  // 247,500 bytes, far more than one console line holds.
  http::HTTPURLResponse response{.url = "http://h/p", .statusCode = 200};
  for (int i = 0; i < 990; ++i) {
    const std::string name = fmt::format("X-{:03}", i);
    const std::string value(250 - name.size(), 'v');
    response.headerFields.emplace(name, value);
  }
  Foundation::ConsoleLine line;
  response.describe(line);
  const std::string text = line.str();
  // The text before the mark is what the line shows; the digits after it are the count of bytes
  // left out.
  const std::string_view mark = " … (the line leaves out ";
  ASSERT_NE(text.find(mark), std::string::npos);
  // Every piece is plain ASCII, written as it came: what the line shows and what it counts make up
  // the whole description, each field after the first with ", " before it.
  std::size_t all =
      std::string_view("<HTTPURLResponse: http://h/p> { Status Code: 200, Headers {  } }").size() - 2;
  for (const auto& [name, value] : response.headerFields)
    all += std::string_view(", \"\": \"\"").size() + name.size() + value.size();
  const std::size_t shown = text.find(mark);
  // The mark's position is the number of bytes shown, so the bytes left out are all minus shown.
  // stoul reads the digits that follow the mark.
  EXPECT_EQ(std::stoul(text.substr(shown + mark.size())), all - shown);
}

// libcurl passes trailers on without the blank line that ends them, so the next line may be the
// status line of the response after a redirect, or a trailer that reads like one.
TEST(HTTPClient, KeepsTheFinalResponsesHeadWhateverTrailersComeBeforeOrAfterIt) {
  // The final answer: a 200 with two header lines of its own and the body "ok".
  const std::string answer = head("200 OK", "Content-Length: 2\r\nX-Final: yes\r\n") + "ok";
  const Foundation::HTTPHeaderFields answerFields{{"Content-Length", "2"}, {"X-Final", "yes"}};
  struct Case {
    std::string name;
    std::vector<std::string> replies;  // one per request, all on one connection
    std::string path;                  // where the answer comes from
    Foundation::HTTPHeaderFields fields;
  };
  // The first case puts a trailer and then the next status line after a redirect; both must be
  // dropped. The last case gives the answer's own head, then trailers, one shaped like a status
  // line and one repeating X-Final. The expected fields hold only the head's two lines, so no
  // trailer replaces or joins X-Final.
  const std::vector<Case> cases{
      {"a chunked redirect with a trailer",
       {head("302 Found", "Location: /final\r\nTransfer-Encoding: chunked\r\nX-Hop: h\r\n") +
            "2\r\nno\r\n0\r\nX-Hop-Trailer: t\r\n\r\n",
        answer},
       "/final",
       answerFields},
      {"a redirect without trailers",
       {head("302 Found", "Location: /final\r\nContent-Length: 2\r\nX-Hop: h\r\n") + "no", answer},
       "/final",
       answerFields},
      {"an interim answer", {head("100 Continue", "X-Interim: i\r\n") + answer}, "/first", answerFields},
      {"trailers of the answer, the first like a status line",
       {head("200 OK", "Transfer-Encoding: chunked\r\nX-Final: yes\r\n") +
        "2\r\nok\r\n0\r\nHTTP/1.1 200 OK: x\r\nX-Trailer: t\r\nX-Final: trailer\r\n\r\n"},
       "/first",
       {{"Transfer-Encoding", "chunked"}, {"X-Final", "yes"}}},
  };
  http::Client client;
  for (const auto& c : cases) {
    testing_support::RawReplyServer server(c.replies, true);
    Foundation::URLRequest r(server.base() + "/first");
    r.timeoutInterval = 2;  // a request on another connection goes unanswered
    auto o = fetch(client, r);
    ASSERT_TRUE(o) << c.name;
    ASSERT_TRUE(o->response) << c.name << ": " << errorText(*o);
    EXPECT_EQ(o->response->statusCode, 200) << c.name;
    EXPECT_EQ(o->response->url, server.base() + c.path) << c.name;
    EXPECT_EQ(o->data, "ok") << c.name;
    // The whole map is compared, so any kept hop header, interim header or trailer fails the case.
    EXPECT_EQ(o->response->headerFields, c.fields) << c.name;
  }
}

TEST(HTTPClient, SendsMethodAndBody) {
  LoopbackServer server;
  server.server().Post("/p", [](const httplib::Request&, httplib::Response& res) { res.status = 201; });
  server.start();
  http::Client client;
  Foundation::URLRequest r(server.base() + "/p");
  r.httpMethod = "POST";
  r.httpBody = "a=1&b=2";
  // setValue takes the value first and the header name second.
  r.setValue("application/x-www-form-urlencoded", "Content-Type");
  auto o = fetch(client, r);
  ASSERT_TRUE(o && o->response);
  EXPECT_EQ(o->response->statusCode, 201);
  ASSERT_EQ(server.count(), 1u);
  // The form body reaches the server byte for byte.
  EXPECT_EQ(server.seen()[0].body, "a=1&b=2");
}

TEST(HTTPClient, APostWithoutBodyAnnouncesNoContentType) {
  LoopbackServer server;
  server.server().Post("/p", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  server.start();
  http::Client client;
  Foundation::URLRequest r(server.base() + "/p");
  // No httpBody is set, yet the check below expects Content-Length "0" to be sent, with no
  // Content-Type.
  r.httpMethod = "POST";
  auto o = fetch(client, r);
  ASSERT_TRUE(o && o->response);
  ASSERT_EQ(server.count(), 1u);
  EXPECT_FALSE(server.seen()[0].has("Content-Type"));
  EXPECT_EQ(server.seen()[0].header("Content-Length"), "0");
}

// A line break would let a value end its header line and add lines of its own; a name that is no
// token would be read as another name, or as a name and a value.
TEST(HTTPClient, RefusesALineBreakOrNulInTheMethodOrAHeaderOrANameThatIsNoTokenWithoutConnecting) {
  // A non-blocking listener: accept at the end of each case returns at once, and fails when no
  // connection is queued.
  const auto bound = testing_support::loopbackSocket(8, SOCK_STREAM | SOCK_NONBLOCK);
  const int listener = bound.fd;
  ASSERT_GE(listener, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(bound.port) + "/";

  // Cases cover the method, a header value and a header name holding CR, LF or NUL, then names
  // that are no token: a space, a colon, a whole header line, an empty name, and non-ASCII bytes.
  // The NUL value is built with an explicit length, since a plain literal would end at the NUL.
  const std::string notSent = "; the request is not sent";
  struct Case {
    std::string method, name, value, error;
  } cases[] = {
      {"GET", "X-Name", "a\r\nX-Injected: yes",
       "the request header \"X-Name\" holds CR, LF or NUL" + notSent},
      {"GET", "X-Name", "a\nb", "the request header \"X-Name\" holds CR, LF or NUL" + notSent},
      {"GET", "X-Name", "a\rb", "the request header \"X-Name\" holds CR, LF or NUL" + notSent},
      {"GET", "X-Name", std::string("a\0b", 3),
       "the request header \"X-Name\" holds CR, LF or NUL" + notSent},
      {"GET", "X-Name\r\nX-Injected", "yes", "a request header name holds CR, LF or NUL" + notSent},
      {"PUT / HTTP/1.1\r\nX-Injected: yes\r\n", "X-Name", "a",
       "the request method holds CR, LF or NUL" + notSent},
      {"GET", "Bad Name", "v", "a request header name is not an HTTP token" + notSent},
      {"GET", "X-Name:", "v", "a request header name is not an HTTP token" + notSent},
      {"GET", "X-Injected: yes", "", "a request header name is not an HTTP token" + notSent},
      {"GET", "", "v", "a request header name is not an HTTP token" + notSent},
      {"GET", "N\xc3\xa1zev", "v", "a request header name is not an HTTP token" + notSent},
  };
  http::Client client;
  for (const auto& c : cases) {
    Foundation::URLRequest r(url);
    r.httpMethod = c.method;
    r.setValue(c.value, c.name);
    r.timeoutInterval = 1;  // nothing answers on the listener
    auto o = fetch(client, r);
    ASSERT_TRUE(o) << c.error;
    EXPECT_FALSE(o->response) << c.error;
    // The outcome holds an exception pointer; rethrowing it checks both its type and its message,
    // and any other type fails the case.
    try {
      std::rethrow_exception(o->error);
    } catch (const http::TransportError& e) {
      EXPECT_EQ(e.what(), c.error);
    } catch (...) {
      ADD_FAILURE() << "not a transport error: " << c.error;
    }
    // A queued connection here would mean the request was refused only after connecting.
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "a connection was opened: " << c.error;
  }
  ::close(listener);
}

// As the platform does: 301, 302 and 303 turn a POST into a GET without its body; 307 and 308
// send the POST again with it.
TEST(HTTPClient, RedirectedPostChangesMethodOnlyWhereThePlatformDoes) {
  LoopbackServer server;
  // Each status gets its own POST route, and every one redirects to /to.
  for (int status : {301, 302, 303, 307, 308}) {
    server.server().Post("/post" + std::to_string(status),
                         [status](const httplib::Request&, httplib::Response& res) {
                           res.status = status;
                           res.set_header("Location", "/to");
                         });
  }
  // Echoes the method and body, so the outcome shows what the redirected request carried.
  auto answer = [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.method + " " + req.body, "text/plain");
  };
  server.server().Get("/to", answer);
  server.server().Post("/to", answer);
  server.start();
  http::Client client;
  struct Case {
    int status;
    std::string expected;
  } cases[] = {{301, "GET "}, {302, "GET "}, {303, "GET "}, {307, "POST a=1"}, {308, "POST a=1"}};
  for (const auto& c : cases) {
    Foundation::URLRequest r(server.base() + "/post" + std::to_string(c.status));
    r.httpMethod = "POST";
    r.httpBody = "a=1";
    auto o = fetch(client, r);
    ASSERT_TRUE(o && o->response) << c.status;
    EXPECT_EQ(o->response->statusCode, 200) << c.status;
    EXPECT_EQ(o->data, c.expected) << c.status;
  }
  // A body alone does not change the method.
  Foundation::URLRequest get(server.base() + "/to");
  get.httpBody = "b=2";
  auto o = fetch(client, get);
  ASSERT_TRUE(o && o->response);
  EXPECT_EQ(server.seen().back().method, "GET");
  // 3 is the length of "b=2", so the body went out with the GET.
  EXPECT_EQ(server.seen().back().header("Content-Length"), "3");
}

TEST(HTTPClient, TransportFailuresAreErrorsNeverResponses) {
  http::Client client;
  auto refused = fetch(
      client,
      Foundation::URLRequest("http://127.0.0.1:" + std::to_string(testing_support::refusedPort()) + "/"));
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->response);
  EXPECT_EQ(transportCode(*refused), 7);  // could not connect

  // Only http and https are spoken, also after a redirect.
  auto file = fetch(client, Foundation::URLRequest("file:///etc/passwd"));
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->response);
  // A refused scheme yields no data as well as no response.
  EXPECT_TRUE(file->data.empty());
}

TEST(HTTPClient, RefusesAServerWhosePeerCannotBeVerified) {
  // The pid in the name keeps test runs at the same time from sharing one directory.
  auto dir = std::filesystem::temp_directory_path() / ("quillmere-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto cert = (dir / "cert.pem").string();
  auto key = (dir / "key.pem").string();
  std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
      "subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  LoopbackServer server(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()));
  server.server().Get(
      "/", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
  server.start();
  http::Client client;
  auto o = fetch(client, Foundation::URLRequest(server.base("https") + "/"));
  // Removed before the asserts, so a failing ASSERT does not leave the key on disk.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->response);
  EXPECT_TRUE(o->data.empty());
  EXPECT_EQ(transportCode(*o), 60);  // peer certificate cannot be authenticated
}

TEST(HTTPClient, IdleTimeoutEndsAStalledTransfer) {
  std::atomic<bool> release{false};
  LoopbackServer server;
  // The handler sleeps up to 100 × 50 ms = 5 s unless released, far past the one-second
  // timeoutInterval.
  server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    for (int i = 0; i < 100 && !release; ++i) std::this_thread::sleep_for(50ms);
    res.set_content("late", "text/plain");
  });
  server.start();
  http::Client client;
  Foundation::URLRequest r(server.base() + "/slow");
  r.timeoutInterval = 1;
  auto o = fetch(client, r);
  // Released so the handler returns and the server can stop without waiting out the full 5 s.
  release = true;
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->response);
  EXPECT_EQ(transportCode(*o), 28);  // timed out
}

// A byte every few milliseconds never stalls; the transfer's own limit ends it.
TEST(HTTPClient, TransferLimitEndsATrickleThatNeverStalls) {
  std::atomic<bool> aborted{false};
  LoopbackServer server;
  server.serveSlowStream("/stream", aborted);
  server.start();
  http::Configuration configuration;
  // Bounds the whole transfer; the slow stream's steady trickle means the idle timeout never
  // fires.
  configuration.transferTimeout = 1s;
  http::Client client(configuration);
  auto o = fetch(client, Foundation::URLRequest(server.base() + "/stream"));
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->response);
  EXPECT_EQ(transportCode(*o), 28);  // timed out
}

// A round of the worker that throws, round after round: the transfers it holds and those handed
// to it end with the fault, which the console shows once, and the worker waits instead of spinning.
TEST(HTTPClient, AFaultOfTheWorkerFailsTheTransfersInFlightAndLaterOnesWork) {
  const std::string failed = "the HTTP client failed: the worker broke";
  std::atomic<bool> breaking{false};
  std::atomic<int> brokenRounds{0};
  http::Configuration configuration;
  // Runs on every worker round and throws only while breaking is set.
  configuration.workerRoundHookForTesting = [&] {
    if (!breaking) return;
    ++brokenRounds;
    throw std::runtime_error("the worker broke");
  };
  std::atomic<bool> aborted{false};
  LoopbackServer server;
  server.serveSlowStream("/stream", aborted);
  server.server().Get(
      "/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  server.start();
  http::Client client(configuration);
  std::vector<http::Outcome> outcomes;
  auto collect = [&](http::Outcome o) { outcomes.push_back(std::move(o)); };

  client.send(Foundation::URLRequest(server.base() + "/stream"), Queue::main(), collect);
  // Waits until the stream request has reached the server, so it is in flight when the worker
  // starts breaking.
  ASSERT_TRUE(Queue::main().runUntil([&] { return server.count() == 1; }, 5s));
  ::testing::internal::CaptureStderr();
  breaking = true;
  client.send(Foundation::URLRequest(server.base() + "/ok"), Queue::main(), collect);
  // The two outcomes are the stream already in flight and the /ok handed to the worker while it
  // breaks.
  const bool twoEnded = Queue::main().runUntil([&] { return outcomes.size() == 2; }, 5s);
  // Another round, woken by a new transfer, breaks again.
  client.send(Foundation::URLRequest(server.base() + "/ok"), Queue::main(), collect);
  const bool thirdEnded = Queue::main().runUntil([&] { return outcomes.size() == 3; }, 5s);
  // Rounds counted over 300 ms with no new work: more than two would mean the worker loops without
  // waiting.
  const int roundsBefore = brokenRounds;
  Queue::main().runFor(300ms);
  const int idleRounds = brokenRounds - roundsBefore;
  const std::string console = ::testing::internal::GetCapturedStderr();
  // Cleared before the asserts, so the fetch at the end runs on a working worker.
  breaking = false;

  ASSERT_TRUE(twoEnded && thirdEnded);
  for (const auto& o : outcomes) {
    EXPECT_FALSE(o.response);
    EXPECT_EQ(errorText(o), failed);
  }
  EXPECT_GE(roundsBefore, 2);
  EXPECT_LE(idleRounds, 2) << "the worker spins";
  EXPECT_NE(console.find(failed), std::string::npos) << console;
  // Equal first and last positions mean the message appears once, despite several broken rounds.
  EXPECT_EQ(console.find(failed), console.rfind(failed)) << console;
  EXPECT_TRUE(Queue::main().runUntil([&] { return aborted.load(); }, 5s)) << "the stream goes on";

  // The same client serves a new request once the worker stops breaking.
  auto later = fetch(client, Foundation::URLRequest(server.base() + "/ok"));
  ASSERT_TRUE(later && later->response) << errorText(*later);
  EXPECT_EQ(later->data, "ok");
}

TEST(HTTPClient, CancelAbortsTheTransferAndDropsItsCompletion) {
  std::atomic<bool> aborted{false};
  LoopbackServer server;
  server.serveSlowStream("/stream", aborted);
  server.start();
  http::Client client;
  bool called = false;
  // send returns the task handle that is cancelled below.
  auto task = client.send(Foundation::URLRequest(server.base() + "/stream"), Queue::main(),
                          [&](http::Outcome) { called = true; });
  ASSERT_TRUE(Queue::main().runUntil([&] { return server.count() == 1; }, 5s));
  // A short pause so the transfer is under way before it is cancelled.
  std::this_thread::sleep_for(50ms);
  task->cancel();
  EXPECT_TRUE(Queue::main().runUntil([&] { return aborted.load(); }, 5s));
  // Pumps the queue a little longer, so a completion that was still queued would run and set
  // called.
  Queue::main().runFor(50ms);
  EXPECT_FALSE(called);
  EXPECT_TRUE(task->isCancelled());
}

}  // namespace

/*
 * Runs TopShelfMX7Service.fetchNewDubbed end to end against loopback HTTP servers. It checks the
 * query and headers sent, how status codes and bodies become records or errors, the single resend
 * after a transport failure, cancellation, and that the token stays out of stdout logs. Each
 * publisher is subscribed through collect, which fills an Outcome. The main dispatch queue is then
 * pumped with runUntil until that outcome is done. Servers are started before pointAt aims the
 * fixture bundle at them. The last two tests call the result builders and error mappers directly,
 * without any network.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "../support/LoopbackServer.hpp"
#include "Fixture.hpp"
#include "Quillmere/networking/CommonErrors.hpp"
#include "Quillmere/networking/TopShelfMX7Service.hpp"
#include "foundation/JSON.hpp"

namespace {

using namespace std::chrono_literals;
using namespace Quillmere;
using Foundation::DispatchQueue;
using networking_fixture::CatalogueBundle;
using testing_support::LoopbackServer;

// Holds what a subscription delivered. value keeps the last value received, error is set only by a
// failed completion, and done is set by either kind of completion.
template <class T>
struct Outcome {
  std::optional<T> value;
  Combine::AnyError error;
  bool done = false;
};

// The completion handler comes first and the value handler second. The caller must hold the
// returned cancellable for as long as it waits on the outcome.
template <class T>
Combine::AnyCancellable collect(const Combine::AnyPublisher<T, Combine::AnyError>& p, Outcome<T>& out) {
  return p.sink(
      [&out](const Combine::Completion<Combine::AnyError>& c) {
        if (!c.isFinished()) out.error = c.error();
        out.done = true;
      },
      [&out](const T& v) { out.value = v; });
}

// Pumps the main queue for at most 30 seconds. On timeout the outcome comes back with done false
// and no value, which the callers' assertions then report.
template <class T>
Outcome<T> await(const Combine::AnyPublisher<T, Combine::AnyError>& p) {
  Outcome<T> out;
  auto c = collect(p, out);
  DispatchQueue::main().runUntil([&] { return out.done; }, 30s);
  return out;
}

// Rethrows the stored exception to learn its type. A null error, or any type other than
// CommonErrors, gives nullopt.
std::optional<CommonErrors::Kind> commonKind(const Combine::AnyError& e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const CommonErrors& c) {
    return c.kind();
  } catch (...) {
  }
  return std::nullopt;
}

// Works like commonKind but only answers whether the error is, or derives from, E.
template <class E>
bool is(const Combine::AnyError& e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const E&) {
    return true;
  } catch (...) {
  }
  return false;
}

// A TCP listener on loopback that closes the first `drops` connections unanswered and answers
// the rest with `body`.
class FlakyServer {
 public:
  FlakyServer(int drops, std::string body) : drops_(drops), body_(std::move(body)) {
    auto bound = testing_support::loopbackSocket(8);
    fd_ = bound.fd;
    port_ = bound.port;
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting down and closing the listening socket makes the blocked accept fail, so serve returns
  // and join can finish.
  ~FlakyServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // connections_ is atomic because the test thread reads it while the serve thread increments it.
  int connections() const { return connections_; }

 private:
  void serve() {
    for (;;) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      // Every accepted connection is counted, including dropped ones. With drops 1, the first
      // connection sees 0 and is closed without a reply, and the second sees 1 and is answered.
      if (connections_++ >= drops_) {
        // The request head is read before replying. Connection: close together with Content-Length
        // lets the client finish reading the body when the socket closes.
        testing_support::readRequestHead(c);
        std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
            std::to_string(body_.size()) + "\r\n\r\n" + body_;
        ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      ::close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  int drops_;
  std::string body_;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// The smallest envelope these tests accept: a total of 7 and an empty hits list, which decodes to
// totalCount 7 and no records.
const std::string envelope = R"({"took":3,"hits":{"total":{"value":7,"relation":"eq"},"hits":[]}})";

class Service : public CatalogueBundle {
 protected:
  // Built on the shared provider, so every request passes through its logger and cache plugins.
  TopShelfMX7Service service{sharedProvider()};
};

// The handler holds each request until a second one has arrived, for up to 10 seconds. Both
// succeeding with arrived at 2 therefore proves the two requests were in flight together, not sent
// one after the other.
TEST_F(Service, BothRequestsGoOutTogetherInTheirWireFormAndDecodeIntoRecords) {
  const std::string body = networking_fixture::fixture("filter_ten_hits.json");
  std::mutex m;
  std::condition_variable both;
  int arrived = 0;
  LoopbackServer server;
  server.server().Get("/api/media/filter/v2/newsDubbed",
                      [&](const httplib::Request&, httplib::Response& res) {
                        // Neither is answered until both have arrived.
                        std::unique_lock lock(m);
                        ++arrived;
                        both.notify_all();
                        // wait_for releases the lock while it waits, which lets the second
                        // request's handler enter and increment arrived.
                        both.wait_for(lock, 10s, [&] { return arrived >= 2; });
                        res.set_content(body, "application/json");
                      });
  server.start();
  pointAt(server.base());

  Outcome<KVRMovieResult> movies, shows;
  auto a = collect(service.fetchNewDubbed(FilterType::movie), movies);
  auto b = collect(service.fetchNewDubbed(FilterType::tvshow), shows);
  DispatchQueue::main().runUntil([&] { return movies.done && shows.done; }, 30s);
  EXPECT_EQ(arrived, 2);
  for (auto* o : {&movies, &shows}) {
    ASSERT_TRUE(o->value) << Foundation::describe(o->error);
    EXPECT_EQ(o->value->data.size(), 10u);
    // The fixture has ten hits, so startIndex 10 equals the number of records decoded, as
    // EnvelopeShapes shows with three records giving 3. The total of 1287 comes from the fixture.
    EXPECT_EQ(o->value->startIndex, 10);
    EXPECT_EQ(o->value->totalCount, 1287);
  }
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  std::set<std::string> targets;
  for (const auto& r : seen) {
    targets.insert(r.target);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("X-Uuid"), networking_fixture::vendorText);
    EXPECT_EQ(r.header("User-Agent"), "com.kvr.quillmere.topshelf/2.5");
    EXPECT_EQ(r.header("Accept-Encoding"), "br;q=1.0, gzip;q=0.9, deflate;q=0.8");
    EXPECT_TRUE(r.body.empty());
  }
  // Parameters appear in alphabetical order, with lang repeated for each language. The two
  // requests differ only in type.
  const std::string query =
      "?access_token=tok-S3CRET-42&days=730&from=0&lang=cs&lang=sk&order=desc&size=10&sort=langDateAdded";
  EXPECT_EQ(targets,
            (std::set<std::string>{"/api/media/filter/v2/newsDubbed" + query + "&type=movie&value=",
                                   "/api/media/filter/v2/newsDubbed" + query + "&type=tvshow&value="}));
}

// Without a token the query has no access_token. Without a vendor identifier no X-Uuid is sent,
// and User-Agent does not start with the app's prefix, because the target then provides no headers
// at all.
TEST_F(Service, WithoutTokenOrVendorTheRequestStillGoes) {
  LoopbackServer server;
  server.server().Get(R"(/api/.*)", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(envelope, "application/json");
  });
  server.start();
  pointAt(server.base());
  bundle->removeInfoValue("CFBundleKVR");
  UIKit::UIDevice::current().setIdentifierForVendorForTesting(std::optional<Foundation::UUID>());
  auto out = await(service.fetchNewDubbed(FilterType::movie));
  ASSERT_TRUE(out.value);
  ASSERT_EQ(server.count(), 1u);
  auto r = server.seen()[0];
  EXPECT_EQ(
      r.target,
      "/api/media/filter/v2/"
      "newsDubbed?days=730&from=0&lang=cs&lang=sk&order=desc&size=10&sort=langDateAdded&type=movie&value=");
  EXPECT_FALSE(r.has("X-Uuid"));
  EXPECT_NE(r.header("User-Agent").rfind("com.kvr.quillmere.topshelf/", 0), 0u);
}

// 403, 404, 500 and 503 become serverNotResponding. 401, 302, 499 and 200 with a valid envelope
// decode normally. A bad body gives a DecodingError whatever the status: an empty 204, text that
// is not JSON, or took sent as a string. Each case makes exactly one request, so no status code is
// retried.
TEST_F(Service, StatusRule) {
  struct Case {
    int status;
    std::string body;
    enum { result, notResponding, decodeError } expect;
  } cases[] = {
      {404, envelope, Case::notResponding},
      {403, envelope, Case::notResponding},
      {500, envelope, Case::notResponding},
      {503, envelope, Case::notResponding},
      {401, envelope, Case::result},
      {302, envelope, Case::result},
      {499, envelope, Case::result},
      {200, envelope, Case::result},
      {204, "", Case::decodeError},
      {401, "not json", Case::decodeError},
      {200, R"({"took":"3","hits":{"total":{"value":7,"relation":"eq"}}})", Case::decodeError},
  };
  for (const auto& c : cases) {
    LoopbackServer server;
    server.server().Get(R"(/api/.*)", [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      // An empty body is not set at all, so the 204 case really has no content.
      if (!c.body.empty()) res.set_content(c.body, "application/json");
    });
    server.start();
    pointAt(server.base());
    auto out = await(service.fetchNewDubbed(FilterType::movie));
    EXPECT_EQ(server.count(), 1u) << c.status;
    switch (c.expect) {
      case Case::result:
        EXPECT_TRUE(out.value && out.value->totalCount == 7) << c.status;
        break;
      case Case::notResponding:
        EXPECT_EQ(commonKind(out.error), CommonErrors::Kind::serverNotResponding) << c.status;
        break;
      case Case::decodeError:
        EXPECT_TRUE(is<Foundation::DecodingError>(out.error)) << c.status << " " << c.body;
        break;
    }
  }
}

// With both connections dropped there are exactly two attempts, and the error is the layer's
// underlying kind wrapping an http::TransportError. With only the first dropped, the resend
// succeeds. The scopes destroy each server before the next pointAt.
TEST_F(Service, ATransportFailureIsSentOnceMore) {
  {
    FlakyServer dropsBoth(2, envelope);
    pointAt(dropsBoth.base());
    auto out = await(service.fetchNewDubbed(FilterType::movie));
    EXPECT_EQ(dropsBoth.connections(), 2);
    ASSERT_TRUE(is<requests::Error>(out.error));
    try {
      std::rethrow_exception(out.error);
    } catch (const requests::Error& e) {
      EXPECT_EQ(e.kind(), requests::Error::Kind::underlying);
      EXPECT_TRUE(is<http::TransportError>(e.underlyingError()));
    }
  }
  {
    FlakyServer dropsFirst(1, envelope);
    pointAt(dropsFirst.base());
    auto out = await(service.fetchNewDubbed(FilterType::movie));
    EXPECT_EQ(dropsFirst.connections(), 2);
    ASSERT_TRUE(out.value);
    EXPECT_EQ(out.value->totalCount, 7);
  }
  // A refused connection also ends in the layer's error.
  pointAt("http://127.0.0.1:" + std::to_string(testing_support::refusedPort()));
  auto refused = await(service.fetchNewDubbed(FilterType::movie));
  EXPECT_TRUE(is<requests::Error>(refused.error));
}

// Waits until the server has seen the request, then cancels. The server's flag shows the transfer
// was aborted. No completion reaches the sink, and the request is not sent again.
TEST_F(Service, CancellingThePipelineAbortsItsTransfer) {
  std::atomic<bool> aborted{false};
  LoopbackServer server;
  server.serveSlowStream(R"(/api/.*)", aborted);
  server.start();
  pointAt(server.base());
  Outcome<KVRMovieResult> out;
  auto c = collect(service.fetchNewDubbed(FilterType::movie), out);
  ASSERT_TRUE(DispatchQueue::main().runUntil([&] { return server.count() == 1; }, 5s));
  c.cancel();
  EXPECT_TRUE(DispatchQueue::main().runUntil([&] { return aborted.load(); }, 5s));
  EXPECT_FALSE(out.done);
  EXPECT_EQ(server.count(), 1u);
}

// The redirect carries the token in Location, both as access_token and after an encoded name. The
// final handler echoes it back in X-Echo. The log must name the path, the status and the X-Echo
// header, but not any token, nor the response body, here detected by "took".
TEST_F(Service, TheTokenIsNeverLogged) {
  LoopbackServer server;
  server.server().Get("/api/media/filter/v2/newsDubbed",
                      [&](const httplib::Request& req, httplib::Response& res) {
                        const std::string sent = req.get_param_value("access_token");
                        res.set_redirect("/api/final?access_token=" + sent + "&ACCESS%5FTOKEN%3D" + sent);
                      });
  server.server().Get("/api/final", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Echo", req.get_param_value("access_token"));
    res.set_content(envelope, "application/json");
  });
  server.start();
  ::testing::internal::CaptureStdout();
  pointAt(server.base());
  auto redirected = await(service.fetchNewDubbed(FilterType::movie));
  // A changed token is masked from the next entry on.
  bundle->setInfoValue("CFBundleKVR", "tok-CHANGED-77");
  auto changed = await(service.fetchNewDubbed(FilterType::movie));
  pointAt("http://127.0.0.1:" + std::to_string(testing_support::refusedPort()));
  auto failed = await(service.fetchNewDubbed(FilterType::tvshow));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(redirected.value);
  EXPECT_TRUE(changed.value);
  EXPECT_TRUE(failed.error);
  // Four requests reach the server: a redirect and a final request for each of the two successful
  // fetches. The refused one never arrives.
  EXPECT_EQ(server.count(), 4u);
  EXPECT_NE(out.find("newsDubbed"), std::string::npos);
  EXPECT_NE(out.find("Status Code: 200"), std::string::npos);
  EXPECT_NE(out.find("X-Echo"), std::string::npos) << out;
  EXPECT_EQ(out.find(networking_fixture::token), std::string::npos) << out;
  EXPECT_EQ(out.find("S3CRET"), std::string::npos) << out;
  EXPECT_EQ(out.find("CHANGED"), std::string::npos) << out;
  EXPECT_EQ(out.find("\"took\""), std::string::npos) << out;
}

TEST_F(Service, ASettingWithALineBreakFailsTheRequestAndNothingIsSent) {
  LoopbackServer server;
  server.server().Get(R"(/api/.*)", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(envelope, "application/json");
  });
  server.start();
  pointAt(server.base());
  // The carriage return and line feed put a line break in the User-Agent value, so request mapping
  // rejects it before anything is sent.
  bundle->setInfoValue("KVRUserAgentPrefix", "ua\r\nX-Injected: yes\r\n");
  ::testing::internal::CaptureStdout();
  auto out = await(service.fetchNewDubbed(FilterType::movie));
  std::string logged = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(server.count(), 0u);
  const std::string text =
      "The header field \"User-Agent\" holds a line break or NUL; the request was not sent.";
  try {
    ASSERT_TRUE(out.error);
    std::rethrow_exception(out.error);
  } catch (const requests::Error& e) {
    EXPECT_EQ(e.kind(), requests::Error::Kind::requestMapping);
    EXPECT_EQ(e.localizedDescription(), text);
  } catch (...) {
    ADD_FAILURE() << "not the layer's error";
  }
  // Both attempts are logged as failures; nothing of the value reaches the log.
  const std::string line = "Error calling GET " + server.base() + "/api/media/filter/v2/newsDubbed: " + text;
  const auto first = logged.find(line);
  ASSERT_NE(first, std::string::npos) << logged;
  // The search resumes after the first match, so it finds a second, separate log line.
  EXPECT_NE(logged.find(line, first + 1), std::string::npos) << logged;
  EXPECT_EQ(logged.find("Injected"), std::string::npos) << logged;
}

// A missing inner hits list gives no records. In each case startIndex equals the number of records
// decoded (0, 0, 3), and totalCount comes from hits.total.value.
TEST(ServiceResult, EnvelopeShapes) {
  struct Case {
    std::string body;
    std::size_t records;
    std::int64_t startIndex;
  } cases[] = {
      {R"({"hits":{"total":{"value":7,"relation":"eq"}}})", 0, 0},
      {envelope, 0, 0},
      {R"({"hits":{"total":{"value":9,"relation":"eq"},"hits":[{"_id":"a"},{"_id":"b"},{"_id":"c"}]}})", 3,
       3},
  };
  for (const auto& c : cases) {
    auto result = TopShelfMX7Service::makeMovieResult(Foundation::JSONDecoder().decode<FilterResult>(c.body));
    EXPECT_EQ(result.data.size(), c.records) << c.body;
    EXPECT_EQ(result.startIndex, c.startIndex) << c.body;
  }
  auto three = Foundation::JSONDecoder().decode<FilterResult>(cases[2].body);
  EXPECT_EQ(TopShelfMX7Service::makeMovieResult(three).totalCount, 9);
  // makeMovies on the decoded hits yields the same records that makeMovieResult puts in data.
  auto movies = TopShelfMX7Service::makeMovies(*three.hits.data, three);
  ASSERT_EQ(movies.size(), 3u);
  EXPECT_EQ(movies, TopShelfMX7Service::makeMovieResult(three).data);
}

// catchCommonErrors and mapRequestError must agree on every case. A 401 status becomes
// notLoggedIn. parameterEncoding becomes wrongParameterSentOnServer with the underlying message
// appended. objectMapping becomes objectMappingFailed with the status and data length (3 bytes for
// "abc"). 403, 500 and transport errors pass through unchanged as the layer's error of the same
// kind, so these two mappers do not produce the serverNotResponding seen in StatusRule.
TEST(ErrorMapping, CommonErrorsAndTheLayersErrors) {
  requests::Response r401{401, "", std::nullopt, std::nullopt};
  requests::Response r403{403, "", std::nullopt, std::nullopt};
  requests::Response r200{200, "abc", std::nullopt, std::nullopt};
  auto encoding = std::make_exception_ptr(Foundation::Error("bad value"));
  struct Case {
    requests::Error error;
    std::optional<CommonErrors::Kind> kind;
    std::string text;
  } cases[] = {
      {requests::Error::statusCode(r401), CommonErrors::Kind::notLoggedIn,
       "You should log in if you want play something."},
      {requests::Error::statusCode(r403), std::nullopt, ""},
      {requests::Error::statusCode(requests::Response{500, "", std::nullopt, std::nullopt}), std::nullopt,
       ""},
      {requests::Error::underlying(std::make_exception_ptr(http::TransportError(7, "refused"))), std::nullopt,
       ""},
      {requests::Error::parameterEncoding(encoding), CommonErrors::Kind::wrongParameterSentOnServer,
       "The admin setups wrong parameters for reqeust on server. Please contact the admin. Message: bad "
       "value"},
      {requests::Error::objectMapping(encoding, r200), CommonErrors::Kind::objectMappingFailed,
       "Parsing of the received data failed. Please contact the admin. Message: Status Code: 200, Data "
       "Length: 3"},
  };
  for (const auto& c : cases) {
    Outcome<requests::Response> viaCatch;
    auto p =
        catchCommonErrors(Combine::Fail<requests::Response, requests::Error>(c.error).eraseToAnyPublisher());
    auto sub = collect(p, viaCatch);
    Outcome<requests::Response> viaService;
    auto sub2 = collect(TopShelfMX7Service::mapRequestError(c.error), viaService);
    for (const auto* out : {&viaCatch, &viaService}) {
      EXPECT_EQ(commonKind(out->error), c.kind) << c.text;
      if (c.kind) {
        try {
          std::rethrow_exception(out->error);
        } catch (const CommonErrors& e) {
          EXPECT_EQ(e.errorDescription(), c.text);
          EXPECT_EQ(e.localizedDescription(), c.text);
        }
      } else {
        try {
          std::rethrow_exception(out->error);
        } catch (const requests::Error& e) {
          EXPECT_EQ(e.kind(), c.error.kind());
        } catch (...) {
          ADD_FAILURE() << "not the layer's error";
        }
      }
    }
  }
  // An empty message still keeps the "Message: " suffix, and notLoggedIn has no failure reason.
  EXPECT_EQ(CommonErrors::objectMappingFailed("").errorDescription(),
            "Parsing of the received data failed. Please contact the admin. Message: ");
  EXPECT_EQ(CommonErrors::unownedStatusCode().errorDescription(), "Unowned HTTP Status Code");
  EXPECT_EQ(CommonErrors::serverNotResponding().errorDescription(),
            "Server is not responding, please try agin later");
  EXPECT_FALSE(CommonErrors::notLoggedIn().failureReason());
}

}  // namespace

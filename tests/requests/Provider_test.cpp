/*
 * Tests the requests layer end to end against local servers. `Target` implements `TargetType` from
 * plain fields, and `Endpoint` maps it to a URL and a `URLRequest` or throws a `requests::Error`
 * of a given kind. `Provider` runs each plugin's hooks around the transfer and delivers the
 * `Result` on the main queue, which the `run` helper pumps until an answer comes. Further tests
 * cover cold publishers with retry and cancellation, the `NetworkLoggerPlugin`'s masking and
 * escaping, and requests that fail before sending, where plugins still see the failure.
 */
#include "requests/Provider.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "../support/LoopbackServer.hpp"
#include "foundation/Error.hpp"
#include "requests/NetworkLoggerPlugin.hpp"

namespace {

using namespace std::chrono_literals;
using Foundation::DispatchQueue;
using testing_support::LoopbackServer;
using testing_support::RawReplyServer;

// Each `TargetType` answer comes from a public field, so a test changes just the part it needs.
// The defaults are GET, a plain task, no extra headers and no status validation.
struct Target : requests::TargetType {
  std::string base;
  std::string route;
  requests::Method verb = requests::Method::get;
  requests::Task work = requests::Task::requestPlain();
  std::optional<requests::HTTPHeaders> fields;
  requests::ValidationType validation = requests::ValidationType::none;

  std::string baseURL() const override { return base; }
  std::string path() const override { return route; }
  requests::Method method() const override { return verb; }
  requests::Task task() const override { return work; }
  requests::ValidationType validationType() const override { return validation; }
  std::optional<requests::HTTPHeaders> headers() const override { return fields; }
};

Target target(std::string base, std::string path) {
  Target t;
  t.base = std::move(base);
  t.route = std::move(path);
  return t;
}

// Method-dependent destination with bare repeated keys for lists.
requests::URLEncoding byMethod() {
  return {requests::URLEncoding::Destination::methodDependent,
          requests::URLEncoding::ArrayEncoding::noBrackets};
}

// A base and a path are joined with exactly one slash whether the base ends in one, the path
// starts with one, or both. An empty path leaves the base as it is, and a trailing slash on the
// path stays. "?", "#", a blank and "%" inside the path are escaped, so the path cannot start a
// query or fragment, while ":" and "." stay as written.
TEST(Endpoint, PathIsJoinedWithOneSlashAndEscaped) {
  struct Case {
    const char* base;
    const char* path;
    const char* expected;
  } cases[] = {
      {"https://h.example/api", "/media/1", "https://h.example/api/media/1"},
      {"https://h.example/api/", "/media/1", "https://h.example/api/media/1"},
      {"https://h.example/api", "media/tv/2020-01-01T00:00:00.000Z/program",
       "https://h.example/api/media/tv/2020-01-01T00:00:00.000Z/program"},
      {"https://h.example/api", "", "https://h.example/api"},
      {"https://h.example/api", "stats/analytics?access_token=x",
       "https://h.example/api/stats/analytics%3Faccess_token=x"},
      {"https://h.example/api", "/a b/100%/#", "https://h.example/api/a%20b/100%25/%23"},
      {"https://h.example", "/media/", "https://h.example/media/"},
  };
  for (const auto& c : cases) EXPECT_EQ(requests::url(target(c.base, c.path)), c.expected) << c.path;
}

TEST(Endpoint, TasksBecomeQueryOrBody) {
  // The parameters are given with "b" first, but the output still sorts "a" first.
  requests::Parameters p{{"b", "2"}, {"a", std::vector<std::string>{"x", "y"}}};
  auto with = [&](requests::Method m, requests::ParameterEncoding e,
                  std::string url = "https://h.example/p") {
    requests::Endpoint endpoint{std::move(url), m, requests::Task::requestParameters(p, e), std::nullopt};
    return endpoint.urlRequest();
  };
  auto get = with(requests::Method::get, byMethod(), "https://h.example/p?z=0");
  // The URL's own "z=0" stays in front, and the encoded pairs are appended after "&" without being
  // merged or sorted with it.
  EXPECT_EQ(get.url, "https://h.example/p?z=0&a=x&a=y&b=2");
  EXPECT_FALSE(get.httpBody);

  // With a method-dependent destination, POST moves the pairs into a form body with the form
  // content type and leaves the URL untouched.
  auto post = with(requests::Method::post, byMethod());
  EXPECT_EQ(post.url, "https://h.example/p");
  EXPECT_EQ(post.httpBody, "a=x&a=y&b=2");
  EXPECT_EQ(post.value("content-type"), std::string(requests::URLEncoding::formContentType));

  // A `URLEncoding` built with only a destination uses the bracket form for lists, as the expected
  // URL shows.
  requests::URLEncoding query{requests::URLEncoding::Destination::queryString};
  auto postQuery = with(requests::Method::post, query);
  EXPECT_EQ(postQuery.url, "https://h.example/p?a%5B%5D=x&a%5B%5D=y&b=2");
  EXPECT_FALSE(postQuery.httpBody);

  auto json = with(requests::Method::post, requests::JSONEncoding{});
  EXPECT_EQ(json.httpBody, R"({"a":["x","y"],"b":"2"})");
  EXPECT_EQ(json.value("Content-Type"), "application/json");
  EXPECT_EQ(json.httpMethod, "POST");

  // The composite task sends its first parameters as the JSON body and the last ones in the query.
  requests::Endpoint composite{"https://h.example/p", requests::Method::post,
                               requests::Task::requestCompositeParameters(
                                   {{"u", "v"}}, requests::JSONEncoding{}, {{"access_token", "t"}}),
                               std::nullopt};
  auto both = composite.urlRequest();
  EXPECT_EQ(both.url, "https://h.example/p?access_token=t");
  EXPECT_EQ(both.httpBody, R"({"u":"v"})");
}

// `urlRequest` throws `requests::Error`. An unusable URL gives `requestMapping`. A parameter that
// cannot be written, either invalid UTF-8 under JSON or infinity under URL encoding, gives
// `parameterEncoding`, carrying the cause as `underlyingError`.
TEST(Endpoint, MappingFailuresAreTheLayersError) {
  requests::Endpoint bad{"https://h.example/a b", requests::Method::get, requests::Task::requestPlain(),
                         std::nullopt};
  try {
    bad.urlRequest();
    FAIL();
  } catch (const requests::Error& e) {
    EXPECT_EQ(e.kind(), requests::Error::Kind::requestMapping);
  }
  const std::pair<requests::Parameters, requests::ParameterEncoding> unwritable[] = {
      {{{"k", std::string("\xff")}}, requests::JSONEncoding{}},
      {{{"k", std::numeric_limits<double>::infinity()}}, byMethod()},
  };
  for (const auto& [parameters, encoding] : unwritable) {
    requests::Endpoint badParameters{"https://h.example/p", requests::Method::get,
                                     requests::Task::requestParameters(parameters, encoding), std::nullopt};
    try {
      badParameters.urlRequest();
      FAIL();
    } catch (const requests::Error& e) {
      EXPECT_EQ(e.kind(), requests::Error::Kind::parameterEncoding);
      EXPECT_TRUE(e.underlyingError());
    }
  }
}

TEST(Response, DescriptionGivesStatusAndLength) {
  requests::Response r{404, "abc", std::nullopt, std::nullopt};
  EXPECT_EQ(r.description(), "Status Code: 404, Data Length: 3");
}

// Records what each hook saw, with its name, so the order across plugins shows.
struct Recorder : requests::PluginType {
  std::string name;
  std::vector<std::string>* journal;
  Recorder(std::string n, std::vector<std::string>* j) : name(std::move(n)), journal(j) {}
  // `addValue` appends the plugin's name to X-Chain, so after both plugins have run the header
  // reads "a, b". The `willSend` entries then show that each plugin sees the fully prepared
  // request.
  Foundation::URLRequest prepareRequest(Foundation::URLRequest r,
                                        const requests::TargetType&) const override {
    journal->push_back(name + ".prepare");
    r.addValue(name, "X-Chain");
    return r;
  }
  void willSend(const Foundation::URLRequest& r, const requests::TargetType&) const override {
    journal->push_back(name + ".willSend " + r.value("X-Chain").value_or(""));
  }
  void didReceive(const requests::Result& r, const requests::TargetType&) const override {
    journal->push_back(name + ".didReceive " + (r.isSuccess() ? "ok" : "error"));
  }
  requests::Result process(requests::Result r, const requests::TargetType&) const override {
    journal->push_back(name + ".process");
    return r;
  }
};

// The completion stores the result while `runUntil` pumps the main queue for up to 20 seconds. A
// result delivered on any other queue would never be seen here. On timeout the helper returns
// none.
std::optional<requests::Result> run(const requests::Provider<Target>& provider, const Target& t) {
  std::optional<requests::Result> result;
  provider.request(t, nullptr, [&](const requests::Result& r) { result = r; });
  DispatchQueue::main().runUntil([&] { return result.has_value(); }, 20s);
  return result;
}

class ProviderTest : public ::testing::Test {
 protected:
  // /ok answers 200 with "body" and /fail answers 500 with no content. The server starts before
  // each test.
  void SetUp() override {
    server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("body", "text/plain");
    });
    server.server().Get("/fail", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    server.start();
  }
  LoopbackServer server;
};

TEST_F(ProviderTest, PluginsRunInOrderAroundTheRequestAndTheResultArrivesOnTheMainQueue) {
  std::vector<std::string> journal;
  requests::Provider<Target> provider(
      requests::Provider<Target>::defaultEndpointMapping, requests::Provider<Target>::defaultRequestMapping,
      requests::Provider<Target>::neverStub, nullptr, http::Client::shared(),
      {std::make_shared<Recorder>("a", &journal), std::make_shared<Recorder>("b", &journal)});
  auto t = target(server.base(), "/ok");
  t.fields = requests::HTTPHeaders{{"X-Own", "1"}};
  auto result = run(provider, t);
  ASSERT_TRUE(result && result->isSuccess());
  EXPECT_EQ(result->response().statusCode, 200);
  EXPECT_EQ(result->response().data, "body");
  // Hooks run stage by stage: every prepare, then every `willSend`, then every `didReceive`, then
  // every `process`, each stage in plugin order.
  EXPECT_EQ(journal,
            (std::vector<std::string>{"a.prepare", "b.prepare", "a.willSend a, b", "b.willSend a, b",
                                      "a.didReceive ok", "b.didReceive ok", "a.process", "b.process"}));
  // Exactly one request reached the server, carrying both the chained header and the target's own
  // header.
  ASSERT_EQ(server.count(), 1u);
  EXPECT_EQ(server.seen()[0].header("X-Chain"), "a, b");
  EXPECT_EQ(server.seen()[0].header("X-Own"), "1");
}

// With no validation a 500 still counts as success. With `successCodes` it becomes a `statusCode`
// error that keeps the response.
TEST_F(ProviderTest, StatusIsJudgedOnlyWhenTheTargetAsks) {
  requests::Provider<Target> provider;
  auto t = target(server.base(), "/fail");
  auto plain = run(provider, t);
  ASSERT_TRUE(plain && plain->isSuccess());
  EXPECT_EQ(plain->response().statusCode, 500);

  t.validation = requests::ValidationType::successCodes;
  auto judged = run(provider, t);
  ASSERT_TRUE(judged && !judged->isSuccess());
  EXPECT_EQ(judged->error().kind(), requests::Error::Kind::statusCode);
  EXPECT_EQ(judged->error().response()->statusCode, 500);
}

// A refused connection is an `underlying` error wrapping an `http::TransportError`. A host
// containing a blank fails as `requestMapping` before anything is sent.
TEST_F(ProviderTest, FailuresWithoutAResponseAreUnderlyingOrMappingErrors) {
  requests::Provider<Target> provider;
  auto refused =
      run(provider, target("http://127.0.0.1:" + std::to_string(testing_support::refusedPort()), "/x"));
  ASSERT_TRUE(refused && !refused->isSuccess());
  EXPECT_EQ(refused->error().kind(), requests::Error::Kind::underlying);
  EXPECT_THROW(std::rethrow_exception(refused->error().underlyingError()), http::TransportError);

  auto unmappable = run(provider, target("http://exa mple", ""));
  ASSERT_TRUE(unmappable && !unmappable->isSuccess());
  EXPECT_EQ(unmappable->error().kind(), requests::Error::Kind::requestMapping);
}

TEST_F(ProviderTest, PublisherSendsOncePerSubscriptionAndRetrySendsAgain) {
  requests::Provider<Target> provider;
  auto publisher = provider.requestPublisher(target(server.base(), "/ok"));
  // Building the publisher sends nothing.
  EXPECT_EQ(server.count(), 0u);  // cold: nothing goes out before a subscription

  std::vector<long> statuses;
  int finished = 0;
  // Each subscription makes its own request, so the server is expected to see two.
  auto a = publisher.sink([&](const auto& c) { finished += c.isFinished(); },
                          [&](const requests::Response& r) { statuses.push_back(r.statusCode); });
  auto b = publisher.sink([&](const auto& c) { finished += c.isFinished(); },
                          [&](const requests::Response& r) { statuses.push_back(r.statusCode); });
  DispatchQueue::main().runUntil([&] { return finished == 2; }, 20s);
  EXPECT_EQ(statuses, (std::vector<long>{200, 200}));
  EXPECT_EQ(server.count(), 2u);

  int attempts = 0;
  // Only the endpoint mapping is given, and it counts its calls. `retry(1)` allows one more
  // attempt after the first failure, so the mapping runs twice and the final failure is still
  // `underlying`.
  requests::Provider<Target> counting([&](const Target& t) {
    ++attempts;
    return requests::defaultEndpointMapping(t);
  });
  std::optional<requests::Error> failure;
  auto c =
      counting
          .requestPublisher(target("http://127.0.0.1:" + std::to_string(testing_support::refusedPort()), "/"))
          .retry(1)
          .sink(
              [&](const Combine::Completion<requests::Error>& done) {
                if (!done.isFinished()) failure = done.error();
              },
              [](const requests::Response&) {});
  DispatchQueue::main().runUntil([&] { return failure.has_value(); }, 20s);
  EXPECT_EQ(attempts, 2);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), requests::Error::Kind::underlying);
}

// The test waits until the server has the request, cancels the subscription, and then waits for
// the server's `aborted` flag. Neither the value handler nor the completion handler may run after
// the cancel.
TEST(ProviderCancel, CancellingTheSubscriptionAbortsTheTransfer) {
  std::atomic<bool> aborted{false};
  LoopbackServer server;
  server.serveSlowStream("/stream", aborted);
  server.start();
  requests::Provider<Target> provider;
  bool delivered = false;
  auto c =
      provider.requestPublisher(target(server.base(), "/stream"))
          .sink([&](const auto&) { delivered = true; }, [&](const requests::Response&) { delivered = true; });
  ASSERT_TRUE(DispatchQueue::main().runUntil([&] { return server.count() == 1; }, 5s));
  c.cancel();
  EXPECT_TRUE(DispatchQueue::main().runUntil([&] { return aborted.load(); }, 5s));
  EXPECT_FALSE(delivered);
}

// Three requests go through the default logger, whose output is captured from stdout. The first is
// a GET redirected to a URL holding the token, the second a POST with a JSON body, and the third a
// GET to a refused port. The raw token, the credential's encoded part and any body text must not
// appear anywhere in the output.
TEST(NetworkLogger, MasksTokensAndAuthorizationAndNeverWritesBodies) {
  const std::string token = "T0KEN-s3cret";
  const std::string credential = "Basic dXNlcjpwYXNz";
  LoopbackServer server;
  server.server().Get("/start", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/end?access_token=" + token + "&x=1");
  });
  server.server().Get("/end", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("RESPONSE-BODY", "text/plain");
  });
  server.server().Post("/post", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("RESPONSE-BODY", "text/plain");
  });
  server.start();

  requests::Provider<Target> provider(requests::Provider<Target>::defaultEndpointMapping,
                                      requests::Provider<Target>::defaultRequestMapping,
                                      requests::Provider<Target>::neverStub, nullptr, http::Client::shared(),
                                      {std::make_shared<requests::NetworkLoggerPlugin>()});

  ::testing::internal::CaptureStdout();
  auto redirected = target(server.base(), "/start");
  // The token is sent as a query parameter, so the masking must catch it both in the first URL and
  // in the redirect target.
  redirected.work = requests::Task::requestParameters({{"access_token", token}, {"days", "730"}}, byMethod());
  redirected.fields = requests::HTTPHeaders{{"Authorization", credential}};
  auto a = run(provider, redirected);

  auto posted = target(server.base(), "/post");
  posted.verb = requests::Method::post;
  posted.work = requests::Task::requestParameters({{"note", "REQUEST-BODY"}}, requests::JSONEncoding{});
  auto b = run(provider, posted);

  auto refused = target("http://127.0.0.1:" + std::to_string(testing_support::refusedPort()), "/x");
  refused.work = requests::Task::requestParameters({{"access_token", token}}, byMethod());
  auto c = run(provider, refused);
  std::string out = ::testing::internal::GetCapturedStdout();

  ASSERT_TRUE(a && a->isSuccess());
  ASSERT_TRUE(b && b->isSuccess());
  ASSERT_TRUE(c && !c->isSuccess());
  EXPECT_EQ(out.find(token), std::string::npos) << out;
  EXPECT_EQ(out.find("dXNlcjpwYXNz"), std::string::npos) << out;
  EXPECT_EQ(out.find("BODY"), std::string::npos) << out;
  // What is logged: address with the parameter name kept, headers, method, response, error.
  EXPECT_NE(out.find("access_token=" + std::string(requests::secretMask) + "&days=730"), std::string::npos)
      << out;
  // Accept-Encoding is a header the target never set, so its presence shows the logged headers are
  // the ones actually sent.
  EXPECT_NE(out.find("Accept-Encoding"), std::string::npos);
  EXPECT_NE(out.find("HTTP Request Method: POST"), std::string::npos);
  EXPECT_NE(out.find("Status Code: 200"), std::string::npos);
  EXPECT_NE(out.find("Error calling GET"), std::string::npos);
}

// Without secrets only the access_token parameter is masked. Its name is matched in any letter
// case and through percent-encoding at any depth. Its value is masked up to the next "&", "#",
// ",", blank, backslash or the end of the text, and "access_tokens" does not match.
TEST(NetworkLogger, MaskStopsAtTheEndOfTheValue) {
  struct Case {
    const char* in;
    const char* out;
    // Listed secrets are masked wherever their value appears: raw, as a log escape,
    // percent-encoded at any depth, with "+" for a blank, or in any ASCII case. An encoding cut
    // off at the end of the text, such as a trailing "%2", is left unmasked, and an empty secret
    // is ignored.
    std::vector<std::string> secrets = {};
  } cases[] = {
      {"a?access_token=abc&b=1", "a?access_token=<masked>&b=1"},
      {"a?access_token=abc", "a?access_token=<masked>"},
      {"url: a?access_token=abc, next", "url: a?access_token=<masked>, next"},
      {"x?access_token=&access_token=z#f", "x?access_token=<masked>&access_token=<masked>#f"},
      {"nothing here", "nothing here"},
      // The name in any case, any of its characters or the "=" percent-encoded, once or twice.
      {"a?ACCESS_TOKEN=abc&b=1", "a?ACCESS_TOKEN=<masked>&b=1"},
      {"a?access%5Ftoken=abc&b", "a?access%5Ftoken=<masked>&b"},
      {"a?Access%5ftoken%3Dabc", "a?Access%5ftoken%3D<masked>"},
      {"a?%61ccess_TOKEN%253dabc&b", "a?%61ccess_TOKEN%253d<masked>&b"},
      {"a?access%255Ftoken=abc", "a?access%255Ftoken=<masked>"},
      // ... and with the "%" or the hex digits of an encoding encoded again, at any depth, in any mix.
      {"a?access%25%35%46token%%33%64abc&b", "a?access%25%35%46token%%33%64<masked>&b"},
      {"a?%25%36%31ccess_token%25%32%35%33Dabc", "a?%25%36%31ccess_token%25%32%35%33D<masked>"},
      {"h: access_token=abc\\x1b[0m", "h: access_token=<masked>\\x1b[0m"},  // as escaped for the log
      {"a?access_tokens=abc", "a?access_tokens=abc"},
      // A secret's own value wherever it stands, raw, escaped or percent-encoded, "+" for a blank, in
      // any ASCII case.
      {"x Tok/en Q y", "x <masked> y", {"Tok/en Q"}},
      {"?t=Tok%2Fen%20Q&u", "?t=<masked>&u", {"Tok/en Q"}},
      {"?t=%54ok%2fen+Q", "?t=<masked>", {"Tok/en Q"}},
      {"?t=Tok%252Fen%2520Q", "?t=<masked>", {"Tok/en Q"}},
      {"x TOK/EN Q y", "x <masked> y", {"Tok/en Q"}},
      {"x tok/en q y", "x <masked> y", {"Tok/en Q"}},
      {"x tOK/EN q y", "x <masked> y", {"Tok/en Q"}},
      {"?t=%74OK%2fEN+q", "?t=<masked>", {"Tok/en Q"}},
      {"x Tok/en Q y", "x <masked> y", {"TOK/EN Q"}},
      // ... with the "%" or the hex digits of an encoding encoded again, hex digits in either case, and
      // "+" for a blank encoded too.
      {"?t=%25%35%34ok%%32%66en%2520Q", "?t=<masked>", {"Tok/en Q"}},
      {"?t=Tok%25%32%46en%25%32%35%32%30Q", "?t=<masked>", {"Tok/en Q"}},
      {"?t=%25%35%34ok%2F%65n%2BQ", "?t=<masked>", {"Tok/en Q"}},
      {"?t=%5%2534ok/en Q", "?t=<masked>", {"Tok/en Q"}},
      {"?t=%25%35%34ok%2", "?t=%25%35%34ok%2", {"Tok/en Q"}},
      {"a\\nb or a%0Ab", "<masked> or <masked>", {"a\nb"}},
      {"one two", "<masked> <masked>", {"one", "two", ""}},
      {"empty", "empty", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(requests::maskSecrets(c.in, c.secrets), c.out) << c.in;
}

// Controls and DEL become \xNN escapes, as do \r, \n and \t, which get their short forms. A
// backslash is doubled so it cannot pass for an escape. Valid UTF-8 stays as it is, while a C1
// control and bytes that are not UTF-8 are escaped one byte at a time.
TEST(NetworkLogger, ControlCharactersAreEscaped) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text", "plain text"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"a\r\nForged: line\tz", "a\\r\\nForged: line\\tz"},
      {std::string("n\0l\x7f", 4), "n\\x00l\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"c1 \xc2\x9b"
       "31m",
       "c1 \\xc2\\x9b31m"},                // CSI as a C1 control
      {"bad \xff\xc3", "bad \\xff\\xc3"},  // no UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(requests::escapeControls(c.in), c.out) << c.out;
}

// Fails every request in its preparation hook with an error whose text quotes `text`.
struct Throwing : requests::PluginType {
  std::string text;
  explicit Throwing(std::string t) : text(std::move(t)) {}
  Foundation::URLRequest prepareRequest(Foundation::URLRequest, const requests::TargetType&) const override {
    // The thrown text contains the token, so the logger must mask it inside the error message as
    // well.
    throw Foundation::Error("cannot prepare " + text);
  }
};

TEST(NetworkLogger, TheSecretUnderAnySpellingNeverAppearsAndEachEntryIsOneEscapedLine) {
  const std::string token = "T0KEN-s3cret";
  LoopbackServer server;
  server.server().Get("/upper", [&](const httplib::Request&, httplib::Response& res) {
    // The redirect target carries the token twice, once under an uppercase name and once under a
    // percent-encoded name and "=".
    res.set_redirect("/end?ACCESS_TOKEN=" + token + "&access%5Ftoken%3D" + token);
  });
  server.server().Get("/end", [&](const httplib::Request&, httplib::Response& res) {
    // The response header echoes the token both raw and percent-encoded.
    res.set_header("X-Echo", "token " + token + " or %54%30KEN-s3cret");
    res.set_content("{}", "application/json");
  });
  server.start();
  // `RawReplyServer` answers with exactly these bytes. That lets a header holding ESC, BEL, a bare
  // CR and the raw token reach the client.
  RawReplyServer raw("HTTP/1.1 200 OK\r\nX-Evil: \x1b[2J\x07 bare\rcr\r\nX-Token: " + token +
                     "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");

  std::vector<std::string> entries;
  int asked = 0;
  requests::NetworkLoggerPlugin::Configuration configuration;
  configuration.output = [&](const std::string& entry) { entries.push_back(entry); };
  // Counting the calls shows that the secrets are fetched once for each logged entry.
  configuration.secrets = [&] {
    ++asked;
    return std::vector<std::string>{token};
  };
  auto logger = std::make_shared<requests::NetworkLoggerPlugin>(configuration);
  requests::Provider<Target> provider(
      requests::Provider<Target>::defaultEndpointMapping, requests::Provider<Target>::defaultRequestMapping,
      requests::Provider<Target>::neverStub, nullptr, http::Client::shared(), {logger});

  auto redirected = target(server.base(), "/upper");
  redirected.fields = requests::HTTPHeaders{{"X-Note", "\x1b[31mred\x07"}};
  auto a = run(provider, redirected);
  auto b = run(provider, target(raw.base(), "/raw"));
  // `Throwing` sits before the logger and the path contains the token. This entry comes from a
  // request that fails during preparation.
  requests::Provider<Target> failing(requests::Provider<Target>::defaultEndpointMapping,
                                     requests::Provider<Target>::defaultRequestMapping,
                                     requests::Provider<Target>::neverStub, nullptr, http::Client::shared(),
                                     {std::make_shared<Throwing>(token), logger});
  auto c = run(failing, target(server.base(), "/x/" + token));

  ASSERT_TRUE(a && a->isSuccess());
  ASSERT_TRUE(b && b->isSuccess());
  ASSERT_TRUE(c && !c->isSuccess());
  // The two hits are /upper and the redirect's /end. The raw server has its own count.
  EXPECT_EQ(server.count(), 2u);  // the failed preparation sent nothing
  EXPECT_EQ(asked, static_cast<int>(entries.size()));
  std::string all;
  for (const auto& entry : entries) {
    all += entry + "\n";
    EXPECT_EQ(entry.find(token), std::string::npos) << entry;
    EXPECT_EQ(entry.find("%54%30KEN"), std::string::npos) << entry;
    // No byte below 0x20 and no DEL may appear, so each entry stays on a single line.
    for (char ch : entry) EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f) << entry;
  }
  EXPECT_NE(all.find("ACCESS_TOKEN=<masked>&access%5Ftoken%3D<masked>"), std::string::npos) << all;
  EXPECT_NE(all.find("\\x1b[31mred\\x07"), std::string::npos) << all;
  // libcurl ends a header value at a bare CR; what stays is escaped.
  EXPECT_NE(all.find("\"X-Evil\": \"\\x1b[2J\\x07 bare"), std::string::npos) << all;
  EXPECT_NE(all.find("Error calling GET " + server.base() + "/x/<masked>: cannot prepare <masked>"),
            std::string::npos)
      << all;
}

// Records what the result hooks saw and, when asked, turns a failure into a response.
struct Rescuer : requests::PluginType {
  std::vector<std::string>* journal;
  explicit Rescuer(std::vector<std::string>* j) : journal(j) {}
  // Any failure is replaced by a 299 response. Success passes through unchanged.
  requests::Result process(requests::Result r, const requests::TargetType&) const override {
    journal->push_back(r.isSuccess() ? "rescuer.ok" : "rescuer.error " + r.error().localizedDescription());
    if (r.isSuccess()) return r;
    return requests::Response{299, "rescued", std::nullopt, std::nullopt};
  }
};

// Adds a header whose value would smuggle a second header line.
struct Injecting : requests::PluginType {
  Foundation::URLRequest prepareRequest(Foundation::URLRequest r,
                                        const requests::TargetType&) const override {
    // `setValue` takes the value first and the field name second.
    r.setValue("v\r\nX-Injected: yes", "X-Plugin");
    return r;
  }
};

// Each case fails before sending: a URL that cannot be mapped, a target header whose value holds
// CR, LF or NUL, a header name that is not a token, or a plugin-added header holding CR LF.
TEST_F(ProviderTest, ARequestThatCannotBeBuiltIsNeverSentAndThePluginsSeeItsFailure) {
  struct Case {
    const char* name;
    std::string base;
    requests::HTTPHeaders fields;
    bool injecting = false;
    const char* error = "The header field \"X-Bad\" holds a line break or NUL; the request was not sent.";
  } cases[] = {
      {"not a url", "not a url", {}, false, "The endpoint could not be turned into a URL request."},
      {"CR LF", server.base(), {{"X-Bad", "ua\r\nX-Injected: yes"}}},
      {"LF", server.base(), {{"X-Bad", "ua\nX-Injected: yes"}}},
      {"CR", server.base(), {{"X-Bad", "ua\r"}}},
      {"NUL", server.base(), {{"X-Bad", std::string("ua\0x", 4)}}},
      {"name",
       server.base(),
       {{"X-Bad\r\nX-Injected", "yes"}},
       false,
       "A header field name is not a valid token; the request was not sent."},
      {"name with a blank",
       server.base(),
       {{"X Bad", "yes"}},
       false,
       "A header field name is not a valid token; the request was not sent."},
      {"a plugin's header",
       server.base(),
       {},
       true,
       "The header field \"X-Plugin\" holds a line break or NUL; the request was not sent."},
  };
  // The plugin order is `Recorder`, logger, `Rescuer`, and then `Injecting` when the case asks for
  // it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> journal;
    std::vector<std::string> logged;
    requests::NetworkLoggerPlugin::Configuration configuration;
    configuration.output = [&](const std::string& entry) { logged.push_back(entry); };
    std::vector<std::shared_ptr<const requests::PluginType>> plugins;
    plugins.reserve(4);
    plugins.push_back(std::make_shared<Recorder>("a", &journal));
    plugins.push_back(std::make_shared<requests::NetworkLoggerPlugin>(configuration));
    plugins.push_back(std::make_shared<Rescuer>(&journal));
    if (c.injecting) plugins.push_back(std::make_shared<Injecting>());
    requests::Provider<Target> provider(
        requests::Provider<Target>::defaultEndpointMapping, requests::Provider<Target>::defaultRequestMapping,
        requests::Provider<Target>::neverStub, nullptr, http::Client::shared(), plugins);
    auto t = target(c.base, "/ok");
    t.fields = c.fields;
    auto result = run(provider, t);

    // The result hook's replacement is what the caller gets.
    ASSERT_TRUE(result && result->isSuccess());
    EXPECT_EQ(result->response().statusCode, 299);
    EXPECT_EQ(server.count(), 0u);
    // The target's own bad header and the unmappable URL fail before any prepare hook runs. The
    // plugin's header can only be caught after the prepare hooks, so "a.prepare" appears only in
    // that case. No `willSend` runs in any case, while the failure still reaches `didReceive` and
    // `process`.
    const std::vector<std::string> prepared{"a.prepare"};
    std::vector<std::string> expected = c.injecting ? prepared : std::vector<std::string>{};
    expected.insert(expected.end(),
                    {"a.didReceive error", "a.process", std::string("rescuer.error ") + c.error});
    EXPECT_EQ(journal, expected);
    // The logger writes exactly one entry, the error line naming GET, the base and the error text.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(std::string("Error calling GET ") + c.base), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find(c.error), std::string::npos) << logged[0];
  }
}

}  // namespace

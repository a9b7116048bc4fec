/*
 * Checks what each MX7Request target sends once it passes through the default endpoint mapping:
 * URL, HTTP method and body, both with and without the access token stored under CFBundleKVR in
 * the fixture bundle. It also checks how the target's headers depend on bundle values and the
 * vendor identifier. Tests on the CatalogueBundle fixture first call pointAt to set the base
 * address, then edit bundle info values in place before the requests that should see them. The
 * remaining tests cover the shared provider's plugin order and body formatters, the cache plugin's
 * single change to a request, console masking, and when AccessTokenPlugin calls its token closure.
 */
#include "Quillmere/networking/MX7Request.hpp"

#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

#include "Fixture.hpp"
#include "Quillmere/networking/NetworkingClient.hpp"
#include "requests/Endpoint.hpp"
#include "requests/NetworkLoggerPlugin.hpp"

namespace {

using namespace Quillmere;
using networking_fixture::CatalogueBundle;

// Fixes type, order and paging so that only name and count vary between cases; startIndex 0 and
// offSet 10 reach the wire as from=0 and size=10.
FilterModel model(FilterName name, std::optional<FilterCount> count = std::nullopt) {
  return FilterModel{.name = name,
                     .type = FilterType::movie,
                     .order = FilterOrder::desc,
                     .count = count,
                     .startIndex = 0,
                     .offSet = 10};
}

// The address and body each target goes out with.
struct Wire {
  std::string url;
  std::string method;
  std::optional<std::string> body;
};
// Keeps only URL, method and body of the mapped request, so each case compares what would be sent
// rather than the whole request object.
Wire wire(const MX7Request& r) {
  auto request = requests::defaultEndpointMapping(r).urlRequest();
  return {request.url, request.httpMethod, request.httpBody};
}

class MX7RequestTest : public CatalogueBundle {};

// Each case states its wire form twice. Without a token, filter and azSearch keep their query,
// while tvProgram and findMoviesBy lose all of theirs. azSearch with no count goes to the bare
// base address.
TEST_F(MX7RequestTest, EveryCaseWithAndWithoutToken) {
  pointAt("https://cat.example");
  const std::string b = "https://cat.example/api";
  auto analyticsURL = *Foundation::URL::string("https://x.example/p?q=1");
  struct Case {
    MX7Request target;
    Wire withToken;
    Wire withoutToken;
  } cases[] = {
      {MX7Request::getMedia("m 1"),
       {b + "/media/m%201?access_token=tok-S3CRET-42", "GET"},
       {b + "/media/m%201", "GET"}},
      {MX7Request::getMediaFrom(FilterService::traktWithType, "7"),
       {b + "/media/service/trakt_with_type/7?access_token=tok-S3CRET-42", "GET"},
       {b + "/media/service/trakt_with_type/7", "GET"}},
      {MX7Request::filter(model(FilterName::startsWithSimple)),
       {b + "/media/filter/"
            "startsWithSimple?access_token=tok-S3CRET-42&from=0&order=desc&size=10&type=movie&value=",
        "GET"},
       {b + "/media/filter/startsWithSimple?from=0&order=desc&size=10&type=movie&value=", "GET"}},
      {MX7Request::getStream("9"),
       {b + "/media/9/streams?access_token=tok-S3CRET-42", "GET"},
       {b + "/media/9/streams", "GET"}},
      {MX7Request::azSearch(model(FilterName::genre, FilterCount::countries)),
       {b + "/media/filter/v2/genre/count/"
            "countries?access_token=tok-S3CRET-42&from=0&order=desc&size=10&type=movie&value=",
        "GET"},
       {b + "/media/filter/v2/genre/count/countries?from=0&order=desc&size=10&type=movie&value=", "GET"}},
      {MX7Request::azSearch(model(FilterName::genre)),
       {b + "?access_token=tok-S3CRET-42&from=0&order=desc&size=10&type=movie&value=", "GET"},
       {b + "?from=0&order=desc&size=10&type=movie&value=", "GET"}},
      {MX7Request::setAsPlayed("5"),
       {b + "/media/played/5?access_token=tok-S3CRET-42", "POST"},
       {b + "/media/played/5", "POST"}},
      {MX7Request::tvProgram("ct1", "2024-05-01", 20, 40),
       {b + "/media/tv/2024-05-01T00:00:00.000Z/"
            "program?access_token=tok-S3CRET-42&from=20&size=40&station=ct1",
        "GET"},
       {b + "/media/tv/2024-05-01T00:00:00.000Z/program", "GET"}},
      {MX7Request::analytics(analyticsURL, "play"),
       {b + "/stats/analytics?access_token=tok-S3CRET-42", "POST",
        R"({"a":"play","url":"https://x.example/p?q=1"})"},
       {b + "/stats/analytics", "POST", R"({"a":"play","url":"https://x.example/p?q=1"})"}},
      {MX7Request::findMoviesBy({"s", "c", 3, 4}),
       {b + "/media/filter/v2/custom?access_token=tok-S3CRET-42&config=c&from=3&size=4&sortConfig=s", "GET"},
       {b + "/media/filter/v2/custom", "GET"}},
  };
  // The with-token pass must run first, because the token is removed once before the second pass
  // and never put back.
  for (bool token : {true, false}) {
    if (!token) bundle->removeInfoValue("CFBundleKVR");
    for (const auto& c : cases) {
      const Wire& expected = token ? c.withToken : c.withoutToken;
      auto got = wire(c.target);
      EXPECT_EQ(got.url, expected.url);
      EXPECT_EQ(got.method, expected.method) << expected.url;
      EXPECT_EQ(got.body, expected.body) << expected.url;
      EXPECT_EQ(c.target.validationType(), requests::ValidationType::none);
      EXPECT_TRUE(c.target.sampleData().empty());
    }
  }
}

// Only a stored text counts as a token. An integer, bool, double, array or dictionary gives the
// same URLs as a missing token, including tvProgram's empty query.
TEST_F(MX7RequestTest, OnlyATextIsAToken) {
  pointAt("https://cat.example");
  const std::string b = "https://cat.example/api";
  const Foundation::PropertyList stored[] = {std::int64_t{42}, true, 1.5,
                                             Foundation::PropertyList::Array{"tok"},
                                             Foundation::PropertyList::Dictionary{{"t", "tok"}}};
  for (const auto& value : stored) {
    // Each value replaces the previous one, so every iteration checks one stored type on its own.
    bundle->setInfoValue("CFBundleKVR", value);
    EXPECT_EQ(wire(MX7Request::filter(model(FilterName::newsDubbed))).url,
              b + "/media/filter/v2/newsDubbed?from=0&order=desc&size=10&type=movie&value=");
    EXPECT_EQ(wire(MX7Request::azSearch(model(FilterName::genre, FilterCount::countries))).url,
              b + "/media/filter/v2/genre/count/countries?from=0&order=desc&size=10&type=movie&value=");
    EXPECT_EQ(wire(MX7Request::tvProgram("ct1", "2024-05-01", 20, 40)).url,
              b + "/media/tv/2024-05-01T00:00:00.000Z/program");
  }
}

// Console lines outside the request log are written as its entries are: one line, the token masked.
TEST_F(MX7RequestTest, ConsoleLinesMaskTheTokenAndStayOneLine) {
  // Stdout is captured before logging. The token appears both as a query value and as bare text,
  // and both become <masked>. The newline is escaped to a literal backslash-n, so the entry stays
  // on one line.
  testing::internal::CaptureStdout();
  consoleLog(consoleLine().quote(std::string("failed: https://x/?access_token=") + networking_fixture::token +
                                 "&a=1 " + networking_fixture::token + "\nnext"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "failed: https://x/?access_token=<masked>&a=1 <masked>\\nnext\n");
}

// Headers come as the full pair of X-Uuid and User-Agent or not at all. User-Agent is
// KVRUserAgentPrefix followed by CFBundleShortVersionString. A version that is not text, or a
// missing vendor identifier, removes every header instead of just the one affected.
TEST_F(MX7RequestTest, HeadersAreAllOrNothing) {
  auto target = MX7Request::getMedia("1");
  EXPECT_EQ(target.headers(), (requests::HTTPHeaders{{"X-Uuid", networking_fixture::vendorText},
                                                     {"User-Agent", "com.kvr.quillmere.topshelf/2.5"}}));
  bundle->setInfoValue("KVRUserAgentPrefix", "org.example.app-");
  EXPECT_EQ(target.headers()->at("User-Agent"), "org.example.app-2.5");

  bundle->setInfoValue("CFBundleShortVersionString", std::int64_t{3});
  EXPECT_FALSE(target.headers());
  // The version is restored first, so the next check shows that the missing vendor identifier
  // alone empties the headers.
  bundle->setInfoValue("CFBundleShortVersionString", "2.5");
  UIKit::UIDevice::current().setIdentifierForVendorForTesting(std::optional<Foundation::UUID>());
  EXPECT_FALSE(target.headers());
}

// sharedProvider returns the same instance on every call. Its plugins run in a fixed order: the
// logger first, then the cache plugin.
TEST(SharedProvider, OneProviderWithTheLoggerThenTheCachePlugin) {
  const auto& a = sharedProvider();
  EXPECT_EQ(a.get(), sharedProvider().get());
  ASSERT_EQ(a->plugins().size(), 2u);
  EXPECT_TRUE(dynamic_cast<const requests::NetworkLoggerPlugin*>(a->plugins()[0].get()));
  EXPECT_TRUE(dynamic_cast<const NetworkingClient::CacheablePlugin*>(a->plugins()[1].get()));
  EXPECT_EQ(a->callbackQueue(), nullptr);
  EXPECT_EQ(a->session(), http::Client::shared());

  // The logger's body formatters, which its options never run.
  const auto& logging = dynamic_cast<const requests::NetworkLoggerPlugin&>(*a->plugins()[0]).configuration();
  // Valid UTF-8 passes through unchanged and empty data stays empty. A truncated sequence ("ok
  // \xC3") or bytes that are not UTF-8 give the fixed placeholder instead.
  for (const auto& format : {logging.requestDataFormatter, logging.responseDataFormatter}) {
    ASSERT_TRUE(format);
    EXPECT_EQ(format("{\"n\":\"Pel\xC3\xA9\"}"), "{\"n\":\"Pel\xC3\xA9\"}");
    EXPECT_EQ(format(""), "");
    EXPECT_EQ(format("ok \xC3"), "## Cannot map data to String ##");
    EXPECT_EQ(format("\xFF\xFE"), "## Cannot map data to String ##");
  }

  Foundation::URLRequest r("https://x.example/");
  r.setValue("v", "X-Keep");
  // The cache plugin forces cachePolicy to the reload-ignoring value, whose raw value is 4.
  // Copying the original policy back and comparing equal shows that the X-Keep header and
  // everything else stay untouched.
  auto prepared = NetworkingClient::CacheablePlugin().prepareRequest(r, MX7Request::getMedia("1"));
  EXPECT_EQ(prepared.cachePolicy, Foundation::URLRequest::CachePolicy::reloadIgnoringLocalAndRemoteCacheData);
  EXPECT_EQ(static_cast<int>(prepared.cachePolicy), 4);
  prepared.cachePolicy = r.cachePolicy;
  EXPECT_EQ(prepared, r);
}

// A minimal target whose only varying part is the authorization type each case passes in; it has
// no headers of its own.
struct Authorized : requests::TargetType, AccessTokenAuthorizable {
  AuthorizationType type;
  explicit Authorized(AuthorizationType t) : type(std::move(t)) {}
  AuthorizationType authorizationType() const override { return type; }
  std::string baseURL() const override { return "https://x.example"; }
  std::string path() const override { return ""; }
  requests::Method method() const override { return requests::Method::get; }
  requests::Task task() const override { return requests::Task::requestPlain(); }
  std::optional<requests::HTTPHeaders> headers() const override { return std::nullopt; }
};

// A type of none leaves the request alone without calling the closure. Every other type calls the
// closure and writes "<scheme> <token>", with custom using its own scheme word. A closure
// returning no token adds nothing. An existing Authorization value is kept, and the new one is
// appended after a comma.
TEST(AccessTokenPlugin, AddsTheAuthorizationOnlyWhereDeclared) {
  struct Case {
    AuthorizationType type;
    std::optional<std::string> token;
    std::optional<std::string> existing;
    std::optional<std::string> expected;
    bool closureCalled;
  } cases[] = {
      {AuthorizationType::none(), "t", std::nullopt, std::nullopt, false},
      {AuthorizationType::bearer(), "t", std::nullopt, "Bearer t", true},
      {AuthorizationType::basic(), "t", std::nullopt, "Basic t", true},
      {AuthorizationType::custom("Key"), "t", std::nullopt, "Key t", true},
      {AuthorizationType::custom("Key"), std::nullopt, std::nullopt, std::nullopt, true},
      {AuthorizationType::bearer(), "t", "Old x", "Old x, Bearer t", true},
  };
  for (const auto& c : cases) {
    bool called = false;
    // A fresh plugin and flag in each case mean the flag shows only whether that case's request
    // called the closure.
    AccessTokenPlugin plugin([&] {
      called = true;
      return c.token;
    });
    Foundation::URLRequest r("https://x.example/");
    if (c.existing) r.setValue(*c.existing, "Authorization");
    auto out = plugin.prepareRequest(r, Authorized(c.type));
    EXPECT_EQ(out.value("Authorization"), c.expected);
    EXPECT_EQ(called, c.closureCalled);
  }
  // For an MX7Request target the plugin returns the request unchanged and never asks for a token.
  bool called = false;
  AccessTokenPlugin plugin([&] {
    called = true;
    return std::optional<std::string>("t");
  });
  Foundation::URLRequest r("https://x.example/");
  EXPECT_EQ(plugin.prepareRequest(r, MX7Request::getMedia("1")), r);
  EXPECT_FALSE(called);
}

}  // namespace

/*
 * Checks WSRequest from outside: each case's address, method, parameters and headers, then what a
 * loopback server receives when a Provider sends it, what the logging plugin prints, and how
 * WSStreamModel is filled from XML replies. The Webshare fixture installs a temporary main bundle
 * that holds every header input, and sets a vendor identifier on the current device. send() points
 * the base-URL setting at a fresh loopback server and pumps the main queue until the provider's
 * completion runs. It then returns the one request the server saw and the body delivered. Bundle
 * edits must come before send() or headers(), because the expectations below change with the
 * bundle's current values.
 */
#include "Quillmere/networking/WSRequest.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "../support/LoopbackServer.hpp"
#include "foundation/Bundle.hpp"
#include "foundation/DispatchQueue.hpp"
#include "requests/NetworkLoggerPlugin.hpp"
#include "requests/Provider.hpp"
#include "uikit/UIDevice.hpp"

namespace {

using namespace std::chrono_literals;
using Quillmere::WSRequest;
using Quillmere::WSStreamModel;
using requests::ParameterList;
using requests::Parameters;
using testing_support::LoopbackServer;
using testing_support::SeenRequest;

// The tests expect the X-Uuid header to carry exactly this text, so the identifier parsed from it
// must print back in this same form.
constexpr const char* vendorText = "0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9";
// Not Base64 on purpose: it goes out exactly as stored.
constexpr const char* credential = "us=er:p@ss w%rd";

// The engaged outer optional sets the device's identifier to `identifier` even when that is
// nullopt, meaning "no identifier"; TearDown instead passes an empty outer optional.
void fixVendor(std::optional<Foundation::UUID> identifier) {
  UIKit::UIDevice::current().setIdentifierForVendorForTesting(
      std::optional<std::optional<Foundation::UUID>>(std::in_place, identifier));
}

// Each test gets a main bundle with every header input present, and leaves none behind.
class Webshare : public testing::Test {
 protected:
  void SetUp() override {
    // The directory is named after the running test, so no two tests write into the same bundle
    // directory.
    dir_ = std::filesystem::path(testing::TempDir()) /
           ("ws-bundle-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
    bundle_ = Foundation::Bundle::open(dir_);
    bundle_->setInfoValue("CFBundleIdentifier", "com.kvr.quillmere.topshelf");
    bundle_->setInfoValue("CFBundleShortVersionString", "2.3");
    // Whatever is stored here is sent after "Basic " in the Authorization header, unencoded.
    bundle_->setInfoValue("CFBundleKVR", credential);
    // WSRequest reads its URL setting and header inputs from the main bundle, so this makes the
    // values above the ones in use.
    Foundation::Bundle::setMain(bundle_);
    fixVendor(Foundation::UUID::fromString(vendorText));
  }
  void TearDown() override {
    // Undoes both global overrides, so a later test starts with neither this bundle nor this
    // identifier.
    Foundation::Bundle::setMain(nullptr);
    UIKit::UIDevice::current().setIdentifierForVendorForTesting(std::nullopt);
    std::filesystem::remove_all(dir_);
  }

  // Sends `target` to a loopback server that answers `reply`; returns what the server saw and the
  // body the provider delivered.
  std::pair<SeenRequest, std::string> send(
      const WSRequest& target, std::vector<std::shared_ptr<const requests::PluginType>> plugins = {},
      std::string reply = "<response><status>OK</status></response>") {
    LoopbackServer server;
    // One handler serves every POST under /api/ with the same reply, so any WSRequest case reaches
    // it.
    server.server().Post(R"(/api/.*)", [reply](const httplib::Request&, httplib::Response& res) {
      res.set_content(reply, "text/xml");
    });
    server.start();
    // Set only after start(), because base() carries the port the server was given; requests::url
    // then resolves under the loopback server.
    bundle_->setInfoValue("KVRWebshareBaseURL", server.base() + "/api");

    // neverStub makes the provider do a real transfer over the shared client, so the server sees
    // the actual bytes and headers.
    requests::Provider<WSRequest> provider(requests::Provider<WSRequest>::defaultEndpointMapping,
                                           requests::Provider<WSRequest>::defaultRequestMapping,
                                           requests::Provider<WSRequest>::neverStub, nullptr,
                                           http::Client::shared(), std::move(plugins));
    std::optional<requests::Result> result;
    // The returned transfer is held in a local for the whole wait; the completion only records the
    // result.
    auto transfer = provider.request(target, nullptr, [&](const requests::Result& r) { result = r; });
    // The completion is delivered on the main queue, so the queue is pumped here until it runs or
    // 10 seconds pass.
    EXPECT_TRUE(Foundation::DispatchQueue::main().runUntil([&] { return result.has_value(); }, 10s));
    server.stop();
    const auto seen = server.seen();
    // On failure a default pair is returned, so the caller's expectations fail on empty fields
    // instead of reading a missing result.
    if (!result || !result->isSuccess() || seen.size() != 1) {
      ADD_FAILURE() << "no single response"
                    << (result && !result->isSuccess() ? ": " + result->error().localizedDescription() : "");
      return {};
    }
    return {seen.front(), result->response().data};
  }

  std::filesystem::path dir_;
  std::shared_ptr<Foundation::Bundle> bundle_;
};

TEST_F(Webshare, EveryCaseIsAPostToItsPathUnderTheSetting) {
  // Without the setting, every case falls back to the default base shown in the table below.
  bundle_->removeInfoValue("KVRWebshareBaseURL");
  const Parameters params{{"ident", "abc"}};
  const std::pair<WSRequest, const char*> cases[] = {
      {WSRequest::getSalt("n"), "https://webshare.cz/api/salt/"},
      {WSRequest::getFile(params), "https://webshare.cz/api/file_link/"},
      {WSRequest::getFileSalt(params), "https://webshare.cz/api/file_password_salt/"},
      {WSRequest::login(params), "https://webshare.cz/api/login/"},
      {WSRequest::userData(params), "https://webshare.cz/api/user_data/"},
      {WSRequest::logout(params), "https://webshare.cz/api/logout/"},
  };
  for (const auto& [target, address] : cases) {
    EXPECT_EQ(requests::url(target), address);
    EXPECT_EQ(target.method(), requests::Method::post);
    EXPECT_EQ(target.validationType(), requests::ValidationType::none);
    EXPECT_TRUE(target.sampleData().empty());
    const auto task = target.task();
    ASSERT_FALSE(task.isPlain());
    // getSalt builds its one parameter from the name it is given; every other case sends the
    // dictionary it was built with.
    if (target.kind() == WSRequest::Case::getSalt)
      EXPECT_EQ(task.parameters(), (Parameters{{"username_or_email", "n"}}));
    else
      EXPECT_EQ(task.parameters(), params);  // nothing added or removed
  }
  // A set base URL replaces the default, and the case path and its trailing slash are appended to
  // it as before.
  bundle_->setInfoValue("KVRWebshareBaseURL", "https://ws.example/api");
  EXPECT_EQ(requests::url(WSRequest::logout({})), "https://ws.example/api/logout/");
}

TEST_F(Webshare, GetSaltSendsOneEscapedPairAndTheThreeHeaders) {
  // The name mixes a two-byte UTF-8 sequence with '+' and '@', which form encoding must all
  // escape.
  const auto [seen, body] = send(WSRequest::getSalt("jan.nov\xC3\xA1k+tv@example.cz"));
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/api/salt/");
  // Each UTF-8 byte is percent-escaped on its own, and '+' and '@' become %2B and %40, so a '+' is
  // never read back as a space.
  EXPECT_EQ(seen.body, "username_or_email=jan.nov%C3%A1k%2Btv%40example.cz");
  EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
  EXPECT_EQ(seen.header("X-Uuid"), vendorText);
  // The User-Agent is the bundle identifier and short version joined by an underscore:
  // "com.kvr.quillmere.topshelf" and "2.3" give the value shown.
  EXPECT_EQ(seen.header("User-Agent"), "com.kvr.quillmere.topshelf_2.3");
  EXPECT_EQ(seen.header("Authorization"), std::string("Basic ") + credential);
}

TEST_F(Webshare, LoginSendsItsDictionaryAsAForm) {
  {
    const auto [seen, body] = send(WSRequest::login({{"username_or_email", "u"}, {"password", "p&q"}}));
    EXPECT_EQ(seen.target, "/api/login/");
    // Keys go out sorted, so password comes before username_or_email, and the '&' inside a value
    // is escaped as %26 so it cannot split the pair.
    EXPECT_EQ(seen.body, "password=p%26q&username_or_email=u");
    EXPECT_EQ(seen.header("Authorization"), std::string("Basic ") + credential);
    EXPECT_EQ(seen.header("X-Uuid"), vendorText);
  }
  {
    const Parameters mixed{{"z", true},
                           {"keep", false},
                           {"ids", ParameterList{"a b", 7}},
                           {"opt", Parameters{{"y", "2"}, {"x", "1"}}},
                           {"empty", ParameterList{}},
                           {"ratio", 0.75}};
    const auto [seen, body] = send(WSRequest::login(mixed));
    // Traced: top-level keys are sorted; ids becomes two "ids[]" pairs with the brackets escaped
    // and a space written as %20; false and true become 0 and 1; the nested dictionary becomes
    // opt[x] then opt[y]; the empty list adds nothing; 0.75 is written as is.
    EXPECT_EQ(seen.body, "ids%5B%5D=a%20b&ids%5B%5D=7&keep=0&opt%5Bx%5D=1&opt%5By%5D=2&ratio=0.75&z=1");
  }
}

TEST_F(Webshare, APresetContentTypeIsKept) {
  // Builds the endpoint directly, without sending, so a header can be preset before the URL
  // request is made.
  auto endpoint = requests::defaultEndpointMapping(WSRequest::getSalt("n"));
  endpoint.httpHeaderFields = requests::HTTPHeaders{{"Content-Type", "text/plain"}};
  // The preset Content-Type wins over the form one, but the body is still form-encoded.
  const auto request = endpoint.urlRequest();
  EXPECT_EQ(request.value("Content-Type"), "text/plain");
  EXPECT_EQ(request.httpBody, "username_or_email=n");
}

TEST_F(Webshare, AnyMissingHeaderInputGivesNoHeadersAtAll) {
  // With the full fixture inputs headers are present, so each nullopt below comes from that case's
  // removal alone.
  ASSERT_TRUE(WSRequest::getSalt("n").headers());
  const std::pair<const char*, std::function<void(Foundation::Bundle&)>> cases[] = {
      {"no vendor identifier", [](Foundation::Bundle&) { fixVendor(std::nullopt); }},
      {"no bundle identifier", [](Foundation::Bundle& b) { b.removeInfoValue("CFBundleIdentifier"); }},
      {"no version", [](Foundation::Bundle& b) { b.removeInfoValue("CFBundleShortVersionString"); }},
      {"version not a text",
       [](Foundation::Bundle& b) { b.setInfoValue("CFBundleShortVersionString", std::int64_t{2}); }},
      {"no credential", [](Foundation::Bundle& b) { b.removeInfoValue("CFBundleKVR"); }},
      {"credential not a text", [](Foundation::Bundle& b) { b.setInfoValue("CFBundleKVR", true); }},
      {"no main bundle", [](Foundation::Bundle&) { Foundation::Bundle::setMain(nullptr); }},
  };
  for (const auto& [name, remove] : cases) {
    SCOPED_TRACE(name);
    // SetUp is run again before each case, reopening the same directory and re-setting every
    // input, so only this case's removal is in effect.
    SetUp();
    remove(*bundle_);
    // Three different cases are checked, so a missing input drops the headers whatever the case
    // is.
    for (const auto& target : {WSRequest::getSalt("n"), WSRequest::login({}), WSRequest::logout({})})
      EXPECT_EQ(target.headers(), std::nullopt);
  }
}

TEST_F(Webshare, WithoutTheCredentialNoneOfTheThreeGoesOut) {
  bundle_->removeInfoValue("CFBundleKVR");
  const auto [seen, body] = send(WSRequest::getSalt("n"));
  // With the credential gone none of the three headers is added; the User-Agent is then whatever
  // the client sends by itself.
  EXPECT_FALSE(seen.has("Authorization"));
  EXPECT_FALSE(seen.has("X-Uuid"));
  EXPECT_NE(seen.header("User-Agent"), "com.kvr.quillmere.topshelf_2.3");
  // The form body is still sent without the headers.
  EXPECT_EQ(seen.body, "username_or_email=n");
}

TEST_F(Webshare, TheLoggerNeverShowsTheCredentialOrTheBody) {
  const auto logger = std::make_shared<requests::NetworkLoggerPlugin>();
  // The logger writes to stdout, so stdout is captured across both sends.
  testing::internal::CaptureStdout();
  send(WSRequest::getSalt("who@example.cz"), {logger});
  send(WSRequest::login({{"username_or_email", "who"}, {"password", "hunter2pass"}}), {logger});
  const std::string logged = testing::internal::GetCapturedStdout();
  EXPECT_NE(logged.find("/api/login/"), std::string::npos) << logged;
  // The header name must appear, so the check below proves masking rather than a missing log line.
  EXPECT_NE(logged.find("Authorization"), std::string::npos) << logged;  // logged, but masked
  EXPECT_EQ(logged.find(credential), std::string::npos) << logged;
  // A fragment of the credential is checked too, so a partly masked value would also fail.
  EXPECT_EQ(logged.find("p@ss"), std::string::npos) << logged;
  // The password is sent only in the form body, so its absence shows the body is not logged.
  EXPECT_EQ(logged.find("hunter2pass"), std::string::npos) << logged;
}

struct ReplyCase {
  const char* name;
  const char* xml;
  // Each expectation is an optional, so a missing element is told apart from an empty one.
  std::optional<std::string> status, link, message;
  // gtest prints a parameter with the row's name instead of raw bytes.
  friend void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }
};

class WebshareReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(WebshareReply, FillsThePresentElementsOnly) {
  const ReplyCase& c = GetParam();
  const auto model = xmlmap::Mapper::map<WSStreamModel>(c.xml);
  ASSERT_TRUE(model);
  // The model records the root element's name.
  EXPECT_EQ(model->nodeName, "response");
  EXPECT_EQ(model->status, c.status);
  EXPECT_EQ(model->link, c.link);
  EXPECT_EQ(model->message, c.message);
}

// "all" checks that &amp; is unescaped and that app_version is ignored; "none" checks that an
// unknown element fills nothing. Each row's name becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Replies, WebshareReply,
    testing::Values(ReplyCase{"all",
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><status>OK</status>"
                              "<link>https://free.example/dl/abc?x=1&amp;y=2</link><message>Done</"
                              "message><app_version>30</app_version></response>",
                              "OK", "https://free.example/dl/abc?x=1&y=2", "Done"},
                    ReplyCase{"linkOnly", "<response><link>https://free.example/dl/abc</link></response>",
                              std::nullopt, "https://free.example/dl/abc", std::nullopt},
                    ReplyCase{"statusAndMessage",
                              "<response><status>FATAL</status><message>Bad login</message></response>",
                              "FATAL", std::nullopt, "Bad login"},
                    ReplyCase{"none", "<response><salt>xyz</salt></response>", std::nullopt, std::nullopt,
                              std::nullopt}),
    [](const testing::TestParamInfo<ReplyCase>& row) { return std::string(row.param.name); });

TEST(WebshareReplyErrors, AMalformedReplyIsTheMappersErrorAndNoRecord) {
  std::shared_ptr<WSStreamModel> model;
  // The XML is cut off inside an element, so the mapper throws xmlmap::Error before the assignment
  // runs.
  EXPECT_THROW(model = xmlmap::Mapper::map<WSStreamModel>("<response><status>OK</status><link>https://x"),
               xmlmap::Error);
  // The assignment never happened, so model is still the empty pointer it was declared as.
  EXPECT_FALSE(model);
}

TEST_F(Webshare, AReplyReadFromTheWire) {
  const auto [seen, body] = send(WSRequest::getFile({{"ident", "abc"}}), {},
                                 "<response><status>OK</status><link>https://dl/1</link></response>");
  // getFile sends its dictionary unchanged as the form body.
  EXPECT_EQ(seen.body, "ident=abc");
  // The body here is what the provider delivered over the wire, so this checks the same mapping on
  // a real transfer.
  const auto model = xmlmap::Mapper::map<WSStreamModel>(body);
  EXPECT_EQ(model->status, "OK");
  EXPECT_EQ(model->link, "https://dl/1");
  EXPECT_EQ(model->message, std::nullopt);
}

}  // namespace

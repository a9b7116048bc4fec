/*
 * Turns each catalogue request case into what the request layer asks of a target: a base address,
 * a path, a method, a task with its parameters and encoding, and device headers. path() and task()
 * both visit the case variant with one lambda per alternative, so a new case needs a lambda in
 * each visit before the code compiles. The access token is read again for each task and each log
 * line, never kept here. sharedProvider() turns on console masking and then builds the single
 * provider with a logging plugin and a cache-bypassing plugin.
 */
#include "Quillmere/networking/MX7Request.hpp"

#include <mutex>

#include "Quillmere/networking/NetworkingClient.hpp"
#include "foundation/Bundle.hpp"
#include "foundation/Console.hpp"
#include "foundation/String.hpp"
#include "requests/NetworkLoggerPlugin.hpp"
#include "uikit/UIDevice.hpp"

namespace Quillmere {

namespace {

// Merges the lambdas into one callable whose operator() overloads are chosen by the type of the
// active case; the deduction guide below lets it be written without template arguments.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Parameters go where the HTTP method puts them, lists repeat the key without brackets, and
// Booleans are sent as 1 and 0.
requests::URLEncoding byMethod() {
  return {requests::URLEncoding::Destination::methodDependent,
          requests::URLEncoding::ArrayEncoding::noBrackets, requests::URLEncoding::BoolEncoding::numeric};
}

// Parameters always go in the query string, even on POST, and lists use key[].
requests::URLEncoding inQuery() {
  return {requests::URLEncoding::Destination::queryString, requests::URLEncoding::ArrayEncoding::brackets,
          requests::URLEncoding::BoolEncoding::numeric};
}

// Only the token, or a plain request without it.
requests::Task tokenOnly(requests::URLEncoding encoding) {
  // Without a token the request is still sent, plain and without any parameters.
  auto token = accessToken();
  if (!token) return requests::Task::requestPlain();
  return requests::Task::requestParameters({{"access_token", std::move(*token)}}, encoding);
}

// startsWithSimple has its own unversioned path; every other name goes under v2 by its raw value.
std::string filterPath(const FilterModel& model) {
  if (model.name == FilterName::startsWithSimple) return "/media/filter/startsWithSimple";
  return "/media/filter/v2/" + std::string(Foundation::rawValue(model.name));
}

}  // namespace

std::string MX7Request::baseURL() const {
  return Foundation::infoSetting("KVRCatalogueBaseURL", "https://mx7.kvr.example/api");
}

std::string MX7Request::path() const {
  return std::visit(
      Overloaded{
          [](const GetMedia& c) { return "/media/" + c.mediaID.utf8(); },
          [](const GetMediaFrom& c) {
            return "/media/service/" + std::string(Foundation::rawValue(c.Service)) + "/" + c.mediaID.utf8();
          },
          [](const Filter& c) { return filterPath(c.with); },
          [](const GetStream& c) { return "/media/" + c.mediaID.utf8() + "/streams"; },
          [](const AzSearch& c) -> std::string {
            // Without a count the path is empty, so the request goes to the base address itself.
            if (!c.filter.count) return "";
            // The filter's path is extended with "/count/" and the count's raw value.
            return filterPath(c.filter) + "/count/" + std::string(Foundation::rawValue(*c.filter.count));
          },
          [](const SetAsPlayed& c) { return "/media/played/" + c.mediaID.utf8(); },
          [](const TvProgram& c) { return "media/tv/" + c.date.utf8() + "T00:00:00.000Z" + "/program"; },
          // The token travels in the query: a "?" in the path would be escaped into another address.
          [](const Analytics&) -> std::string { return "stats/analytics"; },
          [](const FindMoviesBy&) -> std::string { return "/media/filter/v2/custom"; },
      },
      case_);
}

requests::Method MX7Request::method() const {
  // Only these two cases POST; every other case is a GET.
  if (std::holds_alternative<SetAsPlayed>(case_) || std::holds_alternative<Analytics>(case_))
    return requests::Method::post;
  return requests::Method::get;
}

requests::Task MX7Request::task() const {
  return std::visit(
      Overloaded{
          [](const GetMedia&) { return tokenOnly(byMethod()); },
          [](const GetMediaFrom&) { return tokenOnly(byMethod()); },
          [](const Filter& c) { return requests::Task::requestParameters(c.with.parameters(), byMethod()); },
          [](const GetStream&) { return tokenOnly(byMethod()); },
          [](const AzSearch& c) {
            // The filter's own parameters are sent; no token is added here.
            return requests::Task::requestParameters(c.filter.parameters(), byMethod());
          },
          [](const SetAsPlayed&) { return tokenOnly(inQuery()); },
          [](const TvProgram& c) {
            // No token means a plain request, so station, from and size are dropped as well; the
            // date travels in the path.
            auto token = accessToken();
            if (!token) return requests::Task::requestPlain();
            return requests::Task::requestParameters({{"access_token", std::move(*token)},
                                                      {"station", c.station.utf8()},
                                                      {"from", c.startIndex},
                                                      {"size", c.offSet}},
                                                     inQuery());
          },
          [](const Analytics& c) {
            // The body holds the address and the "a" text as JSON; the token, when there is one,
            // goes in the query string instead.
            requests::Parameters body{{"url", c.url.absoluteString()}, {"a", c.at.utf8()}};
            requests::Parameters query;
            if (auto token = accessToken()) query.emplace("access_token", std::move(*token));
            // The query is empty only when no token was found, and then a body-only task is used.
            if (query.empty())
              return requests::Task::requestParameters(std::move(body), requests::JSONEncoding{});
            return requests::Task::requestCompositeParameters(std::move(body), requests::JSONEncoding{},
                                                              std::move(query));
          },
          [](const FindMoviesBy& c) {
            // No token means a plain request; otherwise both configs and the page window are
            // encoded according to the method.
            auto token = accessToken();
            if (!token) return requests::Task::requestPlain();
            const auto& f = c.customFilter;
            return requests::Task::requestParameters({{"access_token", std::move(*token)},
                                                      {"sortConfig", f.sortConfig.utf8()},
                                                      {"config", f.config.utf8()},
                                                      {"from", f.startIndex},
                                                      {"size", f.offSet}},
                                                     byMethod());
          },
      },
      case_);
}

std::optional<requests::HTTPHeaders> MX7Request::headers() const {
  // If either the vendor identifier or the bundle's short version is missing, the request gets no
  // extra headers at all.
  auto vendor = UIKit::UIDevice::current().identifierForVendor();
  if (!vendor) return std::nullopt;
  auto bundle = Foundation::Bundle::main();
  auto version = bundle ? bundle->infoString("CFBundleShortVersionString") : std::nullopt;
  if (!version) return std::nullopt;
  return requests::HTTPHeaders{
      {"X-Uuid", vendor->uuidString()},
      {"User-Agent", Foundation::infoSetting("KVRUserAgentPrefix", "com.kvr.quillmere.topshelf/") + *version},
  };
}

namespace {

// A body's UTF-8 text, or a fixed note for bytes that are no UTF-8.
std::string bodyText(const std::string& data) {
  // Valid UTF-8 is returned unchanged; continueUTF8 consumes the continuation bytes after each
  // lead byte, and the first bad sequence swaps the whole text for the note.
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const auto* end = p + data.size();
  while (p < end) {
    const unsigned char b0 = *p++;
    if (b0 >= 0x80 && !Foundation::continueUTF8(b0, p, end)) return "## Cannot map data to String ##";
  }
  return data;
}

// The token is masked however it is spelled, read anew so a changed one is honoured.
std::vector<std::string> secrets() {
  // An empty list when there is no token, so nothing is masked.
  auto token = accessToken();
  return token ? std::vector<std::string>{std::move(*token)} : std::vector<std::string>{};
}

std::shared_ptr<requests::NetworkLoggerPlugin> logger() {
  requests::NetworkLoggerPlugin::Configuration configuration;
  // The function itself is handed over, not its result, so each log entry masks the token as it is
  // at that moment.
  configuration.secrets = secrets;
  configuration.requestDataFormatter = bodyText;
  configuration.responseDataFormatter = bodyText;
  return std::make_shared<requests::NetworkLoggerPlugin>(std::move(configuration));
}

}  // namespace

const std::shared_ptr<MX7Provider>& sharedProvider() {
  // call_once builds the provider exactly once even when threads race on first use. The pointer is
  // never deleted, so the returned reference stays valid during static destruction.
  static std::once_flag once;
  static std::shared_ptr<MX7Provider>* provider = nullptr;
  std::call_once(once, [] {
    // Every console line masks the token from now on, whoever sent the text it quotes: a catalogue
    // may echo it in a title or a genre word.
    Foundation::setConsoleSecrets(secrets);
    provider = new std::shared_ptr<MX7Provider>(
        std::make_shared<MX7Provider>(MX7Provider::defaultEndpointMapping, MX7Provider::defaultRequestMapping,
                                      MX7Provider::neverStub, nullptr, http::Client::shared(),
                                      std::vector<std::shared_ptr<const requests::PluginType>>{
                                          logger(), std::make_shared<NetworkingClient::CacheablePlugin>()}));
  });
  return *provider;
}

Foundation::ConsoleLine consoleLine() {
  // The token is read at call time, so a line made before a token change masks the old one.
  return Foundation::ConsoleLine::masked(secrets());
}

void consoleLog(const Foundation::ConsoleLine& line) {
  Foundation::printLine(line);
}

}  // namespace Quillmere

/*
 * Each log entry starts from a fresh line that carries a timestamp and masks secrets. The finished
 * text of each entry is handed to the configured output. willSend writes three entries: the
 * address, the merged headers with the "Authorization" value masked, and the method. didReceive
 * writes one response entry for a success, or for a failure that carries an HTTP response. A
 * failure then gets one more line naming the target's method, its address and the error's
 * description.
 */
#include "requests/NetworkLoggerPlugin.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>

#include "foundation/Console.hpp"
#include "foundation/String.hpp"
#include "requests/Endpoint.hpp"

namespace requests {

namespace {

// The fields with the "Authorization" value masked.
void quoteHeaders(Foundation::ConsoleLine& line, Foundation::HTTPHeaderFields headers) {
  // The headers parameter is a by-value copy, so only this copy is masked and the request's own
  // fields stay as they are.
  if (auto it = headers.find("Authorization"); it != headers.end()) it->second = secretMask;
  http::quoteHeaderFields(line, headers, "[", "]");
}

}  // namespace

NetworkLoggerPlugin::NetworkLoggerPlugin(Configuration configuration)
    : configuration_(std::move(configuration)) {
  // Calling an empty std::function throws, so without this default every entry would fail.
  if (!configuration_.output)
    configuration_.output = [](const std::string& entry) { Foundation::printLine(entry); };
}

Foundation::ConsoleLine NetworkLoggerPlugin::line() const {
  // The secrets are asked for on every line, so a changed list takes effect at the next entry. An
  // unset callback masks only what the console line masks by itself.
  auto line = Foundation::ConsoleLine::masked(configuration_.secrets ? configuration_.secrets()
                                                                     : std::vector<std::string>{});
  // Flooring to seconds makes %S print whole seconds with no fractional part.
  line.format("Network: [{:%Y-%m-%d %H:%M:%S}] ",
              std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  return line;
}

void NetworkLoggerPlugin::log(const Foundation::ConsoleLine& line) const {
  configuration_.output(line.str());
}

void NetworkLoggerPlugin::willSend(const Foundation::URLRequest& request, const TargetType&) const {
  log(line().append("Request: ").quote(request.url));
  // Headers as they go out: the client's defaults with the request's own over them.
  auto headers = line().append("Request Headers: ");
  quoteHeaders(headers, http::mergedHeaders(request));
  log(headers);
  log(line().append("HTTP Request Method: ").quote(request.httpMethod));
}

void NetworkLoggerPlugin::didReceive(const Result& result, const TargetType& target) const {
  auto logResponse = [&](const Response& response) {
    auto entry = line().append("Response: ");
    // When there is no HTTP response, the entry falls back to "Status Code: N, Data Length: M".
    if (response.response) {
      response.response->describe(entry);
    } else {
      entry.append(response.description());
    }
    log(entry);
  };
  if (result.isSuccess()) {
    logResponse(result.response());
    return;
  }
  const auto& error = result.error();
  // A failure with no response, such as a transport failure, writes only the error line below.
  if (error.response() && error.response()->response) logResponse(*error.response());
  log(line()
          .format("Error calling {} ", Foundation::rawValue(target.method()))
          .quote(url(target))
          .append(": ")
          .quote(error.localizedDescription()));
}

}  // namespace requests

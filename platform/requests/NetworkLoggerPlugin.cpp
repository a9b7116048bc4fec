#include "requests/NetworkLoggerPlugin.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>

#include "requests/Endpoint.hpp"

namespace requests {

namespace {

bool endsValue(char c) {
  return c == '&' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' || c == ',' || c == ')' ||
         c == ']' || c == '}' || static_cast<unsigned char>(c) <= ' ';
}

std::string headersText(Foundation::HTTPHeaderFields headers) {
  if (auto it = headers.find("Authorization"); it != headers.end()) it->second = secretMask;
  std::string out = "[";
  for (const auto& [name, value] : headers) {
    if (out.size() > 1) out += ", ";
    out += fmt::format("\"{}\": \"{}\"", name, value);
  }
  return out + "]";
}

void console(const std::string& entry) {
  std::fputs(entry.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

std::string maskSecrets(std::string_view text) {
  static constexpr std::string_view key = "access_token=";
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (;;) {
    std::size_t found = text.find(key, at);
    if (found == std::string_view::npos) break;
    std::size_t valueStart = found + key.size();
    std::size_t valueEnd = valueStart;
    while (valueEnd < text.size() && !endsValue(text[valueEnd])) ++valueEnd;
    out.append(text.substr(at, valueStart - at));
    out.append(secretMask);
    at = valueEnd;
  }
  out.append(text.substr(at));
  return out;
}

NetworkLoggerPlugin::NetworkLoggerPlugin(Configuration configuration)
    : configuration_(std::move(configuration)) {
  if (!configuration_.output) configuration_.output = console;
}

void NetworkLoggerPlugin::log(std::string_view entry) const {
  auto now = std::chrono::system_clock::now();
  configuration_.output(maskSecrets(fmt::format("Network: [{:%Y-%m-%d %H:%M:%S}] {}",
                                                std::chrono::floor<std::chrono::seconds>(now), entry)));
}

void NetworkLoggerPlugin::willSend(const Foundation::URLRequest& request, const TargetType&) const {
  // Headers as they go out: the client's defaults with the request's own over them.
  log(fmt::format("Request: {}", request.url));
  log(fmt::format("Request Headers: {}", headersText(http::mergedHeaders(request))));
  log(fmt::format("HTTP Request Method: {}", request.httpMethod));
}

void NetworkLoggerPlugin::didReceive(const Result& result, const TargetType& target) const {
  if (result.isSuccess()) {
    const auto& response = result.response();
    if (response.response) {
      log(fmt::format("Response: {}", response.response->description()));
    } else {
      log(fmt::format("Response: {}", response.description()));
    }
    return;
  }
  const auto& error = result.error();
  if (error.response() && error.response()->response) {
    log(fmt::format("Response: {}", error.response()->response->description()));
  }
  log(fmt::format("Error calling {} {}: {}", Foundation::rawValue(target.method()), url(target),
                  error.localizedDescription()));
}

}  // namespace requests

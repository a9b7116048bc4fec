#include "requests/NetworkLoggerPlugin.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "foundation/Console.hpp"
#include "foundation/String.hpp"
#include "requests/Endpoint.hpp"

namespace requests {

namespace {

constexpr std::string_view tokenName = "access_token";

// An escaped control character starts with "\", so it ends a value as the raw one did.
bool endsValue(char c) {
  return c == '&' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' || c == ',' || c == ')' ||
         c == ']' || c == '}' || c == '\\' || static_cast<unsigned char>(c) <= ' ';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

unsigned char lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// Every end at which byte `b` can stand in `text` from `at`: as itself, as the escape of it, as
// "%XX" percent-encoded once or more ("%25XX", ...), or a blank as "+".
void byteEnds(std::string_view text, std::size_t at, unsigned char b, bool ignoreCase,
              std::vector<std::size_t>& ends) {
  if (at >= text.size()) return;
  auto same = [&](unsigned char c) { return ignoreCase ? lower(c) == lower(b) : c == b; };
  const auto c = static_cast<unsigned char>(text[at]);
  if (same(c)) ends.push_back(at + 1);
  if (b == ' ' && c == '+') ends.push_back(at + 1);
  if (c == '\\' && Foundation::isEscaped(b)) {
    std::string form;
    Foundation::appendEscaped(form, b);
    if (text.substr(at).starts_with(form)) ends.push_back(at + form.size());
    if (at + 3 < text.size() && text[at + 1] == 'x') {
      const int hi = hexValue(text[at + 2]), lo = hexValue(text[at + 3]);
      if (hi >= 0 && lo >= 0 && hi * 16 + lo == b) ends.push_back(at + 4);
    }
  }
  if (c == '%') {
    for (std::size_t p = at + 1; p + 1 < text.size(); p += 2) {
      const int hi = hexValue(text[p]), lo = hexValue(text[p + 1]);
      if (hi < 0 || lo < 0) break;
      if (same(static_cast<unsigned char>(hi * 16 + lo))) ends.push_back(p + 2);
      if (hi * 16 + lo != '%') break;  // "%25" may encode the "%" of a further level
    }
  }
}

// The furthest end of `pattern` spelled in `text` from `at` (see byteEnds), or none.
std::optional<std::size_t> spelled(std::string_view text, std::size_t at, std::string_view pattern,
                                   bool ignoreCase) {
  // Every spelling of a byte begins with it, "\\", "%" or (for a blank) "+": most places start none.
  if (at >= text.size() || pattern.empty()) return pattern.empty() ? std::optional(at) : std::nullopt;
  const auto first = static_cast<unsigned char>(text[at]);
  const auto wanted = static_cast<unsigned char>(pattern.front());
  if (first != '\\' && first != '%' && !(wanted == ' ' && first == '+') &&
      (ignoreCase ? lower(first) != lower(wanted) : first != wanted))
    return std::nullopt;
  std::vector<std::size_t> here{at};
  std::vector<std::size_t> next;
  for (char b : pattern) {
    next.clear();
    for (std::size_t p : here) byteEnds(text, p, static_cast<unsigned char>(b), ignoreCase, next);
    if (next.empty()) return std::nullopt;
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    here.swap(next);
  }
  return here.back();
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

}  // namespace

std::string maskSecrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (auto name = spelled(text, i, tokenName, true)) {
      if (auto valueStart = spelled(text, *name, "=", false)) {
        std::size_t valueEnd = *valueStart;
        while (valueEnd < text.size() && !endsValue(text[valueEnd])) ++valueEnd;
        out.append(text.substr(i, *valueStart - i));
        out.append(secretMask);
        i = valueEnd;
        continue;
      }
    }
    std::optional<std::size_t> secretEnd;
    for (const auto& secret : secrets) {
      if (secret.empty()) continue;
      if (auto e = spelled(text, i, secret, false); e && (!secretEnd || *e > *secretEnd)) secretEnd = e;
    }
    if (secretEnd) {
      out.append(secretMask);
      i = *secretEnd;
      continue;
    }
    out += text[i++];
  }
  return out;
}

NetworkLoggerPlugin::NetworkLoggerPlugin(Configuration configuration)
    : configuration_(std::move(configuration)) {
  if (!configuration_.output)
    configuration_.output = [](const std::string& entry) { Foundation::printLine(entry); };
}

void NetworkLoggerPlugin::log(std::string_view entry) const {
  auto now = std::chrono::system_clock::now();
  const auto secrets = configuration_.secrets ? configuration_.secrets() : std::vector<std::string>{};
  // Masked after escaping, so the masks are looked for in the very text that is written.
  configuration_.output(
      maskSecrets(escapeControls(fmt::format("Network: [{:%Y-%m-%d %H:%M:%S}] {}",
                                             std::chrono::floor<std::chrono::seconds>(now), entry)),
                  secrets));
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

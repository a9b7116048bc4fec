/*
 * Builds the URL request an endpoint stands for. url joins a target's base address and path, and
 * defaultEndpointMapping gathers that address with the target's method, task and headers.
 * Endpoint::urlRequest turns the result into a Foundation::URLRequest. It checks the address and
 * every header field before encoding anything, then puts the task's parameters into the query or
 * the body.
 */
#include "requests/Endpoint.hpp"

#include <boost/url.hpp>

namespace requests {

namespace {

// Segment characters and "/": the path keeps its segments, and "?" or "#" cannot end it early.
constexpr auto pathChars = boost::urls::pchars + '/';

// Characters outside pathChars, such as "?", "#" or "%", are percent-escaped; "/" is kept so the
// segments survive.
std::string escapePath(std::string_view path) {
  return boost::urls::encode(path, pathChars);
}

}  // namespace

std::string url(const TargetType& target) {
  std::string base = target.baseURL();
  std::string path = target.path();
  if (path.empty()) return base;
  auto parsed = boost::urls::parse_uri(base);
  // A base that does not parse is left for the request mapping to reject.
  if (!parsed) return base + "/" + escapePath(path);
  boost::urls::url joined(*parsed);
  std::string head(joined.encoded_path());
  while (!head.empty() && head.back() == '/') head.pop_back();
  std::string_view tail(path);
  while (!tail.empty() && tail.front() == '/') tail.remove_prefix(1);
  joined.set_encoded_path(head + "/" + escapePath(tail));
  return std::string(joined.buffer());
}

Endpoint defaultEndpointMapping(const TargetType& target) {
  return Endpoint{url(target), target.method(), target.task(), target.headers()};
}

Foundation::URLRequest defaultRequestMapping(const Endpoint& endpoint) {
  return endpoint.urlRequest();
}

std::optional<Error> headerFieldError(std::string_view name, std::string_view value) {
  if (!Foundation::isHeaderToken(name))
    return Error::invalidHeaderField("A header field name is not a valid token; the request was not sent.");
  if (Foundation::breaksHeaderLine(value))
    return Error::invalidHeaderField("The header field \"" + std::string(name) +
                                     "\" holds a line break or NUL; the request was not sent.");
  return std::nullopt;
}

Foundation::URLRequest Endpoint::urlRequest() const {
  auto parsed = boost::urls::parse_uri(url);
  // The address is parsed once here, so the reparse inside appendQuery can dereference its result
  // unchecked.
  if (!parsed) throw Error::requestMapping(url);
  Foundation::URLRequest request(url);
  request.httpMethod = std::string(Foundation::rawValue(method));
  if (httpHeaderFields) {
    for (const auto& [name, value] : *httpHeaderFields) {
      // Each field is checked before it is set, so one bad field throws and no request comes back.
      if (auto error = headerFieldError(name, value)) throw *error;
      request.setValue(value, name);
    }
  }
  if (task.isPlain()) return request;

  auto appendQuery = [&](const std::string& query) {
    if (query.empty()) return;
    boost::urls::url address(*boost::urls::parse_uri(request.url));
    std::string existing(address.encoded_query());
    // A nonempty existing query is joined with "&"; an empty one, such as a bare "?", is replaced.
    address.set_encoded_query(address.has_query() && !existing.empty() ? existing + "&" + query : query);
    request.url = std::string(address.buffer());
  };
  try {
    // The task's URL parameters are appended first, ahead of any query the encoding adds.
    if (task.urlParameters()) {
      appendQuery(URLEncoding{URLEncoding::Destination::queryString}.queryString(*task.urlParameters()));
    }
    if (const auto* encoding = std::get_if<URLEncoding>(&task.encoding())) {
      std::string query = encoding->queryString(task.parameters());
      if (encoding->encodesParametersInURL(request.httpMethod)) {
        appendQuery(query);
      } else {
        // The default is set only when Content-Type is absent, so a header from the endpoint wins.
        if (!request.value("Content-Type"))
          request.setValue(std::string(URLEncoding::formContentType), "Content-Type");
        request.httpBody = std::move(query);
      }
    } else {
      const auto& json = std::get<JSONEncoding>(task.encoding());
      std::string body = json.body(task.parameters());
      if (!request.value("Content-Type"))
        request.setValue(std::string(JSONEncoding::contentType), "Content-Type");
      request.httpBody = std::move(body);
    }
  } catch (...) {
    // Anything thrown while encoding or appending, whatever its type, is passed on inside
    // Error::parameterEncoding.
    throw Error::parameterEncoding(std::current_exception());
  }
  return request;
}

}  // namespace requests

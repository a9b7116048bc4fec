#pragma once
// An endpoint: the address, method, task and headers one target resolves to, and the default
// mappings from a target to an endpoint and from an endpoint to a URL request.
#include <optional>
#include <string>
#include <string_view>

#include "foundation/URLRequest.hpp"
#include "requests/Response.hpp"
#include "requests/TargetType.hpp"

namespace requests {

struct Endpoint {
  std::string url;
  Method method = Method::get;
  Task task = Task::requestPlain();
  std::optional<HTTPHeaders> httpHeaderFields;

  // The URL request with the task's parameters encoded. Throws Error::requestMapping when the
  // address does not parse or a header field cannot be sent (headerFieldError), and
  // Error::parameterEncoding when the parameters cannot be written.
  Foundation::URLRequest urlRequest() const;
};

// The base address with `path` appended: one "/" between them, and characters a path cannot
// hold (such as "?" or "%") percent-escaped. An empty path leaves the base address unchanged.
std::string url(const TargetType& target);

// None when the field can go out as one header line: its name is a token, its value holds no CR,
// LF or NUL. Otherwise the request-mapping failure that says which field; the value, which may be
// a credential, is never quoted.
std::optional<Error> headerFieldError(std::string_view name, std::string_view value);

Endpoint defaultEndpointMapping(const TargetType& target);
Foundation::URLRequest defaultRequestMapping(const Endpoint& endpoint);

}  // namespace requests

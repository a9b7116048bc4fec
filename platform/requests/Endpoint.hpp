#pragma once
// An endpoint: the address, method, task and headers one target resolves to, and the default
// mappings from a target to an endpoint and from an endpoint to a URL request.
#include <optional>
#include <string>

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
  // address does not parse and Error::parameterEncoding when the parameters cannot be written.
  Foundation::URLRequest urlRequest() const;
};

// The base address with `path` appended: one "/" between them, and characters a path cannot
// hold (such as "?" or "%") percent-escaped. An empty path leaves the base address unchanged.
std::string url(const TargetType& target);

Endpoint defaultEndpointMapping(const TargetType& target);
Foundation::URLRequest defaultRequestMapping(const Endpoint& endpoint);

}  // namespace requests

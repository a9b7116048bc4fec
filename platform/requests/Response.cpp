/*
 * Builds the layer's errors, each with its own kind and message, plus the carried exception and
 * response where that kind has them.
 */
#include "requests/Response.hpp"

#include <fmt/format.h>

namespace requests {

std::string Response::description() const {
  return fmt::format("Status Code: {}, Data Length: {}", statusCode, data.size());
}

Error Error::objectMapping(std::exception_ptr error, Response response) {
  return Error(Kind::objectMapping, "The response could not be mapped to an object.", std::move(error),
               std::move(response));
}

Error Error::parameterEncoding(std::exception_ptr error) {
  return Error(Kind::parameterEncoding, "The request parameters could not be encoded.", std::move(error),
               std::nullopt);
}

Error Error::statusCode(Response response) {
  // No exception is carried here; the rejected status is kept in the response.
  return Error(Kind::statusCode, "The status code is not one the request accepts.", nullptr,
               std::move(response));
}

Error Error::underlying(std::exception_ptr error, std::optional<Response> response) {
  // The text is read before the exception pointer is moved into the error, so it still points at
  // the exception.
  auto message = Foundation::describe(error);
  return Error(Kind::underlying, std::move(message), std::move(error), std::move(response));
}

// The address is left out of the message: its query may carry a credential.
Error Error::requestMapping(std::string) {
  return Error(Kind::requestMapping, "The endpoint could not be turned into a URL request.", nullptr,
               std::nullopt);
}

// This shares the requestMapping kind, so only the message tells a header failure from an address
// failure.
Error Error::invalidHeaderField(std::string reason) {
  return Error(Kind::requestMapping, std::move(reason), nullptr, std::nullopt);
}

}  // namespace requests

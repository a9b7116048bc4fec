#pragma once
// A response of the request layer, and the layer's own error.
#include <exception>
#include <optional>
#include <string>
#include <variant>

#include "foundation/Error.hpp"
#include "foundation/URLRequest.hpp"
#include "http/Client.hpp"

namespace requests {

struct Response {
  long statusCode = 0;
  std::string data;
  std::optional<Foundation::URLRequest> request;
  std::optional<http::HTTPURLResponse> response;

  // "Status Code: N, Data Length: M".
  std::string description() const;
};

class Error : public Foundation::Error {
 public:
  enum class Kind { objectMapping, parameterEncoding, statusCode, underlying, requestMapping };

  // The response could not be mapped to an object.
  static Error objectMapping(std::exception_ptr error, Response response);
  // The parameters could not be encoded into the request.
  static Error parameterEncoding(std::exception_ptr error);
  // The status code lies outside what the target accepts.
  static Error statusCode(Response response);
  // Anything else, typically a transport failure; there may be no response.
  static Error underlying(std::exception_ptr error, std::optional<Response> response = std::nullopt);
  // The endpoint could not be turned into a URL request (its address does not parse).
  static Error requestMapping(std::string url);
  // The request holds a header field that cannot go out as one header line; a request-mapping
  // failure whose text is `reason`.
  static Error invalidHeaderField(std::string reason);

  Kind kind() const { return kind_; }
  // The carried error of objectMapping, parameterEncoding and underlying.
  const std::exception_ptr& underlyingError() const { return error_; }
  const std::optional<Response>& response() const { return response_; }

 private:
  Error(Kind kind, std::string message, std::exception_ptr error, std::optional<Response> response)
      : Foundation::Error(std::move(message)),
        kind_(kind),
        error_(std::move(error)),
        response_(std::move(response)) {}

  Kind kind_;
  std::exception_ptr error_;
  std::optional<Response> response_;
};

// What the plugins see and pass on: a response or the layer's error.
class Result {
 public:
  Result(Response response) : value_(std::move(response)) {}
  Result(Error error) : value_(std::move(error)) {}

  bool isSuccess() const { return std::holds_alternative<Response>(value_); }
  const Response& response() const { return std::get<Response>(value_); }
  const Error& error() const { return std::get<Error>(value_); }

 private:
  std::variant<Response, Error> value_;
};

}  // namespace requests

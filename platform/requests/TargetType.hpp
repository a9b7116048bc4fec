#pragma once
// A request target: everything the provider needs to build one request.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "foundation/Enum.hpp"
#include "requests/ParameterEncoding.hpp"
#include "requests/Parameters.hpp"

namespace requests {

enum class Method { get, post, put, patch, delete_, head, options };

// The status codes a provider accepts as a response; others fail with Error::statusCode.
enum class ValidationType { none, successCodes, successAndRedirectCodes };

using ParameterEncoding = std::variant<URLEncoding, JSONEncoding>;

// What a request sends besides its address and headers.
class Task {
 public:
  static Task requestPlain() { return Task(); }
  static Task requestParameters(Parameters parameters, ParameterEncoding encoding) {
    Task t;
    t.parameters_ = std::move(parameters);
    t.encoding_ = std::move(encoding);
    return t;
  }

  // Body parameters in `bodyEncoding` and, in every case, URL parameters in the query.
  static Task requestCompositeParameters(Parameters bodyParameters, ParameterEncoding bodyEncoding,
                                         Parameters urlParameters) {
    Task t = requestParameters(std::move(bodyParameters), std::move(bodyEncoding));
    t.urlParameters_ = std::move(urlParameters);
    return t;
  }

  bool isPlain() const { return !parameters_.has_value(); }
  const std::optional<Parameters>& urlParameters() const { return urlParameters_; }
  // Only for a task with parameters.
  const Parameters& parameters() const { return *parameters_; }
  const ParameterEncoding& encoding() const { return encoding_; }

 private:
  std::optional<Parameters> parameters_;
  std::optional<Parameters> urlParameters_;
  ParameterEncoding encoding_ = URLEncoding{};
};

using HTTPHeaders = std::map<std::string, std::string>;

class TargetType {
 public:
  virtual ~TargetType() = default;
  // An absolute address text.
  virtual std::string baseURL() const = 0;
  // Appended to the base address's path with one "/" between; empty leaves the address as it is.
  virtual std::string path() const = 0;
  virtual Method method() const = 0;
  virtual std::string sampleData() const { return {}; }
  virtual Task task() const = 0;
  virtual ValidationType validationType() const { return ValidationType::none; }
  virtual std::optional<HTTPHeaders> headers() const = 0;
};

}  // namespace requests

template <>
struct Foundation::EnumTraits<requests::Method> {
  using E = requests::Method;
  static constexpr bool hasRawValues = true;
  static constexpr std::array<Foundation::EnumCase<E>, 7> cases{{
      {E::get, "get", "GET"},
      {E::post, "post", "POST"},
      {E::put, "put", "PUT"},
      {E::patch, "patch", "PATCH"},
      {E::delete_, "delete", "DELETE"},
      {E::head, "head", "HEAD"},
      {E::options, "options", "OPTIONS"},
  }};
};

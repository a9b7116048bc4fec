#pragma once
// How a request carries its parameters: in the URL's query or a form body (URLEncoding), or as a
// JSON body (JSONEncoding).
#include <string>
#include <string_view>

#include "foundation/Error.hpp"
#include "requests/Parameters.hpp"

namespace requests {

// Percent-escapes a query key or value: only ASCII letters, digits and "-._~/?" stay as they are;
// every other byte becomes %XX (uppercase hex).
std::string escape(std::string_view text);

// The parameters could not be written in the chosen encoding.
class ParameterEncodingFailure : public Foundation::Error {
 public:
  using Foundation::Error::Error;
};

struct URLEncoding {
  enum class Destination {
    methodDependent,  // query for GET, HEAD and DELETE; a form body otherwise
    queryString,      // always the query
  };
  enum class ArrayEncoding {
    brackets,    // key[]=a&key[]=b
    noBrackets,  // key=a&key=b
  };
  enum class BoolEncoding {
    numeric,  // 1 / 0
    literal,  // true / false
  };

  Destination destination = Destination::methodDependent;
  ArrayEncoding arrayEncoding = ArrayEncoding::brackets;
  BoolEncoding boolEncoding = BoolEncoding::numeric;

  static constexpr std::string_view formContentType = "application/x-www-form-urlencoded; charset=utf-8";

  // "k=v&k=v": keys ascending, list elements in order, a nested dictionary as key[sub]; a list or
  // dictionary without elements gives no pair. A real is written in its shortest form that reads
  // back the same; throws ParameterEncodingFailure for NaN or an infinity.
  std::string queryString(const Parameters& parameters) const;

  // Whether a request with this method (upper case, as sent) carries the parameters in its URL.
  bool encodesParametersInURL(std::string_view method) const;
};

struct JSONEncoding {
  static constexpr std::string_view contentType = "application/json";

  // The parameters as one compact JSON object, keys ascending, reals as in the URL encoding.
  // Throws ParameterEncodingFailure for a text that is not valid UTF-8 and for NaN or an infinity.
  std::string body(const Parameters& parameters) const;
};

}  // namespace requests

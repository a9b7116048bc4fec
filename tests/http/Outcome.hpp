#pragma once
// What a test reads of a client's outcome.
#include <exception>
#include <string>

#include "http/Client.hpp"

namespace http_test {

// The transport error's text, or what stands in its place.
inline std::string errorText(const http::Outcome& o) {
  if (!o.error) return "(no error)";
  try {
    std::rethrow_exception(o.error);
  } catch (const http::TransportError& e) {
    return e.what();
  } catch (...) {
  }
  return "(no transport error)";
}

// The transport error's code, or -1.
inline int transportCode(const http::Outcome& o) {
  try {
    std::rethrow_exception(o.error);
  } catch (const http::TransportError& e) {
    return e.code();
  } catch (...) {
  }
  return -1;
}

}  // namespace http_test

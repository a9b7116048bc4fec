#pragma once
// The errors of the catalogue requests, and the mapping of the request layer's errors into them.
#include <array>
#include <optional>
#include <string>

#include "combine/Combine.hpp"
#include "foundation/Enum.hpp"
#include "foundation/Error.hpp"
#include "requests/Response.hpp"

namespace Quillmere {

class CommonErrors : public Foundation::Error {
 public:
  enum class Kind {
    objectMappingFailed,
    wrongParameterSentOnServer,
    unownedStatusCode,
    notLoggedIn,
    serverNotResponding
  };

  static CommonErrors objectMappingFailed(std::string description) {
    return CommonErrors(Kind::objectMappingFailed, std::move(description));
  }
  static CommonErrors wrongParameterSentOnServer(std::string description) {
    return CommonErrors(Kind::wrongParameterSentOnServer, std::move(description));
  }
  static CommonErrors unownedStatusCode() { return CommonErrors(Kind::unownedStatusCode, {}); }
  static CommonErrors notLoggedIn() { return CommonErrors(Kind::notLoggedIn, {}); }
  static CommonErrors serverNotResponding() { return CommonErrors(Kind::serverNotResponding, {}); }

  Kind kind() const { return kind_; }
  // The text carried by objectMappingFailed and wrongParameterSentOnServer.
  const std::string& carriedDescription() const { return description_; }

  // Never absent.
  std::optional<std::string> errorDescription() const { return message_; }
  std::optional<std::string> failureReason() const { return std::nullopt; }
  std::optional<std::string> recoverySuggestion() const { return std::nullopt; }
  std::optional<std::string> helpAnchor() const { return std::nullopt; }

 private:
  CommonErrors(Kind kind, std::string description);
  Kind kind_;
  std::string description_;
};

// Declared; nothing raises it.
enum class RequestErrors { requestFailed, httpError, decodeError, noMovies, noDataForRequest, unauthorized };

// The mapping: object mapping -> objectMappingFailed with the response's description; parameter
// encoding -> wrongParameterSentOnServer with the carried error's description; a status-code
// failure with 401 -> notLoggedIn; anything else unchanged.
Combine::AnyError mapToCommonErrors(const requests::Error& error);

template <class Output>
Combine::AnyPublisher<Output, Combine::AnyError> catchCommonErrors(
    const Combine::AnyPublisher<Output, requests::Error>& publisher) {
  return publisher
      .catch_([](const requests::Error& error) {
        return Combine::Fail<Output, Combine::AnyError>(mapToCommonErrors(error));
      })
      .eraseToAnyPublisher();
}

}  // namespace Quillmere

template <>
struct Foundation::EnumTraits<Quillmere::RequestErrors> {
  using E = Quillmere::RequestErrors;
  static constexpr bool hasRawValues = false;
  static constexpr std::array<Foundation::EnumCase<E>, 6> cases{{
      {E::requestFailed, "requestFailed", "requestFailed"},
      {E::httpError, "httpError", "httpError"},
      {E::decodeError, "decodeError", "decodeError"},
      {E::noMovies, "noMovies", "noMovies"},
      {E::noDataForRequest, "noDataForRequest", "noDataForRequest"},
      {E::unauthorized, "unauthorized", "unauthorized"},
  }};
};

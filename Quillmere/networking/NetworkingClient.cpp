/*
 * Holds two request plugins: one overwrites every request's cache policy, and one adds an
 * Authorization header to targets that implement AccessTokenAuthorizable.
 */
#include "Quillmere/networking/NetworkingClient.hpp"

namespace Quillmere {

Foundation::URLRequest NetworkingClient::CacheablePlugin::prepareRequest(Foundation::URLRequest request,
                                                                         const requests::TargetType&) const {
  // Whatever policy the request already had is overwritten.
  request.cachePolicy = Foundation::URLRequest::CachePolicy::reloadIgnoringLocalAndRemoteCacheData;
  return request;
}

std::optional<std::string> AuthorizationType::value() const {
  switch (kind_) {
    case Kind::none:
      return std::nullopt;
    case Kind::basic:
      return "Basic";
    case Kind::bearer:
      return "Bearer";
    case Kind::custom:
      return custom_;
  }
  // Reached only by a kind value outside the enumerators.
  return std::nullopt;
}

Foundation::URLRequest AccessTokenPlugin::prepareRequest(Foundation::URLRequest request,
                                                         const requests::TargetType& target) const {
  // Targets that don't implement AccessTokenAuthorizable pass through unchanged.
  const auto* authorizable = dynamic_cast<const AccessTokenAuthorizable*>(&target);
  if (authorizable == nullptr) return request;
  auto scheme = authorizable->authorizationType().value();
  if (!scheme) return request;
  auto token = tokenClosure_ ? tokenClosure_() : std::nullopt;
  if (!token) return request;
  // Any missing scheme or token returns the request untouched; with bearer and token "abc" the
  // header is "Bearer abc".
  request.addValue(*scheme + " " + *token, "Authorization");
  return request;
}

}  // namespace Quillmere

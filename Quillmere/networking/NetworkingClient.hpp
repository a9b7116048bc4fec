#pragma once
// Request plugins beside the catalogue targets, and the protocols they use.
#include <functional>
#include <optional>
#include <string>

#include "requests/PluginType.hpp"

namespace Quillmere {

// A namespace for the shared provider's plugins; never instantiated.
class NetworkingClient {
 public:
  NetworkingClient() = delete;

  // Makes every request ignore local and remote caches.
  class CacheablePlugin : public requests::PluginType {
   public:
    Foundation::URLRequest prepareRequest(Foundation::URLRequest request,
                                          const requests::TargetType& target) const override;
  };
};

// Declared by the Webshare targets; nothing reads it.
class RequestCacheable {
 public:
  virtual ~RequestCacheable() = default;
  virtual Foundation::URLRequest::CachePolicy cachePolicy() const = 0;
};

class AuthorizationType {
 public:
  enum class Kind { none, basic, bearer, custom };

  static AuthorizationType none() { return AuthorizationType(Kind::none, {}); }
  static AuthorizationType basic() { return AuthorizationType(Kind::basic, {}); }
  static AuthorizationType bearer() { return AuthorizationType(Kind::bearer, {}); }
  static AuthorizationType custom(std::string scheme) {
    return AuthorizationType(Kind::custom, std::move(scheme));
  }

  Kind kind() const { return kind_; }
  // None, "Basic", "Bearer" or the custom text.
  std::optional<std::string> value() const;

 private:
  AuthorizationType(Kind kind, std::string custom) : kind_(kind), custom_(std::move(custom)) {}
  Kind kind_;
  std::string custom_;
};

class AccessTokenAuthorizable {
 public:
  virtual ~AccessTokenAuthorizable() = default;
  virtual AuthorizationType authorizationType() const = 0;
};

// Adds "Authorization: <type> <token>" for targets that declare an authorization type.
class AccessTokenPlugin : public requests::PluginType {
 public:
  using TokenClosure = std::function<std::optional<std::string>()>;

  explicit AccessTokenPlugin(TokenClosure tokenClosure) : tokenClosure_(std::move(tokenClosure)) {}

  const TokenClosure& tokenClosure() const { return tokenClosure_; }

  Foundation::URLRequest prepareRequest(Foundation::URLRequest request,
                                        const requests::TargetType& target) const override;

 private:
  TokenClosure tokenClosure_;
};

}  // namespace Quillmere

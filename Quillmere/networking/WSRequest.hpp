#pragma once
// The Webshare file-hosting API: its request targets (all POST with form parameters) and the
// record its XML replies are read into.
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Quillmere/networking/NetworkingClient.hpp"
#include "requests/Parameters.hpp"
#include "requests/TargetType.hpp"
#include "xmlmap/XMLMapper.hpp"

namespace Quillmere {

class WSRequest : public requests::TargetType, public RequestCacheable {
 public:
  enum class Case { getSalt, getFile, getFileSalt, login, userData, logout };

  static WSRequest getSalt(std::string name) { return WSRequest(Case::getSalt, std::move(name)); }
  static WSRequest getFile(requests::Parameters params) {
    return WSRequest(Case::getFile, std::move(params));
  }
  static WSRequest getFileSalt(requests::Parameters params) {
    return WSRequest(Case::getFileSalt, std::move(params));
  }
  static WSRequest login(requests::Parameters params) { return WSRequest(Case::login, std::move(params)); }
  static WSRequest userData(requests::Parameters with) { return WSRequest(Case::userData, std::move(with)); }
  static WSRequest logout(requests::Parameters with) { return WSRequest(Case::logout, std::move(with)); }

  Case kind() const { return case_; }

  // The setting "KVRWebshareBaseURL", read anew each time.
  std::string baseURL() const override;
  std::string path() const override;
  requests::Method method() const override { return requests::Method::post; }
  requests::Task task() const override;
  requests::ValidationType validationType() const override { return requests::ValidationType::none; }
  // "X-Uuid", "User-Agent" and "Authorization", or none when any of their inputs is missing.
  std::optional<requests::HTTPHeaders> headers() const override;

  // Replies belong to one user's session; none is worth keeping.
  Foundation::URLRequest::CachePolicy cachePolicy() const override {
    return Foundation::URLRequest::CachePolicy::reloadIgnoringLocalAndRemoteCacheData;
  }

 private:
  WSRequest(Case c, std::variant<std::string, requests::Parameters> value)
      : case_(c), value_(std::move(value)) {}

  Case case_;
  std::variant<std::string, requests::Parameters> value_;
};

// One Webshare reply: the texts of the root element's "status", "link" and "message" children.
class WSStreamModel {
 public:
  std::optional<std::string> nodeName;
  std::optional<std::string> status;
  std::optional<std::string> link;
  std::optional<std::string> message;

  static std::shared_ptr<WSStreamModel> make(const xmlmap::Map& /*map*/) {
    return std::make_shared<WSStreamModel>();
  }
  void mapElements(const xmlmap::Map& map);
};

}  // namespace Quillmere

/*
 * Describes the Webshare targets to the request layer: a base address from a setting, a fixed path
 * for each case, and parameters encoded according to the method. Headers carry the device's vendor
 * id, a user agent built from the bundle identifier and version, and the access token as a Basic
 * credential, or are left off entirely.
 */
#include "Quillmere/networking/WSRequest.hpp"

#include "Quillmere/networking/FilterModel.hpp"
#include "foundation/Bundle.hpp"
#include "uikit/UIDevice.hpp"

namespace Quillmere {

std::string WSRequest::baseURL() const {
  return Foundation::infoSetting("KVRWebshareBaseURL", "https://webshare.cz/api");
}

std::string WSRequest::path() const {
  // Each path ends with a slash.
  switch (case_) {
    case Case::getSalt:
      return "/salt/";
    case Case::getFile:
      return "/file_link/";
    case Case::getFileSalt:
      return "/file_password_salt/";
    case Case::login:
      return "/login/";
    case Case::userData:
      return "/user_data/";
    case Case::logout:
      return "/logout/";
  }
  // Reached only by a value outside the declared cases.
  return {};
}

requests::Task WSRequest::task() const {
  requests::Parameters parameters;
  // getSalt holds the login name as a string; every other case holds ready-made parameters, and
  // std::get throws if the held type doesn't match.
  if (case_ == Case::getSalt)
    parameters["username_or_email"] = std::get<std::string>(value_);
  else
    parameters = std::get<requests::Parameters>(value_);
  // POST: a form body; lists as key[], nested entries as key[name], Booleans as 1 and 0.
  requests::URLEncoding encoding;
  encoding.destination = requests::URLEncoding::Destination::methodDependent;
  encoding.arrayEncoding = requests::URLEncoding::ArrayEncoding::brackets;
  encoding.boolEncoding = requests::URLEncoding::BoolEncoding::numeric;
  return requests::Task::requestParameters(std::move(parameters), encoding);
}

std::optional<requests::HTTPHeaders> WSRequest::headers() const {
  // Each lookup below must succeed; the first one that fails drops all the headers, Authorization
  // included.
  const auto vendor = UIKit::UIDevice::current().identifierForVendor();
  if (!vendor) return std::nullopt;
  const auto bundle = Foundation::Bundle::main();
  if (!bundle) return std::nullopt;
  const auto identifier = bundle->bundleIdentifier();
  if (!identifier) return std::nullopt;
  const auto version = bundle->infoString("CFBundleShortVersionString");
  if (!version) return std::nullopt;
  const auto credential = accessToken();
  if (!credential) return std::nullopt;
  // The user agent is the bundle identifier and the short version joined by an underscore.
  return requests::HTTPHeaders{
      {"X-Uuid", vendor->uuidString()},
      {"User-Agent", *identifier + "_" + *version},
      {"Authorization", "Basic " + *credential},
  };
}

void WSStreamModel::mapElements(const xmlmap::Map& map) {
  // Each of the three elements is read into its field as text.
  map.bind(link, "link", xmlmap::StringTransform{});
  map.bind(status, "status", xmlmap::StringTransform{});
  map.bind(message, "message", xmlmap::StringTransform{});
}

}  // namespace Quillmere

#include "foundation/Bundle.hpp"

#include <system_error>

namespace Foundation {

namespace {
std::mutex mainMutex;
std::shared_ptr<Bundle>& mainSlot() {
  static std::shared_ptr<Bundle> bundle;
  return bundle;
}
}  // namespace

Bundle::Bundle(std::filesystem::path url) : url_(std::move(url)) {
  auto info = PropertyList::read(url_ / "Info.plist");
  if (info) {
    if (const auto* dict = info->dictionary()) info_ = *dict;
  }
}

std::shared_ptr<Bundle> Bundle::open(const std::filesystem::path& directory) {
  std::error_code ec;
  if (!std::filesystem::is_directory(directory, ec)) return nullptr;
  auto absolute = std::filesystem::absolute(directory, ec);
  return std::shared_ptr<Bundle>(new Bundle(ec ? directory : absolute.lexically_normal()));
}

std::shared_ptr<Bundle> Bundle::main() {
  std::lock_guard lock(mainMutex);
  return mainSlot();
}

void Bundle::setMain(std::shared_ptr<Bundle> bundle) {
  std::lock_guard lock(mainMutex);
  mainSlot() = std::move(bundle);
}

const PropertyList* Bundle::infoValue(std::string_view key) const {
  if (!info_) return nullptr;
  auto it = info_->find(std::string(key));
  return it == info_->end() ? nullptr : &it->second;
}

std::optional<std::string> Bundle::infoString(std::string_view key) const {
  const PropertyList* v = infoValue(key);
  if (v == nullptr || v->text() == nullptr) return std::nullopt;
  return *v->text();
}

void Bundle::setInfoValue(const std::string& key, PropertyList value) {
  if (!info_) info_.emplace();
  info_->insert_or_assign(key, std::move(value));
}

void Bundle::removeInfoValue(const std::string& key) {
  if (info_) info_->erase(key);
}

std::string infoSetting(std::string_view key, std::string_view fallback) {
  if (auto bundle = Bundle::main()) {
    if (auto text = bundle->infoString(key)) return *text;
  }
  return std::string(fallback);
}

}  // namespace Foundation

/*
 * Resolves named views against a bundle's resources: a colour from the Colors.plist dictionary, an
 * image from a PNG file and a text from the bundle's localized strings. Each one leaves the view
 * empty, or falls back to the key, rather than failing when the bundle, its resource directory or
 * the entry is missing.
 */
#include "ui/Views.hpp"

#include <system_error>

#include "foundation/PropertyList.hpp"

namespace ui {

namespace {
// Accepts a plist number stored as a real or as an integer, so "red": 1 and "red": 1.0 both give
// 1.0. A missing key or any other type gives none.
std::optional<double> number(const Foundation::PropertyList::Dictionary& d, const char* key) {
  auto it = d.find(key);
  if (it == d.end()) return std::nullopt;
  if (const auto* real = std::get_if<double>(&it->second.value)) return *real;
  if (const auto* whole = std::get_if<std::int64_t>(&it->second.value)) return static_cast<double>(*whole);
  return std::nullopt;
}
}  // namespace

Color::Color(std::string_view name, const std::shared_ptr<Foundation::Bundle>& bundle) : name_(name) {
  if (!bundle || !bundle->resourceURL()) return;
  auto assets = Foundation::PropertyList::read(*bundle->resourceURL() / "Colors.plist");
  const auto* all = assets ? assets->dictionary() : nullptr;
  if (all == nullptr) return;
  auto it = all->find(name_);
  const auto* entry = it == all->end() ? nullptr : it->second.dictionary();
  if (entry == nullptr) return;
  auto r = number(*entry, "red"), g = number(*entry, "green"), b = number(*entry, "blue");
  // All three channels are required, and alpha alone may be left out, defaulting to opaque 1.0. An
  // entry with only red and green leaves the colour empty.
  if (!r || !g || !b) return;
  components_ = Components{*r, *g, *b, number(*entry, "alpha").value_or(1.0)};
}

Image::Image(std::string_view name, const std::shared_ptr<Foundation::Bundle>& bundle) : name_(name) {
  if (!bundle || !bundle->resourceURL() || name_.empty()) return;
  auto file = *bundle->resourceURL() / (name_ + ".png");
  std::error_code ec;
  // The error code keeps the check from throwing. A missing file, a directory of that name or a
  // failed check all leave the image empty.
  if (std::filesystem::is_regular_file(file, ec)) file_ = file;
}

Text Text::localized(std::string_view key, std::optional<std::string_view> tableName,
                     const std::shared_ptr<Foundation::Bundle>& bundle) {
  // Without a bundle the key itself is shown.
  if (!bundle) return Text(std::string(key));
  return Text(bundle->localizedString(key, "", tableName));
}

}  // namespace ui

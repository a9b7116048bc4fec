/*
 * Defines the out-of-line members of the Top Shelf types: an item's per-scale image storage and
 * the provider's default of no content.
 */
#include "tvservices/TVServices.hpp"

namespace TVServices {

void TVTopShelfItem::setImageURL(std::optional<std::string> url, ImageTraits traits) {
  // Visits all eight bits of traits, one map entry per set bit, so setting
  // screenScale1x|screenScale2x stores the address twice.
  for (std::uint8_t bit = 1; bit != 0; bit = static_cast<std::uint8_t>(bit << 1)) {
    if ((traits.rawValue & bit) == 0) continue;
    if (url) {
      images_.insert_or_assign(bit, *url);
    } else {
      images_.erase(bit);
    }
  }
}

std::optional<std::string> TVTopShelfItem::imageURL(ImageTraits traits) const {
  for (const auto& [bit, url] : images_) {
    // The map is ordered by bit, so with both scales stored, asking for 1x|2x gives the 1x
    // address.
    if ((traits.rawValue & bit) != 0) return url;
  }
  return std::nullopt;
}

void TVTopShelfContentProvider::loadTopShelfContent(CompletionHandler completionHandler) {
  if (completionHandler) completionHandler(nullptr);
}

}  // namespace TVServices

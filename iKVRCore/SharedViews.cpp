/*
 * Wraps the module's colour, image and text keys into framework values, each resolved against
 * resourceBundle(), so the first use of any of them runs the bundle lookup.
 */
#include "iKVRCore/SharedViews.hpp"

#include <string>

#include "iKVRCore/resource_bundle_accessor.hpp"

namespace iKVRCore {

ui::Color sharedColor(Resource::Color key) {
  return ui::Color(Foundation::rawValue(key), resourceBundle());
}

ui::Image sharedImage(Resource::Image key) {
  return ui::Image(Foundation::rawValue(key), resourceBundle());
}

ui::Text sharedText(Resource::Text key) {
  return ui::Text::localized(Foundation::rawValue(key), std::nullopt, resourceBundle());
}

ui::VStack BannerView::body() const {
  // The first two texts use the framework's lookup with literal keys, while the third goes through
  // localized(), which warns when the genre key has no translation.
  return ui::VStack(
      ui::HorizontalAlignment::center, std::nullopt,
      {
          ui::Text::localized("Movies", std::nullopt, resourceBundle()).font(ui::Font::largeTitle),
          ui::Text::localized("button_save", std::nullopt, resourceBundle()).font(ui::Font::largeTitle),
          ui::Text(localized(Resource::Text::genre).utf8()).font(ui::Font::largeTitle),
      });
}

}  // namespace iKVRCore

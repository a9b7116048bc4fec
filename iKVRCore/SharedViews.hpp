#pragma once
// The module's colours, images and texts for the user interface, loaded from its resource bundle.
#include "iKVRCore/Resource.hpp"
#include "ui/Views.hpp"

namespace iKVRCore {

// Color(sharedColor:), Image(sharedImage:), Text(sharedText:). The text is the framework's own
// lookup: it prints no warning when a translation is missing.
ui::Color sharedColor(Resource::Color key);
ui::Image sharedImage(Resource::Image key);
ui::Text sharedText(Resource::Text key);

struct BannerView {
  ui::VStack body() const;
};
static_assert(ui::View<BannerView>);

}  // namespace iKVRCore

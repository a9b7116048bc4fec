#pragma once
// Artwork addresses rewritten into the thumbnail or large rendition of their image service.
#include "foundation/String.hpp"

namespace Quillmere {

// The hosts come from the Info.plist keys "KVRImageHostTMDb", "KVRImageHostCSFD",
// "KVRImageHostTVDB", "KVRImageHostFanart" and "KVRImageHostFanartAssets", else the public hosts.
Foundation::String normalizedThumbnailURL(const Foundation::String& address);
Foundation::String normalizedLargeImageURL(const Foundation::String& address);

}  // namespace Quillmere

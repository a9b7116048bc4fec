#pragma once
// Artwork addresses rewritten into the thumbnail or large rendition of their image service.
#include <cstddef>

#include "foundation/String.hpp"

namespace Quillmere {

// An artwork address is some 100 bytes. A longer text names no image: each record copies and
// rewrites its addresses into several fields, so it would only cost memory.
inline constexpr std::size_t kImageURLLimit = 2048;

// The hosts come from the Info.plist keys "KVRImageHostTMDb", "KVRImageHostCSFD",
// "KVRImageHostTVDB", "KVRImageHostFanart" and "KVRImageHostFanartAssets", else the public hosts.
// An address longer than kImageURLLimit, as given or once rewritten, gives the empty text: no image.
// The rewritten form is measured first and never built past the limit.
Foundation::String normalizedThumbnailURL(const Foundation::String& address);
Foundation::String normalizedLargeImageURL(const Foundation::String& address);

// Says on the console that an address of `sent` bytes (`rewritten` once rewritten, when it was)
// counts as no image: a title that loses its poster that way must not lose it in silence. Only the
// lengths are named: the address may be megabytes.
void reportImageAddressPastLimit(std::size_t sent, std::size_t rewritten);

}  // namespace Quillmere

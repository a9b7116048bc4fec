#pragma once
// Turning a catalogue hit into its presentation record (InfoData::makeMovie).
#include <cstdint>
#include <optional>

#include "Quillmere/records/Artwork.hpp"
#include "Quillmere/records/InfoData.hpp"
#include "Quillmere/records/InfoLabels.hpp"
#include "Quillmere/records/KVRMovie.hpp"
#include "foundation/String.hpp"
#include "foundation/URL.hpp"

namespace Quillmere {

inline KVRMovie makeMovie(const InfoData& hit, std::int64_t totalCount) {
  return hit.makeMovie(totalCount);
}

// The rating class of an "mpaa" text, matched after full Unicode upper-casing; unowned when
// absent or unmatched.
InfoLabels::MotionPictureAssociation ratingClass(const std::optional<Foundation::String>& mpaa);

// An artwork text as an image address: none when absent, longer than kImageURLLimit, containing
// "null", unparsable or without a host; a leading "//" is dropped and a text without an http(s)
// scheme gets "http://".
std::optional<Foundation::URL> imageURL(const std::optional<Foundation::String>& text);

}  // namespace Quillmere

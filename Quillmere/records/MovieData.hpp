#pragma once
// Detail rows, trailers and the running-time text of a title.
#include <optional>

#include "Quillmere/records/SourceInfo.hpp"
#include "foundation/String.hpp"

namespace Quillmere {

// Seconds as an abbreviated duration in the current locale: minutes and seconds below an hour,
// hours, minutes and seconds from an hour on (and for a value that is not a number).
std::optional<Foundation::String> formatedString(double seconds);

inline std::vector<std::map<Foundation::String, Foundation::String>> getMovieData(const SourceInfo& source) {
  return source.getMovieData();
}

inline std::vector<Foundation::String> getTrailers(const SourceInfo& source) {
  return source.getTrailers();
}

}  // namespace Quillmere

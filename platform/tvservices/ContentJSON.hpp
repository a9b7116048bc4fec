#pragma once
// The content a provider answered, as the host writes it:
// {"sections":[{"title":T,"items":[{"identifier":I,"title":T,"imageURLs":{"screenScale2x":U},
//   "playAction":U,"displayAction":U}]}]}; no content is null.
#include <ostream>
#include <string>

#include "tvservices/TVServices.hpp"

namespace TVServices {

std::string contentJSON(const TVTopShelfContent* content);
// The same text written to `out` piece by piece, never held whole: the content of two full pages
// may run to megabytes.
void writeContentJSON(std::ostream& out, const TVTopShelfContent* content);

}  // namespace TVServices

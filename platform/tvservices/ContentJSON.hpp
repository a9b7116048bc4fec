#pragma once
// The content a provider answered, as the host writes it:
// {"sections":[{"title":T,"items":[{"identifier":I,"title":T,"imageURLs":{"screenScale2x":U},
//   "playAction":U,"displayAction":U}]}]}; no content is null.
#include <string>

#include "tvservices/TVServices.hpp"

namespace TVServices {

std::string contentJSON(const TVTopShelfContent* content);

}  // namespace TVServices

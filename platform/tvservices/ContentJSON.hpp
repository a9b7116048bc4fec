#pragma once
// The content a provider answered, as the host writes it:
// {"sections":[{"title":T,"items":[{"identifier":I,"title":T,"imageURLs":{"screenScale2x":U},
//   "playAction":U,"displayAction":U}]}]}; no content is null. The text is UTF-8 throughout: bytes of
// a title, identifier or address that are no UTF-8 are written as U+FFFD.
#include <functional>
#include <string>
#include <string_view>

#include "tvservices/TVServices.hpp"

namespace TVServices {

std::string contentJSON(const TVTopShelfContent* content);
// The same text handed to `write` piece by piece, never held whole: the content of two full pages
// may run to megabytes. Stops early when `write` gives false.
void writeContentJSON(const TVTopShelfContent* content, const std::function<bool(std::string_view)>& write);

}  // namespace TVServices

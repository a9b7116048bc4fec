#pragma once
// A presentation record as a Top Shelf item, with its deep links into the companion application.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quillmere/networking/FilterModel.hpp"
#include "Quillmere/records/KVRMovie.hpp"
#include "foundation/URL.hpp"
#include "tvservices/TVServices.hpp"

namespace Quillmere {

// One item per entry, name = key, value = value, in the map's order.
std::vector<Foundation::URLQueryItem> makeQueryItems(const std::map<std::string, std::string>& map);

// "?name=value&..." of the map's items, encoded as URL components encode query items. None when
// no URL can be formed, and for an empty map: a bare "?" tells the receiver nothing.
std::optional<std::string> queryString(const std::map<std::string, std::string>& from);

// The record's outside-service identifiers (from its chosen identifier set) and its fan-art
// address as a query; none when it has neither.
std::optional<std::string> servicesQuery(const KVRMovie& movie);

// Every byte but ASCII letters, digits and "-._~" as "%XX", upper-case hex.
std::string percentEncodeQueryValue(std::string_view text);

// "kvr://kvr/openIn" + services + "&type=" + type + "&movieID=" + id + "&startPlaying=" + flag.
std::string deepLink(std::string_view services, FilterType type, std::string_view kvrID, bool startPlaying);

// A link into the companion application is some 200 bytes; a longer one than this names no real
// title, and every item carries two into the content.
inline constexpr std::size_t kDeepLinkLimit = 2048;

// The item of one record; null when the record's chosen identifier set has no kvrID, since the
// item and its links need it, and when its links would be longer than kDeepLinkLimit.
std::shared_ptr<TVServices::TVTopShelfSectionedItem> makeSectionedItem(const KVRMovie& movie,
                                                                       FilterType type);

// The items of a page: one for each record with a poster that makes one, in the page's order.
std::vector<std::shared_ptr<TVServices::TVTopShelfSectionedItem>> makeSectionedItems(
    const KVRMovieResult& page);

}  // namespace Quillmere

/*
 * Turns catalogue records into Top Shelf items, each with a title, a poster address and two deep
 * links into the companion application: one starts playback and one only displays.
 * makeSectionedItems walks a page and calls makeSectionedItem for each record that has a poster.
 * That call builds the services query from the record's chosen identifiers and fan-art, builds
 * both links through deepLink, and refuses any record whose links would pass kDeepLinkLimit.
 */
#include "Quillmere/TopShelfItems.hpp"

#include <fmt/format.h>

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <string>

#include "Quillmere/networking/MX7Request.hpp"
#include "foundation/Enum.hpp"
#include "foundation/URL.hpp"

namespace Quillmere {

std::vector<Foundation::URLQueryItem> makeQueryItems(const std::map<std::string, std::string>& map) {
  std::vector<Foundation::URLQueryItem> items;
  items.reserve(map.size());
  // std::map iterates by key, so the query comes out sorted: csfd, fanart, imdb, tmdb, trakt,
  // tvdb.
  for (const auto& [name, value] : map) items.push_back({name, value});
  return items;
}

std::optional<std::string> queryString(const std::map<std::string, std::string>& from) {
  if (from.empty()) return std::nullopt;
  Foundation::URLComponents components;
  components.queryItems = makeQueryItems(from);
  auto url = components.url();
  if (!url) return std::nullopt;
  return url->absoluteString();
}

std::optional<std::string> servicesQuery(const KVRMovie& movie) {
  std::map<std::string, std::string> map;
  // Without a chosen identifier set, only fanart can enter the query.
  if (const auto& ids = movie.chosenIDs()) {
    if (ids->csfd) map["csfd"] = std::to_string(*ids->csfd);
    if (ids->imdb) map["imdb"] = ids->imdb->utf8();
    if (ids->trakt) map["trakt"] = std::to_string(*ids->trakt);
    if (ids->tvdb) map["tvdb"] = std::to_string(*ids->tvdb);
    if (ids->tmdb) map["tmdb"] = std::to_string(*ids->tmdb);
  }
  if (movie.fanart) map["fanart"] = movie.fanart->absoluteString();
  return queryString(map);
}

std::string percentEncodeQueryValue(std::string_view text) {
  return boost::urls::encode(text, boost::urls::unreserved_chars);
}

std::string deepLink(std::string_view services, FilterType type, std::string_view kvrID, bool startPlaying) {
  std::string link = "kvr://kvr/openIn";
  link += services;
  link += "&type=";
  link += Foundation::rawValue(type);
  link += "&movieID=";
  link += percentEncodeQueryValue(kvrID);
  link += startPlaying ? "&startPlaying=true" : "&startPlaying=false";
  return link;
}

std::shared_ptr<TVServices::TVTopShelfSectionedItem> makeSectionedItem(const KVRMovie& movie,
                                                                       FilterType type) {
  const auto& ids = movie.chosenIDs();
  if (!ids || !ids->kvrID) return nullptr;
  const std::string& kvrID = ids->kvrID->utf8();
  // Encoding only lengthens what goes into a link, so a link whose parts alone are too long is
  // refused before it is built.
  std::size_t parts = kvrID.size();
  // Only the texts can grow large; the other identifiers are numbers of bounded length.
  if (ids->imdb) parts += ids->imdb->byteCount();
  if (movie.fanart) parts += movie.fanart->absoluteString().size();
  // Of the two links, the one that does not start playing is the longer.
  std::string services, display;
  if (parts <= kDeepLinkLimit) {
    // A record with neither identifiers nor fan-art still gets a query, so the link keeps its "?"
    // before "&type=".
    services = servicesQuery(movie).value_or("?services=none");
    display = deepLink(services, type, kvrID, false);
  }
  // For example, parts of 2100 bytes are refused unbuilt, while parts of 1500 whose encoded
  // display link reaches 2060 are refused here too.
  if (parts > kDeepLinkLimit || display.size() > kDeepLinkLimit) {
    // Neither the identifier nor the title is written: either may be megabytes long.
    consoleLog(consoleLine().format(
        "Top Shelf: a title is left out of its section: its links would be longer than {} bytes",
        kDeepLinkLimit));
    return nullptr;
  }

  auto item = std::make_shared<TVServices::TVTopShelfSectionedItem>(kvrID);
  item->title = movie.title.utf8();
  if (movie.poster) {
    item->setImageURL(movie.poster->absoluteString(), TVServices::TVTopShelfItem::ImageTraits::screenScale2x);
  }

  auto action = [&](bool startPlaying) -> std::shared_ptr<TVServices::TVTopShelfAction> {
    // The display link already built is reused. If URL::string fails, that action stays null and
    // the item is still returned.
    auto url = Foundation::URL::string(startPlaying ? deepLink(services, type, kvrID, true) : display);
    if (!url) return nullptr;
    return std::make_shared<TVServices::TVTopShelfAction>(url->absoluteString());
  };
  item->playAction = action(true);
  item->displayAction = action(false);
  return item;
}

std::vector<std::shared_ptr<TVServices::TVTopShelfSectionedItem>> makeSectionedItems(
    const KVRMovieResult& page) {
  std::vector<std::shared_ptr<TVServices::TVTopShelfSectionedItem>> items;
  for (const auto& movie : page.data) {
    // Records without a poster are skipped before any link is built.
    if (!movie.poster) continue;
    // Series too are opened as "movie"; the companion application tells them apart itself.
    if (auto item = makeSectionedItem(movie, FilterType::movie)) items.push_back(std::move(item));
  }
  return items;
}

}  // namespace Quillmere

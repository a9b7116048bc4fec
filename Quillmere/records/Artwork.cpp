#include "Quillmere/records/Artwork.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Quillmere/records/InfoLabels.hpp"
#include "foundation/Bundle.hpp"
#include "foundation/Console.hpp"

namespace Quillmere {

namespace {

struct Hosts {
  std::string tmdb, csfd, tvdb, fanart, fanartAssets;

  static Hosts current() {
    return Hosts{
        Foundation::infoSetting("KVRImageHostTMDb", "image.tmdb.org"),
        Foundation::infoSetting("KVRImageHostCSFD", "image.pmgstatic.com"),
        Foundation::infoSetting("KVRImageHostTVDB", "thetvdb.com"),
        Foundation::infoSetting("KVRImageHostFanart", "fanart.tv"),
        Foundation::infoSetting("KVRImageHostFanartAssets", "assets.fanart.tv"),
    };
  }
};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// An empty host setting names no service; every text would "contain" it.
bool names(std::string_view text, const std::string& host) {
  return !host.empty() && contains(text, host);
}

// A rewritten address, or only its length when that passes kImageURLLimit: the length is known
// before the address is built, and a host setting replaced at every occurrence could make it
// megabytes.
struct Rewritten {
  std::size_t length = 0;
  std::optional<std::string> address;
};

template <class Build>
Rewritten builtWithin(std::size_t length, Build build) {
  if (length > kImageURLLimit) return {length, std::nullopt};
  return {length, build()};
}

Rewritten unchanged(std::string text) {
  std::size_t length = text.size();
  return builtWithin(length, [&] { return std::move(text); });
}

std::string replacingAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos; start = at + from.size()) {
    out.append(text, start, at - start);
    out += to;
  }
  out.append(text, start);
  return out;
}

Rewritten replaced(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return unchanged(std::string(text));
  std::size_t count = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, at + from.size()))
    ++count;
  // No overflow: the text is within a few kilobytes, so count * to.size() is within the memory.
  std::size_t length = text.size() - count * from.size() + count * to.size();
  return builtWithin(length, [&] { return replacingAll(text, from, to); });
}

// The size suffix goes after everything, an existing query included; a scheme is added when none.
Rewritten withSuffixAndScheme(const std::string& b, std::string_view suffix) {
  std::string c = b + std::string(suffix);
  std::string_view scheme = contains(c, "https:") ? "" : contains(c, "//") ? "https:" : "https://";
  return builtWithin(scheme.size() + c.size(), [&] { return std::string(scheme) + c; });
}

// TVDB thumbnail form: "_t" goes at the end of the file name, before its extension, as TVDB
// names its own thumbnails (".../posters/81189-1.jpg" -> ".../posters/81189-1_t.jpg"). Scheme,
// host, query and fragment stay as they are; an address without a file name is left unchanged.
Rewritten tvdbThumbnail(std::string b) {
  std::size_t pathEnd = b.find_first_of("?#");
  if (pathEnd == std::string::npos) pathEnd = b.size();
  std::size_t authority = b.find("//");
  authority = authority == std::string::npos || authority > pathEnd ? 0 : authority + 2;
  std::size_t pathStart = b.find('/', authority);
  if (pathStart == std::string::npos || pathStart >= pathEnd) return unchanged(std::move(b));
  std::size_t nameStart = b.rfind('/', pathEnd - 1) + 1;
  if (nameStart >= pathEnd) return unchanged(std::move(b));
  std::size_t dot = b.rfind('.', pathEnd - 1);
  std::size_t at = dot != std::string::npos && dot > nameStart ? dot : pathEnd;
  return builtWithin(b.size() + 2, [&] { return b.substr(0, at) + "_t" + b.substr(at); });
}

// An address as sent past the limit is not rewritten. Within it, "https://" for "http://" makes it
// at most an eighth longer, so that step is built before the final length is known: a later rule
// may shorten it again.
Rewritten thumbnail(std::string_view a, const Hosts& hosts) {
  if (a.size() > kImageURLLimit) return {a.size(), std::nullopt};
  std::string b = replacingAll(a, "http://", "https://");
  if (names(b, hosts.tmdb) && !contains(b, "/w500/")) return replaced(b, "/original/", "/w500/");
  if (names(b, hosts.csfd) && !contains(b, "?w600h800")) return withSuffixAndScheme(b, "?w600h800");
  if (names(b, hosts.tvdb) && !contains(b, "_t")) return tvdbThumbnail(std::move(b));
  if (!names(b, hosts.fanart) || contains(b, "detailpreview")) return unchanged(std::move(b));
  return replaced(b, hosts.fanartAssets, hosts.fanart + "/detailpreview");
}

Rewritten large(std::string_view a, const Hosts& hosts) {
  if (a.size() > kImageURLLimit) return {a.size(), std::nullopt};
  std::string b = replacingAll(a, "http://", "https://");
  if (names(b, hosts.tmdb) && !contains(b, "/w3840/")) return replaced(b, "/original/", "/w3840/");
  if (!names(b, hosts.csfd) || contains(b, "?w3840")) return unchanged(std::move(b));
  return withSuffixAndScheme(b, "?w3840");
}

using Text = std::optional<Foundation::String>;

bool usable(const Text& t) {
  return t && !t->empty();
}

}  // namespace

Foundation::String normalizedThumbnailURL(const Foundation::String& address) {
  return Foundation::String(thumbnail(address.view(), Hosts::current()).address.value_or(""));
}

Foundation::String normalizedLargeImageURL(const Foundation::String& address) {
  return Foundation::String(large(address.view(), Hosts::current()).address.value_or(""));
}

void reportImageAddressPastLimit(std::size_t sent, std::size_t rewritten) {
  Foundation::ConsoleLine line;
  line.format("Top Shelf: an image address of {} bytes", sent);
  if (rewritten != sent) line.format(", {} once rewritten,", rewritten);
  Foundation::printLine(line.format(" is longer than the {}-byte limit and counts as none", kImageURLLimit));
}

Art Art::make(Art sent) {
  Hosts hosts = Hosts::current();
  Art art;
  // An address past the limit is said so once, here, and taken no further; the fan-art is still
  // kept as sent. The line names its length only: the address may be megabytes.
  for (Text Art::*field : {&Art::poster, &Art::fanart, &Art::thumb, &Art::banner, &Art::clearart,
                           &Art::clearlogo, &Art::landscape, &Art::icon}) {
    Text& address = sent.*field;
    if (!address || address->byteCount() <= kImageURLLimit) continue;
    reportImageAddressPastLimit(address->byteCount(), address->byteCount());
    if (field == &Art::fanart) art.fanartOirg = std::move(address);
    address.reset();
  }
  // A rewritten form past the limit is said so as well, with both lengths.
  auto within = [](const Foundation::String& address, Rewritten rewritten) -> Text {
    if (rewritten.address) return Foundation::String(std::move(*rewritten.address));
    reportImageAddressPastLimit(address.byteCount(), rewritten.length);
    return std::nullopt;
  };
  auto thumbOf = [&](const Text& t) -> Text {
    if (!usable(t)) return std::nullopt;
    return within(*t, thumbnail(t->view(), hosts));
  };
  if (usable(sent.poster) && !sent.poster->contains("poster-free.png")) art.poster = thumbOf(sent.poster);
  if (usable(sent.fanart)) art.fanart = sent.fanart;
  if (!art.fanartOirg) art.fanartOirg = std::move(sent.fanart);
  art.thumb = thumbOf(sent.thumb);
  if (usable(sent.banner)) art.banner = within(*sent.banner, large(sent.banner->view(), hosts));
  art.clearart = thumbOf(sent.clearart);
  art.clearlogo = thumbOf(sent.clearlogo);
  art.landscape = thumbOf(sent.landscape);
  art.icon = thumbOf(sent.icon);
  return art;
}

}  // namespace Quillmere

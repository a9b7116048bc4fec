#include "Quillmere/records/Artwork.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>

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

std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  std::string out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
    out.append(text, start, at - start);
    out += to;
  }
  out.append(text, start);
  return out;
}

// The size suffix goes after everything, an existing query included; a scheme is added when none.
std::string withSuffixAndScheme(const std::string& b, std::string_view suffix) {
  std::string c = b + std::string(suffix);
  if (contains(c, "https:")) return c;
  if (contains(c, "//")) return "https:" + c;
  return "https://" + c;
}

// TVDB thumbnail form: "_t" goes at the end of the file name, before its extension, as TVDB
// names its own thumbnails (".../posters/81189-1.jpg" -> ".../posters/81189-1_t.jpg"). Scheme,
// host, query and fragment stay as they are; an address without a file name is left unchanged.
std::string tvdbThumbnail(const std::string& b) {
  std::size_t pathEnd = b.find_first_of("?#");
  if (pathEnd == std::string::npos) pathEnd = b.size();
  std::size_t authority = b.find("//");
  authority = authority == std::string::npos || authority > pathEnd ? 0 : authority + 2;
  std::size_t pathStart = b.find('/', authority);
  if (pathStart == std::string::npos || pathStart >= pathEnd) return b;
  std::size_t nameStart = b.rfind('/', pathEnd - 1) + 1;
  if (nameStart >= pathEnd) return b;
  std::size_t dot = b.rfind('.', pathEnd - 1);
  std::size_t at = dot != std::string::npos && dot > nameStart ? dot : pathEnd;
  return b.substr(0, at) + "_t" + b.substr(at);
}

std::string thumbnail(const std::string& a, const Hosts& hosts) {
  std::string b = replacingAll(a, "http://", "https://");
  if (names(b, hosts.tmdb) && !contains(b, "/w500/")) return replacingAll(b, "/original/", "/w500/");
  if (names(b, hosts.csfd) && !contains(b, "?w600h800")) return withSuffixAndScheme(b, "?w600h800");
  if (names(b, hosts.tvdb) && !contains(b, "_t")) return tvdbThumbnail(b);
  if (!names(b, hosts.fanart) || contains(b, "detailpreview")) return b;
  return replacingAll(b, hosts.fanartAssets, hosts.fanart + "/detailpreview");
}

std::string large(const std::string& a, const Hosts& hosts) {
  std::string b = replacingAll(a, "http://", "https://");
  if (names(b, hosts.tmdb) && !contains(b, "/w3840/")) return replacingAll(b, "/original/", "/w3840/");
  if (!names(b, hosts.csfd) || contains(b, "?w3840")) return b;
  return withSuffixAndScheme(b, "?w3840");
}

using Text = std::optional<Foundation::String>;

bool usable(const Text& t) {
  return t && !t->empty();
}

}  // namespace

Foundation::String normalizedThumbnailURL(const Foundation::String& address) {
  return Foundation::String(thumbnail(address.utf8(), Hosts::current()));
}

Foundation::String normalizedLargeImageURL(const Foundation::String& address) {
  return Foundation::String(large(address.utf8(), Hosts::current()));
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
    Foundation::printLine(fmt::format(
        "Top Shelf: an image address of {} bytes is longer than the {}-byte limit and counts as none",
        address->byteCount(), kImageURLLimit));
    if (field == &Art::fanart) art.fanartOirg = std::move(address);
    address.reset();
  }
  auto thumbOf = [&](const Text& t) -> Text {
    if (!usable(t)) return std::nullopt;
    return Foundation::String(thumbnail(t->utf8(), hosts));
  };
  if (usable(sent.poster) && !sent.poster->contains("poster-free.png")) art.poster = thumbOf(sent.poster);
  if (usable(sent.fanart)) art.fanart = sent.fanart;
  if (!art.fanartOirg) art.fanartOirg = std::move(sent.fanart);
  art.thumb = thumbOf(sent.thumb);
  if (usable(sent.banner)) art.banner = Foundation::String(large(sent.banner->utf8(), hosts));
  art.clearart = thumbOf(sent.clearart);
  art.clearlogo = thumbOf(sent.clearlogo);
  art.landscape = thumbOf(sent.landscape);
  art.icon = thumbOf(sent.icon);
  return art;
}

}  // namespace Quillmere

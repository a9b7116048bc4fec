/*
 * Implements the JSON round trip and hashing for the descriptive records of a title: InfoLabels,
 * Art, I18NInfoLabels, Cast and SupportedServices. Each reads every member with decodeIfPresent
 * into a default-constructed value, writes it back with encodeIfPresent, and feeds it to the
 * hasher. I18NInfoLabels nests an Art under its art key, so decoding one language block also
 * decodes its artwork. Each fromJSON or fromData call builds its own JSONDecoder, so no state is
 * shared. SupportedServices::getIDs is the one method that transforms data, turning the service
 * texts into an IDs value.
 */
#include "Quillmere/records/InfoLabels.hpp"

namespace Quillmere {

InfoLabels InfoLabels::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  InfoLabels r;
  r.originaltitle = c.decodeIfPresent<Foundation::String>(CodingKeys::originaltitle);
  // genre, director and studio decode as vectors of plain strings, whereas writer and country use
  // vectors of optional strings. So only writer and country can hold an empty element inside the
  // list.
  r.genre = c.decodeIfPresent<std::vector<Foundation::String>>(CodingKeys::genre);
  r.trailer = c.decodeIfPresent<Foundation::String>(CodingKeys::trailer);
  // year, season, episode, sortepisode, sortseason and duration are the only integer members;
  // premiered, aired and dateadded stay as strings, exactly as sent.
  r.year = c.decodeIfPresent<std::int64_t>(CodingKeys::year);
  r.director = c.decodeIfPresent<std::vector<Foundation::String>>(CodingKeys::director);
  r.studio = c.decodeIfPresent<std::vector<Foundation::String>>(CodingKeys::studio);
  r.writer = c.decodeIfPresent<std::vector<std::optional<Foundation::String>>>(CodingKeys::writer);
  // mpaa stays as text here; this decode does not convert it to MotionPictureAssociation.
  r.mpaa = c.decodeIfPresent<Foundation::String>(CodingKeys::mpaa);
  r.premiered = c.decodeIfPresent<Foundation::String>(CodingKeys::premiered);
  r.aired = c.decodeIfPresent<Foundation::String>(CodingKeys::aired);
  r.dateadded = c.decodeIfPresent<Foundation::String>(CodingKeys::dateadded);
  r.mediatype = c.decodeIfPresent<Foundation::String>(CodingKeys::mediatype);
  r.country = c.decodeIfPresent<std::vector<std::optional<Foundation::String>>>(CodingKeys::country);
  r.imdbnumber = c.decodeIfPresent<Foundation::String>(CodingKeys::imdbnumber);
  r.status = c.decodeIfPresent<Foundation::String>(CodingKeys::status);
  r.season = c.decodeIfPresent<std::int64_t>(CodingKeys::season);
  r.episode = c.decodeIfPresent<std::int64_t>(CodingKeys::episode);
  r.sortepisode = c.decodeIfPresent<std::int64_t>(CodingKeys::sortepisode);
  r.sortseason = c.decodeIfPresent<std::int64_t>(CodingKeys::sortseason);
  r.duration = c.decodeIfPresent<std::int64_t>(CodingKeys::duration);
  r.network = c.decodeIfPresent<Foundation::String>(CodingKeys::network);
  return r;
}

// Writes the same 21 keys that decode reads, in the same order, so a decoded record re-encodes
// under the same key names.
void InfoLabels::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encodeIfPresent(CodingKeys::originaltitle, originaltitle);
  c.encodeIfPresent(CodingKeys::genre, genre);
  c.encodeIfPresent(CodingKeys::trailer, trailer);
  c.encodeIfPresent(CodingKeys::year, year);
  c.encodeIfPresent(CodingKeys::director, director);
  c.encodeIfPresent(CodingKeys::studio, studio);
  c.encodeIfPresent(CodingKeys::writer, writer);
  c.encodeIfPresent(CodingKeys::mpaa, mpaa);
  c.encodeIfPresent(CodingKeys::premiered, premiered);
  c.encodeIfPresent(CodingKeys::aired, aired);
  c.encodeIfPresent(CodingKeys::dateadded, dateadded);
  c.encodeIfPresent(CodingKeys::mediatype, mediatype);
  c.encodeIfPresent(CodingKeys::country, country);
  c.encodeIfPresent(CodingKeys::imdbnumber, imdbnumber);
  c.encodeIfPresent(CodingKeys::status, status);
  c.encodeIfPresent(CodingKeys::season, season);
  c.encodeIfPresent(CodingKeys::episode, episode);
  c.encodeIfPresent(CodingKeys::sortepisode, sortepisode);
  c.encodeIfPresent(CodingKeys::sortseason, sortseason);
  c.encodeIfPresent(CodingKeys::duration, duration);
  c.encodeIfPresent(CodingKeys::network, network);
}

// Feeds all 21 members, matching what the defaulted operator== compares, so equal records hash
// alike. A new member added to the struct needs a line here as well as in decode and encode.
void InfoLabels::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, originaltitle);
  Foundation::feed(hasher, genre);
  Foundation::feed(hasher, trailer);
  Foundation::feed(hasher, year);
  Foundation::feed(hasher, director);
  Foundation::feed(hasher, studio);
  Foundation::feed(hasher, writer);
  Foundation::feed(hasher, mpaa);
  Foundation::feed(hasher, premiered);
  Foundation::feed(hasher, aired);
  Foundation::feed(hasher, dateadded);
  Foundation::feed(hasher, mediatype);
  Foundation::feed(hasher, country);
  Foundation::feed(hasher, imdbnumber);
  Foundation::feed(hasher, status);
  Foundation::feed(hasher, season);
  Foundation::feed(hasher, episode);
  Foundation::feed(hasher, sortepisode);
  Foundation::feed(hasher, sortseason);
  Foundation::feed(hasher, duration);
  Foundation::feed(hasher, network);
}

InfoLabels InfoLabels::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<InfoLabels>(body);
}
// Identical to fromJSON; both exist to fill the Model and DataConvertible roles declared in the
// header.
InfoLabels InfoLabels::fromData(std::string_view data) {
  return Foundation::JSONDecoder().decode<InfoLabels>(data);
}
// Output uses the InfoLabels key table, where every third-column string equals its case name.
std::string InfoLabels::toData() const {
  return Foundation::JSONEncoder().encode(*this);
}

// Reads the artwork addresses exactly as sent, with no rewriting or length filtering. A decoded
// Art is therefore the unnormalised form that Art::make takes as input.
Art Art::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  Art r;
  r.poster = c.decodeIfPresent<Foundation::String>(CodingKeys::poster);
  r.fanart = c.decodeIfPresent<Foundation::String>(CodingKeys::fanart);
  // Read whenever present. A record that never goes through make keeps whatever the JSON carried
  // here.
  r.fanartOirg = c.decodeIfPresent<Foundation::String>(CodingKeys::fanartOirg);
  r.thumb = c.decodeIfPresent<Foundation::String>(CodingKeys::thumb);
  r.banner = c.decodeIfPresent<Foundation::String>(CodingKeys::banner);
  r.clearart = c.decodeIfPresent<Foundation::String>(CodingKeys::clearart);
  r.clearlogo = c.decodeIfPresent<Foundation::String>(CodingKeys::clearlogo);
  r.landscape = c.decodeIfPresent<Foundation::String>(CodingKeys::landscape);
  r.icon = c.decodeIfPresent<Foundation::String>(CodingKeys::icon);
  return r;
}

void Art::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encodeIfPresent(CodingKeys::poster, poster);
  c.encodeIfPresent(CodingKeys::fanart, fanart);
  c.encodeIfPresent(CodingKeys::fanartOirg, fanartOirg);
  c.encodeIfPresent(CodingKeys::thumb, thumb);
  c.encodeIfPresent(CodingKeys::banner, banner);
  c.encodeIfPresent(CodingKeys::clearart, clearart);
  c.encodeIfPresent(CodingKeys::clearlogo, clearlogo);
  c.encodeIfPresent(CodingKeys::landscape, landscape);
  c.encodeIfPresent(CodingKeys::icon, icon);
}

// Nine members are fed, the same nine that the defaulted == compares.
void Art::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, poster);
  Foundation::feed(hasher, fanart);
  Foundation::feed(hasher, fanartOirg);
  Foundation::feed(hasher, thumb);
  Foundation::feed(hasher, banner);
  Foundation::feed(hasher, clearart);
  Foundation::feed(hasher, clearlogo);
  Foundation::feed(hasher, landscape);
  Foundation::feed(hasher, icon);
}

Art Art::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<Art>(body);
}
Art Art::fromData(std::string_view data) {
  return Foundation::JSONDecoder().decode<Art>(data);
}
std::string Art::toData() const {
  return Foundation::JSONEncoder().encode(*this);
}

I18NInfoLabels I18NInfoLabels::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  I18NInfoLabels r;
  r.title = c.decodeIfPresent<Foundation::String>(CodingKeys::title);
  r.lang = c.decodeIfPresent<Foundation::String>(CodingKeys::lang);
  // Its CodingKeys case is paired with the spelling parent_titles in the header's table. Each
  // entry can be empty on its own, apart from the whole list being absent.
  r.parentTitles =
      c.decodeIfPresent<std::vector<std::optional<Foundation::String>>>(CodingKeys::parentTitles);
  r.plot = c.decodeIfPresent<Foundation::String>(CodingKeys::plot);
  r.plotoutline = c.decodeIfPresent<Foundation::String>(CodingKeys::plotoutline);
  r.trailer = c.decodeIfPresent<Foundation::String>(CodingKeys::trailer);
  r.tagline = c.decodeIfPresent<Foundation::String>(CodingKeys::tagline);
  // A nested decode through Art's own key table, which yields unnormalised artwork.
  r.art = c.decodeIfPresent<Art>(CodingKeys::art);
  return r;
}

void I18NInfoLabels::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encodeIfPresent(CodingKeys::title, title);
  c.encodeIfPresent(CodingKeys::lang, lang);
  c.encodeIfPresent(CodingKeys::parentTitles, parentTitles);
  c.encodeIfPresent(CodingKeys::plot, plot);
  c.encodeIfPresent(CodingKeys::plotoutline, plotoutline);
  c.encodeIfPresent(CodingKeys::trailer, trailer);
  c.encodeIfPresent(CodingKeys::tagline, tagline);
  c.encodeIfPresent(CodingKeys::art, art);
}

void I18NInfoLabels::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, title);
  Foundation::feed(hasher, lang);
  Foundation::feed(hasher, parentTitles);
  Foundation::feed(hasher, plot);
  Foundation::feed(hasher, plotoutline);
  Foundation::feed(hasher, trailer);
  Foundation::feed(hasher, tagline);
  Foundation::feed(hasher, art);
}

I18NInfoLabels I18NInfoLabels::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<I18NInfoLabels>(body);
}
I18NInfoLabels I18NInfoLabels::fromData(std::string_view data) {
  return Foundation::JSONDecoder().decode<I18NInfoLabels>(data);
}
std::string I18NInfoLabels::toData() const {
  return Foundation::JSONEncoder().encode(*this);
}

Cast Cast::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  Cast r;
  r.name = c.decodeIfPresent<Foundation::String>(CodingKeys::name);
  r.role = c.decodeIfPresent<Foundation::String>(CodingKeys::role);
  r.thumbnail = c.decodeIfPresent<Foundation::String>(CodingKeys::thumbnail);
  // order is kept as an int64 position; no sorting by it happens in decode.
  r.order = c.decodeIfPresent<std::int64_t>(CodingKeys::order);
  return r;
}

void Cast::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encodeIfPresent(CodingKeys::name, name);
  c.encodeIfPresent(CodingKeys::role, role);
  c.encodeIfPresent(CodingKeys::thumbnail, thumbnail);
  c.encodeIfPresent(CodingKeys::order, order);
}

void Cast::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, name);
  Foundation::feed(hasher, role);
  Foundation::feed(hasher, thumbnail);
  Foundation::feed(hasher, order);
}

Cast Cast::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<Cast>(body);
}
Cast Cast::fromData(std::string_view data) {
  return Foundation::JSONDecoder().decode<Cast>(data);
}
std::string Cast::toData() const {
  return Foundation::JSONEncoder().encode(*this);
}

// All seven identifiers stay as strings at decode time, even the numeric ones; conversion to
// numbers happens only in getIDs.
SupportedServices SupportedServices::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  SupportedServices r;
  r.csfd = c.decodeIfPresent<Foundation::String>(CodingKeys::csfd);
  r.imdb = c.decodeIfPresent<Foundation::String>(CodingKeys::imdb);
  r.trakt = c.decodeIfPresent<Foundation::String>(CodingKeys::trakt);
  r.tvdb = c.decodeIfPresent<Foundation::String>(CodingKeys::tvdb);
  r.slug = c.decodeIfPresent<Foundation::String>(CodingKeys::slug);
  r.tmdb = c.decodeIfPresent<Foundation::String>(CodingKeys::tmdb);
  r.fanart = c.decodeIfPresent<Foundation::String>(CodingKeys::fanart);
  return r;
}

void SupportedServices::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encodeIfPresent(CodingKeys::csfd, csfd);
  c.encodeIfPresent(CodingKeys::imdb, imdb);
  c.encodeIfPresent(CodingKeys::trakt, trakt);
  c.encodeIfPresent(CodingKeys::tvdb, tvdb);
  c.encodeIfPresent(CodingKeys::slug, slug);
  c.encodeIfPresent(CodingKeys::tmdb, tmdb);
  c.encodeIfPresent(CodingKeys::fanart, fanart);
}

void SupportedServices::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, csfd);
  Foundation::feed(hasher, imdb);
  Foundation::feed(hasher, trakt);
  Foundation::feed(hasher, tvdb);
  Foundation::feed(hasher, slug);
  Foundation::feed(hasher, tmdb);
  Foundation::feed(hasher, fanart);
}

SupportedServices SupportedServices::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<SupportedServices>(body);
}
SupportedServices SupportedServices::fromData(std::string_view data) {
  return Foundation::JSONDecoder().decode<SupportedServices>(data);
}
std::string SupportedServices::toData() const {
  return Foundation::JSONEncoder().encode(*this);
}

// Builds IDs from the texts. trakt, tvdb, tmdb and csfd go through the number lambda, imdb is
// copied as text, and slug and fanart are not carried over. kvrID is taken by value and moved into
// the result.
IDs SupportedServices::getIDs(std::optional<Foundation::String> kvrID) const {
  // An empty optional stays empty without calling parseDecimal. A present text, for example tvdb =
  // "81189", is passed to parseDecimal as a view, and its result becomes the member.
  auto number = [](const std::optional<Foundation::String>& text) -> std::optional<std::int64_t> {
    if (!text) return std::nullopt;
    return parseDecimal(text->view());
  };
  // C++20 designated initializers must follow the declaration order of IDs' members, so reordering
  // these lines or IDs' fields stops compilation. Members not named here get their default member
  // initialisers or are value-initialised.
  return IDs{.kvrID = std::move(kvrID),
             .trakt = number(trakt),
             .tvdb = number(tvdb),
             .imdb = imdb,
             .tmdb = number(tmdb),
             .csfd = number(csfd)};
}

}  // namespace Quillmere

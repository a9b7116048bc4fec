#include "Quillmere/records/Conversion.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <boost/url/parse.hpp>
#include <string>

#include "foundation/DateFormatter.hpp"
#include "foundation/UnicodeText.hpp"
#include "iKVRCore/Resource.hpp"

namespace Quillmere {

namespace {

std::string uppercased(const std::string& text) {
  icu::UnicodeString u = Foundation::unicodeText(text);
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// A date is a few characters; ICU reads one of megabytes for minutes.
constexpr std::size_t kDateTextLimit = 64;

std::optional<Foundation::Date> premiereDate(const std::optional<Foundation::String>& premiered) {
  if (!premiered || premiered->byteCount() > kDateTextLimit) return std::nullopt;
  Foundation::DateFormatter formatter;
  formatter.dateFormat = "yy-MM-dd";
  return formatter.date(premiered->view());
}

bool isAdult(const SourceInfo& source, const InfoLabels& labels) {
  if (labels.genre) {
    for (const auto& word : *labels.genre) {
      auto genre = Foundation::fromRawValue<Genere>(word.view());
      if (genre == Genere::PORNOGRAPHIC || genre == Genere::EROTIC) return true;
    }
  }
  for (const auto& tag : source.tags)
    if (tag.view() == "porno") return true;
  return false;
}

Foundation::String decimal(std::int64_t number) {
  return Foundation::String(std::to_string(number));
}

Foundation::String displayTitle(KVRType kind, const InfoLabels& labels,
                                const std::optional<Foundation::String>& merged) {
  using iKVRCore::Resource::Text;
  switch (kind) {
    case KVRType::season:
      if (labels.season) return iKVRCore::localized(Text::season) + ": " + decimal(*labels.season) + " ";
      break;
    case KVRType::episode:
      if (merged) return *merged;
      if (labels.episode) return decimal(*labels.episode) + " - " + iKVRCore::localized(Text::episode);
      return iKVRCore::localized(Text::episode);
    case KVRType::movie:
    case KVRType::tvshow:
      break;
  }
  return merged ? *merged : Foundation::String();
}

}  // namespace

InfoLabels::MotionPictureAssociation ratingClass(const std::optional<Foundation::String>& mpaa) {
  using R = InfoLabels::MotionPictureAssociation;
  // Upper-casing never joins two characters, so a text of more characters than the longest class
  // names none; it is not upper-cased, which costs several times its size. A character is at most
  // four bytes.
  constexpr std::size_t longestClass = [] {
    std::size_t longest = 0;
    for (const auto& c : Foundation::EnumTraits<R>::cases) longest = std::max(longest, c.raw.size());
    return 4 * longest;
  }();
  if (!mpaa || mpaa->byteCount() > longestClass) return R::unowned;
  return Foundation::fromRawValue<R>(uppercased(mpaa->utf8())).value_or(R::unowned);
}

std::optional<Foundation::URL> imageURL(const std::optional<Foundation::String>& text) {
  // Only the fan-art as sent comes here past the limit, and Art::make has said so already.
  if (!text || text->byteCount() > kImageURLLimit || text->contains("null")) return std::nullopt;
  std::string_view view = text->view();
  if (view.starts_with("//")) view.remove_prefix(2);
  // The scheme added counts against the limit too, and is measured before it is added.
  const std::string_view scheme =
      view.starts_with("http://") || view.starts_with("https://") ? "" : "http://";
  if (scheme.size() + view.size() > kImageURLLimit) {
    reportImageAddressPastLimit(text->byteCount(), scheme.size() + view.size());
    return std::nullopt;
  }
  std::string address = std::string(scheme) + std::string(view);
  // "http://" alone, or before a path or a query, names no server to fetch an image from.
  auto parsed = boost::urls::parse_uri(address);
  if (!parsed || parsed->encoded_host().empty()) return std::nullopt;
  return Foundation::URL::string(address);
}

KVRMovie InfoData::makeMovie(std::int64_t totalCount) const {
  if (!id || !source) return KVRMovie::placeholder();
  if (!source->infoLabels || !source->infoLabels->mediatype) return KVRMovie::placeholder();
  const InfoLabels& labels = *source->infoLabels;
  auto kind = Foundation::fromRawValue<KVRType>(labels.mediatype->view());
  if (!kind) return KVRMovie::placeholder();
  // Only now: the merge reads the locale and the image-host settings.
  I18NInfoLabels merged = source->localizedInfoLabels();

  std::optional<IDs> ids;
  if (source->services) ids = source->services->getIDs(id);
  Foundation::String title = displayTitle(*kind, labels, merged.title);

  const Art& art = *merged.art;
  auto poster = imageURL(art.poster);
  auto banner = imageURL(art.banner);
  auto fanart = imageURL(art.fanart);
  auto logo = imageURL(art.clearlogo);
  auto thumb = imageURL(art.thumb);
  // The fan-art text as sent stands in for the fan-art, else for the thumbnail. An empty one names no
  // image: it counts as absent, like one that says "null", and leaves the thumbnail to the landscape.
  const auto& original = art.fanartOirg;
  if (original && !original->empty() && !original->contains("null")) {
    if (!fanart) {
      fanart = imageURL(original);
    } else if (!thumb) {
      thumb = imageURL(original);
    }
  }
  if (!thumb) thumb = imageURL(art.landscape);

  auto movieData = source->getMovieData();
  Rating rating = makeRating(*source);
  auto trailers = source->getTrailers();

  std::optional<std::vector<Foundation::String>> audio;
  if (source->availableStreams && source->availableStreams->languages &&
      source->availableStreams->languages->audio)
    audio = source->availableStreams->languages->audio->map;

  std::optional<std::vector<Foundation::String>> writers;
  if (labels.writer) {
    writers.emplace();
    for (const auto& name : *labels.writer)
      if (name) writers->push_back(*name);
  }

  const bool useRoot = *kind == KVRType::movie || *kind == KVRType::tvshow;
  return KVRMovie{.title = std::move(title),
                  .traktType = *kind,
                  .rating = std::move(rating),
                  .auiodLangs = std::move(audio),
                  .adult = isAdult(*source, labels),
                  .rootIDs = useRoot ? ids : std::nullopt,
                  .seasonIDs = *kind == KVRType::season ? ids : std::nullopt,
                  .episodeIDs = *kind == KVRType::episode ? ids : std::nullopt,
                  .season = labels.season,
                  .episode = labels.episode,
                  .poster = std::move(poster),
                  .banner = std::move(banner),
                  .fanart = std::move(fanart),
                  .logo = std::move(logo),
                  .thumb = std::move(thumb),
                  .date = premiereDate(labels.premiered),
                  .duration = labels.duration,
                  .progress = std::nullopt,
                  .time = std::nullopt,
                  .totalCount = totalCount,
                  .trailer = std::move(trailers),
                  .desc = merged.plot,
                  .movieData = std::move(movieData),
                  .state = WatchedState::none,
                  .cast = source->cast,
                  .year = labels.year,
                  .director = labels.director,
                  .studio = labels.studio,
                  .writers = std::move(writers),
                  .movieRating = ratingClass(labels.mpaa)};
}

}  // namespace Quillmere

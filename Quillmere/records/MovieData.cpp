/*
 * Builds the detail rows, trailer list and running-time text that present one source document.
 * getMovieData reads the info labels, stream language maps and format flags. It turns each present
 * value into a one-entry map from a localized label to its text and appends the maps in a fixed
 * order, using formatedString, joined, languageMap and videoFormat to produce the values.
 * getTrailers filters the document's videos by their address.
 */
#include "Quillmere/records/MovieData.hpp"

#include <string>

#include "Quillmere/records/Conversion.hpp"
#include "foundation/DateComponentsFormatter.hpp"
#include "iKVRCore/Resource.hpp"

namespace Quillmere {

std::optional<Foundation::String> formatedString(double seconds) {
  using F = Foundation::DateComponentsFormatter;
  F formatter;
  formatter.zeroFormattingBehavior = F::ZeroFormattingBehavior::pad;
  formatter.unitsStyle = F::UnitsStyle::abbreviated;
  // Example: 754 seconds allows minutes and seconds; 3725 seconds adds hours. Pad keeps
  // zero-valued units in the text.
  formatter.allowedUnits = seconds < 3600 ? F::minute | F::second : F::hour | F::minute | F::second;
  auto text = formatter.string(seconds);
  // When the formatter yields no text, none is returned.
  if (!text) return std::nullopt;
  return Foundation::String(std::move(*text));
}

namespace {

std::string joined(const std::vector<Foundation::String>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Example: ["cs", "en"] gives "cs, en", and an empty list gives an empty string.
    if (i > 0) out += ", ";
    out += parts[i].utf8();
  }
  return out;
}

std::optional<std::vector<Foundation::String>> languageMap(const SourceInfo& source, bool audio) {
  // A missing stream block or language block means no list at all, which is distinct from an empty
  // list.
  if (!source.availableStreams || !source.availableStreams->languages) return std::nullopt;
  const auto& languages =
      audio ? source.availableStreams->languages->audio : source.availableStreams->languages->subtitles;
  if (!languages) return std::nullopt;
  return languages->map;
}

const char* videoFormat(const StreamsFormatInfo& flags) {
  // Flags appear as DV, HDR, then 3D, and hdrFormats plays no part. With no flag set the result is
  // null and no video row is added.
  if (flags.hdr && flags.dv) return flags.the3D ? "DV, HDR, 3D" : "DV, HDR";
  if (flags.hdr) return flags.the3D ? "HDR, 3D" : "HDR";
  if (flags.dv) return flags.the3D ? "DV, 3D" : "DV";
  return flags.the3D ? "3D" : nullptr;
}

}  // namespace

std::vector<std::map<Foundation::String, Foundation::String>> SourceInfo::getMovieData() const {
  using iKVRCore::Resource::Text;
  std::vector<std::map<Foundation::String, Foundation::String>> rows;
  // Each row is its own single-entry map, so the vector keeps insertion order although a map would
  // sort its keys.
  auto add = [&rows](Text label, Foundation::String value) {
    rows.push_back({{iKVRCore::localized(label), std::move(value)}});
  };
  if (infoLabels && infoLabels->year) add(Text::year, std::to_string(*infoLabels->year));
  if (infoLabels && infoLabels->genre) {
    std::vector<Foundation::String> names;
    names.reserve(infoLabels->genre->size());
    // Each genre word is localized separately before joining.
    for (const auto& word : *infoLabels->genre) names.push_back(iKVRCore::localized(word));
    add(Text::genre, joined(names));
  }
  if (infoLabels && infoLabels->duration) {
    auto text = formatedString(static_cast<double>(*infoLabels->duration));
    // If formatting fails, the duration row is still added with an empty value.
    add(Text::duration, text ? *text : Foundation::String());
  }
  // An empty language map still adds a row, with an empty value.
  if (auto codes = languageMap(*this, true)) add(Text::lang, joined(*codes));
  if (auto codes = languageMap(*this, false)) add(Text::sub, joined(*codes));
  if (streamsFormatInfo) {
    if (const char* format = videoFormat(*streamsFormatInfo)) add(Text::video, format);
  }
  if (infoLabels) {
    // Added whenever info labels exist, always as the last row.
    add(Text::film_rating_system, Foundation::String(Foundation::rawValue(ratingClass(infoLabels->mpaa))));
  }
  return rows;
}

std::vector<Foundation::String> SourceInfo::getTrailers() const {
  std::vector<Foundation::String> trailers;
  if (!videos) return trailers;
  for (const auto& video : *videos)
    if (video.url && video.url->contains("youtube")) trailers.push_back(*video.url);
  return trailers;
}

}  // namespace Quillmere

#pragma once
// The presentation record of one title, its rating texts and a page of records.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "Quillmere/records/IDs.hpp"
#include "Quillmere/records/InfoData.hpp"
#include "Quillmere/records/InfoLabels.hpp"
#include "Quillmere/records/SourceInfo.hpp"
#include "foundation/Date.hpp"
#include "foundation/String.hpp"
#include "foundation/URL.hpp"

namespace Quillmere {

// Rating texts per outside service, such as "78 %".
struct Rating {
  std::optional<Foundation::String> csfd;
  std::optional<Foundation::String> imdb;
  std::optional<Foundation::String> trakt;
  std::optional<Foundation::String> tmdb;
};

// Never absent: a document without ratings gives a Rating with every text absent.
Rating makeRating(const SourceInfo& from);

struct KVRMovie {
  // The defaults are the placeholder's values.
  Foundation::String title = "NONE";
  KVRType traktType = KVRType::movie;
  std::optional<Rating> rating;
  std::optional<std::vector<Foundation::String>> auiodLangs;
  bool adult = false;
  std::optional<IDs> rootIDs;
  std::optional<IDs> seasonIDs;
  std::optional<IDs> episodeIDs;
  std::optional<std::int64_t> season;
  std::optional<std::int64_t> episode;
  std::optional<Foundation::URL> poster;
  std::optional<Foundation::URL> banner;
  std::optional<Foundation::URL> fanart;
  std::optional<Foundation::URL> logo;
  std::optional<Foundation::URL> thumb;
  std::optional<Foundation::Date> date;
  std::optional<std::int64_t> duration;
  std::optional<double> progress;
  std::optional<double> time;
  std::int64_t totalCount = 0;
  std::vector<Foundation::String> trailer;
  std::optional<Foundation::String> desc;
  std::optional<std::vector<std::map<Foundation::String, Foundation::String>>> movieData;
  std::optional<WatchedState> state;
  std::optional<std::vector<Cast>> cast;
  std::optional<std::int64_t> year;
  std::optional<std::vector<Foundation::String>> director;
  std::optional<std::vector<Foundation::String>> studio;
  std::optional<std::vector<Foundation::String>> writers;
  InfoLabels::MotionPictureAssociation movieRating = InfoLabels::MotionPictureAssociation::unowned;

  // "NONE", a film, nothing else set.
  static KVRMovie placeholder() { return KVRMovie{}; }

  // The identifier set that stands for this record, chosen by its kind.
  const std::optional<IDs>& chosenIDs() const;

  // The left operand's kind alone picks the identifier field compared on both sides, so the
  // operation is not symmetric when the kinds differ. No other field takes part.
  friend bool operator==(const KVRMovie& left, const KVRMovie& right);
};

// One page of records, in hit order.
struct KVRMovieResult {
  std::vector<KVRMovie> data;
  std::int64_t startIndex = 0;
  std::int64_t totalCount = 0;
};

}  // namespace Quillmere

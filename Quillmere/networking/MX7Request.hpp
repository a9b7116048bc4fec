#pragma once
// The requests the system can make to the MX7 catalogue API, and the one provider that sends them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Quillmere/networking/FilterModel.hpp"
#include "foundation/Console.hpp"
#include "foundation/String.hpp"
#include "foundation/URL.hpp"
#include "requests/Provider.hpp"
#include "requests/TargetType.hpp"

namespace Quillmere {

// The payload of the free-form filter target.
struct CustomFilterModel {
  Foundation::String sortConfig;
  Foundation::String config;
  std::int64_t startIndex = 0;
  std::int64_t offSet = 0;
};

class MX7Request : public requests::TargetType {
 public:
  struct GetMedia {
    Foundation::String mediaID;
  };
  struct GetMediaFrom {
    FilterService Service;
    Foundation::String mediaID;
  };
  struct Filter {
    FilterModel with;
  };
  struct GetStream {
    Foundation::String mediaID;
  };
  struct AzSearch {
    FilterModel filter;
  };
  struct SetAsPlayed {
    Foundation::String mediaID;
  };
  struct TvProgram {
    Foundation::String station;
    Foundation::String date;
    std::int64_t startIndex;
    std::int64_t offSet;
  };
  struct Analytics {
    Foundation::URL url;
    Foundation::String at;
  };
  struct FindMoviesBy {
    CustomFilterModel customFilter;
  };
  using Case = std::variant<GetMedia, GetMediaFrom, Filter, GetStream, AzSearch, SetAsPlayed, TvProgram,
                            Analytics, FindMoviesBy>;

  static MX7Request getMedia(Foundation::String mediaID) { return MX7Request(GetMedia{std::move(mediaID)}); }
  static MX7Request getMediaFrom(FilterService Service, Foundation::String mediaID) {
    return MX7Request(GetMediaFrom{Service, std::move(mediaID)});
  }
  static MX7Request filter(FilterModel with) { return MX7Request(Filter{std::move(with)}); }
  static MX7Request getStream(Foundation::String mediaID) {
    return MX7Request(GetStream{std::move(mediaID)});
  }
  static MX7Request azSearch(FilterModel filter) { return MX7Request(AzSearch{std::move(filter)}); }
  static MX7Request setAsPlayed(Foundation::String mediaID) {
    return MX7Request(SetAsPlayed{std::move(mediaID)});
  }
  static MX7Request tvProgram(Foundation::String station, Foundation::String date, std::int64_t startIndex,
                              std::int64_t offSet) {
    return MX7Request(TvProgram{std::move(station), std::move(date), startIndex, offSet});
  }
  static MX7Request analytics(Foundation::URL url, Foundation::String at) {
    return MX7Request(Analytics{std::move(url), std::move(at)});
  }
  static MX7Request findMoviesBy(CustomFilterModel customFilter) {
    return MX7Request(FindMoviesBy{std::move(customFilter)});
  }

  const Case& value() const { return case_; }

  // The catalogue API's base address, a setting (Info.plist "KVRCatalogueBaseURL").
  std::string baseURL() const override;
  std::string path() const override;
  requests::Method method() const override;
  std::string sampleData() const override { return {}; }
  requests::Task task() const override;
  requests::ValidationType validationType() const override { return requests::ValidationType::none; }
  // "X-Uuid" and "User-Agent", or none when the device has no vendor identifier or the bundle
  // no short version.
  std::optional<requests::HTTPHeaders> headers() const override;

 private:
  explicit MX7Request(Case c) : case_(std::move(c)) {}
  Case case_;
};

using MX7Provider = requests::Provider<MX7Request>;

// The process-wide provider of catalogue requests, created on first use and never released.
const std::shared_ptr<MX7Provider>& sharedProvider();

// A console line as the request log writes its entries: quoted texts escaped, cut to their
// prefix and the access token masked however it is spelled.
Foundation::ConsoleLine consoleLine();
void consoleLog(const Foundation::ConsoleLine& line);

}  // namespace Quillmere

#pragma once
// Small catalogue answers written for one test: a search envelope of hits with the identifiers,
// titles and artwork the test cares about.
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace provider_test {

struct Hit {
  std::string id;
  std::string title;
  std::string mediatype = "movie";
  std::optional<std::string> poster;
  std::optional<std::string> fanart;
  bool services = true;  // a hit without "services" has no identifier set
  std::string imdb = "tt0000001";
};

inline std::string envelope(const std::vector<Hit>& hits) {
  boost::json::array list;
  for (const auto& h : hits) {
    boost::json::object art;
    if (h.poster) art["poster"] = *h.poster;
    if (h.fanart) art["fanart"] = *h.fanart;
    boost::json::object source{
        {"tags", boost::json::array{}},
        {"info_labels", {{"mediatype", h.mediatype}, {"originaltitle", h.title}}},
        {"i18n_info_labels", boost::json::array{{{"lang", "cs"}, {"title", h.title}, {"art", art}}}},
    };
    if (h.services) source["services"] = {{"imdb", h.imdb}, {"trakt", "77"}};
    list.push_back({{"_id", h.id}, {"_source", source}});
  }
  boost::json::object body{
      {"took", 3},
      {"timed_out", false},
      {"hits", {{"total", {{"value", hits.size()}, {"relation", "eq"}}}, {"hits", list}}},
  };
  return boost::json::serialize(body);
}

// A directory with movie.json and tvshow.json, removed with the object.
class CatalogueDirectory {
 public:
  CatalogueDirectory(const std::vector<Hit>& movies, const std::vector<Hit>& tvshows) {
    std::string pattern = (std::filesystem::temp_directory_path() / "topshelf-catalogue-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    std::ofstream(path_ / "movie.json") << envelope(movies);
    std::ofstream(path_ / "tvshow.json") << envelope(tvshows);
  }
  ~CatalogueDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  CatalogueDirectory(const CatalogueDirectory&) = delete;
  CatalogueDirectory& operator=(const CatalogueDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace provider_test

// A catalogue page taken the whole way a run takes it: decoded as the service decodes a 200
// answer, every hit converted to its presentation record, a Top Shelf item built for each record
// with a poster, as the content provider builds them, and the section written as the host writes
// content. A page that does not decode fails alone; anything else (a crash, an exception, a
// sanitizer report, and with the run's limits a slow or large input) is a finding. The links of an
// item stay within their limit and the content stays one line of JSON.
#include <boost/json/parse.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Quillmere/TopShelfItems.hpp"
#include "Quillmere/networking/TopShelfMX7Service.hpp"
#include "foundation/Bundle.hpp"
#include "foundation/Locale.hpp"
#include "foundation/TimeZone.hpp"
#include "iKVRCore/Resource.hpp"
#include "iKVRCore/resource_bundle_accessor.hpp"
#include "tvservices/ContentJSON.hpp"

namespace {

const char anchor = 0;

bool isDeepLink(const std::shared_ptr<TVServices::TVTopShelfAction>& action) {
  return !action || (action->url().starts_with("kvr://kvr/openIn?") &&
                     action->url().size() <= Quillmere::kDeepLinkLimit);
}

}  // namespace

// The extension bundle of the build (bin/Quillmere.appex next to this binary) is the main bundle, as
// topshelf makes it: its Info.plist gives the image hosts and holds the resource bundle with the
// localised texts. The languages, locale and zone are fixed, so an input costs the same anywhere.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto self = Foundation::Bundle::forCode(&anchor);
  auto appex = self ? Foundation::Bundle::open(self->bundleURL() / "Quillmere.appex") : nullptr;
  if (!appex || !appex->infoDictionary()) {
    std::fputs("present_filter_page: no Quillmere.appex with an Info.plist next to this binary\n", stderr);
    std::exit(EXIT_FAILURE);
  }
  Foundation::Bundle::setMain(appex);
  Foundation::Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"cs-CZ"});
  Foundation::Locale::setCurrentForTesting("cs_CZ");
  Foundation::TimeZone::setCurrentForTesting("Europe/Prague");
  iKVRCore::resourceBundle();  // stops the process now, not at the first input, when it is missing
  // The console lines a page makes (a title left out, a missing translation) are still built and
  // written, but to nowhere: there may be one per title of each input.
  if (!std::freopen("/dev/null", "w", stdout)) std::exit(EXIT_FAILURE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  requests::Response response;
  response.statusCode = 200;
  response.data.assign(reinterpret_cast<const char*>(data), size);
  Quillmere::FilterResult page;
  try {
    page = Quillmere::TopShelfMX7Service::decodeFilterResult(response);
  } catch (const Foundation::DecodingError&) {
    return 0;
  }

  Quillmere::KVRMovieResult movies = Quillmere::TopShelfMX7Service::makeMovieResult(page);
  const std::size_t hits = page.hits.data ? page.hits.data->size() : 0;
  if (movies.data.size() != hits) __builtin_trap();

  auto items = Quillmere::makeSectionedItems(movies);
  for (const auto& item : items)
    if (!isDeepLink(item->playAction) || !isDeepLink(item->displayAction)) __builtin_trap();
  if (items.empty()) return 0;

  auto section = std::make_shared<TVServices::TVTopShelfItemCollection>(std::move(items));
  section->title = iKVRCore::localized(iKVRCore::Resource::Text::movies).utf8();
  TVServices::TVTopShelfSectionedContent content({section});
  std::string json = TVServices::contentJSON(&content);
  if (json.find('\n') != std::string::npos) __builtin_trap();
  boost::system::error_code ec;
  boost::json::parse(json, ec);
  if (ec) __builtin_trap();
  return 0;
}

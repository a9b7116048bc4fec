// The extension bundle of the build and the demo catalogue that ./run serves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Quillmere/records/FilterResult.hpp"
#include "foundation/Bundle.hpp"
#include "host/Host.hpp"

namespace {

namespace fs = std::filesystem;

TEST(ExtensionBundle, NamesTheProviderAndCarriesTheSettings) {
  auto bundle = Foundation::Bundle::open(topshelf::defaultBundle());
  ASSERT_NE(bundle, nullptr);
  ASSERT_TRUE(bundle->infoDictionary());
  const auto* extension = bundle->infoValue("NSExtension");
  ASSERT_TRUE(extension && extension->dictionary());
  ASSERT_TRUE(extension->dictionary()->count("NSExtensionPrincipalClass"));
  EXPECT_EQ(*extension->dictionary()->at("NSExtensionPrincipalClass").text(), "Quillmere.ContentProvider");
  EXPECT_TRUE(bundle->bundleIdentifier());
  EXPECT_TRUE(bundle->infoString("CFBundleShortVersionString"));
  for (const char* key :
       {"KVRCatalogueBaseURL", "KVRUserAgentPrefix", "KVRWebshareBaseURL", "KVRImageHostTMDb",
        "KVRImageHostCSFD", "KVRImageHostTVDB", "KVRImageHostFanart", "KVRImageHostFanartAssets"}) {
    auto value = bundle->infoString(key);
    EXPECT_TRUE(value && !value->empty()) << key;
  }
  EXPECT_TRUE(bundle->infoString("KVRCatalogueBaseURL")->ends_with("/api"));
  EXPECT_TRUE(fs::is_regular_file(bundle->bundleURL() / "iKVRCore_iKVRCore.bundle" / "Info.plist"));
}

// Every hit decodes; some titles have a poster and some none, with Czech and Slovak labels.
TEST(DemoCatalogue, DecodesAsCatalogueResponses) {
  for (const std::string type : {"movie", "tvshow"}) {
    SCOPED_TRACE(type);
    std::ifstream in(fs::path(QUILLMERE_SOURCE_DIR) / "tools" / "fake-catalogue" / "demo" / (type + ".json"));
    std::string body((std::istreambuf_iterator<char>(in)), {});
    Quillmere::FilterResult result;
    ASSERT_NO_THROW(result = Foundation::JSONDecoder().decode<Quillmere::FilterResult>(body));
    ASSERT_TRUE(result.hits.data);
    int withPoster = 0;
    for (const auto& hit : *result.hits.data) {
      ASSERT_TRUE(hit.id && hit.source && hit.source->infoLabels && hit.source->services);
      EXPECT_EQ(hit.source->infoLabels->mediatype, Foundation::String(type));
      bool cs = false, sk = false, poster = false;
      for (const auto& labels :
           hit.source->i18NInfoLabels.value_or(std::vector<Quillmere::I18NInfoLabels>{})) {
        cs = cs || labels.lang == Foundation::String("cs");
        sk = sk || labels.lang == Foundation::String("sk");
        poster = poster || (labels.art && labels.art->poster && !labels.art->poster->contains("null"));
      }
      EXPECT_TRUE(cs && sk) << hit.id->utf8();
      withPoster += poster ? 1 : 0;
    }
    EXPECT_GT(withPoster, 0);
    EXPECT_LT(withPoster, static_cast<int>(result.hits.data->size()));
  }
}

}  // namespace

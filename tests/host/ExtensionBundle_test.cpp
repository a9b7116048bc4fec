// The extension bundle of the build and the demo catalogue that ./run serves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../support/Processes.hpp"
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

// A damaged copy of the built bundle ends the run with status 1, its last line says what is wrong,
// and no content is written.
TEST(DamagedBundle, IsExitOneWithTheReason) {
  using testing_support::kBin;
  using testing_support::readFile;
  testing_support::FakeCatalogue catalogue(fs::path(QUILLMERE_SOURCE_DIR) / "tools" / "fake-catalogue" /
                                           "demo");
  ASSERT_GT(catalogue.port(), 0);
  // The resources are looked up next to the binary too, so topshelf runs from a directory of its
  // own (beside the build's, for a link).
  const fs::path dir = fs::path(QUILLMERE_BINARY_DIR) / ("damaged-bundle-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path topshelf = dir / "topshelf";
  std::error_code ec;
  fs::create_hard_link(kBin / "topshelf", topshelf, ec);
  if (ec) fs::copy_file(kBin / "topshelf", topshelf);
  const fs::path appex = dir / "Quillmere.appex";

  struct Case {
    std::string what;
    std::function<void()> damage;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"no resources bundle", [&] { fs::remove_all(appex / "iKVRCore_iKVRCore.bundle"); },
       "Fatal error: unable to find bundle named iKVRCore_iKVRCore"},
      {"Info.plist a symlink loop",
       [&] {
         fs::remove(appex / "Info.plist");
         fs::create_symlink("Info.plist", appex / "Info.plist");
       },
       "topshelf: cannot read the Info.plist of " + appex.string() + ": Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(appex);
    fs::copy(kBin / "Quillmere.appex", appex, fs::copy_options::recursive);
    c.damage();
    const fs::path output = dir / "content.json", console = dir / "stderr";
    fs::remove(output);
    const int out = ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = testing_support::spawn(
        {topshelf.string(), "--bundle", appex.string(), "--info",
         "KVRCatalogueBaseURL=" + catalogue.baseURL(), "--output", output.string(), "--timeout", "20"},
        out, {"LANGUAGE=en", "LC_ALL=C.UTF-8"}, err);
    ::close(out);
    ::close(err);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == topshelf::kFailed) << status;
    const std::string text = readFile(console);
    const auto start = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
    EXPECT_EQ(text.substr(start == std::string::npos ? 0 : start + 1), c.line + "\n") << text;
    EXPECT_EQ(readFile(dir / "stdout"), "");
    EXPECT_FALSE(fs::exists(output));
  }
  fs::remove_all(dir);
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

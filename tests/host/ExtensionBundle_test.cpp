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

using testing_support::kBin;
using testing_support::readFile;

const fs::path kDemo = fs::path(QUILLMERE_SOURCE_DIR) / "tools" / "fake-catalogue" / "demo";

// A new directory `name` for topshelf of its own: the resources are looked up next to the binary
// too. Beside the build's, for a link.
fs::path topshelfOfItsOwn(const std::string& name) {
  const fs::path dir = fs::path(QUILLMERE_BINARY_DIR) / (name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path topshelf = dir / "topshelf";
  std::error_code ec;
  fs::create_hard_link(kBin / "topshelf", topshelf, ec);
  if (ec) fs::copy_file(kBin / "topshelf", topshelf);
  return dir;
}

// The exit status of topshelf run from `dir` with `args`, its standard error in `dir`/stderr.
int runTopshelf(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> command = {(dir / "topshelf").string()};
  command.insert(command.end(), args.begin(), args.end());
  const int out = ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = testing_support::spawn(command, out, {"LANGUAGE=en", "LC_ALL=C.UTF-8"}, err);
  ::close(out);
  ::close(err);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The last line of `text`, its break included.
std::string lastLine(const std::string& text) {
  const auto start = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
  return text.substr(start == std::string::npos ? 0 : start + 1);
}

// The catalogue provider masks the token it reads from the bundle, the one given for it here. The
// bundle's own token, which that one replaced, stays masked all the same.
TEST(ExtensionBundle, ItsTokensStayMaskedOnceTheExtensionHasRun) {
  testing_support::FakeCatalogue catalogue(kDemo);
  ASSERT_GT(catalogue.port(), 0);
  const fs::path dir = topshelfOfItsOwn("bundle-tokens");
  const fs::path appex = dir / "Quillmere.appex";
  fs::copy(kBin / "Quillmere.appex", appex, fs::copy_options::recursive);
  const std::string own = "Own7Token", given = "Given7Token";
  // The built one may carry a token of its own: that entry goes.
  std::string info = readFile(appex / "Info.plist");
  if (const auto key = info.find("<key>CFBundleKVR</key>"); key != std::string::npos) {
    const std::string_view close = "</string>";
    info.erase(key, info.find(close, key) + close.size() - key);
  }
  info.replace(info.find("<dict>"), 6, "<dict><key>CFBundleKVR</key><string>" + own + "</string>");
  std::ofstream(appex / "Info.plist", std::ios::trunc) << info;
  const std::string output = "/nonexistent/" + own + "/" + given + "/content.json";
  const int status =
      runTopshelf(dir, {"--bundle", appex.string(), "--info", "KVRCatalogueBaseURL=" + catalogue.baseURL(),
                        "--info", "CFBundleKVR=" + given, "--output", output, "--timeout", "20"});
  EXPECT_EQ(status, topshelf::kOutputFailed);
  const std::string text = readFile(dir / "stderr");
  EXPECT_EQ(
      lastLine(text),
      "topshelf: cannot write the content to /nonexistent/<masked>/<masked>/content.json: No such file or "
      "directory\n")
      << text;
  EXPECT_EQ(text.find(own), std::string::npos) << text;
  EXPECT_EQ(text.find(given), std::string::npos) << text;
  fs::remove_all(dir);
}

// A damaged copy of the built bundle ends the run with status 1, its last line says what is wrong,
// and no content is written.
TEST(DamagedBundle, IsExitOneWithTheReason) {
  testing_support::FakeCatalogue catalogue(kDemo);
  ASSERT_GT(catalogue.port(), 0);
  const fs::path dir = topshelfOfItsOwn("damaged-bundle");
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
    const fs::path output = dir / "content.json";
    fs::remove(output);
    EXPECT_EQ(
        runTopshelf(dir, {"--bundle", appex.string(), "--info", "KVRCatalogueBaseURL=" + catalogue.baseURL(),
                          "--output", output.string(), "--timeout", "20"}),
        topshelf::kFailed);
    const std::string text = readFile(dir / "stderr");
    EXPECT_EQ(lastLine(text), c.line + "\n") << text;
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

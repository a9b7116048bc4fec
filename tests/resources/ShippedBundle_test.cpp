// The bundle the build ships: every key has a real translation where the system looks it up, so
// no warning line is printed on the paths the extension takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Fixture.hpp"
#include "foundation/Bundle.hpp"
#include "iKVRCore/Resource.hpp"
#include "iKVRCore/resource_bundle_accessor.hpp"
#include "ui/Views.hpp"

namespace {

using iKVRCore::Resource::Text;

// The catalogue's genre words, which the detail rows pass through the lookup.
const std::vector<std::string> genreWords = {
    "Pornographic",  "Action",    "Animated",     "Animation",  "Adventure",   "Biographical",
    "Catastrophic",  "Comedy",    "Competition",  "Crime",      "Documentary", "Fairytale",
    "Drama",         "Family",    "Fantasy",      "Historical", "Horror",      "IMAX",
    "Educational",   "Music",     "Journalistic", "Military",   "Musical",     "Mysterious",
    "Psychological", "Reality",   "Romantic",     "Sci-Fi",     "Short",       "Sports",
    "Stand-Up",      "Talk-Show", "Telenovela",   "Thriller",   "Travel",      "Western",
    "Erotic",        "Fairy Tale"};

// The keys the extension's paths look up; only these must be translated in Czech and Slovak.
const std::vector<Text> usedKeys = {Text::movies,
                                    Text::tvShows,
                                    Text::season,
                                    Text::episode,
                                    Text::year,
                                    Text::genre,
                                    Text::duration,
                                    Text::lang,
                                    Text::sub,
                                    Text::video,
                                    Text::film_rating_system};

// Opens the copy beside the binaries, not the fixture bundle the global environment made main, so
// these checks see what the build ships.
std::shared_ptr<Foundation::Bundle> shipped() {
  return Foundation::Bundle::open(std::filesystem::path(QUILLMERE_BINARY_DIR) / "bin" /
                                  iKVRCore::resourceBundleName);
}

// Inherits the reset of preferred languages after each test.
class ShippedBundle : public ResourceFixture {};

TEST_F(ShippedBundle, EnglishTranslatesEveryKey) {
  auto bundle = shipped();
  ASSERT_NE(bundle, nullptr);
  prefer({"en"});
  ::testing::internal::CaptureStderr();
  // Every text case, not only the used keys, needs an English entry.
  for (const auto& c : Foundation::allCases<Text>()) {
    std::string text = bundle->localizedString(c.raw, "");
    EXPECT_FALSE(text.empty()) << c.name;
    // Compared as Foundation::String, so a translation canonically equal to the raw value counts
    // as missing, as localized treats it.
    EXPECT_NE(Foundation::String(text), Foundation::String(c.raw)) << c.name;
  }
  // Genre words from the catalogue need English entries too, since the detail rows look them up.
  for (const auto& word : genreWords) EXPECT_NE(bundle->localizedString(word, ""), word);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(ShippedBundle, CzechAndSlovakTranslateWhatTheSystemLooksUp) {
  auto bundle = shipped();
  ASSERT_NE(bundle, nullptr);
  // Region-tagged preferences, as a system reports them, must reach the language tables.
  for (std::string language : {"cs-CZ", "sk-SK"}) {
    prefer({language});
    for (Text key : usedKeys) {
      auto raw = std::string(Foundation::rawValue(key));
      EXPECT_NE(bundle->localizedString(raw, ""), raw) << language << " " << raw;
    }
    for (const auto& word : genreWords) EXPECT_NE(bundle->localizedString(word, ""), word) << language;
  }
  // Plain language codes reach the same tables, and each language has its own text.
  prefer({"cs"});
  EXPECT_EQ(bundle->localizedString("Movies", ""), "Filmy");
  prefer({"sk"});
  // The Slovak word differs from the Czech "Žánr" the fixture gives for the same key.
  EXPECT_EQ(bundle->localizedString("genre", ""), "Žáner");
}

TEST_F(ShippedBundle, CarriesTheColourAndBothImages) {
  auto bundle = shipped();
  ASSERT_NE(bundle, nullptr);
  // Every colour and image case must load from the shipped bundle by its raw value.
  for (const auto& c : Foundation::allCases<iKVRCore::Resource::Color>())
    EXPECT_FALSE(ui::Color(c.raw, bundle).isEmpty()) << c.name;
  for (const auto& c : Foundation::allCases<iKVRCore::Resource::Image>())
    EXPECT_FALSE(ui::Image(c.raw, bundle).isEmpty()) << c.name;
  // Lookup is by exact name, so this other spelling finds nothing.
  EXPECT_TRUE(ui::Image("onboardingBackground", bundle).isEmpty());
  // An unknown name yields an empty colour rather than an error.
  EXPECT_TRUE(ui::Color("missing", bundle).isEmpty());
}

}  // namespace

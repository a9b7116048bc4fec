/*
 * Tests the shared helpers that turn resource keys into UI values. Colours and images are loaded
 * by raw value from the resource bundle and come back empty when absent; sharedText shows the
 * bundle's translation without printing anything; BannerView builds a centred stack of three large
 * titles whose text goes through the warning lookup.
 */
#include "iKVRCore/SharedViews.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "Fixture.hpp"

namespace {

using iKVRCore::BannerView;
using iKVRCore::Resource::Color;
using iKVRCore::Resource::Image;
using iKVRCore::Resource::Text;

TEST_F(ResourceFixture, AssetsComeFromTheResourceBundleOrAreEmpty) {
  auto green = iKVRCore::sharedColor(Color::defaultGreen);
  EXPECT_EQ(green.name(), "defaultGreen");
  ASSERT_FALSE(green.isEmpty());
  // The components are red, green, blue and alpha as the fixture defines them.
  EXPECT_EQ(*green.components(), (ui::Color::Components{0.0, 0.5, 0.25, 1.0}));

  auto fanart = iKVRCore::sharedImage(Image::fanart);
  ASSERT_FALSE(fanart.isEmpty());
  // The image keeps the file it was loaded from.
  EXPECT_EQ(fanart.file()->filename(), "fanart.png");
  // The fixture bundle carries no onboarding image.
  EXPECT_TRUE(iKVRCore::sharedImage(Image::onboardingBacground).isEmpty());
}

// Even untranslated keys, movies2 and genre in English, print nothing and show their raw value.
TEST_F(ResourceFixture, SharedTextIsTheFrameworkLookupWithoutWarning) {
  struct Case {
    std::vector<std::string> languages;
    Text key;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {{"cs"}, Text::tvShows, "Seriály"},
      {{"en"}, Text::button_save, "Save"},
      {{"en"}, Text::movies2, "movies"},
      {{"en"}, Text::genre, "genre"},
  };
  for (const auto& c : cases) {
    prefer(c.languages);
    ::testing::internal::CaptureStdout();
    auto text = iKVRCore::sharedText(c.key);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.key;
    EXPECT_EQ(text.content(), c.shown) << c.key;
  }
}

TEST_F(ResourceFixture, BannerViewIsThreeLargeTitlesInACentredStack) {
  struct Case {
    std::vector<std::string> languages;
    std::vector<std::string> shown;
    std::string output;
  };
  const std::vector<Case> cases = {
      {{"en"}, {"Movies", "Save", "genre"}, "WARRNING: Missed localization: \"genre\"=\"genre\";\n"},
      {{"cs"}, {"Filmy", "Uložit", "Žánr"}, ""},
  };
  for (const auto& c : cases) {
    prefer(c.languages);
    ::testing::internal::CaptureStdout();
    // Building the body does the lookups; in English only genre's miss prints a warning.
    ui::VStack body = BannerView().body();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(body.alignment(), ui::HorizontalAlignment::center);
    // No spacing means the stack uses its default.
    EXPECT_EQ(body.spacing(), std::nullopt);
    std::vector<std::string> shown;
    for (const auto& view : body.content()) {
      const auto* text = std::get_if<ui::Text>(&view);
      // Every child must be a Text; any other view fails the case.
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(text->font(), ui::Font::largeTitle);
      shown.push_back(text->content());
    }
    EXPECT_EQ(shown, c.shown);
  }
}

}  // namespace

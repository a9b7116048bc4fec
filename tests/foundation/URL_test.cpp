/*
 * Checks that URL::string accepts URI references, absolute or relative, and gives back the exact
 * text from absoluteString. It also checks that URLComponents percent-encodes query items so each
 * name and value arrives as one piece.
 */
#include "foundation/URL.hpp"

#include <gtest/gtest.h>

namespace {

using Foundation::URL;
using Foundation::URLComponents;
using Foundation::URLQueryItem;

TEST(URL, ParsesURIReferencesAndRejectsTheRest) {
  struct Case {
    const char* text;
    bool parses;
  } cases[] = {
      {"https://image.tmdb.org/t/p/w500/a.jpg", true},
      {"http://example.com/a?b=c&d#frag", true},
      {"ftp://files.example.com/x", true},
      {"kvr://kvr/openIn?services=none&type=movie", true},
      {"?a=b", true},
      {"relative/path", true},
      {"http://exa mple.com/", false},      // a blank is not allowed anywhere
      {"http://example.com/%zz", false},    // broken escape
      {"http://[::1/", false},              // unclosed IP literal
      {"http://example.com/a#b#c", false},  // "#" inside the fragment
      {"", false},
  };
  for (const auto& c : cases) {
    auto url = URL::string(c.text);
    // A parsed URL must give back its text unchanged, with no encoding added.
    EXPECT_EQ(url.has_value(), c.parses) << c.text;
    if (url) {
      EXPECT_EQ(url->absoluteString(), c.text);
    }
  }
}

// Only characters that would end a part are escaped. An & in a value becomes %26, an = in a name
// becomes %3D but stays in a value, a space becomes %20 and a # becomes %23. A + and a value's own
// ? and : are left as they are, and non-ASCII text goes out as UTF-8 escapes.
TEST(URLComponents, QueryItemsAreEncodedSoEachTravelsWhole) {
  struct Case {
    std::optional<std::vector<URLQueryItem>> items;
    std::string expected;
  } cases[] = {
      {std::vector<URLQueryItem>{{"trakt", "7"}}, "?trakt=7"},
      {std::vector<URLQueryItem>{{"imdb", "tt5"}, {"tmdb", "12"}}, "?imdb=tt5&tmdb=12"},
      // A fan-art address with its own query stays one value.
      {std::vector<URLQueryItem>{{"fanart", "https://x.tv/a.jpg?w=1&h=2"}},
       "?fanart=https://x.tv/a.jpg?w=1%26h=2"},
      {std::vector<URLQueryItem>{{"a b", "c#d+e"}}, "?a%20b=c%23d+e"},
      {std::vector<URLQueryItem>{{"k=v", "x=y"}}, "?k%3Dv=x=y"},
      {std::vector<URLQueryItem>{{"name", "Žhavé zprávy"}}, "?name=%C5%BDhav%C3%A9%20zpr%C3%A1vy"},
      {std::vector<URLQueryItem>{{"flag", std::nullopt}, {"empty", ""}}, "?flag&empty="},
      {std::vector<URLQueryItem>{}, "?"},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    URLComponents components;
    components.queryItems = c.items;
    EXPECT_EQ(components.string(), c.expected);
    auto url = components.url();
    // Absent items give an empty string and no URL, while an empty list still gives a lone ?.
    EXPECT_EQ(url.has_value(), !c.expected.empty()) << c.expected;
    if (url) {
      EXPECT_EQ(url->absoluteString(), c.expected);
    }
  }
}

}  // namespace

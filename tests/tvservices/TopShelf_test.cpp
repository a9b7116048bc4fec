/*
 * Checks the top-shelf model: per-scale image addresses on a sectioned item, the JSON text that
 * contentJSON writes for the host, the registry that makes principal objects from a class name,
 * and what the base content provider answers. The helpers item and section build shared items and
 * collections with a title, so a test can nest them into a TVTopShelfSectionedContent in one
 * expression. Each JSON test compares the exact text and then parses it back with Boost.JSON. The
 * byte-sequence test crosses every text field with every sequence, so a single table row covers
 * six places in the output.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <memory>
#include <string>

#include "foundation/String.hpp"
#include "tvservices/ContentJSON.hpp"
#include "tvservices/PrincipalClass.hpp"
#include "tvservices/TVServices.hpp"

namespace {

using namespace TVServices;
using Traits = TVTopShelfItem::ImageTraits;

// Only the identifier and title are set, so image, play and display fields keep their defaults;
// the JSON test relies on this to see nulls and an empty imageURLs object.
std::shared_ptr<TVTopShelfSectionedItem> item(std::string id, std::string title) {
  auto i = std::make_shared<TVTopShelfSectionedItem>(std::move(id));
  i->title = std::move(title);
  return i;
}

std::shared_ptr<TVTopShelfItemCollection> section(
    std::string title, std::vector<std::shared_ptr<TVTopShelfSectionedItem>> items) {
  auto c = std::make_shared<TVTopShelfItemCollection>(std::move(items));
  c->title = std::move(title);
  return c;
}

// The traits act as bit flags (1x is 1, 2x is 2); setting with a union writes the address for each
// scale in it, and setting nullopt clears only the named scales.
TEST(ItemImages, KeptPerScale) {
  TVTopShelfSectionedItem i("a1");
  EXPECT_EQ(i.imageShape, TVTopShelfSectionedItem::ImageShape::poster);
  EXPECT_EQ(Traits::screenScale1x.rawValue, 1);
  EXPECT_EQ(Traits::screenScale2x.rawValue, 2);

  i.setImageURL("https://img.example/p.jpg", Traits::screenScale2x);
  EXPECT_EQ(i.imageURL(Traits::screenScale2x), "https://img.example/p.jpg");
  EXPECT_EQ(i.imageURL(Traits::screenScale1x), std::nullopt);
  EXPECT_EQ(i.imageURLs().size(), 1u);

  i.setImageURL("https://img.example/small.jpg", Traits::screenScale1x | Traits::screenScale2x);
  EXPECT_EQ(i.imageURL(Traits::screenScale1x), "https://img.example/small.jpg");
  EXPECT_EQ(i.imageURL(Traits::screenScale2x), "https://img.example/small.jpg");

  i.setImageURL(std::nullopt, Traits::screenScale1x);
  EXPECT_EQ(i.imageURL(Traits::screenScale1x), std::nullopt);
  // After 1x was cleared, a query for both scales still finds the 2x address, so a union is read
  // as any of its scales.
  EXPECT_EQ(i.imageURL(Traits::screenScale1x | Traits::screenScale2x), "https://img.example/small.jpg");
}

// No content and a base content object that is of no known kind both give "null"; an empty
// sectioned content gives an empty sections array instead.
TEST(ContentJSON, NoContentIsNull) {
  EXPECT_EQ(contentJSON(nullptr), "null");
  TVTopShelfContent plain;  // not a kind of content the host can show
  EXPECT_EQ(contentJSON(&plain), "null");
  TVTopShelfSectionedContent empty({});
  EXPECT_EQ(contentJSON(&empty), R"({"sections":[]})");
}

// The expected text fixes the key order (identifier, title, imageURLs, playAction, displayAction),
// writes a missing title or action as null, lists only the scales that were set, escapes the
// quote, and leaves "&" and non-ASCII letters unescaped.
TEST(ContentJSON, WritesSectionsInOrderWithOnlyTheImagesThatExist) {
  auto withAll = item("a&b=1", "Pelíšky \"1999\"");
  withAll->setImageURL("https://img.example/p.jpg", Traits::screenScale2x);
  withAll->playAction = std::make_shared<TVTopShelfAction>("kvr://kvr/openIn?imdb=tt5&startPlaying=true");
  withAll->displayAction = std::make_shared<TVTopShelfAction>("kvr://kvr/openIn?imdb=tt5&startPlaying=false");
  auto bare = item("b2", "Bez obrázku");
  auto untitled = std::make_shared<TVTopShelfSectionedItem>("c3");
  untitled->setImageURL("https://img.example/1x.jpg", Traits::screenScale1x);
  untitled->setImageURL("https://img.example/2x.jpg", Traits::screenScale2x);

  TVTopShelfSectionedContent content({section("Movies", {withAll, bare}), section("TvShows", {untitled})});
  EXPECT_EQ(
      contentJSON(&content),
      R"({"sections":[)"
      R"({"title":"Movies","items":[)"
      R"({"identifier":"a&b=1","title":"Pelíšky \"1999\"","imageURLs":{"screenScale2x":"https://img.example/p.jpg"},)"
      R"("playAction":"kvr://kvr/openIn?imdb=tt5&startPlaying=true",)"
      R"("displayAction":"kvr://kvr/openIn?imdb=tt5&startPlaying=false"},)"
      R"({"identifier":"b2","title":"Bez obrázku","imageURLs":{},"playAction":null,"displayAction":null}]},)"
      R"({"title":"TvShows","items":[)"
      R"({"identifier":"c3","title":null,"imageURLs":{"screenScale1x":"https://img.example/1x.jpg",)"
      R"("screenScale2x":"https://img.example/2x.jpg"},"playAction":null,"displayAction":null}]}]})");
  // And it is valid JSON that reads back to the same texts.
  auto parsed = boost::json::parse(contentJSON(&content));
  // Reading the title back gives the original text with its quote, so the escaping round-trips.
  EXPECT_EQ(parsed.at("sections").at(0).at("items").at(0).at("title").as_string(), "Pelíšky \"1999\"");
}

// Bytes that are no UTF-8 in any text the content carries come out as U+FFFD, one per maximal
// subpart, so the content stays UTF-8 JSON; the text around them is kept.
TEST(ContentJSON, BytesThatAreNoUTF8GoOutAsReplacementCharacters) {
  // One replacement character in UTF-8; each case's expected text repeats it once per maximal
  // subpart of its bytes.
  const std::string r = "\xEF\xBF\xBD";
  // Each row pairs bytes with what must be written for them; the last row is well-formed and must
  // come out unchanged.
  struct Bytes {
    const char* what;
    std::string bytes;
    std::string written;
  } sequences[] = {
      {"lone continuation", "\x80", r},
      {"truncated sequence", "\xE2\x82", r},
      {"truncated four-byte sequence", "\xF0\x9F\x98", r},
      {"overlong", "\xC0\xAF", r + r},
      {"overlong three-byte", "\xE0\x80\xAF", r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"0xFF", "\xFF", r},
      {"0xFF 0xC0", "\xFF\xC0", r + r},
      {"well-formed, kept", "\xC5\xA0\xF0\x9F\x98\x80", "\xC5\xA0\xF0\x9F\x98\x80"},
  };
  // Each place a text goes, and where it is read back.
  struct Field {
    const char* what;
    // Puts the text into the section or the item; it is null for the identifier, which can only be
    // given through the item's constructor.
    std::function<void(TVTopShelfItemCollection&, TVTopShelfSectionedItem&, const std::string&)> put;
    // Finds the written text again in the parsed document.
    std::function<const boost::json::value&(const boost::json::value&)> get;
  };
  // Shared by the item-level getters, which capture it by reference; they only run inside this
  // test while it exists.
  auto firstItem = [](const boost::json::value& v) -> const boost::json::value& {
    return v.at("sections").at(0).at("items").at(0);
  };
  // Six places a text can go; the loops below try every one with every byte sequence.
  const Field fields[] = {
      {"section title", [](auto& s, auto&, const std::string& t) { s.title = t; },
       [](const boost::json::value& v) -> const boost::json::value& {
         return v.at("sections").at(0).at("title");
       }},
      {"item title", [](auto&, auto& i, const std::string& t) { i.title = t; },
       [&](const boost::json::value& v) -> const boost::json::value& { return firstItem(v).at("title"); }},
      {"identifier", nullptr,
       [&](const boost::json::value& v) -> const boost::json::value& {
         return firstItem(v).at("identifier");
       }},
      {"image address", [](auto&, auto& i, const std::string& t) { i.setImageURL(t, Traits::screenScale2x); },
       [&](const boost::json::value& v) -> const boost::json::value& {
         return firstItem(v).at("imageURLs").at("screenScale2x");
       }},
      {"play action",
       [](auto&, auto& i, const std::string& t) { i.playAction = std::make_shared<TVTopShelfAction>(t); },
       [&](const boost::json::value& v) -> const boost::json::value& {
         return firstItem(v).at("playAction");
       }},
      {"display action",
       [](auto&, auto& i, const std::string& t) { i.displayAction = std::make_shared<TVTopShelfAction>(t); },
       [&](const boost::json::value& v) -> const boost::json::value& {
         return firstItem(v).at("displayAction");
       }},
  };
  for (const auto& field : fields) {
    for (const auto& b : sequences) {
      SCOPED_TRACE(testing::Message() << field.what << ", " << b.what);
      // The bytes sit between "a" and a quote, so each case also checks that the surrounding text
      // survives and the quote is still escaped after a replacement.
      const std::string sent = "a" + b.bytes + "\"b";
      // For the identifier row put is null and the text becomes the identifier; for the others a
      // plain "id" keeps it out of the way.
      auto i = std::make_shared<TVTopShelfSectionedItem>(field.put ? "id" : sent);
      auto s = section("Movies", {i});
      if (field.put) field.put(*s, *i, sent);
      TVTopShelfSectionedContent content({s});
      const std::string json = contentJSON(&content);
      // The whole document must be valid UTF-8, not just the field under test.
      EXPECT_TRUE(Foundation::isValidUTF8(json));
      boost::system::error_code error;
      const boost::json::value parsed = boost::json::parse(json, error);
      // ASSERT returns from the whole test, so after the first document that fails to parse, the
      // remaining pairs are not tried and get is never run on an unparsed value.
      ASSERT_FALSE(error) << error.message();
      // Comparing against a JSON string value compares decoded text, not the escaped output.
      EXPECT_EQ(field.get(parsed), boost::json::value(boost::json::string("a" + b.written + "\"b")));
    }
  }
}

// The factory runs on every makePrincipalObject: one call in the first check and two in the
// comparison make 3, and the two distinct results show nothing is cached. Lookup is case-sensitive
// and an empty name finds nothing.
TEST(PrincipalClass, CreatesByNameOnly) {
  struct Provider : TVTopShelfContentProvider {};
  int made = 0;
  registerPrincipalClass("Test.Provider", [&made] {
    ++made;
    return std::make_shared<Provider>();
  });
  EXPECT_NE(makePrincipalObject("Test.Provider"), nullptr);
  EXPECT_NE(makePrincipalObject("Test.Provider"), makePrincipalObject("Test.Provider"));
  EXPECT_EQ(made, 3);
  EXPECT_EQ(makePrincipalObject("test.provider"), nullptr);
  EXPECT_EQ(makePrincipalObject(""), nullptr);

  // Registering the same name again replaces the factory; a factory that returns null makes
  // makePrincipalObject return null as well.
  registerPrincipalClass("Test.Provider", [] { return nullptr; });
  EXPECT_EQ(makePrincipalObject("Test.Provider"), nullptr);
  unregisterPrincipalClass("Test.Provider");
  // Expects no names left once this one is gone, so no other test may leave a name registered.
  EXPECT_TRUE(principalClassNames().empty());
}

TEST(ContentProviderBase, AnswersNoContent) {
  TVTopShelfContentProvider base;
  int calls = 0;
  // got starts non-null, so the last check proves the callback really received null.
  std::shared_ptr<TVTopShelfContent> got = std::make_shared<TVTopShelfContent>();
  base.loadTopShelfContent([&](std::shared_ptr<TVTopShelfContent> c) {
    ++calls;
    got = std::move(c);
  });
  // The callback has run exactly once by the time loadTopShelfContent returns.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got, nullptr);
}

}  // namespace

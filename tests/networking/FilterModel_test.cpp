/*
 * Checks the query parameters a filter model builds for the catalogue: which keys appear, how the
 * access token is taken from the main bundle's information dictionary, and when a long value list
 * is replaced by a compressed query. Each test starts from the newsDubbed model, changes a field
 * or the bundle, calls parameters() and compares the resulting map or its encoded wire form. The
 * fixture clears the main bundle before and after each test, so a token can appear only after
 * installBundle and a setInfoValue.
 */
#include "Quillmere/networking/FilterModel.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "Quillmere/networking/LZString.hpp"
#include "foundation/Bundle.hpp"
#include "foundation/PropertyList.hpp"
#include "requests/ParameterEncoding.hpp"

namespace {

using Foundation::String;
using Quillmere::FilterModel;
using Quillmere::FilterName;
using Quillmere::FilterType;
using requests::ParameterList;
using requests::Parameters;

// Baseline model for every test: movie type by default, descending by langDateAdded, languages cs
// and sk, 730 days, from 0 and size 10, and no value list, so parameters() sends value as an empty
// text.
FilterModel newsDubbed(FilterType type = FilterType::movie) {
  return FilterModel{.name = FilterName::newsDubbed,
                     .type = type,
                     .order = Quillmere::FilterOrder::desc,
                     .sort = Quillmere::FilterSort::langDateAdded,
                     .count = std::nullopt,
                     .lang = std::vector<String>{"cs", "sk"},
                     .value = std::nullopt,
                     .service = std::nullopt,
                     .days = String("730"),
                     .genre = std::nullopt,
                     .episode = std::nullopt,
                     .season = std::nullopt,
                     .root_parent = std::nullopt,
                     .startIndex = 0,
                     .offSet = 10};
}

// Repeated keys carry no brackets, so a list encodes as lang=cs&lang=sk; the expected strings show
// the keys in alphabetical order.
std::string wire(const Parameters& p) {
  requests::URLEncoding encoding;
  encoding.arrayEncoding = requests::URLEncoding::ArrayEncoding::noBrackets;
  return encoding.queryString(p);
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Each test starts without a main bundle and leaves none behind.
class FilterParameters : public ::testing::Test {
 protected:
  // The main bundle is process-wide, so clearing it keeps a bundle left by an earlier test from
  // supplying a token.
  void SetUp() override { Foundation::Bundle::setMain(nullptr); }
  void TearDown() override {
    Foundation::Bundle::setMain(nullptr);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // A bundle directory without an Info.plist.
  std::shared_ptr<Foundation::Bundle> installBundle() {
    // Named after the current test so tests get separate directories; with no Info.plist the
    // bundle has no information dictionary until a value is set.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("filter-bundle-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
    auto bundle = Foundation::Bundle::open(dir_);
    Foundation::Bundle::setMain(bundle);
    return bundle;
  }

  std::filesystem::path dir_;
};

TEST_F(FilterParameters, TheExtensionsRequestOnTheWire) {
  installBundle()->setInfoValue("CFBundleKVR", "tok/en");
  // The token goes out unescaped, slash included, and the absent value list still sends an empty
  // value= field.
  EXPECT_EQ(wire(newsDubbed().parameters()),
            "access_token=tok/"
            "en&days=730&from=0&lang=cs&lang=sk&order=desc&size=10&sort=langDateAdded&type=movie&value=");
  const Parameters expected{
      {"order", "desc"}, {"type", "tvshow"}, {"sort", "langDateAdded"},  {"lang", ParameterList{"cs", "sk"}},
      {"value", ""},     {"days", "730"},    {"access_token", "tok/en"}, {"from", 0},
      {"size", 10}};
  // Compared as a map, so key order is irrelevant; from and size stay integers rather than texts.
  EXPECT_EQ(newsDubbed(FilterType::tvshow).parameters(), expected);
}

TEST_F(FilterParameters, AccessTokenOnlyWhenTheBundleHoldsIt) {
  EXPECT_FALSE(newsDubbed().parameters().contains("access_token"));  // no main bundle

  auto bundle = installBundle();
  ASSERT_FALSE(bundle->infoDictionary());
  EXPECT_FALSE(newsDubbed().parameters().contains("access_token"));  // no information dictionary

  bundle->setInfoValue("CFBundleShortVersionString", "1.0");
  EXPECT_FALSE(newsDubbed().parameters().contains("access_token"));  // no key
  // Without a token the eight keys are order, type, sort, lang, value, days, from and size.
  EXPECT_EQ(newsDubbed().parameters().size(), 8u);

  // Read anew every time, and passed on as stored; only a text is a token.
  bundle->setInfoValue("CFBundleKVR", "first");
  EXPECT_EQ(newsDubbed().parameters().at("access_token"), requests::ParameterValue("first"));
  bundle->setInfoValue("CFBundleKVR", std::int64_t{42});
  // A non-text value gives no token at all, not a converted one.
  EXPECT_FALSE(newsDubbed().parameters().contains("access_token"));
  bundle->setInfoValue("CFBundleKVR", "");
  // An empty text is still sent as a token.
  EXPECT_EQ(newsDubbed().parameters().at("access_token"), requests::ParameterValue(""));
  bundle->removeInfoValue("CFBundleKVR");
  EXPECT_FALSE(newsDubbed().parameters().contains("access_token"));
}

TEST_F(FilterParameters, AbsentOrEmptyValueList) {
  FilterModel m = newsDubbed();
  EXPECT_EQ(m.parameters().at("value"), requests::ParameterValue(""));

  m.value = std::vector<String>{};
  const Parameters p = m.parameters();
  // An empty list differs from an absent one: it is kept as an empty list, which the wire form
  // drops entirely, and it is not packed.
  EXPECT_EQ(p.at("value"), requests::ParameterValue(ParameterList{}));
  EXPECT_FALSE(p.contains("query"));
  EXPECT_EQ(wire(p).find("value"), std::string::npos);
}

TEST_F(FilterParameters, LongJoinedValuesArePackedAsQuery) {
  const std::string a1946(1946, 'a'), b1947(1947, 'b');
  struct Case {
    const char* what;
    std::vector<String> value;
    bool packed;
  };
  // The limit counts user-perceived characters of the values joined by "&value=", without the
  // leading "value=": 1946 and 1947 plus the 7-character separator make 3900, which stays
  // unpacked, while 3901 is packed. A combining accent with its letter, a CR LF pair and a
  // character outside the basic plane each count once. 100 ids of 9 characters join to 900 + 99 ×
  // 7 = 1593; 500 join to 4500 + 499 × 7 = 7993.
  const std::vector<Case> cases = {
      {"one value of 3900", {String(std::string(3900, 'x'))}, false},
      {"one value of 3901", {String(std::string(3901, 'x'))}, true},
      {"two values joined to 3900", {a1946, b1947}, false},
      {"two values joined to 3901", {a1946, b1947 + "b"}, true},
      {"3900 letters with a combining accent", {repeat("e\u0301", 3900)}, false},
      {"3901 letters with a combining accent", {repeat("e\u0301", 3901)}, true},
      {"3900 characters outside the basic plane", {repeat("😀", 3900)}, false},
      {"3901 characters outside the basic plane", {repeat("😀", 3901)}, true},
      {"3900 CR LF pairs", {repeat("\r\n", 3900)}, false},
      {"3900 Czech letters", {repeat("č", 3900)}, false},
      {"3901 Czech letters", {repeat("č", 3901)}, true},
      // The accent joins the "=" before it: 3901 code points, 3900 characters.
      {"accent across the join", {a1946, "\u0301" + b1947}, false},
      {"accent across the join, one more", {a1946, "\u0301" + b1947 + "b"}, true},
      {"100 short ids", std::vector<String>(100, String("tt1234567")), false},
      {"500 short ids", std::vector<String>(500, String("tt1234567")), true},
  };
  for (const auto& c : cases) {
    FilterModel m = newsDubbed();
    m.value = c.value;
    const Parameters p = m.parameters();
    if (c.packed) {
      std::string joined;
      // Rebuilds the text the model compresses, so the packed query must equal exactly that text's
      // encoded-URI-component compression.
      for (std::size_t i = 0; i < c.value.size(); ++i) joined += (i ? "&value=" : "") + c.value[i].utf8();
      ASSERT_TRUE(p.contains("query")) << c.what;
      EXPECT_EQ(*p.at("query").text(), Quillmere::LZString().compressToEncodedURIComponent("value=" + joined))
          << c.what;
      EXPECT_FALSE(p.contains("value")) << c.what;
    } else {
      EXPECT_FALSE(p.contains("query")) << c.what;
      ASSERT_TRUE(p.contains("value")) << c.what;
      EXPECT_EQ(p.at("value").list()->size(), c.value.size()) << c.what;
    }
  }
}

TEST_F(FilterParameters, IdsSendTheListAsIdNeverPacked) {
  FilterModel m = newsDubbed();
  // For the ids filter the values go under id however many there are, and neither value nor query
  // is sent.
  m.name = FilterName::ids;
  m.value = std::vector<String>(1000, String("tt1234567"));
  Parameters p = m.parameters();
  EXPECT_EQ(p.at("id").list()->size(), 1000u);
  EXPECT_FALSE(p.contains("value"));
  EXPECT_FALSE(p.contains("query"));

  m.value.reset();
  p = m.parameters();
  // With no list the ids filter sends none of the three keys, whereas other filters send an empty
  // value.
  for (const char* key : {"id", "value", "query"}) EXPECT_FALSE(p.contains(key)) << key;
}

TEST_F(FilterParameters, OptionalFieldsAndTheOnesNeverSent) {
  FilterModel m = newsDubbed();
  m.sort.reset();
  m.lang.reset();
  m.days.reset();
  const Parameters bare = m.parameters();
  // With sort, lang and days unset those keys leave the map; no token appears because no bundle is
  // installed.
  EXPECT_EQ(wire(bare), "from=0&order=desc&size=10&type=movie&value=");

  m.count = Quillmere::FilterCount::countries;
  m.genre = Quillmere::Genere::Fairy_Tale;
  // count and genre never reach the parameters.
  EXPECT_EQ(m.parameters(), bare);

  m.order = Quillmere::FilterOrder::asc;
  m.type = FilterType::all;
  m.service = Quillmere::FilterService::traktWithType;
  m.season = String("2");
  m.episode = String("5");
  m.root_parent = String("r p");
  m.startIndex = -1;
  // Extreme from and size pass through unchanged; type all is sent as "*", escaped to %2A, and the
  // space in root_parent as %20.
  m.offSet = 9223372036854775807;
  EXPECT_EQ(wire(m.parameters()),
            "episode=5&from=-1&order=asc&root_parent=r%20p&season=2&service=trakt_with_type&size="
            "9223372036854775807"
            "&type=%2A&value=");
}

TEST(FilterEnums, TextValuesAreExact) {
  using Foundation::fromRawValue;
  // Raw values are matched exactly: no case folding, no trimming, and a case name is rejected
  // where its raw text differs.
  EXPECT_EQ(fromRawValue<FilterType>("*"), FilterType::all);
  EXPECT_EQ(fromRawValue<FilterType>("all"), std::nullopt);
  EXPECT_EQ(fromRawValue<Quillmere::FilterService>("trakt_with_type"),
            Quillmere::FilterService::traktWithType);
  EXPECT_EQ(fromRawValue<Quillmere::FilterService>("traktWithType"), std::nullopt);
  EXPECT_EQ(fromRawValue<Quillmere::FilterOrder>("DESC"), std::nullopt);
  EXPECT_EQ(fromRawValue<Quillmere::FilterOrder>("desc "), std::nullopt);
  EXPECT_EQ(fromRawValue<FilterName>("startsWithSimple"), FilterName::startsWithSimple);
  EXPECT_EQ(fromRawValue<Quillmere::FilterSort>("langDateAdded"), Quillmere::FilterSort::langDateAdded);
  EXPECT_EQ(fromRawValue<Quillmere::FilterCount>("countries"), Quillmere::FilterCount::countries);
  // Adding a case to either enum breaks these counts.
  EXPECT_EQ(Foundation::allCases<FilterName>().size(), 15u);
  EXPECT_EQ(Foundation::allCases<Quillmere::FilterSort>().size(), 12u);
}

}  // namespace

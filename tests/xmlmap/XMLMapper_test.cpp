/*
 * Tests xmlmap::Mapper::map, which parses an XML document and builds a record type through its
 * static make and its mapElements, with nodeName taken from the root element. The cases cover text
 * of direct child elements, declared and detected encodings, a record that refuses the root,
 * documents that are not well-formed and the error they raise, very deep nesting, and an external
 * entity.
 */
#include "xmlmap/XMLMapper.hpp"

#include <gtest/gtest.h>

namespace {

// A small record of the shape the system's replies use.
class Reply {
 public:
  // Not bound in mapElements, yet the tests expect it to hold the root's name, so the mapper fills
  // it in itself.
  std::optional<std::string> nodeName;
  std::optional<std::string> status;
  std::optional<std::string> link;

  // Accepts any root; map then calls mapElements on the record returned.
  static std::shared_ptr<Reply> make(const xmlmap::Map&) { return std::make_shared<Reply>(); }
  // Each field gets the text of a direct child element of that name and stays nullopt when no such
  // child holds text.
  void mapElements(const xmlmap::Map& map) {
    map.bind(status, "status", xmlmap::StringTransform{});
    map.bind(link, "link", xmlmap::StringTransform{});
  }
};

// Refuses any document whose root is not <response>.
class Picky {
 public:
  std::optional<std::string> nodeName;
  // A null from make makes map return null.
  static std::shared_ptr<Picky> make(const xmlmap::Map& map) {
    return map.nodeName() == "response" ? std::make_shared<Picky>() : nullptr;
  }
  void mapElements(const xmlmap::Map&) {}
};

struct TextCase {
  const char* name;
  const char* xml;
  std::optional<std::string> status;
  std::optional<std::string> link;
  // Only the case name is printed, so a failure names the row instead of dumping its XML.
  friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

class ElementText : public testing::TestWithParam<TextCase> {};

TEST_P(ElementText, BecomesTheFieldOrLeavesItAbsent) {
  const TextCase& c = GetParam();
  const auto reply = xmlmap::Mapper::map<Reply>(c.xml);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->nodeName, "response");
  EXPECT_EQ(reply->status, c.status);
  EXPECT_EQ(reply->link, c.link);
}

// Test names come from TextCase::name, so each must be a valid gtest name; the rows show that an
// entity is decoded, the first of repeated children wins, an empty element gives empty text, and
// an element with children or a deeper element gives none.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElementText,
    testing::Values(
        TextCase{"both", "<response><status>OK</status><link>https://x/a?b=1&amp;c=2</link></response>", "OK",
                 "https://x/a?b=1&c=2"},
        TextCase{
            "declarationAndWhitespace",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>\n  <status>OK</status>\n</response>\n",
            "OK", std::nullopt},
        TextCase{"none", "<response/>", std::nullopt, std::nullopt},
        TextCase{"emptyElementIsEmptyText", "<response><status/><link></link></response>", "", ""},
        TextCase{"cdata", "<response><link><![CDATA[a<b>&c]]></link></response>", std::nullopt, "a<b>&c"},
        TextCase{"firstOfRepeated", "<response><status>A</status><status>B</status></response>", "A",
                 std::nullopt},
        TextCase{"structuredIsNoText", "<response><status><code>1</code></status></response>", std::nullopt,
                 std::nullopt},
        TextCase{"grandchildIsNotAChild", "<response><data><status>OK</status></data></response>",
                 std::nullopt, std::nullopt},
        TextCase{"unicode", "<response><status>P\xC5\x99\xC3\xADli\xC5\xA1</status></response>",
                 "P\xC5\x99\xC3\xADli\xC5\xA1", std::nullopt}),
    [](const testing::TestParamInfo<TextCase>& row) { return std::string(row.param.name); });

// A document declared in another encoding comes out as UTF-8.
TEST(Mapper, WellFormedDocumentsAreReadInAnyEncoding) {
  EXPECT_EQ(xmlmap::Mapper::map<Reply>(
                "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><response><status>P\xf8\xedli\xb9</status>"
                "</response>")
                ->status,
            "P\xC3\xB8\xC3\xADli\xC2\xB9");
  // The byte order mark lets the parser detect UTF-16 in this machine's byte order; sizeof minus 2
  // drops the array's trailing zero char16_t.
  const char16_t utf16[] = u"\uFEFF<response><status>\u0159\U0001F600</status></response>";
  EXPECT_EQ(
      xmlmap::Mapper::map<Reply>(std::string_view(reinterpret_cast<const char*>(utf16), sizeof utf16 - 2))
          ->status,
      "\xC5\x99\xF0\x9F\x98\x80");
  // Tab and newline survive in text, and a character reference to the highest code point is
  // accepted.
  EXPECT_EQ(
      xmlmap::Mapper::map<Reply>("<response a=\"\t\"><status>tab\tnew\nline &#x10FFFF;</status></response>")
          ->status,
      "tab\tnew\nline \xF4\x8F\xBF\xBF");
  // References inside a comment or CDATA are not parsed, so the NUL reference there is allowed and
  // CDATA keeps it as literal text.
  EXPECT_EQ(xmlmap::Mapper::map<Reply>(
                "<response><!-- &#0; --><link><![CDATA[&#0;]]></link><status>&#10;&#x20;</status>"
                "</response>")
                ->link,
            "&#0;");
}

TEST(Mapper, NodeNameIsTheRootElementsName) {
  EXPECT_EQ(xmlmap::Mapper::map<Reply>("<salt><status>OK</status></salt>")->nodeName, "salt");
}

TEST(Mapper, ARecordThatRefusesTheMapGivesNull) {
  EXPECT_TRUE(xmlmap::Mapper::map<Picky>("<response/>"));
  EXPECT_FALSE(xmlmap::Mapper::map<Picky>("<other/>"));
}

// Each document must throw xmlmap::Error whose description contains "not well-formed"; a document
// that maps without throwing fails its case.
TEST(Mapper, DocumentsThatAreNotWellFormedThrowTheMappersError) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL in its case; a plain literal would end the text there.
  for (const std::string& xml : std::initializer_list<std::string>{
           ""s,
           "   ",
           "not xml at all",
           "<response><status>OK</status>",    // unclosed root
           "<response><status>OK</response>",  // mismatched tags
           "<response><status>OK</status></response><extra/>",
           "text<response/>",
           "<response/>trailing",
           "<response a=1/>",
           "<response><status>OK</status></respo"s,
           "<response><status>O\0K</status></response>"s,         // a NUL byte inside the text
           "<response><status>\xff\xfe</status></response>",      // no UTF-8
           "<response><status>\xed\xa0\x80</status></response>",  // an encoded surrogate
           "<response><status>a\x01b</status></response>",
           "<response><status>&#xD800;</status></response>",
           "<response><status>&#1;</status></response>",
           "<response><status>a&#0;b</status></response>",  // would end the text at "a"
           "<response s=\"a&#x00;b\"/>",
           "<response><status>\xef\xbf\xbe</status></response>",  // U+FFFE
           "<response s=\"\x80\"/>",
           "<response s=\"1\" t=\"2\" s=\"3\"/>",
       }) {
    SCOPED_TRACE(xml);
    try {
      (void)xmlmap::Mapper::map<Reply>(xml);
      ADD_FAILURE() << "no error";
    } catch (const xmlmap::Error& e) {
      EXPECT_NE(std::string(e.localizedDescription()).find("not well-formed"), std::string::npos)
          << e.localizedDescription();
    }
  }
}

// parse alone, without a record type, still reports the offset where it stopped.
TEST(Mapper, TheMessageSaysWhereTheParserStopped) {
  try {
    (void)xmlmap::Mapper::parse("<response><status>OK</response>");
    FAIL();
  } catch (const xmlmap::Error& e) {
    EXPECT_NE(e.localizedDescription().find("at offset"), std::string::npos) << e.localizedDescription();
  }
}

// Expects the mapper to get through 100000 levels of nesting and still bind the status that
// follows them.
TEST(Mapper, DeepNestingIsNoCrash) {
  std::string deep = "<response>";
  for (int i = 0; i < 100000; ++i) deep += "<d>";
  for (int i = 0; i < 100000; ++i) deep += "</d>";
  deep += "<status>OK</status></response>";
  EXPECT_EQ(xmlmap::Mapper::map<Reply>(deep)->status, "OK");
}

// The DOCTYPE declares an external entity; its reference must stay literal text, so no file is
// read.
TEST(Mapper, EntitiesAreNotExpandedFromOutside) {
  const auto reply = xmlmap::Mapper::map<Reply>(
      "<!DOCTYPE response [<!ENTITY x SYSTEM "
      "\"file:///etc/hostname\">]><response><status>&x;</status></response>");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, "&x;");
}

}  // namespace

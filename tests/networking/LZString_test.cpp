#include "Quillmere/networking/LZString.hpp"

#include <gtest/gtest.h>

#include <string>

#include "foundation/Error.hpp"

namespace {

std::string compress(std::string_view text) {
  return Quillmere::LZString().compressToEncodedURIComponent(text);
}

TEST(LZString, FreshCompressorHoldsItsAlphabets) {
  Quillmere::LZString lz;
  EXPECT_EQ(lz.keyStrBase64, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=");
  EXPECT_EQ(lz.keyStrUriSafe, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-$");
  EXPECT_TRUE(lz.baseReserveDict.empty());
  EXPECT_EQ(lz.getCharFromInt(0x10D), "č");
  EXPECT_EQ(lz.getCharFromInt(0x1F600), "😀");
  for (std::int64_t none : {-1LL, 0xD800LL, 0xDFFFLL, 0x110000LL})
    EXPECT_EQ(lz.getCharFromInt(none), "\uFFFD");
}

// Expected outputs taken from lz-string 1.5.0 under node.
TEST(LZString, ShortTextsAndTheirLengths) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"", ""},                                // the one difference from the published form, which gives "Q"
      {"a", "IZA"},                            // 8-bit literal: 2 + 8 + 3 bits, three characters
      {"\u00ff", "P9A"},  {"\u0100", "gCAQ"},  // 16-bit literal: 2 + 16 + 3 bits, four characters
      {"\uFFFD", "r--Q"}, {"😀", "rwbgA9o"},    // two 16-bit literals, one per surrogate
      {"ab", "IYIyA"},    {"aaaaaaaaaaaaaaaaaaaa", "IY1-kA"},
  };
  for (const auto& c : cases) EXPECT_EQ(compress(c.in), c.out) << c.in;
}

TEST(LZString, InvalidBytesCountAsReplacementCharacters) {
  struct Case {
    std::string_view bytes, same;
  };
  const Case cases[] = {
      {"\xff", "\uFFFD"},
      {"\x80x", "\uFFFDx"},
      {"\xe2\x82x", "\uFFFDx"},                // a truncated sequence is one replacement
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate is not a prefix of anything
      {"\xc0\xaf", "\uFFFD\uFFFD"},            // overlong
      {"\xf0\x9f\x98", "\uFFFD"},
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(compress(c.bytes), compress(c.same));
}

TEST(LZString, OutputUsesTheUriSafeCharactersOnly) {
  std::string text;
  for (char32_t cp = 1; cp < 0x3000; cp += 7) text += Quillmere::defaultCharFromInt(cp);
  for (int i = 0; i < 50; ++i) text += "value=" + std::to_string(i * 7919) + "&";
  const std::string out = compress(text);
  EXPECT_EQ(out.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-"),
            std::string::npos);
  EXPECT_EQ(out, compress(text));
}

// Only the first 64 characters of the alphabet can occur, one byte each.
TEST(LZString, AlphabetNeedsSixtyFourASCIICharactersFirst) {
  const std::string uriSafe = Quillmere::LZString().keyStrUriSafe;
  const std::string first64 = uriSafe.substr(0, 64);
  const std::string text = "value=tt0111161&value=tt0068646&value=Žluťoučký kůň 😀";
  const std::string plain = compress(text);
  struct Case {
    std::string name, alphabet;
    std::string error;  // part of the message; empty: compresses
  };
  const Case cases[] = {
      {"first 64", first64, ""},
      {"reversed", std::string(first64.rbegin(), first64.rend()), ""},
      {"non-ASCII after 64", first64 + "€", ""},
      {"empty", "", "keyStrUriSafe has 0 characters; the output needs 64"},
      {"63", first64.substr(0, 63), "keyStrUriSafe has 63 characters"},
      {"64 characters, 65 bytes", first64.substr(0, 63) + "é", "not ASCII at index 63"},
      {"non-ASCII first", "€" + uriSafe, "not ASCII at index 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Quillmere::LZString lz;
    lz.keyStrUriSafe = c.alphabet;
    if (c.error.empty()) {
      std::string mapped;
      for (char ch : plain) mapped += c.alphabet[first64.find(ch)];
      EXPECT_EQ(lz.compressToEncodedURIComponent(text), mapped);
      continue;
    }
    // Whatever the text, so a broken alphabet does not wait for a long value list to show.
    for (std::string_view in : {std::string_view(text), std::string_view()}) {
      try {
        lz.compressToEncodedURIComponent(in);
        ADD_FAILURE() << "no error for a text of " << in.size() << " bytes";
      } catch (const Foundation::Error& e) {
        EXPECT_NE(e.localizedDescription().find(c.error), std::string::npos) << e.localizedDescription();
      }
    }
  }
}

TEST(LZString, RepetitiveTextShrinks) {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "tt" + std::to_string(1000000 + i % 10) + "&value=";
  EXPECT_LT(compress(text).size() * 8, text.size());
}

}  // namespace

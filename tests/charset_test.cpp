/*
 * Checks UTF-8 detection, the choice of a code page from a language folder's name, and conversion
 * from a code page to UTF-8. The first three tests run tables of inputs and expected results. The
 * last two pin down failures, first through the one-shot to_utf8 and then through a converter that
 * is reused. Non-ASCII input is written as byte escapes, so the expectations do not depend on the
 * encoding of the source.
 */
#include "charset.h"

#include <gtest/gtest.h>

#include <string>

namespace orvex {
namespace {

TEST(Charset, TellsWellFormedUtf8FromOtherBytes) {
  struct Case {
    // A std::string rather than a char pointer, because the last case holds a zero byte: "a\0b"
    // with length 3 keeps its three bytes.
    std::string text;
    bool utf8;
  };
  const Case cases[] = {
      {"", true},
      {"plain ASCII ~text~\r\n", true},
      {"R\xC3\xBCstung", true},     // ü
      {"\xE2\x82\xAC 5", true},     // €
      {"\xF0\x9F\x8F\xB0", true},   // U+1F3F0
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF, the last code point
      {"R\xFCstung", false},        // ü in CP1252
      {"\xC3", false},              // cut short
      {"\xE2\x82", false},          // cut short
      {"\x80", false},              // a continuation byte alone
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong "/"
      {"\xF0\x80\x80\xAF", false},  // overlong "/"
      {"\xED\xA0\x80", false},      // the surrogate U+D800
      {"\xF4\x90\x80\x80", false},  // U+110000
      {"\xF5\x80\x80\x80", false},  // no lead byte
      {"\xC3\xBC\xC3", false},      // good, then cut short
      {std::string("a\0b", 3), true},
  };
  for (const Case& c : cases) EXPECT_EQ(charset::is_valid_utf8(c.text), c.utf8) << c.text;
}

TEST(Charset, LanguageFoldersNameTheirCodePageInAnyCase) {
  struct Case {
    const char* folder;
    const char* code_page;
  };
  // An unknown name such as "klingon", and the empty one, fall back to CP1252, so the result alone
  // does not tell whether a folder names a language; names_a_language answers that.
  const Case cases[] = {
      {"english", "CP1252"}, {"German", "CP1252"},  {"DEUTSCH", "CP1252"},
      {"french", "CP1252"},  {"polish", "CP1250"},  {"Polski", "CP1250"},
      {"czech", "CP1250"},   {"pl_PL", "CP1250"},   {"russian", "CP1251"},
      {"ru_RU", "CP1251"},   {"schinese", "CP936"}, {"zh_CN", "CP936"},
      {"korean", "CP949"},   {"japanese", "CP932"}, {"klingon", "CP1252"},
      {"", "CP1252"},        {"chineset", "CP950"}, {"Traditional Chinese", "CP950"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(charset::code_page_of_language(c.folder), c.code_page) << c.folder;
  EXPECT_TRUE(charset::names_a_language("English"));
  EXPECT_TRUE(charset::names_a_language("de_de"));
  EXPECT_FALSE(charset::names_a_language("tra"));
}

TEST(Charset, ConvertsFromACodePageToUtf8) {
  struct Case {
    std::string text;
    const char* code_page;
    std::string utf8;
  };
  const Case cases[] = {
      {"", "CP1252", ""},
      {"R\xFCstung f\xFCr 5 \x80", "CP1252", "R\xC3\xBCstung f\xC3\xBCr 5 \xE2\x82\xAC"},
      {"\x9C\xB9\xBF", "CP1250", "\xC5\x9B\xC4\x85\xC5\xBC"},  // śąż
      {"\xCF\xF0\xE8", "CP1251", "\xD0\x9F\xD1\x80\xD0\xB8"},  // При
      {"\xC4\xE3", "CP936", "\xE4\xBD\xA0"},                   // 你
      {std::string(5000, '\xE9'), "CP1252",
       [] {
         // The string constructor repeats a single char, so the two-byte sequence is appended in a
         // loop. The 5000 input bytes must become 10000.
         std::string s;
         for (int i = 0; i < 5000; ++i) s += "\xC3\xA9";
         return s;
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(charset::to_utf8(c.text, c.code_page), c.utf8);
}

TEST(Charset, AByteThatIsNoCharacterOfTheCodePageFailsWithItsOffset) {
  try {
    charset::to_utf8("ab\x81", "CP1252");
    FAIL();
  } catch (const charset::ConversionFailure& e) {
    // The offset counts bytes from 0, so after "ab" the bad byte is at 2.
    EXPECT_STREQ(e.what(), "byte 0x81 at offset 2 is no character of CP1252");
  }
  try {
    charset::to_utf8("x\x98y", "CP1250");
    FAIL();
  } catch (const charset::ConversionFailure& e) {
    EXPECT_STREQ(e.what(), "byte 0x98 at offset 1 is no character of CP1250");
  }
  // The first byte of a two-byte character at the end of the text.
  EXPECT_THROW(charset::to_utf8("\xC4", "CP936"), charset::ConversionFailure);
  EXPECT_THROW(charset::to_utf8("x", "NO-SUCH-PAGE"), charset::ConversionFailure);
}

TEST(Charset, OneConverterServesManyTextsAlsoAfterOneThatFailed) {
  charset::Utf8Converter converter("CP936");
  EXPECT_EQ(converter.convert("\xC4\xE3"), "\xE4\xBD\xA0");
  // The text stops after the lead byte C4. Kept pending, it would pair with the first byte of the
  // next text.
  EXPECT_THROW(converter.convert("a\xC4"), charset::ConversionFailure);
  // After a failure the next text is converted from the start.
  EXPECT_EQ(converter.convert("\xC4\xE3\x62"), "\xE4\xBD\xA0\x62");  // 你b
}

}  // namespace
}  // namespace orvex

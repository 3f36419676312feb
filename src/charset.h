#pragma once
// Character sets of texts: whether a text is UTF-8, the code page a mod's
// translations were written in (named by the mod's language folder), and the
// conversion of a text from such a code page to UTF-8 (the C library's iconv).
//
// The original games show their texts in the Windows code page of their language;
// the Enhanced Editions show UTF-8.

#include <iconv.h>

#include <string>
#include <string_view>

#include "util.h"

namespace orvex::charset {

// A text that is not a text of the code page it is converted from (or a code page
// that the C library does not know).
struct ConversionFailure : Failure {
  using Failure::Failure;
};

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no
// UTF-16 surrogates, nothing above U+10FFFF. Plain ASCII is UTF-8.
bool is_valid_utf8(std::string_view text);

// The iconv name of the code page that the translations of a language folder are
// written in, from the folder's name in any letter case: the names mods give their
// language folders ("english", "polish", "russian", "schinese" ...) and the language
// codes of the Enhanced Editions ("pl_PL", "ru_RU" ...). Any other name: "CP1252".
std::string code_page_of_language(std::string_view folder_name);

// Whether the table lists the folder name (in any letter case).
bool names_a_language(std::string_view folder_name);

// Converts texts from one code page (an iconv name such as "CP1250") to UTF-8; one
// converter serves any number of texts. An unknown code page fails at construction.
class Utf8Converter {
 public:
  explicit Utf8Converter(const std::string& code_page);
  Utf8Converter(const Utf8Converter&) = delete;
  Utf8Converter& operator=(const Utf8Converter&) = delete;
  ~Utf8Converter();
  // The text in UTF-8. A byte sequence that is no character of the code page fails
  // with its position.
  std::string convert(std::string_view text);

 private:
  std::string code_page_;
  iconv_t descriptor_;
};

// One text converted, as Utf8Converter(code_page).convert(text) does.
std::string to_utf8(std::string_view text, const std::string& code_page);

// A UTF-8 text in the code page (for the original games, which show their texts in
// it). A text that is not UTF-8, or holds a character the code page lacks, fails.
std::string from_utf8(std::string_view text, const std::string& code_page);

}  // namespace orvex::charset

#include "charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace orvex::charset {

namespace {

// The length of the UTF-8 sequence that starts at text[at], 0 when none starts there.
size_t utf8_sequence_length(std::string_view text, size_t at) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[at + k]); };
  uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || text.size() - at < length) return 0;
  for (size_t k = 1; k < length; ++k)
    if ((byte(k) & 0xC0) != 0x80) return 0;
  // The second byte's range rules out overlong forms, surrogates and code points
  // beyond U+10FFFF.
  uint8_t second = byte(1);
  if (lead == 0xE0 && second < 0xA0) return 0;
  if (lead == 0xED && second > 0x9F) return 0;
  if (lead == 0xF0 && second < 0x90) return 0;
  if (lead == 0xF4 && second > 0x8F) return 0;
  return length;
}

struct LanguageCodePage {
  std::string_view folder;  // lower case
  std::string_view code_page;
};

// The Windows code page of each language, as the original games and the
// translations written for them use it. Western languages are in CP1252, which is
// also the code page of every name not listed.
constexpr LanguageCodePage language_code_pages[] = {
    {"english", "CP1252"},
    {"american", "CP1252"},
    {"french", "CP1252"},
    {"francais", "CP1252"},
    {"german", "CP1252"},
    {"deutsch", "CP1252"},
    {"italian", "CP1252"},
    {"italiano", "CP1252"},
    {"spanish", "CP1252"},
    {"espanol", "CP1252"},
    {"castellano", "CP1252"},
    {"portuguese", "CP1252"},
    {"brazilian", "CP1252"},
    {"swedish", "CP1252"},
    {"en_us", "CP1252"},
    {"de_de", "CP1252"},
    {"fr_fr", "CP1252"},
    {"es_es", "CP1252"},
    {"it_it", "CP1252"},
    {"pt_br", "CP1252"},
    {"polish", "CP1250"},
    {"polski", "CP1250"},
    {"czech", "CP1250"},
    {"cestina", "CP1250"},
    {"hungarian", "CP1250"},
    {"magyar", "CP1250"},
    {"pl_pl", "CP1250"},
    {"cs_cz", "CP1250"},
    {"hu_hu", "CP1250"},
    {"russian", "CP1251"},
    {"ukrainian", "CP1251"},
    {"ru_ru", "CP1251"},
    {"uk_ua", "CP1251"},
    {"greek", "CP1253"},
    {"turkish", "CP1254"},
    {"tr_tr", "CP1254"},
    {"schinese", "CP936"},
    {"chinese", "CP936"},
    {"simplified chinese", "CP936"},
    {"zh_cn", "CP936"},
    {"tchinese", "CP950"},
    {"chineset", "CP950"},
    {"traditional chinese", "CP950"},
    {"zh_tw", "CP950"},
    {"japanese", "CP932"},
    {"ja_jp", "CP932"},
    {"korean", "CP949"},
    {"ko_kr", "CP949"},
};

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    size_t length = utf8_sequence_length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

namespace {

const LanguageCodePage* listed_language(std::string_view folder_name) {
  std::string name(folder_name);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const LanguageCodePage& entry : language_code_pages)
    if (entry.folder == name) return &entry;
  return nullptr;
}

}  // namespace

std::string code_page_of_language(std::string_view folder_name) {
  const LanguageCodePage* listed = listed_language(folder_name);
  return std::string(listed ? listed->code_page : "CP1252");
}

bool names_a_language(std::string_view folder_name) {
  return listed_language(folder_name) != nullptr;
}

Utf8Converter::Utf8Converter(const std::string& code_page)
    : code_page_(code_page), descriptor_(::iconv_open("UTF-8", code_page.c_str())) {
  if (descriptor_ == reinterpret_cast<iconv_t>(-1))
    throw ConversionFailure("the code page " + code_page + " is unknown");
}

Utf8Converter::~Utf8Converter() { ::iconv_close(descriptor_); }

namespace {

// The text through an open descriptor to its target code page; a byte that starts no
// convertible character fails, saying what it is not (`not_what`).
std::string convert_with(iconv_t descriptor, std::string_view text, const std::string& not_what) {
  // Back to the initial state, whatever an earlier text that failed left.
  ::iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
  // A byte of these code pages takes at most 3 bytes in UTF-8; the buffer grows when
  // a code page needs more.
  std::string out(text.size() * 3 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* to = out.data();
  size_t to_left = out.size();
  auto grow = [&] {
    size_t written = static_cast<size_t>(to - out.data());
    out.resize(out.size() * 2);
    to = out.data() + written;
    to_left = out.size() - written;
  };
  while (in_left > 0 &&
         ::iconv(descriptor, &in, &in_left, &to, &to_left) == static_cast<size_t>(-1)) {
    if (errno == E2BIG) {
      grow();
      continue;
    }
    size_t at = static_cast<size_t>(in - text.data());
    throw ConversionFailure(format("byte 0x%02X at offset %zu is %s",
                                   static_cast<uint8_t>(text[at]), at, not_what.c_str()));
  }
  // A code page with shift states ends in its initial state.
  while (::iconv(descriptor, nullptr, nullptr, &to, &to_left) == static_cast<size_t>(-1) &&
         errno == E2BIG)
    grow();
  out.resize(static_cast<size_t>(to - out.data()));
  return out;
}

}  // namespace

std::string Utf8Converter::convert(std::string_view text) {
  return convert_with(descriptor_, text, "no character of " + code_page_);
}

std::string to_utf8(std::string_view text, const std::string& code_page) {
  return Utf8Converter(code_page).convert(text);
}

std::string from_utf8(std::string_view text, const std::string& code_page) {
  iconv_t descriptor = ::iconv_open(code_page.c_str(), "UTF-8");
  if (descriptor == reinterpret_cast<iconv_t>(-1))
    throw ConversionFailure("the code page " + code_page + " is unknown");
  try {
    std::string out = convert_with(descriptor, text, "no UTF-8 character of " + code_page);
    ::iconv_close(descriptor);
    return out;
  } catch (...) {
    ::iconv_close(descriptor);
    throw;
  }
}

}  // namespace orvex::charset

// Fuzz target for the code-page converter: any bytes convert from every code page of
// the language table or fail with a ConversionFailure, and what converts is UTF-8;
// UTF-8 that converts into a one-byte code page comes back from it unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bool utf8 = orvex::charset::is_valid_utf8(bytes);
  for (const char* language : {"english", "polish", "russian", "schinese", "korean", "japanese"}) {
    try {
      std::string converted =
          orvex::charset::to_utf8(bytes, orvex::charset::code_page_of_language(language));
      if (!orvex::charset::is_valid_utf8(converted)) std::abort();
    } catch (const orvex::charset::ConversionFailure&) {
    }
  }
  for (const char* page : {"CP1250", "CP1251", "CP1252"}) {
    try {
      std::string legacy = orvex::charset::from_utf8(bytes, page);
      if (!utf8 || orvex::charset::to_utf8(legacy, page) != bytes) std::abort();
    } catch (const orvex::charset::ConversionFailure&) {
    }
  }
  // A valid text stays valid when it is cut where a character starts.
  if (utf8 && size > 0) {
    size_t cut = size - 1;
    while (cut > 0 && (static_cast<uint8_t>(bytes[cut]) & 0xC0) == 0x80) --cut;
    if (!orvex::charset::is_valid_utf8(bytes.substr(0, cut))) std::abort();
  }
  return 0;
}

// Fuzz target for the reader of an Enhanced Edition's settings file (Baldur.lua): any
// text gives a language or none, and a language found is a piece of the text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "enhanced.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto language = orvex::enhanced::language_setting(text);
  if (language && text.find(*language) == std::string_view::npos) std::abort();
  return 0;
}

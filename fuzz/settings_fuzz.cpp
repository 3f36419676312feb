// Fuzz target for the readers of an Enhanced Edition's Lua files: any text gives the
// language of a settings file (Baldur.lua) or none, a language found being a piece of
// the text, and the engine mode of an engine.lua or none, never a negative one.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "enhanced.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto language = orvex::enhanced::language_setting(text);
  if (language && text.find(*language) == std::string_view::npos) std::abort();
  auto mode = orvex::enhanced::engine_mode(text);
  if (mode && *mode < 0) std::abort();
  return 0;
}

// Patterns come from users and mod files: any bytes must give a pattern, a clear
// failure or no match, never a crash; long patterns are only compiled. Input: a flag
// byte (bit 0: ignore case), then pattern, text and replacement template separated
// by zero bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "regex.h"
#include "util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto letter_case =
      (input[0] & 1) ? orvex::regex::Case::Insensitive : orvex::regex::Case::Sensitive;
  input.remove_prefix(1);
  orvex::fuzz::ZeroSeparatedParts parts(input);
  std::string_view pattern = parts.next();
  std::string_view text = parts.next();
  std::string_view replacement = parts.next();
  try {
    orvex::regex::Regex r(pattern, letter_case);
    // Back references make the engine's work grow without bound on long inputs.
    if (pattern.size() > 64 || text.size() > 512) return 0;
    if (auto m = r.search(text)) {
      for (size_t i = 0; i < m->groups.size(); ++i) m->group(text, i);
    }
    r.match_at(text, text.size() / 2);
    r.replace_all(text, replacement);
  } catch (const orvex::Failure&) {
  }
  return 0;
}

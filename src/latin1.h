#pragma once
// Letter case in ISO 8859-1, the code page of the games' names and texts: the
// upper-casing behind every case-insensitive name comparison and the lower-casing of
// case-insensitive pattern matching. Below the platform layer, which matches file
// names with it.

#include <string>
#include <string_view>

namespace orvex {

// a-z, 0xE0-0xF6 and 0xF8-0xFE are lowered by 0x20. Inline: every name lookup
// upper-cases its name.
inline char upcase_char(char c) {
  auto u = static_cast<unsigned char>(c);
  if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xF6) || (u >= 0xF8 && u <= 0xFE))
    return static_cast<char>(u - 0x20);
  return c;
}
std::string upcase(std::string_view s);
// A-Z, 0xC0-0xD6 and 0xD8-0xDE are raised by 0x20.
char lowercase_char(char c);
std::string lowercase(std::string_view s);
bool iequals(std::string_view a, std::string_view b);

}  // namespace orvex

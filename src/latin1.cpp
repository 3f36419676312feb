#include "latin1.h"

namespace orvex {

std::string upcase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upcase_char(c);
  return out;
}

char lowercase_char(char c) {
  auto u = static_cast<unsigned char>(c);
  if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xD6) || (u >= 0xD8 && u <= 0xDE))
    return static_cast<char>(u + 0x20);
  return c;
}

std::string lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowercase_char(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upcase_char(a[i]) != upcase_char(b[i])) return false;
  return true;
}

}  // namespace orvex

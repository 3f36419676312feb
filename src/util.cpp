#include "util.h"

#include <cstdio>

#include "arch.h"

namespace orvex {

void stop_if_signalled() {
  if (int signal = arch::stop_signal()) throw Interrupted(signal);
}

// Measures first, then prints into a string of that size. The list is copied because the measuring
// call uses it up, and the second call needs it from the start.
std::string vformat(const char* fmt, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  // An encoding error gives no length to work with, so the bare format text is returned instead.
  if (n < 0) return std::string(fmt);
  // One byte more than the text, for the terminator vsnprintf writes; the resize below cuts it
  // off, so "abc" takes 4 bytes and ends with size 3.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = vformat(fmt, args);
  va_end(args);
  return s;
}

// Optional sign, then decimal digits or 0x/0o/0b and digits of that base; "_" may
// separate digits after the first. Values up to 32 bits wrap to the signed range,
// as every integer field of the game formats is 32 bits wide.
std::optional<int32_t> parse_integer(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  int base = 10;
  if (i + 1 < s.size() && s[i] == '0') {
    char p = s[i + 1];
    if (p == 'x' || p == 'X') base = 16;
    if (p == 'o' || p == 'O') base = 8;
    if (p == 'b' || p == 'B') base = 2;
    // Only a known prefix is skipped, so "012" stays decimal and gives 12.
    if (base != 10) i += 2;
  }
  auto digit_value = [base](char ch) -> std::optional<int> {
    // Starts above every base, so a character that is no digit at all is refused by the same test
    // as a digit too large.
    int digit = 99;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
    if (digit >= base) return std::nullopt;
    return digit;
  };
  // A digit must follow the sign and prefix, so "-", "0x" and "_1" are refused.
  if (i >= s.size() || !digit_value(s[i])) return std::nullopt;
  uint64_t value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] == '_') continue;
    auto digit = digit_value(s[i]);
    if (!digit) return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(*digit);
    // Tested after each digit, which also keeps the next multiplication far within 64 bits.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  auto u = static_cast<uint32_t>(value);
  // Negated as unsigned, where wrapping is defined. "-1" and "0xFFFFFFFF" both give -1, while
  // "4294967296" is refused above.
  if (negative) u = 0u - u;
  return static_cast<int32_t>(u);
}

}  // namespace orvex

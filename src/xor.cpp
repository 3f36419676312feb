/*
 * Adds, recognises and strips a two-byte 0xFF mark in front of bytes XORed with a repeating key;
 * one routine serves both directions because XOR undoes itself.
 */
#include "xor.h"

namespace orvex {

namespace {

std::string xor_with_key(std::string_view bytes) {
  std::string out(bytes);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] =
        static_cast<char>(static_cast<uint8_t>(out[i]) ^ scramble_key[i % scramble_key.size()]);
  return out;
}

}  // namespace

bool is_scrambled(std::string_view contents) {
  return contents.size() > 2 && static_cast<uint8_t>(contents[0]) == 0xFF &&
         static_cast<uint8_t>(contents[1]) == 0xFF;
}

// Contents under two bytes make substr throw std::out_of_range.
std::string descramble(std::string_view contents) { return xor_with_key(contents.substr(2)); }

std::string scramble(std::string_view text) { return "\xFF\xFF" + xor_with_key(text); }

}  // namespace orvex

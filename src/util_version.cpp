/*
 * Finds the version mark in the loaded parts of an ELF program file and reads the digits behind it
 * as a number.
 */
#include "util_version.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "arch.h"
#include "util.h"

namespace orvex {

namespace {

// The version text ends at its NUL; a longer text is no version.
constexpr size_t longest_version_text = 10;

int version_number(std::string_view text) {
  size_t end = text.find('\0');
  if (end == std::string_view::npos || end == 0 || end > longest_version_text) return -1;
  int version = -1;
  // The number must use up all the text before the NUL and fit an int: "245" gives 245, while
  // "24b" and "-5" give -1.
  auto [stop, error] = std::from_chars(text.data(), text.data() + end, version);
  return error == std::errc() && stop == text.data() + end && version >= 0 ? version : -1;
}

}  // namespace

std::optional<int> orvex_build_version(std::string_view program_file) {
  for (std::string_view part : arch::elf_loaded_bytes(program_file)) {
    size_t at = part.find(version_mark);
    if (at != std::string_view::npos) return version_number(part.substr(at + version_mark.size()));
  }
  return std::nullopt;
}

}  // namespace orvex

#pragma once
// The IDS grammar: entries of numbers, concatenated names and optional signatures,
// and the entries it reads, with the parameter kinds of trigger and action signatures.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "idslexer.h"

namespace orvex {

// Kind of a signature parameter, in the order of their ordinals 0 to 4.
enum class ArgType { ArgObject, ArgAction, ArgPoint, ArgString, ArgInteger };

// "object", "action", "point", "string", "integer".
const char* arg_type_name(ArgType type);
// The kind whose IDS letter ("O", "A", "P", "S", "I") equals the text exactly.
std::optional<ArgType> find_arg_type_of_letter(std::string_view letter);

// One signature parameter, as in "S:Item*" or "I:Spell*Spell".
struct IdsParam {
  ArgType type = ArgType::ArgObject;
  std::string name;      // as written; may be empty
  std::string ids_file;  // IDS file (no extension) of the parameter's symbols; empty if none
  bool operator==(const IdsParam&) const = default;
};

// One numbered line of an IDS file.
struct IdsEntry {
  int32_t value = 0;
  std::string name;              // may be empty
  std::vector<IdsParam> params;  // signature in written order; empty without a list
  bool operator==(const IdsEntry&) const = default;
};

// Parses IDS text (already cut at its first line feed) into entries in file order.
// Errors are reported through report_error in the current parsing context.
std::vector<IdsEntry> parse_ids(IdsLexer lexer);

}  // namespace orvex

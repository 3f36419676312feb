#pragma once
// Reader of BCS text.

#include <string_view>

#include "bcs.h"

namespace orvex {

// Reads BCS text into a Script. Run inside a parsing context (errors carry its file
// name); lexer and syntax errors and objects of a count other than 12 or 13 numbers
// are reported through report_error and fail the parse. An input without tokens is
// the empty script.
Script parse_bcs(std::string_view text);

}  // namespace orvex

#pragma once
// The IDS grammar: entries of numbers, concatenated names and optional signatures.

#include <vector>

#include "ids.h"
#include "idslexer.h"

namespace orvex {

// Parses IDS text (already cut at its first line feed) into entries in file order.
// Errors are reported through report_error in the current parsing context.
std::vector<IdsEntry> parse_ids(IdsLexer lexer);

}  // namespace orvex

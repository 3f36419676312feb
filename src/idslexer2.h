#pragma once
// The IDS tokenizer for plain symbol files: parentheses and commas belong to names.

#include <string_view>

#include "idslexer.h"

namespace orvex {

// Names may continue with space # ' ( ) , - . / digits letters _.
IdsLexer plain_lexer(std::string_view text);

}  // namespace orvex

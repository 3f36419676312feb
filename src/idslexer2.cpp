/*
 * Sets up the shared lexer with a name test that admits parentheses and commas, so Name(1,2) stays
 * one token.
 */
#include "idslexer2.h"

namespace orvex {

namespace {

bool plain_name_char(char c) {
  switch (c) {
    case ' ': case '#': case '\'': case '(': case ')': case ',': case '-': case '.': case '/':
    case '_':
      return true;
    default:
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
}

}  // namespace

IdsLexer plain_lexer(std::string_view text) { return IdsLexer(text, plain_name_char); }

}  // namespace orvex

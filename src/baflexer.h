#pragma once
// Tokens of BAF, the readable script language.

#include <cstdint>
#include <string_view>

#include "lexing.h"

namespace orvex::baf {

enum class BafTok : uint8_t {
  IF,
  THEN,
  END,
  RESPONSE,
  ANYONE,
  ACTIONOVERRIDE,
  LPAREN,
  RPAREN,
  LBRACKET,
  RBRACKET,
  PERIOD,
  COMMA,
  BANG,
  SHARP,
  SYMBOL,        // a word, as written
  STRING,        // double-quoted text, without the quotes
  TILDE_STRING,  // text in tildes, without the tildes
  TRANS_REF,     // "@" and a number
  INTEGER,       // decimal, or "0x" followed by decimal digits read as hexadecimal
  END_OF_FILE,
};

// A token's text is a view into the text read, which outlives its tokens.
struct BafToken {
  BafTok kind = BafTok::END_OF_FILE;
  std::string_view text;  // SYMBOL, STRING, TILDE_STRING
  int32_t number = 0;  // INTEGER, TRANS_REF
  bool operator==(const BafToken&) const = default;
};

// Reads BAF tokens, keeping its position in the text (lexing::Scanner). Comments
// that never end are the lexer error "unterminated comment"; a number that does not
// fit in 32 bits is a lexer error; any byte that starts no token fails with
// "lexing: empty token" (a plain Failure that the caller reports), the byte being the
// near text of the position.
class BafLexer : public lexing::Scanner {
 public:
  using Scanner::Scanner;
  BafToken next();

 private:
  BafToken word();
  BafToken integer();
  BafToken trans_ref();
  BafToken punctuation(BafTok kind);
  [[noreturn]] void empty_token();
  void reject_current_byte() override { empty_token(); }
};

}  // namespace orvex::baf

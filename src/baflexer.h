#pragma once
// Tokens of BAF, the readable script language.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

struct BafToken {
  BafTok kind = BafTok::END_OF_FILE;
  std::string text;    // SYMBOL, STRING, TILDE_STRING
  int32_t number = 0;  // INTEGER, TRANS_REF
  bool operator==(const BafToken&) const = default;
};

// Comment skipping shared by the text lexers (BAF, and D/TP2/TRA). Both start just
// after the opening "/*" or "//", keep the position of the current parsing context and
// return the position after the comment. Block comments nest; end of input inside one
// is the lexer error "unterminated comment". A line comment ends after its line feed
// or at the end of input.
size_t skip_block_comment(std::string_view text, size_t pos);
// Skips the run of spaces, carriage returns and form feeds at pos, each counting one
// column, and returns the position after it.
size_t skip_blanks(std::string_view text, size_t pos);
size_t skip_line_comment(std::string_view text, size_t pos);

// Reads BAF tokens, keeping the position of the current parsing context. Comments
// that never end are the lexer error "unterminated comment"; a number that does not
// fit in 32 bits is a lexer error; any byte that starts no token fails with
// "lexing: empty token" (a plain Failure that the caller reports).
class BafLexer {
 public:
  explicit BafLexer(std::string_view text) : text_(text) {}
  BafToken next();

 private:
  BafToken quoted(char close, BafTok kind);
  BafToken word();
  BafToken integer();
  BafToken trans_ref();

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace orvex::baf

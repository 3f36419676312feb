#pragma once
// Tokens of IDS text and the tokenizer for signatures (names stop at "(").

#include <cstdint>
#include <string>
#include <string_view>

#include "lexing.h"
#include "util.h"

namespace orvex {

enum class IdsTok { INTEGER, STRING, LPAREN, RPAREN, COLON, STAR, COMMA, END_OF_FILE };

struct IdsToken {
  IdsTok kind = IdsTok::END_OF_FILE;
  std::string text;    // STRING text with trailing spaces removed, or the lexeme
  int32_t number = 0;  // INTEGER
};

// A hand-written IDS tokenizer; the two variants differ only in which characters may
// continue a name. It keeps its position in the text for the reports.
class IdsLexer {
 public:
  using NameChar = bool (*)(char c);
  IdsLexer(std::string_view text, NameChar continues_name)
      : text_(text), continues_name_(continues_name), position_(start_position()) {}
  IdsToken next();
  const TextPosition& position() const { return position_; }

 private:
  void skip_block_comment();
  IdsToken integer_token();
  std::string_view text_;
  size_t pos_ = 0;
  NameChar continues_name_;
  TextPosition position_;
};

// Names may continue with space ! # ' - . / digits letters _.
IdsLexer signature_lexer(std::string_view text);

}  // namespace orvex

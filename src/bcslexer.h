#pragma once
// Tokenizer of BCS text.

#include <cstdint>
#include <string>
#include <string_view>

namespace orvex {

enum class BcsTokenKind {
  SC, CR, CO, TR, RS, RE, AC, OB,
  Integer, String,
  LParen, RParen, LBracket, RBracket, Dot, Bang,
  End
};

struct BcsToken {
  BcsTokenKind kind = BcsTokenKind::End;
  std::string_view text;  // STRING: the bytes between the delimiters
  int32_t value = 0;      // INTEGER value
};

// Compiled scripts are large and read often, so positions are not kept token by
// token: locate() works out the line, column and near text of the last token when an
// error is to be reported, and puts them into the current parsing context.
class BcsLexer {
 public:
  explicit BcsLexer(std::string_view text);
  // Moves to the next token, which token() then shows.
  void advance() { token_ = next(); }
  const BcsToken& token() const { return token_; }
  void locate() const;

 private:
  BcsToken next();
  [[noreturn]] void error(const std::string& message) const;
  void skip_block_comment();
  BcsToken word_token();
  BcsToken integer_token();
  BcsToken string_token(char delimiter);
  BcsToken punctuation(BcsTokenKind kind);
  std::string_view text_;
  size_t pos_ = 0;
  size_t token_start_ = 0;
  // Position reached by locate(): the offset, and its line and column.
  mutable size_t located_pos_ = 0;
  mutable int located_line_ = 1;
  mutable int located_column_ = 0;
  BcsToken token_;
};

}  // namespace orvex

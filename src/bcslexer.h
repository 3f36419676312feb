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

// Positions and the near text go to the current parsing context.
class BcsLexer {
 public:
  explicit BcsLexer(std::string_view text) : text_(text) {}
  BcsToken next();

 private:
  void skip_block_comment();
  BcsToken word_token();
  BcsToken integer_token();
  BcsToken string_token(char delimiter);
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace orvex

/*
 * Turns IDS text into tokens, one per call of next, while keeping a position for error reports.
 * Blanks and comments are skipped between tokens, numbers become 32-bit values, and names run on
 * for as long as the character test given to the constructor allows. The position is moved along
 * with the text before a token is returned, so it describes the end of that token.
 */
#include "idslexer.h"

#include <cstdint>
#include <string>

#include "lexing.h"
#include "util.h"

namespace orvex {

namespace {

bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Parentheses, comma, colon and star are left out since they separate the parts of a signature.
// Space and slash are in, so a comment is recognised only where a token can start, not inside a
// name.
bool signature_name_char(char c) {
  switch (c) {
    case ' ': case '!': case '#': case '\'': case '-': case '.': case '/': case '_':
      return true;
    default:
      return is_ascii_digit(c) || is_ascii_letter(c);
  }
}

// An INTEGER lexeme as a 32-bit value: decimal within the signed range, hexadecimal
// as a 32-bit pattern; a lexer error at the position otherwise.
int32_t integer_value(std::string_view lexeme, const TextPosition& at) {
  bool hex = lexeme.size() > 2 && lexeme[1] == 'x';
  bool negative = !hex && lexeme[0] == '-';
  uint64_t magnitude = 0;
  // The negative limit is one larger than the positive one, so -2147483648 is accepted and
  // 2147483648 is not.
  uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  for (size_t i = hex ? 2 : (negative ? 1 : 0); i < lexeme.size(); ++i) {
    char c = lexeme[i];
    // Setting bit 0x20 turns an upper-case letter into lower case: 'F' becomes 'f', and 'f' - 'a'
    // + 10 is 15.
    int digit = is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // Checking after each digit keeps the 64-bit magnitude from overflowing however long the
    // number is.
    if (magnitude > limit)
      lex_error(format("integer out of range [%s]", std::string(lexeme).c_str()), at);
  }
  // For -5 the subtraction wraps and its low 32 bits are 0xFFFFFFFB, which reads as -5. In the
  // same way 0xFFFFFFFF in hexadecimal gives -1.
  uint32_t bits = static_cast<uint32_t>(negative ? (0 - magnitude) : magnitude);
  return static_cast<int32_t>(bits);
}

}  // namespace

void IdsLexer::skip_block_comment() {
  int depth = 1;
  position_.step_over(text_.substr(pos_, 2));
  pos_ += 2;
  while (depth > 0) {
    // The read on the next line relies on lex_error not returning.
    if (pos_ >= text_.size()) lex_error("unterminated comment", position_);
    char c = text_[pos_];
    if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
      ++depth;
      position_.step_over(text_.substr(pos_, 2));
      pos_ += 2;
    } else if (c == '*' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
      --depth;
      position_.step_over(text_.substr(pos_, 2));
      pos_ += 2;
    } else {
      if (c == '\n') position_.next_line();
      else if (c == '\t') position_.next_tab_stop();
      else position_.step_over(text_.substr(pos_, 1));
      ++pos_;
    }
  }
}

// next calls this only at a digit or at a minus with a digit behind it, so the lexeme has at least
// one digit.
IdsToken IdsLexer::integer_token() {
  size_t start = pos_;
  if (text_[pos_] == '-') {
    ++pos_;
    while (pos_ < text_.size() && is_ascii_digit(text_[pos_])) ++pos_;
  } else if (text_[pos_] == '0') {
    ++pos_;
    // A hexadecimal number needs a digit after the x. Otherwise the token ends after the zero:
    // "012" gives 0 and then 12.
    if (pos_ + 1 < text_.size() && text_[pos_] == 'x' && is_hex_digit(text_[pos_ + 1])) {
      pos_ += 2;
      while (pos_ < text_.size() && is_hex_digit(text_[pos_])) ++pos_;
    }
  } else {
    while (pos_ < text_.size() && is_ascii_digit(text_[pos_])) ++pos_;
  }
  std::string_view lexeme = text_.substr(start, pos_ - start);
  position_.step_over(lexeme);
  // The position was moved first, so a range error is reported at the end of the number.
  return IdsToken{IdsTok::INTEGER, std::string(lexeme), integer_value(lexeme, position_)};
}

IdsToken IdsLexer::next() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    char following = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    switch (c) {
      case '\n':
        position_.next_line();
        ++pos_;
        continue;
      case '\t':
        position_.next_tab_stop();
        ++pos_;
        continue;
      case ' ': case '\f': case '\r':
        position_.step_over(text_.substr(pos_, 1));
        ++pos_;
        continue;
      case '(': case ')': case ':': case '*': case ',': {
        position_.step_over(text_.substr(pos_, 1));
        ++pos_;
        // The order must match that of punct below, because the index found there selects the
        // kind.
        static constexpr IdsTok kinds[] = {IdsTok::LPAREN, IdsTok::RPAREN,
                                                 IdsTok::COLON, IdsTok::STAR,
                                                 IdsTok::COMMA};
        std::string_view punct = "():*,";
        return IdsToken{kinds[punct.find(c)], std::string(1, c), 0};
      }
      default:
        break;
    }
    if (c == '/' && following == '*') {
      skip_block_comment();
      continue;
    }
    if (c == '/' && following == '/') {
      size_t end = text_.find('\n', pos_);
      // The comment ends before its line feed, which the main loop then counts as a new line.
      if (end == std::string_view::npos) end = text_.size();
      position_.step_over(text_.substr(pos_, end - pos_));
      pos_ = end;
      continue;
    }
    if (is_ascii_digit(c) || (c == '-' && is_ascii_digit(following))) return integer_token();
    if (is_ascii_letter(c) || c == '_') {
      size_t start = pos_++;
      while (pos_ < text_.size() && continues_name_(text_[pos_])) ++pos_;
      std::string_view lexeme = text_.substr(start, pos_ - start);
      position_.step_over(lexeme);
      // The first character is a letter or underscore, so there is always something to keep. The
      // position has still moved over the trimmed spaces.
      size_t kept = lexeme.find_last_not_of(' ');
      return IdsToken{IdsTok::STRING, std::string(lexeme.substr(0, kept + 1)), 0};
    }
    position_.step_over(text_.substr(pos_, 1));
    lex_error(format("invalid character [%c]", c), position_);
  }
  position_.step_over({});
  // A default token is END_OF_FILE, and further calls at the end return it again.
  return IdsToken{};
}

IdsLexer signature_lexer(std::string_view text) { return IdsLexer(text, signature_name_char); }

}  // namespace orvex

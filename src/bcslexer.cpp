/*
 * Reads the tokens that the inline fast path in advance() declines: long or negative numbers,
 * strings in tildes, punctuation, whatever follows a comment, and malformed input. next() marks
 * where the token starts, picks a reader by its first byte, and that reader moves pos_ past the
 * token and stores it. Errors and position() work from the same two offsets, token_start_ and
 * pos_. Token texts are views into the input, which must outlive them.
 */
#include "bcslexer.h"

#include <optional>

#include "lexing.h"
#include "util.h"

namespace orvex {

BcsLexer::BcsLexer(std::string_view text) : text_(text) {
  const TextPosition start = start_position();
  located_line_ = start.line;
  located_column_ = start.column;
}

// Leaves the located_ fields at the start of the token, never inside it, and walks the token
// itself in local copies, so asking twice gives the same answer.
TextPosition BcsLexer::position() const {
  // Scanning resumes where the previous report stopped, so reports that do not end
  // the parse stay linear in the size of the text.
  for (; located_pos_ < token_start_; ++located_pos_) {
    char c = text_[located_pos_];
    if (c == '\n') {
      ++located_line_;
      located_column_ = 1;
    } else if (c == '\t') {
      // A tab moves to the next multiple of 8: column 1 becomes 8, and column 8 becomes 16.
      located_column_ = located_column_ - located_column_ % 8 + 8;
    } else {
      ++located_column_;
    }
  }
  int line = located_line_;
  int column = located_column_;
  int delta = 0;
  for (size_t i = token_start_; i < pos_; ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 1;
      delta = 0;
    } else {
      ++column;
      ++delta;
    }
  }
  return TextPosition{line, column, delta, text_.substr(token_start_, pos_ - token_start_)};
}

// The reported text runs from token_start_ to pos_, so callers move pos_ over the offending bytes
// first.
void BcsLexer::error(const std::string& message) const { lex_error(message, position()); }

void BcsLexer::skip_block_comment() {
  int depth = 1;
  pos_ += 2;
  while (depth > 0) {
    if (pos_ >= text_.size()) error("unterminated comment");
    char c = text_[pos_];
    char following = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    if ((c == '/' && following == '*') || (c == '*' && following == '/')) {
      depth += c == '/' ? 1 : -1;
      pos_ += 2;
    } else {
      ++pos_;
    }
  }
}

// Takes the longest word before looking it up, so "SCX" is an error and not SC followed by
// something else.
void BcsLexer::word_token() {
  const char* data = text_.data();
  ++pos_;
  while (pos_ < text_.size() && continues_word(data[pos_])) ++pos_;
  std::string_view word(data + token_start_, pos_ - token_start_);
  if (word.size() == 2)
    if (std::optional<BcsTok> kind = find_keyword(word[0], word[1])) return set_token(*kind, word, 0);
  error(format("invalid keyword [%s]", std::string(word).c_str()));
}

void BcsLexer::integer_token() {
  const char* data = text_.data();
  size_t size = text_.size();
  bool negative = data[pos_] == '-';
  if (negative) ++pos_;
  size_t digits_start = pos_;
  uint64_t magnitude = 0;
  while (pos_ < size && is_ascii_digit(data[pos_])) magnitude = magnitude * 10 + static_cast<uint64_t>(data[pos_++] - '0');
  // Beyond ten digits the value could wrap; any such number is out of range anyway.
  if (pos_ - digits_start > 10) magnitude = 0x80000001ull;
  std::string_view lexeme(data + token_start_, pos_ - token_start_);
  // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
  if (magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull))
    error(format("integer out of range [%s]", std::string(lexeme).c_str()));
  // Negating in unsigned arithmetic keeps the lowest value free of signed overflow.
  uint32_t bits = static_cast<uint32_t>(negative ? 0 - magnitude : magnitude);
  set_token(BcsTok::INTEGER, lexeme, static_cast<int32_t>(bits));
}

// Only the same delimiter closes a string. There are no escapes, and line feeds or the other
// delimiter are plain content.
void BcsLexer::string_token(char delimiter) {
  size_t end = text_.find(delimiter, pos_ + 1);
  if (end == std::string_view::npos) {
    ++pos_;
    error(format("invalid character [%c]", delimiter));
  }
  pos_ = end + 1;
  set_token(BcsTok::STRING, std::string_view(text_.data() + token_start_ + 1, end - token_start_ - 1), 0);
}

void BcsLexer::next() {
  const char* data = text_.data();
  size_t size = text_.size();
  for (;;) {
    while (pos_ < size && is_space(data[pos_])) ++pos_;
    token_start_ = pos_;
    if (pos_ >= size) break;
    char c = data[pos_];
    if (is_ascii_digit(c)) return integer_token();
    char following = pos_ + 1 < size ? data[pos_ + 1] : '\0';
    switch (c) {
      case '"': case '~':
        return string_token(c);
      case '(': return punctuation(BcsTok::LPAREN);
      case ')': return punctuation(BcsTok::RPAREN);
      case '[': return punctuation(BcsTok::LBRACKET);
      case ']': return punctuation(BcsTok::RBRACKET);
      case '.': return punctuation(BcsTok::PERIOD);
      case '!': return punctuation(BcsTok::BANG);
      case '/':
        if (following == '*') {
          skip_block_comment();
          continue;
        }
        if (following == '/') {
          size_t end = text_.find('\n', pos_);
          // Stops on the line feed itself, which the next round skips as a space.
          pos_ = end == std::string_view::npos ? size : end;
          continue;
        }
        break;
      default:
        if (c == '-' && is_ascii_digit(following)) return integer_token();
        if (is_ascii_letter(c)) return word_token();
        break;
    }
    ++pos_;
    error(format("invalid character [%c]", c));
  }
  // pos_ stays at the end of the text, so further calls give END_OF_FILE again.
  set_token(BcsTok::END_OF_FILE, std::string_view(), 0);
}

void BcsLexer::punctuation(BcsTok kind) {
  ++pos_;
  set_token(kind, std::string_view(text_.data() + token_start_, 1), 0);
}

}  // namespace orvex

#include "lexing.h"

namespace orvex::lexing {

std::string between_delimiters(std::string_view quoted) {
  if (quoted.size() < 2) return std::string();
  return std::string(quoted.substr(1, quoted.size() - 2));
}

void Scanner::fail_lexing(const std::string& message) { lex_error(message, position_); }

std::string Scanner::take_quoted_text(char close) {
  const size_t end = text_.find(close, pos_ + 1);
  if (end == std::string_view::npos) reject_current_byte();
  const std::string_view token = text_.substr(pos_, end + 1 - pos_);
  pos_ = end + 1;
  position_.step_over_lines(token);
  return between_delimiters(token);
}

// The run of spaces, carriage returns and form feeds at the offset, which moves the
// position as passing each byte as a token of its own would: the column by the run,
// the last byte the last token.
void Scanner::skip_blanks() {
  const size_t start = pos_;
  while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\r' || text_[pos_] == '\f'))
    ++pos_;
  position_.column += static_cast<int>(pos_ - start);
  position_.delta = 1;
  position_.lexeme = text_.substr(pos_ - 1, 1);
}

void Scanner::skip_block_comment() {
  take(2);
  size_t open = 1;  // comments opened and not yet closed
  for (;;) {
    if (at_end()) fail_lexing("unterminated comment");
    const char c = current();
    const char n = following();
    if ((c == '*' || c == '/') && n == (c == '*' ? '/' : '*')) {
      take(2);
      if (c == '/') {
        ++open;
      } else if (--open == 0) {
        return;
      }
      continue;
    }
    if (c == '\n') {
      ++pos_;
      position_.next_line();
    } else {
      take(1);
    }
  }
}

void Scanner::skip_line_comment() {
  take(2);
  while (!at_end()) {
    if (current() == '\n') {
      ++pos_;
      position_.next_line();
      return;
    }
    take(1);
  }
}

}  // namespace orvex::lexing

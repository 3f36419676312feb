#pragma once
// What the two text lexers (BAF, and D/TP2/TRA) share: the text with the offset they
// have reached and the position their reports show, the skipping of blanks, line
// ends and comments, and the reading of quoted texts and words, each moving the
// position alike.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util.h"

namespace orvex::lexing {

// The text between the first and the last byte of a quoted token.
std::string between_delimiters(std::string_view quoted);

class Scanner {
 public:
  // Starts at the beginning of the current parsing context's text (start_position).
  explicit Scanner(std::string_view text) : text_(text), position_(start_position()) {}
  Scanner(const Scanner&) = default;
  Scanner& operator=(const Scanner&) = default;
  virtual ~Scanner() = default;
  const TextPosition& position() const { return position_; }

 protected:
  // Fails the lexer's way for the current byte, which starts no token.
  [[noreturn]] virtual void reject_current_byte() = 0;
  // Fails with a lexical error at the current position (lex_error by default).
  [[noreturn]] virtual void fail_lexing(const std::string& message);

  bool at_end() const { return pos_ >= text_.size(); }
  char current() const { return text_[pos_]; }
  // The byte after the current one, or 0 at the end.
  char following() const { return pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0'; }

  // Skips the blanks, the tab, the line feed or the comment at the offset and says
  // whether there was one. A block comment ("/*", nesting) left open is the lexer
  // error "unterminated comment"; a line comment ("//") ends after its line feed or
  // at the end of the text. Spaces, carriage returns and form feeds count one column
  // each, as does every byte inside a comment but a line feed.
  bool skip_layout() {
    switch (current()) {
      case ' ':
      case '\r':
      case '\f':
        skip_blanks();
        return true;
      case '\t':
        ++pos_;
        position_.next_tab_stop();
        return true;
      case '\n':
        ++pos_;
        position_.next_line();
        return true;
      case '/':
        if (following() == '*') {
          skip_block_comment();
          return true;
        }
        if (following() == '/') {
          skip_line_comment();
          return true;
        }
        return false;
      default:
        return false;
    }
  }

  // Skips layout (skip_layout) up to the next token; false at the end of the text,
  // where no token is read.
  bool to_next_token() {
    for (;;) {
      if (at_end()) {
        position_.lexeme = {};
        return false;
      }
      if (!skip_layout()) return true;
    }
  }

  // The text between the current byte and the next `close`, both passed (it may span
  // lines); reject_current_byte when no `close` follows.
  std::string take_quoted_text(char close);
  // The word of the current byte and the bytes after it that continue it, passed.
  template <class Continues>
  std::string_view take_word(Continues continues) {
    size_t end = pos_ + 1;
    while (end < text_.size() && continues(text_[end])) ++end;
    return take(end - pos_);
  }
  // The next `length` bytes as a token on one line, passed.
  std::string_view take(size_t length) {
    const std::string_view token = text_.substr(pos_, length);
    pos_ += length;
    position_.step_over(token);
    return token;
  }
  // The current byte becomes the near text of a report (a byte that starts no token).
  void point_at_current_byte() { position_.lexeme = text_.substr(pos_, 1); }

  std::string_view text_;
  size_t pos_ = 0;
  TextPosition position_;

 private:
  void skip_blanks();
  void skip_block_comment();
  void skip_line_comment();
};

}  // namespace orvex::lexing

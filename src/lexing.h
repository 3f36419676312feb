#pragma once
// What the lexers and parsers share: the positions in a text and the stack of parsing
// contexts behind every positional report; and what the two text lexers (BAF, and
// D/TP2/TRA) share besides: the text with the offset they have reached and the
// position their reports show, the skipping of blanks, line ends and comments, and
// the reading of quoted texts and words, each moving the position alike.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stats.h"
#include "util.h"

namespace orvex {

// ---- Parsing contexts and positions ----------------------------------------
// Each lexer keeps its own position in its text and hands it to the reports. The
// stack of parsing contexts keeps what the report text needs besides: the file, or
// the description of a text found inside another one, where that text begins, and
// where a failed parse of it stopped.

// Where a lexer is in its text: the line, the column after the last token read, that
// token's width and its text (the "near text" of reports, a view into the text read).
struct TextPosition {
  int line = 1;
  int column = 0;
  int delta = 0;
  std::string_view lexeme;

  // Past a token that lies on one line.
  void step_over(std::string_view token) {
    column += static_cast<int>(token.size());
    delta = static_cast<int>(token.size());
    lexeme = token;
  }
  // Past a token that may hold line feeds (quoted text): each starts a new line.
  void step_over_lines(std::string_view token);
  // Past a line feed: the next line, column 1.
  void next_line() {
    ++line;
    column = 1;
    delta = 0;
  }
  // Past a tab: the next multiple of 8.
  void next_tab_stop() { column = column - column % 8 + 8; }
};

// A position kept after the text it was read from may be gone.
struct StoppedPosition {
  int line = 1;
  int column = 0;
  int delta = 0;
  std::string lexeme;
};

struct ParsingContext {
  std::string file;      // the file, or the description of a text found inside one
  bool warning = false;  // reports are warnings: the text was found inside another
  // Where the text begins: line 1, column 0 for a whole file.
  int first_line = 1;
  int first_column = 0;
  // Where reading stopped when a parse of the text failed (note_stopped_at).
  std::optional<StoppedPosition> stopped;
};

void push_context(const std::string& file);
void pop_context();
// The context of a file for the lifetime of the object.
class ContextScope {
 public:
  explicit ContextScope(const std::string& file) { push_context(file); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
  ~ContextScope() { pop_context(); }
};
// The innermost context; prints and throws Failure when there is none.
ParsingContext& current_context();
size_t context_depth();
// Pushes a context for a text found inside the current one, at the token the outer
// lexer read last (`outer`); its reports are warnings.
void push_inner_context(const std::string& name, const TextPosition& outer);
void reset_contexts();
// The position a lexer starts at: the beginning of the current context's text (line
// 1, column 0 without a context).
TextPosition start_position();
// Records in the current context where a parse that is failing stopped, for the
// report of the failed file (report_parse_file_failure).
void note_stopped_at(const TextPosition& position);
// Runs parse(); a failure leaving it first records position() as where it stopped.
template <class F, class P>
auto noting_where_it_stops(F&& parse, P&& position) -> decltype(parse());

// Prints the positional report (the current context's file) and throws
// ParseFailure(message).
[[noreturn]] void report_error(const std::string& kind, const std::string& message,
                               const TextPosition& at);
[[noreturn]] void lex_error(const std::string& message, const TextPosition& at);
[[noreturn]] void parse_error(const std::string& message, const TextPosition& at);
// parse_integer, or the parse error "Not An Integer" at the position.
int32_t integer_or_parse_error(std::string_view s, const TextPosition& at);

// Loads the file, pushes a context, runs parse(text) timed under label, pops.
template <class F>
auto parse_file(const std::string& file, const std::string& label, F&& parse)
    -> decltype(parse(std::string_view{}));
// Reports a failed parse of file and drops the contexts above `depth` (the parse's
// own and any that the failure left behind).
void report_parse_file_failure(const std::string& file, const std::string& message, size_t depth);

// ---- Template definitions ---------------------------------------------------

template <class F, class P>
auto noting_where_it_stops(F&& parse, P&& position) -> decltype(parse()) {
  try {
    return parse();
  } catch (...) {
    note_stopped_at(position());
    throw;
  }
}

std::string read_text_for_parse(const std::string& file);
void report_parsed(const std::string& file);

template <class F>
auto parse_file(const std::string& file, const std::string& label, F&& parse)
    -> decltype(parse(std::string_view{})) {
  std::string text = read_text_for_parse(file);
  size_t depth = context_depth();
  push_context(file);
  try {
    auto result = time_section(label, [&] { return parse(std::string_view(text)); });
    pop_context();
    report_parsed(file);
    return result;
  } catch (const std::exception& e) {
    report_parse_file_failure(file, e.what(), depth);
    throw;
  }
}

}  // namespace orvex

namespace orvex::lexing {

// The text between the first and the last byte of a quoted token.
std::string_view between_delimiters(std::string_view quoted);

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
  std::string take_quoted_text(char close) { return std::string(take_quoted(close)); }
  // The same as a view into the text.
  std::string_view take_quoted(char close);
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

#include "lexing.h"

#include "arch.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

namespace {
std::vector<ParsingContext>& contexts() {
  static std::vector<ParsingContext> s;
  return s;
}
}  // namespace

void TextPosition::step_over_lines(std::string_view token) {
  lexeme = token;
  for (char ch : token) {
    if (ch == '\n') {
      next_line();
    } else {
      ++column;
      ++delta;
    }
  }
}

void push_context(const std::string& file) {
  ParsingContext c;
  c.file = file;
  contexts().push_back(std::move(c));
}

void pop_context() {
  if (contexts().empty()) {
    log_and_print("ERROR: no current parsing context to pop!\n");
    return;
  }
  contexts().pop_back();
}

ParsingContext& current_context() {
  if (contexts().empty()) {
    log_and_print("ERROR: no current parsing context\n");
    throw Failure("no current parsing context");
  }
  return contexts().back();
}

size_t context_depth() { return contexts().size(); }

void push_inner_context(const std::string& name, const TextPosition& outer) {
  ParsingContext c;
  c.file = name;
  c.warning = true;
  c.first_line = outer.line;
  c.first_column = outer.column - outer.delta;
  contexts().push_back(std::move(c));
}

void reset_contexts() { contexts().clear(); }

TextPosition start_position() {
  TextPosition position;
  if (contexts().empty()) return position;
  position.line = contexts().back().first_line;
  position.column = contexts().back().first_column;
  return position;
}

void note_stopped_at(const TextPosition& position) {
  if (contexts().empty()) return;
  contexts().back().stopped =
      StoppedPosition{position.line, position.column, position.delta, std::string(position.lexeme)};
}

void report_error(const std::string& kind, const std::string& message, const TextPosition& at) {
  const ParsingContext& c = current_context();
  const char* level = c.warning ? "WARNING" : "ERROR";
  const std::string near_text(at.lexeme);
  log_and_print("\n[%s] %s %s at line %d column %d-%d\nNear Text: %s\n\t%s\n", c.file.c_str(),
                kind.c_str(), level, at.line, at.column - at.delta, at.column - 1,
                near_text.c_str(), message.c_str());
  throw ParseFailure(message);
}

void lex_error(const std::string& message, const TextPosition& at) {
  report_error("LEXER", message, at);
}
void parse_error(const std::string& message, const TextPosition& at) {
  report_error("PARSE", message, at);
}

int32_t integer_or_parse_error(std::string_view s, const TextPosition& at) {
  auto v = parse_integer(s);
  if (!v) parse_error("Not An Integer", at);
  return *v;
}

std::string read_text_for_parse(const std::string& file) {
  if (const std::string* inlined = find_inlined_file(file)) return *inlined;
  try {
    return arch::read_whole_file(pending_file_of(file).value_or(file));
  } catch (const std::runtime_error& e) {
    throw Failure(e.what());
  }
}

void report_parsed(const std::string& file) { log_or_print("[%s] parsed\n", file.c_str()); }

void report_parse_file_failure(const std::string& file, const std::string& message, size_t depth) {
  try {
    TextPosition at = start_position();
    const std::optional<StoppedPosition>& stopped = current_context().stopped;
    if (stopped) at = {stopped->line, stopped->column, stopped->delta, stopped->lexeme};
    report_error("", message, at);
  } catch (const ParseFailure&) {
  }
  while (context_depth() > depth) pop_context();
  log_and_print("ERROR: parsing [%s]: %s\n", file.c_str(), message.c_str());
}

}  // namespace orvex

namespace orvex::lexing {

std::string_view between_delimiters(std::string_view quoted) {
  if (quoted.size() < 2) return {};
  return quoted.substr(1, quoted.size() - 2);
}

void Scanner::fail_lexing(const std::string& message) { lex_error(message, position_); }

std::string_view Scanner::take_quoted(char close) {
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

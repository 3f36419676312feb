#pragma once
// Tokenizer of BCS text.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lexing.h"
#include "util.h"

namespace orvex {

// Token kinds: the two-letter keywords (script, condition-response, condition,
// trigger, response set, response, action, object), then the others.
enum class BcsTok {
  SC, CR, CO, TR, RS, RE, AC, OB,
  INTEGER, STRING,
  LPAREN, RPAREN, LBRACKET, RBRACKET, PERIOD, BANG,
  END_OF_FILE
};

struct BcsToken {
  BcsTok kind = BcsTok::END_OF_FILE;
  std::string_view text;  // STRING: the bytes between the delimiters
  int32_t number = 0;     // INTEGER
};

// Compiled scripts are large and read often, so positions are not kept token by
// token: position() works out the line, column and near text of the last token when
// an error is to be reported.
//
// Nearly every token of a compiled script is a short number, a two-letter keyword or
// a string in double quotes; advance() reads those in place (inline, so the parser's
// loops hold no call per token) and leaves everything else to next().
class BcsLexer {
 public:
  explicit BcsLexer(std::string_view text);
  // Moves to the next token, which token() then shows.
  [[gnu::always_inline]] void advance() {
    const char* data = text_.data();
    const size_t size = text_.size();
    size_t pos = pos_;
    while (pos < size && is_space(data[pos])) ++pos;
    pos_ = pos;
    token_start_ = pos;
    if (pos < size) {
      const char c = data[pos];
      if (is_ascii_digit(c) && short_integer(data, size, pos)) return;
      if (c >= 'A' && c <= 'Z' && keyword(data, size, pos)) return;
      if (c == '"' && quoted(data, size, pos)) return;
    }
    next();
  }
  const BcsToken& token() const { return token_; }
  // After an integer token: skips the zeros that follow it as " 0" pairs, some at a
  // time, and says how many there were; advance() then reads the token after them.
  // The unused fields of objects make these the commonest text of compiled scripts.
  size_t skip_zeros() {
    const char* data = text_.data();
    const size_t size = text_.size();
    size_t zeros = 0;
    while (pos_ + 8 < size && std::string_view(data + pos_, 8) == " 0 0 0 0" &&
           !is_ascii_digit(data[pos_ + 8])) {
      pos_ += 8;
      zeros += 4;
    }
    if (pos_ + 4 < size && std::string_view(data + pos_, 4) == " 0 0" && !is_ascii_digit(data[pos_ + 4])) {
      pos_ += 4;
      zeros += 2;
    }
    return zeros;
  }
  // At an opening "OB": passes over the empty object in the twelve-number form as
  // compilers write it (a line feed, twelve zeros and "" before the closing "OB", which
  // becomes the token) and says so; otherwise nothing moves. About half the objects of
  // real scripts are empty.
  bool skip_empty_object() {
    constexpr std::string_view empty = "\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB";
    if (text_.substr(pos_, empty.size()) != empty) return false;
    const size_t end = pos_ + empty.size();
    if (end < text_.size() && continues_word(text_[end])) return false;
    token_start_ = end - 2;
    pos_ = end;
    set_token(BcsTok::OB, text_.substr(token_start_, 2), 0);
    return true;
  }
  TextPosition position() const;

 private:
  // Character classes by byte: one look-up per byte in the loops that run over every
  // byte of the text.
  static constexpr uint8_t space_class = 1;  // space, tab, line feed, form feed, carriage return
  static constexpr uint8_t word_class = 2;   // letters, digits, "#", "-", ".", "_"
  static constexpr std::array<uint8_t, 256> classes = [] {
    std::array<uint8_t, 256> table{};
    for (char c : {' ', '\t', '\n', '\f', '\r'}) table[static_cast<uint8_t>(c)] = space_class;
    for (auto [first, last] : {std::pair{'a', 'z'}, std::pair{'A', 'Z'}, std::pair{'0', '9'}})
      for (char c = first; c <= last; ++c) table[static_cast<uint8_t>(c)] = word_class;
    for (char c : {'#', '-', '.', '_'}) table[static_cast<uint8_t>(c)] = word_class;
    return table;
  }();
  static bool is_space(char c) { return classes[static_cast<uint8_t>(c)] == space_class; }
  static bool continues_word(char c) { return classes[static_cast<uint8_t>(c)] == word_class; }
  // The keyword of a two-letter word, if it is one.
  static std::optional<BcsTok> find_keyword(char first, char second) {
    switch (first << 8 | second) {
      case 'S' << 8 | 'C': return BcsTok::SC;
      case 'C' << 8 | 'R': return BcsTok::CR;
      case 'C' << 8 | 'O': return BcsTok::CO;
      case 'T' << 8 | 'R': return BcsTok::TR;
      case 'R' << 8 | 'S': return BcsTok::RS;
      case 'R' << 8 | 'E': return BcsTok::RE;
      case 'A' << 8 | 'C': return BcsTok::AC;
      case 'O' << 8 | 'B': return BcsTok::OB;
      default: return std::nullopt;
    }
  }
  // A number of at most nine digits (never out of range) at pos; false, with nothing
  // consumed, for a longer one.
  bool short_integer(const char* data, size_t size, size_t pos) {
    const size_t start = pos;
    int32_t value = 0;
    while (pos < size && is_ascii_digit(data[pos])) {
      if (pos - start == 9) return false;
      value = value * 10 + (data[pos] - '0');
      ++pos;
    }
    pos_ = pos;
    set_token(BcsTok::INTEGER, std::string_view(data + start, pos - start), value);
    return true;
  }
  // A string in double quotes at pos (its names are short: a plain loop beats a
  // library search), or false with nothing consumed when it is not closed.
  bool quoted(const char* data, size_t size, size_t pos) {
    for (size_t end = pos + 1; end < size; ++end) {
      if (data[end] == '"') {
        pos_ = end + 1;
        set_token(BcsTok::STRING, std::string_view(data + pos + 1, end - pos - 1), 0);
        return true;
      }
    }
    return false;
  }
  // A keyword at pos, or false with nothing consumed.
  [[gnu::always_inline]] bool keyword(const char* data, size_t size, size_t pos) {
    if (pos + 1 >= size || (pos + 2 < size && continues_word(data[pos + 2]))) return false;
    std::optional<BcsTok> kind = find_keyword(data[pos], data[pos + 1]);
    if (!kind) return false;
    pos_ = pos + 2;
    set_token(*kind, std::string_view(data + pos, 2), 0);
    return true;
  }
  // Each step writes the token in place: returning it by value costs a stalled
  // copy per token, and a script holds millions of them.
  void set_token(BcsTok kind, std::string_view text, int32_t value) {
    token_.kind = kind;
    token_.text = text;
    token_.number = value;
  }
  // The general path for any token, after spaces and comments.
  void next();
  [[noreturn]] void error(const std::string& message) const;
  void skip_block_comment();
  void word_token();
  void integer_token();
  void string_token(char delimiter);
  void punctuation(BcsTok kind);
  std::string_view text_;
  size_t pos_ = 0;
  size_t token_start_ = 0;
  // Position reached by position(): the offset, and its line and column.
  mutable size_t located_pos_ = 0;
  mutable int located_line_ = 1;
  mutable int located_column_ = 0;
  BcsToken token_;
};

}  // namespace orvex

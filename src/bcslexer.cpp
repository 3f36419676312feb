#include "bcslexer.h"

#include <algorithm>
#include <utility>

#include "util.h"

namespace orvex {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool continues_word(char c) {
  return is_letter(c) || is_digit(c) || c == '#' || c == '-' || c == '.' || c == '_';
}

// Whitespace is no token: it moves the position but keeps the near text.
void skip_columns(int n) { current_context().column += n; }

}  // namespace

void BcsLexer::skip_block_comment() {
  int depth = 1;
  pos_ += 2;
  skip_columns(2);
  while (depth > 0) {
    if (pos_ >= text_.size()) lex_error("unterminated comment");
    char c = text_[pos_];
    char following = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    if ((c == '/' && following == '*') || (c == '*' && following == '/')) {
      depth += c == '/' ? 1 : -1;
      pos_ += 2;
      skip_columns(2);
      continue;
    }
    if (c == '\n') ctx_newline();
    else if (c == '\t') ctx_tab();
    else skip_columns(1);
    ++pos_;
  }
}

BcsToken BcsLexer::word_token() {
  size_t start = pos_++;
  while (pos_ < text_.size() && continues_word(text_[pos_])) ++pos_;
  std::string_view word = text_.substr(start, pos_ - start);
  adj(word);
  static constexpr std::pair<std::string_view, BcsTokenKind> keywords[] = {
      {"SC", BcsTokenKind::SC}, {"CR", BcsTokenKind::CR}, {"CO", BcsTokenKind::CO},
      {"TR", BcsTokenKind::TR}, {"RS", BcsTokenKind::RS}, {"RE", BcsTokenKind::RE},
      {"AC", BcsTokenKind::AC}, {"OB", BcsTokenKind::OB}};
  for (const auto& [text, kind] : keywords)
    if (word == text) return BcsToken{kind, word, 0};
  lex_error(format("invalid keyword [%s]", std::string(word).c_str()));
}

BcsToken BcsLexer::integer_token() {
  size_t start = pos_;
  bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  uint64_t magnitude = 0;
  while (pos_ < text_.size() && is_digit(text_[pos_])) {
    // Saturate just above the largest magnitude so long digit runs cannot wrap.
    magnitude = std::min<uint64_t>(magnitude * 10 + static_cast<uint64_t>(text_[pos_] - '0'), 0x80000001ull);
    ++pos_;
  }
  std::string_view lexeme = text_.substr(start, pos_ - start);
  adj(lexeme);
  if (magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull))
    lex_error(format("integer out of range [%s]", std::string(lexeme).c_str()));
  uint32_t bits = static_cast<uint32_t>(negative ? 0 - magnitude : magnitude);
  return BcsToken{BcsTokenKind::Integer, lexeme, static_cast<int32_t>(bits)};
}

BcsToken BcsLexer::string_token(char delimiter) {
  size_t end = text_.find(delimiter, pos_ + 1);
  if (end == std::string_view::npos) {
    adj(text_.substr(pos_, 1));
    lex_error(format("invalid character [%c]", delimiter));
  }
  std::string_view lexeme = text_.substr(pos_, end + 1 - pos_);
  strings_adj(lexeme);
  pos_ = end + 1;
  return BcsToken{BcsTokenKind::String, lexeme.substr(1, lexeme.size() - 2), 0};
}

BcsToken BcsLexer::next() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    char following = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    switch (c) {
      case '\n':
        ctx_newline();
        ++pos_;
        continue;
      case '\t':
        ctx_tab();
        ++pos_;
        continue;
      case ' ': case '\f': case '\r':
        skip_columns(1);
        ++pos_;
        continue;
      case '"': case '~':
        return string_token(c);
      case '(': case ')': case '[': case ']': case '.': case '!': {
        adj(text_.substr(pos_++, 1));
        static constexpr BcsTokenKind kinds[] = {BcsTokenKind::LParen, BcsTokenKind::RParen,
                                                 BcsTokenKind::LBracket, BcsTokenKind::RBracket,
                                                 BcsTokenKind::Dot, BcsTokenKind::Bang};
        return BcsToken{kinds[std::string_view("()[].!").find(c)], text_.substr(pos_ - 1, 1), 0};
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
      if (end == std::string_view::npos) end = text_.size();
      skip_columns(static_cast<int>(end - pos_));
      pos_ = end;
      continue;
    }
    if (is_digit(c) || (c == '-' && is_digit(following))) return integer_token();
    if (is_letter(c)) return word_token();
    adj(text_.substr(pos_, 1));
    lex_error(format("invalid character [%c]", c));
  }
  adj("");
  return BcsToken{};
}

}  // namespace orvex

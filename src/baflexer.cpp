#include "baflexer.h"

#include <algorithm>
#include <optional>

#include "util.h"

namespace orvex::baf {

namespace {

bool continues_word(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '#' || c == '-' || c == '_';
}

struct Keyword {
  std::string_view upper;
  BafTok kind;
};
constexpr Keyword keywords[] = {
    {"IF", BafTok::IF},         {"THEN", BafTok::THEN},
    {"END", BafTok::END},       {"RESPONSE", BafTok::RESPONSE},
    {"ANYONE", BafTok::ANYONE}, {"ACTIONOVERRIDE", BafTok::ACTIONOVERRIDE},
};

// Keywords are ASCII, so comparing ASCII letters without case is upcase equality.
bool same_letters_ignoring_case(std::string_view word, std::string_view upper) {
  if (word.size() != upper.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) != upper[i]) return false;
  }
  return true;
}

BafToken punctuation(BafTok kind, std::string_view text) {
  adj(text);
  return BafToken{kind, {}, 0};
}

// A byte that starts no token. The failure carries no report of its own (the caller
// reports it); the byte becomes the near text of that report.
[[noreturn]] void empty_token(std::string_view rest) {
  current_context().lexeme = std::string(rest.substr(0, 1));
  throw Failure("lexing: empty token");
}

// Digits as a number in the given base; nothing when it needs more than 32 bits.
std::optional<uint32_t> digits_value(std::string_view digits, uint32_t base) {
  uint64_t value = 0;
  for (char c : digits) {
    value = value * base + static_cast<uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

BafToken BafLexer::next() {
  for (;;) {
    if (pos_ >= text_.size()) {
      current_context().lexeme.clear();
      return BafToken{};
    }
    const char c = text_[pos_];
    const char n = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    switch (c) {
      case ' ':
      case '\r':
      case '\f':
        pos_ = skip_blanks(text_, pos_);
        continue;
      case '\t':
        ++pos_;
        ctx_tab();
        continue;
      case '\n':
        ++pos_;
        ctx_newline();
        continue;
      case '/':
        if (n == '*') {
          adj(text_.substr(pos_, 2));
          pos_ = skip_block_comment(text_, pos_ + 2);
          continue;
        }
        if (n == '/') {
          adj(text_.substr(pos_, 2));
          pos_ = skip_line_comment(text_, pos_ + 2);
          continue;
        }
        empty_token(text_.substr(pos_));
      case '(':
        ++pos_;
        return punctuation(BafTok::LPAREN, "(");
      case ')':
        ++pos_;
        return punctuation(BafTok::RPAREN, ")");
      case '[':
        ++pos_;
        return punctuation(BafTok::LBRACKET, "[");
      case ']':
        ++pos_;
        return punctuation(BafTok::RBRACKET, "]");
      case '.':
        ++pos_;
        return punctuation(BafTok::PERIOD, ".");
      case ',':
        ++pos_;
        return punctuation(BafTok::COMMA, ",");
      case '!':
        ++pos_;
        return punctuation(BafTok::BANG, "!");
      case '#':
        ++pos_;
        return punctuation(BafTok::SHARP, "#");
      case '"':
        return quoted('"', BafTok::STRING);
      case '~':
        return quoted('~', BafTok::TILDE_STRING);
      case '@':
        return trans_ref();
      default:
        if (is_ascii_letter(c)) return word();
        if (is_ascii_digit(c) || (c == '-' && is_ascii_digit(n))) return integer();
        empty_token(text_.substr(pos_));
    }
  }
}

size_t skip_block_comment(std::string_view text, size_t pos) {
  size_t open = 1;  // comments opened and not yet closed
  for (;;) {
    if (pos >= text.size()) lex_error("unterminated comment");
    const char c = text[pos];
    const char n = pos + 1 < text.size() ? text[pos + 1] : '\0';
    if ((c == '*' || c == '/') && n == (c == '*' ? '/' : '*')) {
      adj(text.substr(pos, 2));
      pos += 2;
      if (c == '/') {
        ++open;
      } else if (--open == 0) {
        return pos;
      }
      continue;
    }
    if (c == '\n')
      ctx_newline();
    else
      adj(text.substr(pos, 1));
    ++pos;
  }
}

size_t skip_blanks(std::string_view text, size_t pos) {
  const size_t start = pos;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\r' || text[pos] == '\f')) ++pos;
  // The same as one adj per byte: the column moves by the run, the last byte is the
  // last token.
  ParsingContext& c = current_context();
  c.column += static_cast<int>(pos - start);
  c.delta = 1;
  c.lexeme.assign(1, text[pos - 1]);
  return pos;
}

size_t skip_line_comment(std::string_view text, size_t pos) {
  size_t end = std::min(text.find('\n', pos), text.size());
  if (end > pos) {
    // The same as one adj per byte, as for blanks.
    ParsingContext& c = current_context();
    c.column += static_cast<int>(end - pos);
    c.delta = 1;
    c.lexeme.assign(1, text[end - 1]);
  }
  if (end == text.size()) return end;
  ctx_newline();
  return end + 1;
}

BafToken BafLexer::quoted(char close, BafTok kind) {
  const size_t end = text_.find(close, pos_ + 1);
  if (end == std::string_view::npos) empty_token(text_.substr(pos_));
  const std::string_view matched = text_.substr(pos_, end + 1 - pos_);
  pos_ = end + 1;
  strings_adj(matched);
  return BafToken{kind, strip_delims(matched), 0};
}

BafToken BafLexer::word() {
  size_t end = pos_ + 1;
  while (end < text_.size() && continues_word(text_[end])) ++end;
  const std::string_view matched = text_.substr(pos_, end - pos_);
  pos_ = end;
  adj(matched);
  for (const Keyword& k : keywords)
    if (same_letters_ignoring_case(matched, k.upper)) return BafToken{k.kind, {}, 0};
  return BafToken{BafTok::SYMBOL, std::string(matched), 0};
}

// "0", a digit 1-9 and further digits, or "0x" and decimal digits read as a
// hexadecimal number, with an optional "-" in front.
BafToken BafLexer::integer() {
  const size_t start = pos_;
  size_t p = pos_;
  const bool negative = text_[p] == '-';
  if (negative) ++p;
  uint32_t base = 10;
  size_t digits = p;
  size_t end = p + 1;
  if (text_[p] == '0') {
    if (p + 2 < text_.size() && text_[p + 1] == 'x' && is_ascii_digit(text_[p + 2])) {
      base = 16;
      digits = p + 2;
      end = p + 3;
      while (end < text_.size() && is_ascii_digit(text_[end])) ++end;
    }
  } else {
    while (end < text_.size() && is_ascii_digit(text_[end])) ++end;
  }
  const std::string_view matched = text_.substr(start, end - start);
  pos_ = end;
  adj(matched);
  const auto value = digits_value(text_.substr(digits, end - digits), base);
  const bool fits = value && (base == 16 || *value <= (negative ? 0x80000000u : 0x7FFFFFFFu));
  if (!fits) lex_error(format("number [%s] does not fit in 32 bits", std::string(matched).c_str()));
  return BafToken{BafTok::INTEGER, {}, static_cast<int32_t>(negative ? 0u - *value : *value)};
}

BafToken BafLexer::trans_ref() {
  size_t end = pos_ + 1;
  while (end < text_.size() && is_ascii_digit(text_[end])) ++end;
  if (end == pos_ + 1) empty_token(text_.substr(pos_));
  const std::string_view matched = text_.substr(pos_, end - pos_);
  pos_ = end;
  adj(matched);
  const auto value = digits_value(matched.substr(1), 10);
  if (!value || *value > 0x7FFFFFFFu)
    lex_error(format("number [%s] does not fit in 32 bits", std::string(matched).c_str()));
  return BafToken{BafTok::TRANS_REF, {}, static_cast<int32_t>(*value)};
}

}  // namespace orvex::baf

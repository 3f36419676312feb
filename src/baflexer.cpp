#include "baflexer.h"

#include <optional>

#include "lexing.h"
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

struct Punctuation {
  char byte;
  BafTok kind;
};
constexpr Punctuation punctuation_tokens[] = {
    {'(', BafTok::LPAREN},   {')', BafTok::RPAREN}, {'[', BafTok::LBRACKET}, {']', BafTok::RBRACKET},
    {'.', BafTok::PERIOD},   {',', BafTok::COMMA},  {'!', BafTok::BANG},     {'#', BafTok::SHARP},
};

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
  if (!to_next_token()) return BafToken{};
  const char c = current();
  for (const Punctuation& p : punctuation_tokens)
    if (c == p.byte) return punctuation(p.kind);
  if (c == '"') return BafToken{BafTok::STRING, take_quoted('"'), 0};
  if (c == '~') return BafToken{BafTok::TILDE_STRING, take_quoted('~'), 0};
  if (c == '@') return trans_ref();
  if (is_ascii_letter(c)) return word();
  if (is_ascii_digit(c) || (c == '-' && is_ascii_digit(following()))) return integer();
  empty_token();
}

BafToken BafLexer::punctuation(BafTok kind) {
  take(1);
  return BafToken{kind, {}, 0};
}

// A byte that starts no token. The failure carries no report of its own (the caller
// reports it); the byte becomes the near text of that report.
void BafLexer::empty_token() {
  point_at_current_byte();
  throw Failure("lexing: empty token");
}

BafToken BafLexer::word() {
  const std::string_view matched = take_word(continues_word);
  for (const Keyword& k : keywords)
    if (same_letters_ignoring_case(matched, k.upper)) return BafToken{k.kind, {}, 0};
  return BafToken{BafTok::SYMBOL, matched, 0};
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
  const std::string_view matched = take(end - start);
  const auto value = digits_value(text_.substr(digits, end - digits), base);
  const bool fits = value && (base == 16 || *value <= (negative ? 0x80000000u : 0x7FFFFFFFu));
  if (!fits)
    lex_error(format("number [%s] does not fit in 32 bits", std::string(matched).c_str()), position_);
  return BafToken{BafTok::INTEGER, {}, static_cast<int32_t>(negative ? 0u - *value : *value)};
}

BafToken BafLexer::trans_ref() {
  size_t end = pos_ + 1;
  while (end < text_.size() && is_ascii_digit(text_[end])) ++end;
  if (end == pos_ + 1) empty_token();
  const std::string_view matched = take(end - pos_);
  const auto value = digits_value(matched.substr(1), 10);
  if (!value || *value > 0x7FFFFFFFu)
    lex_error(format("number [%s] does not fit in 32 bits", std::string(matched).c_str()), position_);
  return BafToken{BafTok::TRANS_REF, {}, static_cast<int32_t>(*value)};
}

}  // namespace orvex::baf

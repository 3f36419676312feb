/*
 * Turns lexer tokens into string references and TRA entries. The cursor pulls tokens into a
 * lookahead queue as they are asked for, and taking one removes it from the front. The reference
 * parser reads through that queue and calls the caller's hooks as it goes, so hooks for earlier
 * references have already run when a later token fails.
 */
#include "dparser.h"

#include <variant>

#include "lexing.h"
#include "util.h"

namespace orvex::dparser {

// The reference survives further lookahead, since a deque keeps its elements in place when it
// grows at the end, but ends once that token is taken.
const Token& Cursor::peek(size_t ahead) {
  while (ahead_.size() <= ahead) ahead_.push_back(lexer_.next());
  return ahead_[ahead];
}

void Cursor::split_at_hyphens() {
  const Token word = take();
  std::vector<Token> parts;
  size_t start = 0;
  // Runs one step past the text to close the last part: "i-1" gives i and MINUS at k = 1, then 1
  // at k = 3. Empty parts are dropped, so "-1" gives MINUS and 1.
  for (size_t k = 0; k <= word.text.size(); ++k) {
    if (k < word.text.size() && word.text[k] != '-') continue;
    if (k > start) parts.emplace_back(Tok::STRING, word.text.substr(start, k - start), 0);
    if (k < word.text.size()) parts.emplace_back(Tok::MINUS, std::string(), 0);
    start = k + 1;
  }
  // In front of the tokens already looked at, which keeps the input order.
  ahead_.insert(ahead_.begin(), parts.begin(), parts.end());
}

Token Cursor::take() {
  // Fills an empty queue, on which front() would be undefined.
  peek();
  Token t = std::move(ahead_.front());
  ahead_.pop_front();
  return t;
}

bool Cursor::accept(Tok k) {
  if (!at(k)) return false;
  take();
  return true;
}

Token Cursor::expect(Tok k) {
  if (!at(k)) syntax_error();
  return take();
}

std::string Cursor::expect_string() { return expect(Tok::STRING).text; }

int32_t Cursor::expect_number(Tok k) { return expect(k).number; }

int32_t Cursor::expect_integer() { return integer_or_parse_error(expect_string(), position()); }

std::vector<std::string> Cursor::take_strings() {
  std::vector<std::string> out;
  while (at(Tok::STRING)) out.push_back(take().text);
  return out;
}

void Cursor::syntax_error() const { error("syntax error"); }

void Cursor::error(const std::string& message) const { parse_error(message, position()); }

bool starts_string_ref(Tok kind) {
  return kind == Tok::STRING || kind == Tok::STRING_REF || kind == Tok::TRANS_REF ||
         kind == Tok::FORCED_STRING_REF;
}

namespace {

// STRING [SOUND] [STRING [SOUND]]: one text for both variants, or male then female.
LiteralText parse_literal(Cursor& cursor) {
  LiteralText t;
  t.text = cursor.expect_string();
  if (cursor.at(Tok::SOUND)) t.sound = cursor.take().text;
  // A second text without its own SOUND does not inherit the male sound.
  if (cursor.at(Tok::STRING) && !cursor.at_reserved_word()) {
    t.female_text = cursor.take().text;
    if (cursor.at(Tok::SOUND)) t.female_sound = cursor.take().text;
  } else {
    t.female_text = t.text;
    t.female_sound = t.sound;
  }
  return t;
}

// The forms without "!".
StringRef plain_string_ref(Cursor& cursor) {
  switch (cursor.kind()) {
    case Tok::STRING: {
      LiteralText t = parse_literal(cursor);
      // Must come before the move, which empties t.
      cursor.hooks().collector(t);
      return LiteralString{std::move(t)};
    }
    case Tok::STRING_REF:
      return TlkIndex{cursor.take().number};
    case Tok::TRANS_REF:
      return cursor.hooks().translation(TraRef{cursor.take().number});
    default:
      cursor.syntax_error();
  }
}

}  // namespace

bool Cursor::at_word(std::string_view word, size_t ahead) {
  const Token& t = peek(ahead);
  return t.kind == Tok::STRING ? t.text == word : dlexer::token_name(t.kind) == word;
}

StringRef parse_string_ref(Cursor& cursor) {
  // "!a !b ref" forces b to ref, then a to b; the run of "!" is read first so that a
  // long run costs no stack.
  std::vector<Strref> forced;
  while (cursor.at(Tok::FORCED_STRING_REF)) forced.push_back(cursor.take().number);
  StringRef value = plain_string_ref(cursor);
  // Innermost first: with 5 and 7 forced around index 3, entry 7 gets index 3, entry 5 gets index
  // 7, and the value is index 5.
  for (auto it = forced.rbegin(); it != forced.rend(); ++it) {
    cursor.hooks().force_string(*it, value);
    value = TlkIndex{*it};
  }
  return value;
}

Translations parse_tra(Cursor& cursor) {
  Translations out;
  // A repeated number stays as a separate pair; empty input gives an empty list.
  while (!cursor.at_end()) {
    const int32_t n = cursor.expect_number(Tok::TRANS_REF);
    cursor.expect(Tok::EQUALS);
    out.emplace_back(n, parse_string_ref(cursor));
  }
  return out;
}

Translations parse_tra_text(std::string_view text, const TextHooks& hooks) {
  Cursor cursor(text, hooks);
  return cursor.noting_where_it_stops([&] { return parse_tra(cursor); });
}

}  // namespace orvex::dparser

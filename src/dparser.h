#pragma once
// The parser framework shared by the four text grammars over the dlexer token
// stream: D files (dparser_d), TRA files (here), TP2 files and the installed-components
// log (dparser_tp2). It offers a token cursor with lookahead, expectation helpers that
// report syntax errors at the current position, and the string-reference forms that
// all the languages share.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dlexer.h"
#include "lexing.h"
#include "tlk.h"

namespace orvex::dparser {

using dlexer::Tok;
using dlexer::Token;

// What the parsers do with the string references they read. The parsers know no
// translation tables and no game: the caller hands these in (dc::text_hooks() gives
// the run's). Every member must be set.
struct TextHooks {
  // "@n": the reference kept for it, a TlkIndex when the caller places it at once.
  std::function<StringRef(const TraRef&)> translation;
  // Receives every literal text read.
  std::function<void(const LiteralText&)> collector;
  // "!n reference": entry n of the string table is overwritten with the reference.
  std::function<void(Strref, const StringRef&)> force_string;
  // Trigger and action texts are checked (and actions re-printed) against the game's
  // IDS files; without a game they are kept as written.
  bool check_scripts = true;
};

// Pulls tokens from the lexer on demand and keeps the ones looked at but not yet
// taken; the string references read through it go through its hooks. Its reports
// name the current parsing context's file, so a cursor is used while the context of
// its text is the current one (parse_file arranges that).
class Cursor {
 public:
  Cursor(std::string_view text, const TextHooks& hooks,
         dlexer::Dialect dialect = dlexer::Dialect::Early)
      : lexer_(text, dialect), hooks_(hooks) {}
  const TextHooks& hooks() const { return hooks_; }
  // The lexer's position: after the last token read, looked-at ones included.
  const TextPosition& position() const { return lexer_.position(); }
  // Runs parse(); a failure leaving it notes where reading stopped.
  template <class F>
  auto noting_where_it_stops(F&& parse) -> decltype(parse()) {
    return orvex::noting_where_it_stops(parse, [this] { return position(); });
  }

  // The token `ahead` places after the next one (0: the next one).
  const Token& peek(size_t ahead = 0);
  Tok kind(size_t ahead = 0) { return peek(ahead).kind; }
  bool at(Tok k) { return kind() == k; }
  bool at_end() { return at(Tok::END_OF_FILE); }

  // The next token, consumed.
  Token take();
  // Consumes the next token when it is of kind k.
  bool accept(Tok k);
  // The next token when it is of kind k, else the syntax error.
  Token expect(Tok k);
  // The text of a STRING token.
  std::string expect_string();
  // The number of a STRING_REF, TRANS_REF or FORCED_STRING_REF token (kind k).
  int32_t expect_number(Tok k);
  // A STRING token read as an integer: sign, decimal, or 0x/0o/0b digits; the parse
  // error "Not An Integer" otherwise.
  int32_t expect_integer();
  // Consumes every STRING token that follows.
  std::vector<std::string> take_strings();
  // Whether the token `ahead` is the word: a STRING of that text, or the keyword of
  // that spelling (the later languages' words need not be keywords of the lexer).
  bool at_word(std::string_view word, size_t ahead = 0);

  // Words that a grammar keeps for itself without making them keywords of the shared
  // lexer: such a STRING token never continues a text (as the female text of a
  // literal). None by default.
  void reserve_words(bool (*reserved)(std::string_view word)) { reserved_ = reserved; }
  bool at_reserved_word() { return reserved_ && at(Tok::STRING) && reserved_(peek().text); }

  // Reads the next token, a word, as its parts between hyphens with a MINUS token for
  // each hyphen ("i-1" as i - 1), where a grammar takes the hyphen for subtraction.
  void split_at_hyphens();

  // The parse error "syntax error" at the current position.
  [[noreturn]] void syntax_error() const;
  // The parse error with the message at the current position.
  [[noreturn]] void error(const std::string& message) const;

 private:
  dlexer::Lexer lexer_;
  std::deque<Token> ahead_;
  const TextHooks& hooks_;
  bool (*reserved_)(std::string_view) = nullptr;
};

// ---- String references (the same forms in D, TRA and TP2 text) ----------------

// Whether a token of this kind starts a string reference.
bool starts_string_ref(Tok kind);

// One string reference:
//   STRING [SOUND] [STRING [SOUND]]  a literal, the second text being the female one
//   STRING_REF n                     the table index n
//   TRANS_REF n                      translation n, as the translation hook keeps it
//   FORCED_STRING_REF n, reference   entry n is overwritten with the inner reference
//                                    at once (the force hook); the value is index n
// Literals are handed to the collector hook.
StringRef parse_string_ref(Cursor& cursor);

// ---- TRA files (entry point 2) --------------------------------------------------

// (number, reference) in file order.
using Translations = std::vector<std::pair<int32_t, StringRef>>;

// Entries "@n = reference" up to the end of the input.
Translations parse_tra(Cursor& cursor);
// The same over a whole text, inside the current parsing context.
Translations parse_tra_text(std::string_view text, const TextHooks& hooks);

}  // namespace orvex::dparser

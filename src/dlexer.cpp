/*
 * Turns the text of a D file into tokens, one per call of Lexer::next(). Each call moves to the
 * next token, lets the later dialect's forms match first when that dialect is chosen, then tries
 * the one-byte symbols, and last picks a form by the first byte: quoted text, number or word.
 * Words are looked up in a keyword table built on first use. The helpers share the offset pos_ and
 * the error position position_, which have to move over the same text. Malformed input leaves
 * through fail_lexing().
 */
#include "dlexer.h"

#include <unordered_map>

#include "lexing.h"
#include "util.h"

namespace orvex::dlexer {

namespace {

// Indexed by the numeric value of Tok, so the entries have to stand in the order of the
// enumerators. A name added in the middle of one list must go to the same place in the other.
constexpr std::string_view token_names[] = {
    "ACTION_IF",
    "ADD_KIT",
    "ADD_MUSIC",
    "ADD_STATE_TRIGGER",
    "ADD_STORE_ITEM",
    "ADD_TRANS_TRIGGER",
    "ALLOW_MISSING",
    "ALWAYS",
    "AND",
    "APPEND",
    "APPENDI",
    "APPEND_COL",
    "APPLY_BCS_PATCH",
    "ASK_EVERY_COMPONENT",
    "AT_EXIT",
    "AT_INTERACTIVE_EXIT",
    "AT_INTERACTIVE_UNINSTALL",
    "AT_UNINSTALL",
    "AUTHOR",
    "AUTO_TRA",
    "BACKUP",
    "BEGIN",
    "BUT_ONLY_IF_IT_CHANGES",
    "CHAIN2",
    "CHAIN3",
    "COMPILE",
    "COPY",
    "COPY_EXISTING",
    "COPY_EXISTING_REGEXP",
    "COPY_RANDOM",
    "COPY_TRANS",
    "DELETE_BYTES",
    "DEPRECATED",
    "DO",
    "ELSE",
    "END",
    "EXIT",
    "EXTEND_BOTTOM",
    "EXTEND_BOTTOM_REGEXP",
    "EXTEND_TOP",
    "EXTEND_TOP_REGEXP",
    "EXTERN",
    "FAIL",
    "FILE_CONTAINS",
    "FILE_EXISTS",
    "FILE_EXISTS_IN_GAME",
    "FILE_MD5",
    "FILE_SIZE",
    "FLAGS",
    "FORBID_FILE",
    "GLOB",
    "GOTO",
    "IF",
    "IF_EVAL",
    "IF_SIZE_IS",
    "INSERT_BYTES",
    "INTERJECT",
    "INTERJECT_COPY_TRANS",
    "JOURNAL",
    "LANGUAGE",
    "MENU_STYLE",
    "MKDIR",
    "NOT",
    "OR",
    "PATCH_GAM",
    "PRINT",
    "RANDOM_SEED",
    "READ_ASCII",
    "READ_BYTE",
    "READ_LONG",
    "READ_SHORT",
    "README",
    "REPLACE",
    "REPLACE_ACTION_TEXT",
    "REPLACE_ACTION_TEXT_PROCESS",
    "REPLACE_BCS_BLOCK",
    "REPLACE_BCS_BLOCK_REGEXP",
    "REPLACE_SAY",
    "REPLACE_STATE_TRIGGER",
    "REPLACE_TEXTUALLY",
    "REPLACE_TRIGGER_TEXT",
    "REPLY",
    "REQUIRE_COMPONENT",
    "REQUIRE_FILE",
    "SAY",
    "SET",
    "SET_2DA_ENTRY",
    "SET_WEIGHT",
    "SOLVED_JOURNAL",
    "STRING_SET",
    "THEN",
    "UNINSTALL",
    "UNLESS",
    "UNSOLVED_JOURNAL",
    "USING",
    "VERSION",
    "WEIGHT",
    "WHILE",
    "WRITE_ASCII",
    "WRITE_BYTE",
    "WRITE_EVALUATED_ASCII",
    "WRITE_LONG",
    "WRITE_SHORT",
    "QUESTION",
    "COLON",
    "LPAREN",
    "RPAREN",
    "EQUALS",
    "EQUALSEQUALS",
    "GT",
    "GTE",
    "LT",
    "LTE",
    "PLUS",
    "MINUS",
    "TIMES",
    "DIVIDE",
    "BANG",
    "NEQ",
    "AMPAMP",
    "AMP",
    "BARBAR",
    "BAR",
    "CARET",
    "SHL",
    "SHR",
    "ARROW",
    "COMMA",
    "SEMICOLON",
    "BACKTICK",
    "DOLLAR",
    "PLUSEQ",
    "MINUSEQ",
    "TIMESEQ",
    "DIVEQ",
    "AMPEQ",
    "BAREQ",
    "PLUSPLUS",
    "MINUSMINUS",
    "POWER",
    "INLINED_FILE",
    "STRING",
    "SOUND",
    "STRING_REF",
    "TRANS_REF",
    "FORCED_STRING_REF",
    "EOF",
};

// Several spellings may give one kind; token_name() then shows the name of the kind, not the word
// that was read.
struct Spelling {
  std::string_view text;
  Tok kind;
};

// The full names come first and the aliases last. The word CHAIN, for instance, yields CHAIN3 and
// EXTEND yields EXTEND_BOTTOM, so a parser sees no difference between an alias and its full form.
constexpr Spelling keyword_spellings[] = {
    {"ACTION_IF", Tok::ACTION_IF},
    {"ADD_KIT", Tok::ADD_KIT},
    {"ADD_MUSIC", Tok::ADD_MUSIC},
    {"ADD_STATE_TRIGGER", Tok::ADD_STATE_TRIGGER},
    {"ADD_STORE_ITEM", Tok::ADD_STORE_ITEM},
    {"ADD_TRANS_TRIGGER", Tok::ADD_TRANS_TRIGGER},
    {"ALLOW_MISSING", Tok::ALLOW_MISSING},
    {"ALWAYS", Tok::ALWAYS},
    {"AND", Tok::AND},
    {"APPEND", Tok::APPEND},
    {"APPENDI", Tok::APPENDI},
    {"APPEND_COL", Tok::APPEND_COL},
    {"APPLY_BCS_PATCH", Tok::APPLY_BCS_PATCH},
    {"ASK_EVERY_COMPONENT", Tok::ASK_EVERY_COMPONENT},
    {"AT_EXIT", Tok::AT_EXIT},
    {"AT_INTERACTIVE_EXIT", Tok::AT_INTERACTIVE_EXIT},
    {"AT_INTERACTIVE_UNINSTALL", Tok::AT_INTERACTIVE_UNINSTALL},
    {"AT_UNINSTALL", Tok::AT_UNINSTALL},
    {"AUTHOR", Tok::AUTHOR},
    {"AUTO_TRA", Tok::AUTO_TRA},
    {"BACKUP", Tok::BACKUP},
    {"BEGIN", Tok::BEGIN},
    {"BUT_ONLY_IF_IT_CHANGES", Tok::BUT_ONLY_IF_IT_CHANGES},
    {"CHAIN2", Tok::CHAIN2},
    {"CHAIN3", Tok::CHAIN3},
    {"COMPILE", Tok::COMPILE},
    {"COPY", Tok::COPY},
    {"COPY_EXISTING", Tok::COPY_EXISTING},
    {"COPY_EXISTING_REGEXP", Tok::COPY_EXISTING_REGEXP},
    {"COPY_RANDOM", Tok::COPY_RANDOM},
    {"COPY_TRANS", Tok::COPY_TRANS},
    {"DELETE_BYTES", Tok::DELETE_BYTES},
    {"DEPRECATED", Tok::DEPRECATED},
    {"DO", Tok::DO},
    {"ELSE", Tok::ELSE},
    {"END", Tok::END},
    {"EXIT", Tok::EXIT},
    {"EXTEND_BOTTOM", Tok::EXTEND_BOTTOM},
    {"EXTEND_BOTTOM_REGEXP", Tok::EXTEND_BOTTOM_REGEXP},
    {"EXTEND_TOP", Tok::EXTEND_TOP},
    {"EXTEND_TOP_REGEXP", Tok::EXTEND_TOP_REGEXP},
    {"EXTERN", Tok::EXTERN},
    {"FAIL", Tok::FAIL},
    {"FILE_CONTAINS", Tok::FILE_CONTAINS},
    {"FILE_EXISTS", Tok::FILE_EXISTS},
    {"FILE_EXISTS_IN_GAME", Tok::FILE_EXISTS_IN_GAME},
    {"FILE_MD5", Tok::FILE_MD5},
    {"FILE_SIZE", Tok::FILE_SIZE},
    {"FLAGS", Tok::FLAGS},
    {"FORBID_FILE", Tok::FORBID_FILE},
    {"GLOB", Tok::GLOB},
    {"GOTO", Tok::GOTO},
    {"IF", Tok::IF},
    {"IF_EVAL", Tok::IF_EVAL},
    {"IF_SIZE_IS", Tok::IF_SIZE_IS},
    {"INSERT_BYTES", Tok::INSERT_BYTES},
    {"INTERJECT", Tok::INTERJECT},
    {"INTERJECT_COPY_TRANS", Tok::INTERJECT_COPY_TRANS},
    {"JOURNAL", Tok::JOURNAL},
    {"LANGUAGE", Tok::LANGUAGE},
    {"MENU_STYLE", Tok::MENU_STYLE},
    {"MKDIR", Tok::MKDIR},
    {"NOT", Tok::NOT},
    {"OR", Tok::OR},
    {"PATCH_GAM", Tok::PATCH_GAM},
    {"PRINT", Tok::PRINT},
    {"RANDOM_SEED", Tok::RANDOM_SEED},
    {"READ_ASCII", Tok::READ_ASCII},
    {"READ_BYTE", Tok::READ_BYTE},
    {"READ_LONG", Tok::READ_LONG},
    {"READ_SHORT", Tok::READ_SHORT},
    {"README", Tok::README},
    {"REPLACE", Tok::REPLACE},
    {"REPLACE_ACTION_TEXT", Tok::REPLACE_ACTION_TEXT},
    {"REPLACE_ACTION_TEXT_PROCESS", Tok::REPLACE_ACTION_TEXT_PROCESS},
    {"REPLACE_BCS_BLOCK", Tok::REPLACE_BCS_BLOCK},
    {"REPLACE_BCS_BLOCK_REGEXP", Tok::REPLACE_BCS_BLOCK_REGEXP},
    {"REPLACE_SAY", Tok::REPLACE_SAY},
    {"REPLACE_STATE_TRIGGER", Tok::REPLACE_STATE_TRIGGER},
    {"REPLACE_TEXTUALLY", Tok::REPLACE_TEXTUALLY},
    {"REPLACE_TRIGGER_TEXT", Tok::REPLACE_TRIGGER_TEXT},
    {"REPLY", Tok::REPLY},
    {"REQUIRE_COMPONENT", Tok::REQUIRE_COMPONENT},
    {"REQUIRE_FILE", Tok::REQUIRE_FILE},
    {"SAY", Tok::SAY},
    {"SET", Tok::SET},
    {"SET_2DA_ENTRY", Tok::SET_2DA_ENTRY},
    {"SET_WEIGHT", Tok::SET_WEIGHT},
    {"SOLVED_JOURNAL", Tok::SOLVED_JOURNAL},
    {"STRING_SET", Tok::STRING_SET},
    {"THEN", Tok::THEN},
    {"UNINSTALL", Tok::UNINSTALL},
    {"UNLESS", Tok::UNLESS},
    {"UNSOLVED_JOURNAL", Tok::UNSOLVED_JOURNAL},
    {"USING", Tok::USING},
    {"VERSION", Tok::VERSION},
    {"WEIGHT", Tok::WEIGHT},
    {"WHILE", Tok::WHILE},
    {"WRITE_ASCII", Tok::WRITE_ASCII},
    {"WRITE_BYTE", Tok::WRITE_BYTE},
    {"WRITE_EVALUATED_ASCII", Tok::WRITE_EVALUATED_ASCII},
    {"WRITE_LONG", Tok::WRITE_LONG},
    {"WRITE_SHORT", Tok::WRITE_SHORT},
    {"A_S_T", Tok::ADD_STATE_TRIGGER},
    {"A_T_T", Tok::ADD_TRANS_TRIGGER},
    {"CHAIN", Tok::CHAIN3},
    {"EXTEND", Tok::EXTEND_BOTTOM},
    {"I_C_T", Tok::INTERJECT_COPY_TRANS},
    {"I_S_I", Tok::IF_SIZE_IS},
    {"ADD_GAME_NPC", Tok::PATCH_GAM},
    {"R_A_T", Tok::REPLACE_ACTION_TEXT},
    {"R_B_B", Tok::REPLACE_BCS_BLOCK},
    {"R_B_B_RE", Tok::REPLACE_BCS_BLOCK_REGEXP},
    {"A_B_P", Tok::APPLY_BCS_PATCH},
    {"BUT_ONLY", Tok::BUT_ONLY_IF_IT_CHANGES},
    {"R_S_T", Tok::REPLACE_STATE_TRIGGER},
    {"R_T_T", Tok::REPLACE_TRIGGER_TEXT},
};

// Catches a missing or surplus name at compile time, but not two names that have changed places.
static_assert(std::size(token_names) == static_cast<size_t>(Tok::END_OF_FILE) + 1);
// Adding or removing a spelling means changing this number too. It counts the array's rows, so a
// spelling listed twice would still be counted twice here, while the table built from it holds it
// once.
static_assert(std::size(keyword_spellings) == 117);

const std::unordered_map<std::string_view, Tok>& keyword_table() {
  // Built once, at the first call. The keys are views of string literals, which live as long as
  // the program, so the table owns no text.
  static const std::unordered_map<std::string_view, Tok> table = [] {
    // The argument is a minimum bucket count; being above the number of spellings, it spares
    // rehashing while the table is filled.
    std::unordered_map<std::string_view, Tok> t(211);
    // emplace keeps the first entry of a key, so a repeated spelling would not override the
    // earlier kind.
    for (const Spelling& s : keyword_spellings) t.emplace(s.text, s.kind);
    return t;
  }();
  return table;
}

// A symbol of one byte, and the symbol it makes with a "=" after it.
struct Symbol {
  char byte;
  Tok kind;
  // Empty when the byte makes no pair with "="; the "=" is then left for the next token.
  std::optional<Tok> with_equals;
};
// Outside the later dialect "+=" therefore becomes PLUS and then EQUALS, while ">=" is the single
// token GTE.
constexpr Symbol symbols[] = {
    {'/', Tok::DIVIDE, std::nullopt}, {'(', Tok::LPAREN, std::nullopt},
    {')', Tok::RPAREN, std::nullopt}, {'?', Tok::QUESTION, std::nullopt},
    {':', Tok::COLON, std::nullopt},  {'+', Tok::PLUS, std::nullopt},
    {'-', Tok::MINUS, std::nullopt},  {'*', Tok::TIMES, std::nullopt},
    {'=', Tok::EQUALS, Tok::EQUALSEQUALS}, {'>', Tok::GT, Tok::GTE},
    {'<', Tok::LT, Tok::LTE},
};

// Symbols of the later dialect, longest spellings first.
struct LaterSymbol {
  std::string_view spelling;
  Tok kind;
};
// The first match wins, so the two-byte spellings must precede their one-byte beginnings: with "&"
// ahead of "&&", the text "&&" would become two AMP tokens. Symbols missing here, such as "+"
// alone or "<=", are left to the table of one-byte symbols.
constexpr LaterSymbol later_symbols[] = {
    {"!=", Tok::NEQ},       {"&&", Tok::AMPAMP},   {"||", Tok::BARBAR},
    {"<<", Tok::SHL},       {">>", Tok::SHR},      {"=>", Tok::ARROW},
    {"+=", Tok::PLUSEQ},    {"-=", Tok::MINUSEQ},  {"*=", Tok::TIMESEQ},
    {"/=", Tok::DIVEQ},     {"&=", Tok::AMPEQ},    {"|=", Tok::BAREQ},
    {"++", Tok::PLUSPLUS},  {"--", Tok::MINUSMINUS}, {"**", Tok::POWER},
    {"&", Tok::AMP},        {"|", Tok::BAR},       {"^", Tok::CARET},
    {",", Tok::COMMA},      {";", Tok::SEMICOLON}, {"`", Tok::BACKTICK},
    {"$", Tok::DOLLAR},
};

constexpr std::string_view inline_open = "<<<<<<<<";
constexpr std::string_view inline_close = ">>>>>>>>";
constexpr std::string_view long_tildes = "~~~~~";

// Digits may start a word, so a bare 12 is a STRING token with the text "12", not a number.
bool starts_word(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; }
// These three extra bytes belong to a word once it has begun, so a-b is one word and not a
// subtraction. At the start of a token, "#" and "-" have meanings of their own.
bool continues_word(char c) { return starts_word(c) || c == '#' || c == '-' || c == '.'; }

}  // namespace

// There is no range check: kind must be one of the enumerators.
std::string_view token_name(Tok kind) { return token_names[static_cast<size_t>(kind)]; }

// The bytes are compared exactly, so "begin" is not found where "BEGIN" is.
std::optional<Tok> find_keyword(std::string_view word) {
  const auto& table = keyword_table();
  auto it = table.find(word);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Counts distinct spellings, aliases included, not distinct kinds.
size_t keyword_count() { return keyword_table().size(); }

Token Lexer::next() {
  if (!to_next_token()) return Token{};
  const char c = current();
  if (dialect_ == Dialect::Later) {
    // This must come before the one-byte symbols, or "+=" would be split into PLUS and EQUALS.
    // END_OF_FILE here means that no later form starts at this byte, not that the text has ended.
    Token later = later_symbol();
    if (later.kind != Tok::END_OF_FILE) return later;
  }
  for (const Symbol& s : symbols) {
    if (c != s.byte) continue;
    // "==" takes two bytes and gives EQUALSEQUALS; "=" before anything else takes one and gives
    // EQUALS.
    if (following() == '=' && s.with_equals) return symbol(*s.with_equals, 2);
    return symbol(s.kind, 1);
  }
  switch (c) {
    case '[':
      return Token{Tok::SOUND, take_quoted_text(']'), 0};
    case '~':
      return Token{Tok::STRING, take_quoted_text('~'), 0, Quote::Tilde};
    case '"':
      return Token{Tok::STRING, take_quoted_text('"'), 0, Quote::Double};
    // The third string delimiter of the later language (IF %InParty("x")% THEN).
    case '%':
      // Serves the other dialect, since in the later one later_symbol() has already taken the "%".
      return Token{Tok::STRING, take_quoted_text('%'), 0, Quote::Percent};
    case '#':
      return numbered(Tok::STRING_REF, Sign::Allowed);
    case '!':
      // In the later dialect a "!" gets this far when a number follows; otherwise it has become
      // NEQ or BANG.
      return numbered(Tok::FORCED_STRING_REF, Sign::Allowed);
    case '@':
      // No sign is accepted, so "@-5" is an invalid character, whereas "#-5" is a string reference
      // of -5.
      return numbered(Tok::TRANS_REF, Sign::None);
    default:
      if (starts_word(c)) return word();
      // Nothing is returned after this call, so invalid_character() must leave by an exception.
      invalid_character();
  }
}

// The later dialect's forms at the offset, or END_OF_FILE when none starts there.
Token Lexer::later_symbol() {
  const char first = current();
  // Words and the early strings start with none of these bytes.
  if (std::string_view("!&|<>=+-*/^,;`$%~").find(first) == std::string_view::npos)
    return Token{Tok::END_OF_FILE, {}, 0};
  const std::string_view rest = text_.substr(pos_);
  // Tested before the table, where the first two bytes of the marker would match SHL.
  if (rest.starts_with(inline_open)) return inlined_file();
  // Tested before next() sees the tilde, which would read the five as short tilde strings. A run
  // of fewer than five falls through to that short form.
  if (rest.starts_with(long_tildes)) return long_tilde_string();
  const char c = current();
  if (c == '%') {
    Token t{Tok::STRING, take_quoted_text('%'), 0};
    t.quote = Quote::Percent;
    return t;
  }
  // "!" before a number is a forced string reference, as in the early dialect.
  if (c == '!' && (is_ascii_digit(following()) ||
                   (following() == '-' && pos_ + 2 < text_.size() && is_ascii_digit(text_[pos_ + 2]))))
    return Token{Tok::END_OF_FILE, {}, 0};
  // "!-3" has been turned away above, but "!-x" has no digit after the minus, so it goes on and
  // becomes BANG followed by MINUS.
  for (const LaterSymbol& s : later_symbols)
    if (rest.starts_with(s.spelling)) return symbol(s.kind, s.spelling.size());
  if (c == '!') return symbol(Tok::BANG, 1);
  // Reached by "+", "<=", a short "~" string and the like, which next() then handles itself.
  return Token{Tok::END_OF_FILE, {}, 0};
}

// "<<<<<<<<" and a name on the rest of its line; the file is the lines after it up
// to the line of ">>>>>>>>" (which may be indented).
Token Lexer::inlined_file() {
  const size_t line_end = text_.find('\n', pos_);
  // The search starts at the end of the name line, so a closing marker on that line does not
  // count. The first marker after it ends the file.
  const size_t close = text_.find(inline_close, line_end == std::string_view::npos ? pos_ : line_end);
  if (line_end == std::string_view::npos || close == std::string_view::npos) {
    point_at_current_byte();
    fail_lexing("inlined file without its closing >>>>>>>>");
  }
  // The length cannot go below zero: the opening marker holds no LF, so line_end lies at or after
  // its end.
  std::string_view name = text_.substr(pos_ + inline_open.size(), line_end - pos_ - inline_open.size());
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  // The CR is dropped so that a text with CRLF line ends gives the same name as one with LF.
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r'))
    name.remove_suffix(1);
  size_t body_end = close;
  // Removes the indentation of the closing marker but stops at the start of the body. For
  // "<<<<<<<< a.txt", "hi" and an indented marker on three LF-ended lines, the blanks go and the
  // body is "hi" with its LF.
  while (body_end > line_end + 1 && (text_[body_end - 1] == ' ' || text_[body_end - 1] == '\t'))
    --body_end;
  Token t{Tok::INLINED_FILE, std::string(name), 0};
  t.body = std::string(text_.substr(line_end + 1, body_end - line_end - 1));
  const std::string_view whole = text_.substr(pos_, close + inline_close.size() - pos_);
  // Both the offset and the error position must pass the whole block, body lines included, or
  // later errors would be reported at the wrong place.
  pos_ += whole.size();
  position_.step_over_lines(whole);
  return t;
}

// "~~~~~", any text (tildes too), "~~~~~".
Token Lexer::long_tilde_string() {
  // Starts behind the opening tildes so that they cannot close themselves. Ten tildes in a row are
  // an empty string.
  const size_t close = text_.find(long_tildes, pos_ + long_tildes.size());
  if (close == std::string_view::npos) invalid_character();
  const std::string_view whole = text_.substr(pos_, close + long_tildes.size() - pos_);
  Token t{Tok::STRING, std::string(whole.substr(long_tildes.size(), whole.size() - 2 * long_tildes.size())), 0};
  t.quote = Quote::LongTilde;
  pos_ += whole.size();
  position_.step_over_lines(whole);
  return t;
}

void Lexer::fail_lexing(const std::string& message) {
  // In quiet mode the caller gets a bare Stopped, without the message or the position.
  if (quiet_) throw Stopped{};
  lex_error(message, position_);
}

Token Lexer::symbol(Tok kind, size_t length) {
  take(length);
  return Token{kind, {}, 0};
}

Token Lexer::word() {
  const std::string_view matched = take_word(continues_word);
  // The whole word is looked up, so BEGIN2 stays a STRING although it starts with a keyword. A
  // keyword token carries no text; its kind tells all.
  if (auto kw = find_keyword(matched)) return Token{*kw, {}, 0};
  return Token{Tok::STRING, std::string(matched), 0};
}

// Reads the lead byte, an optional minus and decimal digits. For "#-12" digits is two past pos_
// and end four past it, so four bytes are taken and the value is -12.
Token Lexer::numbered(Tok kind, Sign sign) {
  size_t end = pos_ + 1;
  const bool negative = sign == Sign::Allowed && end < text_.size() && text_[end] == '-';
  if (negative) ++end;
  const size_t digits = end;
  while (end < text_.size() && is_ascii_digit(text_[end])) ++end;
  // Checked before anything is taken, so the error points at the lead byte.
  if (end == digits) invalid_character();
  // Must be worked out before take() moves pos_; it is the index of the first digit within the
  // matched text.
  const size_t first_digit = digits - pos_;
  const std::string_view matched = take(end - pos_);
  uint64_t value = 0;
  for (size_t i = first_digit; i < matched.size(); ++i) {
    value = value * 10 + static_cast<uint64_t>(matched[i] - '0');
    // Stopping just above the largest magnitude keeps a long row of digits from overflowing value;
    // what was reached is already enough to fail the check below.
    if (value > 0x80000000ull) break;
  }
  // The negative side reaches one further: -2147483648 fits, while 2147483648 does not.
  if (value > (negative ? 0x80000000ull : 0x7FFFFFFFull))
    fail_lexing(format("number [%s] does not fit in 32 bits", std::string(matched).c_str()));
  const auto magnitude = static_cast<uint32_t>(value);
  // The negation is done unsigned because the magnitude 0x80000000 has no positive int32_t; 0u
  // minus it gives the same bits, which convert to -2147483648.
  return Token{kind, {}, static_cast<int32_t>(negative ? 0u - magnitude : magnitude)};
}

void Lexer::invalid_character() {
  // Must come first, because the message below quotes the lexeme that this sets.
  point_at_current_byte();
  Lexer::fail_lexing(format("invalid character [%s]", std::string(position_.lexeme).c_str()));
}

}  // namespace orvex::dlexer

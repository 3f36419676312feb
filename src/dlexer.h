#pragma once
// Tokens of the text languages that share one lexer: dialogue scripts (D),
// translation files (TRA) and installer scripts (TP2).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lexing.h"

namespace orvex::dlexer {

// Every token kind. The keyword kinds come first and carry the name of their main
// spelling; the short forms (A_S_T, CHAIN, I_C_T, ...) map onto them.
enum class Tok : uint8_t {
  ACTION_IF,
  ADD_KIT,
  ADD_MUSIC,
  ADD_STATE_TRIGGER,
  ADD_STORE_ITEM,
  ADD_TRANS_TRIGGER,
  ALLOW_MISSING,
  ALWAYS,
  AND,
  APPEND,
  APPENDI,
  APPEND_COL,
  APPLY_BCS_PATCH,
  ASK_EVERY_COMPONENT,
  AT_EXIT,
  AT_INTERACTIVE_EXIT,
  AT_INTERACTIVE_UNINSTALL,
  AT_UNINSTALL,
  AUTHOR,
  AUTO_TRA,
  BACKUP,
  BEGIN,
  BUT_ONLY_IF_IT_CHANGES,
  CHAIN2,
  CHAIN3,
  COMPILE,
  COPY,
  COPY_EXISTING,
  COPY_EXISTING_REGEXP,
  COPY_RANDOM,
  COPY_TRANS,
  DELETE_BYTES,
  DEPRECATED,
  DO,
  ELSE,
  END,
  EXIT,
  EXTEND_BOTTOM,
  EXTEND_BOTTOM_REGEXP,
  EXTEND_TOP,
  EXTEND_TOP_REGEXP,
  EXTERN,
  FAIL,
  FILE_CONTAINS,
  FILE_EXISTS,
  FILE_EXISTS_IN_GAME,
  FILE_MD5,
  FILE_SIZE,
  FLAGS,
  FORBID_FILE,
  GLOB,
  GOTO,
  IF,
  IF_EVAL,
  IF_SIZE_IS,
  INSERT_BYTES,
  INTERJECT,
  INTERJECT_COPY_TRANS,
  JOURNAL,
  LANGUAGE,
  MENU_STYLE,
  MKDIR,
  NOT,
  OR,
  PATCH_GAM,
  PRINT,
  RANDOM_SEED,
  READ_ASCII,
  READ_BYTE,
  READ_LONG,
  READ_SHORT,
  README,
  REPLACE,
  REPLACE_ACTION_TEXT,
  REPLACE_ACTION_TEXT_PROCESS,
  REPLACE_BCS_BLOCK,
  REPLACE_BCS_BLOCK_REGEXP,
  REPLACE_SAY,
  REPLACE_STATE_TRIGGER,
  REPLACE_TEXTUALLY,
  REPLACE_TRIGGER_TEXT,
  REPLY,
  REQUIRE_COMPONENT,
  REQUIRE_FILE,
  SAY,
  SET,
  SET_2DA_ENTRY,
  SET_WEIGHT,
  SOLVED_JOURNAL,
  STRING_SET,
  THEN,
  UNINSTALL,
  UNLESS,
  UNSOLVED_JOURNAL,
  USING,
  VERSION,
  WEIGHT,
  WHILE,
  WRITE_ASCII,
  WRITE_BYTE,
  WRITE_EVALUATED_ASCII,
  WRITE_LONG,
  WRITE_SHORT,
  // Symbols.
  QUESTION,
  COLON,
  LPAREN,
  RPAREN,
  EQUALS,
  EQUALSEQUALS,
  GT,
  GTE,
  LT,
  LTE,
  PLUS,
  MINUS,
  TIMES,
  DIVIDE,
  // Symbols of the later language (read only by a lexer of the later dialect).
  BANG,         // !
  NEQ,          // !=
  AMPAMP,       // &&
  AMP,          // &
  BARBAR,       // ||
  BAR,          // |
  CARET,        // ^
  SHL,          // <<
  SHR,          // >>
  ARROW,        // =>
  COMMA,        // ,
  SEMICOLON,    // ;
  BACKTICK,     // `
  DOLLAR,       // $
  PLUSEQ,       // +=
  MINUSEQ,      // -=
  TIMESEQ,      // *=
  DIVEQ,        // /=
  AMPEQ,        // &=
  BAREQ,        // |=
  PLUSPLUS,     // ++
  MINUSMINUS,   // --
  POWER,        // **
  INLINED_FILE, // <<<<<<<< name, its lines, >>>>>>>>: the name in text, the lines in body
  // Tokens with a value.
  STRING,             // a plain word, or the contents of a "~" or double-quoted string
  SOUND,              // the contents of a bracketed sound name
  STRING_REF,         // "#" and a signed number
  TRANS_REF,          // "@" and an unsigned number
  FORCED_STRING_REF,  // "!" and a signed number
  // End of input (EOF itself is a C library macro).
  END_OF_FILE,
};

// How a STRING token was written: a plain word, or between which delimiters.
enum class Quote : uint8_t { Bare, Tilde, Double, Percent, LongTilde };

struct Token {
  Token() = default;
  Token(Tok k, std::string t, int32_t n, Quote q = Quote::Bare)
      : kind(k), text(std::move(t)), number(n), quote(q) {}
  Tok kind = Tok::END_OF_FILE;
  std::string text;    // STRING and SOUND; the name of an INLINED_FILE
  int32_t number = 0;  // STRING_REF, TRANS_REF, FORCED_STRING_REF
  Quote quote = Quote::Bare;  // STRING
  std::string body;           // INLINED_FILE
  // The way a token is written does not make it another token.
  bool operator==(const Token& o) const {
    return kind == o.kind && text == o.text && number == o.number && body == o.body;
  }
  bool is_bare_word() const { return kind == Tok::STRING && quote == Quote::Bare; }
};

// The early dialect is the language as first defined; the later dialect adds the
// symbols above, strings between "%" signs and between five tildes, and inlined files.
enum class Dialect { Early, Later };

// The spelling of a token kind, for messages and tests ("BEGIN", "STRING", "EOF").
std::string_view token_name(Tok kind);

// The keyword token of an exact, case-sensitive spelling, if it is one of the 117.
std::optional<Tok> find_keyword(std::string_view word);
// Number of spellings in the keyword table.
size_t keyword_count();

// Reads tokens from a text, keeping its position in it (lexing::Scanner). Lexical
// errors are reported through lex_error and raise ParseFailure.
class Lexer : public lexing::Scanner {
 public:
  explicit Lexer(std::string_view text, Dialect dialect = Dialect::Early)
      : Scanner(text), dialect_(dialect) {}
  Token next();
  // A quiet lexer reports nothing: a lexical error throws Stopped.
  struct Stopped {};
  void make_quiet() { quiet_ = true; }

 private:
  Token word();
  Token later_symbol();
  Token inlined_file();
  Token long_tilde_string();
  [[noreturn]] void fail_lexing(const std::string& message) override;
  // Whether a "-" may follow the first byte of a numbered token.
  enum class Sign { Allowed, None };
  Token numbered(Tok kind, Sign sign);
  Token symbol(Tok kind, size_t length);
  [[noreturn]] void invalid_character();
  void reject_current_byte() override { invalid_character(); }

  Dialect dialect_;
  bool quiet_ = false;
};

}  // namespace orvex::dlexer

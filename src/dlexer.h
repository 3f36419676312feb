#pragma once
// Tokens of the text languages that share one lexer: dialogue scripts (D),
// translation files (TRA) and installer scripts (TP2).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
  // Tokens with a value.
  STRING,             // a plain word, or the contents of a "~" or double-quoted string
  SOUND,              // the contents of a bracketed sound name
  STRING_REF,         // "#" and a signed number
  TRANS_REF,          // "@" and an unsigned number
  FORCED_STRING_REF,  // "!" and a signed number
  // End of input (EOF itself is a C library macro).
  END_OF_FILE,
};

struct Token {
  Tok kind = Tok::END_OF_FILE;
  std::string text;    // STRING and SOUND
  int32_t number = 0;  // STRING_REF, TRANS_REF, FORCED_STRING_REF
  bool operator==(const Token&) const = default;
};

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
  using Scanner::Scanner;
  Token next();

 private:
  Token word();
  // Whether a "-" may follow the first byte of a numbered token.
  enum class Sign { Allowed, None };
  Token numbered(Tok kind, Sign sign);
  Token symbol(Tok kind, size_t length);
  [[noreturn]] void invalid_character();
  void reject_current_byte() override { invalid_character(); }
};

}  // namespace orvex::dlexer

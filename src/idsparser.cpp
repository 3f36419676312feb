/*
 * Parses IDS tokens into entries by recursive descent: file reads entries until the end, entry
 * reads a number, a name and an optional parameter list, and param reads one parameter. Each
 * method starts with token_ on its first token and leaves it on the first one it did not use. Line
 * ends play no part, since the lexer drops them.
 */
#include "idsparser.h"

#include <string>
#include <utility>

#include "lexing.h"
#include "util.h"

namespace orvex {

namespace {

// Recursive descent over the IDS grammar with one token of lookahead.
class IdsParser {
 public:
  // Reads the first token at once, so the lookahead is filled before file looks at it.
  explicit IdsParser(IdsLexer lexer) : lexer_(std::move(lexer)) { advance(); }

  std::vector<IdsEntry> file() {
    // One name before the first number is dropped; a second token that is not a number is then a
    // syntax error.
    if (token_.kind == IdsTok::STRING) advance();
    std::vector<IdsEntry> entries;
    while (token_.kind != IdsTok::END_OF_FILE) entries.push_back(entry());
    return entries;
  }

 private:
  void advance() { token_ = lexer_.next(); }
  bool at(IdsTok kind) const { return token_.kind == kind; }
  [[noreturn]] void syntax_error() const { parse_error("syntax error", lexer_.position()); }
  void expect(IdsTok kind) {
    if (!at(kind)) syntax_error();
    advance();
  }

  // Names broken by a line feed or tab come as several tokens and are joined without a separator.
  // Without a name the result is empty.
  std::string names() {
    std::string text;
    while (at(IdsTok::STRING)) {
      text += token_.text;
      advance();
    }
    return text;
  }

  IdsEntry entry() {
    if (!at(IdsTok::INTEGER)) syntax_error();
    IdsEntry e;
    e.value = token_.number;
    advance();
    e.name = names();
    if (at(IdsTok::LPAREN)) {
      advance();
      while (!at(IdsTok::RPAREN)) e.params.push_back(param());
      advance();
    }
    return e;
  }

  ArgType ptype() {
    // A number in place of the type letter is read as an object parameter.
    if (at(IdsTok::INTEGER)) {
      advance();
      return ArgType::ArgObject;
    }
    if (!at(IdsTok::STRING)) syntax_error();
    std::optional<ArgType> type = find_arg_type_of_letter(token_.text);
    if (!type) parse_error(format("unknown argument type [%s]", token_.text.c_str()), lexer_.position());
    advance();
    return *type;
  }

  // For "I:Spell*Spell" this gives ArgInteger, name "Spell" and ids_file "Spell". Star and comma
  // are optional; without a star the first names call has taken the text and ids_file stays empty.
  IdsParam param() {
    IdsParam p;
    p.type = ptype();
    expect(IdsTok::COLON);
    p.name = names();
    if (at(IdsTok::STAR)) advance();
    p.ids_file = names();
    if (at(IdsTok::COMMA)) advance();
    return p;
  }

  IdsLexer lexer_;
  IdsToken token_;
};

}  // namespace

const char* arg_type_name(ArgType type) {
  switch (type) {
    case ArgType::ArgObject: return "object";
    case ArgType::ArgAction: return "action";
    case ArgType::ArgPoint: return "point";
    case ArgType::ArgString: return "string";
    case ArgType::ArgInteger: return "integer";
  }
  // Reached only by a value outside the enumerators.
  return "integer";
}

std::optional<ArgType> find_arg_type_of_letter(std::string_view letter) {
  if (letter == "O") return ArgType::ArgObject;
  if (letter == "A") return ArgType::ArgAction;
  if (letter == "P") return ArgType::ArgPoint;
  if (letter == "S") return ArgType::ArgString;
  if (letter == "I") return ArgType::ArgInteger;
  return std::nullopt;
}

std::vector<IdsEntry> parse_ids(IdsLexer lexer) { return IdsParser(std::move(lexer)).file(); }

}  // namespace orvex

#include "idsparser.h"

#include <string>
#include <utility>

#include "util.h"

namespace orvex {

namespace {

// Recursive descent over the IDS grammar with one token of lookahead.
class IdsParser {
 public:
  explicit IdsParser(IdsLexer lexer) : lexer_(std::move(lexer)) { advance(); }

  std::vector<IdsEntry> file() {
    if (token_.kind == IdsTokenKind::String) advance();
    std::vector<IdsEntry> entries;
    while (token_.kind != IdsTokenKind::End) entries.push_back(entry());
    return entries;
  }

 private:
  void advance() { token_ = lexer_.next(); }
  bool at(IdsTokenKind kind) const { return token_.kind == kind; }
  [[noreturn]] static void syntax_error() { parse_error("syntax error"); }
  void expect(IdsTokenKind kind) {
    if (!at(kind)) syntax_error();
    advance();
  }

  std::string names() {
    std::string text;
    while (at(IdsTokenKind::String)) {
      text += token_.text;
      advance();
    }
    return text;
  }

  IdsEntry entry() {
    if (!at(IdsTokenKind::Integer)) syntax_error();
    IdsEntry e;
    e.value = token_.value;
    advance();
    e.name = names();
    if (at(IdsTokenKind::LParen)) {
      advance();
      while (!at(IdsTokenKind::RParen)) e.params.push_back(param());
      advance();
    }
    return e;
  }

  ArgType ptype() {
    if (at(IdsTokenKind::Integer)) {
      advance();
      return ArgType::ArgObject;
    }
    if (!at(IdsTokenKind::String)) syntax_error();
    std::optional<ArgType> type = find_arg_type_of_letter(token_.text);
    if (!type) parse_error(format("unknown argument type [%s]", token_.text.c_str()));
    advance();
    return *type;
  }

  IdsParam param() {
    IdsParam p;
    p.type = ptype();
    expect(IdsTokenKind::Colon);
    p.name = names();
    if (at(IdsTokenKind::Star)) advance();
    p.ids_file = names();
    if (at(IdsTokenKind::Comma)) advance();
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

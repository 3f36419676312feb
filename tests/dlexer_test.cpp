/*
 * Checks the lexer of D sources: its keyword table, where tokens begin and end, its error messages
 * and the position it keeps. The token tests run a whole text through lex_all and compare the
 * resulting vector, while lex_failure turns the exception of the same run into its message. The
 * position tests call next() by hand instead, because position() describes the token read last.
 */
#include "dlexer.h"

#include <gtest/gtest.h>

#include <vector>

#include "util.h"
#include "lexing.h"

namespace orvex::dlexer {
namespace {

// Bare words, numbers without a prefix and quoted texts all come out as STRING with their contents
// in the text field. The other two helpers leave that field empty.
Token str(const std::string& s) { return Token{Tok::STRING, s, 0}; }
Token num(Tok k, int32_t n) { return Token{k, {}, n}; }
Token sym(Tok k) { return Token{k, {}, 0}; }

// Every token of the text up to and excluding EOF, inside a fresh context.
std::vector<Token> lex_all(const std::string& text) {
  ContextScope context("test.d");
  Lexer lexer(text);
  std::vector<Token> out;
  for (Token t = lexer.next(); t.kind != Tok::END_OF_FILE; t = lexer.next()) out.push_back(t);
  return out;
}

// A text that lexes without error gives "no failure", so a missing error shows up as a readable
// mismatch. Exceptions other than ParseFailure pass through.
std::string lex_failure(const std::string& text) {
  try {
    lex_all(text);
  } catch (const ParseFailure& e) {
    return e.what();
  }
  return "no failure";
}

TEST(Dlexer, KeywordTableHas117Spellings) {
  // The count is pinned, so a new spelling has to be entered here as well. Several spellings may
  // share one kind, as EXTEND and EXTEND_BOTTOM do, and the lookup respects case: "begin" is an
  // ordinary word.
  EXPECT_EQ(keyword_count(), 117u);
  EXPECT_EQ(find_keyword("EXTEND"), Tok::EXTEND_BOTTOM);
  EXPECT_EQ(find_keyword("EXTEND_BOTTOM"), Tok::EXTEND_BOTTOM);
  EXPECT_EQ(find_keyword("CHAIN"), Tok::CHAIN3);
  EXPECT_EQ(find_keyword("ADD_GAME_NPC"), Tok::PATCH_GAM);
  EXPECT_EQ(find_keyword("R_B_B_RE"), Tok::REPLACE_BCS_BLOCK_REGEXP);
  EXPECT_EQ(find_keyword("BUT_ONLY"), Tok::BUT_ONLY_IF_IT_CHANGES);
  EXPECT_EQ(find_keyword("begin"), std::nullopt);
  EXPECT_EQ(token_name(Tok::SET_2DA_ENTRY), "SET_2DA_ENTRY");
  EXPECT_EQ(token_name(Tok::END_OF_FILE), "EOF");
}

TEST(Dlexer, TokenBoundaries) {
  struct Case {
    std::string text;
    std::vector<Token> tokens;
  };
  // A minus is a token of its own at the start of a word, part of the word further in ("5-3"), and
  // a sign after # or !. Digits after # are decimal, so "#0x1f" stops after the 0 and leaves the
  // word "x1f". Block comments nest, and a quoted text may hold the other kinds of quotes and line
  // breaks.
  const std::vector<Case> cases = {
      {"foo-bar.baz#1", {str("foo-bar.baz#1")}},
      {"-5", {sym(Tok::MINUS), str("5")}},
      {"5-3", {str("5-3")}},
      {"#-12", {num(Tok::STRING_REF, -12)}},
      {"!-3", {num(Tok::FORCED_STRING_REF, -3)}},
      {"@007", {num(Tok::TRANS_REF, 7)}},
      {"#0x1f", {num(Tok::STRING_REF, 0), str("x1f")}},
      {"0x1F", {str("0x1F")}},
      {"begin BEGIN", {str("begin"), sym(Tok::BEGIN)}},
      {"EXTEND CHAIN", {sym(Tok::EXTEND_BOTTOM), sym(Tok::CHAIN3)}},
      {"/* a /* b */ c */ x", {str("x")}},
      {"x // y", {str("x")}},
      {"~~", {str("")}},
      {"~a \"q\" b~ \"c ~d~\"", {str("a \"q\" b"), str("c ~d~")}},
      {"[a b]", {Token{Tok::SOUND, "a b", 0}}},
      {"%InParty(\"x\")% %a\n~b~%", {str("InParty(\"x\")"), str("a\n~b~")}},
      {"~line1\nline2~", {str("line1\nline2")}},
      {"~\xe9t\xe9~", {str("\xe9t\xe9")}},
      {"a==b=c>=d<=e>f<g",
       {str("a"), sym(Tok::EQUALSEQUALS), str("b"), sym(Tok::EQUALS), str("c"), sym(Tok::GTE),
        str("d"), sym(Tok::LTE), str("e"), sym(Tok::GT), str("f"), sym(Tok::LT), str("g")}},
      {"(?:+*/)",
       {sym(Tok::LPAREN), sym(Tok::QUESTION), sym(Tok::COLON), sym(Tok::PLUS), sym(Tok::TIMES),
        sym(Tok::DIVIDE), sym(Tok::RPAREN)}},
      {"#-2147483648 #2147483647",
       {num(Tok::STRING_REF, INT32_MIN), num(Tok::STRING_REF, INT32_MAX)}},
  };
  for (const Case& c : cases) EXPECT_EQ(lex_all(c.text), c.tokens) << c.text;
}

TEST(Dlexer, LexicalErrors) {
  // Unlike # and !, the @ takes no sign. An unclosed text is reported by its opening character,
  // and the 32-bit limit counts the sign: 2147483648 is one too many after #, yet -2147483648 is
  // accepted.
  EXPECT_EQ(lex_failure("@-1"), "invalid character [@]");
  EXPECT_EQ(lex_failure("/* a /* b */"), "unterminated comment");
  EXPECT_EQ(lex_failure("x ~abc"), "invalid character [~]");
  EXPECT_EQ(lex_failure("\"abc"), "invalid character [\"]");
  EXPECT_EQ(lex_failure("[abc"), "invalid character [[]");
  EXPECT_EQ(lex_failure("%abc"), "invalid character [%]");
  EXPECT_EQ(lex_failure("caf\xe9"), "invalid character [\xe9]");
  EXPECT_EQ(lex_failure("a ! b"), "invalid character [!]");
  EXPECT_EQ(lex_failure("#2147483648"), "number [#2147483648] does not fit in 32 bits");
  EXPECT_EQ(lex_failure("@99999999999999999999"),
            "number [@99999999999999999999] does not fit in 32 bits");
  EXPECT_EQ(lex_failure("!-2147483649"), "number [!-2147483649] does not fit in 32 bits");
}

TEST(Dlexer, DeeplyNestedCommentsNeedNoStack) {
  std::string opened;
  std::string closed;
  for (int i = 0; i < 200000; ++i) opened += "/*", closed += "*/";
  EXPECT_EQ(lex_all(opened + " x " + closed + " y"), std::vector<Token>{str("y")});
  EXPECT_EQ(lex_failure(opened + closed.substr(2)), "unterminated comment");
}

TEST(Dlexer, LineCommentAtEndOfInputEndsTheInput) {
  EXPECT_EQ(lex_all("a\n// x"), std::vector<Token>{str("a")});
}

// The column is where the last token ends and delta is its length, so column minus delta is where
// it starts.
struct Position {
  int line;
  int column;
  int delta;
  bool operator==(const Position&) const = default;
};

Position position_after(const std::string& text, int tokens) {
  Lexer lexer(text);
  for (int i = 0; i < tokens; ++i) lexer.next();
  // This refers into the local lexer, hence the values are copied out before it goes.
  const TextPosition& p = lexer.position();
  return {p.line, p.column, p.delta};
}

TEST(Dlexer, PositionKeeping) {
  // A tab moves to the next multiple of 8: "ab" ends at 2, the tab leads to 8 and c ends at 9.
  // After eight letters the tab leads to 16 and c ends at 17. The first line counts from 0 and a
  // line after a line feed from 1, so yy behind two blanks ends at 5.
  EXPECT_EQ(position_after("abc", 1), (Position{1, 3, 3}));
  EXPECT_EQ(position_after("ab\tc", 2), (Position{1, 9, 1}));
  EXPECT_EQ(position_after("abcdefg\tc", 2), (Position{1, 9, 1}));
  EXPECT_EQ(position_after("abcdefgh\tc", 2), (Position{1, 17, 1}));
  EXPECT_EQ(position_after("x\n  yy", 2), (Position{2, 5, 2}));
  EXPECT_EQ(position_after("~a\nbc~ d", 2), (Position{2, 6, 1}));
  EXPECT_EQ(position_after("/* x\n y */ z", 1), (Position{2, 8, 1}));
}

TEST(Dlexer, ReportsCarryTheStartColumn) {
  ContextScope context("bad.tra");
  // The first three calls take @1, the equals sign and the text; the fourth meets the byte 0x80,
  // which is accepted inside quotes only. The position must describe that byte although no token
  // came of it.
  Lexer lexer("@1 = ~x~\n  \x80");
  lexer.next();
  lexer.next();
  lexer.next();
  EXPECT_THROW(lexer.next(), ParseFailure);
  const TextPosition& p = lexer.position();
  EXPECT_EQ(p.line, 2);
  EXPECT_EQ(p.column - p.delta, 2);
  EXPECT_EQ(p.lexeme, "\x80");
}

}  // namespace
}  // namespace orvex::dlexer

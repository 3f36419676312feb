/*
 * Runs short TRA texts through parse_tra_text and compares the list of translations it returns, or
 * the message of the Failure it throws. Both helpers open a ContextScope first, and the name given
 * there is the one in the printed error report. Error reports also go to stdout, so the error
 * cases run under a capture whose text is examined at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dc.h"
#include "dparser.h"
#include "lexing.h"
#include "support_state.h"
#include "util.h"

namespace orvex::dparser {
namespace {

// A text that parses yields a sentinel message, so an expected error that never comes shows up as
// a mismatch instead of passing unnoticed.
std::string failure(const std::string& text) {
  ContextScope context("bad.tra");
  try {
    parse_tra_text(text, dc::text_hooks());
  } catch (const Failure& e) {
    return e.what();
  }
  return "no failure";
}

Translations parse(const std::string& text) {
  test::reset_run_state();
  ContextScope context("good.tra");
  return parse_tra_text(text, dc::text_hooks());
}

TEST(TraGrammar, EntriesInFileOrder) {
  const Translations t = parse(
      "// header\n@1 = ~one~\r\n@2=\"two\" [SND]\n@10 = ~m~ ~f~ [FS]\n@3 = #-1\n\t@0004 = @1\n"
      "@5 = ~multi\nline~\n@6 = plainword");
  // A lone text fills both halves of the string, sound included. With two texts, [FS] belongs to
  // the second only. @0004 is number 4, and 10 stays ahead of 3 because nothing is sorted.
  const Translations expected = {
      {1, LiteralString{{"one", "", "one", ""}}},
      {2, LiteralString{{"two", "SND", "two", "SND"}}},
      {10, LiteralString{{"m", "", "f", "FS"}}},
      {3, TlkIndex{-1}},
      {4, TraRef{1}},
      {5, LiteralString{{"multi\nline", "", "multi\nline", ""}}},
      {6, LiteralString{{"plainword", "", "plainword", ""}}},
  };
  EXPECT_EQ(t, expected);
  EXPECT_TRUE(parse("").empty());
  EXPECT_TRUE(parse("/* nothing /* here */ */\n").empty());
}

TEST(TraGrammar, Errors) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(failure("@1 = ~x~ @2 ~y~"), "syntax error");
  EXPECT_EQ(failure("@1 ~x~"), "syntax error");
  EXPECT_EQ(failure("1 = ~x~"), "syntax error");
  EXPECT_EQ(failure("@1 = ~unterminated"), "invalid character [~]");
  EXPECT_EQ(failure("@1 = ~x~ /* open"), "unterminated comment");
  EXPECT_EQ(failure("@1 = !5 ~x~"), "cannot set strings at this point: no game loaded");
  EXPECT_EQ(failure("@99999999999 = ~x~"), "number [@99999999999] does not fit in 32 bits");
  // The prefix is repeated 100000 times, so a parser that recursed once per prefix could run out
  // of stack here.
  std::string chain = "@1 =";
  for (int i = 0; i < 100000; ++i) chain += " !1";
  EXPECT_EQ(failure(chain + " ~x~"), "cannot set strings at this point: no game loaded");
  const std::string out = ::testing::internal::GetCapturedStdout();
  // After @2 the grammar needs an =, so the report names the token found in its place, ~y~.
  EXPECT_NE(
      out.find("[bad.tra] PARSE ERROR at line 1 column 11-14\nNear Text: ~y~\n\tsyntax error\n"),
      std::string::npos)
      << out;
}

TEST(TraGrammar, StringReferenceStarts) {
  EXPECT_TRUE(starts_string_ref(Tok::STRING));
  EXPECT_TRUE(starts_string_ref(Tok::FORCED_STRING_REF));
  EXPECT_FALSE(starts_string_ref(Tok::SOUND));
  EXPECT_FALSE(starts_string_ref(Tok::END));
}

}  // namespace
}  // namespace orvex::dparser

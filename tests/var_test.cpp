/*
 * Checks script variables and the expressions built on them. set_var fills an ordered store shared
 * by the process; substitute_vars and substitute_all replace names in a text from it, the latter
 * also using a fixed table of predefined names; eval_expr substitutes, converts to a 32-bit
 * integer and calculates. The order of the store affects results, because variables are applied
 * one after another.
 */
#include "var.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "support_state.h"
#include "util.h"

namespace orvex {
namespace {

using expr::BinaryOp;

// The tests count on starting with an empty store: the entry count of 2 in the first one would be
// wrong otherwise.
class VarTest : public test::RunStateTest {};

// Makes a leaf that keeps its text. Substitution and conversion happen in eval_expr, so a bad text
// does no harm until it is evaluated.
TpExpr v(const char* text) { return value_expr(text); }

TEST_F(VarTest, SettingReplacesTheValueAndKeepsThePlace) {
  set_var("a", "1");
  set_var("b", "2");
  set_var("a", "3");
  EXPECT_EQ(find_var("a"), "3");
  EXPECT_EQ(find_var("b"), "2");
  EXPECT_EQ(find_var("c"), std::nullopt);
  ASSERT_EQ(var::state().entries.size(), 2u);
  // Names are stored with their percent signs, ready to be searched for in a text. Setting a again
  // kept it in first place.
  EXPECT_EQ(var::state().entries[0].first, "%a%");
}

TEST_F(VarTest, DebugAssignTracesBeforeStoring) {
  var::state().debug_assign = true;
  testing::internal::CaptureStdout();
  set_var("x", "42");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Processing SET ~x~ = ~42~\n");
  // With the flag off, setting a variable prints nothing.
  var::state().debug_assign = false;
  testing::internal::CaptureStdout();
  set_var("x", "43");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(VarTest, SubstitutionIsLiteralAndCaseSensitive) {
  set_var("x", "5");
  set_var("dot", "a.b");
  // %X% differs in case and "%x " has no closing sign, so both stay. Neighbouring references such
  // as %dot%%x% are replaced independently.
  EXPECT_EQ(substitute_vars("%x%0 %X% %x %dot%%x%"), "50 %X% %x a.b5");
  EXPECT_EQ(substitute_vars("%unset%"), "%unset%");
  // Predefined names are left alone by substitute_vars and replaced only by substitute_all.
  EXPECT_EQ(substitute_vars("NAME1"), "NAME1");
  EXPECT_EQ(substitute_all("NAME1"), "8");
}

TEST_F(VarTest, ValuesAreNotRescannedExceptByLaterVariables) {
  // One pass per variable, in the order they were set: "%a% %c%" becomes "%b% %c%", then "B %c%",
  // then "B %a%".
  set_var("a", "%b%");
  set_var("b", "B");
  set_var("c", "%a%");
  // a is applied first, so its value meets b; c comes last, so %a% stays.
  EXPECT_EQ(substitute_vars("%a% %c%"), "B %a%");
}

// A match must not touch a letter, digit or underscore on either side, so NAME10 and _NAME1 stay.
// The byte E9 is not a word character here, so a name right behind it is still replaced.
TEST_F(VarTest, PredefinedNamesMatchWholeWordsOnly) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"NAME1", "8"},
      {"NAME10", "NAME10"},
      {"xNAME1", "xNAME1"},
      {"_NAME1", "_NAME1"},
      {"NAME1+NAME2", "8+12"},
      {"(BIO)", "(460)"},
      {"name1", "name1"},
      {"STORE_NAME DESC IDENTIFIED_DESC", "12 84 84"},
      {"\xe9NAME1", "\xe9" "8"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(substitute_all(c.text), c.expected) << c.text;
}

TEST_F(VarTest, PredefinedTableHoldsEveryName) {
  EXPECT_EQ(find_predefined("AREA_CITY"), "252");
  EXPECT_EQ(find_predefined("STORE_NAME"), "12");
  EXPECT_EQ(find_predefined("HIDDEN_IN_SHADOWS"), "444");
  EXPECT_EQ(find_predefined("UNIDENTIFIED_DESC"), "80");
  EXPECT_EQ(find_predefined("NAME3"), std::nullopt);
}

TEST_F(VarTest, TextToInteger) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-7", -7},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0o17", 15},
      {"0O17", 15},
      {"0b101", 5},
      {"0B101", 5},
      {"0xFFFFFFFF", -1},
      {"4294967296", 0},
      {"2147483648", std::numeric_limits<int32_t>::min()},
      {"-0x10", -16},
      {"1_000", 1000},
      {"1__0_", 10},
      {"007", 7},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"0x", std::nullopt},
      {"_1", std::nullopt},
      {"0x_1", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"+5", std::nullopt},
      {"0b2", std::nullopt},
      {"0o8", std::nullopt},
      {"12a", std::nullopt},
      {"--1", std::nullopt},
  };
  // Large numbers wrap modulo 2 to the 32nd, so 4294967296 is 0 and 2147483648 is the smallest
  // integer. Underscores are skipped anywhere after the first digit, even doubled or at the end:
  // 1__0_ is 10. A plus sign and surrounding spaces are refused.
  for (const Case& c : cases) EXPECT_EQ(parse_tp_integer(c.text), c.value) << c.text;
}

TEST_F(VarTest, ValueUsesVariablesAndPredefinedNames) {
  set_var("x", "5");
  // Substitution comes before conversion: the text turns into "50", which is then read as one
  // number.
  EXPECT_EQ(eval_expr(v("%x%0")), 50);
  EXPECT_EQ(eval_expr(v("NAME1")), 8);
}

TEST_F(VarTest, UnconvertibleValueReportsBothTexts) {
  set_var("x", "5");
  struct Case {
    const char* text;
    const char* line;
  } cases[] = {
      {"%y%", "ERROR: cannot convert ~%y%~ (or ~%y%~) to an integer\n"},
      {"NAME10", "ERROR: cannot convert ~NAME10~ (or ~NAME10~) to an integer\n"},
      {"%x% ", "ERROR: cannot convert ~%x% ~ (or ~5 ~) to an integer\n"},
  };
  // The message shows the text as written and as substituted. For "%x% " the second is "5 ", where
  // the trailing space is what prevents conversion.
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_THROW(eval_expr(v(c.text)), Failure) << c.text;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
  }
}

TEST_F(VarTest, ArithmeticWrapsAndDivisionNeverStops) {
  struct Case {
    TpExpr e;
    int32_t value;
  } cases[] = {
      {binary_expr<BinaryOp::Add>(v("2147483647"), v("1")), std::numeric_limits<int32_t>::min()},
      {binary_expr<BinaryOp::Sub>(v("-2147483648"), v("1")), 2147483647},
      {binary_expr<BinaryOp::Mul>(v("65536"), v("65536")), 0},
      {binary_expr<BinaryOp::Mul>(v("-3"), v("5")), -15},
      {binary_expr<BinaryOp::Div>(v("7"), v("0")), 0},
      {binary_expr<BinaryOp::Div>(v("-7"), v("2")), -3},
      {binary_expr<BinaryOp::Div>(v("7"), v("-2")), -3},
      {binary_expr<BinaryOp::Div>(v("-2147483648"), v("-1")), std::numeric_limits<int32_t>::min()},
      {binary_expr<BinaryOp::Eq>(v("3"), v("0x3")), 1},
      {binary_expr<BinaryOp::Eq>(v("3"), v("4")), 0},
      {binary_expr<BinaryOp::Gt>(v("0"), v("0xFFFFFFFF")), 1},
      {binary_expr<BinaryOp::Gte>(v("2"), v("2")), 1},
      {binary_expr<BinaryOp::Lt>(v("2"), v("2")), 0},
      {binary_expr<BinaryOp::Lte>(v("-5"), v("2")), 1},
      {binary_expr<BinaryOp::And>(v("5"), v("7")), 1},
      {binary_expr<BinaryOp::And>(v("5"), v("0")), 0},
      {binary_expr<BinaryOp::Or>(v("0"), v("-9")), 1},
      {binary_expr<BinaryOp::Or>(v("0"), v("0")), 0},
      {not_expr(v("0")), 1},
      {not_expr(v("17")), 0},
      {cond_expr(v("2"), v("10"), v("20")), 10},
      {cond_expr(v("0"), v("10"), v("20")), 20},
  };
  // Results wrap to 32 bits: 65536 * 65536 gives 0. Division rounds toward zero, so -7 / 2 is -3,
  // and dividing by 0 yields 0. The smallest integer divided by -1 does not fit and wraps to
  // itself; a plain C++ division would be undefined there. And and Or are logical, so 5 and 7 give
  // 1, not 5.
  for (const Case& c : cases) EXPECT_EQ(eval_expr(c.e), c.value);
}

TEST_F(VarTest, OnlyTheNeededOperandsAreEvaluated) {
  // Each unevaluated side would fail to convert.
  EXPECT_EQ(eval_expr(binary_expr<BinaryOp::And>(v("0"), v("%unset%"))), 0);
  // A left side that is true settles Or, just as a false one settles And.
  EXPECT_EQ(eval_expr(binary_expr<BinaryOp::Or>(v("1"), v("%unset%"))), 1);
  EXPECT_EQ(eval_expr(cond_expr(v("1"), v("4"), v("%unset%"))), 4);
  EXPECT_EQ(eval_expr(cond_expr(v("0"), v("%unset%"), v("5"))), 5);
  EXPECT_EQ(eval_expr(binary_expr<BinaryOp::And>(
                v("0"), binary_expr<BinaryOp::Div>(v("1"), v("0")))),
            0);
}

// Negative values count as true as well, including the smallest integer, whose low 31 bits are all
// zero.
TEST(IsTrue, AnyNonZeroValue) {
  EXPECT_FALSE(is_true(0));
  EXPECT_TRUE(is_true(1));
  EXPECT_TRUE(is_true(-1));
  EXPECT_TRUE(is_true(std::numeric_limits<int32_t>::min()));
}

}  // namespace
}  // namespace orvex

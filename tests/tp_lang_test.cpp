#include "tp_lang.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "dc.h"
#include "support.h"
#include "support_state.h"
#include "support_tp2run.h"
#include "tp.h"
#include "tp_copy.h"
#include "var.h"

namespace orvex {
namespace {

using testing::HasSubstr;

// Runs the actions of a TP2 text's first component in a temporary game folder without
// a game index, as the engine runs them for a mod in mod/.
class TpLangTest : public test::Tp2RunTest {
 protected:
  // The failure's message of a whole TP2 text that fails.
  std::string failure_of_file(const std::string& text) {
    try {
      run_file(text);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }
};

// ---- The two languages ------------------------------------------------------------------

TEST(LaterLanguage, IsKnownByItsWordsSymbolsAndStrings) {
  struct Case {
    const char* text;
    bool later;
  } cases[] = {
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY ~a~ ~b~ SET x = 1 + 1 = 2", false},
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY ~a~ ~b~ SET x = \"%y%\" + 1", false},
      {"BACKUP ~b~ AUTHOR ~a~ // OUTER_SET in a comment\n /* LAF */ PRINT ~OUTER_SET~", false},
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ OUTER_SET x = 1", true},
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY ~a~ ~b~ SET x = %y%", true},
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ACTION_IF 1 != 2 THEN BEGIN END", true},
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ PRINT ~~~~~x~~~~~", true},
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY ~a~ ~b~ PATCH_IF 1 BEGIN END", true},
      // A lexical error before any later form: the early grammar reports it.
      {"BACKUP ~b~ AUTHOR ~a~ \x01 OUTER_SET x = 1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(dparser::uses_later_language(c.text), c.later) << c.text;
}

// The early grammar keeps its precedence (comparisons bind tighter than +); a file of
// the later language reads the same expression with the comparison looser.
TEST(LaterLanguage, PrecedenceFollowsTheFilesLanguage) {
  test::reset_run_state();
  auto value_of_x = [](const std::string& extra) {
    ContextScope context("test.tp2");
    TpFile f = dparser::parse_tp2_text(
        "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY ~a~ ~b~ SET x = 2 + 1 = 3 " + extra,
        dc::text_hooks());
    const auto& copy = std::get<tp2::Copy>(f.components.at(0).actions.at(0).node);
    const TpPatch& set = copy.spec.patches.at(0);
    if (const auto* early = std::get_if<tp2::SetVar>(&set.node)) return eval_expr(early->value);
    return eval_expr(std::get<tp2::Assign>(set.node).value);
  };
  EXPECT_EQ(value_of_x(""), 2);
  EXPECT_EQ(value_of_x("SPRINT y ~z~"), 1);
  test::reset_run_state();
}

// The early rule that every top-level READ reads the bytes as they were read holds
// for early files; in a file of the later language every patch runs in its place.
TEST_F(TpLangTest, ReadsComeFirstOnlyInEarlyFiles) {
  dir_.write("mod/n.bin", std::string("\x05\0\0\0", 4));
  run_file("BACKUP ~mod/backup~ AUTHOR ~a~ BEGIN ~c~ COPY ~mod/n.bin~ ~override~ "
           "READ_LONG 0 x WRITE_LONG 0 (\"%x%\" + 1) READ_LONG 0 y");
  EXPECT_EQ(var("x"), "5");
  EXPECT_EQ(var("y"), "5");
  run("OUTER_SET z = 0 COPY ~mod/n.bin~ ~override~ READ_LONG 0 x WRITE_LONG 0 x + 1 READ_LONG 0 y");
  EXPECT_EQ(var("x"), "5");
  EXPECT_EQ(var("y"), "6");
}

TEST_F(TpLangTest, FlagsMayFollowAllowMissingInTheLaterLanguage) {
  TpFile f = parse("BACKUP ~b~ AUTHOR ~a~ ALLOW_MISSING ~x.dlg~ VERSION ~1~ AUTO_TRA ~m/%s~ "
                   "AUTO_EVAL_STRINGS ALLOW_MISSING ~y.dlg~ BEGIN ~c~ OUTER_SET a = 1");
  EXPECT_EQ(f.allow_missing, (std::vector<std::string>{"X.DLG", "Y.DLG"}));
  EXPECT_EQ(f.flags.size(), 1u);
}

// ---- Variables and strings ------------------------------------------------------------

TEST_F(TpLangTest, OuterSetAndSprintStoreValuesAndTexts) {
  run("OUTER_SET a = 3 OUTER_SET b = a * 2 + 1 OUTER_SPRINT s ~x%a%y~ OUTER_TEXT_SPRINT t \"%s%!\"");
  EXPECT_EQ(var("a"), "3");
  EXPECT_EQ(var("b"), "7");
  EXPECT_EQ(var("s"), "x3y");
  EXPECT_EQ(var("t"), "x3y!");
}

// "^" joins texts (gw_functions.tpa: SPRINT rz ~%rz%~ ^ ~%rx%~ ^ ~%ry%~; written without
// blanks too, "%temp%"^"%data%").
TEST_F(TpLangTest, CaretJoinsTheTextsOfASprint) {
  run("OUTER_SPRINT a ~x~ OUTER_SPRINT b ~y~ OUTER_SPRINT c ~%a%~ ^ ~%b%~ ^ ~%a%~ "
      "OUTER_SPRINT d \"%a%\"^\"%b%\"^~-z~ OUTER_SPRINT e %a% ^ ~!~");
  EXPECT_EQ(var("c"), "xyx");
  EXPECT_EQ(var("d"), "xy-z");
  EXPECT_EQ(var("e"), "x!");
}

TEST_F(TpLangTest, CompoundAssignments) {
  run("OUTER_SET x = 10 OUTER_SET x += 5 OUTER_SET x -= 3 OUTER_SET x *= 2 OUTER_SET x /= 4 "
      "OUTER_SET ++x OUTER_SET y = 6 OUTER_SET y &= 3 OUTER_SET z = 4 OUTER_SET z |= 1");
  EXPECT_EQ(var("x"), "7");
  EXPECT_EQ(var("y"), "2");
  EXPECT_EQ(var("z"), "5");
}

// One round of substitution for a plain string, one more for EVAL: the %%x%% idiom
// reads the variable whose name x holds.
TEST_F(TpLangTest, EvalAddsARoundOfSubstitution) {
  run("OUTER_SPRINT name ~target~ OUTER_SPRINT target ~hit~ "
      "OUTER_SPRINT once ~%%name%%~ OUTER_SPRINT twice EVAL ~%%name%%~ "
      "OUTER_SET i = 2 OUTER_SPRINT n ~chapter_%i%~ OUTER_SET EVAL ~%n%~ = 9");
  EXPECT_EQ(var("once"), "%target%");
  EXPECT_EQ(var("twice"), "hit");
  EXPECT_EQ(var("chapter_2"), "9");
}

// Values are read once from left to right and never rescanned; unset names stay.
TEST_F(TpLangTest, SubstitutionIsOneLeftToRightPass) {
  set_var("a", "%b%");
  set_var("b", "B");
  EXPECT_EQ(substitute_once("%a% %b% %c% 100%"), "%b% B %c% 100%");
  EXPECT_EQ(substitute_once("%%b%%"), "%B%");
}

TEST_F(TpLangTest, NamesAreCaseSensitive) {
  run("OUTER_SPRINT v ~[%wnl%]~");
  EXPECT_EQ(var("v"), "[%wnl%]");
}

TEST_F(TpLangTest, PercentAndLongTildeStrings) {
  run("OUTER_SET x = 4 OUTER_SET y = %x% + 1 OUTER_SPRINT t ~~~~~a~b\"c~~~~~ "
      "OUTER_SPRINT letters %abc%");
  EXPECT_EQ(var("y"), "5");
  EXPECT_EQ(var("t"), "a~b\"c");
  EXPECT_EQ(var("letters"), "abc");
}

TEST_F(TpLangTest, InstallerVariables) {
  run("OUTER_SPRINT all ~[%TAB%][%LNL%][%WNL%][%MNL%][%MOD_FOLDER%][%ORVEX_OS%][%TP2_BASE_NAME%]~");
  EXPECT_EQ(var("all"), "[\t][\n][\r\n][\r][mod][unix][mod]");
}

TEST_F(TpLangTest, BareNamesInExpressions) {
  EXPECT_THAT(failure("OUTER_SET x = missing + 1"), HasSubstr("cannot convert ~missing~"));
  run("OUTER_SET v = NAME1 + BIT3 + 0x10");
  EXPECT_EQ(var("v"), "32");
}

// In a value of the later language a hyphen inside a word is subtraction; names and
// texts keep their hyphens. An early file reads i-1 as one word, as it always has.
TEST_F(TpLangTest, AHyphenInAValueIsMinus) {
  run("OUTER_SET i = 5 OUTER_SET a = i-1 OUTER_SET b = 2*i-1 OUTER_SET c = i-1-1 "
      "OUTER_SET d = 10-i OUTER_SPRINT e dw-null OUTER_SET f = i--1 "
      "DEFINE_ACTION_FUNCTION f-g STR_VAR label = x RET label BEGIN END "
      "LAF f-g INT_VAR n = i-2 STR_VAR label = dw-null RET label END");
  EXPECT_EQ(var("a"), "4");
  EXPECT_EQ(var("b"), "9");
  EXPECT_EQ(var("c"), "3");
  EXPECT_EQ(var("d"), "5");
  EXPECT_EQ(var("e"), "dw-null");
  EXPECT_EQ(var("f"), "6");
  EXPECT_EQ(var("label"), "dw-null");
  dir_.write("mod/n.bin", std::string(4, '\0'));
  set_var("i-1", "7");
  run_file("BACKUP ~mod/backup~ AUTHOR ~a~ BEGIN ~c~ COPY ~mod/n.bin~ ~override~ SET x = i-1");
  EXPECT_FALSE(tp_.later);
  EXPECT_EQ(var("x"), "7");
}

// A file whose only later form is a bare variable name reads as early; the name is the
// variable's value there too, where the early rule had no number. The early precedence
// and the early failures stay.
TEST_F(TpLangTest, BareNamesInAnEarlyFile) {
  dir_.write("mod/n.bin", std::string("\x05\0\0\0", 4));
  const std::string head = "BACKUP ~mod/backup~ AUTHOR ~a~ BEGIN ~c~ COPY ~mod/n.bin~ ~override~ ";
  run_file(head + "READ_LONG 0 x SET y = x + 1 = 7 WRITE_LONG 0 y * 2 + NAME1");
  EXPECT_FALSE(tp_.later);
  EXPECT_EQ(var("y"), "5");  // x + (1 = 7)
  EXPECT_EQ(load_file("override/n.bin"), std::string("\x12\0\0\0", 4));
  set_var("word", "abc");
  EXPECT_THAT(failure_of_file(head + "SET z = word"), HasSubstr("cannot convert ~abc~"));
  EXPECT_THAT(failure_of_file(head + "SET z = unset_name"), HasSubstr("cannot convert ~unset_name~"));
}

TEST_F(TpLangTest, VariableIsSet) {
  run("OUTER_SET a = 1 OUTER_SET i = 3 OUTER_SET EVAL ~p_%i%~ = 1 "
      "OUTER_SET r1 = VARIABLE_IS_SET a OUTER_SET r2 = VARIABLE_IS_SET b "
      "OUTER_SET r3 = VARIABLE_IS_SET EVAL ~p_%i%~ OUTER_SET r4 = !VARIABLE_IS_SET a");
  EXPECT_EQ(var("r1"), "1");
  EXPECT_EQ(var("r2"), "0");
  EXPECT_EQ(var("r3"), "1");
  EXPECT_EQ(var("r4"), "0");
}

// ---- Expressions -----------------------------------------------------------------------

TEST_F(TpLangTest, OperatorsAndPrecedence) {
  struct Case {
    const char* expression;
    const char* value;
  } cases[] = {
      {"1 + 2 * 3", "7"},
      {"2 + 1 = 3", "1"},
      {"1 < 2 AND 3 > 2", "1"},
      {"1 OR 0 AND 0", "1"},
      {"0 AND 1 OR 1", "1"},
      {"NOT 1 = 2", "1"},
      {"!0 && 1", "1"},
      {"5 != 5 || 2 >= 3", "0"},
      {"6 & 3", "2"},
      {"6 | 3", "7"},
      {"6 ^ 3", "5"},
      {"6 BAND 3", "2"},
      {"6 BOR 3", "7"},
      {"BNOT 0", "-1"},
      {"`BIT2 BAND 7", "3"},
      {"1 << 4", "16"},
      {"-16 >> 2", "-4"},
      {"7 MODULO 3", "1"},
      {"2 ** 10", "1024"},
      {"2 ** 3 ** 2", "512"},
      {"- 3 + 5", "2"},
      {"1 ? 2 : 3", "2"},
      {"0 ? 2 : 1 ? 4 : 5", "4"},
      {"(1 + 2) * 3", "9"},
      {"7 / 0", "0"},
  };
  for (const Case& c : cases) {
    run(std::string("OUTER_SET v = ") + c.expression);
    EXPECT_EQ(var("v"), c.value) << c.expression;
  }
}

TEST_F(TpLangTest, StringComparisons) {
  struct Case {
    const char* expression;
    const char* value;
  } cases[] = {
      {"~abc~ STRING_EQUAL ~abc~", "1"},
      {"~abc~ STRING_EQUAL ~ABC~", "0"},
      {"~abc~ STRING_EQUAL_CASE ~ABC~", "1"},
      {"~abc~ STR_EQ ~abd~", "0"},
      {"~abc~ STRING_COMPARE ~abc~", "0"},
      {"~abc~ STRING_COMPARE ~abd~", "-1"},
      {"~abd~ STR_CMP ~abc~", "1"},
      {"~ABC~ STRING_COMPARE_CASE ~abc~", "0"},
      {"~MOS1234~ STRING_MATCHES_REGEXP ~MOS[0-9]+~", "0"},
      {"~MOS1234x~ STRING_MATCHES_REGEXP ~MOS[0-9]+~", "1"},
      {"~xMOS12~ STRING_CONTAINS_REGEXP ~MOS[0-9]+~", "0"},
      {"~abc~ STRING_COMPARE_REGEXP ~a.c~", "0"},
      {"STRING_LENGTH ~hello~", "5"},
      {"IS_AN_INT ~0x1f~", "1"},
      {"IS_AN_INT ~12a~", "0"},
      {"~%s%~ STRING_EQUAL s", "1"},
      {"~s~ STRING_EQUAL s", "0"},
      {"s STRING_EQUAL ~text~", "1"},
      {"!~text~ STRING_MATCHES_REGEXP ~t.*~ = 0", "0"},
  };
  set_var("s", "text");
  for (const Case& c : cases) {
    run(std::string("OUTER_SET v = ") + c.expression);
    EXPECT_EQ(var("v"), c.value) << c.expression;
  }
}

TEST_F(TpLangTest, FilePredicatesAreValues) {
  dir_.write("mod/a.txt", "hello");
  run("OUTER_SET e = FILE_EXISTS ~mod/a.txt~ OUTER_SET f = FILE_EXISTS ~mod/none~ "
      "OUTER_SET d = DIRECTORY_EXISTS ~mod~ OUTER_SET s = FILE_SIZE ~mod/a.txt~ 5 "
      "OUTER_SET c = FILE_CONTAINS ~mod/a.txt~ ~ELL~");
  EXPECT_EQ(var("e"), "1");
  EXPECT_EQ(var("f"), "0");
  EXPECT_EQ(var("d"), "1");
  EXPECT_EQ(var("s"), "1");
  EXPECT_EQ(var("c"), "1");
}

// ---- Control flow ------------------------------------------------------------------------

TEST_F(TpLangTest, ActionIfWithoutThenAndElseIfChains) {
  run("OUTER_SET x = 2 "
      "ACTION_IF x = 1 BEGIN OUTER_SPRINT r one END "
      "ELSE ACTION_IF x = 2 BEGIN OUTER_SPRINT r two END "
      "ELSE BEGIN OUTER_SPRINT r other END");
  EXPECT_EQ(var("r"), "two");
}

TEST_F(TpLangTest, Loops) {
  run("OUTER_SET sum = 0 OUTER_FOR (i = 1; i <= 10; i += 1) BEGIN OUTER_SET sum += i END "
      "OUTER_SET n = 0 OUTER_WHILE n < 5 BEGIN OUTER_SET n = n + 2 END "
      "OUTER_SPRINT all ~~ ACTION_FOR_EACH e IN a ~b~ \"c\" BEGIN OUTER_SPRINT all ~%all%%e%~ END");
  EXPECT_EQ(var("sum"), "55");
  EXPECT_EQ(var("n"), "6");
  EXPECT_EQ(var("all"), "abc");
}

TEST_F(TpLangTest, EndlessLoopsStop) {
  EXPECT_THAT(failure("OUTER_WHILE 1 BEGIN END"), HasSubstr("a loop ran more than"));
}

// A step budget (the fuzz targets set one) bounds the work that nested loops and
// recursion under TRY multiply; without one a run goes as far as the per-loop bound.
TEST_F(TpLangTest, AStepBudgetBoundsAllTheWork) {
  struct Case {
    const char* actions;
  } cases[] = {
      {"OUTER_FOR (i = 0; 1; ++i) BEGIN END"},
      {"OUTER_FOR (i = 0; i < 1000; ++i) BEGIN OUTER_FOR (j = 0; j < 1000; ++j) BEGIN END END"},
      {"DEFINE_ACTION_FUNCTION f BEGIN ACTION_TRY LAF f END WITH DEFAULT END "
       "ACTION_TRY LAF f END WITH DEFAULT END END LAF f END"},
  };
  set_step_budget(10'000);
  for (const Case& c : cases) {
    lang::reset();
    EXPECT_EQ(failure(c.actions), "the run took more than 10000 steps") << c.actions;
    set_step_budget(10'000);
  }
  set_step_budget(std::nullopt);
  run("OUTER_SET n = 0 OUTER_FOR (i = 0; i < 20000; ++i) BEGIN OUTER_SET n += 1 END");
  EXPECT_EQ(var("n"), "20000");
}

TEST_F(TpLangTest, MatchAndTry) {
  run("OUTER_SPRINT os ~%ORVEX_OS%~ "
      "ACTION_MATCH ~%os%~ WITH win32 BEGIN OUTER_SPRINT r w END UNIX osx BEGIN OUTER_SPRINT r u END "
      "DEFAULT OUTER_SPRINT r d END "
      "ACTION_MATCH 3 WITH 1 2 BEGIN OUTER_SET m = 1 END 3 WHEN 0 BEGIN OUTER_SET m = 2 END "
      "DEFAULT OUTER_SET m = 3 END "
      "ACTION_TRY FAIL ~broken~ WITH DEFAULT OUTER_SPRINT caught ~%ERROR_MESSAGE%~ END");
  EXPECT_EQ(var("r"), "u");
  EXPECT_EQ(var("m"), "3");
  EXPECT_EQ(var("caught"), "broken");
}

TEST_F(TpLangTest, MessagesAndSilence) {
  std::string out = run("OUTER_SET x = 3 PRINT ~p %x%~ WARN ~w %x%~ SILENT PRINT ~hidden~ VERBOSE PRINT ~shown~");
  EXPECT_THAT(out, HasSubstr("\np 3\n"));
  EXPECT_THAT(out, HasSubstr("WARNING: w 3"));
  EXPECT_THAT(out, testing::Not(HasSubstr("hidden")));
  EXPECT_THAT(out, HasSubstr("shown"));
}

// ---- Functions and macros ------------------------------------------------------------------

TEST_F(TpLangTest, FunctionsTakeArgumentsAndReturnOnlyRet) {
  run("DEFINE_ACTION_FUNCTION f INT_VAR n = 1 m = 2 STR_VAR s = ~def~ RET out BEGIN "
      "  OUTER_SET local = 5 OUTER_SET out = n + m OUTER_SPRINT text ~%s%~ END "
      "OUTER_SET local = 1 "
      "LAF f INT_VAR n = 10 RET result = out END "
      "LAF f STR_VAR s = ~given~ RET out END");
  EXPECT_EQ(var("result"), "12");
  EXPECT_EQ(var("out"), "3");
  EXPECT_EQ(var("local"), "1");
  EXPECT_EQ(var("text"), "<unset>");
  EXPECT_EQ(var("n"), "<unset>");
}

TEST_F(TpLangTest, MacrosRunInTheCallersScope) {
  run("DEFINE_ACTION_MACRO m BEGIN OUTER_SET seen = x + 1 END OUTER_SET x = 4 LAM m");
  EXPECT_EQ(var("seen"), "5");
}

// LOCAL_SET and LOCAL_SPRINT make a variable the macro's own: it gets back what it held
// (or is unset again) when the macro returns. A function called from the macro keeps
// its own variables as every function does.
TEST_F(TpLangTest, MacroLocalsEndWithTheMacro) {
  run("DEFINE_ACTION_FUNCTION f BEGIN LOCAL_SET x = 9 END "
      "DEFINE_ACTION_MACRO m BEGIN LOCAL_SET x = 5 LOCAL_SPRINT y ~in~ LOCAL_SET x += 1 "
      "LAF f END OUTER_SET seen = x OUTER_SPRINT said ~%y%~ END "
      "OUTER_SET x = 1 LAM m");
  EXPECT_EQ(var("x"), "1");
  EXPECT_EQ(var("y"), "<unset>");
  EXPECT_EQ(var("seen"), "6");
  EXPECT_EQ(var("said"), "in");
  dir_.write("mod/x.bin", "x");
  run("DEFINE_PATCH_MACRO pm BEGIN LOCAL_SPRINT t ~inner~ SPRINT out ~%t%~ END "
      "OUTER_SPRINT t outer COPY ~mod/x.bin~ ~override~ LPM pm");
  EXPECT_EQ(var("t"), "outer");
  EXPECT_EQ(var("out"), "inner");
  run("LOCAL_SET top = 2");
  EXPECT_EQ(var("top"), "2");
}

TEST_F(TpLangTest, TheLastDefinitionWins) {
  run("DEFINE_ACTION_FUNCTION f RET v BEGIN OUTER_SET v = 1 END "
      "DEFINE_ACTION_FUNCTION f RET v BEGIN OUTER_SET v = 2 END "
      "LAUNCH_ACTION_FUNCTION f RET v END");
  EXPECT_EQ(var("v"), "2");
}

TEST_F(TpLangTest, UndefinedFunctionsAndRecursionFail) {
  EXPECT_EQ(failure("LAF nothing END"), "the action function [nothing] is not defined");
  EXPECT_THAT(failure("DEFINE_ACTION_FUNCTION r BEGIN LAF r END END LAF r END"),
              HasSubstr("called more than"));
  EXPECT_THAT(failure("DEFINE_ACTION_MACRO m BEGIN LAM m END LAM m"), HasSubstr("called more than"));
}

TEST_F(TpLangTest, RetArrayCopiesAWholeArray) {
  run("DEFINE_ACTION_FUNCTION f RET_ARRAY list BEGIN ACTION_DEFINE_ARRAY list BEGIN x y END END "
      "LAF f RET_ARRAY got = list END "
      "OUTER_SPRINT all ~~ ACTION_PHP_EACH got AS k => v BEGIN OUTER_SPRINT all ~%all%%k%=%v% ~ END");
  EXPECT_EQ(var("all"), "0=x 1=y ");
  EXPECT_EQ(var("list_0"), "<unset>");
}

// ---- Arrays ----------------------------------------------------------------------------------

// $a(k) is the variable a_k; arrays keep their keys in the order first given.
TEST_F(TpLangTest, ArraysAreVariablesWithOrderedKeys) {
  run("ACTION_DEFINE_ASSOCIATIVE_ARRAY m BEGIN z => 1 a => 2 z, q => 3 END "
      "OUTER_SET $m(~b~) = 4 OUTER_SET x = $m(a) + $m(z q) "
      "OUTER_SPRINT keys ~~ ACTION_PHP_EACH m AS k1, k2 => v BEGIN OUTER_SPRINT keys ~%keys%%k1%%k2%:%v% ~ END");
  EXPECT_EQ(var("m_a"), "2");
  EXPECT_EQ(var("x"), "5");
  EXPECT_EQ(var("keys"), "z:1 a:2 zq:3 b:4 ");
}

TEST_F(TpLangTest, ClearAndSortArrays) {
  run("ACTION_DEFINE_ASSOCIATIVE_ARRAY a BEGIN 10 => x 9 => y b => z END "
      "ACTION_SORT_ARRAY_INDICES a "
      "OUTER_SPRINT keys ~~ ACTION_PHP_EACH a AS k => v BEGIN OUTER_SPRINT keys ~%keys%%k% ~ END "
      "ACTION_CLEAR_ARRAY a OUTER_SET gone = VARIABLE_IS_SET a_10");
  EXPECT_EQ(var("keys"), "9 10 b ");
  EXPECT_EQ(var("gone"), "0");
}

// ---- Files of the TP2 ---------------------------------------------------------------------------

TEST_F(TpLangTest, IncludeAtRunTimeWithVariablesInThePath) {
  dir_.write("mod/lib/f.tpa", "DEFINE_ACTION_FUNCTION g RET v BEGIN OUTER_SET v = 7 END OUTER_SET n += 1");
  run("OUTER_SET n = 0 OUTER_SPRINT dir ~lib~ INCLUDE ~%MOD_FOLDER%/%dir%/f.tpa~ LAF g RET v END "
      "INCLUDE ~mod/lib/f.tpa~ REINCLUDE ~mod/lib/f.tpa~");
  EXPECT_EQ(var("v"), "7");
  EXPECT_EQ(var("n"), "3");
}

TEST_F(TpLangTest, InlinedFilesAreFilesByTheirName) {
  run("<<<<<<<< .../inlined/x.tpa\nOUTER_SET from_inline = 1\n  >>>>>>>>\n"
      "INCLUDE ~.../inlined/x.tpa~ OUTER_SET there = FILE_EXISTS ~.../INLINED/X.TPA~");
  EXPECT_EQ(var("from_inline"), "1");
  EXPECT_EQ(var("there"), "1");
}

// ---- Patches --------------------------------------------------------------------------------

TEST_F(TpLangTest, CopyVariablesDescribeTheFiles) {
  dir_.write("mod/cre/Bob.cre", "12345");
  run("COPY ~mod/cre/Bob.cre~ ~override~ "
      "SPRINT s ~%SOURCE_FILESPEC%|%SOURCE_FILE%|%SOURCE_RES%|%SOURCE_EXT%|%SOURCE_SIZE%~ "
      "SPRINT d ~%DEST_DIRECTORY%|%DEST_FILE%|%DEST_RES%|%DEST_EXT%~");
  EXPECT_EQ(var("s"), "mod/cre/Bob.cre|Bob.cre|Bob|cre|5");
  EXPECT_EQ(var("d"), "override|Bob.cre|Bob|cre");
}

TEST_F(TpLangTest, PatchControlFlowThisAndBufferReads) {
  dir_.write("mod/b.bin", std::string("\x01\x02\x03\x04\x00\x00\x00\x00", 8));
  run("COPY ~mod/b.bin~ ~override/b.bin~ "
      "FOR (READ_BYTE 0 i; i < 4; i += 1) BEGIN WRITE_BYTE i (THIS + 10) END "
      "PATCH_IF BYTE_AT 1 = 12 THEN BEGIN WRITE_SHORT 4 (THIS BOR BIT8) END ELSE PATCH_FAIL ~no~ "
      "PATCH_FOR_EACH o IN 6 7 BEGIN WRITE_BYTE o 9 END "
      "SET len = BUFFER_LENGTH SET lng = LONG_AT 0");
  EXPECT_EQ(dir_.read("override/b.bin"), std::string("\x01\x0c\x0d\x0e\x00\x01\x09\x09", 8));
  EXPECT_EQ(var("len"), "8");
  EXPECT_EQ(var("lng"), std::to_string(0x0e0d0c01));
}

// A width makes WRITE_ASCII fill its field: the text, then zero bytes over what stood
// there; READ_ASCII with a width keeps the field's zero bytes unless NULL cuts them.
TEST_F(TpLangTest, AsciiFieldWidths) {
  dir_.write("mod/b.bin", std::string(12, 'x'));
  run("OUTER_SPRINT n ~ab~ COPY ~mod/b.bin~ ~override/b.bin~ "
      "WRITE_ASCII 0 ~abc~ #4 WRITE_ASCIIE 4 ~%n%~ (1 + 2) WRITE_EVALUATED_ASCII 7 ~%n%~ #2 "
      "WRITE_ASCII 9 ~~ (3) "
      "READ_ASCII 0 whole (4) READ_ASCII 0 cut (4) NULL READ_ASCII 4 early READ_ASCII 4 none (0)");
  EXPECT_EQ(dir_.read("override/b.bin"), std::string("abc\0ab\0ab\0\0\0", 12));
  EXPECT_EQ(var("whole"), std::string("abc\0", 4));
  EXPECT_EQ(var("cut"), "abc");
  EXPECT_EQ(var("early"), "ab");  // no width: 8 bytes cut at the first zero, as ever
  EXPECT_EQ(var("none"), "");

  struct Case {
    const char* patch;
    const char* message;
  } cases[] = {
      {"WRITE_ASCII 0 ~abcde~ #4",
       "WRITE_ASCII at 0x0: the text ~abcde~ does not fit its 4-byte field"},
      {"WRITE_ASCII 0 ~a~ (0 - 1)", "WRITE_ASCII at 0x0: the text ~a~ does not fit its -1-byte field"},
      {"WRITE_ASCII 10 ~a~ #4", "WRITE_ASCII at 0xa"},
      {"READ_ASCII 10 v (4)", "READ_ASCII at 0xa"},
      {"READ_ASCII 0 v (0 - 1)", "READ_ASCII at 0x0 cannot read -1 bytes"},
  };
  for (const Case& c : cases)
    EXPECT_THAT(failure(std::string("COPY ~mod/b.bin~ ~override/c.bin~ ") + c.patch),
                HasSubstr(c.message))
        << c.patch;
}

TEST_F(TpLangTest, PatchFunctionsAndIncludedPatches) {
  dir_.write("mod/b.bin", std::string(4, '\0'));
  dir_.write("mod/p.tpp", "WRITE_BYTE 3 7");
  run("DEFINE_PATCH_FUNCTION put INT_VAR at = 0 v = 1 BEGIN WRITE_BYTE at v END "
      "DEFINE_PATCH_MACRO two BEGIN WRITE_BYTE 2 2 END "
      "COPY ~mod/b.bin~ ~override/b.bin~ LPF put INT_VAR at = 1 v = 5 END LPM two "
      "PATCH_INCLUDE ~mod/p.tpp~");
  EXPECT_EQ(dir_.read("override/b.bin"), std::string("\x00\x05\x02\x07", 4));
  EXPECT_EQ(failure("DEFINE_PATCH_FUNCTION put BEGIN END LAF put END"),
            "[put] is a patch function, not an action function");
}

TEST_F(TpLangTest, BashForWalksAFolder) {
  dir_.write("mod/lib/a.tpa", "x");
  dir_.write("mod/lib/b.txt", "yy");
  dir_.write("mod/lib/c.tpa", "zzz");
  run("OUTER_SPRINT seen ~~ ACTION_BASH_FOR ~mod/lib~ ~\\.tpa$~ BEGIN "
      "OUTER_SPRINT seen ~%seen%%BASH_FOR_RES%:%BASH_FOR_SIZE%:%BASH_FOR_FILESPEC% ~ END");
  EXPECT_EQ(var("seen"), "a:1:mod/lib/a.tpa c:3:mod/lib/c.tpa ");
}

// ---- Real mods ------------------------------------------------------------------------------

// A line of a real mod, run as written: the test pins the meaning the mod relies on,
// and skips when the mods are not there.
class RealModLine : public TpLangTest {
 protected:
  // The mod file's text holds the line.
  bool has_line(const std::string& file, const std::string& line) {
    const std::string path = "/work/shared/mods-later/" + file;
    if (file_size(path) <= 0) return false;
    EXPECT_NE(load_file(path).find(line), std::string::npos) << path << " lacks " << line;
    return true;
  }
};

// david-resources: NOT applies to the comparison after it, not to the whole "&" expression.
TEST_F(RealModLine, NotBindsBelowComparisonsAboveBitOperators) {
  const std::string line =
      "PATCH_IF !\"%strref%\" STRING_MATCHES_REGEXP \"[0-9]+$\" & STRING_LENGTH \"%strref%\" <7  BEGIN";
  if (!has_line("david-resources/sfo_template/sfo/lib_strref.tph", line)) GTEST_SKIP() << "no mods-later";
  struct Case {
    const char* strref;
    const char* taken;
  } cases[] = {{"1234", "1"}, {"12345678", "0"}, {"abc", "0"}};
  for (const Case& c : cases) {
    dir_.write("mod/x.bin", "x");
    run(std::string("OUTER_SPRINT strref ~") + c.strref + "~ OUTER_SET taken = 0 COPY ~mod/x.bin~ ~override~ " +
        line + " SET taken = 1 END");
    EXPECT_EQ(var("taken"), c.taken) << c.strref;
  }
}

// Sylmar-Battlefield reads the letters of %abcdefg% one by one: the percent signs are
// delimiters.
TEST_F(RealModLine, PercentStringsLoseTheirDelimiters) {
  if (!has_line("Sylmar-Battlefield/1sylm/1sylm.tp2", "INNER_PATCH %abcdefg% BEGIN"))
    GTEST_SKIP() << "no mods-later";
  run("OUTER_SPRINT t %abcdefg%");
  EXPECT_EQ(var("t"), "abcdefg");
}

// Full_Plate_and_Packing_Steel writes %wnl% in lower case: names are case-sensitive,
// so the pattern keeps the text as written.
TEST_F(RealModLine, VariableNamesAreCaseSensitive) {
  const std::string line = "SPRINT searchstring   ~STATISTICS.*[%wnl%%lnl%%mnl%][ %tab%]*[a-zA-Z0-9+]~";
  if (!has_line("Full_Plate_and_Packing_Steel/fullplate/setup-fullplate.tp2", line))
    GTEST_SKIP() << "no mods-later";
  dir_.write("mod/x.bin", "x");
  run("COPY ~mod/x.bin~ ~override~ " + line);
  EXPECT_EQ(var("searchstring"), "STATISTICS.*[%wnl%%lnl%%mnl%][ %tab%]*[a-zA-Z0-9+]");
}

// An INCLUDEd file that does not parse fails the component with a message naming it,
// also when SILENT sent the parser's report to the log only.
TEST_F(TpLangTest, AnIncludedFileThatDoesNotParseIsNamed) {
  dir_.write("mod/lib/bad.tpa", "OUTER_SET x = 1\nEND\n");
  EXPECT_EQ(failure("SILENT INCLUDE ~mod/lib/bad.tpa~"), "parsing [mod/lib/bad.tpa]: syntax error");
}

// ---- Forms the real mods showed later ---------------------------------------------------------

// FILE_CONTAINS_EVALUATED (file regexp) names a file of the folder (a game resource:
// tests/e2e/kernel_test.cpp); a value word of two or more arguments takes them in
// parentheses.
TEST_F(TpLangTest, FileContainsEvaluatedReadsAFile) {
  dir_.make_dir("mod/ini");
  dir_.write("mod/ini/core.ini", "Externalise Item-Creature Exclusions=1\n");
  struct Case {
    const char* test;
    const char* holds;
  } cases[] = {
      {"FILE_CONTAINS_EVALUATED (~mod/ini/core.ini~ ~Exclusions=1~)", "1"},
      {"FILE_CONTAINS_EVALUATED (~mod/ini/core.ini~ ~Exclusions=0~)", "0"},
      {"FILE_CONTAINS_EVALUATED (~missing.2da~ ~x~)", "0"},
      {"FILE_CONTAINS_EVALUATED ~mod/ini/%w%.ini~ ~Exclusions~", "1"},
      {"!FILE_CONTAINS_EVALUATED (\"%w%.2da\" \"x\") && FILE_EXISTS (~mod/ini/core.ini~)", "1"},
  };
  for (const Case& c : cases) {
    run(std::string("OUTER_SPRINT w core OUTER_SET holds = 0 ACTION_IF ") + c.test +
        " BEGIN OUTER_SET holds = 1 END");
    EXPECT_EQ(var("holds"), c.holds) << c.test;
  }
}

// ACTION_RERAISE and PATCH_RERAISE in a case of a TRY raise the failure it caught again;
// elsewhere they fail.
TEST_F(TpLangTest, ReraiseRaisesTheCaughtFailureAgain) {
  EXPECT_EQ(failure("ACTION_TRY FAIL ~boom~ WITH DEFAULT OUTER_SET seen = 1 ACTION_RERAISE END"),
            "boom");
  EXPECT_EQ(var("seen"), "1");
  EXPECT_EQ(failure("ACTION_TRY ACTION_TRY FAIL ~inner~ WITH DEFAULT ACTION_RERAISE END "
                    "WITH ~inner~ BEGIN OUTER_SET handled = 1 END END"),
            "no failure");
  EXPECT_EQ(var("handled"), "1");
  dir_.write("mod/x.bin", "x");
  EXPECT_EQ(failure("COPY ~mod/x.bin~ ~override~ PATCH_TRY PATCH_FAIL ~p~ WITH DEFAULT PATCH_RERAISE END"),
            "p");
  EXPECT_THAT(failure("ACTION_RERAISE"), HasSubstr("only allowed in the cases of a TRY"));
  // An empty DEFAULT handles every failure; without DEFAULT one no case matches goes on.
  EXPECT_EQ(failure("ACTION_TRY FAIL ~x~ WITH DEFAULT END"), "no failure");
  EXPECT_EQ(failure("ACTION_TRY FAIL ~x~ WITH ~y~ BEGIN END END"), "x");
  // A call refused for its depth leaves the depth as it was.
  run("DEFINE_ACTION_FUNCTION deep BEGIN LAF deep END END "
      "ACTION_TRY LAF deep END WITH DEFAULT END "
      "DEFINE_ACTION_FUNCTION two RET called BEGIN OUTER_SET called = 2 END LAF two RET called END");
  EXPECT_EQ(var("called"), "2");
}

// CLEAR_EVERYTHING forgets the variables and arrays the mod set; the installer's own stay.
TEST_F(TpLangTest, ClearEverythingForgetsWhatTheModSet) {
  run("OUTER_SET x = 1 ACTION_DEFINE_ARRAY a BEGIN p q END CLEAR_EVERYTHING "
      "OUTER_SET keys = 0 ACTION_PHP_EACH a AS k => v BEGIN OUTER_SET keys += 1 END");
  EXPECT_EQ(var("x"), "<unset>");
  EXPECT_EQ(var("a_0"), "<unset>");
  EXPECT_EQ(var("keys"), "0");
  EXPECT_EQ(var("TAB"), "\t");
  EXPECT_EQ(var("MOD_FOLDER"), "mod");
  // Inside a function the caller's variables come back when it returns.
  run("OUTER_SET kept = 1 DEFINE_ACTION_FUNCTION f BEGIN CLEAR_EVERYTHING END LAF f END");
  EXPECT_EQ(var("kept"), "1");
}

// MODDER's pairs of option and level are read and change nothing.
TEST_F(TpLangTest, ModderOptionsAreReadInTheHeader) {
  run_file("BACKUP ~mod/backup~ AUTHOR ~a~\n"
           "MODDER setup_tra none fun_args warn\nVERSION ~1~\nAUTO_EVAL_STRINGS\n"
           "BEGIN ~c~ OUTER_SET x = 1");
  EXPECT_EQ(tp_.version, "1");
  EXPECT_EQ(var("x"), "1");
}

// The real files of the forms above.
TEST_F(RealModLine, LaterFormsOfRealMods) {
  const std::string ninde =
      "ACTION_IF FILE_CONTAINS_EVALUATED (~tobex_ini/tobexcore.ini~ ~Externalise Item-Creature "
      "Exclusions=1~) BEGIN";
  const std::string modder =
      "MODDER setup_tra none area_variables none missing_extern none missing_resref none "
      "ict2_actions none missing_eval none overwriting_file none fun_args warn";
  if (!has_line("Ninde_NPC/ninde/ninde.tp2", ninde) ||
      !has_line("david-resources/dw_opcodes/dw_opcodes.tp2", modder) ||
      !has_line("bg2-tweaks-and-tricks/tnt/tnt.tp2", "ALWAYS\n    CLEAR_EVERYTHING\n"))
    GTEST_SKIP() << "no mods-later";
  dir_.make_dir("tobex_ini");
  dir_.write("tobex_ini/tobexcore.ini", "[Engine]\nExternalise Item-Creature Exclusions=1\n");
  run_file("BACKUP ~mod/backup~ AUTHOR ~a~ " + modder +
           "\nALWAYS CLEAR_EVERYTHING END BEGIN ~c~ OUTER_SET is_tobex = 0 " + ninde +
           " OUTER_SET is_tobex = 1 END");
  EXPECT_EQ(var("is_tobex"), "1");
}

}  // namespace
}  // namespace orvex

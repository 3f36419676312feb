/*
 * Compiles short BAF texts against the fixture's IDS files and checks the resulting records, the
 * reports of repaired mistakes, the messages of fatal ones and the lexer's tokens. The helpers
 * reach the game through the_game(), so they work only after the fixture's SetUp has installed it.
 * Mistakes that can be repaired are reported on standard output, which tests capture, while fatal
 * ones arrive as a Failure. The string hooks and the current context are global too, and some
 * tests set or read them directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "baflexer.h"
#include "bafparser.h"
#include "bcs.h"
#include "ids.h"
#include "lexing.h"
#include "load.h"
#include "support_lang.h"
#include "util.h"

namespace orvex {
namespace {

using ::testing::HasSubstr;

const std::string ids_dir = std::string(ORVEX_TEST_DATA) + "/baf/ids";

// A game without archives whose IDS files come from the fixture folder.
class BafTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_folder_game(ids_dir);
    // Reports begin with this name in brackets, and the tests below look for [test.baf].
    push_context("test.baf");
  }
  void TearDown() override { test::drop_folder_game(); }

  // The failure message of compiling the text as a script.
  static std::string failure(const std::string& text) {
    try {
      parse_baf_script(the_game(), text);
    } catch (const Failure& e) {
      return e.what();
    }
    // A text that compiles returns this marker, so a comparison with an expected message fails
    // readably. Exceptions other than Failure pass through.
    return "no failure";
  }
};

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Takes the first action of the first response of the first block without checking that there are
// no others; at() throws if one of them is missing.
Action only_action(const Script& s) { return s.blocks.at(0).responses.at(0).actions.at(0); }

// A wrong count is only noted by EXPECT_EQ, and the test goes on with the first action. With no
// action, at(0) throws and ends the test.
Action action_of(const std::string& text) {
  std::vector<Action> actions = parse_baf_actions(the_game(), text);
  EXPECT_EQ(actions.size(), 1u) << text;
  return actions.at(0);
}

Trigger trigger_of(const std::string& text) {
  std::vector<Trigger> triggers = parse_baf_triggers(the_game(), text);
  EXPECT_EQ(triggers.size(), 1u) << text;
  return triggers.at(0);
}

TEST_F(BafTest, MinimalBlock) {
  // Keywords and IDS names match in any case, and line breaks count as plain spacing.
  for (const char* text : {"IF True() THEN RESPONSE #100 NoAction() END",
                           "if true() then response #100 noaction() end",
                           "If\n  True()\nThen\n  Response #100\n    NoAction()\nEnd\n"}) {
    Script s = parse_baf_script(the_game(), text);
    ASSERT_EQ(s.blocks.size(), 1u) << text;
    ASSERT_EQ(s.blocks[0].triggers.size(), 1u);
    EXPECT_EQ(s.blocks[0].triggers[0].id, 0x401C);
    ASSERT_EQ(s.blocks[0].responses.size(), 1u);
    EXPECT_EQ(s.blocks[0].responses[0].weight, 100);
    EXPECT_EQ(only_action(s).id, 0);
    EXPECT_TRUE(object_is_empty(only_action(s).actor));
  }
  // Empty input and input of nothing but comments are valid scripts with no blocks.
  EXPECT_EQ(parse_baf_script(the_game(), "").blocks.size(), 0u);
  EXPECT_EQ(parse_baf_script(the_game(), "/* only */ // comments\n").blocks.size(), 0u);
}

TEST_F(BafTest, TriggersNegationAndObjects) {
  Trigger t = trigger_of("!See(Player1)");
  // The exclamation mark sets a flag and leaves the number of See as it is.
  EXPECT_TRUE(t.negated);
  EXPECT_EQ(t.id, 0x401B);
  EXPECT_EQ(t.object.identifiers[0], 21);

  // Empty parentheses stand for Myself, number 1. Identifiers are stored from the inside out, so
  // the function's 14 lands in slot 1.
  t = trigger_of("See(LastAttackerOf())");
  EXPECT_EQ(t.object.identifiers[0], 1);
  EXPECT_EQ(t.object.identifiers[1], 14);

  // A bracketed specifier fills fields of its own and takes no identifier slot, so the function
  // moves down to slot 0.
  t = trigger_of("See(LastAttackerOf([ENEMY]))");
  EXPECT_EQ(t.object.ea, 255);
  EXPECT_EQ(t.object.identifiers[0], 14);
  EXPECT_EQ(t.object.identifiers[1], 0);

  // Positions count from the left as ea, general, race; a 0 leaves its field unset and only holds
  // the place.
  t = trigger_of("See([ENEMY.0.HUMAN])");
  EXPECT_EQ(t.object.ea, 255);
  EXPECT_EQ(t.object.general, 0);
  EXPECT_EQ(t.object.race, 1);

  t = trigger_of("See([ANYONE])");
  EXPECT_EQ(t.object, empty_object());

  t = trigger_of("See(\"Imoen\")");
  EXPECT_EQ(t.object.name, "Imoen");

  // The full seven positions are ea, general, race, class, specific, gender and alignment.
  t = trigger_of("See([PC.HUMANOID.ELF.MAGE.NORMAL.FEMALE.CHAOTIC_EVIL])");
  EXPECT_EQ(t.object.alignment, 0x33);
  EXPECT_EQ(t.object.gender, 2);
  EXPECT_EQ(t.object.class_, 1);
}

TEST_F(BafTest, GamesWithSubracesHaveEightSpecifierPositions) {
  // With this flag the subrace comes fourth, after the race, and pushes class and the rest one
  // place to the right.
  the_game().has_subrace_ids = true;
  Trigger t = trigger_of("See([PC.HUMANOID.ELF.9.MAGE.NORMAL.FEMALE.51])");
  EXPECT_EQ(t.object.race, 2);
  EXPECT_EQ(t.object.subrace, 9);
  EXPECT_EQ(t.object.class_, 1);
  EXPECT_EQ(t.object.specific, 1);
  EXPECT_EQ(t.object.gender, 2);
  EXPECT_EQ(t.object.alignment, 51);
  ::testing::internal::CaptureStdout();
  // Nine specifiers are one more than the eight positions. In the second text the last position is
  // looked up in ALIGNMNT, which lacks this name, whereas the plain number 51 above needs no
  // lookup.
  EXPECT_EQ(failure("IF See([1.2.3.4.5.6.7.8.9]) THEN END"), "assign to unknown bracket position");
  EXPECT_EQ(failure("IF See([0.0.0.0.0.0.0.CHAOTIC_EVIL]) THEN END"),
            "unknown object ALIGNMNT specifier [CHAOTIC_EVIL]");
  ::testing::internal::GetCapturedStdout();
}

TEST_F(BafTest, ActionArgumentsAndJoinedStrings) {
  // The two strings share one slot with the second in front: "x" and "GLOBAL" become "GLOBALx".
  Action a = action_of("SetGlobal(\"x\",\"GLOBAL\",1)");
  EXPECT_EQ(a.id, 30);
  EXPECT_EQ(a.str1, "GLOBALx");
  EXPECT_EQ(a.int1, 1);

  // Here two pairs are joined, each with its second string first: "a","B" gives "Ba" and "c","D"
  // gives "Dc".
  a = action_of("IncrementGlobalOnce(\"a\",\"B\",\"c\",\"D\",7)");
  EXPECT_EQ(a.str1, "Ba");
  EXPECT_EQ(a.str2, "Dc");
  EXPECT_EQ(a.int1, 7);

  EXPECT_EQ(trigger_of("Global(\"v\",\"LOCALS\",2)").str1, "LOCALSv");

  a = action_of("MoveToPoint([1.-2])");
  EXPECT_EQ(a.point, (Point{1, -2}));

  a = action_of("CreateCreature(\"OGRE\",[10.20],3)");
  EXPECT_EQ(a.str1, "OGRE");
  EXPECT_EQ(a.point, (Point{10, 20}));
  EXPECT_EQ(a.int1, 3);

  // The sign is applied after the hexadecimal value is read, so -0x10 is -16.
  EXPECT_EQ(action_of("Wait(0x10)").int1, 16);
  EXPECT_EQ(action_of("Wait(-0x10)").int1, -16);
  // An integer parameter takes a bare symbol, a number in quotes or a symbol in brackets; symbols
  // are looked up in the parameter's IDS file.
  EXPECT_EQ(action_of("Spell(Myself,WIZARD_MAGIC_MISSILE)").int1, 2112);
  EXPECT_EQ(action_of("Spell(Myself,\"123\")").int1, 123);
  EXPECT_EQ(action_of("Spell(Myself,[CLERIC_BLESS])").int1, 1101);
}

TEST_F(BafTest, ActionOverrideWithAndWithoutClosingParenthesis) {
  // The second text lacks the parenthesis that closes ActionOverride and must compile to the same
  // action.
  for (const char* text : {"ActionOverride(Player1,Attack(NearestEnemyOf(Myself)))",
                           "ActionOverride(Player1,Attack(NearestEnemyOf(Myself))"}) {
    Action a = action_of(text);
    // The record keeps the number of the inner Attack, 3; the override shows only in the actor.
    EXPECT_EQ(a.id, 3) << text;
    EXPECT_EQ(a.actor.identifiers[0], 21);
    EXPECT_EQ(a.object1.identifiers[0], 1);
    EXPECT_EQ(a.object1.identifiers[1], 17);
  }
  // A second action follows to show that the optional parenthesis does not make the override
  // swallow its neighbour.
  Script s = parse_baf_script(the_game(), 
      "IF True() THEN RESPONSE #1 ActionOverride(\"Imoen\",NoAction()) Wait(1) END");
  ASSERT_EQ(s.blocks[0].responses[0].actions.size(), 2u);
  EXPECT_EQ(s.blocks[0].responses[0].actions[0].actor.name, "Imoen");
}

TEST_F(BafTest, RecoveredMistakesAreReportedAndRepaired) {
  struct Case {
    std::string text;
    std::string report;
  };
  // These mistakes let compilation go on: a missing or surplus argument, a symbol where a string
  // belongs, and symbols their IDS file lacks.
  const std::vector<Case> cases = {
      {"IF See() THEN END", "Not enough arguments to [See]. Recovering."},
      {"IF True() THEN RESPONSE #1 Wait(1,2) END", "Too many arguments to [Wait]. Recovering."},
      {"IF HasItem(Sword,Myself) THEN END",
       "Type mismatch in \"Item\" argument of [HasItem].\n\tExpecting type \"string\". "
       "Recovering."},
      {"IF HaveSpell(NOSUCHSPELL) THEN END",
       "[HaveSpell] argument [NOSUCHSPELL] not found in [Spell.IDS]"},
      {"IF AttackedBy(Myself,\"Sling\") THEN END",
       "[AttackedBy] argument [Sling] not found in [AStyles.IDS]"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    EXPECT_NO_THROW(parse_baf_script(the_game(), c.text)) << c.text;
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("\t" + c.report + "\n")) << c.text;
    // The position comes from the context name pushed in SetUp and the parser's line count; the
    // texts have a single line.
    EXPECT_THAT(out, HasSubstr("[test.baf] PARSE ERROR at line 1")) << c.text;
  }
  ::testing::internal::CaptureStdout();
  // The values that repair leaves behind: a missing object is the empty one, a surplus argument is
  // dropped, a bare symbol becomes the string, and an unknown symbol becomes 0. A number such as
  // 12 is kept where a symbol was possible.
  EXPECT_EQ(trigger_of("See()").object, empty_object());
  EXPECT_EQ(action_of("Wait(1,2)").int1, 1);
  EXPECT_EQ(trigger_of("HasItem(Sword,Myself)").str1, "Sword");
  EXPECT_EQ(trigger_of("HaveSpell(NOSUCHSPELL)").int1, 0);
  EXPECT_EQ(action_of("Shout(12)").int1, 12);
  EXPECT_EQ(action_of("Shout(ALARM)").int1, 0);
  ::testing::internal::GetCapturedStdout();
}

TEST_F(BafTest, FatalMessages) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Wait(0x1F) is a syntax error because the lexer stops the number at 0x1 and yields F as a
  // symbol. Five functions around Myself need six identifiers where five fit. An eighth number
  // fails as a bracket position, but an eighth name is reported as the 7th specifier, counted from
  // zero. The texts with 100000 letters or nested calls must end in an ordinary message and not
  // exhaust the stack.
  const std::vector<Case> cases = {
      {"IF Foo() THEN END", "[Foo] not found in TRIGGER.IDS"},
      {"IF True() THEN RESPONSE #1 Bar() END", "[Bar] not found in ACTION.IDS"},
      {"IF True() THEN RESPONSE #1 Wait(Myself) END",
       "Type mismatch in \"Time\" argument of [Wait].\n\tExpecting type \"integer\"."},
      {"IF See(3) THEN END",
       "Type mismatch in \"Object\" argument of [See].\n\tExpecting type \"object\"."},
      {"IF True() THEN RESPONSE #1 MoveToPoint([1]) END",
       "Type mismatch in \"Point\" argument of [MoveToPoint].\n\tExpecting type \"point\"."},
      {"IF See(LastAttackerOf(3)) THEN END",
       "expecting compound object specifier or [bracket.object.specifier], got integer 3"},
      {"IF See([FRIEND]) THEN END", "unknown object EA specifier [FRIEND]"},
      {"IF True() THEN RESPONSE #1 DisplayString(Myself,~Hello~) END",
       "unable to resolve TLK string ~Hello~"},
      {"IF True() THEN RESPONSE #1 DisplayString(Myself,@12) END",
       "unable to resolve translation string @12"},
      {"IF See(Nobody) THEN END", "[Nobody] not found in OBJECT.IDS"},
      {"IF True() RESPONSE #1 END", "syntax error"},
      {"IF True() THEN RESPONSE #1 NoAction() ", "syntax error"},
      {"IF True() THEN RESPONSE #1 Wait(0x1F) END", "syntax error"},
      {"IF See(A(B(C(D(E(Myself)))))) THEN END", "[A] not found in OBJECT.IDS"},
      {"IF See(LastAttackerOf(LastAttackerOf(LastAttackerOf(LastAttackerOf(LastAttackerOf("
       "Myself)))))) THEN END",
       "assign to unknown compound position"},
      {"IF See([1.2.3.4.5.6.7.8]) THEN END", "assign to unknown bracket position"},
      {"IF See(" + std::string(100000, 'A') + ") THEN END",
       "[" + std::string(100000, 'A') + "] not found in OBJECT.IDS"},
      {"IF See(" + repeated("A(", 100000) + "Myself" + repeated(")", 100000) + ") THEN END",
       "assign to unknown compound position"},
      {"IF See([1.2.3.4.5.6.7.MALE]) THEN END", "Don't know what to do with the 7th specifier"},
      {"IF True() THEN RESPONSE #1 Wait(2147483648) END",
       "number [2147483648] does not fit in 32 bits"},
      {"IF True() THEN RESPONSE #1 Wait($) END", "lexing: empty token"},
      {"IF True() THEN RESPONSE #1 Wait(1) END /* open", "unterminated comment"},
      {"IF See(\"Imoen) THEN END", "lexing: empty token"},
  };
  ::testing::internal::CaptureStdout();
  for (const Case& c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text;
  ::testing::internal::GetCapturedStdout();
}

TEST_F(BafTest, ReportsShowFileLineAndColumn) {
  // The table is loaded before the capture starts, so nothing printed while loading can reach the
  // output that must be empty.
  get_ids(the_game(), "TRIGGER");
  // A byte that starts no token fails without a report of its own; the context keeps
  // where reading stopped, the byte the near text, for the caller's report.
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(failure("IF\n  True()\nTHEN\n  RESPONSE #1\n    Wait(Sym \xe9)\nEND\n"),
            "lexing: empty token");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // Without this check the next line would dereference an empty optional.
  ASSERT_TRUE(current_context().stopped);
  const StoppedPosition& c = *current_context().stopped;
  EXPECT_EQ(c.line, 5);
  // Columns count from zero and the difference is where the token starts: four spaces, "Wait(" and
  // "Sym " make 13 bytes before it.
  EXPECT_EQ(c.column - c.delta, 13);
  EXPECT_EQ(c.lexeme, "\xe9");
  ::testing::internal::CaptureStdout();
  // The name is looked up only once the argument list is complete, so the report points at the
  // closing parenthesis. The tab counts as eight columns: 8 for it, 8 for "Unknown(" and 6 for
  // "Myself" give column 22.
  EXPECT_EQ(failure("IF\n\tUnknown(Myself)\nTHEN END"), "[Unknown] not found in TRIGGER.IDS");
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              HasSubstr("[test.baf] PARSE ERROR at line 2 column 22-22\nNear Text: )\n"));
}

TEST_F(BafTest, StringsGoThroughTheHooks) {
  std::vector<LiteralText> collected;
  baf::string_hooks().collector = [&](const LiteralText& t) { collected.push_back(t); };
  baf::string_hooks().resolver = [](const StringRef& r) -> StringRef {
    // Only "Hello" and number 3 resolve. Returning the reference unchanged tells the compiler that
    // it found no index.
    if (const auto* l = std::get_if<LiteralString>(&r); l && l->text.text == "Hello")
      return TlkIndex{7};
    if (const auto* t = std::get_if<TraRef>(&r); t && t->number == 3) return TlkIndex{42};
    return r;
  };
  EXPECT_EQ(action_of("DisplayString(Myself,~Hello~)").int1, 7);
  EXPECT_EQ(action_of("DisplayString(Myself,@3)").int1, 42);
  EXPECT_EQ(action_of("DisplayString(Myself,~Hello~ [SND1] ~Hallo~ [SND2])").int1, 0 + 7);
  // Three strings were compiled but two collected: the collector sees literal texts, not
  // translation references.
  ASSERT_EQ(collected.size(), 2u);
  // A text given alone fills the third field as well as the first, while a pair keeps both texts
  // and their sounds.
  EXPECT_EQ(collected[0], (LiteralText{"Hello", "", "Hello", ""}));
  EXPECT_EQ(collected[1], (LiteralText{"Hello", "SND1", "Hallo", "SND2"}));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(failure("IF True() THEN RESPONSE #1 DisplayString(Myself,~Other~) END"),
            "unable to resolve TLK string ~Other~");
  ::testing::internal::GetCapturedStdout();
  // With this switch the text that has just failed compiles to 0.
  baf::string_hooks().unresolved_literals_are_zero = true;
  EXPECT_EQ(action_of("DisplayString(Myself,~Other~)").int1, 0);
}

TEST(BafLexer, Numbers) {
  // After 0x only decimal digits are taken, so 0x1A is 1 followed by the symbol A. A leading zero
  // is a number by itself, which splits 007 into 0, 0 and 7, and a bare 0x into 0 and the symbol
  // x.
  baf::BafLexer lexer("0x10 0x1A 007 -5 0x");
  std::vector<baf::BafToken> tokens;
  for (baf::BafToken t = lexer.next(); t.kind != baf::BafTok::END_OF_FILE; t = lexer.next())
    tokens.push_back(t);
  using baf::BafTok;
  const std::vector<baf::BafToken> expected = {
      {BafTok::INTEGER, "", 16}, {BafTok::INTEGER, "", 1}, {BafTok::SYMBOL, "A", 0},
      {BafTok::INTEGER, "", 0},  {BafTok::INTEGER, "", 0}, {BafTok::INTEGER, "", 7},
      {BafTok::INTEGER, "", -5}, {BafTok::INTEGER, "", 0}, {BafTok::SYMBOL, "x", 0},
  };
  EXPECT_EQ(tokens, expected);
}

}  // namespace
}  // namespace orvex

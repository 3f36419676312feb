/*
 * Parses compiled script text, writes it back and prints scripts as BAF, comparing with exact
 * expected text. Many tests go from text to Script to text, or the other way round, with small
 * helpers that glue the surrounding keywords onto a handwritten fragment. The printing tests build
 * a temporary game from fixture IDS files, fill trigger and action records by hand and compare the
 * printed lines, with or without trailing comments. The last test sends a corpus of real scripts
 * through the same reader and printer, and is skipped when there is none.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bcs_baf.h"
#include "bcsparser.h"
#include "ids.h"
#include "lexing.h"
#include "load.h"
#include "support_corpus.h"
#include "support_game.h"
#include "support_scripts.h"
#include "support_state.h"
#include "util.h"
#include "util_files.h"

namespace orvex {
namespace {

using testing::HasSubstr;

Script read(std::string_view text) {
  // The scope names the input while it is parsed and ends with the function, so one test's name
  // does not linger for the next.
  ContextScope context("TEST.BCS");
  return parse_bcs(text);
}

std::string read_error(std::string_view text) {
  try {
    read(text);
  } catch (const ParseFailure& e) {
    // Only ParseFailure becomes text; another exception leaves the helper and fails the test.
    return e.what();
  }
  return "(parsed)";
}

// The flag picks the object form: thirteen numbers with the subrace, or twelve without it.
std::string written(const Script& s, bool thirteen) {
  std::string out;
  write_bcs(ToBuffer{&out}, s, thirteen);
  return out;
}

// It ends with the newline after the closing OB, so the next fragment can be appended directly.
// Without that newline the keyword would run into the following text.
constexpr std::string_view empty_ob12 = "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n";

// Both arguments must be empty or end in a newline, since the closing CO and RS are added without
// a separator.
std::string block(std::string_view triggers, std::string_view responses) {
  return "CR\nCO\n" + std::string(triggers) + "CO\nRS\n" + std::string(responses) + "RS\nCR\n";
}
std::string script(const std::string& blocks) { return "SC\n" + blocks + "SC\n"; }

TEST(BcsReader, AnInputWithoutTokensIsTheEmptyScript) {
  EXPECT_EQ(read(""), Script{});
  // Block comments nest: the first closing mark ends only the inner one.
  EXPECT_EQ(read("  /* nothing /* here */ */ // at all\n"), Script{});
  // The writer still puts out the outer pair of keywords, and that spelling also reads as the
  // empty script.
  EXPECT_EQ(written(Script{}, false), "SC\nSC\n");
  EXPECT_EQ(read("SC\nSC\n"), Script{});
}

TEST(BcsWriter, WritesTheTwelveNumberForm) {
  Trigger t;
  // Written in decimal as 16399. The negation flag comes third, between the first and second
  // integers, which gives "16399 -3 1 4 5".
  t.id = 0x400F;
  t.negated = true;
  t.int1 = -3;
  t.int2 = 4;
  t.int3 = 5;
  t.str1 = "GLOBALvar";
  t.object.name = "Imoen";
  Action a;
  a.id = 30;
  // An action is written as its number, the three objects (actor first), then int1, the point,
  // int2 and int3, here "1 10 -20 2 3". Both strings follow.
  a.object1.ea = 255;
  a.object1.identifiers = {1, 26, 0, 0, 0};
  a.int1 = 1;
  a.point = {10, -20};
  a.int2 = 2;
  a.int3 = 3;
  a.str1 = "s1";
  a.str2 = "s2";
  Script s{{ConditionResponse{{t}, {Response{80, {a}}}}}};
  std::string expected = script(block(
      "TR\n16399 -3 1 4 5 \"GLOBALvar\" \"\" OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"Imoen\"OB\nTR\n",
      "RE\n80AC\n30" + std::string(empty_ob12) + "OB\n255 0 0 0 0 0 0 1 26 0 0 0 \"\"OB\n" +
          std::string(empty_ob12) + "1 10 -20 2 3\"s1\" \"s2\" AC\nRE\n"));
  EXPECT_EQ(written(s, false), expected);
  // Reading back checks that the missing spaces, as in "80AC" or "3\"s1\"", do not matter to the
  // reader.
  EXPECT_EQ(read(expected), s);
}

TEST(BcsWriter, WritesTheThirteenNumberFormWithClassAfterAlignment) {
  ScriptObject o;
  // The numbers differ from field to field, so two swapped fields would show in the text.
  o.ea = 1;
  o.general = 2;
  o.race = 3;
  o.subrace = 4;
  o.class_ = 5;
  o.specific = 6;
  o.gender = 7;
  o.alignment = 8;
  o.identifiers = {9, 10, 11, 12, 13};
  o.rect = {-1, 2, 3, 4};
  o.name = "N";
  o.extra1 = 14;
  o.extra2 = -15;
  Trigger t;
  t.id = 1;
  t.object = o;
  Script s{{ConditionResponse{{t}, {}}}};
  std::string text = written(s, true);
  // Class 5 stands after alignment 8 and not after the subrace, as the order 1 2 3 4 6 7 8 5
  // shows. The rectangle precedes the name and the two extra numbers follow it.
  EXPECT_EQ(text, script(block("TR\n1 0 0 0 0 \"\" \"\" OB\n1 2 3 4 6 7 8 5 9 10 11 12 13 [-1.2.3.4] \"N\" 14 -15 OB\nTR\n", "")));
  EXPECT_EQ(read(text), s);
  // The twelve-number form keeps no subrace, rect or extra numbers.
  Script reread = read(written(s, false));
  ScriptObject lost = o;
  // What the shorter form drops comes back as the default: 0 for the numbers, but -1 for the four
  // sides of the rectangle.
  lost.subrace = 0;
  lost.rect = {-1, -1, -1, -1};
  lost.extra1 = lost.extra2 = 0;
  EXPECT_EQ(reread.blocks[0].triggers[0].object, lost);
}

TEST(BcsReader, TheTriggerGroupIsOptionalAndOnlyFlagOneNegates) {
  // The first trigger has only its number, one integer and the object; the reader gives the rest
  // zeros and empty strings. The second has flag 2, which does not count as negation.
  Script s = read(script(block(
      "TR\n16419 7 " + std::string(empty_ob12) + "TR\nTR\n1 0 2 0 0 \"a\" \"b\" " + std::string(empty_ob12) + "TR\n", "")));
  const auto& ts = s.blocks[0].triggers;
  ASSERT_EQ(ts.size(), 2u);
  EXPECT_EQ(ts[0].id, 16419);
  EXPECT_EQ(ts[0].int1, 7);
  EXPECT_FALSE(ts[0].negated);
  EXPECT_EQ(ts[0].int2, 0);
  EXPECT_EQ(ts[0].str1, "");
  EXPECT_FALSE(ts[1].negated);
  // The flag is kept as a yes or no, so the 2 that was read is written back as 0.
  EXPECT_THAT(written(s, false), HasSubstr("TR\n1 0 0 0 0 \"a\" \"b\" OB"));
}

TEST(BcsReader, MissingActionNumbersAndStringsAreFilledIn) {
  // The two names differ so that the test can tell which object a missing string was taken from.
  std::string ob_named = "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"First\"OB\n";
  std::string ob_second = "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"Second\"OB\n";
  Script s = read(script(block("", "RE\n100AC\n7" + std::string(empty_ob12) + ob_named + ob_second + "1 2 3 4 AC\nRE\n")));
  // The numbers 1 2 3 4 are int1, the point and int2, so int3 stays 0. With no strings given, str1
  // takes the name of the first object after the actor and str2 that of the second.
  const Action& a = s.blocks[0].responses[0].actions[0];
  EXPECT_EQ(a.int3, 0);
  EXPECT_EQ(a.str1, "First");
  EXPECT_EQ(a.str2, "Second");
  // A single string fills str1, and only str2 still falls back to an object's name.
  Script one = read(script(block("", "RE\n1AC\n7" + std::string(empty_ob12) + ob_named + ob_second + "1 2 3 4 5 \"only\" AC\nRE\n")));
  const Action& b = one.blocks[0].responses[0].actions[0];
  EXPECT_EQ(b.int3, 5);
  EXPECT_EQ(b.str1, "only");
  EXPECT_EQ(b.str2, "Second");
}

// Runs of zeros are read several at a time: the numbers after them, digits joined to
// the last zero and other spacing must still be seen as written.
TEST(BcsReader, ObjectNumbersAroundRunsOfZerosKeepTheirPlaces) {
  struct Case {
    std::string numbers;
    std::array<int32_t, 5> identifiers;
    int32_t ea;
  };
  // Seven numbers come before the identifiers, so the tenth number is the third identifier, as the
  // case with 10 shows. In the second case the last zero belongs to 07 and must not be taken as a
  // number of its own. Some cases leave no space before the quotes or separate numbers by tabs and
  // line ends.
  std::vector<Case> cases = {
      {"0 0 0 0 0 0 0 0 0 0 0 0 ", {0, 0, 0, 0, 0}, 0},
      {"0 0 0 0 0 0 0 0 0 0 0 07 ", {0, 0, 0, 0, 7}, 0},
      {"0 0 0 0 0 0 0 0 0 0 0 7", {0, 0, 0, 0, 7}, 0},
      {"0 0 0 0 0 0 0 0 0 10 0 0 ", {0, 0, 10, 0, 0}, 0},
      {"0 0 0 0 0 0 0 0 0 -1 0 0 ", {0, 0, -1, 0, 0}, 0},
      {"0 0 0 0 0 0 0 0 00 0 0 0 ", {0, 0, 0, 0, 0}, 0},
      {"0\t0\n0 0\r\n0 0  0 0 0 0 0 3 ", {0, 0, 0, 0, 3}, 0},
      {"2 0 0 0 0 0 0 0 0 0 0 5", {0, 0, 0, 0, 5}, 2},
  };
  for (const Case& c : cases) {
    std::string text = script(block("TR\n1 0 OB\n" + c.numbers + "\"\"OB\nTR\n", ""));
    const Script s = read(text);
    const ScriptObject& o = s.blocks[0].triggers[0].object;
    EXPECT_EQ(o.identifiers, c.identifiers) << c.numbers;
    EXPECT_EQ(o.ea, c.ea) << c.numbers;
  }
  // Lists of fourteen and ten numbers are refused with their count; the accepted lengths are
  // twelve and thirteen.
  EXPECT_EQ(read_error(script(block("TR\n1 0 OB\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\n", ""))),
            "OB list has 14 entries");
  EXPECT_EQ(read_error(script(block("TR\n1 0 OB\n0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\n", ""))),
            "OB list has 10 entries");
}

// The empty object as compilers write it is passed over whole; what follows it, and
// objects that only look like it, must read as they do when spelled otherwise.
TEST(BcsReader, EmptyObjectsReadAlikeInAnySpelling) {
  // This spelling differs only in spacing, which is enough to miss a match on the exact text of
  // the usual one.
  std::string spaced = "OB \t0 0 0 0 0 0 0 0 0 0 0 0 \"\" OB\n";
  std::string as_written = script(block("TR\n1 0 " + std::string(empty_ob12) + "TR\n",
                                        "RE\n1AC\n7" + std::string(empty_ob12) + std::string(empty_ob12) +
                                            std::string(empty_ob12) + "1 2 3 4 5\"\" \"\" AC\nRE\n"));
  std::string respaced = script(block("TR\n1 0 " + spaced + "TR\n",
                                      "RE\n1AC\n7" + spaced + spaced + spaced + "1 2 3 4 5\"\" \"\" AC\nRE\n"));
  Script s = read(as_written);
  EXPECT_EQ(s, read(respaced));
  // The number after three empty objects in a row must still be read from its first digit.
  EXPECT_EQ(s.blocks[0].responses[0].actions[0].int1, 1);
  EXPECT_TRUE(object_is_empty(s.blocks[0].triggers[0].object));
  // No newline follows the closing OB, so whatever is appended touches the keyword: "TR" makes
  // OBTR and "2" makes OB2, both unknown. A reader that skipped the object without looking at the
  // next byte would accept them.
  std::string near_empty = "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB";
  EXPECT_EQ(read_error(script(block("TR\n1 0 " + near_empty + "TR\nTR\n", ""))), "invalid keyword [OBTR]");
  EXPECT_EQ(read_error(script(block("TR\n1 0 " + near_empty + "\n$", ""))), "invalid character [$]");
  // The input stops right after the object, so a check of the next byte must cope with the end of
  // the text.
  EXPECT_EQ(read_error("SC\nCR\nCO\nTR\n1 0 " + near_empty), "syntax error");
  // Thirteen zeros without a rectangle or extra numbers are also an empty object.
  Script thirteen = read(script(block("TR\n1 0 OB\n0 0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\n", "")));
  EXPECT_TRUE(object_is_empty(thirteen.blocks[0].triggers[0].object));
  EXPECT_EQ(read_error(script(block("TR\n1 0 " + near_empty + "2\nTR\n", ""))), "invalid keyword [OB2]");
}

TEST(BcsReader, StringsMayUseTildesAndSpanLines) {
  // Between tildes a double quote is ordinary text, and a string in either kind of mark may
  // contain a line break.
  Script s = read(script(block("TR\n1 0 0 0 0 ~a\"b~ \"two\nlines\" " + std::string(empty_ob12) + "TR\n", "")));
  EXPECT_EQ(s.blocks[0].triggers[0].str1, "a\"b");
  EXPECT_EQ(s.blocks[0].triggers[0].str2, "two\nlines");
}

TEST(BcsReader, AQuoteInsideAStringIsWrittenAsItStands) {
  Trigger t;
  t.str1 = "say \"hi\"";
  std::string text = written(Script{{ConditionResponse{{t}, {}}}}, false);
  EXPECT_THAT(text, HasSubstr("\"say \"hi\"\""));
  // A failure to read is enough here; the message does not matter.
  EXPECT_NE(read_error(text), "(parsed)");
}

TEST(BcsReader, ReportsTheSpecifiedErrors) {
  struct Case {
    std::string text;
    std::string message;
  };
  std::string ob11 = "OB\n0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n";
  // Keywords must be in capitals, so "ob" is refused. An unclosed string is reported as its
  // opening quote. Text after the closing SC is a syntax error even if it is another SC, and
  // 2147483648 is one more than an id can hold.
  std::vector<Case> cases = {
      {script(block("TR\n1 0 " + ob11 + "TR\n", "")), "OB list has 11 entries"},
      {"SC\nob\nSC\n", "invalid keyword [ob]"},
      {"SC\nCR CX", "invalid keyword [CX]"},
      {"SC\n$", "invalid character [$]"},
      {"SC\n\"open", "invalid character [\"]"},
      {"SC /* open", "unterminated comment"},
      {"SC\nCR\nSC\n", "syntax error"},
      {"SC\nSC\nSC\n", "syntax error"},
      {"CR\n", "syntax error"},
      {script(block("TR\n2147483648 0 " + std::string(empty_ob12) + "TR\n", "")), "integer out of range [2147483648]"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

TEST(BcsReader, NegativeNumbersRoundTrip) {
  Trigger t;
  // The smallest 32-bit number, spelled as a subtraction because 2147483648 is no int.
  t.id = -2147483647 - 1;
  t.int1 = -1;
  Script s{{ConditionResponse{{t}, {Response{-5, {}}}}}};
  std::string text = written(s, false);
  EXPECT_THAT(text, HasSubstr("TR\n-2147483648 -1 0"));
  // No space or newline separates the weight from the closing keyword when a response has no
  // actions.
  EXPECT_THAT(text, HasSubstr("RE\n-5RE\n"));
  EXPECT_EQ(read(text), s);
}

TEST(BcsModel, EmptyObjectsIgnoreSubraceRectAndExtras) {
  ScriptObject o = empty_object();
  // An unset rectangle is four times -1 and not 0.
  EXPECT_EQ(o.rect, (std::array<int32_t, 4>{-1, -1, -1, -1}));
  EXPECT_TRUE(object_is_empty(o));
  o.subrace = 3;
  o.rect = {1, 2, 3, 4};
  o.extra1 = 1;
  // Only the name, the specifiers other than subrace, and the identifiers decide whether an object
  // is empty. These three fields may hold anything, which matters for the actor, since an empty
  // one means no override.
  EXPECT_TRUE(object_is_empty(o));
  // Even the last of the five identifier slots makes the object count.
  o.identifiers[4] = 1;
  EXPECT_FALSE(object_is_empty(o));
  ScriptObject named = empty_object();
  named.name = "x";
  EXPECT_FALSE(object_is_empty(named));
}

TEST(BcsModel, JoinedSlotsSplitAfterSixBytes) {
  // The cut is by length and ignores the words themselves. Text of six bytes or fewer is all head
  // and leaves an empty rest, as with "ABCD".
  EXPECT_EQ(split_joined("GLOBALcounter").head, "GLOBAL");
  EXPECT_EQ(split_joined("GLOBALcounter").rest, "counter");
  EXPECT_EQ(split_joined("LOCALS").head, "LOCALS");
  EXPECT_EQ(split_joined("LOCALS").rest, "");
  EXPECT_EQ(split_joined("ABCD").head, "ABCD");
  EXPECT_EQ(split_joined("ABCD").rest, "");
  // The class depends on the trigger or action number alone: First means that str1 holds a joined
  // pair, Both that str2 does too.
  EXPECT_EQ(pair_class(30), PairClass::First);
  EXPECT_EQ(pair_class(0x4035), PairClass::First);
  EXPECT_EQ(pair_class(202), PairClass::Both);
  EXPECT_EQ(pair_class(31), PairClass::None);
}

// ---- Printing -----------------------------------------------------------------

std::string item_with_name(int32_t strref) {
  // After the eight-byte signature come -1 and then the name's string index, at offset 12. The
  // zeros pad the record so that reads of later header fields stay inside the data.
  return "ITM V1  " + test::le32(-1) + test::le32(strref) + std::string(100, '\0');
}

// Each test gets its own folder and game with one item, SWORD, and three strings. Records start
// out with only their number set, found by name in the IDS files, so a test fills in just the
// slots it is about.
class BafPrinting : public test::RunStateTest {
 protected:
  void SetUp() override {
    // The base class sets up the run state first, and the game is loaded on top of it.
    RunStateTest::SetUp();
    // Strings are numbered from 0, so SWORD's name is string 1. Its line break is there on
    // purpose: printed comments must stay on one line and show "A finesword".
    test::write_script_game(dir_.path(), test::ids_fixture("bg"), {{"SWORD", "ITM", item_with_name(1)}},
                                    {"zero", "A fine\r\nsword", "Hello"});
    game_ = test::load_script_game(dir_.path());
  }
  // The reference points into the tables of game_, so it must not outlive the fixture.
  const IdsEntry& action_entry(const char* name) { return ids_by_name(game_, "ACTION", name); }
  const IdsEntry& trigger_entry(const char* name) { return ids_by_name(game_, "TRIGGER", name); }
  Trigger trigger(const char* name) {
    // Names that share a number give equal records, and the printer then has to pick the signature
    // from the filled slots.
    Trigger t;
    t.id = trigger_entry(name).value;
    return t;
  }
  Action action(const char* name) {
    Action a;
    a.id = action_entry(name).value;
    return a;
  }
  // With no strref printer given, string indices come out as plain numbers.
  std::string print(const ScriptPiece& piece, bool comments = false, const StrrefPrinter& p = {}) {
    std::string out;
    print_baf(game_, ToBuffer{&out}, piece, comments ? BafComments::Include : BafComments::Skip, p);
    return out;
  }
  std::string print_action(const Action& a, bool comments = false) {
    std::vector<Action> list{a};
    return print(ActionList{list}, comments);
  }
  std::string print_trigger(const Trigger& t, bool comments = false) {
    std::vector<Trigger> list{t};
    return print(TriggerList{list}, comments);
  }
  int32_t value(const char* file, const char* name) { return ids_value_of_name(game_, file, name); }
  test::TempDir dir_;
  Game game_;
};

TEST_F(BafPrinting, AnEmptyScriptPrintsNothing) { EXPECT_EQ(print(WholeScript{Script{}}), ""); }

TEST_F(BafPrinting, OrGroupsIndentTheirMembers) {
  Trigger orr = trigger("OR");
  // The count covers the next two triggers, See and the first True, which are indented further.
  // The second True is outside the group.
  orr.int1 = 2;
  Trigger see = trigger("See");
  Trigger t = trigger("True");
  Action a = action("NoAction");
  Script s{{ConditionResponse{{orr, see, t, t}, {Response{100, {a, a}}, Response{50, {}}}}}};
  EXPECT_EQ(print(WholeScript{s}),
            "IF\n  OR(2)\n    See([ANYONE])\n    True()\n  True()\nTHEN\n  RESPONSE #100\n"
            "    NoAction()\n    NoAction()\n  RESPONSE #50\nEND\n\n");
  std::vector<Trigger> list{orr, see, t};
  // A bare trigger list has no indentation, not even inside the group.
  EXPECT_EQ(print(TriggerList{list}), "OR(2)\nSee([ANYONE])\nTrue()\n");
}

TEST_F(BafPrinting, DuplicateNumbersChooseTheSignatureThatFitsTheStrings) {
  Action a = action("ApplySpell");
  a.int1 = 2101;
  // Both signatures have the same number. With str1 empty the one that takes a spell number is
  // printed; once str1 is filled, the one with a string parameter is.
  EXPECT_EQ(print_action(a), "ApplySpell([ANYONE],CLERIC_BLESS)\n");
  a.str1 = "SPWI101";
  EXPECT_EQ(print_action(a), "ApplySpellRES(\"SPWI101\",[ANYONE])\n");
  Trigger n = trigger("NumTimesTalkedTo");
  n.int1 = 3;
  EXPECT_EQ(print_trigger(n), "NumberOfTimesTalkedTo(3)\n");
}

TEST_F(BafPrinting, JoinedStringsAreSplitIntoTheirParameters) {
  Action a = action("SetGlobal");
  a.str1 = "GLOBALcounter";
  a.int1 = 1;
  // Printing undoes the join: the first six bytes become the second parameter and the rest the
  // first.
  EXPECT_EQ(print_action(a), "SetGlobal(\"counter\",\"GLOBAL\",1)\n");
  Trigger g = trigger("GlobalGT");
  g.str1 = "LOCALS";
  g.int1 = -2;
  g.negated = true;
  // Six bytes or fewer leave nothing for the first parameter, which prints as an empty string and
  // does not disappear.
  EXPECT_EQ(print_trigger(g), "!GlobalGT(\"\",\"LOCALS\",-2)\n");
  Action both = action("FadeToColorJoined");
  both.str1 = "AR0100one";
  both.str2 = "ABCD";
  // Each slot is cut separately: "AR0100one" gives "one","AR0100", while "ABCD" is shorter than
  // six bytes and gives "","ABCD".
  EXPECT_EQ(print_action(both), "FadeToColorJoined(\"one\",\"AR0100\",\"\",\"ABCD\")\n");
}

TEST_F(BafPrinting, ObjectsPrintAsFunctionsSpecifiersNamesOrAnyone) {
  Trigger t = trigger("See");
  EXPECT_EQ(print_trigger(t), "See([ANYONE])\n");
  t.object.name = "Imoen";
  EXPECT_EQ(print_trigger(t), "See(\"Imoen\")\n");
  t.object = empty_object();
  // The innermost identifier sits in slot 0, and later slots wrap around it.
  t.object.identifiers[0] = value("OBJECT", "Myself");
  t.object.identifiers[1] = value("OBJECT", "LastAttackerOf");
  EXPECT_EQ(print_trigger(t), "See(LastAttackerOf(Myself))\n");
  // Empty slots before it are skipped, and a number without a name prints as it is.
  t.object.identifiers = {0, 0, 0, 0, 77};
  EXPECT_EQ(print_trigger(t), "See(77)\n");
  t.object.identifiers[4] = 35;
  // With nothing inside it, a function prints without parentheses.
  EXPECT_EQ(print_trigger(t), "See(EighthNearestEnemyOf)\n");
  t.object = empty_object();
  t.object.ea = value("EA", "ENEMY");
  t.object.class_ = value("CLASS", "MAGE");
  t.object.name = "ignored";
  // Specifiers win over the name. Zeros between filled positions are printed to keep the places,
  // while those after the last filled one are left out.
  EXPECT_EQ(print_trigger(t), "See([ENEMY.0.0.MAGE])\n");
  t.object.identifiers[0] = value("OBJECT", "NearestEnemyOf");
  t.object.gender = 99;
  // Gender 99 has no name and prints as a number, and the zero before it now has to appear.
  EXPECT_EQ(print_trigger(t), "See(NearestEnemyOf([ENEMY.0.0.MAGE.0.99]))\n");
  t.object.subrace = 5;
  // This game has no subraces, so the field changes nothing.
  EXPECT_EQ(print_trigger(t), "See(NearestEnemyOf([ENEMY.0.0.MAGE.0.99]))\n");
}

TEST_F(BafPrinting, ActionOverrideWrapsActionsWithAnActor) {
  Action a = action("Attack");
  a.object1.name = "Jaheira";
  a.actor.name = "Khalid";
  EXPECT_EQ(print_action(a), "ActionOverride(\"Khalid\",Attack(\"Jaheira\"))\n");
  a.actor = empty_object();
  // An actor with nothing but a subrace counts as empty, so no ActionOverride is printed.
  a.actor.subrace = 4;
  EXPECT_EQ(print_action(a), "Attack(\"Jaheira\")\n");
}

TEST_F(BafPrinting, PointsAndSymbolParametersPrintInSignatureOrder) {
  Action a = action("CreateCreature");
  a.str1 = "OGRE01";
  a.point = {100, -5};
  a.int1 = 3;
  // The point stands between the string and the integer because the signature says so, not the
  // order of fields in the record.
  EXPECT_EQ(print_action(a), "CreateCreature(\"OGRE01\",[100.-5],3)\n");
  Action timer = action("SetGlobalTimer");
  timer.str1 = "GLOBALt";
  timer.int1 = 300;
  // The value 300 has a symbol in the parameter's IDS file; 301 has none and prints as a number.
  EXPECT_EQ(print_action(timer), "SetGlobalTimer(\"t\",\"GLOBAL\",ONE_TURN)\n");
  timer.int1 = 301;
  EXPECT_EQ(print_action(timer), "SetGlobalTimer(\"t\",\"GLOBAL\",301)\n");
}

TEST_F(BafPrinting, StrrefParametersUseThePrinterWhenGiven) {
  Action a = action("DisplayString");
  a.int1 = 2;
  // The printer replaces the argument itself, whereas a comment leaves the number in place and
  // shows the text behind it.
  StrrefPrinter p = [](int32_t n) { return "#" + std::to_string(n); };
  std::vector<Action> list{a};
  EXPECT_EQ(print(ActionList{list}, false, p), "DisplayString([ANYONE],#2)\n");
  EXPECT_EQ(print(ActionList{list}), "DisplayString([ANYONE],2)\n");
  EXPECT_EQ(print(ActionList{list}, true), "DisplayString([ANYONE],2)  // ~Hello~\n");
  Action owner = action("DisplayStringHeadOwner");
  owner.int1 = 1;
  owner.str1 = "SWORD";
  EXPECT_EQ(print_action(owner, true), "DisplayStringHeadOwner(\"SWORD\",1)  // ~A finesword~\n");
  // The game has strings 0 to 2 only, so the comment says that the index is invalid and printing
  // goes on.
  a.int1 = 9;
  EXPECT_EQ(print_action(a, true), "DisplayString([ANYONE],9)  // <Invalid Strref 9>\n");
}

TEST_F(BafPrinting, CommentsShowResourceNamesOrFallBackToTheName) {
  Action give = action("GiveItem");
  give.str1 = "SWORD";
  EXPECT_EQ(print_action(give, true), "GiveItem(\"SWORD\",[ANYONE])  // ~A finesword~\n");
  // A name that matches no resource is shown as it stands, and so is one that looks like a path.
  give.str1 = "NOSUCH";
  EXPECT_EQ(print_action(give, true), "GiveItem(\"NOSUCH\",[ANYONE])  // NOSUCH\n");
  give.str1 = "../x";
  EXPECT_EQ(print_action(give, true), "GiveItem(\"../x\",[ANYONE])  // ../x\n");
  Trigger has = trigger("HasItem");
  has.str1 = "SWORD";
  EXPECT_EQ(print_trigger(has, true), "HasItem(\"SWORD\",[ANYONE])  // ~A finesword~\n");
  Trigger see = trigger("See");
  see.object.name = "Imoen";
  EXPECT_EQ(print_trigger(see, true), "See(\"Imoen\")  // Imoen\n");
  Trigger dead = trigger("Dead");
  // A string that is a script name and not a resource is repeated without tildes.
  dead.str1 = "Imoen";
  EXPECT_EQ(print_trigger(dead, true), "Dead(\"Imoen\")  // Imoen\n");
}

TEST_F(BafPrinting, MarkSpellAndObjectListsItsSpells) {
  Action a = action("MarkSpellAndObject");
  // The string is read in groups of four: 2101 is a known spell, 12ab is not a number and gives
  // question marks, and the leftover 99 is too short to be listed.
  a.str1 = "210112ab99";
  EXPECT_EQ(print_action(a, true),
            "MarkSpellAndObject(\"210112ab99\",[ANYONE],0)\n      // CLERIC_BLESS\n      // ???\n");
}

TEST_F(BafPrinting, UnknownNumbersFailAfterTheTextBefore) {
  Trigger t = trigger("True");
  Trigger unknown;
  unknown.id = 0x7777;
  std::vector<Trigger> list{t, unknown};
  std::string out;
  EXPECT_THROW(print_baf(game_, ToBuffer{&out}, TriggerList{list}, BafComments::Skip), NotFound);
  // Triggers go to the buffer as they are printed, so the one before the unknown number is already
  // there when the exception leaves.
  EXPECT_EQ(out, "True()\n");
  Action none;
  none.id = -2;
  EXPECT_THROW(print_action(none), NotFound);
}

TEST_F(BafPrinting, AnActionParameterCannotBeSupplied) {
  // The signature asks for an action, and the record has no slot that could hold one.
  Action a = action("WaitAction");
  try {
    print_action(a);
    FAIL() << "printed";
  } catch (const Failure& e) {
    EXPECT_STREQ(e.what(), "cannot find an argument of the right type");
  }
}

TEST_F(BafPrinting, ScriptsCanBePrintedToAFile) {
  Script s{{ConditionResponse{{trigger("True")}, {}}}};
  std::string path = dir_.path() + "/out.baf";
  {
    // The inner block destroys the channel before the file is read back, so no text may be left in
    // a buffer.
    OutFile out = open_for_writing(Backup::Skip, path, FileMode::Text);
    print_baf(game_, ToChannel{&out}, WholeScript{s}, BafComments::Include);
  }
  // A block without responses still gets THEN and END.
  EXPECT_EQ(test::read_bytes(path), "IF\n  True()\nTHEN\nEND\n\n");
}

// The same setup over IDS files of a game with subraces; it has no items and a single string.
class SubraceBafPrinting : public test::RunStateTest {
 protected:
  void SetUp() override {
    RunStateTest::SetUp();
    test::write_script_game(dir_.path(), test::ids_fixture("iwd2"), {}, {"zero"});
    game_ = test::load_script_game(dir_.path());
  }
  test::TempDir dir_;
  Game game_;
};

TEST_F(SubraceBafPrinting, SpecifiersIncludeTheSubraceAndUseAlignmnt) {
  Trigger t;
  t.id = ids_value_of_name(game_, "TRIGGER", "See");
  t.object.ea = 255;
  t.object.race = 2;
  // The subrace prints fourth as DROW, and class 202 has a name with parentheses, a space and a
  // comma that must come out whole. The last position, 0x33, takes its name from ALIGNMNT.
  t.object.subrace = 257;
  t.object.class_ = 202;
  t.object.alignment = 0x33;
  std::vector<Trigger> list{t};
  std::string out;
  print_baf(game_, ToBuffer{&out}, TriggerList{list}, BafComments::Skip);
  EXPECT_EQ(out, "See([ENEMY.0.ELF.DROW.MONK(SUN SOUL,OLD ORDER).0.0.CHAOTIC_EVIL])\n");
  std::string bcs;
  save_bcs(game_, ToBuffer{&bcs}, Script{{ConditionResponse{list, {}}}});
  // save_bcs chooses the form by the game, here thirteen numbers. The alignment 51 comes before
  // class 202, and the rectangle keeps its default of -1.
  EXPECT_THAT(bcs, HasSubstr("OB\n255 0 2 257 0 0 51 202 0 0 0 0 0 [-1.-1.-1.-1] \"\" 0 0 OB\n"));
}

// Every compiled script of the corpus prints against the real IDS files of the second
// game, or fails only because its IDS files lack one of its trigger or action numbers.
TEST(BcsCorpus, EveryScriptPrintsAgainstTheRealIdsFiles) {
  const std::string corpus = test::corpus_dir().string();
  if (!std::filesystem::is_directory(corpus + "/bin") || !std::filesystem::is_directory(corpus + "/ids/bg2"))
    GTEST_SKIP() << "no corpus";
  // A plain TEST has no fixture to prepare it, so the IDS state is reset by hand before the corpus
  // game is loaded.
  ids::reset();
  test::TempDir dir;
  test::write_script_game(dir.path(), corpus + "/ids/bg2", {}, {"zero"});
  Game game = test::load_script_game(dir.path());
  int printed = 0;
  int unresolved = 0;
  std::vector<std::string> failures;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus + "/bin")) {
    std::string ext = upcase(entry.path().extension().string());
    // The extension is compared in capitals, so files named in lower case are taken too.
    if (!entry.is_regular_file() || (ext != ".BCS" && ext != ".BS")) continue;
    std::string file = entry.path().string();
    try {
      Script s = read(test::read_bytes(file));
      std::string text;
      print_baf(game, ToBuffer{&text}, WholeScript{s}, BafComments::Include);
      ++printed;
    } catch (const NotFound& e) {
      // This handler must stand before the one for std::exception, which would otherwise take
      // these as well. Only messages with this prefix are counted as numbers the IDS files lack;
      // another NotFound is a real failure.
      if (std::string(e.what()).starts_with("cannot resolve ")) ++unresolved;
      else failures.push_back(file + ": " + e.what());
    } catch (const std::exception& e) {
      failures.push_back(file + ": " + e.what());
    }
  }
  std::printf("corpus scripts: %d printed, %d with numbers missing from the IDS files\n", printed, unresolved);
  // Failures are gathered over the whole corpus, so one run lists them together instead of
  // stopping at the first.
  EXPECT_THAT(failures, testing::IsEmpty());
  // Guards against passing when the folder holds no scripts or when none of them could be printed.
  EXPECT_GT(printed, 0);
  // Loads the IDS files one by one, including those that no script above happened to need.
  for (const auto& entry : std::filesystem::directory_iterator(corpus + "/ids/bg2")) {
    if (upcase(entry.path().extension().string()) != ".IDS") continue;
    std::string name = entry.path().stem().string();
    EXPECT_NO_THROW(get_ids(game, name)) << name;
  }
}

}  // namespace
}  // namespace orvex

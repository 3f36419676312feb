/*
 * Checks how IDS text becomes entries and how those entries are looked up. The grammar tests run a
 * tokenizer and parse_ids directly on short texts, the table tests build an index from parsed
 * entries, and the IdsGame tests write a small game to disk and go through get_ids and the lookups
 * above it. Grammar texts begin with a line feed, so they have no entry on the first line, which
 * loading from a game skips.
 */
#include "ids.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "idslexer.h"
#include "idslexer2.h"
#include "idsparser.h"
#include "lexing.h"
#include "load.h"
#include "support_game.h"
#include "support_scripts.h"
#include "support_state.h"
#include "util.h"

namespace orvex {
namespace {

using test::ids_fixture;
using test::load_script_game;
using test::write_script_game;
using testing::ElementsAre;
using testing::HasSubstr;

// The scope lives until parse_ids has returned, so tokenizing and parsing both happen under the
// name TEST.IDS.
std::vector<IdsEntry> parse_signatures(std::string_view text) {
  ContextScope context("TEST.IDS");
  return parse_ids(signature_lexer(text));
}

std::vector<IdsEntry> parse_plain(std::string_view text) {
  ContextScope context("TEST.IDS");
  return parse_ids(plain_lexer(text));
}

// Turns a rejection into its message. Accepted text gives "(parsed)", so a test that expects an
// error fails visibly when the parser becomes too lenient. Exceptions other than ParseFailure pass
// through.
std::string parse_error_of(std::string_view text) {
  try {
    parse_signatures(text);
  } catch (const ParseFailure& e) {
    return e.what();
  }
  return "(parsed)";
}

TEST(IdsGrammar, NamesKeepInnerSpacesAndLoseTrailingOnes) {
  EXPECT_THAT(parse_signatures("\n5 FOO BAR  \n"), ElementsAre(IdsEntry{5, "FOO BAR", {}}));
}

// The pieces are joined with nothing between them: FOO, a CR LF and BAR give FOOBAR. The number 6
// is what starts the next entry.
TEST(IdsGrammar, ALineWithoutNumberContinuesTheNameBeforeIt) {
  EXPECT_THAT(parse_signatures("\n5 FOO\r\nBAR\r\n6 X"),
              ElementsAre(IdsEntry{5, "FOOBAR", {}}, IdsEntry{6, "X", {}}));
}

TEST(IdsGrammar, SignaturesGiveTypesNamesAndSymbolFiles) {
  using enum ArgType;
  // 0x4023 is 4 * 4096 + 2 * 16 + 3 = 16419. Text after the star names the symbol file, so
  // I:Spell*Spell fills the last field while O:Target* leaves it empty.
  EXPECT_THAT(parse_signatures("\n0x4023 HasItem(S:Item*,O:Object*)\n92 Spell(O:Target*,I:Spell*Spell)"),
              ElementsAre(IdsEntry{16419, "HasItem", {{ArgString, "Item", ""}, {ArgObject, "Object", ""}}},
                          IdsEntry{92, "Spell", {{ArgObject, "Target", ""}, {ArgInteger, "Spell", "Spell"}}}));
  // A closing parenthesis ends the entry, so 3 E() can follow on the same line. Empty parentheses
  // give an empty parameter list, the same result as a name without any.
  EXPECT_THAT(parse_signatures("\n1 ActionOverride(O:Actor*,A:Action*)\n2 P(P:Point*) 3 E()"),
              ElementsAre(IdsEntry{1, "ActionOverride", {{ArgObject, "Actor", ""}, {ArgAction, "Action", ""}}},
                          IdsEntry{2, "P", {{ArgPoint, "Point", ""}}}, IdsEntry{3, "E", {}}));
}

TEST(IdsGrammar, ParameterNamesMayHoldSpacesAndTheStarIsOptional) {
  using enum ArgType;
  EXPECT_THAT(parse_signatures("\n6 ReceivedOrder(O:Object*,I:Order ID*)\n7 Odd(I:Num Kit)"),
              ElementsAre(IdsEntry{6, "ReceivedOrder", {{ArgObject, "Object", ""}, {ArgInteger, "Order ID", ""}}},
                          IdsEntry{7, "Odd", {{ArgInteger, "Num Kit", ""}}}));
}

TEST(IdsGrammar, ANumberAsParameterTypeIsAnObject) {
  // The type here is the digit 0, not the letter O, and is still read as an object. An unknown
  // letter such as X is refused.
  EXPECT_THAT(parse_signatures("\n7 Foo(0:Target*)"),
              ElementsAre(IdsEntry{7, "Foo", {{ArgType::ArgObject, "Target", ""}}}));
  EXPECT_EQ(parse_error_of("\n7 Foo(X:Target*)"), "unknown argument type [X]");
}

TEST(IdsGrammar, NumbersAreThirtyTwoBit) {
  // Hexadecimal numbers are taken as 32-bit patterns, so 0xFFFFFFFF becomes -1 and 0x80000000
  // becomes INT32_MIN. Decimal numbers must fit the signed range: 2147483648 is refused below
  // although it has the same bits as 0x80000000, while -2147483648 is accepted.
  EXPECT_THAT(parse_signatures("\n0xFFFFFFFF X\n0x80000000 Y\n-5 Z\n0 W\n0xaBc V"),
              ElementsAre(IdsEntry{-1, "X", {}}, IdsEntry{INT32_MIN, "Y", {}}, IdsEntry{-5, "Z", {}},
                          IdsEntry{0, "W", {}}, IdsEntry{0xABC, "V", {}}));
  EXPECT_EQ(parse_error_of("\n0x100000000 X"), "integer out of range [0x100000000]");
  EXPECT_EQ(parse_error_of("\n2147483648 X"), "integer out of range [2147483648]");
  EXPECT_THAT(parse_signatures("\n-2147483648 X"), ElementsAre(IdsEntry{INT32_MIN, "X", {}}));
}

TEST(IdsGrammar, CommentsNestAndLineCommentsEndAtTheLineFeed) {
  EXPECT_THAT(parse_signatures("\n/* a /* b */ c */ 1 A\n// 2 B\n3 C\n// end"),
              ElementsAre(IdsEntry{1, "A", {}}, IdsEntry{3, "C", {}}));
  EXPECT_EQ(parse_error_of("\n1 /* /* */"), "unterminated comment");
}

TEST(IdsGrammar, SlashesAndSpacesAfterANameBelongToIt) {
  // A comment can start only where a new token can. Inside a name the slashes are ordinary
  // characters.
  EXPECT_THAT(parse_signatures("\n1 A // B\n"), ElementsAre(IdsEntry{1, "A // B", {}}));
}

TEST(IdsGrammar, ALeadingNameIsDiscarded) {
  // A name normally extends the entry before it. HEADER has no such entry and is dropped without
  // an error.
  EXPECT_THAT(parse_signatures("\nHEADER\n1 A"), ElementsAre(IdsEntry{1, "A", {}}));
}

TEST(IdsGrammar, MisplacedTokensAreSyntaxErrors) {
  // The message is the same for all five texts, so the text is streamed to show which one failed.
  for (const char* text : {"\n1 A(", "\n(", "\n1 A(O)", "\n1 A B C 2 (", "\nX Y:"})
    EXPECT_EQ(parse_error_of(text), "syntax error") << text;
}

// The line feed after A matters: it ends the name, so the next character has to start a token. On
// the same line a slash would have joined the name, as in "1 A // B".
TEST(IdsGrammar, InvalidCharactersAreLexerErrors) {
  EXPECT_EQ(parse_error_of("\n1 A\n- 2"), "invalid character [-]");
  EXPECT_EQ(parse_error_of("\n1 A\n/"), "invalid character [/]");
  EXPECT_EQ(parse_error_of("\n1 A\n$"), "invalid character [$]");
}

TEST(IdsGrammar, TheTwoTokenizersDifferInTheirNameCharacters) {
  // The plain tokenizer takes parentheses and commas into the name, so no parameters result. The
  // exclamation mark goes the other way: only the signature tokenizer accepts it.
  EXPECT_THAT(parse_plain("\n3 FOO(BAR, BAZ)\n4 X'Y-Z.W/V#"),
              ElementsAre(IdsEntry{3, "FOO(BAR, BAZ)", {}}, IdsEntry{4, "X'Y-Z.W/V#", {}}));
  EXPECT_THAT(parse_signatures("\n4 NOT!X"), ElementsAre(IdsEntry{4, "NOT!X", {}}));
  ContextScope context("TEST.IDS");
  EXPECT_THROW(parse_ids(plain_lexer("\n4 NOT!X")), ParseFailure);
}

TEST(IdsTable, SingleLookupsGiveTheLatestEntryAndListsGiveLatestFirst) {
  // Value 3 occurs twice. A single lookup gives SECOND, the later one, and the list runs backwards
  // from it.
  IdsTable t = make_ids_table(parse_signatures("\n3 FIRST\n1 Myself\n3 SECOND"));
  EXPECT_EQ(find_ids_by_value(t, 3)->get().name, "SECOND");
  std::vector<std::string> names;
  for (const IdsEntry& e : all_ids_by_value(t, 3)) names.push_back(e.name);
  EXPECT_THAT(names, ElementsAre("SECOND", "FIRST"));
  EXPECT_TRUE(all_ids_by_value(t, 9).empty());
  EXPECT_FALSE(find_ids_by_value(t, 9));
  EXPECT_EQ(find_ids_by_name(t, "myself")->get().value, 1);
  EXPECT_EQ(find_ids_by_name(t, "MYSELF")->get().value, 1);
  EXPECT_EQ(find_ids_by_name(t, "Myself")->get().value, 1);
  EXPECT_FALSE(find_ids_by_name(t, "Myselfish"));
}

TEST(IdsTable, AnExactSpellingWinsOverTheUpperCaseIndex) {
  IdsTable t = make_ids_table(parse_signatures("\n1 Foo\n2 FOO"));
  EXPECT_EQ(find_ids_by_name(t, "Foo")->get().value, 1);
  // No entry is spelled foo, so the upper-case index decides. Foo and FOO share the key FOO there,
  // and the later entry, 2, holds it.
  EXPECT_EQ(find_ids_by_name(t, "foo")->get().value, 2);
}

TEST(IdsTable, ArgumentTypesHaveTheirDisplayNames) {
  EXPECT_STREQ(arg_type_name(ArgType::ArgObject), "object");
  EXPECT_STREQ(arg_type_name(ArgType::ArgAction), "action");
  EXPECT_STREQ(arg_type_name(ArgType::ArgPoint), "point");
  EXPECT_STREQ(arg_type_name(ArgType::ArgString), "string");
  EXPECT_STREQ(arg_type_name(ArgType::ArgInteger), "integer");
}

// Gives each test a game in its own directory. The directory is a member, so it outlives the Game
// that a test keeps as a local and that still reads files from it after make has returned.
class IdsGame : public test::RunStateTest {
 protected:
  Game make(const std::string& set, const std::vector<test::FixtureResource>& extra = {}) {
    write_script_game(dir_.path(), ids_fixture(set), extra, {"zero"});
    return load_script_game(dir_.path());
  }
  test::TempDir dir_;
};

TEST_F(IdsGame, TheFirstLineIsSkipped) {
  // 0 NONE stands on the first line and is lost. ids_by_value therefore throws for 0, while
  // ids_name_of_value answers with the number as text.
  Game g = make("bg", {{"FIRSTLN", "IDS", "0 NONE\n1 ONE\r\n"}});
  EXPECT_EQ(ids_name_of_value(g, "firstln", 1), "ONE");
  EXPECT_THROW(ids_by_value(g, "FIRSTLN", 0), NotFound);
  EXPECT_EQ(ids_name_of_value(g, "FIRSTLN", 0), "0");
}

TEST_F(IdsGame, AFileWithoutLineFeedCannotBeLoaded) {
  Game g = make("bg", {{"ONELINE", "IDS", "IDS V1.0 1 ONE"}});
  EXPECT_THROW(get_ids(g, "ONELINE"), NotFound);
}

TEST_F(IdsGame, EachFileIsParsedOncePerGameWhateverTheCase) {
  Game g = make("bg");
  test::write_bytes(dir_.path(), "override/TEMP.IDS", "IDS\n7 SEVEN\n");
  const IdsTable& first = get_ids(g, "temp");
  // With the file gone, the second get_ids can succeed only from the kept table. Comparing
  // addresses shows that both spellings lead to the same object, not to an equal copy.
  std::filesystem::remove(dir_.path() + "/override/TEMP.IDS");
  EXPECT_EQ(&get_ids(g, "TEMP"), &first);
  EXPECT_EQ(ids_value_of_name(g, "Temp", "seven"), 7);
  EXPECT_EQ(&get_ids(g, "action"), &get_ids(g, "ACTION"));
}

TEST_F(IdsGame, AFailedLoadIsTriedAgain) {
  Game g = make("bg");
  // Neither a missing file nor a parse error is remembered. Once the file on disk is written or
  // corrected, the next lookup in the same Game reads it.
  EXPECT_THROW(get_ids(g, "LATER"), Failure);
  test::write_bytes(dir_.path(), "override/LATER.IDS", "IDS\n1 NOW\n");
  EXPECT_EQ(ids_name_of_value(g, "LATER", 1), "NOW");
  test::write_bytes(dir_.path(), "override/BROKEN.IDS", "IDS\n1 A(X:Y)\n");
  EXPECT_THROW(get_ids(g, "BROKEN"), ParseFailure);
  test::write_bytes(dir_.path(), "override/BROKEN.IDS", "IDS\n1 A(O:Y)\n");
  EXPECT_EQ(ids_by_value(g, "BROKEN", 1).params.size(), 1u);
}

TEST_F(IdsGame, NameOfValueFallsBackToTheDecimalNumber) {
  Game g = make("bg");
  EXPECT_EQ(ids_name_of_value(g, "EA", 255), "ENEMY");
  EXPECT_EQ(ids_name_of_value(g, "EA", -1), "-1");
  // The fallback also covers a file that does not exist. The opposite direction has no fallback,
  // so an unknown name throws.
  EXPECT_EQ(ids_name_of_value(g, "NOSUCH", 12), "12");
  EXPECT_THROW(ids_value_of_name(g, "EA", "NOBODY"), NotFound);
  EXPECT_EQ(ids_value_of_name(g, "ea", "enemy"), 255);
}

TEST_F(IdsGame, ScrambledFilesAreReadDescrambled) {
  // The entry count is compared with the readable EA of the same game, so a file that is only
  // partly descrambled would show.
  Game g = make("bg", {{"SCREA", "IDS", test::read_bytes(std::string(ORVEX_TEST_DATA) + "/ids/scrambled/EA.IDS")}});
  EXPECT_EQ(ids_name_of_value(g, "SCREA", 255), "ENEMY");
  EXPECT_EQ(get_ids(g, "SCREA").entries.size(), get_ids(g, "EA").entries.size());
}

TEST_F(IdsGame, WithSubraceSymbolFilesMayHoldParentheses) {
  Game g = make("iwd2");
  ASSERT_TRUE(g.has_subrace_ids);
  // The tokenizer depends on the file in such a game: CLASS keeps its parentheses in the name,
  // while ACTION and TRIGGER still yield parameters.
  EXPECT_EQ(ids_name_of_value(g, "CLASS", 202), "MONK(SUN SOUL,OLD ORDER)");
  EXPECT_EQ(ids_by_name(g, "ACTION", "SetGlobal").params.size(), 3u);
  EXPECT_EQ(ids_by_name(g, "trigger", "SubRace").params[1].ids_file, "SubRace");
}

TEST_F(IdsGame, WithoutSubraceEveryFileUsesSignatures) {
  // BAR has no type and colon, so a parenthesis read as the start of a signature makes the whole
  // file fail.
  Game g = make("bg", {{"PARENS", "IDS", "IDS\n3 FOO(BAR)\n"}});
  ASSERT_FALSE(g.has_subrace_ids);
  EXPECT_THROW(get_ids(g, "PARENS"), ParseFailure);
}

}  // namespace
}  // namespace orvex

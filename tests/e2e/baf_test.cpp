// Compiling BAF files from the command line against small game folders: the written
// BCS byte for byte, new strings in the written table, translations, and the reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"
#include "support_lang.h"
#include "tlk.h"
#include "util.h"
#include "util_files.h"

namespace orvex::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the compiler on small scripts in temporary game folders and compares the written BCS files,
// string tables and printed reports with exact expected text. A test writes its game and sources
// first, starts the program through run_orvex, then reads the results back from the same folder.
// Expected scripts with strings are put together from display_action_bcs inside one_block_bcs, so
// a test states just the string indexes it expects. Those indexes rest on the game's starting
// table of three entries: 1 is the welcome text, 2 is Hello, and the first new string gets 3.
const char* const attack_baf =
    "IF\n  See(Player1)\nTHEN\n  RESPONSE #100\n    Attack(NearestEnemyOf(Myself))\nEND\n";

// The BCS of attack_baf, written out by hand.
const char* const attack_bcs =
    "SC\nCR\nCO\n"
    "TR\n16411 0 0 0 0 \"\" \"\" OB\n0 0 0 0 0 0 0 21 0 0 0 0 \"\"OB\nTR\n"
    "CO\nRS\n"
    "RE\n100AC\n3OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nOB\n0 0 0 0 0 0 0 1 17 0 0 0 \"\"OB\n"
    "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n0 0 0 0 0\"\" \"\" AC\nRE\n"
    "RS\nCR\nSC\n";

// DisplayString (action 5) or DisplayStringHead (151) of a string index over the object
// with that OBJECT.IDS value (1 is Myself).
std::string display_action_bcs(int strref, int action = 5, int object = 1) {
  // The values are passed in the order they are printed, which differs from the parameter order:
  // the action number opens the block, the object goes into the eighth field of the second object,
  // and the string index follows the third object. Swapping two of them would still compile, since
  // all are int.
  return format(
      "AC\n%dOB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nOB\n0 0 0 0 0 0 0 %d 0 0 0 0 \"\"OB\n"
      "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n%d 0 0 0 0\"\" \"\" AC\n",
      action, object, strref);
}

// Wraps finished action blocks in one IF True() block (trigger 16412) with a single response of
// weight 100.
std::string one_block_bcs(const std::string& actions) {
  // The weight has no newline after it because BCS puts the first AC on the same line, giving
  // 100AC. So actions has to begin with AC and end with a newline, as display_action_bcs returns
  // it; several results can simply be joined.
  return "SC\nCR\nCO\nTR\n16412 0 0 0 0 \"\" \"\" OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\nCO\nRS\n"
         "RE\n100" +
         actions + "RE\nRS\nCR\nSC\n";
}

TlkTable read_table(const TempDir& dir, const std::string& name) {
  return read_table_file(dir.file(name));
}

TEST(BafCompile, WritesTheScriptIntoTheOutputFolderByteForByte) {
  TempDir dir;
  write_script_game(dir.path());
  dir.write("src/Attack.baf", attack_baf);
  dir.make_dir("out");
  // The result takes the source's base name with its case kept and drops the src folder:
  // src/Attack.baf becomes out/Attack.bcs.
  RunResult r = run_orvex(dir, {"--out", "out", "src/Attack.baf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR")));
  EXPECT_EQ(dir.read("out/Attack.bcs"), attack_bcs);
}

TEST(BafCompile, FilesAreCompiledInCommandLineOrder) {
  TempDir dir;
  write_script_game(dir.path());
  dir.write("a.baf", attack_baf);
  dir.write("b.baf", "IF True() THEN RESPONSE #100 DisplayString(Myself,~Hello~) END");
  // b.baf is named first on purpose: in alphabetical order a.baf would come first, and the check
  // on the two parsed lines would fail.
  RunResult r = run_orvex(dir, {"b.baf", "a.baf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("a.bcs"), attack_bcs);
  EXPECT_EQ(dir.read("b.bcs"), one_block_bcs(display_action_bcs(2)));
  EXPECT_LT(r.out.find("[b.baf] parsed"), r.out.find("[a.baf] parsed"));
}

TEST(BafCompile, NewStringsAreAppendedToTheWrittenTable) {
  TempDir dir;
  write_script_game(dir.path());
  dir.write("s.baf",
            "IF True() THEN RESPONSE #100\n"
            "  DisplayString(Myself,~Welcome, traveller.~)\n"
            "  DisplayString(Myself,~Fresh text~ [FRESH1])\n"
            "  DisplayString(Myself,~Second~)\n"
            "  DisplayString(Myself,~Fresh text~ [FRESH1])\nEND\n");
  RunResult r = run_orvex(dir, {"s.baf", "--tlkout", "new.tlk"});
  EXPECT_EQ(r.status, 0);
  // The welcome text is already entry 1 and is reused. Fresh text becomes 3 and Second becomes 4;
  // the repeated Fresh text with the same sound finds 3 again, so four actions add two entries and
  // the table ends with 3 + 2 = 5.
  EXPECT_EQ(dir.read("s.bcs"), one_block_bcs(display_action_bcs(1) + display_action_bcs(3) +
                                             display_action_bcs(4) + display_action_bcs(3)));
  const TlkTable table = read_table(dir, "new.tlk");
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(table.entry(3).text, "Fresh text");
  EXPECT_EQ(table.entry(3).sound, "FRESH1");
  EXPECT_EQ(table.entry(4).text, "Second");
  // The table the game was read from keeps its three entries, because --tlkout names another file.
  EXPECT_EQ(read_table(dir, "dialog.tlk").size(), 3u);
}

TEST(BafCompile, NewStringsWithoutAnOutputTableAreCounted) {
  TempDir dir;
  write_script_game(dir.path());
  dir.write("s.baf",
            "IF True() THEN RESPONSE #100 DisplayString(Myself,~One~) DisplayString(Myself,~Two~) "
            "DisplayString(Myself,~One~) END");
  RunResult r = run_orvex(dir, {"s.baf"});
  // The script has three string arguments but One occurs twice, so the count is of distinct new
  // strings.
  EXPECT_THAT(
      r.out,
      HasSubstr("You did not specify '--tlkout dialog.tlk', so 2 strings were not saved.\n"));
  // The new strings still get indexes 3 and 4 in the script, although no table on disk holds them.
  EXPECT_EQ(dir.read("s.bcs"),
            one_block_bcs(display_action_bcs(3) + display_action_bcs(4) + display_action_bcs(3)));
}

TEST(BafCompile, TranslationReferencesUseTheTraFiles) {
  TempDir dir;
  write_script_game(dir.path());
  dir.write("s.baf",
            "IF True() THEN RESPONSE #100 DisplayString(Myself,@1) DisplayString(Myself,@2) END");
  dir.write("first.tra", "@1 = ~Hello~\n@2 = ~Replaced later~");
  dir.write("second.tra", "@2 = ~Translated~ [TR2]\n");
  // One --transin takes both files, and a later file overrides an earlier one, so @2 is
  // Translated. Here --tlkout names the game's own table, which is replaced by the longer one.
  RunResult r =
      run_orvex(dir, {"s.baf", "--transin", "first.tra", "second.tra", "--tlkout", "dialog.tlk"});
  EXPECT_THAT(r.out, HasSubstr("[first.tra] has 2 translation strings\n"));
  EXPECT_THAT(r.out, HasSubstr("[second.tra] has 1 translation strings\n"));
  EXPECT_EQ(dir.read("s.bcs"), one_block_bcs(display_action_bcs(2) + display_action_bcs(3)));
  const TlkTable table = read_table(dir, "dialog.tlk");
  // Four entries means that one string was added: Hello was found at 2, and the overridden text of
  // @2 did not reach the table.
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table.entry(3).text, "Translated");
  EXPECT_EQ(table.entry(3).sound, "TR2");
}

TEST(BafCompile, ErrorsNameFileLineAndColumnAndWriteNothing) {
  struct Case {
    std::string text;
    std::string report;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"IF\n  Sees(Player1)\nTHEN END",
       "[bad.baf] PARSE ERROR at line 2 column 15-15\nNear Text: )\n",
       "[Sees] not found in TRIGGER.IDS"},
      {"IF\n  See(Player1)\nTHEN\n  RESPONSE #1\n    Wait(1 \xff)\nEND",
       "[bad.baf]  ERROR at line 5 column 11-11\nNear Text: \xff\n", "lexing: empty token"},
      {"IF True() THEN\n RESPONSE #1\n  DisplayString(Myself,~never closed)\nEND",
       "[bad.baf]  ERROR at line 3 column 23-23\nNear Text: ~\n", "lexing: empty token"},
      {"IF True() THEN /* a /* b */\nEND", "[bad.baf] LEXER ERROR at line 2 column ",
       "unterminated comment"},
      {"IF True() THEN RESPONSE #99999999999 END", "[bad.baf] LEXER ERROR at line 1 column 25-35\n",
       "number [99999999999] does not fit in 32 bits"},
      {"IF See(Nobody) THEN END", "[bad.baf]  ERROR at line 1 column 13-13\nNear Text: )\n",
       "[Nobody] not found in OBJECT.IDS"},
      {"IF True() THEN RESPONSE #1 DisplayString(Myself,@7) END",
       "[bad.baf] PARSE ERROR at line 1 column 48-49\nNear Text: @7\n",
       "unable to resolve translation string @7"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so the check for bad.bcs cannot see a file from an earlier one.
    TempDir dir;
    write_script_game(dir.path());
    dir.write("bad.baf", c.text);
    RunResult r = run_orvex(dir, {"bad.baf", "good.baf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr(c.report)) << c.text;
    // The same message is expected three times: indented below the position, in the line naming
    // the file that failed to load, and as the closing error of the run.
    EXPECT_THAT(r.out, HasSubstr("\t" + c.message + "\n")) << c.text;
    EXPECT_THAT(r.out, HasSubstr("ERROR: problem loading [bad.baf]: " + c.message + "\n"))
        << c.text;
    EXPECT_THAT(r.out, HasSubstr("\nERROR: " + c.message + "\n")) << c.text;
    EXPECT_FALSE(dir.exists("bad.bcs")) << c.text;
  }
}

TEST(BafCompile, RecoveredMistakesStillWriteTheScript) {
  TempDir dir;
  write_script_game(dir.path());
  // See lacks its argument and Attack has one too many. Unlike an unknown name, a wrong argument
  // count is reported and compiling goes on.
  dir.write("r.baf", "IF See() THEN RESPONSE #100 Attack(NearestEnemyOf(Myself),Player1) END");
  RunResult r = run_orvex(dir, {"r.baf"});
  EXPECT_THAT(r.out, HasSubstr("[r.baf] PARSE ERROR at line 1 column 7-7\nNear Text: )\n"
                               "\tNot enough arguments to [See]. Recovering.\n"));
  EXPECT_THAT(r.out, HasSubstr("\tToo many arguments to [Attack]. Recovering.\n"));
  EXPECT_TRUE(dir.exists("r.bcs"));
}

TEST(BafCompile, FixtureScriptsWithTheirTranslationFile) {
  TempDir dir;
  write_script_game(dir.path());
  const std::string data = std::string(ORVEX_TEST_DATA);
  dir.write("strings.baf", load_file(data + "/baf/strings.baf"));
  dir.write("guard.baf", load_file(data + "/baf/guard.baf"));
  dir.write("strings.tra", load_file(data + "/tra/strings.tra"));
  // The .tra file is given without --transin and after the scripts, yet its strings are there when
  // strings.baf is compiled.
  RunResult r = run_orvex(dir, {"guard.baf", "strings.baf", "strings.tra", "--tlkout", "out.tlk"});
  EXPECT_THAT(r.out, HasSubstr("[strings.tra] has 2 translation strings\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR")));
  EXPECT_TRUE(dir.exists("guard.bcs"));
  // Welcome without a sound is entry 1, with its sound a new entry 3; @10 is new (4).
  EXPECT_EQ(dir.read("strings.bcs"),
            one_block_bcs(display_action_bcs(1) + display_action_bcs(3, 151) +
                          display_action_bcs(4, 5, 21) + display_action_bcs(2, 151)));
  const TlkTable table = read_table(dir, "out.tlk");
  ASSERT_EQ(table.size(), 5u);
  // Text and sound are matched together: this text equals that of entry 1, but the sound WELC01
  // makes it a new entry.
  EXPECT_EQ(table.entry(3).text, "Welcome, traveller.");
  EXPECT_EQ(table.entry(3).sound, "WELC01");
  EXPECT_EQ(table.entry(4).text, "You are expected.");
  EXPECT_EQ(table.entry(4).sound, "EXPECT1");
}

}  // namespace
}  // namespace orvex::test

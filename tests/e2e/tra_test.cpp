// Translation files from the command line: loading, --testtrans, forced strings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"
#include "support_lang.h"
#include "tlk.h"
#include "util.h"

namespace orvex::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Covers the three ways a translation can resolve: @1 names string #1 directly, @3 is matched by
// its text to #2, and @4 goes through @3, which works because a.tra is loaded before b.tra. The
// text of @2 is in no entry, so it has no "is" line and is the 1 string counted as not saved.
TEST(TraFiles, TestTransReportsTranslationsOfExistingStrings) {
  TempDir dir;
  write_script_game(dir.path());
  dir.write("a.tra", "@3 = ~Hello~\n@1 = #1\n@2 = ~Not in the table~\n");
  dir.write("b.tra", "@4 = @3\n");
  RunResult r = run_orvex(dir, {"a.tra", "b.tra", "--testtrans"});
  EXPECT_THAT(r.out, HasSubstr("@1 is #1\n@3 is #2\n@4 is #2\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("@2 is")));
  EXPECT_THAT(
      r.out,
      HasSubstr("You did not specify '--tlkout dialog.tlk', so 1 strings were not saved.\n"));
}

TEST(TraFiles, ForcedStringsChangeTheWrittenTable) {
  TempDir dir;
  write_script_game(dir.path());
  // "!1" and "!2" overwrite those entries instead of adding new ones. The second takes its text
  // from string #0, hence "<NO TEXT>".
  dir.write("f.tra", "@1 = !1 ~Goodbye~ [BYE]\n@2 = !2 #0\n");
  RunResult r = run_orvex(dir, {"f.tra", "--tlkout", "out.tlk"});
  const TlkTable table = read_table_file(dir.file("out.tlk"));
  // An assertion rather than an expectation, because the lines below index the table up to entry
  // 2.
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.entry(1).text, "Goodbye");
  EXPECT_EQ(table.entry(1).sound, "BYE");
  EXPECT_EQ(table.entry(2).text, "<NO TEXT>");
}

TEST(TraFiles, MissingFilesAreSkippedAndBrokenOnesStopTheRun) {
  TempDir dir;
  write_script_game(dir.path());
  dir.write("empty.tra", "");
  dir.write("broken.tra", "@1 = ~ok~\n@2 ~no equals~\n");
  dir.write("s.baf", "IF True() THEN RESPONSE #1 NoAction() END");
  // The script comes last, so a missing s.bcs shows that the run stopped at broken.tra. The report
  // about broken.tra in turn shows that the missing and the empty file before it did not stop
  // anything.
  RunResult r = run_orvex(dir, {"missing.tra", "empty.tra", "broken.tra", "s.baf"});
  EXPECT_THAT(r.out, Not(HasSubstr("[missing.tra]")));
  EXPECT_THAT(r.out,
              HasSubstr("[broken.tra] PARSE ERROR at line 2 column 3-14\nNear Text: ~no equals~\n"
                        "\tsyntax error\n"));
  EXPECT_THAT(r.out, HasSubstr("ERROR: parsing [broken.tra]: syntax error\n"));
  EXPECT_FALSE(dir.exists("s.bcs"));
}

TEST(TraFiles, ReferencesInOneFileSeeOnlyEarlierFiles) {
  TempDir dir;
  write_script_game(dir.path());
  // Although @3 stands on the line above, a file's own entries are not yet visible while it is
  // being parsed. The same reference succeeds from a second file in
  // TestTransReportsTranslationsOfExistingStrings.
  dir.write("a.tra", "@3 = ~Hello~\n@4 = @3\n");
  RunResult r = run_orvex(dir, {"a.tra"});
  EXPECT_THAT(r.out, HasSubstr("ERROR: No translation provided for @3\n"));
  EXPECT_THAT(r.out, HasSubstr("[a.tra]  ERROR at line 2 column 6-7\nNear Text: @3\n"));
  EXPECT_THAT(r.out, HasSubstr("ERROR: parsing [a.tra]: No translation provided for @3\n"));
}

TEST(TraFiles, SelfReferringTranslationsFail) {
  TempDir dir;
  write_script_game(dir.path());
  dir.write("loop.tra", "@1 = @2\n@2 = @1\n");
  dir.write("s.baf", "IF True() THEN RESPONSE #1 DisplayString(Myself,@1) END");
  RunResult r = run_orvex(dir, {"s.baf", "--transin", "loop.tra"});
  // The number is left out of the expected text, so the test does not depend on which of the two
  // entries is reported.
  EXPECT_THAT(r.out, HasSubstr("ERROR: No translation provided for @"));
  EXPECT_FALSE(dir.exists("s.bcs"));
}

}  // namespace
}  // namespace orvex::test

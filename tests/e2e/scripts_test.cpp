#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"
#include "support_game.h"
#include "support_scripts.h"

namespace orvex::test {
namespace {

using testing::HasSubstr;
using testing::Not;

std::string bcs_fixture(const std::string& name) {
  return test::read_bytes(std::string(ORVEX_TEST_DATA) + "/bcs/" + name);
}

// A creature, item or spell whose name is the string reference at offset.
std::string named_resource(const std::string& signature, size_t offset, int32_t strref) {
  std::string bytes = signature + std::string(offset - signature.size(), '\0') + test::le32(strref);
  return bytes + std::string(64, '\0');
}

const char* const in_game_script =
    "SC\nCR\nCO\nTR\n16419 0 0 0 0 \"\" \"\" OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\nCO\nRS\nRS\nCR\nSC\n";

// A game of the second kind (no SUBRACE.IDS) or the third (with it), with an item, a
// creature and a script inside its archive.
void write_game(const TempDir& dir, const std::string& ids_set) {
  test::write_script_game(dir.path(), test::ids_fixture(ids_set),
                                  {{"SWORD", "ITM", named_resource("ITM V1  ", 12, 1)},
                                   {"OGRE01", "CRE", named_resource("CRE V1.0", 12, 2)},
                                   {"INGAME", "BCS", in_game_script}},
                                  {"zero", "Long\r\nSword", "Ogre"});
}

TEST(ScriptsCommandLine, DecompilesScriptsWithComments) {
  TempDir dir;
  write_game(dir, "bg");
  dir.write("scripts/Sample.bcs", bcs_fixture("SAMPLE.BCS"));
  dir.make_dir("out");
  // One script is a loose file and the other exists only in the game's archive. Both results go to
  // the --out folder under the name as typed, without the source folder and with the extension
  // BAF.
  RunResult r = run_orvex(dir, {"--out", "out", "scripts/Sample.bcs", "ingame.bcs"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR")));
  EXPECT_EQ(dir.read("out/Sample.BAF"), bcs_fixture("SAMPLE.BAF"));
  EXPECT_EQ(dir.read("out/ingame.BAF"), "IF\n  True()\nTHEN\nEND\n\n");
}

TEST(ScriptsCommandLine, NocomLeavesOutEveryComment) {
  TempDir dir;
  write_game(dir, "bg");
  dir.write("Sample.BS", bcs_fixture("SAMPLE.BCS"));
  // The same bytes are accepted under the extension BS, and without --out the result lands in the
  // current folder.
  RunResult r = run_orvex(dir, {"--nocom", "Sample.BS"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("Sample.BAF"), bcs_fixture("SAMPLE-nocom.BAF"));
}

TEST(ScriptsCommandLine, GamesWithSubraceReadBothObjectForms) {
  TempDir dir;
  write_game(dir, "iwd2");
  dir.write("SAMPLE13.BCS", bcs_fixture("SAMPLE13.BCS"));
  dir.write("SAMPLE.BCS", bcs_fixture("SAMPLE.BCS"));
  RunResult r = run_orvex(dir, {"--nocom", "SAMPLE13.BCS", "SAMPLE.BCS"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("SAMPLE13.BAF"), bcs_fixture("SAMPLE13.BAF"));
  // SAMPLE.BCS has an expected text of its own here, because the same script is printed
  // differently once the game has a SUBRACE.IDS.
  EXPECT_EQ(dir.read("SAMPLE.BAF"), bcs_fixture("SAMPLE-subrace.BAF"));
}

// The run goes on after a script that fails, and ends with status 1.
TEST(ScriptsCommandLine, EachFailingScriptIsReportedAndTheRunGoesOn) {
  TempDir dir;
  write_game(dir, "bg");
  dir.write("broken.bcs", "SC\nCR\nob\n");
  dir.write("unknown.bcs",
            "SC\nCR\nCO\nTR\n16419 0 0 0 0 \"\" \"\" OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\nCO\nRS\nRE\n100"
            "AC\n999OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nOB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n"
            "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n0 0 0 0 0\"\" \"\" AC\nRE\nRS\nCR\nSC\n");
  RunResult r = run_orvex(dir, {"broken.bcs", "missing.bcs", "unknown.bcs", "ingame.bcs"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("[broken.bcs] LEXER ERROR at line 3 column 1-2\nNear Text: ob\n\tinvalid keyword [ob]\n"));
  EXPECT_THAT(r.out, HasSubstr("ERROR: parsing [broken.bcs]: invalid keyword [ob]\n"));
  EXPECT_THAT(r.out, HasSubstr("ERROR: problem handling [broken]: invalid keyword [ob]\n"));
  EXPECT_THAT(r.out, HasSubstr("ERROR: problem handling [missing]: resource [missing.BCS] not found\n"));
  EXPECT_THAT(r.out, HasSubstr("Cannot resolve action 0x3e7\n"));
  EXPECT_THAT(r.out, HasSubstr("ERROR: problem printing script [unknown.bcs]: cannot resolve action 0x3e7\n"));
  EXPECT_FALSE(dir.exists("broken.BAF"));
  EXPECT_EQ(dir.read("unknown.BAF"), "IF\n  True()\nTHEN\n  RESPONSE #100\n    ");
  EXPECT_EQ(dir.read("ingame.BAF"), "IF\n  True()\nTHEN\nEND\n\n");
}

TEST(ScriptsCommandLine, IdsFilesAreParsedOncePerRun) {
  TempDir dir;
  write_game(dir, "bg");
  dir.write("A.BCS", bcs_fixture("SAMPLE.BCS"));
  dir.write("B.BCS", bcs_fixture("SAMPLE.BCS"));
  RunResult r = run_orvex(dir, {"--log", "run.log", "A.BCS", "B.BCS"});
  EXPECT_EQ(r.status, 0);
  std::string log = dir.read("run.log");
  size_t first = log.find("[TRIGGER.IDS] parsed\n");
  ASSERT_NE(first, std::string::npos);
  // The search resumes one character after the first hit, so finding nothing means that the second
  // script used the table already parsed.
  EXPECT_EQ(log.find("[TRIGGER.IDS] parsed\n", first + 1), std::string::npos);
  EXPECT_THAT(log, HasSubstr("\n  parsing .ids files "));
  EXPECT_THAT(log, HasSubstr("\n  parsing .bcs files "));
}

TEST(ScriptsCommandLine, TheTimingsShowTheWritingOfCompiledScripts) {
  TempDir dir;
  write_game(dir, "bg");
  dir.write("A.BAF", "IF\n  True()\nTHEN\n  RESPONSE #100\n    NoAction()\nEND\n");
  RunResult r = run_orvex(dir, {"--log", "run.log", "A.BAF"});
  EXPECT_EQ(r.status, 0);
  std::string log = dir.read("run.log");
  EXPECT_THAT(log, HasSubstr("\n  parsing .baf files "));
  EXPECT_THAT(log, HasSubstr("\n  marshal BCS "));
  EXPECT_THAT(log, HasSubstr("\n  writing files "));
}

}  // namespace
}  // namespace orvex::test

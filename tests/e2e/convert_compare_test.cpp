// The comparison tools from the command line: bytes, dialogues, string tables and
// translation files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"
#include "support_dlg.h"
#include "support_game.h"

namespace orvex::test {
namespace {

using testing::EndsWith;
using testing::HasSubstr;

// Runs the comparison tools on pairs of small files and checks the patch text, reports and files
// they produce. Most runs use --nogame, so the output starts with the line from banner and can
// often be compared whole; the dialogue tests need a string table, so they write a game and check
// parts of the output. Expected results are written out by hand next to their inputs. In the
// script patch tests one patch text serves both as the expected result of making a patch and as
// the input for applying it.
std::string banner() { return "[" + orvex_binary() + "] Orvex version 139\n"; }

TEST(CompareBytes, WriteByteForEveryDifference) {
  TempDir dir;
  // The length is given because of the zero byte in the middle. It is equal in both files, and the
  // difference after it is still found, so a zero does not end the comparison.
  dir.write("a.bin", std::string("ab\0d\xf0", 5));
  dir.write("b.bin", std::string("aB\0d\x01", 5));
  RunResult r = run_orvex(dir, {"--nogame", "--cmp-from", "a.bin", "--cmp-to", "b.bin"});
  // Offsets count from 0 and the value is that of the second file: b becomes B, 66, at offset 1.
  // The comment shows the byte itself between the quotes, even an unprintable one such as 1.
  EXPECT_EQ(r.out, banner() +
                       "\t// patches to turn [a.bin] into [b.bin]\n"
                       "\tWRITE_BYTE 1 66 // 0x42 == 'B'\n"
                       "\tWRITE_BYTE 4 1 // 0x1 == '\x01'\n");
  // Equal files give the heading and no patch lines.
  r = run_orvex(dir, {"--nogame", "--cmp-from", "a.bin", "--cmp-to", "a.bin"});
  EXPECT_EQ(r.out, banner() + "\t// patches to turn [a.bin] into [a.bin]\n");
}

TEST(CompareBytes, SizesOrMissingFilesAreReported) {
  TempDir dir;
  dir.write("a.bin", "abc");
  dir.write("b.bin", "abcd");
  RunResult r = run_orvex(dir, {"--nogame", "--log", "c.log", "--cmp-from", "a.bin", "--cmp-to",
                                "b.bin", "--textout", "t.txt"});
  // With different sizes no byte patches are listed, although the first three bytes could be
  // compared.
  EXPECT_EQ(r.out, banner() + "[a.bin] is 3 bytes while [b.bin] is 4 bytes\n");
  EXPECT_THAT(dir.read("c.log"), HasSubstr("[a.bin] is 3 bytes while [b.bin] is 4 bytes\n"));
  // The size report goes to the screen and the log but not to the --textout file.
  EXPECT_EQ(dir.read("t.txt"), "");
  r = run_orvex(dir, {"--nogame", "--cmp-from", "a.bin", "--cmp-to", "none.bin"});
  EXPECT_EQ(r.out, banner() +
                       "ERROR: error loading [none.bin]\n\n"
                       "ERROR: none.bin: No such file or directory\n");
}

// ---- Dialogues --------------------------------------------------------------------------

test::DlgLayout two_states(int32_t second_say) {
  // Builds a dialogue of two states with one transition each; the first ends with a reply, the
  // second without one. Since second_say is the sole difference between two such dialogues, a
  // comparison has to find state 1 and leave out state 0.
  test::DlgLayout l;
  l.states = {{1, 0, 1, -1}, {second_say, 1, 1, -1}};
  l.transitions = {{9, 2, 0, 0, 0, "", 0}, {8, 0, 0, 0, 0, "", 0}};
  return l;
}

class CompareDialogues : public testing::Test {
 protected:
  void SetUp() override {
    // The position in this list is the string index: the old dialogue's second state says 3,
    // Well?, and the new one's says 4, which also has a sound.
    game_.male = {{7, "", 0, 0, "zero"},
                  {7, "", 0, 0, "Hello."},
                  {7, "", 0, 0, "Bye."},
                  {7, "", 0, 0, "Well?"},
                  {7, "SND", 0, 0, "What now?"}};
    game_.files = {{"override/OLD.DLG", test::dlg_bytes(two_states(3))},
                   {"override/NEW.DLG", test::dlg_bytes(two_states(4))},
                   {"dlg/ONE.DLG", test::dlg_bytes([] {
                      // A single state without transitions, to give a different state count from
                      // the two-state dialogues.
                      test::DlgLayout l;
                      l.states = {{1, 0, 0, -1}};
                      return l;
                    }())}};
    test::write_game(dir_.path(), game_);
  }
  TempDir dir_;
  test::FixtureGame game_;
};

TEST_F(CompareDialogues, ReplaceHoldsTheStatesThatDiffer) {
  // The file on disk is OLD.DLG, so the lower-case name also shows that case is ignored. The
  // loading line keeps the name as typed with the extension in capitals, while the REPLACE line
  // has it all in capitals.
  RunResult r =
      run_orvex(dir_, {"--dcmp-from", "old.dlg", "--dcmp-to", "NEW.DLG", "--textout", "diff.d"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("[old.DLG] loaded\n[NEW.DLG] loaded\n"));
  EXPECT_EQ(dir_.read("diff.d"),
            "REPLACE ~OLD~\n\n"
            "\nIF ~~ THEN BEGIN 1 // from:\n"
            "  SAY #4 /* ~What now?~ [SND] */\n"
            "  IF ~~ THEN EXIT\n"
            "END\n"
            "\nEND\n");
}

TEST_F(CompareDialogues, DifferentStateCountsEndTheRun) {
  // The second dialogue is given by its path, outside the override folder, and is reported without
  // that path. Two states against one cannot be paired, so the run ends with an error.
  RunResult r = run_orvex(dir_, {"--dcmp-from", "OLD.DLG", "--dcmp-to", "dlg/one.dlg"});
  EXPECT_THAT(r.out, EndsWith("[OLD.DLG] loaded\n[one.DLG] loaded\n"
                              "\nERROR: different number of states\n"));
}

// ---- Script patches ---------------------------------------------------------------------

constexpr const char* script_a = "IF\n  True()\nTHEN\n  RESPONSE #100\n    NoAction()\nEND\n";
constexpr const char* script_b = "IF\n  True()\nTHEN\n  RESPONSE #100\n    Wait(1)\nEND\n";
constexpr const char* patch_a_to_b =
    "@@ -1,6 +1,6 @@\n IF\n   True()\n THEN\n   RESPONSE #100\n-    NoAction()\n+    Wait(1)\n"
    " END\n";

TEST(ScriptPatches, MadeFromTwoScriptsAndAppliedToOne) {
  TempDir dir;
  dir.write("a.baf", script_a);
  dir.write("b.baf", script_b);
  RunResult r = run_orvex(dir, {"--nogame", "--bcmp-from", "a.baf", "--bcmp-to", "b.baf"});
  // The screen gets the TP2 code that would apply the patch; the patch itself goes to a file named
  // after the second script.
  EXPECT_EQ(r.out, banner() +
                       "// TP2 patch to turn a.baf into b.baf.  For example using:\n"
                       "COPY_EXISTING ~a.baf~ ~override/a.baf~\n"
                       "\tAPPLY_BCS_PATCH ~b.baf.patch~\n");
  EXPECT_EQ(dir.read("b.baf.patch"), patch_a_to_b);
  // Uses the patch file the first run has just written, so the two runs cannot change places. The
  // result goes to a.baf.new, and it has to equal script_b exactly.
  r = run_orvex(dir, {"--nogame", "--bcmp-orig", "a.baf", "--bcmp-patch", "b.baf.patch"});
  EXPECT_EQ(r.out, banner() + "Saving new file to a.baf.new\n");
  EXPECT_EQ(dir.read("a.baf.new"), script_b);
}

TEST(ScriptPatches, AppliedChangesAndFailuresAreReported) {
  TempDir dir;
  dir.write("b.baf", script_b);
  dir.write("p.patch", patch_a_to_b);
  dir.write("other.baf", "IF\n  False()\nTHEN\n  RESPONSE #1\n    Kill(Myself)\nEND\n");
  // b.baf already holds the result of the patch. The chunk is recognised as applied and gives a
  // warning, not a failure.
  RunResult r = run_orvex(dir, {"--nogame", "--bcmp-orig", "b.baf", "--bcmp-patch", "p.patch"});
  EXPECT_THAT(r.out, HasSubstr("*** CHUNK ALREADY APPLIED:\n"));
  EXPECT_THAT(r.out, EndsWith("WARNING: 1 chunks in patch file p.patch already applied.\n"
                              "File b.baf unchanged by patch p.patch.\n"));
  // No line the patch would remove is in other.baf, so its one chunk fails and no new file
  // appears. The added --string shows that the run carries on after the failure; index 0 is
  // invalid as no game table is loaded.
  r = run_orvex(
      dir, {"--nogame", "--bcmp-orig", "other.baf", "--bcmp-patch", "p.patch", "--string", "0"});
  EXPECT_THAT(r.out, HasSubstr("!!! FAILED PATCH CHUNK:\n    @@ -1,6 +1,6 @@\n"));
  EXPECT_THAT(r.out, HasSubstr("ERROR: Cannot apply patch p.patch (1 bad chunks).\n"
                               "Failed to patch file [other.baf] with patch [p.patch] : Cannot "
                               "Apply Patch\n"));
  EXPECT_THAT(r.out, EndsWith("String #0 is <Invalid Strref 0>\n"));
  EXPECT_FALSE(dir.exists("other.baf.new"));
  r = run_orvex(dir, {"--nogame", "--bcmp-from", "none.baf", "--bcmp-to", "b.baf"});
  EXPECT_THAT(r.out, EndsWith("Failed to create patch for [none.baf] to [b.baf] : resource "
                              "[none.baf] not found\n"));
}

// ---- String tables ---------------------------------------------------------------------

std::vector<TlkEntryLayout> numbered(int count, const std::string& prefix) {
  // Entry i has the prefix and i as its text, so two tables made with the same prefix agree
  // wherever both have an entry.
  std::vector<TlkEntryLayout> entries;
  for (int i = 0; i < count; ++i) entries.push_back({7, "", 0, 0, prefix + std::to_string(i)});
  return entries;
}

TEST(CompareStringTables, SetsForTheChangedTextsOfTheCommonEntries) {
  TempDir dir;
  std::vector<TlkEntryLayout> from = numbered(10, "s");
  // Entries 10 and 11 exist in the second table alone; they show up in the size warning but get no
  // STRING_SET.
  std::vector<TlkEntryLayout> to = numbered(12, "s");
  to[2].text = "changed";
  to[2].sound = "NEW";
  to[3].sound = "ONLY";  // only the texts are compared
  to[9].text = "last";
  dir.write("a.tlk", test::tlk_bytes(from));
  dir.write("b.tlk", test::tlk_bytes(to));
  RunResult r = run_orvex(dir, {"--nogame", "--tlkcmp-from", "a.tlk", "--tlkcmp-to", "b.tlk"});
  // A translation number is 1000000 plus the string index, so entry 2 becomes @1000002. The text
  // and sound come from the second table, with empty brackets where there is no sound.
  EXPECT_EQ(r.out, banner() +
                       "[a.tlk] 10 string entries\n[b.tlk] 12 string entries\n"
                       "WARNING: a.tlk has 10 entries, b.tlk has 12 entries\n"
                       "// TP2 File\n\tSTRING_SET 2 @1000002\n\tSTRING_SET 9 @1000009\n"
                       "\n// TRA File\n@1000002 = ~changed~ [NEW]\n@1000009 = ~last~ []\n");
  // Starting at 3 leaves out the change in entry 2. Entry 3 is in range but differs in its sound
  // alone, and a maximum of 40 beyond both tables does no harm, so entry 9 remains.
  r = run_orvex(dir, {"--nogame", "--tlkcmp-from", "a.tlk", "--tlkcmp-to", "b.tlk", "--min", "3",
                      "--max", "40"});
  EXPECT_THAT(r.out, EndsWith("entries\n// TP2 File\n\tSTRING_SET 9 @1000009\n"
                              "\n// TRA File\n@1000009 = ~last~ []\n"));
}

// ---- Translation files ---------------------------------------------------------------

TEST(CompareTranslations, NumbersTheSecondFileLacks) {
  TempDir dir;
  // Holds @7 twice and @2 as a reference to @1; all of them count towards the 5 strings.
  dir.write("old.tra", "@1 = ~a~ @7 = ~b~ @3 = ~c~ @7 = ~again~ @2 = @1\n");
  dir.write("new.tra", "@1 = ~a~\n@2 = ~x~\n");
  RunResult r = run_orvex(dir, {"--nogame", "--tcmp-from", "old.tra", "--tcmp-to", "new.tra"});
  // The missing numbers are sorted, not in file order, and a number defined twice is listed twice:
  // 3, 7, 7.
  EXPECT_EQ(r.out, banner() +
                       "[old.tra] parsed (5 translation strings)\n"
                       "[new.tra] parsed (2 translation strings)\n"
                       "\nStrings in [old.tra] that are not in [new.tra]:\n"
                       "       3       7       7\n\n");
  // The other way round nothing is missing, since the old file has both 1 and 2. Differing texts,
  // as for @2, do not matter.
  r = run_orvex(dir, {"--nogame", "--tcmp-from", "new.tra", "--tcmp-to", "old.tra"});
  EXPECT_THAT(r.out, EndsWith("\nAll Strings in [new.tra] are also in [old.tra]\n"));
}

TEST(CompareTranslations, FoldersFileByFile) {
  TempDir dir;
  dir.write("en/a.tra", "@1 = ~a~ @2 = ~b~\n");
  // Lies in a subfolder, which the comparison does not enter, so its name must not appear in the
  // output.
  dir.write("en/sub/x.tra", "@1 = ~not compared~\n");
  dir.write("de/a.tra", "@1 = ~A~\n");
  dir.write("en/b.tra", "@1 = ~b~\n");
  // The text is not closed, so this file cannot be parsed. That pair is skipped with a message,
  // the a.tra pair is still compared and the status stays 0.
  dir.write("de/b.tra", "@1 = ~broken\n");
  RunResult r = run_orvex(dir, {"--nogame", "--tcmp-from", "en", "--tcmp-to", "de"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("[en/a.tra] parsed (2 translation strings)\n"
                               "[de/a.tra] parsed (1 translation strings)\n"
                               "\nStrings in [en/a.tra] that are not in [de/a.tra]:\n"
                               "       2\n\n"));
  EXPECT_THAT(r.out, HasSubstr("Skipping [en/b.tra] and [de/b.tra] : invalid character [~]\n"));
  EXPECT_THAT(r.out, testing::Not(HasSubstr("x.tra")));
  r = run_orvex(dir, {"--nogame", "--tcmp-from", "fr", "--tcmp-to", "de", "--string", "1"});
  // The whole output is compared: a missing folder ends the run, so the --string request after it
  // prints nothing.
  EXPECT_EQ(r.out, banner() + "\nERROR: fr: No such file or directory\n");
}

}  // namespace
}  // namespace orvex::test

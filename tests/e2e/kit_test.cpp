// Whole-program tests of --extract-kits on a small game whose kit tables lie in
// override: the ADD_KIT text field by field, the files written to --out, and the
// failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support.h"
#include "support_game.h"
#include "support_tools.h"

namespace orvex::test {
namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

using Files = std::vector<std::pair<std::string, std::string>>;

// Kit rows and spells point at these strings by position, so the order is part of every expected
// text. BERSERKER's references 1 2 3 give berserker, Berserker and the two-line help, whose line
// break must come through unchanged.
const std::vector<std::string> male = {"zero", "berserker", "Berserker", "Help\r\ntext", "slayer"};
// Differs from the male table only at 2 and 3. The expected SAY lines carry a second text just for
// those two, while equal pairs such as slayer shrink to one.
const std::vector<std::string> female = {"zero", "berserker", "Berserkerin", "Hilfe", "slayer"};

// Rows 1 and 5 come before the start of the tests; BERSERKER is found everywhere,
// WIZARDSLAYER has a name-only LUABBR line, GHOST is in no table and its ability
// table is missing.
const char* const kitlist =
    "2DA V1.0\r\n*\r\n"
    "        LOWER MIXED HELP ABILITIES PROFICIENCY UNUSABLE CLASS\r\n"
    "1  OLDKIT 1 2 3 CLABFI02 30 0x00000000 2\r\n"
    "5  FIFTH 1 2 3 CLABFI02 30 0x00000000 2\r\n\r\n"
    "6  BERSERKER 1 2 3 CLABFI03 31 0x00004000 2\r\n"
    "7\tWIZARDSLAYER 4 4 2 CLABFI04 32 0x00008000 2\r\n"
    "8  GHOST 0 99 4 CLABMISS 33 0x00010000 6\r\n";

// KITTABLE names many race tables but only K_F_H, K_F_E and K_F_S exist here. K_F_S lists kit 6
// from a row with a single cell and K_F_E holds 0x8, and the expected texts take up neither:
// BERSERKER gets K_F_H alone and GHOST none. The file in out is there before the run starts.
Files kit_game_files(const std::string& kit_list) {
  return {
      {"override/KITLIST.2DA", kit_list},
      {"override/CLASWEAP.2DA",
       "2DA V1.0\n0\n      DAGGER SWORD\nBERSERKER 1 1\nWIZARDSLAYER  0 1\n"},
      {"override/ABCLASRQ.2DA", "2DA V1.0\n0\n   MIN_STR\nBERSERKER 15\nWIZARDSLAYER 9\n"},
      {"override/ABCLSMOD.2DA", "2DA V1.0\n0\n   STR\nBERSERKER 1\nWIZARDSLAYER 0\n"},
      {"override/ABDCDSRQ.2DA", "2DA V1.0\n0\n   MIN_STR\nBERSERKER 17\nWIZARDSLAYER 17\n"},
      {"override/ABDCSCRQ.2DA", "2DA V1.0\n0\n   MIN_STR\nBERSERKER 0\nWIZARDSLAYER 0\n"},
      {"override/ALIGNMNT.2DA", "2DA V1.0\n0\n   LG NG\nBERSERKER 1 1\nWIZARDSLAYER 1 0\n"},
      {"override/DUALCLAS.2DA", "2DA V1.0\n0\n   FIGHTER\nBERSERKER 0\nWIZARDSLAYER 1\n"},
      {"override/KITTABLE.2DA",
       "2DA V1.0\n*\n  FIGHTER MAGE THIEF CLERIC DRUID RANGER PALADIN\n"
       "HUMAN K_F_H K_M_H K_T_H K_C_H K_D_H K_R_H K_P_H\n"
       "ELF K_F_E K_M_E K_T_E K_C_E K_D_E K_R_E K_P_E\n"
       "SHORT K_F_S\n"},
      {"override/K_F_H.2DA", "2DA V1.0\n0\n   KITS\n0 6\n1 7\n"},
      {"override/K_F_E.2DA", "2DA V1.0\n0\n   KITS\n0 7\nX Y\n1 0x8\n"},
      {"override/K_F_S.2DA", "2DA V1.0\n0\n   KITS\n0 6\n"},
      {"override/WEAPPROF.2DA",
       "2DA V1.0\n0\n   ID NAME_REF BERSERKER WIZARDSLAYER\n"
       "LARGE_SWORD 89 100 2 1\nSMALL_SWORD 90 101 1 0\n"},
      {"override/25STWEAP.2DA",
       "2DA V1.0\n0\n   BERSERKER WIZARDSLAYER\nPROFICIENCY 89 90\nSTYLE $ 3\n"},
      {"override/LUABBR.2DA", "2DA V1.0\n0\n   ABBREV\nBERSERKER  Fi0B\nWIZARDSLAYER\n"},
      {"override/CLABFI03.2DA", "2DA V1.0\n****\n  1 2\nABILITY1 AP_SPCL321 GA_X\n"},
      {"override/CLABFI04.2DA", "2DA V1.0\n****\n  1 2\nABILITY1 GA_SPCL131 AP_SPCL321\n"},
      {"override/clabfi01.2da", "2DA V1.0\n****\n  1\nABILITY1 ****\n"},
      {"override/SPCL321.SPL", item_bytes("SPL V1  ", {}, {{8, 4}})},
      {"out/keep.txt", "x"},
  };
}

// Tests that damage a row pass their own list. Those that change another table build the game
// themselves, because this helper always writes the full set.
void write_kit_game(const TempDir& dir, const std::string& kit_list = kitlist) {
  test::write_game(dir.path(), test::tools_game(male, kit_game_files(kit_list), &female));
}

const std::string separator =
    "\n\n/**************************************************************************/\n\n";

// Whole-row tables are copied as lines, while WEAPPROF and 25STWEAP are read down the kit's
// column. The cells 2 and 1 under BERSERKER in WEAPPROF become "2  1", and a cell that is no
// number, the $ of STYLE, passes through as it stands.
const std::string berserker =
    "ADD_KIT ~BERSERKER~\n"
    "~BERSERKER 1 1~\n"
    "~BERSERKER 2  1 ~\n"
    "~BERSERKER 15~\n~BERSERKER 1~\n~BERSERKER 17~\n~BERSERKER 0~\n~BERSERKER 1 1~\n"
    "~BERSERKER 0~\n"
    "~out/CLABFI03.2DA~\n"
    "~ K_F_H ~\n"
    "~0x00004000 2~\n"
    "~Fi0B~\n"
    "~ 89  $ ~\n"
    "SAY ~berserker~\nSAY ~Berserker~ ~Berserkerin~\nSAY ~Help\r\ntext~ ~Hilfe~\n" +
    separator;

// The two blanks after the name in the CLASWEAP row are kept, so lines are copied and not rebuilt
// from their words. References 4 4 2 show that one string may serve two fields.
const std::string wizardslayer =
    "ADD_KIT ~WIZARDSLAYER~\n"
    "~WIZARDSLAYER  0 1~\n"
    "~WIZARDSLAYER 1  0 ~\n"
    "~WIZARDSLAYER 9~\n~WIZARDSLAYER 0~\n~WIZARDSLAYER 17~\n~WIZARDSLAYER 0~\n"
    "~WIZARDSLAYER 1 0~\n~WIZARDSLAYER 1~\n"
    "~out/CLABFI04.2DA~\n"
    "~ K_F_E  K_F_H ~\n"
    "~0x00008000 2~\n"
    "~Fi0~\n"
    "~ 90  3 ~\n"
    "SAY ~slayer~\nSAY ~slayer~\nSAY ~Berserker~ ~Berserkerin~\n" +
    separator;

// Stands in the kit text wherever a table has no line for the kit.
const std::string marker = "~!XXX YOU MUST FIX ME XXX!~\n";

// Seven row tables lack GHOST, giving one marker before the WEAPPROF field and six after it. The
// two column fields have no marker: one keeps the bare name, the other is empty. YOU is the second
// word of the marker, the place where a found LUABBR line has its abbreviation. Reference 99 lies
// past the five strings.
const std::string ghost = "ADD_KIT ~GHOST~\n" + marker + "~GHOST~\n" + marker + marker + marker +
                          marker + marker + marker +
                          "~out/CLABMISS.2DA~\n"
                          "~~\n"
                          "~0x00010000 6~\n"
                          "~YOU~\n"
                          "~~\n"
                          "SAY ~zero~\nSAY <Invalid Strref 99>\nSAY ~slayer~\n" +
                          separator;

// The message is repeated because each table lookup that fails reports on its own.
std::string cannot_find(const std::string& name, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += "Kit.extract: cannot find line starting with ~" + name + "~\n";
  return out;
}

TEST(KitExtraction, EveryFieldOfEachKitAboveTheStart) {
  TempDir dir;
  write_kit_game(dir);
  RunResult r = run_orvex(dir, {"--extract-kits", "5", "--out", "out", "--textout", "kits.tp2"});
  EXPECT_EQ(r.status, 0);
  std::string tp2 = dir.read("kits.tp2");
  // Text from the first COPY on belongs to the automated spells and is left out here. If there
  // were none, find would give npos and substr the whole text.
  EXPECT_EQ(tp2.substr(0, tp2.find("\nCOPY")), berserker + wizardslayer + ghost);
  // One unbroken substring also fixes the order: seven failed row lookups, then the missing
  // ability table, then the failed LUABBR lookup.
  EXPECT_THAT(r.out, HasSubstr("Kit.extract: Processing BERSERKER\n"
                               "Kit.extract: Processing WIZARDSLAYER\n"
                               "Kit.extract: Processing GHOST\n" +
                               cannot_find("GHOST", 7) +
                               "\nERROR locating resource:\nResource [CLABMISS.2DA] not found in "
                               "KEY file:\n\t[./chitin.key]\n" +
                               cannot_find("GHOST", 1)));
  EXPECT_THAT(r.out, Not(HasSubstr("OLDKIT")));
  EXPECT_THAT(r.out, Not(HasSubstr("FIFTH")));
}

TEST(KitExtraction, AbilityTablesAndTheirSpellsGoToTheOutputFolderThenAutomate) {
  TempDir dir;
  write_kit_game(dir);
  RunResult r = run_orvex(dir, {"--extract-kits", "5", "--out", "out", "--textout", "kits.tp2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.list("out"), (std::vector<std::string>{"CLABFI03.2DA", "CLABFI04.2DA",
                                                       "CLABMISS.2DA", "SPCL321.SPL", "keep.txt"}));
  EXPECT_EQ(dir.read("out/CLABFI03.2DA"), "2DA V1.0\n****\n  1 2\nABILITY1 AP_SPCL321 GA_X\n");
  // The missing table is replaced by the content of clabfi01.2da, which the fixture stores under a
  // lower-case name.
  EXPECT_EQ(dir.read("out/CLABMISS.2DA"), "2DA V1.0\n****\n  1\nABILITY1 ****\n");
  EXPECT_EQ(dir.read("out/SPCL321.SPL"), item_bytes("SPL V1  ", {}, {{8, 4}}));
  // SPCL131 is granted but not in the game: its lookup is reported and nothing written.
  EXPECT_THAT(r.out, HasSubstr("Resource [SPCL131.SPL] not found in KEY file:"));
  // Both kits name SPCL321, yet its block directly follows the last separator and ends the text,
  // so it appears once. Unlike the kit strings, the name is written twice although both texts are
  // equal.
  EXPECT_THAT(dir.read("kits.tp2"),
              EndsWith(separator + copy_line("out/SPCL321.SPL", "SPCL321.SPL") +
                       "  SAY NAME1 ~slayer~ ~slayer~\n"));
  // The pass covers the whole output folder, including the file that was there before the run.
  for (const char* other :
       {"out/CLABFI03.2DA", "out/CLABFI04.2DA", "out/CLABMISS.2DA", "out/keep.txt"})
    EXPECT_THAT(r.out, HasSubstr("Not automating [" + std::string(other) + "]\n"));
}

TEST(KitExtraction, ADamagedRowIsReportedAndEndsTheRunWithStatusOneAfterItsEnd) {
  TempDir dir;
  std::string damaged = kitlist;
  // Only the MIXED reference is spoiled. LOWER before it is still valid, which is why one SAY line
  // gets written.
  damaged.replace(damaged.find("4 4 2"), 5, "4 x 2");
  write_kit_game(dir, damaged);
  // A second job on the same command line; its output would contain "has effects".
  dir.write("a.itm", item_bytes("ITM V1  ", {}));
  RunResult r = run_orvex(dir, {"--extract-kits", "5", "--out", "out", "--textout", "kits.tp2",
                                "--log", "kits.log", "a.itm"});
  EXPECT_EQ(r.status, 1);
  std::string report =
      "\nKit.extract: ~7\tWIZARDSLAYER 4 x 2 CLABFI04 32 0x00008000 2~\n"
      "\t[x] is not a decimal number\n\n";
  EXPECT_THAT(r.out, EndsWith("Kit.extract: Processing WIZARDSLAYER\n" + report));
  std::string log = dir.read("kits.log");
  EXPECT_THAT(log, HasSubstr(report));
  EXPECT_THAT(log, HasSubstr("\t\tOrvex Timings\n"));
  // The rows before stay written, the row itself up to its damage; no spell is copied,
  // nothing automated and no later job done.
  EXPECT_EQ(dir.read("kits.tp2"),
            berserker + wizardslayer.substr(0, wizardslayer.find("SAY")) + "SAY ~slayer~\n");
  // CLABFI04 is present because a row's ability table is written before its strings. CLABMISS is
  // absent since GHOST's row is not reached, and SPCL321 since spells wait until the rows are
  // done.
  EXPECT_EQ(dir.list("out"),
            (std::vector<std::string>{"CLABFI03.2DA", "CLABFI04.2DA", "keep.txt"}));
  EXPECT_THAT(r.out, Not(HasSubstr("has effects")));
}

TEST(KitExtraction, AShortLineInAKitColumnDamagesTheRow) {
  TempDir dir;
  Files files = kit_game_files(kitlist);
  test::FixtureGame game = test::tools_game(male, files, &female);
  // The list now names this table twice, and the expected error depends on the later entry being
  // the one on disk.
  game.files.emplace_back("override/25STWEAP.2DA",
                          "2DA V1.0\n0\n   BERSERKER WIZARDSLAYER\nPROFICIENCY 89 90\nSTYLE\n");
  test::write_game(dir.path(), game);
  RunResult r = run_orvex(dir, {"--extract-kits", "5", "--out", "out"});
  EXPECT_EQ(r.status, 1);
  // Without --textout the kit text goes to the standard output, so it breaks off right after the
  // abbreviation, the field before the 25STWEAP column. Column 0 is the row name, so BERSERKER is
  // column 1, which a line of just STYLE lacks.
  EXPECT_THAT(r.out, EndsWith("~Fi0B~\n"
                              "\nKit.extract: ~6  BERSERKER 1 2 3 CLABFI03 31 0x00004000 2~\n"
                              "\tno column 1 for [BERSERKER] in line ~STYLE~\n\n"));
}

// Ability-table names come from the game's kit list: one that would lead out of the
// output folder is no resource name.
TEST(KitExtraction, AnAbilityTableNamedWithAPathDamagesTheRow) {
  TempDir dir;
  std::string damaged = kitlist;
  damaged.replace(damaged.find("CLABFI03"), 8, "../CLABFI03");
  write_kit_game(dir, damaged);
  RunResult r = run_orvex(dir, {"--extract-kits", "5", "--out", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, EndsWith("\nKit.extract: ~6  BERSERKER 1 2 3 ../CLABFI03 31 0x00004000 2~\n"
                              "\t[../CLABFI03] is not a resource name\n\n"));
  // Joined to the output folder, the name would land here, in the game folder itself.
  EXPECT_FALSE(dir.exists("CLABFI03.2DA"));
}

TEST(KitExtraction, AMissingGameTableIsAnErrorOfTheRun) {
  TempDir dir;
  Files files = kit_game_files(kitlist);
  std::erase_if(files, [](const auto& f) { return f.first == "override/DUALCLAS.2DA"; });
  test::write_game(dir.path(), test::tools_game(male, files, &female));
  RunResult r = run_orvex(dir, {"--extract-kits", "5", "--out", "out"});
  EXPECT_EQ(r.status, 1);  // the run ended with an error
  // Comparing the entire output shows that no "Processing" line comes first: the shared tables are
  // needed before any kit is begun. A missing ability table, by contrast, lets the run go on and
  // end with status 0.
  EXPECT_EQ(r.out, test::game_loaded(male.size(), true) +
                       "\nERROR locating resource:\nResource [DUALCLAS.2DA] not found in KEY "
                       "file:\n\t[./chitin.key]\n\nERROR: resource [DUALCLAS.2DA] not found\n");
}

}  // namespace
}  // namespace orvex::test

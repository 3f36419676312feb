// Whole-program tests of the effect listing: --list-eff and ITM, SPL and EFF arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"
#include "support_game.h"
#include "support_tools.h"

namespace orvex::test {
namespace {


// Each test writes a game folder of crafted resources, runs the program on it and compares the
// exact text printed. Failures come in two kinds: a malformed ITM or SPL costs two error lines and
// the run carries on to status 0, while an EFF with the wrong signature, an opcode without a name
// or a missing resource ends it with status 1. These three texts are the game's strings, so
// references 0 to 2 resolve and 3 is the first that does not.
const std::vector<std::string> texts = {"zero", "one", "two\nlines"};

void write_game(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& files) {
  test::FixtureGame g = tools_game(texts, files);
  // Only string 1 has a sound, so one listing shows both forms of the line: with [SND] for #1 and
  // without it for #2.
  g.male[1].sound = "SND";
  test::write_game(dir.path(), g);
}

// Printed below the heading of an item with a wrong signature. The other ITM failures end with the
// same second line but have their own first line.
const std::string broken_item =
    "ERROR: not a valid SPL/ITM file (wrong sig)\n"
    "ERROR: Problem Listing Effects (perhaps not a BG2 resource?)\n";

TEST(EffectListing, EachOpcodeByNameWithStringsAndImmunities) {
  TempDir dir;
  // Each triple is an opcode and its two parameters. Opcode 139 takes its string reference from
  // the first, 101 the opcode it blocks from the second, so 25 prints Poison. 319 is still listed,
  // as hexadecimal 13F, whereas 320 ends the run in a later test.
  write_game(
      dir, {{"override/SWORD.ITM",
             item_bytes(
                 "ITM V1  ",
                 {{0, 0, 0}, {101, 0, 25}, {139, 1, 0}, {139, 2, 0}, {139, 3, 0}, {319, 0, 0}})}});
  RunResult r = run_orvex(dir, {"--list-eff", "sword.itm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, game_loaded(3) +
                       "[sword.itm] has effects:\n"
                       "\tBonus to AC\n"
                       "\tImmunity to effect (Poison)\n"
                       "\tDisplay string ~one~ [SND] #1\n"
                       "\tDisplay string ~two\nlines~ #2\n"
                       "\tDisplay string <Invalid Strref 3> #3\n"
                       "\tUnknown (13F)\n");
}

TEST(EffectListing, EffectBlocksRunToTheEndOfTheFile) {
  TempDir dir;
  std::string none = item_bytes("SPL V1  ", {});
  std::string one = item_bytes("SPL V1  ", {{12, 0, 0}});
  // An effect takes 48 bytes, and the count is the number of bytes after the effects' offset
  // divided by 48. In short.spl 47 / 48 gives 0. In past.spl the offset stored at 0x6A lies 47
  // bytes beyond the end, and -47 / 48 also truncates to 0, so nothing is listed and nothing
  // fails.
  write_game(dir, {{"none.spl", none},
                   {"short.spl", none + std::string(47, '\0')},
                   {"one.spl", one},
                   {"past.spl", item_bytes("SPL V1  ", {}, {{0x6A, 0x72 + 47}})}});
  RunResult r = run_orvex(dir, {"none.spl", "short.spl", "one.spl", "past.spl"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, game_loaded(3) +
                       "[none.spl] has effects:\n[short.spl] has effects:\n"
                       "[one.spl] has effects:\n\tDamage\n[past.spl] has effects:\n");
}

TEST(EffectListing, UnreadableItemsGiveTheTwoLineErrorAndTheRunGoesOn) {
  TempDir dir;
  // The bad files fail at different steps: v11.itm at its signature, cut.itm because its 8 + 50 =
  // 58 bytes do not reach the field at 0x6A (106), and far.itm because its effects start at 114 +
  // 48 = 162, so (114 - 162) / 48 = -1. good.itm comes last to show that the run goes on.
  write_game(dir, {{"v11.itm", item_bytes("ITM V1.1", {{0, 0, 0}})},
                   {"cut.itm", std::string("ITM V1  ") + std::string(50, '\0')},
                   {"far.itm", item_bytes("ITM V1  ", {}, {{0x6A, 0x72 + 48}})},
                   {"good.itm", item_bytes("ITM V1  ", {{1, 0, 0}})}});
  RunResult r = run_orvex(dir, {"v11.itm", "cut.itm", "far.itm", "good.itm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, game_loaded(3) + "[v11.itm] has effects:\n" + broken_item +
                       "[cut.itm] has effects:\n"
                       "ERROR: read of 4 bytes at offset 106 is outside the 58 bytes of data\n"
                       "ERROR: Problem Listing Effects (perhaps not a BG2 resource?)\n"
                       "[far.itm] has effects:\n"
                       "ERROR: negative effect count -1 (effects at offset 162 of 114 bytes)\n"
                       "ERROR: Problem Listing Effects (perhaps not a BG2 resource?)\n"
                       "[good.itm] has effects:\n\tAttacks per 2 round bonus\n");
}

TEST(EffectListing, AnOpcodeWithoutANameEndsTheRunAfterTheLinesBeforeIt) {
  TempDir dir;
  // In bad.spl the effect after 320 is not reached, nor is later.spl. In imm.spl 320 is the opcode
  // blocked, not the effect's own, and that ends the run too.
  write_game(dir, {{"bad.spl", item_bytes("SPL V1  ", {{12, 0, 0}, {320, 0, 0}, {1, 0, 0}})},
                   {"imm.spl", item_bytes("SPL V1  ", {{101, 0, 320}})},
                   {"later.spl", item_bytes("SPL V1  ", {{1, 0, 0}})}});
  // With --textout the listing goes to the file while the error stays in the output, so the file
  // shows what was written before the run stopped.
  RunResult r = run_orvex(dir, {"--textout", "fx.txt", "bad.spl", "later.spl"});
  EXPECT_EQ(r.status, 1);  // the run ended with an error
  EXPECT_EQ(r.out, game_loaded(3) + "\nERROR: unknown effect opcode 320\n");
  EXPECT_EQ(dir.read("fx.txt"), "[bad.spl] has effects:\n\tDamage\n");

  RunResult immunity = run_orvex(dir, {"imm.spl"});
  EXPECT_EQ(immunity.out,
            game_loaded(3) + "[imm.spl] has effects:\n\nERROR: unknown effect opcode 320\n");
}

TEST(EffectListing, EffectFilesHoldOneEffect) {
  TempDir dir;
  write_game(dir, {{"override/STR.EFF", eff_bytes({139, 2, 0})},
                   {"override/ALSO.EFF", eff_bytes({101, 0, 3})},
                   {"override/OLD.EFF", eff_bytes({0, 0, 0}, "EFF V1.0")}});
  // Headings keep the case typed here, whatever the case of the file. The last argument is a valid
  // resource, so its absence from the output shows that old.eff stopped the run.
  RunResult r = run_orvex(dir, {"STR.EFF", "also.eff", "old.eff", "str.eff"});
  EXPECT_EQ(r.status, 1);  // the run ended with an error
  EXPECT_EQ(r.out, game_loaded(3) +
                       "[STR.EFF] has effects:\n\tDisplay string ~two\nlines~ #2\n"
                       "[also.eff] has effects:\n\tImmunity to effect (Berserk)\n"
                       "[old.eff] has effects:\n"
                       "\nERROR: not a valid EFF v2.0 file (wrong sig)\n");
}

TEST(EffectListing, OptionResourcesComeFirstLastOptionFirstThenArguments) {
  TempDir dir;
  std::string item = item_bytes("ITM V1  ", {});
  write_game(dir, {{"override/A.ITM", item},
                   {"override/B.ITM", item},
                   {"override/C.ITM", item},
                   {"override/D.ITM", item}});
  // The options give b then d, listed as d, b. The plain arguments a and c follow in their own
  // order, although a.itm stands first on the command line.
  RunResult r = run_orvex(dir, {"a.itm", "--list-eff", "b.itm", "c.itm", "--list-eff", "d.itm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, game_loaded(3) +
                       "[d.itm] has effects:\n[b.itm] has effects:\n[a.itm] has effects:\n"
                       "[c.itm] has effects:\n");
}

TEST(EffectListing, AMissingResourceIsReportedAndEndsTheRun) {
  TempDir dir;
  write_game(dir, {{"override/HERE.ITM", item_bytes("ITM V1  ", {})}});
  // The lookup fails before a heading is printed, unlike a malformed item, and here.itm is not
  // reached.
  RunResult r = run_orvex(dir, {"--list-eff", "gone.itm", "here.itm"});
  EXPECT_EQ(r.status, 1);  // the run ended with an error
  EXPECT_EQ(r.out, game_loaded(3) +
                       "\nERROR locating resource:\nResource [GONE.ITM] not found in KEY file:\n"
                       "\t[./chitin.key]\n\nERROR: resource [GONE.ITM] not found\n");
}

}  // namespace
}  // namespace orvex::test

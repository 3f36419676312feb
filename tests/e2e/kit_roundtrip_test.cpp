// The text that --extract-kits writes is a TP2 component: installed on a game without
// the kit, it adds the kit back, and extracting again from that game gives the same
// text and files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support.h"
#include "support_game.h"
#include "support_tools.h"

namespace orvex {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

const std::vector<std::string> male = {"zero",   "berserker", "Berserker",     "Rage.",
                                       "newkit", "Newkit",    "New kit help.", "Roar"};

// A game whose tables hold the kit BERSERKER (row 1) and, with the new kit, NEWKIT
// (row 2) as a mod would have added it.
Files game_tables(bool with_new_kit) {
  auto kit = [with_new_kit](const std::string& line) {
    return with_new_kit ? line + "\r\n" : std::string();
  };
  std::string weapprof = "2DA V1.0\r\n0\r\n  ID NAME_REF BERSERKER" +
                         std::string(with_new_kit ? " NEWKIT" : "") + "\r\n";
  for (int i = 0; i < 4; ++i)
    weapprof += "PROF" + std::to_string(i) + " " + std::to_string(89 + i) + " 100 " +
                std::to_string(i % 3) + (with_new_kit ? " " + std::to_string((i + 1) % 3) : "") +
                "\r\n";
  std::string stweap = "2DA V1.0\r\n0\r\n                    BERSERKER           " +
                       std::string(with_new_kit ? "NEWKIT              " : "") +
                       "\r\nPROFICIENCY         89                  " +
                       std::string(with_new_kit ? "90                  " : "") +
                       "\r\nSTYLE               1                   " +
                       std::string(with_new_kit ? "3                   " : "") + "\r\n";
  return {
      {"override/KITLIST.2DA",
       "2DA V1.0\r\n*\r\nROWNAME LOWER MIXED HELP ABILITIES PROFICIENCY UNUSABLE CLASS\r\n"
       "1  BERSERKER 1 2 3 CLABFI02 3 0x00004000 2\r\n" +
           kit("2  NEWKIT 4 5 6 NEWKIT 4 0x00008000 2")},
      {"override/CLASWEAP.2DA",
       "2DA V1.0\r\n0\r\n  DAGGER SWORD\r\nBERSERKER 1 1\r\n" + kit("NEWKIT 0 1")},
      {"override/WEAPPROF.2DA", weapprof},
      {"override/ABCLASRQ.2DA",
       "2DA V1.0\r\n0\r\n  MIN_STR\r\nBERSERKER 15\r\n" + kit("NEWKIT 12")},
      {"override/ABCLSMOD.2DA", "2DA V1.0\r\n0\r\n  STR\r\nBERSERKER 0\r\n" + kit("NEWKIT 1")},
      {"override/ABDCDSRQ.2DA",
       "2DA V1.0\r\n0\r\n  MIN_STR\r\nBERSERKER 17\r\n" + kit("NEWKIT 16")},
      {"override/ABDCSCRQ.2DA", "2DA V1.0\r\n0\r\n  MIN_STR\r\nBERSERKER 0\r\n" + kit("NEWKIT 3")},
      {"override/ALIGNMNT.2DA",
       "2DA V1.0\r\n0\r\n  LG NG\r\nBERSERKER 1 1\r\n" + kit("NEWKIT 0 1")},
      {"override/DUALCLAS.2DA", "2DA V1.0\r\n0\r\n  FIGHTER\r\nBERSERKER 0\r\n" + kit("NEWKIT 1")},
      {"override/KITTABLE.2DA",
       "2DA V1.0\r\n*\r\n  FIGHTER MAGE THIEF CLERIC DRUID RANGER PALADIN\r\n"
       "HUMAN K_F_H K_M_H K_T_H K_C_H K_D_H K_R_H K_P_H\r\n"},
      {"override/K_F_H.2DA", "2DA V1.0\r\n0\r\n  KITS\r\n0 1\r\n" + kit("1  2")},
      {"override/K_T_H.2DA", "2DA V1.0\r\n0\r\n  KITS\r\n0 1\r\n"},
      {"override/LUABBR.2DA",
       "2DA V1.0\r\n0\r\n  ABBREV\r\nBERSERKER Fi0B\r\n" + kit("NEWKIT     Nk0")},
      {"override/25STWEAP.2DA", stweap},
      {"override/CLABFI02.2DA", "2DA V1.0\r\n****\r\n  1\r\nABILITY1 ****\r\n"},
  };
}

// The ability table of the new kit and the spell it grants.
Files new_kit_files() {
  return {{"override/NEWKIT.2DA", "2DA V1.0\r\n****\r\n  1 2\r\nABILITY1 GA_SPNEW01 ****\r\n"},
          {"override/SPNEW01.SPL", test::item_bytes("SPL V1  ", {{139, 7, 0}}, {{8, 4}})}};
}

test::FixtureGame kit_game(const Files& files) { return test::tools_game(male, files); }

// The kit text of --extract-kits 1 (all kits after BERSERKER) run in dir.
std::string extract_after_first_kit(const test::TempDir& dir) {
  test::RunResult r =
      test::run_orvex(dir, {"--extract-kits", "1", "--out", "out", "--textout", "kit.tp2"});
  EXPECT_EQ(r.status, 0) << r.out;
  return dir.read("kit.tp2");
}

// Installs the text as the one component of a TP2 file in the game folder dir.
void install_as_component(const test::TempDir& dir, const std::string& component_text) {
  dir.make_dir("backup");  // a mod ships its backup folder
  dir.write("newkit.tp2", "BACKUP ~backup~\nAUTHOR ~me~\nBEGIN ~kit~\n" + component_text);
  test::RunResult r = test::run_orvex(dir, {"--yes", "newkit.tp2"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, testing::HasSubstr("SUCCESSFULLY INSTALLED"));
  EXPECT_THAT(r.out, testing::Not(testing::HasSubstr("ERROR"))) << r.out;
  // The kit's strings are all in the table already: none is added.
  EXPECT_THAT(r.out, testing::Not(testing::HasSubstr("strings were not saved")));
}

TEST(KitRoundTrip, TheExtractedTextAddsTheKitBackToAGameWithoutIt) {
  test::TempDir source;
  Files with_kit = game_tables(true);
  for (auto& f : new_kit_files()) with_kit.push_back(f);
  test::write_game(source.path(), kit_game(with_kit));
  source.make_dir("out");
  std::string text = extract_after_first_kit(source);
  ASSERT_THAT(text, testing::StartsWith("ADD_KIT ~NEWKIT~\n"));

  test::TempDir target;
  test::write_game(target.path(), kit_game(game_tables(false)));
  std::filesystem::copy(source.file("out"), target.file("out"));
  install_as_component(target, text);

  EXPECT_THAT(target.read("override/KITLIST.2DA"),
              testing::HasSubstr("\r\n2  NEWKIT 4 5 6 NEWKIT 3 0x00008000 2\r\n"));
  EXPECT_EQ(extract_after_first_kit(target), text);
  for (const std::string& name : source.list("out"))
    EXPECT_EQ(target.read("out/" + name), source.read("out/" + name)) << name;
  EXPECT_EQ(target.read("override/NEWKIT.2DA"), source.read("override/NEWKIT.2DA"));
}

}  // namespace
}  // namespace orvex

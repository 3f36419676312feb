// Whole-program tests of --automate: the COPY and SAY lines per file type, the minimum,
// and the files passed over or reported.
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

using testing::HasSubstr;

// The position in the list is the string index that the records refer to.
const std::vector<std::string> male = {"zero", "one", "two", "three", "four", "five"};
// Differs from the male list at 1 and 3 alone. Where the two agree, both texts are still expected,
// as in ~two~ ~two~.
const std::vector<std::string> female = {"zero", "une", "two", "trois", "four", "five"};

TEST(Automate, CopyLinePadsBothNamesToThirtyCharacters) {
  TempDir dir;
  // The pairs are byte offset and value: the string index at offset 12 of a store is the one shown
  // as NAME2.
  test::write_game(dir.path(),
                      tools_game(male, {{"mod/a.sto", record_bytes("STORV1.0", 160, {{12, 1}})},
                                        {"mod/store-with-a-long-name.sto",
                                         record_bytes("STORV1.0", 160, {{12, 2}})}}));
  RunResult r = run_orvex(dir, {"--automate", "mod", "--automate-min", "0"});
  EXPECT_EQ(r.status, 0);
  // The tildes count towards the width: ~mod/a.sto~ has 11 characters and gets 19 spaces, then one
  // more separates the columns.
  EXPECT_THAT(r.out,
              HasSubstr("\nCOPY ~mod/a.sto~                    ~override/a.sto~              \n"
                        "  SAY NAME2 ~one~ \n"));
  // With its tildes the first name has 32 characters. It is neither cut nor padded, and the single
  // separating space remains.
  EXPECT_THAT(r.out, HasSubstr("\nCOPY ~mod/store-with-a-long-name.sto~ "
                               "~override/store-with-a-long-name.sto~\n  SAY NAME2 ~two~ \n"));
}

TEST(Automate, TheDefaultMinimumIsTheLastIndexOfTheShippedGame) {
  // Valid indices run from 0 to 62171. With no --automate-min, 62169 is left out and 62170 is
  // shown, which pins the default at 62169. Of the other fields, 62172 lies just past the table
  // and 1 is below the minimum.
  std::vector<std::string> texts(62172, "");
  texts[62169] = "shipped";
  texts[62170] = "new";
  texts[62171] = "newer";
  TempDir dir;
  test::write_game(
      dir.path(),
      tools_game(texts,
                 {{"mod/x.itm", item_bytes("ITM V1  ", {{139, 62171, 0}},
                                           {{8, 62169}, {12, 62170}, {80, 62172}, {84, 1}})}}));
  RunResult r = run_orvex(dir, {"--automate", "mod"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, game_loaded(texts.size()) + copy_line("mod/x.itm", "x.itm") +
                       "  SAY NAME2 ~new~ \n  SAY 0x76 ~newer~ \n");
}

// The entry keeps its case, as in bolt.SPL, because the COPY line is expected to show it. The
// expected lines may hold error or comment lines as well as SAY lines.
struct FileCase {
  std::string entry;
  std::string bytes;
  std::string say_lines;
};

class AutomateFileTypes : public testing::TestWithParam<FileCase> {};

TEST_P(AutomateFileTypes, SayLinesOfTheStringFieldsInOrder) {
  const FileCase& c = GetParam();
  TempDir dir;
  test::write_game(dir.path(), tools_game(male, {{"mod/" + c.entry, c.bytes}}, &female));
  RunResult r = run_orvex(dir, {"--automate", "mod", "--automate-min", "0"});
  EXPECT_EQ(r.status, 0);
  // Compares the whole output, so a line for a field that should be skipped fails the case too.
  EXPECT_EQ(r.out,
            game_loaded(male.size(), true) + copy_line("mod/" + c.entry, c.entry) + c.say_lines);
}

// Item effects start at 0x72 and take 48 bytes, with the string index 4 bytes in: the first is at
// 0x76, the third at 0x72 + 96 + 4 = 0xd6. The second, which starts with 12 and not 139, gives no
// line. In broken.itm the effects are said to start at 162 of 114 bytes, hence the count (114 -
// 162) / 48 = -1. In ogre.cre index 6 is past the last string, 5. In the area files a zero index
// is skipped but keeps its place, so 3 appears two steps after 1.
INSTANTIATE_TEST_SUITE_P(
    Types, AutomateFileTypes,
    testing::Values(
        FileCase{"ogre.cre",
                 record_bytes("CRE V1.0", 0x2D4,
                              {{8, 1}, {12, 2}, {164, 3}, {168, 6}, {560, 4}, {564, 5}}),
                 "  SAY NAME1 ~one~ ~une~\n  SAY NAME2 ~two~ ~two~\n  SAY 0xa4 ~three~ ~trois~\n"
                 "  SAY 0x230 ~four~ ~four~\n"},
        FileCase{"sword.itm",
                 item_bytes("ITM V1  ", {{139, 5, 0}, {12, 3, 0}, {139, 1, 0}},
                            {{8, 1}, {12, 2}, {80, 3}, {84, 4}}),
                 "  SAY NAME1 ~one~ ~une~\n  SAY NAME2 ~two~ ~two~\n"
                 "  SAY UNIDENTIFIED_DESC ~three~ ~trois~\n  SAY DESC ~four~ ~four~\n"
                 "  SAY 0x76 ~five~ ~five~\n  SAY 0xd6 ~one~ ~une~\n"},
        FileCase{"broken.itm", item_bytes("ITM V1  ", {}, {{8, 1}, {0x6A, 0x72 + 48}}),
                 "  SAY NAME1 ~one~ ~une~\n"
                 "ERROR: negative effect count -1 (effects at offset 162 of 114 bytes)\n"
                 "ERROR: Problem Listing Effects (perhaps not a BG2 resource?)\n"},
        FileCase{"bolt.SPL",
                 item_bytes("SPL V1  ", {{139, 4, 0}}, {{8, 1}, {12, 2}, {80, 3}, {84, 5}}),
                 "  SAY NAME1 ~one~ ~une~\n  SAY NAME2 ~two~ ~two~\n"
                 "  SAY UNIDENTIFIED_DESC ~three~ ~trois~\n  SAY 0x76 ~four~ ~four~\n"},
        FileCase{"Shop.Sto", record_bytes("STORV1.0", 0x9C, {{8, 1}, {12, 3}}),
                 "  SAY NAME2 ~three~ ~trois~\n"},
        FileCase{"ar0100.are", area_bytes("AREAV1.0", {1, 0, 3}),
                 "  SAY 0x180 ~one~ ~une~\n  SAY 0x308 ~three~ ~trois~\n"},
        FileCase{"ar0200.are", area_bytes("AREAV9.1", {2}), "  SAY 0x190 ~two~ ~two~\n"},
        FileCase{"ar0300.are", area_bytes("AREAV2.0", {1}),
                 "  // AREAV2.0 files not supported\n"}));

TEST(Automate, IndicesMustBePositiveAboveTheMinimumAndInsideTheTable) {
  TempDir dir;
  test::write_game(
      dir.path(),
      tools_game(male, {{"mod/x.itm", item_bytes("ITM V1  ", {{139, 6, 0}},
                                                 {{8, -1}, {12, 0}, {80, 2}, {84, 3}})}}));
  // Even a negative minimum lets neither -1 nor 0 through, and the effect's 6 is one past the last
  // of six strings.
  RunResult low = run_orvex(dir, {"--automate", "mod", "--automate-min", "-5"});
  EXPECT_EQ(low.out, game_loaded(male.size()) + copy_line("mod/x.itm", "x.itm") +
                         "  SAY UNIDENTIFIED_DESC ~two~ \n  SAY DESC ~three~ \n");
  // The minimum is exclusive: index 2 drops out and 3 stays.
  RunResult high = run_orvex(dir, {"--automate", "mod", "--automate-min", "2"});
  EXPECT_EQ(high.out,
            game_loaded(male.size()) + copy_line("mod/x.itm", "x.itm") + "  SAY DESC ~three~ \n");
}

TEST(Automate, OtherFilesAreNamedEmptyFilesAndFoldersPassedOver) {
  TempDir dir;
  // One entry for each way to be passed over: an unknown extension, an empty file, a file in a
  // subfolder, and a name without an extension. The empty file and the subfolder leave no message.
  test::write_game(dir.path(), tools_game(male, {{"a/readme.txt", "text"},
                                                    {"b/empty.itm", ""},
                                                    {"c/sub/x.itm", item_bytes("ITM V1  ", {})},
                                                    {"d/noext", "x"}}));
  RunResult r = run_orvex(dir, {"--automate", "d", "--automate", "c", "--automate", "b",
                                "--automate", "a", "--automate-min", "0", "--log", "a.log"});
  EXPECT_EQ(r.status, 0);
  // The folders are given as d, c, b, a, yet the message for a comes first.
  std::string messages = "Not automating [a/readme.txt]\nNot automating [d/noext]\n";
  // The version line stands here in place of the game_loaded text that the tests with COPY lines
  // expect.
  EXPECT_EQ(r.out, "[" + orvex_binary() + "] Orvex version 139\n" + messages);
  EXPECT_THAT(dir.read("a.log"), HasSubstr(messages));
}

TEST(Automate, ACutCreatureKeepsItsLinesThenTheErrorAndTheRunGoesOn) {
  TempDir dir;
  // The creature's 100 bytes hold the indices at 8 and 12 but not the one at 164. The area file
  // has 4 bytes, fewer than the 8 read at its start.
  test::write_game(
      dir.path(), tools_game(male, {{"a/cut.cre", record_bytes("CRE V1.0", 100, {{8, 1}, {12, 2}})},
                                    {"b/shop.sto", record_bytes("STORV1.0", 0x9C, {{12, 3}})},
                                    {"c/x.are", "AREA"}}));
  RunResult r = run_orvex(dir, {"--automate", "c", "--automate", "b", "--automate", "a",
                                "--automate-min", "0", "--textout", "mod.tp2"});
  EXPECT_EQ(r.status, 0);
  // With --textout the script lines go to mod.tp2, and the errors stay on stdout.
  EXPECT_EQ(r.out,
            game_loaded(male.size()) +
                "Error automating [a/cut.cre] : read of 4 bytes at offset 164 is outside the "
                "100 bytes of data \n"
                "Error automating [c/x.are] : read of 8 bytes at offset 0 is outside the 4 "
                "bytes of data \n");
  // The COPY line is written before the file's fields are read, so x.are has one despite its
  // error, and cut.cre keeps the two names read before the failing offset.
  EXPECT_EQ(dir.read("mod.tp2"), copy_line("a/cut.cre", "cut.cre") +
                                     "  SAY NAME1 ~one~ \n  SAY NAME2 ~two~ \n" +
                                     copy_line("b/shop.sto", "shop.sto") +
                                     "  SAY NAME2 ~three~ \n" + copy_line("c/x.are", "x.are"));
}

TEST(Automate, AFolderThatCannotBeListedEndsTheRunAndAFileIsPassedOver) {
  TempDir dir;
  test::write_game(dir.path(), tools_game(male, {{"file.itm", item_bytes("ITM V1  ", {})}}));
  // --list-eff is there to show that nothing runs after the listing error: the exact output below
  // has no trace of it, nor of file.itm given as a folder.
  RunResult r =
      run_orvex(dir, {"--automate", "missing", "--automate", "file.itm", "--list-eff", "file.itm"});
  EXPECT_EQ(r.status, 1);  // the run ended with an error
  EXPECT_EQ(r.out, game_loaded(male.size()) + "\nERROR: cannot list the folder [missing]\n");
}

}  // namespace
}  // namespace orvex::test

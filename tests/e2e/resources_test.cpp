// Whole-program tests of the game-resource options on fixture games.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.h"
#include "support_game.h"
#include "util.h"
#include "util_bytes.h"

namespace orvex::test {
namespace {

using testing::HasSubstr;

// A run that is given no program name of its own prints the path of the built program in its
// banner, so the expected first line is put together from that path.
std::string banner() { return "[" + orvex_binary() + "] Orvex version 139\n"; }

// The resource tests start from this game: 2 archives holding 2 + 3 = 5 resources and a male table
// of 3 strings. The flag changes only how the second archive is stored, so the same listings are
// expected either way, apart from the archive's size.
FixtureGame two_archive_game(bool compressed) {
  FixtureGame g;
  FixtureArchive items;
  items.key_name = "data\\Items.bif";
  items.resources = {{"SWORD", "ITM", "sword bytes"}, {"AXE", "ITM", "axe"}};
  FixtureArchive areas;
  areas.key_name = "data\\AREA000A.bif";
  areas.compressed = compressed;
  areas.block_size = 32;
  // The content is far larger than the block size of 32. 5120 bytes make one tile, and ODD has a
  // type that the listings print as the number 0xFFF instead of an extension.
  areas.resources = {{"AR0100", "ARE", std::string(100, 'a')},
                     {"AR0100", "TIS", std::string(5120, 't')},
                     {"ODD", "XXX", "odd"}};
  g.archives = {items, areas};
  // Only entry 1 carries a sound. A reused or padded entry can therefore be recognised by its
  // sound as well as by its text.
  g.male = {{7, "", 0, 0, "zero"}, {7, "SND", 0, 0, "one"}, {7, "", 0, 0, "two"}};
  return g;
}

std::string listing_of(const TempDir& dir) {
  std::string items = std::to_string(test::read_bytes(dir.file("data/Items.bif")).size());
  std::string areas = std::to_string(test::read_bytes(dir.file("data/AREA000A.bif")).size());
  return "[data\\Items.bif]\t" + std::string(9 - items.size(), ' ') + items +
         " bytes,   1 locations\n" + "[data\\AREA000A.bif]\t" + std::string(9 - areas.size(), ' ') +
         areas +
         " bytes,   1 locations\n"
         "SWORD.ITM\nAXE.ITM\nAR0100.ARE\nAR0100.TIS\nODD.0xFFF\n"
         "[data\\AREA000A.bif] contains   AR0100.ARE at index 0\n"
         "[data\\AREA000A.bif] contains   AR0100.TIS at index 1\n"
         "[data\\AREA000A.bif] contains      ODD.0xFFF at index 1\n";
}

TEST(ResourcesE2e, ListingsOfPlainAndCompressedGames) {
  for (bool compressed : {false, true}) {
    TempDir dir;
    test::write_game(dir.path(), two_archive_game(compressed));
    RunResult r = run_orvex(dir, {"--list-biffs", "--list-files", "--biff", "data\\area000a.bif",
                                  "--biff", "AREA000A.BIF"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner() +
                         "[./chitin.key] 2 BIFFs, 5 resources\n[./dialog.tlk] 3 string entries\n" +
                         listing_of(dir));
  }
}

TEST(ResourcesE2e, ListingGoesToTextout) {
  TempDir dir;
  test::write_game(dir.path(), two_archive_game(false));
  RunResult r = run_orvex(dir, {"--textout", "list.txt", "--list-files"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("list.txt"), "SWORD.ITM\nAXE.ITM\nAR0100.ARE\nAR0100.TIS\nODD.0xFFF\n");
}

TEST(ResourcesE2e, MixedCaseGameCopiedFromWindows) {
  TempDir dir;
  test::write_game(dir.path(), test::mixed_case_game());
  RunResult r = run_orvex(
      dir, {"--biff", "DATA\\AREA.BIF", "--tlkmerge", "dialog.tlk", "--tlkout", "out.tlk"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("[data\\area.bif] contains    SWORD.ITM at index 1\n"));
  EXPECT_THAT(r.out, HasSubstr("[data\\area.bif] contains    TILES.TIS at index 1\n"));
  EXPECT_EQ(dir.read("out.tlk"), test::tlk_bytes(test::mixed_case_game().male));
}

TEST(ResourcesE2e, GameOptionsAreTriedLastFirst) {
  TempDir dir;
  FixtureGame a = two_archive_game(false);
  FixtureGame b = two_archive_game(false);
  b.archives.pop_back();
  test::write_game(dir.file("a"), a);
  test::write_game(dir.file("b"), b);
  RunResult r = run_orvex(dir, {"--game", "a", "--game", "b", "--list-biffs"});
  EXPECT_THAT(r.out, HasSubstr("[b/chitin.key] 1 BIFFs, 2 resources\n"));
}

TEST(ResourcesE2e, MissingKeyEndsTheRunWithStatusOne) {
  TempDir dir;
  RunResult r = run_orvex(dir, {"--game", "nowhere", "--list-files"});
  EXPECT_EQ(r.status, 1);
  // The current folder is searched after the folder given by --game, and both appear in the
  // message in that order.
  EXPECT_THAT(r.out, HasSubstr("\nERROR: Unable to find CHITIN.KEY in:\n\tnowhere\n\t.\n"));
  EXPECT_THAT(
      r.out,
      HasSubstr(
          "\nERROR: Unable to find CHITIN.KEY: run me in an Infinity Engine game directory\n"));
}

TEST(ResourcesE2e, ADamagedKeyIsNamedInTheFailure) {
  TempDir dir;
  // The length is given because the text contains zero bytes; without it the string would end
  // after the 8 characters of the signature. With 12 bytes the first count can still be read, and
  // the next read of 4 bytes starts exactly at the end of the file.
  dir.write("CHITIN.KEY", std::string("KEY V1  \0\0\0\0", 12));
  RunResult r = run_orvex(dir, {"--list-biffs"});
  EXPECT_EQ(r.status, 1);  // the run ended with an error
  // The message shows the name the program looked for, in lower case, although the file on disk is
  // CHITIN.KEY.
  EXPECT_THAT(r.out, HasSubstr("\nERROR: read of 4 bytes at offset 12 is outside the 12 bytes of "
                               "[./chitin.key]\n"));
}

TEST(ResourcesE2e, MissingMaleTable) {
  TempDir dir;
  FixtureGame g = two_archive_game(false);
  test::write_game(dir.path(), g);
  RunResult r = run_orvex(dir, {"--tlkin", "none.tlk", "--list-files"});
  EXPECT_THAT(
      r.out,
      HasSubstr("\nERROR: Unable to find DIALOG.TLK in:\n\tnone.tlk\n\nPlease run this program "
                "in your Infinity Engine game directory.\n\nERROR: Unable to find DIALOG.TLK\n"));
  EXPECT_THAT(r.out, testing::Not(HasSubstr("SWORD.ITM")));
}

TEST(ResourcesE2e, MergeReplacesOnlyExistingEntries) {
  TempDir dir;
  test::write_game(dir.path(), two_archive_game(false));
  dir.write(
      "search/MERGE.TLK",
      test::tlk_bytes(
          {{1, "M", 0, 0, "m0"}, {1, "", 0, 0, "m1"}, {1, "", 0, 0, "m2"}, {1, "", 0, 0, "m3"}}));
  dir.write("SHORT.TLK", test::tlk_bytes({{5, "", 0, 0, "s0"}}));
  RunResult r = run_orvex(dir, {"--search", "search", "--tlkmerge", "merge.tlk", "--tlkmerge",
                                "short.tlk", "--tlkout", "new.tlk"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.read("new.tlk"),
            test::tlk_bytes({{5, "", 0, 0, "s0"}, {1, "", 0, 0, "m1"}, {1, "", 0, 0, "m2"}}));
  EXPECT_THAT(r.out, HasSubstr("[new.tlk] created, 3 string entries\n"));
}

TEST(ResourcesE2e, UnchangedTablesAreNotWritten) {
  TempDir dir;
  test::write_game(dir.path(), two_archive_game(false));
  RunResult r = run_orvex(dir, {"--tlkout", "new.tlk", "--ftlkout", "newf.tlk"});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(dir.exists("new.tlk"));
  EXPECT_FALSE(dir.exists("newf.tlk"));
}

TEST(ResourcesE2e, PaddedTablesAreWritten) {
  TempDir dir;
  FixtureGame g = two_archive_game(false);
  g.female = std::vector<TlkEntryLayout>{{7, "", 0, 0, "f0"}};
  test::write_game(dir.path(), g);
  RunResult r = run_orvex(dir, {"--tlkout", "new.tlk", "--ftlkout", "newf.tlk"});
  EXPECT_THAT(r.out, HasSubstr("*** ./dialogf.tlk has 2 too few entries, padding.\n"));
  EXPECT_FALSE(dir.exists("new.tlk"));
  EXPECT_EQ(
      dir.read("newf.tlk"),
      test::tlk_bytes({{7, "", 0, 0, "f0"}, {7, "SND", 0, 0, "one"}, {7, "", 0, 0, "two"}}));
}

TEST(ResourcesE2e, TlkArgumentIsTheMaleTable) {
  TempDir dir;
  test::write_game(dir.path(), two_archive_game(false));
  dir.write("other.tlk", test::tlk_bytes({{0, "", 0, 0, "a"}, {0, "", 0, 0, "b"}}));
  dir.write("m.tlk", test::tlk_bytes({{3, "", 0, 0, "A"}}));
  RunResult r = run_orvex(dir, {"other.tlk", "--tlkmerge", "m.tlk", "--tlkout", "o.tlk"});
  EXPECT_THAT(r.out, HasSubstr("[other.tlk] 2 string entries\n"));
  EXPECT_EQ(dir.read("o.tlk"), test::tlk_bytes({{3, "", 0, 0, "A"}, {0, "", 0, 0, "b"}}));
}

TEST(ResourcesE2e, NoGameWithATable) {
  TempDir dir;
  dir.write("t.tlk", test::tlk_bytes({{0, "", 0, 0, "a"}}));
  dir.write("m.tlk", test::tlk_bytes({{2, "", 0, 0, "b"}}));
  RunResult r = run_orvex(dir, {"--nogame", "--tlkin", "t.tlk", "--tlkmerge", "m.tlk", "--tlkout",
                                "o.tlk", "--list-biffs"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("o.tlk"), test::tlk_bytes({{2, "", 0, 0, "b"}}));
}

TEST(ResourcesE2e, OutputTableThatIsAFolderStopsTheRun) {
  TempDir dir;
  test::write_game(dir.path(), two_archive_game(false));
  dir.write("out.tlk/keep", "x");
  RunResult r = run_orvex(dir, {"--tlkout", "out.tlk"});
  EXPECT_THAT(r.out, HasSubstr("[out.tlk] claims to be writeable.\n"));
  EXPECT_THAT(r.out, HasSubstr("\nERROR: The file [out.tlk] cannot be written to.\n"));
  EXPECT_THAT(r.out, HasSubstr("\nERROR: out.tlk is a not a regular file\n"));
  EXPECT_THAT(r.out, HasSubstr("Press ENTER to exit."));
}

// Builds a dialogue FOO with one state that says the given text and one exit. The argument brings
// its own tildes, sound and female text. The returned pointer leads into a static string that the
// next call overwrites, so it must be used before then.
const char* dialogue_with(const char* say) {
  static std::string text;
  text = std::string("BEGIN ~FOO~\nIF ~~ THEN BEGIN a SAY ") + say + " IF ~~ THEN EXIT END\n";
  return text.c_str();
}

TEST(ResourcesE2e, NewStringsGoToBothTables) {
  TempDir dir;
  FixtureGame g = two_archive_game(false);
  g.female =
      std::vector<TlkEntryLayout>{{7, "", 0, 0, "f0"}, {7, "", 0, 0, "f1"}, {7, "", 0, 0, "f2"}};
  test::write_game(dir.path(), g);
  dir.write("foo.d", dialogue_with("~He said~ [HS] ~She said~"));
  RunResult r = run_orvex(dir, {"foo.d", "--tlkout", "m.tlk", "--ftlkout", "f.tlk"});
  EXPECT_THAT(r.out, HasSubstr("7 characters, 1 entries added to DIALOG.TLK\n"));
  std::vector<TlkEntryLayout> male = g.male;
  male.push_back({7, "HS", 0, 0, "He said"});
  std::vector<TlkEntryLayout> female = *g.female;
  female.push_back({7, "", 0, 0, "She said"});
  EXPECT_EQ(dir.read("m.tlk"), test::tlk_bytes(male));
  EXPECT_EQ(dir.read("f.tlk"), test::tlk_bytes(female));
}

// The usual installation writes the tables over the very files the run loaded (and
// reads its texts from): they are replaced whole, keeping the names they have on disk.
TEST(ResourcesE2e, TablesWrittenOverTheLoadedFiles) {
  TempDir dir;
  FixtureGame g = two_archive_game(false);
  g.male_file = "DIALOG.TLK";
  g.female_file = "DIALOGF.TLK";
  g.female =
      std::vector<TlkEntryLayout>{{7, "", 0, 0, "f0"}, {7, "", 0, 0, "f1"}, {7, "", 0, 0, "f2"}};
  test::write_game(dir.path(), g);
  dir.write("foo.d", dialogue_with("~He said~ [HS] ~She said~"));
  dir.write("M.TLK", test::tlk_bytes({{1, "M", 0, 0, "m0"}}));
  RunResult r = run_orvex(dir, {"foo.d", "--tlkmerge", "m.tlk", "--tlkout", "dialog.tlk",
                                "--ftlkout", "dialogf.tlk"});
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<TlkEntryLayout> male = g.male;
  male[0] = {1, "M", 0, 0, "m0"};
  male.push_back({7, "HS", 0, 0, "He said"});
  std::vector<TlkEntryLayout> female = *g.female;
  female.push_back({7, "", 0, 0, "She said"});
  EXPECT_EQ(dir.read("DIALOG.TLK"), test::tlk_bytes(male));
  EXPECT_EQ(dir.read("DIALOGF.TLK"), test::tlk_bytes(female));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIALOG.TLK", "DIALOGF.TLK", "FOO.DLG", "M.TLK",
                                                  "chitin.key", "data", "foo.d"}));
}

TEST(ResourcesE2e, NewStringsWithoutAnOutputTableAreReported) {
  TempDir dir;
  test::write_game(dir.path(), two_archive_game(false));
  dir.write("foo.d", dialogue_with("~brand new~"));
  RunResult r = run_orvex(dir, {"foo.d"});
  EXPECT_THAT(
      r.out,
      HasSubstr("You did not specify '--tlkout dialog.tlk', so 1 strings were not saved.\n"));
}

TEST(ResourcesE2e, AnExistingStringIsReusedAndTheTableStaysUnchanged) {
  TempDir dir;
  test::write_game(dir.path(), two_archive_game(false));
  dir.write("foo.d", dialogue_with("~one~ [SND]"));
  RunResult r = run_orvex(dir, {"foo.d", "--tlkout", "m.tlk"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, testing::Not(HasSubstr("added to DIALOG.TLK")));
  EXPECT_FALSE(dir.exists("m.tlk"));
  std::string dlg = dir.read("FOO.DLG");
  EXPECT_EQ(read_int(dlg, static_cast<size_t>(read_int(dlg, 12))),
            1);  // the first state says entry 1
}

TEST(ResourcesE2e, MakeBiffBuildsTheArchiveAndRewritesTheKey) {
  TempDir dir;
  FixtureGame g = two_archive_game(false);
  g.key_file = "CHITIN.KEY";
  g.archives[0].disk_name = "DATA/Items.bif";
  g.archives[1].disk_name = "DATA/AREA000A.bif";
  test::write_game(dir.path(), g);
  dir.write("new/SWORD.ITM", std::string(100, 's'));
  dir.write("new/AR9.TIS", std::string(10240, 'x'));
  RunResult r = run_orvex(dir, {"--make-biff", "new"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("[data/new.bif] will contain 2 resources totalling 10340 bytes\n"));
  EXPECT_THAT(r.out, HasSubstr("KEY saved (3 biffs, 6 resources)\n"));
  std::string archive = dir.read("DATA/new.bif");
  EXPECT_EQ(archive, test::biff_bytes({{std::string(100, 's'), 1005}},
                                         {{std::string(10240, 'x'), 2, 5120}}));
  RunResult listing = run_orvex(dir, {"--list-biffs", "--list-files"});
  EXPECT_THAT(listing.out, HasSubstr("[data\\new.bif]\t    10396 bytes,   1 locations\n"));
  EXPECT_THAT(listing.out,
              HasSubstr("AXE.ITM\nAR0100.ARE\nAR0100.TIS\nODD.0xFFF\nSWORD.ITM\nAR9.TIS\n"));
  EXPECT_FALSE(dir.exists("chitin.key"));
}

}  // namespace
}  // namespace orvex::test

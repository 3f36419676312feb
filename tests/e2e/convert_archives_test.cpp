// Searching and extracting archived resources from the command line: --biff-type with
// --biff-str, and --biff-get.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"
#include "support_game.h"
#include "util.h"

namespace orvex::test {
namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

// The lines of opening the game's archives (as they are first read).
constexpr const char* items_opened = "[./data/Items.bif] 110 bytes, 3 files, 0 tilesets\n";
// Tilesets are counted apart from files, so the four resources of this archive read as 3 files and
// 1 tileset.
constexpr const char* packed_opened =
    "[./data/Packed.bif] 6388 bytes (compressed), 3 files, 1 tilesets\n";

// Items in a plain archive; in a compressed one of small blocks a tileset, whose
// data the archive stores after the files listed after it in the index, and a
// scrambled IDS file.
FixtureGame item_game() {
  FixtureGame g;
  FixtureArchive items;
  items.key_name = "data\\Items.bif";
  // The lengths are given because the data holds zero bytes, at which a plain literal would end: 4
  // bytes of number and 14 of text make 18. The first four bytes, lowest first, are string index 2
  // here and 1 in AX1H01; sw1h02 has text there instead.
  items.resources = {{"SW1H01", "ITM", std::string("\x02\0\0\0 a sharp sword", 18)},
                     {"sw1h02", "ITM", "a blunt sword"},
                     {"AX1H01", "ITM", std::string("\x01\0\0\0 an axe", 11)}};
  FixtureArchive packed;
  packed.key_name = "data\\Packed.bif";
  packed.compressed = true;
  packed.block_size = 16;
  // At 16 bytes a block the tileset alone needs 320 blocks' worth of data, so reading it back has
  // to join many blocks.
  packed.resources = {{"AREA", "ARE", std::string(40, 'a')},
                      {"TILES", "TIS", std::string(5120, 't')},
                      {"SW1H03", "ITM", "a packed sword"},
                      {"OBJECT", "IDS", test::scrambled("IDS V1.0\n0 NOTHING\n")}};
  g.archives = {items, packed};
  g.male = {{7, "", 0, 0, "zero"}, {7, "", 0, 0, "Axe"}, {7, "SW", 0, 0, "Sword"}};
  return g;
}

// Gives each test its own folder with the game of item_game already written, since the test
// framework builds a new fixture object per test. Tests may therefore delete or cut archives
// without affecting one another.
class ArchivedResources : public testing::Test {
 protected:
  void SetUp() override { test::write_game(dir_.path(), item_game()); }
  RunResult run(const std::vector<std::string>& args) { return run_orvex(dir_, args); }
  TempDir dir_;
};

TEST_F(ArchivedResources, SearchListsMatchingResourcesInIndexOrder) {
  // The archived AX1H01 holds no sword, so its line in the result shows that the override copy was
  // searched, even though the line still names the archive.
  dir_.write("override/AX1H01.ITM", "an override sword");
  RunResult r = run(
      {"--biff-type", "itm", "--biff-str", "sw[o]rd", "--biff-type", "ARE", "--biff-str", "^aaaa"});
  EXPECT_THAT(r.out, EndsWith(std::string("entries\n") + items_opened + packed_opened +
                              "  SW1H01.ITM in [data\\Items.bif] matches\n"
                              "  sw1h02.ITM in [data\\Items.bif] matches\n"
                              "  AX1H01.ITM in [data\\Items.bif] matches\n"
                              "    AREA.ARE in [data\\Packed.bif] matches\n"
                              "  SW1H03.ITM in [data\\Packed.bif] matches\n"));
}

TEST_F(ArchivedResources, SearchNamesTheStringAtTheGivenOffset) {
  RunResult r =
      run({"--biff-type", "ITM", "--biff-str", "a", "--biff-name", "0", "--textout", "found.txt"});
  // The four bytes at offset 0 are read as a number, lowest byte first. SW1H01 gives 2, the entry
  // with a sound. In sw1h02 the letters of "a bl" are 61 20 62 6C in hex, which is 0x6C622061 or
  // 1818370145, far beyond the table.
  EXPECT_EQ(dir_.read("found.txt"),
            "  SW1H01.ITM in [data\\Items.bif] matches [~Sword~ [SW]]\n"
            "  sw1h02.ITM in [data\\Items.bif] matches [<Invalid Strref 1818370145>]\n"
            "  AX1H01.ITM in [data\\Items.bif] matches [~Axe~]\n"
            "  SW1H03.ITM in [data\\Packed.bif] matches [<Invalid Strref 1634738273>]\n");
  // Offset 12 needs bytes 12 to 15. SW1H01 has 18 bytes and gives a number made of text, while
  // AX1H01 has 11, so its line ends without a name.
  r = run({"--biff-type", "ITM", "--biff-str", "a", "--biff-name", "12"});
  EXPECT_THAT(r.out, HasSubstr("  SW1H01.ITM in [data\\Items.bif] matches [<Invalid Strref "));
  EXPECT_THAT(r.out, HasSubstr("  AX1H01.ITM in [data\\Items.bif] matches\n"));
}

TEST_F(ArchivedResources, SearchEndsAtAnUnknownTypeAndSkipsUnreadableResources) {
  RunResult r = run({"--biff-type", "XYZ", "--biff-str", "a"});
  EXPECT_THAT(r.out, EndsWith("ERROR: unknown resource extension [XYZ]\n"
                              "\nERROR: unknown resource extension [XYZ]\n"));
  ::unlink(dir_.file("data/Items.bif").c_str());
  // The index still lists the items of the deleted archive; they are passed over and the search
  // goes on to the packed one.
  r = run({"--biff-type", "ITM", "--biff-str", "sword"});
  EXPECT_THAT(r.out, EndsWith("  SW1H03.ITM in [data\\Packed.bif] matches\n"));
}

TEST_F(ArchivedResources, GetExtractsEveryNameStartingWithThePattern) {
  dir_.make_dir("out");
  // Case does not matter in a pattern: sw1h finds SW1H01 and sw1h02 alike. TIL is handled first
  // and opens the packed archive, which is why no second opening line comes before SW1H03.
  RunResult r = run({"--out", "out", "--biff-get", "sw1h", "--biff-get", "TIL"});
  // The patterns are taken last first; each pattern's resources in storage order,
  // each pattern's lines in index order.
  EXPECT_THAT(r.out, EndsWith(std::string(packed_opened) +
                              "[out/TILES.TIS] created from [./data/Packed.bif]\n" + items_opened +
                              "[out/SW1H01.ITM] created from [./data/Items.bif]\n"
                              "[out/sw1h02.ITM] created from [./data/Items.bif]\n"
                              "[out/SW1H03.ITM] created from [./data/Packed.bif]\n"));
  // The listing is in byte order, with capitals before small letters, so sw1h02 comes last. Names
  // keep their case from the index.
  EXPECT_EQ(dir_.list("out"),
            (std::vector<std::string>{"SW1H01.ITM", "SW1H03.ITM", "TILES.TIS", "sw1h02.ITM"}));
  EXPECT_EQ(dir_.read("out/SW1H01.ITM"), std::string("\x02\0\0\0 a sharp sword", 18));
  EXPECT_EQ(dir_.read("out/SW1H03.ITM"), "a packed sword");
  EXPECT_EQ(dir_.read("out/TILES.TIS"), std::string(5120, 't'));
}

TEST_F(ArchivedResources, GetReadsEachArchiveInStorageOrderAndReportsInIndexOrder) {
  // The pattern "." matches any name. The folder all does not exist yet, so reading the files back
  // also shows that the run creates it.
  RunResult r = run({"--out", "all", "--biff-get-rest", "."});
  EXPECT_THAT(r.out, EndsWith(std::string(items_opened) + packed_opened +
                              "[all/SW1H01.ITM] created from [./data/Items.bif]\n"
                              "[all/sw1h02.ITM] created from [./data/Items.bif]\n"
                              "[all/AX1H01.ITM] created from [./data/Items.bif]\n"
                              "[all/AREA.ARE] created from [./data/Packed.bif]\n"
                              "[all/TILES.TIS] created from [./data/Packed.bif]\n"
                              "[all/SW1H03.ITM] created from [./data/Packed.bif]\n"
                              "[all/OBJECT.IDS] created from [./data/Packed.bif]\n"));
  EXPECT_EQ(dir_.read("all/AREA.ARE"), std::string(40, 'a'));
  // The scrambled IDS file is written out as plain text.
  EXPECT_EQ(dir_.read("all/OBJECT.IDS"), "IDS V1.0\n0 NOTHING\n");
}

TEST_F(ArchivedResources, APatternMatchingNothingIsTriedAsAName) {
  // The arguments are again handled last first. Neither the invalid expression nor the name
  // missing from the index stops the ones after it, so object.ids is still extracted.
  RunResult r = run({"--biff-get-rest", "object.ids", "sw1h99.itm", "\\(", "AX1H01.ITM"});
  EXPECT_THAT(r.out, EndsWith(std::string(items_opened) +
                              "[./AX1H01.ITM] created from [./data/Items.bif]\n"
                              "\nERROR: invalid regular expression [\\(]: Unmatched ( or \\(\n"
                              "[sw1h99.itm] --biff-get error: resource [sw1h99.ITM] not in KEY\n" +
                              packed_opened + "[./OBJECT.IDS] created from [./data/Packed.bif]\n"));
  // Without --out the file goes to the current folder, and it is named as in the index, not as
  // typed.
  EXPECT_EQ(dir_.read("OBJECT.IDS"), "IDS V1.0\n0 NOTHING\n");
  EXPECT_FALSE(dir_.exists("sw1h99.itm"));
}

// An archive cut short anywhere inside its header, tables or data (the last item's
// data ends the file): the item is reported with the archive's name, nothing is
// written, and the run ends with status 1.
TEST_F(ArchivedResources, ACutArchiveGivesNoFileAndStatusOne) {
  std::string whole = dir_.read("data/Items.bif");
  // The archive is 110 bytes: a 20-byte header, three 16-byte table entries up to 68, then 42
  // bytes of data. So 10 and 19 cut the header, 40 the table, 69 and 80 the first item's data, and
  // the last size takes one byte from AX1H01.
  for (size_t size : {size_t{0}, size_t{10}, size_t{19}, size_t{40}, size_t{69}, size_t{80},
                      whole.size() - 1}) {
    // A new output folder for each size, so that the emptiness check is about this run alone.
    TempDir out;
    dir_.write("data/Items.bif", whole.substr(0, size));
    RunResult r = run({"--out", out.path(), "--biff-get", "AX1H01"});
    EXPECT_EQ(r.status, 1) << size;
    EXPECT_THAT(r.out, HasSubstr("[./data/Items.bif]")) << size;
    EXPECT_THAT(out.list(""), testing::IsEmpty()) << size;
  }
}

TEST_F(ArchivedResources, NamesThatAreNotResourceNamesAreRefused) {
  FixtureGame g = item_game();
  // This name really is in the index, so the refusal cannot come from a failed lookup.
  g.archives[0].resources.push_back({"../EVIL", "ITM", "outside"});
  // Replaces the game written by SetUp, as the index has to list the added resource.
  test::write_game(dir_.path(), g);
  dir_.make_dir("out");
  // As an expression, ../evil finds the indexed ../EVIL, whose report shows the index's spelling.
  // The other two are refused as they were typed.
  RunResult r = run({"--out", "out", "--biff-get-rest", "../evil", "sub/AX1H01.ITM", "..\\x.itm"});
  EXPECT_THAT(r.out,
              EndsWith("[..\\x.itm] --biff-get error: [..\\x.itm] is not a resource name\n"
                       "[sub/AX1H01.ITM] --biff-get error: [sub/AX1H01.ITM] is not a resource "
                       "name\n"
                       "[../EVIL.ITM] --biff-get error: [../EVIL.ITM] is not a resource name\n"));
  // This is where out/../EVIL.ITM would have ended up.
  EXPECT_FALSE(dir_.exists("EVIL.ITM"));
  EXPECT_TRUE(dir_.list("out").empty());
}

}  // namespace
}  // namespace orvex::test

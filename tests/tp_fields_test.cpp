// The later language's patches of fields and tables: terminated texts, signed
// fields, reads with ELSE, the offset names and offset tables, and the 2DA patches.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "dc.h"
#include "support.h"
#include "support_corpus.h"
#include "support_tp2run.h"
#include "tp.h"
#include "tp_2da.h"
#include "tp_copy.h"
#include "tp_lang.h"
#include "util_bytes.h"
#include "util_files.h"
#include "var.h"

namespace orvex {
namespace {

using testing::HasSubstr;

// The patches run in a TP2 of the later language (OUTER_SET makes it one), in a
// game folder whose override COPY_EXISTING finds the tables in.
class TpFieldsTest : public test::Tp2RunTest {
 protected:
  TpFieldsTest() { settings_.search_dirs = {"override"}; }
  void run(const std::string& actions) { Tp2RunTest::run("OUTER_SET later = 1 " + actions); }
  // mod/in.bin patched by the patches into override/out.bin.
  std::string patched(const std::string& bytes, const std::string& patches) {
    dir_.write("mod/in.bin", bytes);
    run("COPY ~mod/in.bin~ ~override/out.bin~ " + patches);
    return dir_.read("override/out.bin");
  }
  std::string failure(const std::string& bytes, const std::string& patches) {
    try {
      patched(bytes, patches);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }
};

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// ---- Fields ----------------------------------------------------------------------------

// WRITE_ASCIIT and WRITE_ASCII_TERMINATE substitute variables and end the text with
// zero bytes: up to a resource name's 8 bytes, or one zero after a longer text.
TEST_F(TpFieldsTest, TerminatedTextsFillAResourceNameOrEndWithAZero) {
  const std::string old(12, 'x');
  struct Case {
    const char* patch;
    std::string expected;
  } cases[] = {
      {"WRITE_ASCIIT 0 ~abc~", std::string("abc\0\0\0\0\0xxxx", 12)},
      {"WRITE_ASCIIT 1 ~abcdefgh~", std::string("xabcdefghxxx", 12)},
      {"WRITE_ASCIIT 0 ~abcdefghi~", std::string("abcdefghi\0xx", 12)},
      {"WRITE_ASCIIT 2 ~~", std::string("xx\0\0\0\0\0\0\0\0xx", 12)},
      {"WRITE_ASCII_TERMINATE 0 ~%v%~", std::string("_dplayerxxxx")},
      {"WRITE_ASCIIT 0 ~ab~ #4", std::string("ab\0\0xxxxxxxx", 12)},
  };
  for (const Case& c : cases) {
    dir_.write("mod/in.bin", old);
    run(std::string("OUTER_SPRINT v ~_dplayer~ COPY ~mod/in.bin~ ~override/out.bin~ ") + c.patch);
    EXPECT_EQ(dir_.read("override/out.bin"), c.expected) << c.patch;
  }
  EXPECT_THAT(failure(old, "WRITE_ASCIIT 5 ~abc~"), HasSubstr("WRITE_ASCIIT at 0x5 (8 bytes) is outside the 12-byte file"));
}

// A later WRITE_ASCII substitutes its text once, as david-resources needs to write a
// block back; an early one writes it as written.
TEST_F(TpFieldsTest, LaterWriteAsciiSubstitutesItsText) {
  EXPECT_EQ(patched("abcdefgh", "READ_ASCII 4 data (4) WRITE_ASCII 0 \"%data%\" WRITE_ASCII 2 ~%none%~"),
            "ef%none%");
  dir_.write("mod/in.bin", "abcdefgh");
  run_file("BACKUP ~mod/backup~ AUTHOR ~a~ BEGIN ~c~ COPY ~mod/in.bin~ ~override/out.bin~ "
           "READ_ASCII 0 data WRITE_ASCII 0 ~%data%~");
  EXPECT_EQ(dir_.read("override/out.bin"), "%data%gh");
}

TEST_F(TpFieldsTest, SignedReadsAndWrites) {
  patched(bytes({0xff, 0xfe, 0xff, 0x7f, 0x80}),
          "READ_SBYTE 0 sb READ_BYTE 0 ub READ_SSHORT 0 ss READ_SHORT 0 us READ_SSHORT 2 top "
          "READ_SLONG 0 sl READ_SBYTE 4 low");
  EXPECT_EQ(var("sb"), "-1");
  EXPECT_EQ(var("ub"), "255");
  EXPECT_EQ(var("ss"), "-257");
  EXPECT_EQ(var("us"), "65279");
  EXPECT_EQ(var("top"), "32767");
  EXPECT_EQ(var("sl"), std::to_string(0x7ffffeff));
  EXPECT_EQ(var("low"), "-128");

  EXPECT_EQ(patched(std::string(7, '\0'),
                    "WRITE_SBYTE 0 (0 - 1) WRITE_SBYTE 1 127 WRITE_SSHORT 2 (0 - 32768) "
                    "WRITE_SLONG 3 (0 - 2)"),
            bytes({0xff, 0x7f, 0x00, 0xfe, 0xff, 0xff, 0xff}));

  struct Case {
    const char* patch;
    const char* message;
  } cases[] = {
      {"WRITE_SBYTE 0 128", "WRITE_SBYTE at 0x0: the value 128 is not between -128 and 127"},
      {"WRITE_SBYTE 0 (0 - 129)", "the value -129 is not between -128 and 127"},
      {"WRITE_SSHORT 0 32768", "WRITE_SSHORT at 0x0: the value 32768 is not between -32768 and 32767"},
      {"WRITE_BYTE 0 (0 - 1)", "WRITE_BYTE at 0x0: the value -1 is not between 0 and 255"},
      {"READ_SLONG 2 v", "READ_SLONG at 0x2 (4 bytes) is outside the 4-byte file"},
  };
  for (const Case& c : cases) EXPECT_THAT(failure(std::string(4, '\0'), c.patch), HasSubstr(c.message)) << c.patch;
}

// ELSE gives the value of a read whose field lies outside the file, in part or whole;
// inside the file the field is read.
TEST_F(TpFieldsTest, ReadsWithElseOutsideTheFile) {
  patched("SIGNATUR",
          "READ_LONG 6 cut ELSE 7 READ_SHORT 0 - 1 before ELSE (0 - 2) READ_BYTE 0 inside ELSE 9 "
          "READ_ASCII 0 sig ELSE ~fail~ (4) READ_ASCII 4 rest ELSE ~fail~ (8) "
          "READ_SSHORT 100 far ELSE (0 - 3) READ_ASCII 0 whole ELSE ~x~");
  EXPECT_EQ(var("cut"), "7");
  EXPECT_EQ(var("before"), "-2");
  EXPECT_EQ(var("inside"), "83");
  EXPECT_EQ(var("sig"), "SIGN");
  EXPECT_EQ(var("rest"), "fail");
  EXPECT_EQ(var("far"), "-3");
  EXPECT_EQ(var("whole"), "SIGNATUR");
  // A width that is not one is still an error, not a value outside the file.
  EXPECT_THAT(failure("SIG", "READ_ASCII 0 v ELSE ~x~ (0 - 1)"), HasSubstr("cannot read -1 bytes"));
}

// ---- Offset names -----------------------------------------------------------------------

// The later offset names are the offsets of creature (CRE V1.0) and area (ARE V1.0)
// fields, whatever the file; a variable of the same name wins; the early language has
// none of them.
TEST_F(TpFieldsTest, OffsetNamesAreCreatureAndAreaOffsets) {
  run("OUTER_SET o = SCRIPT_OVERRIDE OUTER_SET c = SCRIPT_CLASS OUTER_SET r = SCRIPT_RACE "
      "OUTER_SET g = SCRIPT_GENERAL OUTER_SET d = SCRIPT_DEFAULT OUTER_SET dv = DEATHVAR "
      "OUTER_SET dl = DIALOG OUTER_SET ps = PORTRAIT_SMALL OUTER_SET pl = PORTRAIT_LARGE "
      "OUTER_SET u = UNHAPPY_BREAKING_POINT OUTER_SET a = AREA_SCRIPT OUTER_SET n = NAME1 + DIALOG");
  const std::pair<const char*, int> expected[] = {
      {"o", 0x248}, {"c", 0x250}, {"r", 0x258}, {"g", 0x260}, {"d", 0x268}, {"dv", 0x280},
      {"dl", 0x2cc}, {"ps", 0x34}, {"pl", 0x3c}, {"u", 0xb8}, {"a", 0x94}, {"n", 8 + 0x2cc}};
  for (const auto& [name, value] : expected) EXPECT_EQ(var(name), std::to_string(value)) << name;

  run("OUTER_SET DIALOG = 5 OUTER_SET x = DIALOG");
  EXPECT_EQ(var("x"), "5");

  dir_.write("mod/in.bin", std::string(4, '\0'));
  EXPECT_THROW(run_file("BACKUP ~mod/backup~ AUTHOR ~a~ BEGIN ~c~ COPY ~mod/in.bin~ ~override/out.bin~ "
                        "SET x = DIALOG"),
               Failure);
}

// Where Murneth writes a death variable by name, the 32-byte field at 0x280 gets it.
TEST_F(TpFieldsTest, OffsetNameOfARealModWritesItsField) {
  const auto file = test::corpus_dir().parent_path() / "mods-later" / "Murneth" / "mur'neth" / "mur'neth.tp2";
  if (file_size(file.string()) <= 0) GTEST_SKIP() << "no mods-later";
  const std::string line = "WRITE_ASCII DEATHVAR ~A#FMURN~ #8";
  ASSERT_NE(load_file(file.string()).find(line), std::string::npos);
  const std::string out = patched(std::string(0x2d4, 'x'), line + " WRITE_ASCIIE DIALOG ~A#MURN~ #8");
  EXPECT_EQ(out.substr(0x280, 9), std::string("A#FMURN\0x", 9));
  EXPECT_EQ(out.substr(0x2cc, 8), std::string("A#MURN\0\0", 8));
}

// ---- Offset tables ----------------------------------------------------------------------

// An item: two extended headers at 0x72, four effects after them, the first a global
// one, then two of the first header (index 1) and one of the second (index 3).
std::string item_file() {
  std::string b(0x72 + 2 * 0x38 + 4 * 0x30, '\0');
  b.replace(0, 8, "ITM V1  ");
  write_int(b, 0x64, 0x72);
  write_short(b, 0x68, 2);
  write_int(b, 0x6a, 0x72 + 2 * 0x38);
  write_short(b, 0x6e, 0);
  write_short(b, 0x70, 1);
  write_short(b, 0x72 + 0x1e, 2);
  write_short(b, 0x72 + 0x20, 1);
  write_short(b, 0x72 + 0x38 + 0x1e, 1);
  write_short(b, 0x72 + 0x38 + 0x20, 3);
  return b;
}

TEST_F(TpFieldsTest, OffsetTablesOfAnItem) {
  patched(item_file(),
          "GET_OFFSET_ARRAY ab ITM_V10_HEADERS "
          "GET_OFFSET_ARRAY gen ITM_V10_GEN_EFFECTS "
          "SPRINT heads ~~ "
          "PHP_EACH ab AS i => off BEGIN "
          "  GET_OFFSET_ARRAY2 fx off ITM_V10_HEAD_EFFECTS "
          "  PHP_EACH fx AS k => at BEGIN SPRINT heads ~%heads% %i%:%at%~ END "
          "END "
          "GET_OFFSET_ARRAY same 0x64 4 0x68 2 0 0 0x38");
  const int effects = 0x72 + 2 * 0x38;
  EXPECT_EQ(var("ab_0"), std::to_string(0x72));
  EXPECT_EQ(var("ab_1"), std::to_string(0x72 + 0x38));
  EXPECT_EQ(var("same_1"), var("ab_1"));
  EXPECT_EQ(var("gen_0"), std::to_string(effects));
  EXPECT_EQ(var("heads"), " 0:" + std::to_string(effects + 0x30) + " 0:" + std::to_string(effects + 0x60) +
                              " 1:" + std::to_string(effects + 0x90));
}

// Counts and offsets that put entries outside the file are errors, never a walk
// through memory or over billions of entries.
TEST_F(TpFieldsTest, OffsetTablesOutsideTheFileAreErrors) {
  std::string many = item_file();
  write_short(many, 0x68, 0xffff);
  std::string far = item_file();
  write_int(far, 0x64, 0x7fffffff);
  std::string huge_index = item_file();
  write_short(huge_index, 0x72 + 0x20, 0xffff);
  struct Case {
    std::string file;
    const char* patch;
    const char* message;
  } cases[] = {
      {many, "GET_OFFSET_ARRAY a ITM_V10_HEADERS", "65535 entries of 56 bytes at 114 are outside the 418-byte file"},
      {far, "GET_OFFSET_ARRAY a ITM_V10_HEADERS", "are outside the 418-byte file"},
      {huge_index, "GET_OFFSET_ARRAY2 a 0x72 ITM_V10_HEAD_EFFECTS", "are outside the 418-byte file"},
      {item_file(), "GET_OFFSET_ARRAY2 a 400 ITM_V10_HEAD_EFFECTS", "outside the 418-byte file"},
      {item_file(), "GET_OFFSET_ARRAY a 0x64 4 0x68 2 0 0 0", "entries of 0 bytes"},
      {std::string(16, '\0'), "GET_OFFSET_ARRAY a ARE_V10_ACTORS", "outside the 16-byte file"},
  };
  for (const Case& c : cases) EXPECT_THAT(failure(c.file, c.patch), HasSubstr(c.message)) << c.patch;
}

// Real files: every table name walks to entries that lie where the format puts them
// (an item's effects end at the end of the file; an area's actors name creatures).
TEST_F(TpFieldsTest, OffsetTablesOfRealFiles) {
  const auto bin = test::corpus_dir() / "bin";
  const auto item = bin / "Corthala_Romantique" / "corthalaromantique" / "items" / "tob" / "v#bow.itm";
  const auto area = bin / "BGSpawn" / "BGSpawn" / "are_bgt" / "AR5101.ARE";
  if (file_size(item.string()) <= 0 || file_size(area.string()) <= 0) GTEST_SKIP() << "no corpus";
  const std::string itm = load_file(item.string());
  patched(itm,
          "SET last = 0 GET_OFFSET_ARRAY ab ITM_V10_HEADERS GET_OFFSET_ARRAY gen ITM_V10_GEN_EFFECTS "
          "PHP_EACH gen AS k => at BEGIN last = at > last ? at : last END "
          "PHP_EACH ab AS i => off BEGIN GET_OFFSET_ARRAY2 fx off ITM_V10_HEAD_EFFECTS "
          "  PHP_EACH fx AS k => at BEGIN last = at > last ? at : last END END");
  EXPECT_EQ(std::stoi(var("last")) + 0x30, static_cast<int>(itm.size()));

  const std::string are = load_file(area.string());
  patched(are,
          "SPRINT names ~~ GET_OFFSET_ARRAY act ARE_V10_ACTORS "
          "PHP_EACH act AS k => off BEGIN READ_ASCII off + 0x80 cre SPRINT names ~%names% %cre%~ END");
  EXPECT_EQ(var("names").empty(), read_short(are, 0x58) == 0) << var("names");
  EXPECT_THAT(var("names"), testing::Not(HasSubstr("<unset>")));
}

// ---- 2DA tables -------------------------------------------------------------------------

const char* const table =
    "2DA V1.0\r\n"
    "*\r\n"
    "        A    B    C\r\n"
    "R1      1    2    3\r\n"
    "\r\n"
    "R2      4\r\n"
    "R3      7    8    9\r\n";

TEST_F(TpFieldsTest, CountAndReadEntriesByTheRowRule) {
  patched(table,
          "COUNT_2DA_ROWS 4 full COUNT_2DA_ROWS 2 some COUNT_2DA_ROWS \"0\" all COUNT_2DA_COLS cols "
          "READ_2DA_ENTRY 1 3 4 r3c READ_2DA_ENTRY 0 1 3 header READ_2DA_ENTRY 2 0 2 label "
          "READ_2DA_ENTRIES_NOW t 4 READ_2DA_ENTRY_FORMER t 0 2 former");
  EXPECT_EQ(var("full"), "2");
  EXPECT_EQ(var("some"), "5");
  EXPECT_EQ(var("all"), "6");
  EXPECT_EQ(var("cols"), "4");
  EXPECT_EQ(var("r3c"), "9");
  EXPECT_EQ(var("header"), "B");
  EXPECT_EQ(var("label"), "R1");
  EXPECT_EQ(var("t"), "2");
  EXPECT_EQ(var("former"), "2");

  struct Case {
    const char* patch;
    const char* message;
  } cases[] = {
      {"READ_2DA_ENTRY 2 0 4 v", "READ_2DA_ENTRY: there is no row 2 among the 2 rows with at least 4 items"},
      {"READ_2DA_ENTRY 0 4 4 v", "READ_2DA_ENTRY: row 0 has 4 items, none at column 4"},
      {"READ_2DA_ENTRY 0 (0 - 1) 4 v", "none at column -1"},
      {"READ_2DA_ENTRIES_NOW t 4 READ_2DA_ENTRY_FORMER t 2 0 v", "the table t has no row 2 (it has 2)"},
      {"READ_2DA_ENTRY_FORMER never 0 0 v", "no table never was read with READ_2DA_ENTRIES_NOW"},
      {"REMOVE_2DA_ROW 9 2", "REMOVE_2DA_ROW: there is no row 9"},
      {"INSERT_2DA_ROW 7 2 ~x~", "INSERT_2DA_ROW: there is no row 7 among the 5 rows"},
      {"SET_2DA_ENTRY_LATER s 1 5 ~x~ SET_2DA_ENTRIES_NOW s 4", "SET_2DA_ENTRIES_NOW: row 1 has 4 items, none at column 5"},
  };
  for (const Case& c : cases) EXPECT_THAT(failure(table, c.patch), HasSubstr(c.message)) << c.patch;
}

// A table read once is read from again while the buffer changes; the sets queued under
// a name are made in one pass, the text rebuilt as SET_2DA_ENTRY rebuilds it.
TEST_F(TpFieldsTest, EntriesReadNowAndSetLater) {
  const std::string out = patched(table,
                                  "READ_2DA_ENTRIES_NOW t 4 WRITE_ASCII 0 ~3~ "
                                  "READ_2DA_ENTRY_FORMER t 1 3 nine "
                                  "SET_2DA_ENTRY_LATER s 0 1 ~x~ SET_2DA_ENTRY_LATER s 1 3 ~%nine%0~ "
                                  "SET_2DA_ENTRY_LATER s 0 1 ~y~ SET_2DA_ENTRIES_NOW s 4 "
                                  "SET_2DA_ENTRIES_NOW s 4");
  EXPECT_EQ(var("nine"), "9");
  EXPECT_EQ(out, "3DA\tV1.0\t\n*\t\nA\tB\tC\t\nR1\ty\t2\t3\t\nR2\t4\t\nR3\t7\t8\t90\t\n");
}

TEST_F(TpFieldsTest, RowsInsertedAndRemoved) {
  struct Case {
    const char* patches;
    std::string expected;
  } cases[] = {
      {"INSERT_2DA_ROW 1 4 ~R9 0 0 0~",
       "2DA V1.0\r\n*\r\n        A    B    C\r\nR1      1    2    3\r\n\r\nR2      4\r\nR9 0 0 0\r\nR3      7    8    9\r\n"},
      {"INSERT_2DA_ROW 2 4 ~R9~",
       "2DA V1.0\r\n*\r\n        A    B    C\r\nR1      1    2    3\r\n\r\nR2      4\r\nR3      7    8    9\r\nR9\r\n"},
      {"REMOVE_2DA_ROW 0 4 REMOVE_2DA_ROW 2 2",
       "2DA V1.0\r\n*\r\n        A    B    C\r\n\r\nR3      7    8    9\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(patched(table, c.patches), c.expected) << c.patches;
  // A table of line feeds gets a line feed; one without a last line break gets one
  // before the new line.
  EXPECT_EQ(patched("a b\nc d", "INSERT_2DA_ROW 0 2 ~x y~ INSERT_2DA_ROW 3 2 ~z w~"), "x y\na b\nc d\nz w");
  EXPECT_EQ(patched("a", "INSERT_2DA_ROW 0 2 ~x y~"), "a\r\nx y\r\n");
}

// PRETTY_PRINT_2DA: every column as wide as its widest item and one blank, the column
// names over their columns, CR LF line ends, no blanks at a line's end.
TEST_F(TpFieldsTest, PrettyPrintAlignsColumns) {
  EXPECT_EQ(patched(table, "PRETTY_PRINT_2DA"),
            "2DA V1.0\r\n"
            "*\r\n"
            "   A B C\r\n"
            "R1 1 2 3\r\n"
            "R2 4\r\n"
            "R3 7 8 9\r\n");
  EXPECT_EQ(patched("2DA V1.0\n0\nNAME  LONGNAME\nlonger_name 1 2\nx 3 44444\n", "PRETTY_PRINT_2DA"),
            "2DA V1.0\r\n"
            "0\r\n"
            "            NAME LONGNAME\r\n"
            "longer_name 1    2\r\n"
            "x           3    44444\r\n");
  // Column names as many as the items of a row stand over the row's items.
  EXPECT_EQ(patched("2DA V1.0\n0\nID A\nx 1\n", "PRETTY_PRINT_2DA"), "2DA V1.0\r\n0\r\nID A\r\nx  1\r\n");
  EXPECT_EQ(patched("", "PRETTY_PRINT_2DA"), "");
}

// One long item pads every line of its column: a table that would grow past the
// buffer limit is an error, found before the text is made.
TEST(Tables2da, PrettyPrintStopsBeforeGrowingPastTheLimit) {
  std::string t = std::string(1000, 'a') + " b\n";
  for (int i = 0; i < 1000; ++i) t += "a b\n";
  EXPECT_THROW(tables::pretty_printed(t, 100000), Failure);
  EXPECT_EQ(tables::pretty_printed(t, 2000000).size(), 1001 * (1000 + 1 + 1 + 2));
}

// Beyond_the_Law counts the columns, reads the tooltip table once and walks it with
// FOR, setting the tooltip it finds later; Murneth's fl#add_kit_ee swaps two columns
// with the same patches.
TEST_F(TpFieldsTest, RealModsReadAndSetTablesInOnePass) {
  const auto mods = test::corpus_dir().parent_path() / "mods-later";
  const auto btl = mods / "Beyond_the_Law" / "btl" / "lib" / "balanced_items.tpa";
  const auto kit = mods / "Murneth" / "mur'neth" / "lib" / "fl#add_kit_ee.tpa";
  if (file_size(btl.string()) <= 0 || file_size(kit.string()) <= 0) GTEST_SKIP() << "no mods-later";
  const std::string source = load_file(btl.string());
  const size_t from = source.find("COPY_EXISTING ~tooltip.2da~ ~override~");
  const size_t to = source.find("BUT_ONLY", from);
  ASSERT_NE(to, std::string::npos);
  dir_.write("override/tooltip.2da",
             "2DA V1.0\r\n-1\r\n   1 2 3\r\nkiyobow0 1 2 3\r\nkiyobow1 25632 25633 -1\r\n");
  run(source.substr(from, to - from + 8));
  EXPECT_EQ(dir_.read("override/tooltip.2da"),
            "2DA V1.0\r\n-1\r\n         1     2     3\r\nkiyobow0 1     2     3\r\nkiyobow1 25632 12042 -1\r\n");

  // The function alone: the rest of the library needs patches not built here.
  const std::string library = load_file(kit.string());
  const size_t swap = library.find("DEFINE_ACTION_FUNCTION fl#add_kit_ee#swap_columns");
  const size_t next = library.find("DEFINE_ACTION_FUNCTION", swap + 1);
  ASSERT_NE(next, std::string::npos);
  dir_.write("mod/kit.tpa", library.substr(swap, next - swap));
  dir_.write("override/t.2da", "2DA V1.0\r\n*\r\n   A B C\r\nR1 1 2 3\r\nR2 4 5 6\r\n");
  run("INCLUDE ~mod/kit.tpa~ LAF fl#add_kit_ee#swap_columns STR_VAR file = t column_name1 = A "
      "column_name2 = C END");
  EXPECT_EQ(dir_.read("override/t.2da"), "2DA\tV1.0\t\n*\t\nC\tB\tA\t\nR1\t3\t2\t1\t\nR2\t6\t5\t4\t\n");
}

// A bare array name is the array's, also while a variable of that name is set.
TEST_F(TpFieldsTest, ElementsOfAnArrayNamedLikeAVariable) {
  run("OUTER_SET level = 20 OUTER_SET $level(1) = 5 OUTER_SET x = $level(1) "
      "OUTER_SPRINT n ~level~ OUTER_SET y = $\"%n%\"(1)");
  EXPECT_EQ(var("x"), "5");
  EXPECT_EQ(var("y"), "5");
}

// SongAndSilence reads the bard's spell table once, computes every level's slots and
// sets them later in one pass, then aligns the table: on a real table of eight spell
// levels its formulas give level 21 three sixth-level slots and no seventh-level one (the
// table had 4 and 1).
TEST_F(TpFieldsTest, RealModRewritesASpellTableInOnePass) {
  const auto mod = test::corpus_dir().parent_path() / "mods-later" / "SongAndSilence" /
                   "song_and_silence" / "setup-song_and_silence.tp2";
  const auto table = test::corpus_dir() / "2da" / "Vault" / "vault" / "2da" / "mxsplbrd.2da";
  if (file_size(mod.string()) <= 0 || file_size(table.string()) <= 0) GTEST_SKIP() << "no mods-later";
  const std::string source = load_file(mod.string());
  const size_t from = source.find("COPY_EXISTING mxsplbrd.2da override");
  const size_t to = source.find("PRETTY_PRINT_2DA", from);
  ASSERT_NE(to, std::string::npos);
  dir_.write("override/mxsplbrd.2da", load_file(table.string()));
  run(source.substr(from, to - from) + "PRETTY_PRINT_2DA");
  const std::string out = dir_.read("override/mxsplbrd.2da");
  auto row = [&](const std::string& level) {
    for (std::string_view line : tables::split_lines(out))
      if (line.starts_with(level + " ")) return tables::split_items(line);
    return std::vector<std::string_view>{};
  };
  const std::vector<std::string_view> slots21 = {"21", "5", "4", "4", "4", "4", "3", "0", "0"};
  const std::vector<std::string_view> slots20 = {"20", "4", "4", "4", "4", "4", "3", "0", "0"};
  EXPECT_EQ(row("21"), slots21);
  EXPECT_EQ(row("20"), slots20);
  EXPECT_THAT(out, testing::StartsWith("2DA V1.0\r\n0\r\n   1 2 3 4 5 6 7 8\r\n2  1 0 0"));
}

}  // namespace
}  // namespace orvex

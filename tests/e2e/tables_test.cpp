// Whole-program tests of the game-table actions: mods that append to tables, set
// entries, add kits, music, store items, strings and characters are installed into
// a fixture game and uninstalled again, and the tables, the console and the game
// folder are compared byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>

#include "support.h"
#include "support_corpus.h"
#include "support_install.h"
#include "support_tables.h"

namespace orvex::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// The same text stands at numbers 1 and 3, which the STRING_SET test needs to show that both are
// changed. With four strings here, the texts added by a kit get the numbers 4, 5 and 6.
const std::vector<std::string> game_texts = {"zero", "Hello", "other", "Hello"};

// Gives the cell width of the starting-weapons table. The maximum keeps an item longer than 20
// characters whole, where resizing to a plain 20 would cut it off.
std::string padded20(std::string item) {
  item.resize(std::max<size_t>(20, item.size()), ' ');
  return item;
}

class TablesRun : public testing::Test {
 protected:
  void SetUp() override {
    test::write_game(dir_.path(), test::tables_game(game_texts));
    for (const char* folder : {"override", "music", "mymod/backup"}) dir_.make_dir(folder);
  }

  // Installs or uninstalls with the answers given (one per question, then ENTER).
  RunResult run(const std::string& answers, std::vector<std::string> extra_args = {}) {
    RunOptions options;
    options.args = {"mymod.tp2"};
    options.args.insert(options.args.end(), extra_args.begin(), extra_args.end());
    options.stdin_text = answers + "\n";
    return run_orvex(dir_, options);
  }
  void write_mod(const std::string& components) {
    dir_.write("mymod.tp2", "BACKUP ~mymod/backup~\nAUTHOR ~me~\n" + components);
  }
  // The game folder without the installer's own files and the string table, which
  // keeps the strings that components added.
  std::map<std::string, std::string> game_folder() const {
    return folder_files(dir_.path(), {"Orvex.log", "mymod", "dialog.tlk"});
  }
  std::string read(const std::string& path) const { return dir_.read(path); }

  // What every run prints before the installer's questions.
  std::string run_start(bool first_run = true) const {
    // The 19 resources and 4 strings are the size of the fixture. A table added to it changes this
    // text and archive_opened() as well, and several tests compare the whole console output.
    return "[" + orvex_binary() + "] Orvex version 139\n" +
           "[./chitin.key] 1 BIFFs, 19 resources\n"
           "[./dialog.tlk] 4 string entries\n" +
           (first_run ? "WARNING: parsing log [Orvex.log]: Orvex.log: No such file or directory\n"
                      : "[Orvex.log] parsed\n") +
           "[mymod.tp2] parsed\n";
  }
  // The note of the archive's first opening in a run.
  std::string archive_opened() const {
    // The size is read from the archive itself, so editing a table's text needs no change here.
    // Where this note falls in the expected output depends on the first action that needs the
    // archive: right after the Adding line for a kit, but after the saved games for PATCH_GAM.
    return "[./data/tables.bif] " + std::to_string(read("data/tables.bif").size()) +
           " bytes, 19 files, 0 tilesets\n";
  }
  static std::string installing(const std::string& name) {
    return "\nInstall Component [" + name + "]\n[Y]es or [N]o or [Q]uit? \nInstalling [" + name +
           "]\n";
  }
  // A component's success, then (at the end of the run) the exit message of each
  // component installed, the most recent first.
  static std::string installed() { return "\n\n"; }
  static std::string exit_messages(const std::vector<std::string>& names) {
    std::string text;
    for (auto name = names.rbegin(); name != names.rend(); ++name)
      text += "\nSUCCESSFULLY INSTALLED [" + *name + "]\n";
    return text + "\nPress ENTER to exit.\n";
  }

  TempDir dir_;
};

TEST_F(TablesRun, AppendsAndEntriesGiveTheTablesTheirBytesAndUninstallingTakesThemBack) {
  // The second APPEND has an IF text that Interdia.2da lacks, so it prints its opening line and
  // writes nothing. In APPEND_COL, $ stands for no value, which leaves the first two lines with
  // only the separating blank. The numbers of SET_2DA_ENTRY are the row, the column, both counted
  // from 0, and the fewest items a line needs to count as a row.
  write_mod(
      "BEGIN ~Tables~\n"
      "APPEND ~Interdia.2da~ ~MYNPC   BMYNPC~\n"
      "APPEND ~Interdia.2da~ ~NEVER~ IF ~ANOMEN~\n"
      "APPEND_COL ~FourLine.2da~ ~$ $ C 3~\n"
      "COPY_EXISTING ~ShortRow.2da~ ~override~\n"
      "  SET_2DA_ENTRY 0 1 4 ~x~\n"
      "  SET_2DA_ENTRY 1 3 4 ~y~\n");
  std::map<std::string, std::string> before = game_folder();
  RunResult r = run("Y");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, run_start() + installing("Tables") + "Appending game text ...\n" +
                       archive_opened() +
                       "Appended text to [Interdia.2da]\n"
                       "Appending game text ...\n"
                       "Appending game text column-wise ...\n"
                       "Appended text to [FourLine.2da] column-wise\n"
                       "Copying 1 file(s) ...\n" +
                       installed() + exit_messages({"Tables"}));
  // Blank lines and the lone CR and LF are gone, the last line is ended.
  EXPECT_EQ(read("override/Interdia.2da"),
            "2DA V1.0\r\n***\r\n        FILE\r\nIMOEN   BIMOEN\r\nJAHEIRA BJAHEIR\r\n"
            "MYNPC   BMYNPC\r\n");
  EXPECT_EQ(read("override/FourLine.2da"), "2DA V1.0 \r\n0 \r\n   A  B C\r\nX  1  2 3\r\n");
  // The lines with fewer than 4 items are not counted: row 0 is ROW1's line.
  EXPECT_EQ(read("override/ShortRow.2da"),
            "2DA\tV1.0\t\n0\t\nA\tB\tC\t\nROW0\t1\t\nROW1\tx\t2\t3\t\nROW2\t4\t5\ty\t\n");
  // The files stand in the order in which they were first written, and Interdia.2da stands there
  // once although two appends name it.
  EXPECT_EQ(read("mymod/backup/0/UNINSTALL.0"),
            "override/Interdia.2da\noverride/FourLine.2da\noverride/ShortRow.2da\n");

  r = run("U");
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("\n\nSUCCESSFULLY REMOVED [Tables]\n\n"));
  EXPECT_EQ(game_folder(), before);
}

TEST_F(TablesRun, ThreeValuesOnFourLinesFailTheComponentWhichIsRolledBack) {
  // The first APPEND succeeds, so the comparison at the end shows that the rollback also takes
  // back an action finished before the failing one.
  write_mod(
      "BEGIN ~Columns~\n"
      "APPEND ~Interdia.2da~ ~MYNPC BMYNPC~\n"
      "APPEND_COL ~FourLine.2da~ ~a b c~\n");
  std::map<std::string, std::string> before = game_folder();
  RunResult r = run("Y\nN");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out,
              HasSubstr("Appending game text column-wise ...\n"
                        "Cannot append column-wise because there are 4 lines in FourLine.2da but "
                        "I was only given 3 things to append\n"
                        "\nERROR Installing [Columns], rolling back to previous state\n"));
  EXPECT_THAT(r.out, HasSubstr("ERROR: cannot append column-wise to FourLine.2da\n"));
  EXPECT_EQ(game_folder(), before);
}

TEST_F(TablesRun, AnEntryThatCannotBeSetFailsThePatchAndChangesNothing) {
  struct Case {
    std::string patch;
    std::string report;
  };
  // With a minimum of 4 items ShortRow.2da has two rows, 0 and 1. The first case asks for row 2,
  // which does not exist. The second asks for column 4 of row 1, whose items are numbered 0 to 3.
  // The two failures have different reports.
  const std::vector<Case> cases = {
      {"SET_2DA_ENTRY 2 1 4 ~x~",
       "ERROR: Cannot find 2 rows with at least 4 columns."
       "ERROR: [ShortRow.2da] -> [override] Patching Failed (COPY) (Cannot Set 2DA Entry)\n"},
      {"SET_2DA_ENTRY 1 4 4 ~x~",
       "ERROR: [ShortRow.2da] -> [override] Patching Failed (COPY) (Cannot Set 2DA Entry: "
       "row 1 has 4 items, column 4 requested)\n"},
  };
  for (const Case& c : cases) {
    // The mod is rewritten for each case and the snapshot is taken after that. Every run starts
    // the program anew, so the archive's note is printed again each time.
    write_mod("BEGIN ~Entry~\nCOPY_EXISTING ~ShortRow.2da~ ~override~ " + c.patch + "\n");
    std::map<std::string, std::string> before = game_folder();
    RunResult r = run("Y\nN");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("Copying 1 file(s) ...\n" + archive_opened() + c.report));
    EXPECT_EQ(game_folder(), before);
  }
}

TEST_F(TablesRun, StoreItemsAreSkippedOverwrittenOrInserted) {
  // Three outcomes: SW1H01 is in the store already and keeps its stock of 5 instead of the 9 given
  // here; the + lets RING01 be overwritten, with flag value 4 for stolen and a stock of 2; misc01
  // is new. Its two flags joined by & are not recognised as one word, so its flags become 0.
  write_mod(
      "BEGIN ~Store~\n"
      "COPY_EXISTING ~store01.sto~ ~override~\n"
      "  ADD_STORE_ITEM ~sw1h01~ #1 #2 #3 ~identified~ #9\n"
      "  ADD_STORE_ITEM + ~RING01~ #4 #0 #0 ~stolen~ #2\n"
      "  ADD_STORE_ITEM ~misc01~ #0 #0 #0 ~unstealable&stolen~ #1\n");
  RunResult r = run("Y");
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("Copying 1 file(s) ...\n" + archive_opened() +
                               "SW1H01.ITM is already in the store.  Skipping...\n"
                               "Unknown flag UNSTEALABLE&STOLEN.  Defaulting to 0 for flags.\n"
                               "Patching MISC01.ITM into store...\n"));
  EXPECT_EQ(read("override/store01.sto"),
            store_bytes({sale_entry("RING01", 4, 0, 0, 4, 2), sale_entry("SW1H01", 1, 0, 0, 1, 5),
                         sale_entry("misc01", 0, 0, 0, 0, 1)}));
}

// A kit of the fixture's shape: 51 proficiencies and 20 starting-weapon slots.
std::string kit_statement(const std::string& name) {
  // The name is the first value because this string fills a whole column of WEAPPROF, heading
  // included. The 51 values after it repeat 0, 1, 2, 3.
  std::string proficiencies = name;
  for (int i = 0; i < 51; ++i) proficiencies += " " + std::to_string(i % 4);
  std::string weapons;
  // Values 4, 9, 14 and 19 are $, an empty cell, so the test sees that a gap does not shift the
  // weapons after it.
  for (int i = 0; i < 20; ++i) weapons += i % 5 == 4 ? " $" : " ITEM" + std::to_string(i);
  // The position of a string decides which table it goes to: after the name come CLASWEAP,
  // WEAPPROF, ABCLASRQ, ABCLSMOD, ABDCDSRQ, ABDCSCRQ, ALIGNMNT and DUALCLAS, then the ability
  // table, the two kit tables, the last fields of KITLIST, the abbreviation and the starting
  // weapons. The row values differ from table to table, so a swapped pair would be noticed.
  return "ADD_KIT ~" + name + "~\n  ~" + name + " 1 1 0~\n  ~" + proficiencies + "~\n  ~" + name +
         " 9 0 0~\n  ~" + name + " 1 0~\n  ~" + name + " 15 0~\n  ~" + name + " 9 0~\n  ~" + name +
         " 1 1 1~\n  ~" + name + " 0 1~\n" +
         "  ~mymod/kit/myclab.2da~\n  ~K_F_H K_F_D~\n  ~0x00004000 2~\n  ~Mk0~\n  ~" + weapons +
         "~\n  SAY ~my kit~ SAY ~My Kit~ SAY ~MY KIT: a kit of tests.~\n";
}

TEST_F(TablesRun, AKitTouchesEveryTableInItsOrderAndUninstallsCompletely) {
  dir_.write("mymod/kit/myclab.2da", "2DA V1.0\r\n****\r\n  1  2\r\nABILITY1 AP_SPCL1 ****\r\n");
  // The name KIT is contained in MYKIT. The second kit is reported as already present and skipped,
  // yet its component counts as installed and the run ends with status 0.
  write_mod("BEGIN ~Kit~\n" + kit_statement("MYKIT") + "PRINT ~kit row %MYKIT%~\n" +
            "BEGIN ~Kit inside~\n" + kit_statement("KIT"));
  std::map<std::string, std::string> before = game_folder();
  RunResult r = run("Y\nY");
  EXPECT_EQ(r.status, 0);
  const std::string append = "Appending game text ...\n";
  // The console text fixes the order in which the tables are written, which is not that of the
  // strings: ABCLSMOD, for one, comes only after the starting weapons. The new strings have 6 + 6
  // + 23 = 35 characters. The skipped kit has the same three texts and adds none, hence 4 + 3 = 7
  // entries.
  EXPECT_EQ(
      r.out,
      run_start() + installing("Kit") + "Adding MYKIT Kit ...\n" + archive_opened() + append +
          "Appended text to [CLASWEAP.2DA]\n" +
          "Appending game text column-wise ...\nAppended text to [WEAPPROF.2DA] column-wise\n" +
          append + "Appended text to [ABCLASRQ.2DA]\n" + append +
          "Appended text to [ABDCDSRQ.2DA]\n" + append + "Appended text to [ABDCSCRQ.2DA]\n" +
          append + "Appended text to [ALIGNMNT.2DA]\n" + "Copying 1 file(s) ...\n" + append +
          "Appended text to [KITLIST.2DA]\n" + append + "Appended text to [LUABBR.2DA]\n" +
          "Setting game text column-wise ...\nSet text in [25STWEAP.2DA] column-wise\n" + append +
          "Appended text to [ABCLSMOD.2DA]\n" + append + "Appended text to [DUALCLAS.2DA]\n" +
          append + "Appended text to [K_F_H.2DA]\n" + append + "Appended text to [K_F_D.2DA]\n" +
          "Added MYKIT Kit\n" + "\nkit row 3\n" + installed() + "MYMOD.TP2 0 0 ~Kit~ Installed\n" +
          installing("Kit inside") +
          "Adding KIT Kit ...\n\n\nERROR: Kit [KIT] already present! Skipping!\n\n" + installed() +
          "35 characters, 3 entries added to DIALOG.TLK\n[./dialog.tlk] created, 7 string entries\n" +
          exit_messages({"Kit", "Kit inside"}));

  const auto& t = game_tables();
  auto appended = [&](const std::string& table, const std::string& line) {
    return t.at(table) + line + "\r\n";
  };
  EXPECT_EQ(read("override/CLASWEAP.2DA"), appended("CLASWEAP", "MYKIT 1 1 0"));
  EXPECT_EQ(read("override/ABCLASRQ.2DA"), appended("ABCLASRQ", "MYKIT 9 0 0"));
  EXPECT_EQ(read("override/ABDCDSRQ.2DA"), appended("ABDCDSRQ", "MYKIT 15 0"));
  EXPECT_EQ(read("override/ABDCSCRQ.2DA"), appended("ABDCSCRQ", "MYKIT 9 0"));
  EXPECT_EQ(read("override/ALIGNMNT.2DA"), appended("ALIGNMNT", "MYKIT 1 1 1"));
  EXPECT_EQ(read("override/ABCLSMOD.2DA"), appended("ABCLSMOD", "MYKIT 1 0"));
  EXPECT_EQ(read("override/DUALCLAS.2DA"), appended("DUALCLAS", "MYKIT 0 1"));
  // The three strings are new (4, 5 and 6), the ability table is named by its
  // upper-cased base name, and the proficiency column is the column count, 3.
  EXPECT_EQ(read("override/KITLIST.2DA"),
            appended("KITLIST", "3  MYKIT 4 5 6 MYCLAB 3 0x00004000 2"));
  EXPECT_EQ(read("override/LUABBR.2DA"), appended("LUABBR", "MYKIT     Mk0"));
  // The first number is the line's own row in this table; the second is the kit's row in KITLIST,
  // 3, the value that %MYKIT% also has.
  EXPECT_EQ(read("override/K_F_H.2DA"), appended("K_F_H", "1  3"));
  EXPECT_EQ(read("override/K_F_D.2DA"), appended("K_F_D", "2  3"));
  EXPECT_EQ(read("override/MYCLAB.2DA"), read("mymod/kit/myclab.2da"));

  // The first two lines get an empty value and so end in a blank. The loop starts at 1 while the
  // kit's values start at 0, hence i - 1: PROF101 gets (1 - 1) % 4 = 0, the first value after the
  // name.
  std::string weapprof = "2DA V1.0 \r\n0 \r\n        ID   FIGHTER  BERSERKER MYKIT\r\n";
  for (int i = 1; i <= 51; ++i)
    weapprof += "PROF" + std::to_string(100 + i) + "  " + std::to_string(88 + i) + "   1  " +
                std::to_string(i % 3) + " " + std::to_string((i - 1) % 4) + "\r\n";
  EXPECT_EQ(read("override/WEAPPROF.2DA"), weapprof);

  // Column 4 of the starting weapons: after the last item of every line.
  std::string weapons = padded20("2DA") + padded20("V1.0") + padded20("") + "\r\n" +
                        padded20("****") + padded20("") + "\r\n" + padded20("FIGHTER") +
                        padded20("BERSERKER") + padded20("MYKIT") + "\r\n";
  // A $ still fills its cell: the line of SLOT15 (i = 4) ends in 20 blanks.
  for (int i = 0; i < 20; ++i)
    weapons += padded20("SLOT" + std::to_string(11 + i)) + padded20("SW1H01") + padded20("AX1H01") +
               padded20(i % 5 == 4 ? "" : "ITEM" + std::to_string(i)) + "\r\n";
  EXPECT_EQ(read("override/25STWEAP.2DA"), weapons);

  r = run("U\nU");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(game_folder(), before);
}

TEST(TablesRunWithoutTheExpansion, AKitWritesTheAbbreviationsAndLeavesTheStartingWeapons) {
  // A game without the expansion's two tables: they may be missing for the kit.
  TempDir dir;
  // The last argument names the tables to leave out. The test builds its own game because SetUp of
  // TablesRun would write the full one.
  test::write_game(dir.path(), test::tables_game(game_texts, {"LUABBR", "25STWEAP"}));
  for (const char* folder : {"override", "mymod/backup"}) dir.make_dir(folder);
  dir.write("mymod/kit/myclab.2da", "2DA V1.0\r\n");
  dir.write("mymod.tp2",
            "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~Kit~\n" + kit_statement("MYKIT"));
  RunOptions options;
  options.args = {"mymod.tp2"};
  options.stdin_text = "Y\n\n";
  RunResult r = run_orvex(dir, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("Appending game text ...\nAppended text to [LUABBR.2DA]\n"
                               "Setting game text column-wise ...\n"
                               "[25STWEAP.2DA]: empty or does not exist\n"
                               "Appending game text ...\nAppended text to [ABCLSMOD.2DA]\n"));
  // The append starts from an empty text whose last line is ended first, so the new file begins
  // with an empty line.
  EXPECT_EQ(dir.read("override/LUABBR.2DA"), "\r\nMYKIT     Mk0\r\n");
  // The missing table is reported and passed over; no table is made up that holds only the kit's
  // column.
  EXPECT_FALSE(dir.exists("override/25STWEAP.2DA"));
  // A table missing from a kit's TP2 run is an error again after the kit.
  dir.write("mymod.tp2",
            "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~Again~ APPEND ~25stweap.2da~ ~X~\n");
  options.stdin_text = "Y\nN\n\n";
  r = run_orvex(dir, options);
  EXPECT_THAT(r.out, HasSubstr("Resource [25STWEAP.2DA] not found in KEY file"));
}

// The ADD_KIT statement of a real mod: the text from ADD_KIT up to its third SAY, and
// its fourteen strings in order.
struct RealKit {
  std::string statement;
  std::vector<std::string> strings;
};

std::optional<RealKit> real_kit() {
  std::filesystem::path tp2 =
      test::corpus_dir() / "tp2/Silver_Star_NPC@4c017d8e33/star/star.tp2";
  if (!std::filesystem::exists(tp2)) return std::nullopt;
  std::string text = test::read_bytes(tp2.string());
  size_t start = text.find("ADD_KIT");
  size_t says = text.find("SAY @3", start);
  // A missing ADD_KIT makes both searches give npos, and substr throws on such a start, so the
  // test has to come before the first cut.
  if (start == std::string::npos || says == std::string::npos) return std::nullopt;
  RealKit kit{text.substr(start, says + 6 - start), {}};
  // Cut before the first SAY, so that only the strings of the kit itself are collected. The
  // iterator below keeps pointers to this text and to the pattern, so both must live as long as
  // the loop.
  std::string strings = text.substr(start, text.find("SAY", start) - start);
  std::regex tilde("~([^~]*)~");
  for (auto m = std::sregex_iterator(strings.begin(), strings.end(), tilde);
       m != std::sregex_iterator(); ++m)
    kit.strings.push_back((*m)[1]);
  return kit;
}

// Splits at blanks, tabs and line ends. A $ becomes an empty item and is not dropped, so it keeps
// its position and the number of items still matches the number of lines to fill.
std::vector<std::string> items_of(const std::string& text) {
  std::vector<std::string> items;
  std::istringstream in(text);
  for (std::string item; in >> item;) items.push_back(item == "$" ? "" : item);
  return items;
}

TEST_F(TablesRun, ARealKitInstallsIntoEveryTableItNamesAndUninstalls) {
  std::optional<RealKit> kit = real_kit();
  std::filesystem::path clab =
      test::corpus_dir() / "2da/Silver_Star_NPC@4c017d8e33/star/starhl.2da";
  if (!kit || !std::filesystem::exists(clab)) GTEST_SKIP() << "the corpus is not there";
  // The indices used below are positions in the statement, so the count is checked first: 2 is the
  // proficiencies, 9 the ability table, 11 the end of the KITLIST line, 12 the abbreviation and 13
  // the weapons.
  ASSERT_EQ(kit->strings.size(), 14u);
  const std::string& name = kit->strings[0];
  std::vector<std::string> proficiencies = items_of(kit->strings[2]);
  std::vector<std::string> weapons = items_of(kit->strings[13]);
  // The fixture's tables have a line for every value the kit gives them.
  ASSERT_EQ(proficiencies.size(), 52u);
  ASSERT_EQ(weapons.size(), 20u);
  ASSERT_EQ(kit->strings[9], "Star\\StarHL.2da");
  // The statement names the file with a backslash and capitals, but it is written here in lower
  // case under a folder, so the installer has to find it across both differences.
  dir_.write("Star/starhl.2da", test::read_bytes(clab.string()));
  dir_.write("mymod/english/setup.tra", "@1 = ~star hl~ @2 = ~Star HL~ @3 = ~STAR HL: help~\n");
  write_mod("LANGUAGE ~English~ ~english~ ~mymod/english/setup.tra~\nBEGIN ~Silver Star kit~\n" +
            kit->statement + "\n");
  std::map<std::string, std::string> before = game_folder();
  RunResult r = run("Y");
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("Added " + name + " Kit\n"));

  const auto& t = game_tables();
  auto appended = [&](const std::string& table, const std::string& line) {
    return t.at(table) + line + "\r\n";
  };
  // Each table with the position of its string in the statement. Position 2 is absent because it
  // fills a column of WEAPPROF, which is checked separately.
  const std::vector<std::pair<std::string, size_t>> lines = {
      {"CLASWEAP", 1}, {"ABCLASRQ", 3}, {"ABCLSMOD", 4}, {"ABDCDSRQ", 5},
      {"ABDCSCRQ", 6}, {"ALIGNMNT", 7}, {"DUALCLAS", 8}};
  for (const auto& [table, field] : lines)
    EXPECT_EQ(read("override/" + table + ".2DA"), appended(table, kit->strings[field])) << table;
  EXPECT_EQ(read("override/KITLIST.2DA"),
            appended("KITLIST", "3  " + name + " 4 5 6 STARHL 3 " + kit->strings[11]));
  EXPECT_EQ(read("override/LUABBR.2DA"), appended("LUABBR", name + "     " + kit->strings[12]));
  EXPECT_EQ(read("override/STARHL.2DA"), test::read_bytes(clab.string()));

  // One value for each line of the table: nothing for the two lines above the heading, then the
  // kit's 52, whose first is the name for the heading, which makes 54 lines.
  std::vector<std::string> weapprof_values = {"", ""};
  weapprof_values.insert(weapprof_values.end(), proficiencies.begin(), proficiencies.end());
  std::istringstream old_weapprof(t.at("WEAPPROF"));
  std::string expected_weapprof;
  for (const std::string& value : weapprof_values) {
    std::string line;
    std::getline(old_weapprof, line);
    line.pop_back();  // the CR
    expected_weapprof += line + " " + value + "\r\n";
  }
  EXPECT_EQ(read("override/WEAPPROF.2DA"), expected_weapprof);

  // The 20 weapon values do not include the kit's name, so it is put in here for the heading,
  // which makes 2 + 1 + 20 = 23 lines.
  std::vector<std::string> weapon_values = {"", "", name};
  weapon_values.insert(weapon_values.end(), weapons.begin(), weapons.end());
  std::istringstream new_weapons(read("override/25STWEAP.2DA"));
  std::istringstream old_weapons(t.at("25STWEAP"));
  for (const std::string& value : weapon_values) {
    std::string old_line, new_line, expected;
    std::getline(old_weapons, old_line);
    std::getline(new_weapons, new_line);
    for (const std::string& item : items_of(old_line)) expected += padded20(item);
    // Setting a column writes the line anew, with the old items split and padded to 20 characters
    // each. getline takes off only the LF, so the CR is still on new_line.
    EXPECT_EQ(new_line, expected + padded20(value) + "\r");
  }

  r = run("U");
  EXPECT_EQ(game_folder(), before);
}

TEST_F(TablesRun, MusicGetsTheNextSongNumberAndItsFile) {
  dir_.write("mymod/music/MySong.mus", "MUSIC");
  write_mod("BEGIN ~Music~\nADD_MUSIC ~mysong~ ~mymod/music/MySong.mus~\nPRINT ~song %mysong%~\n");
  std::map<std::string, std::string> before = game_folder();
  RunResult r = run("Y");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, run_start() + installing("Music") + "Adding mysong Music ...\n" +
                       archive_opened() +
                       "Appending game text ...\nAppended text to [SONGLIST.2DA]\n"
                       "Copying 1 file(s) ...\n"
                       "Added mysong Music\n"
                       "\nsong 2\n" +
                       installed() + exit_messages({"Music"}));
  // The line has the next number, the name given to ADD_MUSIC and the file name as the mod spells
  // it. The music folder is part of the snapshot, so uninstalling must delete the copied file too.
  EXPECT_EQ(read("override/SONGLIST.2DA"),
            game_tables().at("SONGLIST") + "2 mysong MySong.mus\r\n");
  EXPECT_EQ(read("music/MySong.mus"), "MUSIC");
  r = run("U");
  EXPECT_EQ(game_folder(), before);
}

TEST_F(TablesRun, StringSetChangesEveryIndexOfTheTextInBothWrittenTables) {
  dir_.write("dialogf.tlk", test::tlk_of_texts({"zero f", "Hello f", "other f", "Hello f"}));
  dir_.write("mymod/english/setup.tra", "@1 = ~Translated~ [SND1]\n");
  // Hello stands at 1 and 3 in the male table, and those numbers change in both tables although
  // the female texts differ. ~2~ is a text that holds a number and selects string 2. As a new
  // text, #2 is refused, which fails the second component.
  write_mod(
      "LANGUAGE ~English~ ~english~ ~mymod/english/setup.tra~\n"
      "BEGIN ~Strings~\n"
      "STRING_SET ~Hello~ ~Goodbye~ ~Adieu~ [SNDF]\n"
      "STRING_SET ~2~ @1\n"
      "BEGIN ~Refused~\n"
      "STRING_SET ~zero~ #2\n");
  RunResult r = run("Y\nY\nN", {"--tlkout", "dialog.tlk", "--ftlkout", "dialogf.tlk"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("\nInstalling [Strings]\n"
                               "Changing string #1\n"
                               "Changing string #3\n"
                               "Changing string #2\n"));
  EXPECT_THAT(r.out, HasSubstr("ERROR: SET_STRING does not allow #strrefs\n"));
  // The status is 1, but the changes of the first component are written all the same. SNDF follows
  // the female text and goes to that table alone, while the single translated text gives its words
  // and SND1 to both.
  EXPECT_EQ(read("dialog.tlk"), test::tlk_bytes({{7, "", 0, 0, "zero"},
                                                    {7, "", 0, 0, "Goodbye"},
                                                    {7, "SND1", 0, 0, "Translated"},
                                                    {7, "", 0, 0, "Goodbye"}}));
  EXPECT_EQ(read("dialogf.tlk"), test::tlk_bytes({{7, "", 0, 0, "zero f"},
                                                     {7, "SNDF", 0, 0, "Adieu"},
                                                     {7, "SND1", 0, 0, "Translated"},
                                                     {7, "SNDF", 0, 0, "Adieu"}}));
}

TEST_F(TablesRun, AStringThatIsNowhereFailsTheComponent) {
  write_mod("BEGIN ~Strings~\nSTRING_SET ~Absent~ ~x~\n");
  RunResult r = run("Y\nN", {"--tlkout", "dialog.tlk"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("ERROR: Cannot find string [Absent]\n"
                               "\nERROR Installing [Strings], rolling back to previous state\n"));
  EXPECT_THAT(r.out, HasSubstr("ERROR: ERROR: STRING_SET\n"));
  // The table is named as an output, yet it still holds the four original texts: a failed search
  // changes none of them.
  EXPECT_EQ(read("dialog.tlk"), test::tlk_of_texts(game_texts));
}

// A character record of a saved game for the creature stored at offset.
std::string saved_record(int32_t offset, int32_t size) {
  // Each replacement is as long as what it replaces, which keeps the record at 352 bytes and the
  // later fields in their places. The values at +4 and +8 lead to the creature's bytes inside the
  // same save.
  std::string r(352, '\0');
  r.replace(2, 2, "\xFF\xFF");
  r.replace(4, 4, test::le32(offset));
  r.replace(8, 4, test::le32(size));
  r.replace(24, 8, test::padded("AR0100", 8));
  r.replace(32, 4, test::le16(300) + test::le16(400));
  return r;
}

TEST_F(TablesRun, PatchGamAddsTheCharacterToEverySaveAndToTheStartingGame) {
  const std::string creature = "CRE V1.0 of mynpc";
  dir_.write("mymod/mynpc.cre", creature);
  const std::string save = test::game_bytes({}, "", "VARS", "JOURNAL");
  // This save has its file name in capitals and the multiplayer one in small letters; both must be
  // found, and both keep their spelling.
  dir_.write("save/000000001-Quick-Save/BALDUR.GAM", save);
  dir_.write("save/000000001-Quick-Save/BALDUR.SAV", "areas");
  dir_.write("mpsave/000000002-Multi/baldur.gam", save);
  write_mod(
      "BEGIN ~NPC~\nCOPY ~mymod/mynpc.cre~ ~override/mynpc.cre~ PATCH_GAM ~mynpc~ ~AR0100~ #300 "
      "#400\n");
  std::map<std::string, std::string> before = game_folder();
  RunResult r = run("Y");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, run_start() + installing("NPC") +
                       "Copying 1 file(s) ...\n"
                       "Patching baldur.gam in directory save/000000001-Quick-Save\n"
                       "Patching baldur.gam in directory mpsave/000000002-Multi\n"
                       "Patching starting baldur.gam (for new games)...\n" +
                       archive_opened() + installed() + exit_messages({"NPC"}));
  const int32_t size = static_cast<int32_t>(creature.size());
  // The record follows the header of 0xB4 bytes and takes 352, so the creature's 17 bytes begin at
  // 0xB4 + 352 = 532.
  std::string patched_save =
      test::game_bytes({saved_record(0xB4 + 352, size)}, creature, "VARS", "JOURNAL");
  EXPECT_EQ(read("save/000000001-Quick-Save/BALDUR.GAM"), patched_save);
  EXPECT_EQ(read("mpsave/000000002-Multi/baldur.gam"), patched_save);
  EXPECT_EQ(dir_.list("save/000000001-Quick-Save"),
            (std::vector<std::string>{"BALDUR.GAM", "BALDUR.SAV"}));

  std::string record(352, '\0');
  // The starting game names the creature at +12 and leaves offset and size at zero, unlike a save,
  // which carries the creature's bytes itself.
  record.replace(12, 8, test::padded("MYNPC", 8));
  record.replace(24, 8, test::padded("AR0100", 8));
  record.replace(32, 4, test::le16(300) + test::le16(400));
  record.replace(140, 8, std::string(8, '\xFF'));
  record.replace(180, 6, std::string(6, '\xFF'));
  std::string starting = test::game_bytes({}, "", "VARIABLES", "JOURNAL");
  // The fields at 0x20, 0x28 and 0x50 are offsets that must now lie behind the inserted record.
  // The last becomes 180 + 9 + 352 = 541, the 9 being the length of VARIABLES. 0x34 counts the one
  // new character. These fields are all below 0xB4, so inserting the record does not move them.
  starting.replace(0x20, 4, test::le32(0xB4 + 352));
  starting.replace(0x28, 4, test::le32(0xB4 + 352));
  starting.replace(0x34, 4, test::le32(1));
  starting.replace(0x50, 4, test::le32(0xB4 + 9 + 352));
  starting.insert(0xB4, record);
  EXPECT_EQ(read("override/baldur.gam"), starting);
  // The list for uninstalling names the creature alone, which is why the patched games stay as
  // they are.
  EXPECT_EQ(read("mymod/backup/0/UNINSTALL.0"), "override/mynpc.cre\n");

  // Uninstalling takes the creature away; the games are the player's and stay.
  r = run("U");
  std::map<std::string, std::string> after = before;
  after["save/000000001-Quick-Save/BALDUR.GAM"] = patched_save;
  after["mpsave/000000002-Multi/baldur.gam"] = patched_save;
  after["override/baldur.gam"] = starting;
  EXPECT_EQ(game_folder(), after);
}

TEST_F(TablesRun, ADamagedSaveChangesNoGame) {
  dir_.write("mymod/mynpc.cre", "CRE V1.0");
  // The intact save comes first by name. Games are not in the uninstall list, so a rollback could
  // not bring this one back; it keeps its bytes only if every game is checked before the first is
  // written.
  dir_.write("save/000000001-Good/baldur.gam", test::game_bytes({}, "", "VARS", ""));
  std::string damaged = test::game_bytes({}, "", "VARS", "").substr(0, 0x40);
  dir_.write("save/000000002-Cut/baldur.gam", damaged);
  write_mod(
      "BEGIN ~NPC~\nCOPY ~mymod/mynpc.cre~ ~override/mynpc.cre~ PATCH_GAM ~mynpc~ ~AR0100~ #1 "
      "#2\n");
  std::map<std::string, std::string> before = game_folder();
  RunResult r = run("Y\nN");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("Patching baldur.gam in directory save/000000002-Cut\n"
                               "ERROR: [mymod/mynpc.cre] -> [override/mynpc.cre] Patching Failed "
                               "(COPY) ([save/000000002-Cut/baldur.gam] is damaged: game file "
                               "of 64 bytes is shorter than its header (84 bytes))\n"));
  // This covers the intact save as well as the creature, whose copy must not be left in override.
  EXPECT_EQ(game_folder(), before);
}

}  // namespace
}  // namespace orvex::test

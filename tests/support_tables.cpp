/*
 * Builds the bytes of small 2DA tables, a store and a saved game, and puts them together into one
 * fixture game. The tables are made once and shared by all callers. The two binary layouts are
 * built the same way: section offsets are summed from the sizes of the parts before them, written
 * into a blank header, and the sections are then appended in that same order. Changing the size or
 * order of a section therefore means changing both the sums and the final concatenation.
 */
#include "support_tables.h"

#include <algorithm>

namespace orvex::test {

namespace {

// The last line gets its CR LF too, so a table ends with a line break; an empty list gives an
// empty text.
std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The weapon proficiencies: a header line and 51 rows of an ID and two kit columns,
// so that a kit gives 52 values (its name and one per row) and the column count,
// read from the sixth line, is 3.
std::string weapprof() {
  std::vector<std::string> lines = {"2DA V1.0", "0", "        ID   FIGHTER  BERSERKER"};
  // Row 1 is PROF101 with ID 89 and row 51 is PROF151 with ID 139. The last column cycles through
  // 1, 2, 0, so neighbouring rows differ and a value taken from the wrong row shows up. The sixth
  // line of the file is the row for i = 3, after the three heading lines and two rows.
  for (int i = 1; i <= 51; ++i)
    lines.push_back("PROF" + std::to_string(100 + i) + "  " + std::to_string(88 + i) + "   1  " +
                    std::to_string(i % 3));
  return crlf_lines(lines);
}

// Starting weapons: a header line and 20 slots of two kit columns.
std::string starting_weapons() {
  std::vector<std::string> lines = {"2DA V1.0", "****", "        FIGHTER   BERSERKER"};
  // The slots run from SLOT11 to SLOT30. The two kit columns hold different items, so a test can
  // tell which column was copied.
  for (int i = 1; i <= 20; ++i)
    lines.push_back("SLOT" + std::to_string(10 + i) + "  SW1H01  AX1H01");
  return crlf_lines(lines);
}

// The tables have to agree with each other: BERSERKER is row 2 of KITLIST, and 2 is also the
// number that K_F_H and K_F_D hold in their row 0. Adding or renaming a kit here means following
// it through the tables that have a row or column for it.
std::map<std::string, std::string> make_tables() {
  return {
      {"KITLIST", crlf_lines({"2DA V1.0", "*****",
                              "        ROWNAME     LOWER  MIXED  HELP   FILE      PROFICIENCY  "
                              "UNUSABLE    CLASS",
                              "1       TRUECLASS   0      0      0      *****     0            "
                              "0x00000000  0",
                              "2       BERSERKER   10     11     12     CLABFI02  30           "
                              "0x00004000  2"})},
      {"WEAPPROF", weapprof()},
      {"25STWEAP", starting_weapons()},
      {"CLASWEAP", crlf_lines({"2DA V1.0", "1", "           LARGE_SWORD  SMALL_SWORD  BOW",
                               "FIGHTER    1            1            1",
                               "BERSERKER  1            1            0"})},
      {"ABCLASRQ", crlf_lines({"2DA V1.0", "0", "          MIN_STR  MIN_DEX  MIN_CON",
                               "FIGHTER   9        0        0", "BERSERKER 9        0        0"})},
      {"ABDCDSRQ", crlf_lines({"2DA V1.0", "0", "          MIN_STR  MIN_DEX",
                               "FIGHTER   15       0", "BERSERKER 15       0"})},
      {"ABDCSCRQ", crlf_lines({"2DA V1.0", "0", "          MIN_STR  MIN_DEX",
                               "FIGHTER   9        0", "BERSERKER 9        0"})},
      {"ALIGNMNT", crlf_lines({"2DA V1.0", "0", "          LG  NG  CG", "FIGHTER   1   1   1",
                               "BERSERKER 1   1   1"})},
      {"ABCLSMOD",
       crlf_lines({"2DA V1.0", "0", "          STR  DEX", "FIGHTER   0    0", "BERSERKER 0    0"})},
      {"DUALCLAS", crlf_lines({"2DA V1.0", "0", "          FIGHTER  CLERIC", "FIGHTER   0        1",
                               "BERSERKER 0        0"})},
      {"LUABBR",
       crlf_lines({"2DA V1.0", "Fi0", "          ABBREV", "TRUECLASS Fi0", "BERSERKER Fi0"})},
      {"K_F_H", crlf_lines({"2DA V1.0", "0", "   KIT", "0  2"})},
      {"K_F_D", crlf_lines({"2DA V1.0", "0", "   KIT", "0  2", "1  9"})},
      {"SONGLIST", crlf_lines({"2DA V1.0", "NO_MUSIC", "      NAME      RESOURCE",
                               "0     No_music  ****", "1     Explore   BE1"})},
      // A table as editors leave them: blank lines, LF and CR alone, no final break.
      {"INTERDIA", "2DA V1.0\r\n***\r\n\r\n        FILE\nIMOEN   BIMOEN\r\rJAHEIRA BJAHEIR"},
      {"FOURLINE", crlf_lines({"2DA V1.0", "0", "   A  B", "X  1  2"})},
      // Rows with fewer items than the others; the first full row is ROW1's.
      {"SHORTROW",
       crlf_lines({"2DA V1.0", "0", "     A  B  C", "ROW0 1", "ROW1 1  2  3", "ROW2 4  5  6"})},
  };
}

}  // namespace

const std::map<std::string, std::string>& game_tables() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // and tests can compare against it after the game has been written.
  static const std::map<std::string, std::string> tables = make_tables();
  return tables;
}

// The parts add up to the entry size: 8 for the name, four 16-bit numbers, and three 32-bit
// numbers make 28 bytes. A name must fit in 8 characters to keep the later fields in place.
std::string sale_entry(std::string_view name, int a, int b, int c, int32_t flags, int32_t stock) {
  return test::padded(name, 8) + test::le16(0) + test::le16(a) + test::le16(b) +
         test::le16(c) + test::le32(flags) + test::le32(stock) + test::le32(0);
}

// The entries are joined as they are, without a check of their length; the count in the header is
// the number of strings, so each must be one whole entry.
std::string store_bytes(const std::vector<std::string>& items_for_sale) {
  constexpr int32_t header = 0x9C;
  std::string for_sale;
  for (const std::string& item : items_for_sale) for_sale += item;
  // With two entries for sale the sections start at 156 (drinks), 176 (sale), 232 (bought) and 240
  // (cures), and the file is 252 bytes long. The added 20 and 8 are the lengths of the drink and
  // bought sections appended at the end.
  int32_t drinks = header, sale = drinks + 20;
  int32_t bought = sale + static_cast<int32_t>(for_sale.size()), cures = bought + 8;
  std::string s = "STORV1.0" + std::string(header - 8, '\0');
  // Each pair of lines is a section's offset and its count. The bought section counts 2 in 8
  // bytes, so its entries are 4 bytes each.
  for (auto [offset, value] :
       std::vector<std::pair<int, int32_t>>{{0x2C, bought},
                                            {0x30, 2},
                                            {0x34, sale},
                                            {0x38, static_cast<int32_t>(items_for_sale.size())},
                                            {0x4C, drinks},
                                            {0x50, 1},
                                            {0x70, cures},
                                            {0x74, 1}})
    s.replace(offset, 4, test::le32(value));
  // The filler letters differ by section, so a section that was moved or overwritten can be
  // recognised in the result.
  return s + std::string(20, 'D') + for_sale + std::string(8, 'B') + std::string(12, 'C');
}

std::string game_bytes(const std::vector<std::string>& records, const std::string& creatures,
                       const std::string& variables, const std::string& journal) {
  constexpr int32_t header = 0xB4;
  // The creature data counts as well, because it lies between the records and the variables.
  // Without records and creatures the variables start at 180, right after the header; a 9-byte
  // variables text then puts the journal at 189.
  int32_t variables_at = header + static_cast<int32_t>(352 * records.size() + creatures.size());
  int32_t journal_at = variables_at + static_cast<int32_t>(variables.size());
  std::string g = "GAMEV1.1" + std::string(header - 8, '\0');
  // Three offsets point at the end of the header: the sections before the records are empty, so
  // they share the records' start. Only the records get a count here; other counts stay zero.
  for (auto [offset, value] :
       std::vector<std::pair<int, int32_t>>{{0x20, header},
                                            {0x28, header},
                                            {0x30, header},
                                            {0x34, static_cast<int32_t>(records.size())},
                                            {0x38, variables_at},
                                            {0x50, journal_at}})
    g.replace(offset, 4, test::le32(value));
  for (const std::string& record : records) g += record;
  return g + creatures + variables + journal;
}

test::FixtureGame tables_game(const std::vector<std::string>& texts,
                                 const std::vector<std::string>& tables_left_out) {
  test::FixtureArchive archive;
  archive.key_name = "data\\tables.bif";
  // Names in tables_left_out must be spelled like the keys of game_tables(), in upper case and
  // without extension; a name that matches no key has no effect.
  for (const auto& [name, text] : game_tables())
    if (std::find(tables_left_out.begin(), tables_left_out.end(), name) == tables_left_out.end())
      archive.resources.push_back({name, "2DA", text});
  archive.resources.push_back(
      {"STORE01", "STO",
       store_bytes({sale_entry("RING01", 0, 0, 0, 1, 1), sale_entry("SW1H01", 1, 0, 0, 1, 5)})});
  // The variables and journal are plain words instead of real records, which is enough for
  // checking that they are carried along unchanged.
  archive.resources.push_back({"BALDUR", "GAM", game_bytes({}, "", "VARIABLES", "JOURNAL")});
  test::FixtureGame game;
  game.archives = {archive};
  for (const std::string& text : texts) game.male.push_back({7, "", 0, 0, text});
  return game;
}

}  // namespace orvex::test

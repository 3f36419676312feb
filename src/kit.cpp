#include "kit.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automate.h"
#include "regex.h"
#include "tlk.h"
#include "tp_2da.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex::kit {

namespace {

// ---- 2DA tables as lines and items ---------------------------------------------

using Lines = std::vector<std::string>;

// The lines of a table as tp_2da cuts them, kept beyond the table's text.
Lines table_lines(std::string_view text) {
  std::vector<std::string_view> lines = tables::split_lines(text);
  return Lines(lines.begin(), lines.end());
}

int32_t get_decimal(std::string_view item) {
  if (std::optional<int32_t> value = parse_decimal<int32_t>(item)) return *value;
  throw Failure(format("[%s] is not a decimal number", std::string(item).c_str()));
}

LoadedResource load_table(Game& game, const std::string& name) {
  return load_resource(game, SearchDirs::Include, name, "2DA");
}

// ---- The game's kit tables ----------------------------------------------------------

// The game tables whose rows and columns make a kit.
struct GameTables {
  Lines kitlist, claswep, abclasrq, abclsmod, abdcdsrq, abdcscrq, alignmnt, dualclas, kittable,
      weapprof, stweap, luabbr;
};

GameTables load_game_tables(Game& game) {
  auto lines = [&game](const char* name) { return table_lines(load_table(game, name).contents); };
  // Loaded in this order, so that a missing table is the first one reported.
  return {.kitlist = lines("KITLIST"),
          .claswep = lines("CLASWEAP"),
          .abclasrq = lines("ABCLASRQ"),
          .abclsmod = lines("ABCLSMOD"),
          .abdcdsrq = lines("ABDCDSRQ"),
          .abdcscrq = lines("ABDCSCRQ"),
          .alignmnt = lines("ALIGNMNT"),
          .dualclas = lines("DUALCLAS"),
          .kittable = lines("KITTABLE"),
          .weapprof = lines("WEAPPROF"),
          .stweap = lines("25STWEAP"),
          .luabbr = lines("LUABBR")};
}

// A table named in KITTABLE.2DA, with the kit row numbers its lines list.
struct KitTable {
  std::string name;
  std::vector<int32_t> kit_rows;  // the second item of each line that has one, as a number

  bool lists(int32_t row) const {
    return std::find(kit_rows.begin(), kit_rows.end(), row) != kit_rows.end();
  }
};

KitTable kit_table(std::string name, std::string_view contents) {
  KitTable table{std::move(name), {}};
  for (const std::string& line : table_lines(contents)) {
    std::vector<std::string_view> items = tables::split_items(line);
    if (items.size() < 2) continue;
    if (std::optional<int32_t> row = parse_decimal<int32_t>(items[1]))
      table.kit_rows.push_back(*row);
  }
  return table;
}

// Every item of the KITTABLE lines of at least 8 items that loads as a table, last
// found first; an item found on several lines is there as many times.
std::vector<KitTable> load_kit_tables(Game& game, const Lines& kittable) {
  std::vector<KitTable> tables;
  for (const std::string& line : kittable) {
    std::vector<std::string_view> items = tables::split_items(line);
    if (items.size() < 8) continue;
    for (std::string_view item : items) {
      std::string name(item);
      try {
        // Not every item of the table names a table.
        std::optional<LoadedResource> table = find_resource(game, SearchDirs::Include, name, "2DA");
        if (table) tables.push_back(kit_table(name, table->contents));
      } catch (const Failure&) {
        // Nor does every table found read as one: it is left out as well.
      }
    }
  }
  std::reverse(tables.begin(), tables.end());
  return tables;
}

// ---- Searches --------------------------------------------------------------------------

// What a missing line is written as, for the mod author to mend by hand.
constexpr const char* fix_me_marker = "!XXX YOU MUST FIX ME XXX!";

// The first line in which the kit's name, as a case-sensitive pattern, matches at the
// start; the marker when none does or the name is no valid pattern.
std::string line_starting_with(const std::optional<regex::Regex>& name_pattern, const Lines& lines,
                               const std::string& name) {
  if (name_pattern)
    for (const std::string& line : lines)
      if (name_pattern->matches_start(line)) return line;
  log_and_print("Kit.extract: cannot find line starting with ~%s~\n", name.c_str());
  return fix_me_marker;
}

// The kit's column of a table: the first line holding the name as an item gives the
// column (the last such item, plus one for the row label that data lines start
// with), and every later line its item there.
std::vector<std::string> column_values(const Lines& lines, const std::string& name) {
  std::optional<size_t> column;
  std::vector<std::string> values;
  for (const std::string& line : lines) {
    std::vector<std::string_view> items = tables::split_items(line);
    if (!column) {
      for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == name) column = i + 1;
      continue;
    }
    if (*column >= items.size())
      throw Failure(
          format("no column %zu for [%s] in line ~%s~", *column, name.c_str(), line.c_str()));
    values.emplace_back(items[*column]);
  }
  return values;
}

// ---- One kit ---------------------------------------------------------------------------

constexpr size_t kit_row_items = 9;
// A kit's ability table when its own is missing: the plain fighter's.
constexpr const char* fallback_ability_table = "clabfi01";

// Ability-table items such as AP_SPCL321 or GA_SPCL231 grant the spell that follows
// their three-character prefix.
std::vector<std::string> granted_spells(std::string_view table) {
  std::vector<std::string> spells;
  for (const std::string& line : table_lines(table))
    for (std::string_view item : tables::split_items(line))
      if (item.size() >= 5 && item[2] == '_') spells.emplace_back(item.substr(3));
  return spells;
}

std::string spaced_values(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& v : values) out += " " + v + " ";
  return out;
}

std::string say_line(const Game& game, std::string_view item) {
  int32_t index = get_decimal(item);
  std::string male = tlk::display_entry(game.dialog, index);
  std::string female = tlk::display_female(game.dialogf, index);
  if (!female.empty() && female != male) return "SAY " + male + " " + female + "\n";
  return "SAY " + male + "\n";
}

struct Extraction {
  Game& game;
  TextChannel& out;
  const std::string& output_dir;
  const GameTables& tables;
  const std::vector<KitTable>& kit_tables;
  std::vector<std::string> spells;  // granted by the extracted ability tables; repeats kept
};

void write_ability_table(Extraction& x, const std::string& table_name) {
  // The table is written under its name into the output folder, and nowhere else.
  check_resource_name(table_name);
  LoadedResource table = [&] {
    try {
      return load_table(x.game, table_name);
    } catch (const Failure&) {
      return load_table(x.game, fallback_ability_table);
    }
  }();
  std::string path = x.output_dir + "/" + table_name + ".2DA";
  x.out.write("~" + path + "~\n");
  write_file(path, table.contents);
  for (std::string& spell : granted_spells(table.contents)) x.spells.push_back(std::move(spell));
}

// Writes the fields of the kit's ADD_KIT statement in statement order.
void write_kit(Extraction& x, const std::vector<std::string_view>& items, int32_t row) {
  const GameTables& t = x.tables;
  std::string name(items[1]);
  log_and_print("Kit.extract: Processing %s\n", name.c_str());
  std::optional<regex::Regex> name_pattern;
  try {
    name_pattern.emplace(name);
  } catch (const Failure&) {
    // Every line search of this kit then writes the marker.
  }
  auto line_field = [&](const Lines& lines) {
    x.out.write("~" + line_starting_with(name_pattern, lines, name) + "~\n");
  };
  x.out.write("ADD_KIT ~" + name + "~\n");
  line_field(t.claswep);
  x.out.write("~" + name + spaced_values(column_values(t.weapprof, name)) + "~\n");
  for (const Lines* lines :
       {&t.abclasrq, &t.abclsmod, &t.abdcdsrq, &t.abdcscrq, &t.alignmnt, &t.dualclas})
    line_field(*lines);
  write_ability_table(x, std::string(items[5]));
  std::string member_of;
  for (const KitTable& table : x.kit_tables)
    if (table.lists(row)) member_of += " " + table.name + " ";
  x.out.write("~" + member_of + "~\n");
  x.out.write("~" + std::string(items[7]) + " " + std::string(items[8]) + "~\n");
  std::string abbreviation_line = line_starting_with(name_pattern, t.luabbr, name);
  std::vector<std::string_view> abbreviation = tables::split_items(abbreviation_line);
  x.out.write("~" + std::string(abbreviation.size() < 2 ? "Fi0" : abbreviation[1]) + "~\n");
  x.out.write("~" + spaced_values(column_values(t.stweap, name)) + "~\n");
  for (size_t i : {2, 3, 4}) x.out.write(say_line(x.game, items[i]));
  x.out.write(
      "\n\n/**************************************************************************/\n\n");
}

void extract_row(Extraction& x, const std::string& line, int32_t start) {
  std::vector<std::string_view> items = tables::split_items(line);
  if (items.size() < kit_row_items) return;
  int32_t row = get_decimal(items[0]);
  if (row <= start) return;
  write_kit(x, items, row);
}

void write_spells(Extraction& x) {
  for (const std::string& spell : x.spells) {
    try {
      write_file(x.output_dir + "/" + spell + ".SPL",
                 load_resource(x.game, SearchDirs::Include, spell, "SPL").contents);
    } catch (const Failure&) {
      // A spell that cannot be copied is left for the author to add.
    }
  }
}

}  // namespace

void extract(Game& game, TextChannel& out, const std::string& output_dir, int32_t start) {
  GameTables tables = load_game_tables(game);
  std::vector<KitTable> kit_tables = load_kit_tables(game, tables.kittable);
  Extraction x{game, out, output_dir, tables, kit_tables, {}};
  for (const std::string& line : tables.kitlist) {
    try {
      extract_row(x, line, start);
    } catch (const Failure& e) {
      log_and_print("\nKit.extract: ~%s~\n\t%s\n\n", line.c_str(), e.what());
      throw DamagedKitRow(e.what());
    }
  }
  write_spells(x);
  automate(game, {output_dir}, 0, out);
}

}  // namespace orvex::kit

#include "tp_numbered.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "dc.h"
#include "ids.h"
#include "tp_2da.h"
#include "tp_copy.h"
#include "tp_eval.h"
#include "tp_tables.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"
#include "var.h"

namespace orvex {

namespace {

struct IdsLine {
  int32_t number;
  std::string_view name;
};

// The entries of an IDS text: the lines whose first item is a number and that name
// something (the header and the count line are neither).
std::vector<IdsLine> ids_lines(std::string_view text) {
  std::vector<IdsLine> out;
  for (std::string_view line : tables::split_lines(text)) {
    std::vector<std::string_view> items = tables::split_items(line);
    if (items.size() < 2) continue;
    if (std::optional<int32_t> n = parse_integer(items[0])) out.push_back({*n, items[1]});
  }
  return out;
}

std::optional<int32_t> number_of(const std::vector<IdsLine>& lines, std::string_view name) {
  for (const IdsLine& line : lines)
    if (iequals(line.name, name)) return line.number;
  return std::nullopt;
}

bool number_taken(const std::vector<IdsLine>& lines, int32_t number) {
  for (const IdsLine& line : lines)
    if (line.number == number) return true;
  return false;
}

// A game table as it stands now (override first); "" for a missing one.
std::string read_list(Game& game, std::string_view file) {
  auto [name, ext] = split_resource_name(std::string(file));
  return load_resource(game, SearchDirs::Include, name, ext).contents;
}

void append_line(TpRun& run, const std::string& file, std::string line) {
  append_lines(run, tp2::Append{file, std::move(line), {}});
  // The cached symbol tables of scripts must see the new name.
  ids::reset();
}

void copy_file(TpRun& run, std::string source, std::string destination,
               std::vector<TpPatch> patches = {}) {
  CopySpec spec;
  spec.pairs = {{std::move(source), std::move(destination)}};
  spec.patches = std::move(patches);
  copy_files(run, spec);
}

// The letters of a spell's resource name by its type in SPELL.IDS.
std::string_view spell_prefix(int32_t type) {
  switch (type) {
    case 1: return "SPPR";
    case 2: return "SPWI";
    case 3: return "SPIN";
    case 4: return "SPCL";
    default: throw Failure(format("ADD_SPELL: spell type %d is not 1 to 4", type));
  }
}

std::string spell_resource(int32_t number) {
  return format("%s%d", std::string(spell_prefix(number / 1000)).c_str(), number % 1000);
}

// The first number of the type and level that SPELL.IDS does not hold and whose
// resource the game does not have.
int32_t free_spell_number(Game& game, const std::vector<IdsLine>& lines, int32_t type,
                          int32_t level) {
  for (int32_t n = 1; n < 100; ++n) {
    int32_t number = type * 1000 + level * 100 + n;
    if (number_taken(lines, number)) continue;
    if (exists_in_game(game, spell_resource(number) + ".SPL")) continue;
    return number;
  }
  throw Failure(format("ADD_SPELL: no free number for a spell of type %d and level %d", type,
                       level));
}

std::string without_extension(const std::string& file) {
  std::string base = base_name(file);
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

}  // namespace

void add_spell(TpRun& run, const tp2::AddSpell& action) {
  const std::string file = text_value(action.file);
  const std::string name = text_value(action.name);
  const int32_t type = eval_expr(action.type);
  const int32_t level = eval_expr(action.level);
  spell_prefix(type);
  if (level < 1 || level > 9) throw Failure(format("ADD_SPELL: spell level %d is not 1 to 9", level));
  const std::string ids = read_list(run.game, "SPELL.IDS");  // the lines point into it
  const std::vector<IdsLine> lines = ids_lines(ids);
  const std::optional<int32_t> known = number_of(lines, name);
  const int32_t number = known ? *known : free_spell_number(run.game, lines, type, level);
  const std::string resource = spell_resource(number);
  log_and_print("Adding spell %s as %s (%d) ...\n", name.c_str(), resource.c_str(), number);
  copy_file(run, file, "override/" + resource + ".SPL", action.patches);
  if (!known) append_line(run, "SPELL.IDS", format("%d %s", number, name.c_str()));
  set_var(name, std::to_string(number));
}

void add_projectile(TpRun& run, const tp2::AddProjectile& action) {
  const std::string file = text_value(action.file);
  const std::string name = without_extension(file);
  const std::string upper = upcase(name);
  const std::string ids = read_list(run.game, "PROJECTL.IDS");  // the lines point into it
  const std::vector<IdsLine> lines = ids_lines(ids);
  std::optional<int32_t> number = number_of(lines, upper);
  const std::string target = "override/" + upper + ".PRO";
  log_and_print("Adding projectile %s ...\n", upper.c_str());
  std::string source = file;
  std::replace(source.begin(), source.end(), '\\', '/');
  if (!iequals(source, target)) copy_file(run, file, target);
  if (!number) {
    int32_t last = 0;
    for (const IdsLine& line : lines) last = std::max(last, line.number);
    number = last + 1;
    append_line(run, "PROJECTL.IDS", format("%d %s", *number, upper.c_str()));
    append_line(run, "MISSILE.IDS", format("%d %s", *number + 1, upper.c_str()));
  }
  // Items and spells name a projectile by its MISSILE.IDS number, one past its own.
  set_var(name, std::to_string(*number + 1));
}

void add_sectype(TpRun& run, const tp2::AddSectype& action) {
  const std::string name = text_value(action.name);
  const std::string table = read_list(run.game, "MSECTYPE.2DA");
  std::vector<std::string_view> rows = tables::split_lines(table);
  // The signature line, the default value and the column names come first.
  constexpr size_t heading_lines = 3;
  const std::string default_value =
      rows.size() > 1 && !tables::split_items(rows[1]).empty()
          ? std::string(tables::split_items(rows[1])[0])
          : "-1";
  int32_t number = 0;
  for (size_t i = heading_lines; i < rows.size(); ++i, ++number) {
    std::vector<std::string_view> items = tables::split_items(rows[i]);
    if (!items.empty() && iequals(items[0], name)) {
      set_var(name, std::to_string(number));
      return;
    }
  }
  const auto* literal = std::get_if<LiteralString>(&action.message);
  std::string text = literal && literal->text.text.empty()
                         ? default_value
                         : std::to_string(resolve_string(run.game, action.message).index);
  log_and_print("Adding secondary type %s (%d) ...\n", name.c_str(), number);
  append_line(run, "MSECTYPE.2DA", format("%s %s", name.c_str(), text.c_str()));
  set_var(name, std::to_string(number));
}

}  // namespace orvex

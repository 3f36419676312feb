/*
 * Carries out the installer's actions on game tables, kits, music and strings. A table action
 * reads the whole table through the resource lookup, computes the new text in memory and writes it
 * into override, so a check that fails before the write leaves the table as it was. Adding a kit
 * or a song is a chain of these same steps, and since the lookup tries override first, each step
 * reads what the steps before it wrote. Row and column numbers are therefore taken before the
 * appends that would change them. The new number ends up in a variable named after the kit or
 * song, for later actions to use.
 */
#include "tp_tables.h"

#include <algorithm>
#include <utility>

#include "dc.h"
#include "regex.h"
#include "tp_2da.h"
#include "tp_copy.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"
#include "var.h"

namespace orvex {

namespace {

// A game table through the resource lookup, override first, under its upper-cased
// name; "" for a missing table that may be missing.
std::string read_table(Game& game, const std::string& file) {
  auto [name, ext] = split_resource_name(upcase(file));
  return load_resource(game, SearchDirs::Include, name, ext).contents;
}

// Tables are written into override under the name as the mod wrote it.
void write_table(const std::string& file, std::string_view text) {
  write_game_file("override/" + file, text, Backup::First);
}

// How the condition notes of APPEND and APPEND_COL name what they would append.
struct ConditionWording {
  std::string subject;       // for IF and UNLESS
  std::string eval_subject;  // for IF_EVAL
  const char* eval_may;      // the start of IF_EVAL's note when the condition holds
};

// Tests one condition on the table's text as it was read. IF and UNLESS look for a plain,
// case-sensitive piece of text, not a pattern, and IF_EVAL is evaluated without being handed the
// table. The size test is the one kind that logs nothing.
bool condition_holds(const TpCondition& condition, std::string_view table,
                     const ConditionWording& wording) {
  auto contains = [&](const std::string& text) {
    return table.find(text) != std::string_view::npos;
  };
  return std::visit(Overloaded{
                        [&](const tp2::If& c) {
                          bool found = contains(c.text);
                          log_only("%s %s because it %s [%s]\n",
                                   found ? "May append" : "Not appending", wording.subject.c_str(),
                                   found ? "DOES contain" : "does NOT contain", c.text.c_str());
                          return found;
                        },
                        [&](const tp2::Unless& c) {
                          bool found = contains(c.text);
                          log_only("%s %s because it %s [%s]\n",
                                   found ? "Not appending" : "May append", wording.subject.c_str(),
                                   found ? "DOES contains" : "does NOT contain", c.text.c_str());
                          return !found;
                        },
                        [&](const tp2::IfSizeIs& c) {
                          // The size is counted in bytes. The sign is tested first, since a
                          // negative size cast to size_t would turn into a huge number; as it
                          // stands, a negative size never holds.
                          return c.size >= 0 && table.size() == static_cast<size_t>(c.size);
                        },
                        [&](const tp2::IfEval& c) {
                          int32_t value = eval_expr(c.condition);
                          log_only("%s %s because condition evaluates to %ld\n",
                                   is_true(value) ? wording.eval_may : "Not appending",
                                   wording.eval_subject.c_str(), static_cast<long>(value));
                          return is_true(value);
                        },
                    },
                    condition);
}

// The conditions in order, up to the first that does not hold.
bool conditions_hold(const std::vector<TpCondition>& conditions, std::string_view table,
                     const ConditionWording& wording) {
  // An empty list holds, which is how the appends without conditions made by add_kit and add_music
  // go through.
  return std::all_of(conditions.begin(), conditions.end(),
                     [&](const TpCondition& c) { return condition_holds(c, table, wording); });
}

ConditionWording column_wording(const std::string& file) {
  std::string subject = format("cols to [%s]", file.c_str());
  return {subject, subject, "May append"};
}

// The lines of a table that gets one value per line, or nothing when the table is
// empty or missing (and may be).
std::optional<std::vector<std::string_view>> lines_for_values(std::string_view table,
                                                              const std::string& file) {
  if (table.empty()) {
    log_or_print("[%s]: empty or does not exist\n", file.c_str());
    return std::nullopt;
  }
  // The lines are views into the table's text, so the caller has to keep that string alive and
  // unchanged until the new table is built.
  return tables::split_lines(table);
}

// Requires exactly one value for each line, heading lines included: 12 lines with 11 values is a
// failure, not a short column. Callers run it before they write, so a wrong count leaves the table
// untouched.
void check_value_count(const std::vector<std::string_view>& lines,
                       const std::vector<std::string>& values, const std::string& file,
                       const char* verb) {
  if (lines.size() == values.size()) return;
  log_and_print(
      "Cannot %s column-wise because there are %d lines in %s but I was only given %d things to "
      "append\n",
      verb, static_cast<int>(lines.size()), file.c_str(), static_cast<int>(values.size()));
  throw Failure(format("cannot %s column-wise to %s", verb, file.c_str()));
}

void run_append(TpRun& run, std::string file, std::string text) {
  append_lines(run, tp2::Append{std::move(file), std::move(text), {}});
}

void run_copy(TpRun& run, std::string source, std::string destination) {
  CopySpec spec;
  spec.pairs = {{std::move(source), std::move(destination)}};
  copy_files(run, spec);
}

// A kit is already there when its name, as a case-insensitive pattern, matches
// anywhere in override's kit list.
bool kit_already_present(const std::string& name) {
  const std::string kitlist = "override/kitlist.2da";
  // Only override's copy is consulted. When it is missing or empty no kit counts as present,
  // whatever list the game itself may hold.
  if (file_size(kitlist) <= 0) return false;
  regex::Regex pattern(name, regex::Case::Insensitive);
  return pattern.found_in(load_file(kitlist));
}

Strref resolve_kit_string(Game& game, const StringRef& ref, const char* which) {
  try {
    return resolve_string(game, ref).index;
  } catch (const Failure&) {
    // The message names which of the kit's strings failed; the Failure thrown on carries only a
    // short word in place of the first one's text.
    log_and_print("ERROR: cannot resolve KIT %s string\n", which);
    throw Failure("resolve");
  }
}

std::vector<std::string> items_of(std::string_view text) {
  std::vector<std::string> items;
  // The pieces are copied into strings of their own, so the result does not depend on the text it
  // was split from.
  for (std::string_view item : tables::split_items(text)) items.emplace_back(item);
  return items;
}

// The indices that STRING_SET changes: the one given as a number, or every entry of
// the male table whose text is exactly the one given.
std::vector<Strref> string_set_targets(const Game& game, const std::string& text) {
  // A text that parses as a number is always an index, never a text to look for: "123" means
  // string 123 even if some entry reads "123". The index is not checked against the table here.
  if (std::optional<int32_t> index = parse_tp_integer(text)) return {*index};
  std::vector<Strref> targets;
  for (size_t i = 0; i < game.dialog.size(); ++i)
    if (game.dialog.text(i) == text) targets.push_back(static_cast<Strref>(i));
  return targets;
}

LiteralText string_set_text(const StringRef& message) {
  return std::visit(
      Overloaded{
          [](const TlkIndex&) -> LiteralText {
            throw Failure("SET_STRING does not allow #strrefs");
          },
          [](const LiteralString& l) { return l.text; },
          [](const TraRef& t) -> LiteralText { throw NotFound(format("@%d", t.number)); },
      },
      dc::follow_translations(message));
}

}  // namespace

void append_lines(TpRun& run, const tp2::Append& action) {
  log_and_print("Appending game text ...\n");
  std::string table = read_table(run.game, action.file);
  const char* text = action.text.c_str();
  const char* file = action.file.c_str();
  // The notes show at most the first ten bytes of the text, which can run over many lines.
  ConditionWording wording{format("[%.10s...] to [%s]", text, file),
                           format("[%.10s] to [%s]", text, file), "May appending"};
  if (!conditions_hold(action.conditions, table, wording)) return;
  write_table(action.file, tables::appended_text(table, action.text));
  log_or_print("Appended text to [%s]\n", file);
}

void append_columns(TpRun& run, const tp2::AppendCol& action) {
  log_and_print("Appending game text column-wise ...\n");
  std::string table = read_table(run.game, action.file);
  std::optional<std::vector<std::string_view>> lines = lines_for_values(table, action.file);
  if (!lines) return;
  // The conditions come before the count check, so a table that is to be left alone does not fail
  // over a wrong number of values.
  if (!conditions_hold(action.conditions, table, column_wording(action.file))) return;
  check_value_count(*lines, action.values, action.file, "append");
  write_table(action.file, tables::with_column_appended(*lines, action.values));
  log_or_print("Appended text to [%s] column-wise\n", action.file.c_str());
}

void set_column(TpRun& run, const tp2::SetCol& action) {
  log_and_print("Setting game text column-wise ...\n");
  std::string table = read_table(run.game, action.file);
  std::optional<std::vector<std::string_view>> lines = lines_for_values(table, action.file);
  if (!lines) return;
  check_value_count(*lines, action.values, action.file, "set");
  // Refused before the cast below, where -1 would become the largest size_t.
  if (action.column < 0)
    throw Failure(format("cannot set column %d of %s", action.column, action.file.c_str()));
  write_table(action.file,
              tables::with_column_set(*lines, action.values, static_cast<size_t>(action.column)));
  log_or_print("Set text in [%s] column-wise\n", action.file.c_str());
}

// Adds a kit's strings, its lines and columns in the rule tables, and its ability file. The tables
// are written one after another and nothing here takes them back, so a failure halfway leaves the
// earlier ones changed.
void add_kit(TpRun& run, const tp2::AddKit& action) {
  const KitSpec& kit = *action.kit;
  log_and_print("Adding %s Kit ...\n", kit.name.c_str());
  if (kit_already_present(kit.name)) {
    log_and_print("\n\nERROR: Kit [%s] already present! Skipping!\n\n", kit.name.c_str());
    return;
  }
  // The strings are resolved before the first table is written, so one that cannot be resolved
  // stops the kit while the tables are still untouched.
  Strref lower = resolve_kit_string(run.game, kit.lower, "lower");
  Strref mixed = resolve_kit_string(run.game, kit.mixed, "mixed");
  Strref help = resolve_kit_string(run.game, kit.help, "help");
  // Both numbers must be read before the appends below: the KITLIST line would move the next row
  // number on, and the WEAPPROF column would raise the column count.
  int32_t row = tables::next_row_number(read_table(run.game, "KITLIST.2DA"), "KITLIST.2DA");
  int32_t columns = tables::column_count(read_table(run.game, "WEAPPROF.2DA"), "WEAPPROF.2DA");
  {
    // These two tables may be absent while this object lives, up to the closing brace. A missing
    // 25STWEAP.2DA then reads as empty, and set_column returns with a note instead of failing.
    MissingAllowed missing(run.game, {"LUABBR.2DA", "25STWEAP.2DA"});
    run_append(run, "CLASWEAP.2DA", kit.claswep_line);

    // The table's first two lines get an empty value and the kit's own values start at the third:
    // eight values make a list of ten, which fits a WEAPPROF.2DA of ten lines.
    std::vector<std::string> proficiencies = {"", ""};
    for (std::string& item : items_of(kit.weapprof_values))
      proficiencies.push_back(std::move(item));
    append_columns(run, tp2::AppendCol{"WEAPPROF.2DA", std::move(proficiencies), {}});

    run_append(run, "ABCLASRQ.2DA", kit.abclasrq_line);
    run_append(run, "ABDCDSRQ.2DA", kit.abdcdsrq_line);
    run_append(run, "ABDCSCRQ.2DA", kit.abdcscrq_line);
    run_append(run, "ALIGNMNT.2DA", kit.alignmnt_line);

    // The file is copied under its upper-cased base name and listed without its extension:
    // "kit/myclab.2da" goes to "override/MYCLAB.2DA" and stands as MYCLAB in the KITLIST line.
    std::string clab = upcase(base_name(kit.clab_file));
    run_copy(run, kit.clab_file, "override/" + clab);
    std::string clab_table = split_resource_name(clab).first;
    run_append(run, "KITLIST.2DA",
               format("%d  %s %d %d %d %s %d %s", row, kit.name.c_str(), lower, mixed, help,
                      clab_table.c_str(), columns, kit.kitlist_tail.c_str()));
    run_append(run, "LUABBR.2DA",
               format("%s     %s", kit.name.c_str(), kit.luabbr_abbreviation.c_str()));

    // Two empty values, then the kit's name on the third line, then its weapons, so the table
    // needs three more lines than the kit gives values.
    std::vector<std::string> starting_weapons = {"", "", kit.name};
    starting_weapons.insert(starting_weapons.end(), kit.stweap_values.begin(),
                            kit.stweap_values.end());
    // Uses the count taken before WEAPPROF.2DA grew: if that was 30, the KITLIST line holds 30 and
    // column 31 is set here.
    set_column(run, tp2::SetCol{"25STWEAP.2DA", std::move(starting_weapons), columns + 1});

    run_append(run, "ABCLSMOD.2DA", kit.abclsmod_line);
    run_append(run, "DUALCLAS.2DA", kit.dualclas_line);
    for (const std::string& name : items_of(kit.kit_tables)) {
      std::string file = name + ".2DA";
      // Each table numbers its own lines, and the line ties that number to the kit's row: with 7
      // next in the table and the kit in row 40 it is "7  40". The table is read anew for each
      // name, so the number follows on from lines already added.
      int32_t next = tables::next_row_number(read_table(run.game, file), file);
      run_append(run, file, format("%d  %d", next, row));
    }
  }
  // Set once the tables are written; a kit skipped as already present does not set it.
  set_var(kit.name, std::to_string(row));
  log_and_print("Added %s Kit\n", kit.name.c_str());
}

void add_music(TpRun& run, const tp2::AddMusic& action) {
  log_and_print("Adding %s Music ...\n", action.name.c_str());
  // Read before the append, which uses up this number. If it is 50, "mod/tune.mus" gets the line
  // "50", the song's name and "tune.mus", and the file is copied to "music/tune.mus", so that the
  // line and the copy agree.
  int32_t song = tables::next_row_number(read_table(run.game, "SONGLIST.2DA"), "SONGLIST.2DA");
  std::string file = base_name(action.file);
  run_append(run, "SONGLIST.2DA", format("%d %s %s", song, action.name.c_str(), file.c_str()));
  run_copy(run, action.file, "music/" + file);
  set_var(action.name, std::to_string(song));
  log_and_print("Added %s Music\n", action.name.c_str());
}

void string_set(TpRun& run, const tp2::StringSet& action) {
  // The targets are collected before the first change, so replacing one entry cannot affect which
  // others match. An empty list is an error, not an action without effect.
  std::vector<Strref> targets =
      string_set_targets(run.game, dc::text_for_tables(run.game, action.text));
  if (targets.empty()) {
    log_and_print("ERROR: Cannot find string [%s]\n", action.text.c_str());
    throw Failure("ERROR: STRING_SET");
  }
  // The new entries are made once, ahead of the loop, so a message that cannot be used fails
  // before a string has been changed.
  auto [male, female] =
      tlk::make_entries(dc::literal_for_tables(run.game, string_set_text(action.message)));
  for (Strref index : targets) {
    log_and_print("Changing string #%d\n", index);
    set_string(run.game, index, male, female);
  }
}

}  // namespace orvex

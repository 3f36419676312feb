/*
 * Loads IDS symbol tables on demand, keeps them for the run and answers lookups from value to name
 * and back. A lookup by game goes through get_ids, which on a miss loads the resource, cuts off
 * its header line, parses the rest and builds the indexes; the find functions then work on that
 * one table. Returned entries are references into the cached table, so they last until ids::reset.
 */
#include "ids.h"

#include <string>
#include <utility>

#include "idslexer.h"
#include "idslexer2.h"
#include "lexing.h"
#include "load.h"
#include "stats.h"
#include "util.h"
#include "util_output.h"

namespace orvex {

namespace {

struct IdsState {
  // Game directory -> upper-cased IDS name -> table. Node-based maps keep references to
  // tables and entries valid for the whole run.
  std::unordered_map<std::string, std::unordered_map<std::string, IdsTable>> cache;
};

// The state is created on first use and shared by every caller in the program.
IdsState& ids_state() {
  static IdsState state;
  return state;
}

// The entry listed last under key: later lines of an IDS file win.
template <typename Index, typename Key>
std::optional<IdsEntryRef> latest(const std::vector<IdsEntry>& entries, const Index& index,
                                  const Key& key) {
  // Calling back() needs a non-empty list. That holds because make_ids_table creates a list only
  // to append a position to it.
  auto it = index.find(key);
  if (it == index.end()) return std::nullopt;
  return std::cref(entries[it->second.back()]);
}

// Signatures need names that stop at "("; in games with SUBRACE.IDS the other files
// may hold names with parentheses and commas.
IdsLexer lexer_for(const Game& game, const std::string& key, std::string_view text) {
  // key has to be upper-case for these comparisons; get_ids has already converted it.
  if (!game.has_subrace_ids || key == "ACTION" || key == "TRIGGER") return signature_lexer(text);
  return plain_lexer(text);
}

IdsTable load_ids_table(Game& game, const std::string& key) {
  LoadedResource resource = load_resource(game, SearchDirs::Include, key, "IDS");
  size_t first_line_feed = resource.contents.find('\n');
  if (first_line_feed == std::string::npos)
    throw NotFound(format("[%s.IDS] has no line feed after its header line", key.c_str()));
  // The view keeps the line feed itself, so the lexer still counts the header line in its
  // positions. It points into resource.contents, which must outlive the parsing; the entries own
  // their strings.
  std::string_view text = std::string_view(resource.contents).substr(first_line_feed);
  std::vector<IdsEntry> entries;
  {
    ContextScope context(key);
    entries = time_section("parsing .ids files", [&] { return parse_ids(lexer_for(game, key, text)); });
  }
  log_or_print("[%s.IDS] parsed\n", key.c_str());
  return make_ids_table(std::move(entries));
}

}  // namespace

// The indexes hold positions, not pointers, so a table can be moved into the cache without
// breaking them. Two entries with value 5 at positions 0 and 1 give by_value[5] = {0, 1}, and the
// later one is found through the back.
IdsTable make_ids_table(std::vector<IdsEntry> entries) {
  IdsTable table;
  table.entries = std::move(entries);
  for (size_t i = 0; i < table.entries.size(); ++i) {
    const IdsEntry& e = table.entries[i];
    table.by_value[e.value].push_back(i);
    table.by_name[e.name].push_back(i);
    table.by_upper_name[upcase(e.name)].push_back(i);
  }
  return table;
}

std::optional<IdsEntryRef> find_ids_by_value(const IdsTable& table, int32_t value) {
  return latest(table.entries, table.by_value, value);
}

std::vector<IdsEntryRef> all_ids_by_value(const IdsTable& table, int32_t value) {
  std::vector<IdsEntryRef> result;
  auto it = table.by_value.find(value);
  if (it == table.by_value.end()) return result;
  // Positions are stored in file order, so walking backwards puts the entry that find_ids_by_value
  // would return first.
  for (auto pos = it->second.rbegin(); pos != it->second.rend(); ++pos)
    result.push_back(std::cref(table.entries[*pos]));
  return result;
}

// With both "foo" and "FOO" in the file, "foo" finds its own entry, while "Foo" misses the exact
// index and gets whichever of the two stands later.
std::optional<IdsEntryRef> find_ids_by_name(const IdsTable& table, std::string_view name) {
  if (auto exact = latest(table.entries, table.by_name, name)) return exact;
  return latest(table.entries, table.by_upper_name, upcase(name));
}

const IdsTable& get_ids(Game& game, std::string_view ids_name) {
  std::string key = upcase(ids_name);
  auto& tables = ids_state().cache[game.game_dir];
  if (auto it = tables.find(key); it != tables.end()) return it->second;
  // The table is stored only after loading has succeeded. If loading throws, the next call tries
  // again.
  IdsTable table = load_ids_table(game, key);
  return tables.emplace(key, std::move(table)).first->second;
}

// The reference stays valid after the return because the entry lives in the cache, not in a local
// table.
const IdsEntry& ids_by_value(Game& game, std::string_view ids_name, int32_t value) {
  if (auto entry = find_ids_by_value(get_ids(game, ids_name), value)) return *entry;
  throw NotFound(format("value %d not found in %s.IDS", value, upcase(ids_name).c_str()));
}

std::vector<IdsEntryRef> ids_all_by_value(Game& game, std::string_view ids_name, int32_t value) {
  return all_ids_by_value(get_ids(game, ids_name), value);
}

const IdsEntry& ids_by_name(Game& game, std::string_view ids_name, std::string_view symbol) {
  if (auto entry = find_ids_by_name(get_ids(game, ids_name), symbol)) return *entry;
  throw NotFound(format("symbol [%s] not found in %s.IDS", std::string(symbol).c_str(),
                        upcase(ids_name).c_str()));
}

int32_t ids_value_of_name(Game& game, std::string_view ids_name, std::string_view symbol) {
  return ids_by_name(game, ids_name, symbol).value;
}

std::string ids_name_of_value(Game& game, std::string_view ids_name, int32_t value) {
  // A value the table lacks is common when printing scripts: no failure is built for
  // it. A table that cannot be loaded prints as numbers too.
  try {
    if (auto entry = find_ids_by_value(get_ids(game, ids_name), value)) return entry->get().name;
  } catch (const std::exception&) {
  }
  return std::to_string(value);
}

namespace ids {
// Invalidates each table and entry reference handed out before, so none may be held across this
// call.
void reset() { ids_state().cache.clear(); }
}  // namespace ids

}  // namespace orvex

#pragma once
// IDS symbol tables: the loaded table with its three multi-valued indexes, the
// per-game cache and the lookups. The entries themselves are in idsparser.h.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "idsparser.h"

namespace orvex {

struct Game;

// Hashes names held as strings and looked up as views alike: a lookup copies nothing.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using NameIndex = std::unordered_map<std::string, std::vector<size_t>, NameHash, std::equal_to<>>;

// A loaded IDS file. Every index lists the positions in `entries` of all entries with
// that key in file order, so the latest entry is the last position.
struct IdsTable {
  std::vector<IdsEntry> entries;
  std::unordered_map<int32_t, std::vector<size_t>> by_value;
  NameIndex by_name;
  NameIndex by_upper_name;
};

using IdsEntryRef = std::reference_wrapper<const IdsEntry>;

// Builds the three indexes over the entries (in file order).
IdsTable make_ids_table(std::vector<IdsEntry> entries);

// Lookups on one table. find_* give nothing when the key is absent; the all_* form
// returns the entries latest first.
std::optional<IdsEntryRef> find_ids_by_value(const IdsTable& table, int32_t value);
std::vector<IdsEntryRef> all_ids_by_value(const IdsTable& table, int32_t value);
// Exact name first, then the upper-cased name in the case-insensitive index.
std::optional<IdsEntryRef> find_ids_by_name(const IdsTable& table, std::string_view name);

// The table of NAME.IDS for the game (name without extension, any case), loaded and
// parsed at most once per game directory; a failed load caches nothing.
const IdsTable& get_ids(Game& game, std::string_view ids_name);
// The latest entry with the value; NotFound when there is none.
const IdsEntry& ids_by_value(Game& game, std::string_view ids_name, int32_t value);
// All entries with the value, latest first; empty when there is none.
std::vector<IdsEntryRef> ids_all_by_value(Game& game, std::string_view ids_name,
                                          int32_t value);
// By exact symbol, else by its upper-case form; NotFound when both miss.
const IdsEntry& ids_by_name(Game& game, std::string_view ids_name, std::string_view symbol);
int32_t ids_value_of_name(Game& game, std::string_view ids_name, std::string_view symbol);
// The symbol of the value, or the value in signed decimal when anything fails.
std::string ids_name_of_value(Game& game, std::string_view ids_name, int32_t value);

namespace ids {
// Forgets every cached table (tests).
void reset();
}  // namespace ids

}  // namespace orvex

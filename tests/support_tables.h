#pragma once
// Test fixtures for the game-table actions: a game of the second kind whose archive
// holds every table that kits, music and the other table actions touch (small, but
// with the shape of the real ones), a store and the starting game; stores and games
// laid out byte by byte.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support_game.h"

namespace orvex::test {

// The contents of each table of tables_game(), by upper-case name without ".2DA".
// Every one but INTERDIA is CR LF separated and ends with a line break.
const std::map<std::string, std::string>& game_tables();

// A store of the usual section order (drinks, the items for sale, the item types the
// store buys, cures) holding the given 28-byte entries for sale.
std::string store_bytes(const std::vector<std::string>& items_for_sale);
// An item-for-sale entry: name, the three charge numbers, flags and stock.
std::string sale_entry(std::string_view name, int a, int b, int c, int32_t flags, int32_t stock);

// A game file ("GAMEV1.1" and a 0xB4-byte header) with no party, whose characters
// outside the party are the given records (each 352 bytes) with their creature data
// after them, followed by the variables and the journal.
std::string game_bytes(const std::vector<std::string>& records, const std::string& creatures,
                       const std::string& variables, const std::string& journal);

// The table game: tables (but those left out), STORE01.STO (two items for sale),
// BALDUR.GAM, and a male string table of `texts`.
test::FixtureGame tables_game(const std::vector<std::string>& texts,
                                 const std::vector<std::string>& tables_left_out = {});


}  // namespace orvex::test

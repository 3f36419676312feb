#pragma once
// The binary game files that installer patches change: stores (STO), which gain an
// item for sale, and games (GAM), the starting game and the player's saved games,
// which gain a character. Each function takes the file's bytes and gives the new
// bytes; a file too short for the fields it needs, or whose offsets and counts point
// outside it, fails and nothing is changed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dparser_tp2.h"

namespace orvex::tables {

// The flags word of a store item: IDENTIFIED 1, UNSTEALABLE 2,
// IDENTIFIED&UNSTEALABLE 3, STOLEN 4, IDENTIFIED&STOLEN 5, any case. Anything else
// prints "Unknown flag %s.  Defaulting to 0 for flags.\n" (console and log) and is 0.
int32_t store_item_flags(std::string_view flags);

// The 28-byte item-for-sale entry of ADD_STORE_ITEM.
std::string store_item_entry(const tp2::AddStoreItem& item, int32_t flags);

// ADD_STORE_ITEM on a store's bytes (messages to console and log). Every section that
// starts at or after the new entry's place moves with it, whatever order the sections
// lie in.
// An item is placed as the patch says (FIRST, LAST, AFTER or BEFORE the first listed
// item the store sells; LAST when none of them is there).
std::string store_with_item(std::string store, const tp2::AddStoreItem& item);

// REMOVE_STORE_ITEM: every entry for sale of each named item goes (messages to console
// and log); the sections after it move back.
std::string store_without_items(std::string store, const std::vector<std::string>& names);

// A saved game with the creature added as a character outside the party, its
// creature data stored in the game.
std::string saved_game_with_creature(std::string_view game, std::string_view creature,
                                     const tp2::PatchGam& patch);

// The starting game with the creature (named, not stored) added as a character.
std::string starting_game_with_creature(std::string_view game, const tp2::PatchGam& patch);

}  // namespace orvex::tables

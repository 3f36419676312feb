#pragma once
// Which game a folder holds, for the predicates GAME_IS, GAME_INCLUDES and ENGINE_IS:
// a table of the games with the marker resources and files that tell them apart, the
// campaigns each one's content includes and the engine each one runs on
// (docs/later-language.md, "Which game").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "load.h"

namespace orvex {

// The game the folder holds: the identifier of the first game of the table whose
// markers are all there; none when no game's are.
std::optional<std::string> recognise_game(Game& game);

// Whether the identifier (any letter case) names a game of the table; "bg2" is "soa".
bool is_game_identifier(std::string_view id);
// The identifier in the table's spelling (lower case, "soa" for "bg2").
std::string canonical_game_identifier(std::string_view id);
// Every identifier of the table, in table order, separated by blanks.
std::string game_identifiers();

// The answers of the three predicates for the game `current` (an identifier of the
// table, or none) to a list of identifiers as a mod writes them (any letter case).
// GAME_IS: the game is one of them. GAME_INCLUDES: its content includes one of these
// campaigns (the game's markers for campaigns that an installation may lack, such as
// Siege of Dragonspear in BGEE, are looked for in the game). ENGINE_IS: it runs on the
// engine that one of these games runs on.
bool game_is(const std::optional<std::string>& current, const std::vector<std::string>& names);
bool game_includes(Game& game, const std::optional<std::string>& current,
                   const std::vector<std::string>& names);
bool engine_is(const std::optional<std::string>& current, const std::vector<std::string>& names);

}  // namespace orvex

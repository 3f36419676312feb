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
#include "tp_run.h"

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
// table, or none) to identifiers as a mod writes them: words separated by blanks, in
// any letter case. GAME_IS: the game is one of them. GAME_INCLUDES: its content
// includes one of these campaigns (the game's markers for campaigns that an
// installation may lack, such as Siege of Dragonspear in BGEE, are looked for in the
// game). ENGINE_IS: it runs on the engine that one of these games runs on.
bool game_is(const std::optional<std::string>& current, std::string_view names);
bool game_includes(Game& game, const std::optional<std::string>& current, std::string_view names);
bool engine_is(const std::optional<std::string>& current, std::string_view names);

// The game the run's folder holds: --game-is, else recognised once per component and
// named on the console the first time in the run of the TP2.
const std::optional<std::string>& current_game(TpRun& run);

// ID_OF_LABEL tp2 label: the number of the component with that LABEL, read from the
// TP2 running when tp2 names that mod, else from the file the log names for the mod,
// else from tp2 as given; -1, the number of no component, when there is none.
int32_t label_number(TpRun& run, const std::string& tp2_file, const std::string& label);

}  // namespace orvex

#pragma once
// Test game folders for the script units: the IDS fixture sets and compiled scripts.

#include <string>
#include <vector>

#include "load.h"
#include "support_game.h"

namespace orvex::test {

// tests/data/ids/SET: "bg" (no SUBRACE.IDS), "iwd2" (with it), "scrambled".
std::string ids_fixture(const std::string& set);

// A game folder whose archive data\scripts.bif holds every IDS file of ids_dir (so the
// key lists SUBRACE.IDS exactly when the folder has it) plus the extra resources, and
// whose string table holds the given texts.
void write_script_game(const std::string& dir, const std::string& ids_dir,
                       const std::vector<test::FixtureResource>& extra,
                       const std::vector<std::string>& strings);

// Loads the game of that folder.
Game load_script_game(const std::string& dir);

}  // namespace orvex::test

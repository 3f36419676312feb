#pragma once
// Kit extraction: for the kits already in a game, the ADD_KIT text that would add
// each of them again, with the ability tables and the spells they grant copied to an
// output folder, followed by the automatic TP2 text for that folder.

#include <cstdint>
#include <string>

#include "load.h"
#include "util.h"
#include "util_files.h"

namespace orvex::kit {

// A kit row that could not be extracted. Its report is already printed; the run is
// to stop and, once the end of the run is done, exit with status 1. The rows before
// it stay written.
struct DamagedKitRow : Failure {
  using Failure::Failure;
};

// Writes the ADD_KIT text of every kit of KITLIST.2DA whose row number is above
// start to out, the kits' ability tables and their spells to output_dir, then runs
// automate over output_dir with minimum 0. A game table that cannot be loaded is a
// Failure; a row that cannot be extracted throws DamagedKitRow.
void extract(Game& game, TextChannel& out, const std::string& output_dir, int32_t start);

}  // namespace orvex::kit

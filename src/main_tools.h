#pragma once
// The driver's steps for the mod authors' tools on game files: automatic TP2
// generation, kit extraction and effect listing.

#include <cstddef>

namespace orvex {

// Step 1: --automate folders, with --automate-min, to the text output.
void automate_step();
// Step 5: --extract-kits START, tables and spells to --out, text to the text output.
// A damaged kit row throws kit::DamagedKitRow, which ends the run with status 1.
void extract_kits_step();
// Step 28: effect resources [first, end) of the list, each listed to the text output.
void list_effects_step(size_t first, size_t end);

}  // namespace orvex

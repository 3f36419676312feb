#pragma once
// Installer actions and patches on the game's tables: 2DA text tables (APPEND,
// APPEND_COL, the column setting of ADD_KIT, SET_2DA_ENTRY), kits, music, stores,
// saved games and the string tables.

#include <string>

#include "tp.h"

namespace orvex {

void append_lines(TpRun& run, const tp2::Append& action);
void append_columns(TpRun& run, const tp2::AppendCol& action);
void set_column(TpRun& run, const tp2::SetCol& action);
void add_kit(TpRun& run, const tp2::AddKit& action);
void add_music(TpRun& run, const tp2::AddMusic& action);
void string_set(TpRun& run, const tp2::StringSet& action);

// Patches of the pipeline (called by apply_patch); each returns the new buffer.
std::string set_2da_entry(std::string buffer, const tp2::Set2daEntry& patch);
std::string add_store_item(std::string buffer, const tp2::AddStoreItem& patch);
// Run while a creature file is copied: adds the creature to every saved game (save/*
// and mpsave/*, written without backup) and to the starting game (written to
// override/baldur.gam, also without backup). The creature buffer is returned as it is.
std::string patch_gam(Game& game, std::string buffer, const tp2::PatchGam& patch);

}  // namespace orvex

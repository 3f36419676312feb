#pragma once
// Installer actions on the game's tables: 2DA text tables (APPEND, APPEND_COL, the
// column setting of ADD_KIT), kits, music and the string tables. The patches of
// tables (SET_2DA_ENTRY, stores, saved games) are in tp_patch.h.

#include <string>

#include "tp_run.h"

namespace orvex {

void append_lines(TpRun& run, const tp2::Append& action);
void append_columns(TpRun& run, const tp2::AppendCol& action);
void set_column(TpRun& run, const tp2::SetCol& action);
void add_kit(TpRun& run, const tp2::AddKit& action);
void add_music(TpRun& run, const tp2::AddMusic& action);
void string_set(TpRun& run, const tp2::StringSet& action);

}  // namespace orvex

#pragma once
// The later language's patches of 2DA tables: counting rows and columns, reading
// entries (one, or a whole table to read from later with READ_2DA_ENTRY_FORMER),
// setting entries in one pass (SET_2DA_ENTRY_LATER, then SET_2DA_ENTRIES_NOW),
// inserting and removing rows, and aligning the columns (PRETTY_PRINT_2DA).

#include <string>

#include "dparser_tp2.h"
#include "load.h"

namespace orvex {

// Runs the patch on the table's text: the new text (the same for the patches that
// only read or queue).
std::string run_table_2da(Game& game, std::string buffer, const tp2::Table2da& patch);

}  // namespace orvex

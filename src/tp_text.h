#pragma once
// The text patches of the later language that find their text by a pattern:
// REPLACE_TEXTUALLY's later form (a pattern unless EXACT_MATCH, letter case counted
// unless CASE_INSENSITIVE), REPLACE_EVALUATE, whose patches run for each match before
// its replacement is made, and COUNT_REGEXP_INSTANCES.

#include <string>

#include "dparser_tp2.h"
#include "tp_patch.h"

namespace orvex {

// Stores the value in the variable, or the array element, that the reference names
// (an element's keys evaluated on the buffer).
void store_value(PatchRun& patching, const std::string& buffer, const tp2::VarRef& ref,
                 const std::string& value);

// Runs the patch when it is one of these; false for any other.
bool run_text_patch(PatchRun& patching, std::string& buffer, const TpPatch& patch);

}  // namespace orvex

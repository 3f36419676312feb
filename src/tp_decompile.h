#pragma once
// Scripts and dialogues inside a patch: DECOMPILE_AND_PATCH (a compiled script or
// dialogue turned into BAF or D text, patched as text and compiled back), and the
// four conversions DECOMPILE_BCS_TO_BAF, COMPILE_BAF_TO_BCS, DECOMPILE_DLG_TO_D and
// COMPILE_D_TO_DLG, each through the program's own decompilers and compilers.

#include <string>

#include "dparser_tp2.h"
#include "tp_patch.h"

namespace orvex {

// Runs the patch when it is one of these; false for any other.
bool run_decompile_patch(PatchRun& patching, std::string& buffer, const TpPatch& patch);

}  // namespace orvex

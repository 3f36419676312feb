#pragma once
// Patching inside a patch: INNER_PATCH and INNER_PATCH_SAVE (patches on a buffer that
// holds a text, the result dropped or stored in a variable), INNER_PATCH_FILE (patches
// on a copy of a game resource, never written), INNER_ACTION (actions in the middle of
// a patch), and OUTER_PATCH and OUTER_PATCH_SAVE, the first two among actions. Every
// buffer is bounded by max_patched_size.

#include <string>

#include "dparser_tp2.h"
#include "tp_patch.h"
#include "tp_run.h"

namespace orvex {

// Runs the patch when it is one of these; false for any other.
bool run_inner_patch(PatchRun& patching, std::string& buffer, const TpPatch& patch);
// OUTER_PATCH and OUTER_PATCH_SAVE; false for any other action.
bool run_inner_action(TpRun& run, const TpAction& action);

}  // namespace orvex

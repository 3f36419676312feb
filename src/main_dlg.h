#pragma once
// The driver's dialogue-decompiling step: every DLG resource named on the command
// line becomes a D file (and, with --trans, a coupled TRA file).

#include "dlg_d.h"
#include "load.h"
#include "main_settings.h"

namespace orvex {

// Hands the D emission switches of the command line (--nofrom, --nocom, --text,
// --transref) to the dialogue unit. Loading records "from" entries only while
// emit_from is on, so this must run before the first dialogue is loaded.
void apply_dlg_switches(const RunSettings& run);

// Step 19: each DLG resource in list order is loaded and written as D text into
// the next --dout name or OUT/NAME.D, with the header lines unless --noheader or
// --nocom, and the TRA file beside it with --trans.
void decompile_dlg_resources(Game& game, const ActionReprinter& reprint_actions);

}  // namespace orvex

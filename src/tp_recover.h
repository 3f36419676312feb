#pragma once
// Recovering the game folder from a run that was stopped: what its journal
// (tp_journal.h) records is finished or taken back before the run does anything
// else.

#include <string>
#include <vector>

#include "load.h"
#include "tp_log.h"
#include "tp_run.h"

namespace orvex {

// A run stopped while it replaced Orvex.log leaves the new text beside it; gone.
void remove_unfinished_log_replacements();
// The game folder holds the journal of a run that did not finish.
bool interrupted_run_found();
// Finishes or takes back what the journal records over the log read from disk and
// appends the committed strings the string tables lack. Prints one line first. The
// caller then puts the temporarily uninstalled components back (the engine's
// re-install pass) and calls finish_recovery.
void recover_interrupted_run(Game& game, const EngineCallbacks& callbacks,
                             std::vector<LogEntry> disk_log);
// Saves the log after a recovery; the journal goes when nothing is left for it.
void finish_recovery();

}  // namespace orvex

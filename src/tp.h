#pragma once
// The installer engine: runs one parsed TP2 file against the loaded game (language,
// component questions and menus, backups, rollback, uninstall and re-install) and
// dispatches each action to the unit that owns it. The run's record and the services
// of every action are in tp_run.h, the log of installed components and uninstalling
// in tp_log.h, the COPY family in tp_copy.h, the patches in tp_patch.h, the
// game-table actions in tp_tables.h.

#include <string>

#include "dparser_tp2.h"
#include "load.h"
#include "tp_run.h"

namespace orvex {

namespace tp {
// Resets the engine's state and the installed-components log (tests).
void reset();
}  // namespace tp

// Runs one TP2 file; failures of single components are reported here, other failures
// propagate.
void run_tp2(Game& game, const EngineCallbacks& callbacks, const std::string& tp2_file,
             const TpFile& tp);

// Puts every temporarily uninstalled component of the log back, oldest first, with
// its recorded language; the re-installed ones move to the end of the log, those
// that cannot be put back become permanently uninstalled.
void reinstall_temporarily_uninstalled(Game& game, const EngineCallbacks& callbacks);


}  // namespace orvex

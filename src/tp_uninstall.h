#pragma once
// Taking components off again: restoring their backed-up files, deleting the files
// they created, running their uninstall commands, and taking newer components off
// first so that they can be put back afterwards. The backup folder's layout is in
// tp_log.h; every step is journaled (tp_journal.h).

#include <cstdint>
#include <functional>
#include <string>

#include "dparser_tp2.h"
#include "tp_log.h"

namespace orvex {

using ParseTp2 = std::function<TpFile(const std::string& path)>;

// Takes component `component` of tp2_file off: every newer installed component is
// restored first (newest first) and marked Temporarily_Uninstalled, then the
// component itself, marked Permanently_Uninstalled. A component that is only
// temporarily uninstalled is marked so without touching files. False when the
// component is not installed or a component could not be taken off; the messages
// are printed here.
bool uninstall_component(const ParseTp2& parse_tp2, const std::string& tp2_file, int32_t component,
                         bool interactive);

// Puts back every backed-up file of the component, deletes the files it created and
// its list, and runs its AT_UNINSTALL commands (and, when interactive, its
// AT_INTERACTIVE_UNINSTALL ones). Never fails: errors are reported and end the
// restore, leaving what was not yet restored in the backup folder.
void restore_component_files(const TpFile& tp, const std::string& tp2_file, int32_t component,
                             bool interactive);

// restore_component_files from the backup folder BACKUP/n, starting where a stopped
// restore had got to; the uninstall commands run only when the TP2 is given. True
// when every listed file is back (the commands may still have failed). Unless
// `placed`, the component's new files never went into place: every listed target is
// as it was, so only the copies go (a copy that is not on the disk whole could
// otherwise be written over a file it was never taken from).
bool resume_restore(const std::string& backup, const std::string& tp2_file, int32_t component,
                    const TpFile* tp, bool interactive, const RestoreProgress& progress,
                    bool placed = true);

// After a rollback that put every listed file back: what the install left in its
// backup folder BACKUP/n beyond its list (a copy made just before the install
// stopped, of a file it had not yet changed) goes.
void remove_rollback_leftovers(const std::string& backup, int32_t component);

}  // namespace orvex

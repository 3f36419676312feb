#pragma once
// Driver step for installer scripts: the installed-components log read once, then
// every TP2 file of the run parsed and handed to the installer. The services
// parse_tp2_file and read_installed_log are also handed to the installer.

#include <string>
#include <vector>

#include "dparser_tp2.h"

namespace orvex {

// Parses a TP2 file with the TP2 grammar, timed under "parsing .tp2 files".
TpFile parse_tp2_file(const std::string& path);

// Reads the installed-components log ("parsing .log files"). When that fails prints
// "WARNING: parsing log [%s]: %s\n" (log or console), keeps a copy of a log that
// exists but cannot be read (PATH.unreadable) and gives an empty log.
std::vector<LogLine> read_installed_log(const std::string& path);

// The first step of every run: when the game folder holds the journal of an
// installation that was stopped, what it records is finished or taken back.
void recover_interrupted_installation();
// After the string tables are written: the installer's journal goes when nothing is
// left for it.
void close_installer_journal();

// Step 27: when there are TP2 files, sets pause_at_end, reads the log, then handles
// every TP2 file in list order; a missing one is skipped. A file that fails prints
// "ERROR: problem parsing TP file [%s]: %s\n" and stops the run.
void run_tp2_files();

}  // namespace orvex

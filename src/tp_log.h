#pragma once
// The installer's record of the game: the installed-components log (Orvex.log in the
// game directory), the layout of each installed component's backup folder with its
// uninstall list, and the commands queued for the end of the run. Taking components
// off again is in tp_uninstall.h, saving the log through the journal in tp_journal.h.
//
// Backup layout of component n of a TP2 whose BACKUP folder is B: the folder B/n,
// the list B/n/UNINSTALL.n of every file the component wrote (one path per line, in
// the order first written, each once), and beside it a copy of each such file as it
// was before the component first overwrote it (see backup_copy_names).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dparser_tp2.h"

namespace orvex {

// The log in the game directory (the current directory).
constexpr const char* installed_log_file = "Orvex.log";

enum class LogStatus { Installed, Temporarily_Uninstalled, Permanently_Uninstalled };

// One component that was installed in this game.
struct LogEntry {
  std::string tp2_file;  // as given at install time, upper-cased
  int32_t language = 0;
  int32_t component = 0;
  std::optional<std::string> component_name;  // as shown at install time
  LogStatus status = LogStatus::Installed;
  bool operator==(const LogEntry&) const = default;
};

namespace tp {
// The run's installed-components log, oldest first.
std::vector<LogEntry>& installed_log();
}  // namespace tp

// Shell commands queued for the end of the run (AT_EXIT), the most recent first.
std::vector<std::string>& exit_commands();

// The entries of a log read back by the log grammar: every one installed, its file
// name upper-cased.
std::vector<LogEntry> log_entries(const std::vector<LogLine>& lines);

// Both name one component: equal upper-cased base names of the TP2 files (directory
// removed) and equal component numbers.
bool same_component(const LogEntry& entry, const std::string& tp2_file, int32_t component);
// The log holds an Installed or Temporarily_Uninstalled entry for the component.
bool is_installed(const std::string& tp2_file, int32_t component);

// How the later words name a mod: the upper-cased base name of its TP2 without a
// leading "SETUP-", so that setup-x.tp2, x.tp2 and x/x.tp2 are one mod.
std::string mod_key(const std::string& tp2_file);
// is_installed with the mod named as the later words name it (MOD_IS_INSTALLED,
// FORBID_COMPONENT).
bool mod_is_installed(const std::string& tp2_file, int32_t component);
// The TP2 file of the newest entry of that mod, as the log names it.
std::optional<std::string> logged_tp2_file(const std::string& tp2_file);

// "~name~", or "" when the entry has no name: how messages and the log show it.
std::string tilde_name(const std::optional<std::string>& name);
// The status as the log's debug dump writes it.
const char* status_word(LogStatus status);

// The text of Orvex.log for these entries: three heading lines, then a line per
// installed entry and a "// Recently Uninstalled" comment per permanently
// uninstalled one; temporarily uninstalled entries are left out.
std::string log_text(const std::vector<LogEntry>& entries);
// Replaces Orvex.log with the text: written beside it, on the disk before it takes
// the log's name (with everything else written so far when it follows renames that
// must be on the disk before the log names their component).
void write_log_file(const std::string& text, bool after_renames);

// What a restore had done when its run stopped, as the journal tells.
struct RestoreProgress {
  size_t files_done = 0;        // the first files of the list, in list order, are back
  bool files_finished = false;  // every file is back and the list removed
  bool operator==(const RestoreProgress&) const = default;
};
// The paths of an uninstall list's text: split at its newlines, empty pieces dropped.
std::vector<std::string> listed_paths(const std::string& list);

// The backup folder of a component: B/n.
std::string component_backup_dir(const TpFile& tp, int32_t component);
// Its uninstall list: B/n/UNINSTALL.n.
std::string uninstall_list_path(const TpFile& tp, int32_t component);

}  // namespace orvex

#pragma once
// The installer's journal (Orvex.journal, beside Orvex.log): what a run is doing to
// the game folder, written before it does it, so that a run stopped at any moment
// (killed, a closed terminal, a crash, a full disk) is completed or taken back by
// the next run before that run does anything else. docs/install-safety.md describes
// the mechanism; in short:
//
// - Installing component n starts with an `install` record (after its uninstall
//   list is opened); restoring a component's files starts with a `restore` record
//   and notes each restored file, the list's removal and its end.
// - Every change of the log is a commit: the new strings and the temporarily
//   uninstalled components are recorded, then a `commit` record with the MD5 digest
//   of the log text about to be saved, then Orvex.log is replaced. The commit
//   counts when Orvex.log has that digest.
// - Recovery finishes every restore that the last counted commit does not cover,
//   takes back every install it does not cover, appends the committed strings that
//   the string tables lack, puts the temporarily uninstalled components back, saves
//   the log and removes the journal.
//
// The journal is a text file of lines, one record each, fields separated by blanks
// and %-escaped; a last line without its line end (a record cut short) is ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tlk.h"
#include "tp_log.h"

namespace orvex {

constexpr const char* journal_file = "Orvex.journal";

// Why a component's files are restored.
enum class RestoreKind {
  Rollback,   // its installation failed
  Temporary,  // it is newer than the one being uninstalled: it is put back later
  Target,     // it is being uninstalled
};

namespace journal {

struct InstallBegun {
  std::string tp2_file;
  std::string backup;
  int32_t component = 0;
  bool operator==(const InstallBegun&) const = default;
};
struct RestoreBegun {
  RestoreKind kind = RestoreKind::Rollback;
  std::string tp2_file;
  std::string backup;
  int32_t component = 0;
  int32_t language = 0;
  std::optional<std::string> name;
  bool operator==(const RestoreBegun&) const = default;
};
// Entry `index` of the current restore's list is back as it was.
struct FileRestored {
  uint64_t index = 0;
  bool operator==(const FileRestored&) const = default;
};
// Every file of the current restore is back and its list removed.
struct FilesRestored {
  bool operator==(const FilesRestored&) const = default;
};
// The current restore ended: its commands ran, or it failed and was reported.
struct RestoreEnded {
  bool operator==(const RestoreEnded&) const = default;
};
// The install under way began to put its files in place before its commit: a step of
// it changes the game folder itself, and its backups and list are on the disk.
struct FilesPlacing {
  bool operator==(const FilesPlacing&) const = default;
};
// The output string tables that queued strings go to ("" for none).
struct StringTables {
  std::string male;
  std::string female;
  bool operator==(const StringTables&) const = default;
};
struct StringQueued {
  Strref index = 0;
  LiteralText text;
  bool operator==(const StringQueued&) const = default;
};
// Part of the commit that follows: a component temporarily uninstalled, with the
// number of installed entries before it in the log.
struct Temporary {
  LogEntry entry;
  uint64_t installed_before = 0;
  bool operator==(const Temporary&) const = default;
};
// The log about to be saved has this digest; the `temporaries` records just before
// belong to it; the strings up to index `strings_through` are committed.
struct Committed {
  std::string log_digest;
  uint64_t temporaries = 0;
  Strref strings_through = -1;
  bool operator==(const Committed&) const = default;
};

using Record = std::variant<InstallBegun, RestoreBegun, FileRestored, FilesRestored, RestoreEnded,
                            StringTables, StringQueued, Temporary, Committed, FilesPlacing>;

// The journal's first line. In a journal of version 1 an install changed its files in
// place as it went; since version 2 they wait beside their targets until its commit.
constexpr std::string_view header = "Orvex journal 2";
constexpr std::string_view header_in_place = "Orvex journal 1";

std::string record_line(const Record& record);

struct ReadJournal {
  std::vector<Record> records;
  // A complete line that is not a record: the records after it are not read.
  bool damaged = false;
  // Its installs' new files waited for their commits (version 2).
  bool files_waited = true;
};
// The records of a journal's text. Failure when the text does not start with the
// header line.
ReadJournal read_journal(std::string_view text);

// ---- What a recovery does ----------------------------------------------------------

// A restore that the last commit that counts does not cover: finished from where it
// stopped unless it ended; either way the log learns of it.
struct ResumedRestore {
  RestoreBegun restore;
  RestoreProgress progress;
  bool ended = false;
  // A rollback of an install whose new files never went into place restores none of
  // its targets: they are as they were (see component_files_placed).
  bool placed = true;
  bool operator==(const ResumedRestore&) const = default;
};
// An install that was begun and not committed: its files are restored.
struct UndoneInstall {
  InstallBegun install;
  // Its commit was written: its new files may have gone into place.
  bool placed = false;
  bool operator==(const UndoneInstall&) const = default;
};
using RecoveryStep = std::variant<ResumedRestore, UndoneInstall>;

struct RecoveryPlan {
  std::vector<RecoveryStep> steps;     // in journal order
  std::vector<Temporary> temporaries;  // of the last commit that counts
  std::vector<StringQueued> strings;   // committed, ascending by index
  StringTables tables;
  bool operator==(const RecoveryPlan&) const = default;
};
// What the records and the log on disk call for.
// Without `files_waited` every install may have changed its files.
RecoveryPlan plan_recovery(const std::vector<Record>& records, std::string_view disk_log_text,
                           bool files_waited = true);

// The log read back from disk (every entry installed) with what the plan's restores
// did: targets permanently and newer components temporarily uninstalled; and the
// committed temporarily uninstalled components back in their places.
std::vector<LogEntry> recovered_log(std::vector<LogEntry> disk_log, const RecoveryPlan& plan);

}  // namespace journal

// ---- Journaling a run ------------------------------------------------------------------

// An install of the component begins (its backup started).
void journal_install(const std::string& tp2_file, const std::string& backup, int32_t component);
// A restore of a component's files begins.
void journal_restore(RestoreKind kind, const std::string& tp2_file, const std::string& backup,
                     const LogEntry& entry);
// Progress of the current restore; nothing when no journal is open.
void journal_file_restored(size_t index);
// The pending strings after the first `kept` were dropped (a component taken back):
// the strings queued next in their places are journaled anew.
void journal_forget_strings(size_t kept);
void journal_files_restored();
void journal_restore_ended();
// A step of the component being installed changes the game folder itself (a file
// deleted or moved, an archive built, a command run): the component's files so far
// go into place first, once their backups, its uninstall list and the files
// themselves are on the disk and the journal says so, so that a rollback or a
// recovery restores every target it may have changed.
void place_component_files_now();

// Saves the log after a change (or always, when forced): with a journal open, its
// new strings, its temporarily uninstalled components and the commit go to the
// journal first.
void commit_log(bool force = false);
// Writes the run's log to Orvex.log (a new file renamed over the old one, through
// the journal's commit). Entries still temporarily uninstalled are reported as an
// internal error and left out.
void save_log();
// The run has nothing left that a recovery would do (its strings are written): the
// journal goes.
void finish_journal();
// Starts the journal of a run that recovers a stopped one: open for appending, the
// log text on disk taken as the last commit, the strings through that index as
// journaled.
void restart_journal(std::string committed_text, Strref strings_through);
// A stopped restore resumes: its begin record and the progress it had made go to the
// journal again.
void journal_resumed_restore(const journal::RestoreBegun& restore, const RestoreProgress& progress);
// Forgets the journal's state (tests).
void reset_journal();

}  // namespace orvex

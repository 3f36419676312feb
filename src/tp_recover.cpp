#include "tp_recover.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

#include "arch.h"
#include "dc.h"
#include "tp_journal.h"
#include "tp_uninstall.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

namespace {

// Files that a write stopped half-way left beside their target: ".NAME.orvex-XXXXXX".
void remove_unfinished_replacements(const std::string& path) {
  std::string native = arch::resolve_path(path);
  size_t slash = native.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : native.substr(0, slash);
  std::string prefix =
      "." + upcase(native.substr(slash == std::string::npos ? 0 : slash + 1)) + ".ORVEX-";
  for (const std::string& entry : list_directory(dir))
    if (entry.size() == prefix.size() + 6 && upcase(entry).rfind(prefix, 0) == 0)
      ::unlink((dir + "/" + entry).c_str());
}

std::vector<std::string> listed_in(const std::string& list) {
  if (file_size(list) <= 0) return {};
  return listed_paths(load_file(list));
}

// The TP2 of a recorded restore, for its uninstall commands; none when it cannot be
// read (the files are restored all the same).
std::optional<TpFile> find_tp2(const EngineCallbacks& callbacks, const std::string& tp2_file) {
  for (const std::string& candidate : {tp2_file, base_name(tp2_file)}) {
    if (file_size(candidate) <= 0) continue;
    try {
      return callbacks.parse_tp2(candidate);
    } catch (const std::exception&) {
      break;
    }
  }
  log_and_print("WARNING: [%s] cannot be read: its uninstall commands are not run\n",
                tp2_file.c_str());
  return std::nullopt;
}

// Finishes a restore (a rollback for an install that was not rolled back) from where
// it stopped, writing its progress into the journal again.
void finish_restore(const EngineCallbacks& callbacks, const journal::RestoreBegun& restore,
                    const RestoreProgress& progress, bool placed) {
  std::string dir = restore.backup + "/" + std::to_string(restore.component);
  std::string list = dir + "/UNINSTALL." + std::to_string(restore.component);
  std::vector<std::string> paths = listed_in(list);
  journal_resumed_restore(restore, progress);
  RestoreProgress resumed = progress;
  // Without its list the component wrote nothing that is listed.
  if (!std::filesystem::exists(arch::resolve_path(list))) resumed.files_finished = true;
  // First, while the list still names them: a restore that ends is not looked at again.
  for (const std::string& path : paths) remove_unfinished_replacements(path);
  std::optional<TpFile> tp = find_tp2(callbacks, restore.tp2_file);
  bool restored = resume_restore(restore.backup, restore.tp2_file, restore.component,
                                 tp ? &*tp : nullptr, false, resumed, placed);
  if (restored && restore.kind == RestoreKind::Rollback)
    remove_rollback_leftovers(restore.backup, restore.component);
}

void run_steps(const EngineCallbacks& callbacks, const std::vector<journal::RecoveryStep>& steps) {
  for (const journal::RecoveryStep& step : steps)
    if (const auto* r = std::get_if<journal::ResumedRestore>(&step); r && !r->ended)
      finish_restore(callbacks, r->restore, r->progress, r->placed);
  for (size_t k = steps.size(); k-- > 0;)
    if (const auto* u = std::get_if<journal::UndoneInstall>(&steps[k]))
      finish_restore(callbacks,
                     {RestoreKind::Rollback, u->install.tp2_file, u->install.backup,
                      u->install.component, 0, std::nullopt},
                     {}, u->placed);
}

// Appends to one string table the committed strings it lacks; the game's own table
// when it is that file, so that the run goes on with them.
void complete_table(Game& game, const std::string& path, bool female,
                    const std::vector<journal::StringQueued>& strings) {
  if (path.empty() || file_size(path) <= 0) return;
  bool in_game = arch::same_file(path, female ? game.dialogf_path : game.dialog_path) &&
                 (!female || game.dialogf);
  std::optional<TlkTable> on_disk;
  if (!in_game) on_disk = tlk::load_tlk(path, load_file(path));
  TlkTable& table = in_game ? (female ? *game.dialogf : game.dialog) : *on_disk;
  size_t before = table.size();
  for (const journal::StringQueued& s : strings) {
    const std::string& text = female ? s.text.female_text : s.text.text;
    if (static_cast<size_t>(s.index) < table.size()) {
      if (table.text(static_cast<size_t>(s.index)) != text)
        log_and_print("WARNING: entry %d of [%s] is not the string the stopped run added\n",
                      s.index, path.c_str());
      continue;
    }
    if (static_cast<size_t>(s.index) > table.size()) break;
    auto [male_entry, female_entry] = tlk::make_entries(s.text);
    table.push_back(female ? female_entry : male_entry);
  }
  if (table.size() == before) return;
  OutFile out = open_for_replacing(path);
  tlk::save_tlk(path, table, out);
  if (in_game && !female)
    dc::state().next_strref = std::max(dc::state().next_strref, static_cast<Strref>(table.size()));
}

}  // namespace

void remove_unfinished_log_replacements() { remove_unfinished_replacements(installed_log_file); }

bool interrupted_run_found() {
  std::string native = arch::resolve_path(journal_file);
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A run stopped as it made the journal recorded nothing: nothing to do.
  if (st.st_size == 0) {
    ::unlink(native.c_str());
    return false;
  }
  return true;
}

void recover_interrupted_run(Game& game, const EngineCallbacks& callbacks,
                             std::vector<LogEntry> disk_log) {
  log_and_print(
      "NOTE: an earlier run in this game folder was stopped; finishing or taking back what [%s] "
      "records\n",
      journal_file);
  journal::ReadJournal read;
  try {
    read = journal::read_journal(load_file(journal_file));
  } catch (const Failure& e) {
    throw Failure(
        format("[%s] cannot be read: %s; remove it if no installation was stopped in "
               "this folder",
               journal_file, e.what()));
  }
  if (read.damaged)
    log_and_print("WARNING: [%s] is damaged after its record %d: the records before it are used\n",
                  journal_file, static_cast<int>(read.records.size()));
  std::string disk_text = file_size(installed_log_file) > 0 ? load_file(installed_log_file) : "";
  journal::RecoveryPlan plan = journal::plan_recovery(read.records, disk_text, read.files_waited);
  restart_journal(disk_text, plan.strings.empty() ? -1 : plan.strings.back().index);
  for (const std::string& table : {plan.tables.male, plan.tables.female})
    if (!table.empty()) remove_unfinished_replacements(table);
  run_steps(callbacks, plan.steps);
  tp::installed_log() = journal::recovered_log(std::move(disk_log), plan);
  commit_log(true);
  complete_table(game, plan.tables.male, false, plan.strings);
  complete_table(game, plan.tables.female, true, plan.strings);
}

void finish_recovery() {
  commit_log();
  if (dc::state().pending_strings.empty()) finish_journal();
}

}  // namespace orvex

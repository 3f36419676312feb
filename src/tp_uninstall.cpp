#include "tp_uninstall.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "arch.h"
#include "latin1.h"
#include "load.h"
#include "tp_journal.h"
#include "tp_run.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

namespace {

// Deletes a file; Failure with the system's description when it cannot. The next
// sync point covers its folder.
void remove_file(const std::string& path) {
  std::string native = arch::resolve_path(path);
  if (::unlink(native.c_str()) != 0) throw Failure(std::strerror(errno));
  note_folder_to_sync(native);
}

// Puts one listed file back as it was before the component: its copy put in its
// place under a second name (which needs no room on a full disk), or written over it
// where the copy lies on another file system; or, without a copy, the file the
// component created deleted. The copy stays until the restore is noted (see
// settle_restored).
void restore_listed_file(const std::string& path, const std::string& copy) {
  check_inside_game_folder(path);
  note_folder_to_sync(arch::resolve_path(path));
  if (file_size(copy) > 0) {
    log_or_print("  Restoring backed-up [%s]\n", copy.c_str());
    // A file of a folder the component deleted (DELETE, MOVE) goes back into it.
    if (const size_t slash = path.find_last_of("/\\"); slash != std::string::npos)
      make_directories(path.substr(0, slash));
    if (!replace_by_linking(path, copy)) {
      std::string bytes = load_file(copy);
      OutFile out = open_for_replacing(path, file_mode(copy));
      out.write(bytes);
      out.close();
    }
    return;
  }
  log_or_print("  Deleting [%s] (to restore original game condition)\n", path.c_str());
  try {
    remove_file(path);
  } catch (const Failure& e) {
    log_or_print("Unable to Unlink [%s]: %s\n", path.c_str(), e.what());
  }
}

// The game's index, when the component had changed it (DISABLE_FROM_KEY, MAKE_BIFF), is
// read again once it is back, so that the rest of the run finds what the folder holds.
void reload_key_if_restored(const std::vector<std::string>& paths) {
  if (!game_loaded()) return;
  for (const std::string& path : paths) {
    if (upcase(base_name(path)) == "CHITIN.KEY") {
      reload_key(the_game());
      return;
    }
  }
}

// A listed file whose new file never went into place is as it was: its copy goes
// (the messages are those of a restore, which has the same outcome).
void forget_unplaced_file(const std::string& path, const std::string& copy) {
  check_inside_game_folder(path);
  if (file_size(copy) > 0) {
    log_or_print("  Restoring backed-up [%s]\n", copy.c_str());
    remove_file(copy);
    return;
  }
  log_or_print("  Deleting [%s] (to restore original game condition)\n", path.c_str());
}

// The copies of the entries before `count` that are back (a stopped restore's or this
// one's) go.
void remove_restored_copies(const std::vector<std::string>& copies, size_t count) {
  for (size_t k = 0; k < count && k < copies.size(); ++k)
    if (file_size(copies[k]) > 0) remove_file(copies[k]);
}

// Entries up to `to` are back: their places are synced to the disk, then the journal
// notes them (synced too), and only then their copies go, so that a stopped restore,
// also one stopped by a power cut, never takes a missing copy for a file the
// component created.
void settle_restored(const std::vector<std::string>& copies, size_t from, size_t to) {
  if (to <= from) return;
  make_writes_durable();
  journal_file_restored(to - 1);
  remove_restored_copies(copies, to);
}

// Uninstall commands go to the system's command interpreter as the platform wants
// them; their result does not matter.
void run_uninstall_command(const std::string& command) {
  flush_all_output();
  arch::run_shell_command(arch::to_native_path(arch::native_view_command(command)));
}

void run_uninstall_commands(const TpComponent& component, bool interactive) {
  for (const TpAction& action : component.actions) {
    if (const auto* a = std::get_if<tp2::AtUninstall>(&action.node))
      run_uninstall_command(a->command);
    else if (const auto* a = std::get_if<tp2::AtInteractiveUninstall>(&action.node);
             a && interactive)
      run_uninstall_command(a->command);
  }
}

const TpComponent& component_of(const TpFile& tp, const std::string& tp2_file, int32_t component) {
  const TpComponent* found = find_component(tp, component);
  if (!found) throw Failure(format("[%s] has no component %d", tp2_file.c_str(), component));
  return *found;
}

}  // namespace

void restore_component_files(const TpFile& tp, const std::string& tp2_file, int32_t component,
                             bool interactive) {
  resume_restore(tp.backup, tp2_file, component, &tp, interactive, {});
}

bool resume_restore(const std::string& backup, const std::string& tp2_file, int32_t component,
                    const TpFile* tp, bool interactive, const RestoreProgress& progress,
                    bool placed) {
  std::string dir = backup + "/" + std::to_string(component);
  std::string list = dir + "/UNINSTALL." + std::to_string(component);
  bool restored = false;
  try {
    size_t count = 0;
    if (!progress.files_finished) {
      std::vector<std::string> paths = listed_paths(load_file(list));
      count = paths.size();
      log_and_print("Will uninstall %d files for [%s] component %d.\n", static_cast<int>(count),
                    tp2_file.c_str(), component);
      std::vector<std::string> copies = backup_copy_names(dir, paths);
      remove_restored_copies(copies, progress.files_done);
      size_t k = progress.files_done;
      if (placed) {
        note_folder_to_sync(arch::resolve_path(list));
        try {
          for (; k < count; ++k) restore_listed_file(paths[k], copies[k]);
        } catch (const std::exception&) {
          settle_restored(copies, progress.files_done, k);
          throw;
        }
        settle_restored(copies, progress.files_done, count);
      } else {
        for (; k < count; ++k) forget_unplaced_file(paths[k], copies[k]);
      }
      reload_key_if_restored(paths);
      remove_file(list);
      // The copies and the list are gone on the disk before the journal says so: a
      // copy left behind would be taken for the backup of a later install.
      make_writes_durable();
      journal_files_restored();
    }
    restored = true;
    if (tp) run_uninstall_commands(component_of(*tp, tp2_file, component), interactive);
    log_and_print("Uninstalled    %d files for [%s] component %d.\n", static_cast<int>(count),
                  tp2_file.c_str(), component);
  } catch (const std::exception& e) {
    log_and_print("Error Uninstalling [%s] component %d:\n%s\n", tp2_file.c_str(), component,
                  e.what());
    tp::state().component_failed = true;
  }
  journal_restore_ended();
  return restored;
}

namespace {

const char* const too_old_message =
    "ERROR: This Mod is too old (or too new) to uninstall that component for you.\n"
    "Upgrade to the newest versions of this mod and that one and try again.\n";

// The first of the candidate TP2 files that exists, each tried as given and then by
// its base name alone in the current directory.
std::string find_tp2_file(const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    if (file_size(candidate) > 0) return candidate;
    std::string base = base_name(candidate);
    if (file_size(base) > 0) return base;
  }
  throw Failure("TP2 not found!");
}

// Restores the files of a logged component from the TP2 found among the candidates.
void take_off(const ParseTp2& parse_tp2, const LogEntry& entry,
              const std::vector<std::string>& candidates, RestoreKind kind, bool interactive) {
  std::string file = find_tp2_file(candidates);
  TpFile tp = parse_tp2(file);
  journal_restore(kind, file, tp.backup, entry);
  restore_component_files(tp, file, entry.component, interactive);
}

// The entry is the target itself; false when it could not be taken off.
bool take_off_target(const ParseTp2& parse_tp2, LogEntry& entry, const std::string& tp2_file,
                     int32_t component, bool interactive) {
  switch (entry.status) {
    case LogStatus::Temporarily_Uninstalled:
      entry.status = LogStatus::Permanently_Uninstalled;
      return true;
    case LogStatus::Permanently_Uninstalled:
      log_and_print("Internal Error: mod component [%s] %d already uninstalled\n", tp2_file.c_str(),
                    component);
      return true;
    case LogStatus::Installed:
      try {
        take_off(parse_tp2, entry, {entry.tp2_file, tp2_file}, RestoreKind::Target, interactive);
        entry.status = LogStatus::Permanently_Uninstalled;
        return true;
      } catch (const std::exception&) {
        log_and_print("%s", too_old_message);
        return false;
      }
  }
  return false;
}

// A newer installed component is taken off to be put back at the end of the run;
// false when it could not be.
bool take_off_newer(const ParseTp2& parse_tp2, LogEntry& entry) {
  log_or_print("We must temporarily uninstall [%s] component %d\n", entry.tp2_file.c_str(),
               entry.component);
  try {
    take_off(parse_tp2, entry, {entry.tp2_file}, RestoreKind::Temporary, false);
    entry.status = LogStatus::Temporarily_Uninstalled;
    return true;
  } catch (const std::exception& e) {
    log_and_print("%s[%s]\n", too_old_message, e.what());
    return false;
  }
}

}  // namespace

bool uninstall_component(const ParseTp2& parse_tp2, const std::string& tp2_file, int32_t component,
                         bool interactive) {
  log_or_print("uninstall: %s %d\n", tp2_file.c_str(), component);
  std::vector<LogEntry>& log = tp::installed_log();
  if (!is_installed(tp2_file, component)) {
    log_and_print("Internal Error: trying to uninstall non-installed mod component [%s] %d\n",
                  tp2_file.c_str(), component);
    return false;
  }
  for (LogEntry& entry : log) {
    if (entry.status == LogStatus::Temporarily_Uninstalled &&
        same_component(entry, tp2_file, component)) {
      log_or_print("uninstall: %s %d already temporarily uninstalled\n", tp2_file.c_str(),
                   component);
      entry.status = LogStatus::Permanently_Uninstalled;
      return true;
    }
  }
  for (size_t i = log.size(); i-- > 0;) {
    LogEntry& entry = log[i];
    if (same_component(entry, tp2_file, component))
      return take_off_target(parse_tp2, entry, tp2_file, component, interactive);
    if (entry.status == LogStatus::Installed && !take_off_newer(parse_tp2, entry)) return false;
  }
  return true;
}

void remove_rollback_leftovers(const std::string& backup, int32_t component) {
  std::string dir = backup + "/" + std::to_string(component);
  for (const std::string& entry : list_directory(dir))
    if (!is_directory(dir + "/" + entry)) ::unlink(arch::resolve_path(dir + "/" + entry).c_str());
}

}  // namespace orvex

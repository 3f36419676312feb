#include "main_tp2.h"

#include <exception>

#include "arch.h"
#include "dc.h"
#include "enhanced.h"
#include "lexing.h"
#include "main_d.h"
#include "main_lang.h"
#include "main_scripts.h"
#include "main_settings.h"
#include "tp.h"
#include "tp_game.h"
#include "tp_journal.h"
#include "tp_log.h"
#include "tp_recover.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"
#include "var.h"

namespace orvex {

TpFile parse_tp2_file(const std::string& path) {
  return parse_file(path, "parsing .tp2 files", [](std::string_view text) {
    return dparser::parse_tp2_text(text, dc::text_hooks());
  });
}

namespace {

// A log that cannot be read is copied aside before the run replaces it with a log
// of what it installs, so that the record of what was installed before is not lost.
void keep_unreadable_log(const std::string& path) {
  if (file_size(path) <= 0 || is_directory(path)) return;
  std::string kept = path + ".unreadable";
  for (int n = 2; file_size(kept) > 0 || is_directory(kept); ++n)
    kept = format("%s.unreadable.%d", path.c_str(), n);
  try {
    write_file(kept, load_file(path));
    log_and_print("WARNING: the unreadable [%s] is kept as [%s]\n", path.c_str(), kept.c_str());
  } catch (const std::exception& e) {
    log_and_print("WARNING: unable to keep a copy of the unreadable [%s]: %s\n", path.c_str(),
                  e.what());
  }
}

}  // namespace

std::vector<LogLine> read_installed_log(const std::string& path) {
  try {
    return parse_file(path, "parsing .log files", dparser::parse_log_text);
  } catch (const std::exception& e) {
    log_or_print("WARNING: parsing log [%s]: %s\n", path.c_str(), e.what());
    keep_unreadable_log(path);
    return {};
  }
}

namespace {

// The driver's services that the installer calls.
EngineCallbacks installer_callbacks() {
  return {parse_tp2_file,          handle_tra_file,     handle_d_file,
          compile_baf_to_override, parse_script_buffer, emit_parsed_d_files};
}

// Installed files refer to the strings their components added by index: an
// installation whose strings were not written would leave the game pointing at texts
// it lacks. Without output tables of its own, a TP2 run writes the tables it loaded,
// as a setup program does.
void keep_new_strings_in_loaded_tables(RunSettings& s, const Game& game) {
  if (s.tlk_out || s.ftlk_out) return;
  s.tlk_out = game.dialog_path;
  if (game.dialogf) s.ftlk_out = game.dialogf_path;
}

// On an Enhanced Edition a mod's strings must land in the tables of the language
// folder the game reads; written anywhere else, the installed files would refer to
// strings the game lacks.
void check_table_the_game_reads(const std::optional<std::string>& out, const std::string& read) {
  if (file_size(read) <= 0 || (out && arch::same_file(*out, read))) return;
  log_and_print(
      "\nERROR: the game reads its strings from [%s], but this run would write them to "
      "[%s].\nLeave out --tlkout and --ftlkout, or choose the language with --game-language.\n",
      read.c_str(), out ? out->c_str() : "no table");
  throw Failure("the output string table is not the one the game reads");
}

void check_tables_the_game_reads(const RunSettings& s, const Game& game) {
  if (!is_enhanced_edition(game)) return;
  check_table_the_game_reads(s.tlk_out, enhanced::male_table(game.game_dir, game.language));
  if (game.dialogf)
    check_table_the_game_reads(s.ftlk_out, enhanced::female_table(game.game_dir, game.language));
}

// The engine keeps the strings that installed components use in its journal until
// the driver writes them to these tables.
void hand_string_tables_to_installer() {
  const RunSettings& s = settings();
  tp::state().male_table_out = s.tlk_out.value_or("");
  tp::state().female_table_out = s.ftlk_out.value_or("");
}

}  // namespace

void recover_interrupted_installation() {
  remove_unfinished_log_replacements();
  if (!interrupted_run_found()) return;
  keep_new_strings_in_loaded_tables(settings(), the_game());
  hand_string_tables_to_installer();
  std::vector<LogEntry> log = log_entries(read_installed_log(installed_log_file));
  EngineCallbacks callbacks = installer_callbacks();
  recover_interrupted_run(the_game(), callbacks, std::move(log));
  reinstall_temporarily_uninstalled(the_game(), callbacks);
  finish_recovery();
}

void close_installer_journal() { finish_journal(); }

namespace {

// The game --game-is names, in the spelling of the game table.
std::string game_override(const std::string& named) {
  if (named.empty()) return named;
  if (!is_game_identifier(named))
    throw Failure(format("--game-is [%s] names no game; the games are: %s", named.c_str(),
                         game_identifiers().c_str()));
  return canonical_game_identifier(named);
}

}  // namespace

void run_tp2_files() {
  RunSettings& s = settings();
  if (s.tp2_files.empty()) return;
  s.pause_at_end = true;
  keep_new_strings_in_loaded_tables(s, the_game());
  check_tables_the_game_reads(s, the_game());
  var::state().debug_assign = s.debug_assign;
  tp::state().always_yes = s.answer_yes;
  tp::state().always_uninstall = s.answer_uninstall;
  tp::state().language_answer = s.language;
  tp::state().game_override = game_override(s.game_is);
  hand_string_tables_to_installer();
  tp::installed_log() = log_entries(read_installed_log(installed_log_file));
  EngineCallbacks callbacks = installer_callbacks();
  for (const std::string& path : s.tp2_files) {
    if (file_size(path) <= 0) continue;
    try {
      run_tp2(the_game(), callbacks, path, parse_tp2_file(path));
    } catch (const Interrupted&) {
      throw;
    } catch (const std::exception& e) {
      log_and_print("ERROR: problem parsing TP file [%s]: %s\n", path.c_str(), e.what());
      throw;
    }
  }
}

}  // namespace orvex

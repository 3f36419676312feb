/*
 * Collects the actions of parsed D files in a queue in the shared compiler state, then runs the
 * dialogue compiler once over the whole queue and saves the dialogues. Parsing and emitting are
 * separate calls, so several files can be queued before one emit. An error in either phase resets
 * the compiler and is passed on to the caller.
 */
#include "main_d.h"

#include <deque>
#include <exception>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "dc.h"
#include "dc_compile.h"
#include "dparser_d.h"
#include "lexing.h"
#include "load.h"
#include "main_settings.h"
#include "stats.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

void link_game_for_d_files() {
  if (game_loaded()) dc::set_game_link(the_game());
}

void compile_d_files() {
  const RunSettings& s = settings();
  try {
    for (const auto& file : s.d_files) handle_d_file(file);
  } catch (...) {
    // The link is dropped on the error path too, so it does not outlive this call.
    dc::clear_game_link();
    throw;
  }
  dc::clear_game_link();
  emit_parsed_d_files(s.output_dir);
}

void handle_d_file(const std::string& path, SourceVariables variables) {
  log_and_print("Parsing #1 %s\n", path.c_str());
  try {
    auto actions = parse_file(path, "parsing .d files", [&](std::string_view text) {
      return parse_d_text(the_game(), source_text(std::string(text), variables), dc::text_hooks());
    });
    queue_d_actions(std::move(actions));
  } catch (...) {
    reset_compiler();
    throw;
  }
  log_and_print("Parsing #2 %s\n", path.c_str());
}

void emit_parsed_d_files(const std::string& dir) {
  if (compiler_state().parsed_d_files == 0) return;
  try {
    // The queue is emptied before processing starts, so an action is handed to the compiler at
    // most once even if processing throws. The elements are moved into a vector, the form
    // process_d_actions is given.
    std::deque<DAction> queued = std::exchange(compiler_state().queued_actions, {});
    std::vector<DAction> actions(std::make_move_iterator(queued.begin()),
                                 std::make_move_iterator(queued.end()));
    time_section("process .D files", [&] { process_d_actions(the_game(), std::move(actions)); });
    // Inside an installer component the dialogues are backed up like every file it
    // writes, so that uninstalling removes or restores them.
    save_dialogue_table(dir, backup_dir() ? Backup::First : Backup::Skip);
    reset_compiler();
  } catch (const std::exception& e) {
    reset_compiler();
    log_and_print("ERROR: problem processing D files: %s\n", e.what());
    throw;
  }
}

}  // namespace orvex

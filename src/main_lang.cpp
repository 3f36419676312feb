#include "main_lang.h"

#include <string_view>

#include "bafparser.h"
#include "bcs_baf.h"
#include "dc.h"
#include "dparser.h"
#include "lexing.h"
#include "load.h"
#include "main_settings.h"
#include "stats.h"
#include "tp_run.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

namespace {

std::string script_base_name(const std::string& path) {
  return split_resource_name(base_name(path)).first;
}

// The game stays linked for "@" and "!" references while the body runs.
template <class F>
void with_game_linked(F&& body) {
  dc::set_game_link(the_game());
  try {
    body();
  } catch (...) {
    dc::clear_game_link();
    throw;
  }
  dc::clear_game_link();
}

}  // namespace

void handle_tra_file(const std::string& path) {
  // The size test covers a missing file as well as an empty one, so callers need not check first.
  if (file_size(path) <= 0) return;
  dparser::Translations translations =
      parse_file(path, "parsing .tra files",
                 [](std::string_view text) { return dparser::parse_tra_text(text, dc::text_hooks()); });
  // The conversion has to come before add_translations, because it works on the local list that is
  // then added to the table.
  if (game_loaded()) dc::convert_translations_for_tables(the_game(), path, translations);
  log_or_print("[%s] has %d translation strings\n", path.c_str(),
               static_cast<int>(translations.size()));
  dc::add_translations(translations);
}

void load_tra_files() {
  // Installed before the early return, since BAF compilation needs the hooks even in a run without
  // TRA files.
  dc::install_baf_string_hooks(the_game());
  if (settings().tra_files.empty()) return;
  with_game_linked([] {
    for (const std::string& path : settings().tra_files) handle_tra_file(path);
  });
}

void test_translation_files() {
  if (!settings().test_translations) return;
  text_output().write(test_translations(the_game()));
}

namespace {

std::string compiled_baf(const std::string& path, SourceVariables variables = SourceVariables::AsWritten) {
  const Script script = parse_file(path, "parsing .baf files", [&](std::string_view text) {
    return parse_baf_script(the_game(), source_text(std::string(text), variables));
  });
  std::string bytes;
  time_section("marshal BCS", [&] { save_bcs(the_game(), ToBuffer{&bytes}, script); });
  return bytes;
}

std::string compiled_script_path(const std::string& path, const std::string& dir) {
  return dir + "/" + script_base_name(path) + ".bcs";
}

}  // namespace

void compile_baf_file(const std::string& path, const std::string& dir) {
  write_file(compiled_script_path(path, dir), compiled_baf(path));
}

// The installer's COMPILE: the script is backed up like every file a component
// writes, so that uninstalling the component gives the old script back.
void compile_baf_to_override(const std::string& path, SourceVariables variables) {
  try {
    // The hooks are installed here too, so this call does not depend on load_tra_files having run.
    dc::install_baf_string_hooks(the_game());
    write_game_file(compiled_script_path(path, "override"), compiled_baf(path, variables), Backup::First);
  } catch (const std::exception& e) {
    log_and_print("ERROR: error compiling [%s]: %s\n", path.c_str(), e.what());
    throw;
  }
}

void compile_baf_files() {
  // The first script that fails ends the loop; files compiled before it keep their output.
  for (const std::string& path : settings().baf_files) {
    try {
      compile_baf_file(path, settings().output_dir);
    } catch (const std::exception& e) {
      log_and_print("ERROR: problem loading [%s]: %s\n", path.c_str(), e.what());
      throw;
    }
  }
}

std::string reprint_baf_actions(const std::string& text,
                                const std::function<std::string(int32_t)>& format_strref) {
  std::vector<Action> actions;
  // The context names this work in messages and is popped before either way out of the parse.
  push_context("printing DLG");
  try {
    actions = parse_baf_actions(the_game(), text);
  } catch (const std::exception&) {
    pop_context();
    return text;
  }
  pop_context();
  std::string out;
  try {
    // Printing goes to a buffer, so if it fails halfway the partial text is dropped and the caller
    // gets its input back.
    print_baf(the_game(), ToBuffer{&out}, ActionList{actions}, BafComments::Skip, format_strref);
  } catch (const std::exception&) {
    return text;
  }
  return out;
}

}  // namespace orvex

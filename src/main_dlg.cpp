/*
 * Turns the listed DLG resources into D text files and, when asked, matching TRA files. For each
 * resource the dialogue is loaded first, then its output path is chosen, the files are opened and
 * emit_d fills them. The emission switches live in state shared with the dialogue unit, so they
 * have to be set before the loading begins. An error is logged with the names involved and
 * rethrown, which ends the run over the list.
 */
#include "main_dlg.h"

#include <exception>

#include "util_files.h"
#include "util_output.h"

namespace orvex {

namespace {

// A name the user gave without any directory anchor ("x.d", "sub/x.d"), which is
// taken relative to the output directory.
bool is_implicit_relative(const std::string& path) {
  if (path.empty()) return true;
  if (path[0] == '/' || path[0] == '\\') return false;
  // A colon in second place marks a drive, so "C:x.d" counts as anchored even without a slash.
  if (path.size() >= 2 && path[1] == ':') return false;
  for (std::string_view anchor : {"./", ".\\", "../", "..\\"})
    if (path.rfind(anchor, 0) == 0) return false;
  return path != "." && path != "..";
}

// Takes the first remaining output name off the list, so names pair with dialogues by position and
// this must be called once for each dialogue. When the list runs out, the dialogue's own name is
// used. With output_dir "out", "sub/x.d" becomes "out/sub/x.d", while "./x.d" is returned
// unchanged.
std::string next_d_path(const std::string& name) {
  auto& run = settings();
  if (run.d_output_names.empty()) return run.output_dir + "/" + name + ".D";
  std::string given = run.d_output_names.front();
  run.d_output_names.erase(run.d_output_names.begin());
  return is_implicit_relative(given) ? run.output_dir + "/" + given : given;
}

// The D file's name with its extension replaced by ".TRA".
std::string tra_path_for(const std::string& d_path) {
  size_t slash = d_path.find_last_of("/\\");
  size_t dot = d_path.rfind('.');
  // A dot counts only after the last slash, since an earlier one belongs to a folder name.
  // "out/X.D" gives "out/X.TRA", and "a.b/X" gives "a.b/X.TRA", not "a.TRA".
  bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_extension ? d_path.substr(0, dot) : d_path) + ".TRA";
}

std::string header_lines(const Game& game, const std::string& name, const std::string& ext,
                         const std::string& source) {
  return format("// creator  : %s (version %s)\n", program_path().c_str(), version_string) +
         format("// argument : %s.%s\n", name.c_str(), ext.c_str()) +
         format("// game     : %s\n", game.game_dir.c_str()) +
         format("// source   : %s\n", source.c_str()) +
         format("// dialog   : %s\n", game.dialog_path.c_str()) +
         format("// dialogF  : %s\n\n", game.dialogf_path.c_str());
}

LoadedResource load_dialogue_resource(Game& game, const std::string& name, const std::string& ext) {
  try {
    return load_resource(game, SearchDirs::Include, name, ext);
  } catch (const std::exception& e) {
    log_and_print("ERROR: problem loading [%s]: %s\n", name.c_str(), e.what());
    log_and_print("ERROR: problem handling [%s]: %s\n", name.c_str(), e.what());
    throw;
  }
}

// A DLG argument names a resource; one given with a folder ("../dlg/X.DLG") is read
// from there, and the dialogue keeps its own name, X, for its D and TRA files.
void decompile_dialogue(Game& game, const ResourceName& resource,
                        const ActionReprinter& reprint_actions) {
  const auto& [name, ext] = resource;
  LoadedResource loaded = load_dialogue_resource(game, name, ext);
  std::string own_name = base_name(name);
  Dialogue dialogue = load_dlg(own_name, loaded.contents);
  std::string d_path = next_d_path(own_name);
  try {
    const auto& run = settings();
    OutFile d_out = open_for_writing(Backup::Skip, d_path, FileMode::Text);
    // Stays unopened without coupled_tra; emit_d then receives a null pointer in its place.
    OutFile tra_out;
    if (run.coupled_tra) {
      std::string tra_path = tra_path_for(d_path);
      log_and_print("[%s] created as translation file\n", tra_path.c_str());
      tra_out = open_for_writing(Backup::Skip, tra_path, FileMode::Text);
    }
    // The header consists of comment lines, so switching comments off drops it even when
    // emit_header is set.
    if (run.emit_header && dlg::state().emit_comments)
      d_out.write(header_lines(game, name, ext, loaded.path));
    emit_d(dialogue, d_path, EmitTables{game.dialog, game.dialogf}, d_out,
           run.coupled_tra ? &tra_out : nullptr, std::nullopt, reprint_actions);
  } catch (const std::exception& e) {
    log_and_print("ERROR: problem creating [%s] from [%s]: %s\n", d_path.c_str(), name.c_str(),
                  e.what());
    throw;
  }
}

}  // namespace

void apply_dlg_switches(const RunSettings& run) {
  auto& st = dlg::state();
  st.emit_from = run.emit_from;
  st.emit_comments = run.emit_comments;
  st.emit_text = run.emit_text;
  st.tra_strrefs = run.tra_string_numbers;
}

void decompile_dlg_resources(Game& game, const ActionReprinter& reprint_actions) {
  for (const auto& resource : settings().dlg_resources)
    decompile_dialogue(game, resource, reprint_actions);
}

}  // namespace orvex

/*
 * Reads scripts as BCS or BAF and writes compiled ones back as BAF text. Each file of a batch is
 * loaded, parsed, and only then given an output file to be printed into. Errors are handled file
 * by file, so one bad script does not stop the others.
 */
#include "main_scripts.h"

#include <exception>
#include <optional>
#include <utility>

#include "bafparser.h"
#include "bcs_baf.h"
#include "bcsparser.h"
#include "lexing.h"
#include "load.h"
#include "main_settings.h"
#include "stats.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

namespace {

// The file's name without directory and extension, case as given.
std::string script_base_name(const std::string& file) {
  return split_resource_name(base_name(file)).first;
}

std::string load_script(const std::string& file) {
  // A non-empty file on disk wins over a game resource. Otherwise the argument is split into name
  // and extension and looked up in the game, with the extension in upper case.
  if (std::optional<std::string> bytes = load_file_if_not_empty(file)) return std::move(*bytes);
  auto [name, ext] = split_resource_name(file);
  return load_resource(the_game(), SearchDirs::Include, name, upcase(ext)).contents;
}

void decompile_bcs_file(const std::string& file, const std::string& output_dir, bool with_comments) {
  std::string base = script_base_name(file);
  Script script;
  OutFile out;
  try {
    // Parsing comes before the output is opened, so a script that cannot be read leaves an
    // existing BAF file alone.
    script = parse_script_buffer(file, load_script(file));
    out = open_for_writing(Backup::Skip, output_dir + "/" + base + ".BAF", FileMode::Text);
  } catch (const std::exception& e) {
    log_and_print("ERROR: problem handling [%s]: %s\n", base.c_str(), e.what());
    mark_run_failed();
    return;
  }
  try {
    print_baf(the_game(), ToChannel{&out}, WholeScript{script},
              with_comments ? BafComments::Include : BafComments::Skip);
  } catch (const std::exception& e) {
    log_and_print("ERROR: problem printing script [%s]: %s\n", file.c_str(), e.what());
  }
  out.close();
}

}  // namespace

Script parse_script_buffer(const std::string& name, std::string_view text) {
  // The extension of `name` alone picks the parser; the text is not inspected. "x.baf" and "x.BAF"
  // are read as BAF, and a name without an extension as BCS.
  bool baf = upcase(split_resource_name(name).second) == "BAF";
  push_context(name);
  try {
    Script script = baf ? time_section("parsing .baf files", [&] { return parse_baf_script(the_game(), text); })
                        : time_section("parsing .bcs files", [&] { return parse_bcs(text); });
    pop_context();
    return script;
  } catch (const std::exception& e) {
    pop_context();
    log_and_print("ERROR: parsing [%s]: %s\n", name.c_str(), e.what());
    throw;
  }
}

void decompile_bcs_files(const std::vector<std::string>& files, const std::string& output_dir,
                         bool with_comments) {
  ResourceCommentCache comments;
  for (const std::string& file : files) decompile_bcs_file(file, output_dir, with_comments);
}

}  // namespace orvex

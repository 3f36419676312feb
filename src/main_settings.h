#pragma once
// The base of the driver: the run's settings, filled by the option parser and read
// by every step, the text output and the command line. Every main_*.cpp file builds
// on it; it includes nothing of theirs.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util.h"
#include "util_files.h"

namespace orvex {

// A resource named on the command line: (upper-cased name, extension).
using ResourceName = std::pair<std::string, std::string>;

// Everything the command line asks for. Lists marked "prepended" hold the last
// command-line occurrence first, and their steps handle them in list order.
struct RunSettings {
  // General input options.
  std::vector<std::string> game_dirs;     // candidate game directories, tried in order
  bool no_game = false;                   // --nogame
  std::vector<std::string> search_dirs;   // --search, in command-line order
  std::optional<std::string> tlk_in;      // --tlkin, or a .TLK argument
  std::optional<std::string> ftlk_in;     // --ftlkin
  std::optional<std::string> game_language;  // --game-language: an Enhanced Edition's tables
  std::vector<std::string> merge_tables;  // --tlkmerge (appended)
  bool answer_yes = false;                // --yes
  std::optional<int32_t> language;        // --language: the answer to the language question
  bool answer_uninstall = false;          // --uninstall
  std::string game_is;                    // --game-is ("" to recognise the game)
  bool allow_outside = false;             // --allow-outside: TP2 writes outside the game

  // General output options.
  std::string output_dir = ".";         // --out
  std::optional<std::string> tlk_out;   // --tlkout
  std::optional<std::string> ftlk_out;  // --ftlkout

  // D options.
  std::vector<std::string> tra_files;        // --transin and .TRA arguments (appended)
  bool test_translations = false;            // --testtrans
  bool emit_header = true;                   // --noheader clears
  bool emit_from = true;                     // --nofrom clears: D "// from:" comments
  bool emit_comments = true;                 // --nocom clears: every D and BAF comment
  bool emit_text = false;                    // --text: string text with refs in comments
  std::vector<std::string> d_output_names;   // --dout (appended)
  std::optional<std::string> traify_file;    // --traify
  int32_t traify_start = 0;                  // --traify#
  int32_t extract_kits_start = 0;            // --extract-kits
  std::optional<std::string> forceify_file;  // --forceify
  bool tra_string_numbers = false;           // --transref
  bool coupled_tra = false;                  // --trans

  // TLK string options.
  bool traify_tlk = false;                    // --traify-tlk
  std::vector<std::string> tlk_from_tra;      // --make-tlk (prepended)
  std::vector<int32_t> string_numbers;        // --string (prepended)
  std::vector<std::string> string_patterns;   // --strfind (prepended)
  std::vector<std::string> appended_strings;  // --strapp (prepended)

  // BIFF options.
  bool list_archives = false;                   // --list-biffs
  bool list_files = false;                      // --list-files
  std::vector<std::string> archives_to_list;    // --biff, upper-cased (prepended)
  std::vector<std::string> biff_types;          // --biff-type (prepended)
  std::vector<std::string> biff_strings;        // --biff-str (prepended)
  std::optional<int32_t> biff_name_offset;      // --biff-name: strref name offset
  std::vector<std::string> biff_get_patterns;   // --biff-get, --biff-get-rest (prepended)
  std::optional<std::string> make_biff_folder;  // --make-biff

  // ARE/ITM/SPL/CRE options.
  std::vector<std::string> automate_folders;  // --automate (prepended)
  int32_t automate_min = 62169;               // --automate-min
  // --list-eff (prepended) and .EFF/.ITM/.SPL arguments (appended).
  std::vector<std::string> effect_resources;

  // Comparison operands.
  std::optional<std::string> cmp_from, cmp_to;
  std::optional<std::string> dcmp_from, dcmp_to;
  std::optional<std::string> tcmp_from, tcmp_to;
  std::optional<std::string> bcmp_from, bcmp_to;
  std::optional<std::string> bcmp_orig, bcmp_patch;
  std::optional<std::string> tlkcmp_from, tlkcmp_to;
  std::optional<int32_t> min_range;  // --min
  std::optional<int32_t> max_range;  // --max

  // Log options.
  bool debug_assign = false;  // --debug-assign: trace every TP2 variable assignment

  // File lists filled from plain arguments.
  std::vector<ResourceName> dlg_resources;  // .DLG (prepended)
  std::vector<std::string> d_files;         // .D (prepended)
  std::vector<std::string> baf_files;       // .BAF (appended)
  std::vector<std::string> bcs_files;       // .BCS, .BS (appended)
  std::vector<std::string> tp2_files;       // .TP, .TP2 (appended)

  bool setup_mode = false;    // the program's own path contains "setup"
  // Setup mode in an Enhanced Edition folder: the game's own tables (those of its
  // chosen language folder) are the input and output tables.
  bool setup_uses_game_tables = false;
  bool pause_at_end = false;  // wait for ENTER before exiting
};

// The run's settings; filled by the option parser, read by every step.
RunSettings& settings();
// Where text output goes: the console, or the file of --textout/--textapp.
TextChannel& text_output();

// The program's own path as given on its command line ("(?)" when absent) and the
// whole command line, program path first.
const std::string& program_path();
const std::vector<std::string>& command_words();

// Records the command line (program path first) for program_path and command_words.
void set_command_line(std::vector<std::string> words);

// A step that reported a failure and went on: the run ends with status 1.
void mark_run_failed();
bool run_marked_failed();

}  // namespace orvex

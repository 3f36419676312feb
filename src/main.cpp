#include "main.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "arch.h"
#include "enhanced.h"
#include "kit.h"
#include "main_convert.h"
#include "main_d.h"
#include "main_dlg.h"
#include "main_lang.h"
#include "main_resources.h"
#include "main_scripts.h"
#include "main_setup.h"
#include "main_tools.h"
#include "main_tp2.h"
#include "tp.h"
#include "tp_journal.h"
#include "tp_log.h"
#include "util.h"
#include "util_files.h"
#include "util_options.h"
#include "util_output.h"
#include "var.h"

namespace orvex {

namespace {

struct DriverState {
  // Front items of the lists that also have items from elsewhere, back to front.
  std::vector<std::string> front_game_dirs;
  std::vector<std::string> front_effects;
  // The run reported an error at its end or in setup mode: it ends with status 1.
  bool failed = false;
  // The game folder, held for the whole run by a run that may write into it.
  std::optional<arch::FolderLock> folder_lock;
};

DriverState& driver() {
  // A function-local static is built at the first call, so the accessors below work no matter
  // which source file asks first, and they hand out references to the same object.
  static DriverState s;
  return s;
}

}  // namespace

void run_exit_command(const std::string& command) {
  log_or_print("Executing: [%s]\n", command.c_str());
  // Flushing before the command starts puts this program's buffered text, including the line
  // above, ahead of whatever the command prints.
  flush_all_output();
  arch::run_shell_command(arch::to_native_path(arch::native_view_command(command)));
}

namespace {

// ---- The option table ---------------------------------------------------------

// Lists that take each new item in front are filled back to front while parsing and
// turned round once it ends (put_front_lists_in_order), which keeps thousands of
// file arguments linear: each item is appended here.
template <class T>
void append_for_reversal(std::vector<T>& list, T value) {
  // Appending leaves the existing items where they are, whereas inserting at the front would shift
  // them for each new argument. A list filled this way also needs its turn in
  // put_front_lists_in_order, or its items stay in the wrong order.
  list.push_back(std::move(value));
}

// The setter is a plain function pointer, so the lambdas in the tables below cannot capture
// anything. They get the settings as a parameter, looked up when the option is met, and reach
// other state through functions such as driver() and text_output().
CommandOption flag(const char* name, void (*set)(RunSettings&), std::string help) {
  return {name, NoArgument{[set] { set(settings()); }}, std::move(help)};
}

CommandOption text(const char* name, void (*set)(RunSettings&, const std::string&),
                   std::string help) {
  return {name, StringArgument{[set](const std::string& v) { set(settings(), v); }}, std::move(help)};
}

CommandOption number(const char* name, void (*set)(RunSettings&, int32_t), std::string help) {
  return {name, IntegerArgument{[set](int32_t v) { set(settings(), v); }}, std::move(help)};
}

// A section of the usage listing is titled "\nTITLE:\n": by a row of its own, or at
// the end of the help text of the section's last option.
std::string section_title(const char* title) { return format("\n%s:\n", title); }

// A row with an empty name and a handler that does nothing; it exists for its help text, which
// prints the title in the usage listing.
CommandOption heading(const char* title) { return {"", NoArgument{[] {}}, section_title(title)}; }

std::string ending_section(const char* help, const char* next_title) {
  // The first line break ends the option's own help line. For "D Options" the result is the help
  // text, a line break, then "\nD Options:\n", which leaves a blank line before the title.
  return help + ("\n" + section_title(next_title));
}

std::vector<CommandOption> general_options() {
  return {
      text(
          "--game",
          [](RunSettings&, const std::string& v) { append_for_reversal(driver().front_game_dirs, v); },
          "X\tset main game directory to X"),
      flag(
          "--nogame", [](RunSettings& s) { s.no_game = true; },
          "\tdo not load any default game files"),
      text(
          "--search", [](RunSettings& s, const std::string& v) { s.search_dirs.push_back(v); },
          "X\tlook in X for input files (cumulative)"),
      text(
          "--tlkin", [](RunSettings& s, const std::string& v) { s.tlk_in = v; },
          "X\tuse X as DIALOG.TLK"),
      text(
          "--ftlkin", [](RunSettings& s, const std::string& v) { s.ftlk_in = v; },
          "X\tuse X as DIALOGF.TLK"),
      text(
          "--game-language", [](RunSettings& s, const std::string& v) { s.game_language = v; },
          "X\tuse the string tables of language X (lang/X/ of an Enhanced Edition)"),
      text(
          "--tlkmerge", [](RunSettings& s, const std::string& v) { s.merge_tables.push_back(v); },
          "X\tmerge X into loaded DIALOG.TLK"),
      flag(
          "--yes", [](RunSettings& s) { s.answer_yes = true; },
          "\tanswer all TP2 questions with 'Yes'"),
      number(
          "--language", [](RunSettings& s, int32_t v) { s.language = v; },
          "X\tanswer the TP2 language question with X"),
      flag(
          "--allow-outside", [](RunSettings& s) { s.allow_outside = true; },
          "\tlet TP2 files write outside the game folder (mods you trust)"),
      flag(
          "--uninstall", [](RunSettings& s) { s.answer_uninstall = true; },
          "\tanswer all TP2 questions with 'Uninstall'"),
      text(
          "--game-is", [](RunSettings& s, const std::string& v) { s.game_is = v; },
          ending_section("X	TP2 game predicates take the game to be X (bgee, tob, ...)",
                         "General Output Options")),
      text(
          "--out", [](RunSettings& s, const std::string& v) { s.output_dir = v; },
          "X\temit all output files in directory X"),
      text(
          "--backup", [](RunSettings&, const std::string& v) { set_backup_directory(v); },
          "X\tbackup files to directory X before overwriting"),
      text(
          "--tlkout", [](RunSettings& s, const std::string& v) { s.tlk_out = v; },
          "X\temit X as new DIALOG.TLK"),
      text(
          "--ftlkout", [](RunSettings& s, const std::string& v) { s.ftlk_out = v; },
          ending_section("X\temit X as new DIALOGF.TLK", "D Options")),
  };
}

// --transin adds to the same list as plain TRA arguments, in command line order. The number of
// --dout names matters later: --forceify and --traify run with exactly one. The --trans row has to
// stay last, since its help text ends with the title of the next section.
std::vector<CommandOption> d_options() {
  return {
      text(
          "--transin", [](RunSettings& s, const std::string& v) { s.tra_files.push_back(v); },
          "X\tuse translation file X (cumulative)"),
      flag(
          "--testtrans", [](RunSettings& s) { s.test_translations = true; },
          "\ttest all translations files"),
      flag(
          "--noheader", [](RunSettings& s) { s.emit_header = false; },
          "\tdo not emit .D header comments"),
      flag(
          "--nofrom", [](RunSettings& s) { s.emit_from = false; },
          "\tdo not emit .D \"// from:\" comments"),
      flag(
          "--nocom", [](RunSettings& s) { s.emit_comments = false; },
          "\tdo not emit ANY .D / .BAF comments"),
      flag(
          "--text", [](RunSettings& s) { s.emit_text = true; },
          "\temit string text with refs in comments"),
      text(
          "--dout", [](RunSettings& s, const std::string& v) { s.d_output_names.push_back(v); },
          "X\tname of output .D file to emit (cumulative)"),
      text(
          "--traify", [](RunSettings& s, const std::string& v) { s.traify_file = v; },
          "X\tconvert .D file X to use TRAs (use with --dout)"),
      number(
          "--traify#", [](RunSettings& s, int32_t v) { s.traify_start = v; },
          "X\tstart --traify .TRA file at @X"),
      number(
          "--extract-kits", [](RunSettings& s, int32_t v) { s.extract_kits_start = v; },
          "X\textract all kits starting with kit #X"),
      text(
          "--forceify", [](RunSettings& s, const std::string& v) { s.forceify_file = v; },
          "X\tconvert .D file X to use forced strrefs (use with --dout)"),
      flag(
          "--transref", [](RunSettings& s) { s.tra_string_numbers = true; },
          "\temit string reference numbers in TRA files"),
      flag(
          "--trans", [](RunSettings& s) { s.coupled_tra = true; },
          ending_section("\temit coupled .D and .TRA files", "TLK String Options")),
  };
}

// The four cumulative options here fill lists that are turned round after parsing, so a step sees
// the last one given first: "--string 5 --string 9" arrives as 9, 5.
std::vector<CommandOption> tlk_options() {
  return {
      flag(
          "--traify-tlk", [](RunSettings& s) { s.traify_tlk = true; },
          "\temit a .TRA file for the given .TLK file (see --textout, --min, --strfind)"),
      text(
          "--make-tlk",
          [](RunSettings& s, const std::string& v) { append_for_reversal(s.tlk_from_tra, v); },
          "X\tmake a .TLK file from .TRA file X (cumulative, see --tlkout)"),
      number(
          "--string", [](RunSettings& s, int32_t v) { append_for_reversal(s.string_numbers, v); },
          "X\tdisplay string reference #X (cumulative)"),
      text(
          "--strfind",
          [](RunSettings& s, const std::string& v) { append_for_reversal(s.string_patterns, v); },
          "X\tdisplay strings that contain X (cumulative, regexp allowed)"),
      text(
          "--strapp",
          [](RunSettings& s, const std::string& v) { append_for_reversal(s.appended_strings, v); },
          ending_section("X\tappend string X to DIALOG.TLK (cumulative)", "BIFF Options")),
  };
}

std::vector<CommandOption> biff_options() {
  return {
      text(
          "--textout",
          [](RunSettings&, const std::string& v) {
            // "-" is standard output, as for the other commands of the system.
            text_output() = v == "-"
                                ? TextChannel()
                                : TextChannel(open_for_writing(Backup::Skip, v, FileMode::Text));
          },
          "X\tput text output in file X"),
      text(
          "--textapp",
          [](RunSettings&, const std::string& v) {
            text_output() = TextChannel(open_for_appending(v));
          },
          "X\tappend text output to end of file X"),
      flag(
          "--list-biffs", [](RunSettings& s) { s.list_archives = true; },
          "\tenumerate all BIFF files in CHITIN.KEY"),
      flag(
          "--list-files", [](RunSettings& s) { s.list_files = true; },
          "\tenumerate all resource files in CHITIN.KEY"),
      text(
          "--biff",
          [](RunSettings& s, const std::string& v) { append_for_reversal(s.archives_to_list, upcase(v)); },
          "X\tenumerate contents of BIFF file X (cumulative)"),
      text(
          "--biff-type",
          [](RunSettings& s, const std::string& v) { append_for_reversal(s.biff_types, v); },
          "X\texamine all BIFF resources of extension X ... (cumulative)"),
      text(
          "--biff-str",
          [](RunSettings& s, const std::string& v) { append_for_reversal(s.biff_strings, v); },
          "X\t... and list those containing X (cumulative, regexp allowed)"),
      number(
          "--biff-name", [](RunSettings& s, int32_t v) { s.biff_name_offset = v; },
          "X\tassume matching items have a strref name at offset X"),
      text(
          "--biff-get",
          [](RunSettings& s, const std::string& v) { append_for_reversal(s.biff_get_patterns, v); },
          "X\textract resource X from game BIFFs (cumulative, regexp allowed)"),
      {"--biff-get-rest",
       RestArguments{[](const std::string& v) { append_for_reversal(settings().biff_get_patterns, v); }},
       "X, Y, ...\textract resources X, Y, ... from game BIFFs (regexp allowed)"},
      text(
          "--make-biff", [](RunSettings& s, const std::string& v) { s.make_biff_folder = v; },
          "X\tmake data\\X.bif from all files in folder X, update CHITIN.KEY"),
      heading("ARE/ITM/SPL/CRE Options"),
      text(
          "--automate",
          [](RunSettings& s, const std::string& v) { append_for_reversal(s.automate_folders, v); },
          "X\tautomatically make a TP2 file for ARE/ITM/SPL/CRE files in X"),
      number(
          "--automate-min", [](RunSettings& s, int32_t v) { s.automate_min = v; },
          "X\tminimum strref # for --automate (default is SoA)"),
      text(
          "--list-eff",
          [](RunSettings&, const std::string& v) { append_for_reversal(driver().front_effects, v); },
          "X\tlist effects in resource X"),
      heading("Comparison Options"),
  };
}

// The two halves of a comparison are stored separately, and the step in run_order is wanted when
// both are present. With --cmp-from but no --cmp-to the byte comparison is skipped without a
// message.
std::vector<CommandOption> comparison_options() {
  return {
      text(
          "--cmp-from", [](RunSettings& s, const std::string& v) { s.cmp_from = v; },
          "X\temit WRITE_BYTEs to turn this file ..."),
      text(
          "--cmp-to", [](RunSettings& s, const std::string& v) { s.cmp_to = v; },
          "X\t... into this one"),
      text(
          "--dcmp-from", [](RunSettings& s, const std::string& v) { s.dcmp_from = v; },
          "X\temit REPLACEs to turn this DLG file ..."),
      text(
          "--dcmp-to", [](RunSettings& s, const std::string& v) { s.dcmp_to = v; },
          "X\t... into this one"),
      text(
          "--tcmp-from", [](RunSettings& s, const std::string& v) { s.tcmp_from = v; },
          "X\tcompare this TRA file (or directory of TRA files)..."),
      text(
          "--tcmp-to", [](RunSettings& s, const std::string& v) { s.tcmp_to = v; },
          "X\t... with this one (or this directory)"),
      text(
          "--bcmp-from", [](RunSettings& s, const std::string& v) { s.bcmp_from = v; },
          "X\temit APPLY_BCS_PATCH to turn this BCS file..."),
      text(
          "--bcmp-to", [](RunSettings& s, const std::string& v) { s.bcmp_to = v; },
          "X\t... into this one"),
      text(
          "--bcmp-orig", [](RunSettings& s, const std::string& v) { s.bcmp_orig = v; },
          "X\toriginal file to apply ..."),
      text(
          "--bcmp-patch", [](RunSettings& s, const std::string& v) { s.bcmp_patch = v; },
          "X\t... this patch to"),
      text(
          "--tlkcmp-from", [](RunSettings& s, const std::string& v) { s.tlkcmp_from = v; },
          "X\temit STRING_SETs to convert this TLK file ..."),
      text(
          "--tlkcmp-to", [](RunSettings& s, const std::string& v) { s.tlkcmp_to = v; },
          "X\t... into this one"),
      number(
          "--min", [](RunSettings& s, int32_t v) { s.min_range = v; },
          "X\tlower range for some commands (like --tlkcmp)"),
      number(
          "--max", [](RunSettings& s, int32_t v) { s.max_range = v; },
          "X\tupper range for some commands (like --string)"),
  };
}

// Both log options open the log while the arguments are still being parsed, which is why run()
// fills the command words first. Output written before that point is not covered by the log opened
// here.
std::vector<CommandOption> log_options() {
  return {
      heading("Log Options"),
      text(
          "--log", [](RunSettings&, const std::string& v) { open_log(v, command_words()); },
          "X\tlog output and details to X"),
      flag(
          "--autolog", [](RunSettings&) { open_log("OSETUP.DEBUG", command_words()); },
          "\tlog output and details to OSETUP.DEBUG"),
      flag(
          "--debug-assign", [](RunSettings& s) { s.debug_assign = true; },
          "\tPrint out all values assigned to TP2 variables"),
      heading("Help Options"),
  };
}

const std::vector<CommandOption>& options() {
  // Built at the first call and kept for the rest of the run, since both the parser and the usage
  // listing read it.
  static const std::vector<CommandOption> table = [] {
    std::vector<CommandOption> all;
    // The order of these functions is the order of the usage listing. Section titles sit at the
    // end of the preceding part, so swapping two parts would put options under the wrong title.
    for (auto part :
         {general_options, d_options, tlk_options, biff_options, comparison_options, log_options})
      for (auto& o : part()) all.push_back(std::move(o));
    return all;
  }();
  return table;
}

// ---- Usage listing ------------------------------------------------------------

std::string usage_message() {
  // Ends with the title of the first section because general_options has no heading row of its
  // own.
  return format(
      "\t\tOrvex (version %s: \"%s\")\n\nusage: Orvex [options] BAF,BCS,D,DLG,TRA,TP,TP2-files\n\n"
      "General Input Options:\n",
      version_string, version_name);
}

// The listing goes to the error stream; for a person at a plain console it stops
// every few rows, so that it shows a screen at a time.
void print_usage() {
  error_write(usage_message() + "\n");
  bool paged = wait_for_enter_wanted(STDERR_FILENO, EnterWait::unless_scrolling_terminal);
  int counter = 0;
  for (const auto& row : usage_rows(options())) {
    ++counter;
    if (counter > 10 && paged) {
      error_write("\n\t\tPress Enter For More Options\n");
      flush_all_output();
      read_console_line();
      counter = 0;
    }
    error_write(row);
  }
}

// ---- Plain arguments --------------------------------------------------------------

bool classify_plain_argument(const std::string& arg) {
  RunSettings& s = settings();
  // Upper-casing a copy makes the extension test ignore case, so "foo.Baf" is accepted while the
  // lists below receive the name as typed. DLG is the exception: it stores the upper-case base
  // name as a resource.
  auto [base, ext] = split_resource_name(upcase(arg));
  if (ext == "BAF") {
    s.baf_files.push_back(arg);
  } else if (ext == "BCS" || ext == "BS") {
    s.bcs_files.push_back(arg);
  } else if (ext == "D") {
    append_for_reversal(s.d_files, arg);
  } else if (ext == "DLG") {
    append_for_reversal(s.dlg_resources, ResourceName{base, "DLG"});
  } else if (ext == "EFF" || ext == "ITM" || ext == "SPL") {
    s.effect_resources.push_back(arg);
  } else if (ext == "TLK") {
    // Shares its slot with --tlkin, so whichever of the two comes last on the command line wins.
    s.tlk_in = arg;
  } else if (ext == "TP" || ext == "TP2") {
    s.tp2_files.push_back(arg);
  } else if (ext == "TRA") {
    s.tra_files.push_back(arg);
  } else {
    // Leaves the argument unclaimed, so a new file type needs a branch above this one.
    return false;
  }
  return true;
}

// Must run exactly once, after parsing and before a step reads the lists. D files a.d b.d c.d were
// stored in that order and come out as c.d, b.d, a.d. A second call would undo the reversal and
// insert the game directories and effects again.
void put_front_lists_in_order() {
  RunSettings& s = settings();
  DriverState& d = driver();
  auto turn = [](auto& list) { std::reverse(list.begin(), list.end()); };
  turn(s.tlk_from_tra);
  turn(s.string_numbers);
  turn(s.string_patterns);
  turn(s.appended_strings);
  turn(s.archives_to_list);
  turn(s.biff_types);
  turn(s.biff_strings);
  turn(s.biff_get_patterns);
  turn(s.automate_folders);
  turn(s.dlg_resources);
  turn(s.d_files);
  // Reverse iterators do the turning here because only the new items go in front. With "--game A
  // --game B" and the default "." the result is B, A, ".", followed by the registry directories.
  s.game_dirs.insert(s.game_dirs.begin(), d.front_game_dirs.rbegin(), d.front_game_dirs.rend());
  s.effect_resources.insert(s.effect_resources.begin(), d.front_effects.rbegin(),
                            d.front_effects.rend());
}

// ---- Modes ------------------------------------------------------------------------

bool has_tp2_extension(const std::string& arg) {
  // A .TP argument does not count here, although classify_plain_argument puts it in the same list
  // as .TP2 files.
  return split_resource_name(upcase(arg)).second == "TP2";
}

// Installer copies are named like setup-NAME.exe: any "setup" in the program's file
// name. Folders above it do not count, or every command run from a folder named
// like setup-tools would be taken for a mod's setup.
bool is_setup_program(const std::string& program) {
  return upcase(base_name(program)).find("SETUP") != std::string::npos;
}

// The parts of a name between "-" characters; a leading "-" makes no empty part.
std::vector<std::string> dash_parts(const std::string& name) {
  std::vector<std::string> parts;
  // Skipping the first dash keeps the indexes steady: "-a-b" gives a, b rather than an empty part,
  // a, b. An empty name still gives one empty part, so the result holds at least one element.
  size_t start = !name.empty() && name[0] == '-' ? 1 : 0;
  for (;;) {
    size_t dash = name.find('-', start);
    // Without a further dash the count stays npos, which makes substr take the rest of the name.
    // "SETUP-MYMOD-V2" gives SETUP, MYMOD and V2.
    parts.push_back(name.substr(start, dash == std::string::npos ? dash : dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  return parts;
}

// Where a setup copy looks for its mod's TP2, in order: BASE.TP2, then, with the
// mod's name between the first two dashes (setup-mymod-v2 is MYMOD), MYMOD.TP2 and
// the two names a mod unpacked with its TP2 inside its folder uses,
// MYMOD/SETUP-MYMOD.TP2 and MYMOD/MYMOD.TP2. Letter case does not matter on disk.
std::vector<std::string> setup_tp2_places(const std::string& base) {
  std::vector<std::string> places{base + ".TP2"};
  auto parts = dash_parts(base);
  if (parts.size() >= 2) {
    const std::string& mod = parts[1];
    places.push_back(mod + ".TP2");
    places.push_back(mod + "/SETUP-" + mod + ".TP2");
    places.push_back(mod + "/" + mod + ".TP2");
  }
  return places;
}

std::string bracketed_list(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "[" : ", [") + name + "]";
  return list;
}

// How long a run waits for another one that is working on the game folder.
constexpr std::chrono::milliseconds folder_lock_wait{2000};

// Takes the game folder (the current folder) for the rest of the run; false, after
// the message, when another run keeps it.
bool take_game_folder() {
  DriverState& d = driver();
  if (d.folder_lock) return true;
  try {
    d.folder_lock = arch::FolderLock::take(".", folder_lock_wait);
  } catch (const std::system_error& e) {
    throw Failure(format("the game folder cannot be locked: %s", e.what()));
  }
  if (d.folder_lock) {
    arch::note_stop_signals();
    return true;
  }
  log_and_print(
      "ERROR: another run of Orvex is working on this game folder; try again when it has "
      "ended\n");
  return false;
}

// Installing, the string tables and archives, and the journal of a stopped run, which
// the first step finishes, write into the game folder.
bool may_write_game_folder(const RunSettings& s) {
  return !s.tp2_files.empty() || s.tlk_out || s.ftlk_out || s.make_biff_folder ||
         !s.appended_strings.empty() || std::filesystem::exists(arch::resolve_path(journal_file));
}

// Returns the exit status when the run must end here.
std::optional<int> enter_setup_mode(const std::vector<std::string>& args) {
  RunSettings& s = settings();
  s.setup_mode = true;
  s.pause_at_end = true;
  if (enhanced::is_enhanced_edition(".")) {
    s.setup_uses_game_tables = true;
  } else {
    s.tlk_out = "dialog.tlk";
    s.ftlk_out = "dialogf.tlk";
    s.tlk_in = "dialog.tlk";
    s.ftlk_in = "dialogf.tlk";
  }
  std::string base = split_resource_name(upcase(base_name(program_path()))).first;
  // Before the debug log is opened: a run that is refused changes nothing.
  if (!take_game_folder()) {
    console_write("\nPress ENTER to exit.\n");
    flush_all_output();
    read_console_line();
    return 1;
  }
  open_log(base + ".DEBUG", command_words());
  try {
    update_setup_copies();
  } catch (const std::exception& e) {
    log_and_print("ERROR: Cannot perform auto-update, exiting!\n\t%s\n", e.what());
    return 1;
  }
  for (const auto& arg : args)
    if (has_tp2_extension(arg)) return std::nullopt;
  std::vector<std::string> places = setup_tp2_places(base);
  for (const std::string& place : places) {
    if (file_size(place) > 0) {
      s.tp2_files = {place};
      return std::nullopt;
    }
  }
  driver().failed = true;
  log_and_print(
      "\n\n** ERROR ** [%s] not found.\nMake sure that you have unpacked the archive "
      "correctly and\nthat you are not trying to run this file from inside an archive."
      "\nLooked for, in any letter case: %s\nWhere the mod's TP2 file lies elsewhere, name "
      "it: %s FOLDER/FILE.TP2",
      places.front().c_str(), bracketed_list(places).c_str(), program_path().c_str());
  return std::nullopt;
}

// Single quotes keep the program's path one word whatever it contains.
std::string shell_quote(const std::string& word) {
  std::string out = "'";
  // A quote inside single quotes has to close the string, add an escaped quote and open a new
  // string, so it's becomes 'it'\''s'. Other characters need no escaping there.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Without arguments the program asks for them and runs itself again with the line.
int argument_prompt() {
  print_usage();
  flush_all_output();
  log_and_print("\nEnter arguments: ");
  std::string line = read_console_line();
  if (line.empty()) return 1;
  flush_all_output();
  // The typed line is added unquoted so that the shell splits it into separate arguments, while
  // the program path stays one word. The status of that second run becomes the status of this one.
  return arch::run_shell_command(shell_quote(program_path()) + " " + line);
}

// ---- The run order ------------------------------------------------------------------

void init_candidate_game_dirs() {
  RunSettings& s = settings();
  // Starts the list afresh with the current directory first. It has to run before
  // put_front_lists_in_order, which inserts the --game directories ahead of these; the other way
  // round they would be lost.
  s.game_dirs = {"."};
  for (const auto& dir : arch::registry_game_directories()) s.game_dirs.push_back(dir);
}

// The units that keep switches of their own (the dialogue emitter, the variable
// trace) take them from the parsed settings here, before anything is loaded.
void hand_over_switches() {
  var::state().debug_assign = settings().debug_assign;
  apply_dlg_switches(settings());
  allow_writes_outside_game_folder(settings().allow_outside);
}

bool both(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a.has_value() && b.has_value();
}

bool always(const RunSettings&) { return true; }

// One job of the run order, done when its settings ask for it; the name says what
// the job is to readers of the table.
struct Step {
  const char* name;
  bool (*wanted)(const RunSettings&);
  void (*run)();
  // Done also in a run stopped by a signal: the strings that installed components use
  // reach the string tables.
  bool after_stop = false;
};

// Most recent first.
void print_exit_messages() {
  // Being the last step, this is not reached when an earlier one throws, so exit messages appear
  // after a run whose steps got through.
  for (const std::string& message : tp::state().exit_messages) log_and_print_text(message);
}

// Marks the border inside effect_resources: items below it come from --list-eff, the rest from
// plain arguments. With 2 options and 3 files the two listing steps cover the ranges 0 to 2 and 2
// to 5.
size_t effects_from_options() { return driver().front_effects.size(); }

// The fixed order of a run's jobs, whatever the order of the arguments.
const std::vector<Step>& run_order() {
  static const std::vector<Step> steps = {
      {"finishing a stopped installation",
       [](const RunSettings&) { return driver().folder_lock.has_value(); },
       recover_interrupted_installation},
      {"making the output folder", always, make_output_dir_step},
      {"--automate", [](const RunSettings& s) { return !s.automate_folders.empty(); },
       automate_step},
      {"--forceify", [](const RunSettings& s) { return s.forceify_file.has_value(); },
       forceify_step},
      {"--make-tlk", [](const RunSettings& s) { return !s.tlk_from_tra.empty(); }, make_tlk_step},
      {"--traify-tlk", [](const RunSettings& s) { return s.traify_tlk; }, traify_tlk_step},
      {"--extract-kits", [](const RunSettings& s) { return s.extract_kits_start > 0; },
       extract_kits_step},
      {"--cmp-from/--cmp-to", [](const RunSettings& s) { return both(s.cmp_from, s.cmp_to); },
       compare_bytes_step},
      {"--dcmp-from/--dcmp-to", [](const RunSettings& s) { return both(s.dcmp_from, s.dcmp_to); },
       compare_dialogues_step},
      {"--bcmp-from/--bcmp-to", [](const RunSettings& s) { return both(s.bcmp_from, s.bcmp_to); },
       create_script_patch_step},
      {"--bcmp-orig/--bcmp-patch",
       [](const RunSettings& s) { return both(s.bcmp_orig, s.bcmp_patch); },
       apply_script_patch_step},
      {"--tlkcmp-from/--tlkcmp-to",
       [](const RunSettings& s) { return both(s.tlkcmp_from, s.tlkcmp_to); },
       compare_string_tables_step},
      {"--tcmp-from/--tcmp-to", [](const RunSettings& s) { return both(s.tcmp_from, s.tcmp_to); },
       compare_translations_step},
      {"--string", [](const RunSettings& s) { return !s.string_numbers.empty(); },
       show_strings_step},
      {"--strfind", [](const RunSettings& s) { return !s.string_patterns.empty(); },
       find_strings_step},
      {"listing archives", always, list_archives_step},
      {"--biff-type/--biff-str",
       [](const RunSettings& s) { return !s.biff_types.empty() || !s.biff_strings.empty(); },
       search_archives_step},
      {"--biff-get", [](const RunSettings& s) { return !s.biff_get_patterns.empty(); },
       extract_resources_step},
      {"--make-biff", always, make_biff_step},
      {"--strapp", [](const RunSettings& s) { return !s.appended_strings.empty(); },
       append_strings_step},
      {"decompiling dialogues", always,
       [] { decompile_dlg_resources(the_game(), reprint_baf_actions); }},
      {"lending the game to the dialogue compiler", always, link_game_for_d_files},
      {"loading translations", always, load_tra_files},
      {"testing translations", always, test_translation_files},
      {"--traify", [](const RunSettings& s) { return s.traify_file.has_value(); }, traify_step},
      {"compiling BAF files", always, compile_baf_files},
      {"compiling D files", always, compile_d_files},
      {"checking the output table", always, check_output_table_step},
      {"running TP2 files", always, run_tp2_files},
      {"--list-eff", [](const RunSettings&) { return effects_from_options() > 0; },
       [] { list_effects_step(0, effects_from_options()); }},
      {"listing the effects of ITM/SPL/EFF arguments",
       [](const RunSettings& s) { return s.effect_resources.size() > effects_from_options(); },
       [] { list_effects_step(effects_from_options(), settings().effect_resources.size()); }},
      {"decompiling BCS files", always,
       [] {
         const RunSettings& s = settings();
         decompile_bcs_files(s.bcs_files, s.output_dir, s.emit_comments);
       }},
      {"closing the uninstall list", always, clear_backup_dir, true},
      {"saving new strings", always, save_new_strings_step, true},
      {"merging string tables", always, merge_tables_step},
      {"writing the male string table", always, write_male_table_step, true},
      {"writing the female string table", always, write_female_table_step, true},
      {"closing the installer journal", always, close_installer_journal, true},
      {"printing exit messages", always, print_exit_messages},
  };
  return steps;
}

// A stop signal ends the run at the end of the step under way (the installer's step
// takes its component back first); only the steps that finish the string tables and
// the journal are done after it.
void run_steps() {
  std::optional<Interrupted> stopped;
  for (const Step& step : run_order()) {
    if (stopped && !step.after_stop) continue;
    try {
      if (step.wanted(settings())) step.run();
      stop_if_signalled();
    } catch (const Interrupted& stop) {
      if (!stopped) stopped = stop;
    }
  }
  if (stopped) throw *stopped;
}

// The one line of a run stopped by a signal: what it took back. The exit commands do
// not run and nothing waits for ENTER.
int end_interrupted_run(const Interrupted& stop) {
  const std::string& taken_back = tp::state().taken_back;
  if (taken_back.empty())
    log_and_print("\nStopped by %s: the log is saved\n", stop.what());
  else
    log_and_print("\nStopped by %s: [%s] was taken back and the log is saved\n", stop.what(),
                  taken_back.c_str());
  if (log_is_open()) print_timings_to_log("\n\t\tOrvex Timings\n");
  flush_all_output();
  close_log();
  return 128 + stop.signal;
}

// Every run ends alike, also after an error: timings, the pause, the exit commands.
void end_run() {
  if (log_is_open()) print_timings_to_log("\n\t\tOrvex Timings\n");
  if (settings().pause_at_end) {
    console_write("\nPress ENTER to exit.\n");
    flush_all_output();
    if (wait_for_enter_wanted(STDOUT_FILENO, EnterWait::always)) read_console_line();
  }
  for (const auto& command : exit_commands()) run_exit_command(command);
  text_output().flush();
  flush_all_output();
  close_log();
}

// The exit status: 1 when the run ended with an error or a component failed to
// install, uninstall or re-install (a damaged kit row among them), else 0.
int run_jobs() {
  int status = 0;
  try {
    if (may_write_game_folder(settings()) && !take_game_folder()) return 1;
    hand_over_switches();
    load_game_step();
    run_steps();
    text_output().close();
  } catch (const Interrupted& stop) {
    return end_interrupted_run(stop);
  } catch (const kit::DamagedKitRow&) {
    status = 1;  // reported where it happened
  } catch (const std::exception& e) {
    driver().failed = true;
    log_and_print("\nERROR: %s\n", e.what());
  }
  try {
    end_run();
  } catch (const Interrupted& stop) {
    // Stopped at the last question: the run's work is done; the exit commands are not.
    flush_all_output();
    close_log();
    return 128 + stop.signal;
  }
  return status == 1 || driver().failed || run_marked_failed() || tp::state().component_failed
             ? 1
             : 0;
}

int run(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  set_command_line(std::vector<std::string>(argv, argv + argc));
  const std::vector<std::string>& words = command_words();
  const std::string& program = program_path();
  std::vector<std::string> args(words.begin() + (argc > 0 ? 1 : 0), words.end());

  log_and_print("[%s] Orvex version %s\n", program.c_str(), version_string);
  // As every command of the system answers it: the banner is the version line.
  if (!args.empty() && args[0] == "--version") return 0;
  if (const char* target = std::getenv("orvexautoupdate")) {
    copy_on_behalf(target);
    return 1;
  }
  if (is_setup_program(program)) {
    if (auto status = enter_setup_mode(args)) return *status;
  } else if (args.empty()) {
    return argument_prompt();
  }
  init_candidate_game_dirs();

  OptionOutcome outcome = parse_options(options(), args, program, classify_plain_argument);
  return std::visit(Overloaded{
                        [](const OptionsParsed&) {
                          put_front_lists_in_order();
                          return run_jobs();
                        },
                        [](const HelpRequested&) {
                          print_usage();
                          return 0;
                        },
                        [](const OptionError& e) {
                          error_write(e.message);
                          print_usage();
                          return 2;
                        },
                        [](const UnknownArgument& u) {
                          log_and_print("Unknown argument: [%s]\n\n", u.argument.c_str());
                          print_usage();
                          return 1;
                        },
                    },
                    outcome);
}

}  // namespace

}  // namespace orvex

// run sits in an unnamed namespace, which a qualified name can still reach from within the same
// source file.
int main(int argc, char** argv) { return orvex::run(argc, argv); }

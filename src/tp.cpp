#include "tp.h"

#include <algorithm>
#include <exception>
#include <map>
#include <utility>

#include "arch.h"
#include "dc.h"
#include "dc_compile.h"
#include "regex.h"
#include "tp_builtin.h"
#include "tp_copy.h"
#include "tp_game.h"
#include "tp_journal.h"
#include "tp_lang.h"
#include "tp_log.h"
#include "tp_numbered.h"
#include "tp_tables.h"
#include "tp_uninstall.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"
#include "var.h"

namespace orvex {

namespace tp {
void reset() {
  state() = State{};
  installed_log().clear();
}
}  // namespace tp

namespace {

// The values that ask about the game and the installed mods answer for this run while
// the object lives.
class CurrentRun {
 public:
  explicit CurrentRun(TpRun& run) : before_(tp::state().current_run) { tp::state().current_run = &run; }
  CurrentRun(const CurrentRun&) = delete;
  CurrentRun& operator=(const CurrentRun&) = delete;
  ~CurrentRun() { tp::state().current_run = before_; }

 private:
  TpRun* before_;
};

// ---- Console answers -----------------------------------------------------------------

// No answer is longer; the rest of a longer line is read and dropped.
constexpr size_t longest_answer = 4096;

// No value means the input has ended, which differs from an empty line. The fallback is left to
// the caller: "Q" for a component, "S" for the menu. Upper-casing here lets callers compare with
// capital letters only.
std::optional<std::string> read_answer() {
  std::optional<std::string> line = find_console_line(longest_answer);
  if (!line) return std::nullopt;
  return upcase(*line);
}

// A decimal integer with an optional sign, and nothing else.
std::optional<int64_t> decimal_number(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  return parse_decimal<int64_t>(text);
}

// ---- Languages -------------------------------------------------------------------------

// Asks until one of the TP2's languages is chosen; end of input stops the TP2's run.
size_t ask_language(const TpFile& tp) {
  for (;;) {
    log_and_print("\nChoose your language:\n");
    for (size_t k = 0; k < tp.languages.size(); ++k)
      log_and_print("%2d [%s]\n", static_cast<int>(k), tp.languages[k].name.c_str());
    std::optional<std::string> line = find_console_line(longest_answer);
    if (!line) throw Failure("the input ended before a language was chosen");
    std::optional<int64_t> number = decimal_number(*line);
    // The sign is tested before the cast, because a negative number turned into size_t would
    // become huge. With three languages 0, 1 and 2 are taken, while "3", "-1" or "abc" asks again.
    if (number && *number >= 0 && static_cast<size_t>(*number) < tp.languages.size())
      return static_cast<size_t>(*number);
  }
}

// The language that --language names; a number the TP2 has no language for stops
// its run, as asking would in an unattended installation.
size_t answered_language(const TpFile& tp, int32_t answer) {
  if (answer < 0 || static_cast<size_t>(answer) >= tp.languages.size())
    throw Failure(format("--language %d: the TP2 file has languages 0 to %d", answer,
                         static_cast<int>(tp.languages.size()) - 1));
  return static_cast<size_t>(answer);
}

void choose_language(TpRun& run) {
  const std::vector<TpLanguage>& languages = run.tp.languages;
  if (languages.empty()) return;
  std::optional<int32_t> answer = tp::state().language_answer;
  size_t chosen = languages.size() == 1 ? 0
                  : answer              ? answered_language(run.tp, *answer)
                                        : ask_language(run.tp);
  run.language = languages[chosen];
  run.language_number = static_cast<int>(chosen);
}

// Needs run.language to be set, as it is dereferenced unchecked; use_language tests it and
// reinstall assigns it just before the call.
void load_language_tra_files(TpRun& run) {
  const TpLanguage& language = *run.language;
  log_or_print("[%s] has %d top-level TRA files\n", language.name.c_str(),
               static_cast<int>(language.tra_files.size()));
  for (const std::string& file : language.tra_files) run.callbacks.load_tra(file);
}

void use_language(TpRun& run) {
  dc::state().text_language = run.language ? run.language->directory : "";
  if (!run.language) return;
  log_and_print("Using Language [%s]\n", run.language->name.c_str());
  load_language_tra_files(run);
}

// ---- The log dump ------------------------------------------------------------------------

void dump_log() {
  for (const LogEntry& e : tp::installed_log())
    log_or_print("%s %d %d %s %s\n", e.tp2_file.c_str(), e.language, e.component,
                 tilde_name(e.component_name).c_str(), status_word(e.status));
}

// ---- COMPILE -------------------------------------------------------------------------------

void compile_one_file(TpRun& run, const std::string& file, SourceVariables variables) {
  TranslationScope scope(TranslationScope::Start::CopyOfCurrent);
  std::string base = split_resource_name(base_name(file)).first;
  for (const TpFlag& flag : run.tp.flags)
    if (const auto* auto_tra = std::get_if<tp2::AutoTra>(&flag))
      run.callbacks.load_tra(in_language_directory(run, auto_tra->directory) + "/" + base + ".TRA");
  GameLink link(run.game);
  if (upcase(split_resource_name(file).second) == "BAF")
    run.callbacks.compile_baf(file, variables);
  else
    run.callbacks.queue_d(file, variables);
}

void compile(TpRun& run, const tp2::Compile& action) {
  int count = static_cast<int>(action.files.size());
  log_and_print("Compiling %d dialogues/scripts ...\n", count);
  TranslationScope scope(TranslationScope::Start::CopyOfCurrent);
  for (const std::string& tra : action.using_tra)
    run.callbacks.load_tra(in_language_directory(run, tra));
  for (const std::string& name : action.files) {
    if (!is_directory(name)) {
      compile_one_file(run, name, action.variables);
      continue;
    }
    for (const std::string& entry : list_directory(name)) {
      std::string file = name + "/" + entry;
      if (!is_directory(file)) compile_one_file(run, file, action.variables);
    }
  }
  log_and_print("Processing %d dialogues/scripts ...\n", count);
  run.callbacks.process_d("override");
}

// ---- The other actions of the engine ------------------------------------------------------

void make_directories(const tp2::Mkdir& action) {
  log_and_print("Creating %d directories\n", static_cast<int>(action.directories.size()));
  for (const std::string& dir : action.directories) {
    check_inside_game_folder(dir);
    make_directory(dir);
  }
}

void require_file(TpRun& run, const tp2::RequireFile& action) {
  log_and_print("Checking for required files ...\n");
  int64_t size = file_size(action.file);
  // An empty file counts as missing, the same test that forbid_file and the file predicates use.
  // Throwing the Failure below ends the component's actions and leads to the rollback in
  // install_component.
  if (size > 0) {
    log_or_print("[%s] %d bytes", action.file.c_str(), static_cast<int>(size));
    return;
  }
  log_and_print("[%s] not found\n", action.file.c_str());
  log_and_print("\n%s\n", display_string(run.game, action.message).c_str());
  throw Failure(action.file);
}

void forbid_file(TpRun& run, const tp2::ForbidFile& action) {
  log_and_print("Checking for forbidden files ...\n");
  int64_t size = file_size(action.file);
  // The mirror image of require_file: a file of zero bytes is still taken as not found and does
  // not stop the install.
  if (size <= 0) {
    log_or_print("[%s] not found (as desired)\n", action.file.c_str());
    return;
  }
  log_and_print("[%s] found: %d bytes\n", action.file.c_str(), static_cast<int>(size));
  log_and_print("\n%s\n", display_string(run.game, action.message).c_str());
  throw Failure(action.file);
}

// The command as the system runs it goes in front of the exit commands, once.
void queue_exit_command(const std::string& command) {
  std::string converted = arch::to_native_path(arch::native_view_command(command));
  std::vector<std::string>& commands = exit_commands();
  // Compared after conversion, so two spellings that convert to the same command are queued once.
  // A repeated command keeps its first place; new ones go in front, so queuing A and then B gives
  // B, A.
  if (std::find(commands.begin(), commands.end(), converted) == commands.end())
    commands.insert(commands.begin(), converted);
}

// A recognised conversion step is done at once, inside the component whose files it
// makes (in the re-install pass too); another command is queued when asked.
void at_exit(TpRun& run, const std::string& command, bool queue) {
  if (!run_builtin_command(run, command) && queue) queue_exit_command(command);
}

// The text is both logged and carried in the Failure, so it appears again in the error line of
// whoever catches it.
[[noreturn]] void fail(TpRun& run, const tp2::Fail& action) {
  std::string text = display_string(run.game, action.message);
  log_and_print("FAILURE:\n%s\n", text.c_str());
  throw Failure(text);
}

void print(TpRun& run, const tp2::Print& action) {
  const std::string text = display_string(run.game, action.message);
  log_and_print("\n%s\n", (run.tp.later ? substitute_once(text) : substitute_all(text)).c_str());
}

void uninstall_other(TpRun& run, const tp2::UninstallAction& action) {
  const char* file = action.tp2_file.c_str();
  // A component that is not there already meets the goal, so this counts as success and the
  // remaining actions go on. Only a removal that was tried and did not work throws.
  if (!is_installed(action.tp2_file, action.component)) {
    log_or_print("%s component #%d not present, good.\n", file, action.component);
    return;
  }
  if (!uninstall_component(run.callbacks.parse_tp2, action.tp2_file, action.component, false))
    throw Failure(format("unable to uninstall %s component #%d", file, action.component));
}

// ---- ACTION_IF predicates --------------------------------------------------------------------

bool holds(TpRun& run, const TpPredicate& predicate) {
  return std::visit(
      Overloaded{
          [&](const tp2::PredAnd& p) { return holds(run, *p.left) && holds(run, *p.right); },
          [&](const tp2::PredOr& p) { return holds(run, *p.left) || holds(run, *p.right); },
          [&](const tp2::PredNot& p) { return !holds(run, *p.operand); },
          [&](const tp2::FileMd5& p) { return has_md5(p.file, p.digest); },
          [&](const tp2::FileExists& p) { return file_size(p.file) > 0; },
          [&](const tp2::FileExistsInGame& p) { return exists_in_game(run.game, p.resource); },
          [&](const tp2::FileSize& p) { return file_size(p.file) == p.size; },
          [&](const tp2::FileContains& p) {
            return regex::Regex(p.regexp, regex::Case::Insensitive).found_in(load_file(p.file));
          },
          [&](const tp2::PredValue& p) {
            InstallerEval eval(run.game);
            return is_true(eval_expr(p.value, &eval));
          },
      },
      predicate.node);
}

void action_if(TpRun& run, const tp2::ActionIf& action) {
  bool result = holds(run, action.predicate);
  log_or_print("IF evaluates to %s\n", result ? "true" : "false");
  // Goes back into run_action, so ACTION_IF may be nested. An exception from one action skips the
  // rest of the branch and passes through to the enclosing component.
  for (const TpAction& a : result ? action.then_actions : action.else_actions) run_action(run, a);
}

// ---- Names with variables --------------------------------------------------------------------

// In the later language the names, paths and commands the actions take hold variables,
// substituted when the action runs; an early file's are used as written.
void substitute_names(std::vector<std::string>& names) {
  for (std::string& name : names) name = substitute_once(name);
}

template <class Action>
Action with_names(const TpRun& run, const Action& action) {
  Action a = action;
  if (!run.tp.later) return a;
  if constexpr (requires { a.files; }) substitute_names(a.files);
  if constexpr (requires { a.using_tra; }) substitute_names(a.using_tra);
  if constexpr (requires { a.directories; }) substitute_names(a.directories);
  if constexpr (requires { a.file; }) a.file = substitute_once(a.file);
  if constexpr (requires { a.command; }) a.command = substitute_once(a.command);
  if constexpr (requires { a.target; }) a.target = substitute_once(a.target);
  if constexpr (requires { a.source; }) a.source = substitute_once(a.source);
  if constexpr (requires { a.tp2_file; }) a.tp2_file = substitute_once(a.tp2_file);
  return a;
}

}  // namespace

void run_action(TpRun& run, const TpAction& action) {
  // The re-install pass is finished whatever comes; a component the user chose is
  // taken back.
  if (run.interactive) stop_if_signalled();
  std::visit(Overloaded{
                 [&](const tp2::Copy& a) { copy_files(run, a.spec); },
                 [&](const tp2::CopyRandom& a) { copy_random(run, a); },
                 [&](const tp2::RandomSeed& a) { random_seed(a.seed); },
                 [&](const tp2::Compile& a) { compile(run, with_names(run, a)); },
                 [&](const tp2::Mkdir& a) { make_directories(with_names(run, a)); },
                 [&](const tp2::RequireFile& a) { require_file(run, with_names(run, a)); },
                 [&](const tp2::ForbidFile& a) { forbid_file(run, with_names(run, a)); },
                 [&](const tp2::Append& a) { append_lines(run, with_names(run, a)); },
                 [&](const tp2::AppendCol& a) { append_columns(run, with_names(run, a)); },
                 [&](const tp2::SetCol& a) { set_column(run, a); },
                 [&](const tp2::ExtendTop& a) { extend_top(run, with_names(run, a)); },
                 [&](const tp2::ExtendBottom& a) { extend_bottom(run, with_names(run, a)); },
                 [&](const tp2::AtExit& a) { at_exit(run, with_names(run, a).command, true); },
                 [&](const tp2::AtInteractiveExit& a) {
                   at_exit(run, with_names(run, a).command, run.interactive);
                 },
                 [&](const tp2::AtUninstall&) {},
                 [&](const tp2::AtInteractiveUninstall&) {},
                 [&](const tp2::AddKit& a) { add_kit(run, a); },
                 [&](const tp2::AddMusic& a) { add_music(run, a); },
                 [&](const tp2::StringSet& a) { string_set(run, a); },
                 [&](const tp2::Fail& a) { fail(run, a); },
                 [&](const tp2::Print& a) { print(run, a); },
                 [&](const tp2::ActionIf& a) { action_if(run, a); },
                 [&](const tp2::UninstallAction& a) { uninstall_other(run, with_names(run, a)); },
                 [&](const tp2::AddSpell& a) { add_spell(run, a); },
                 [&](const tp2::AddProjectile& a) { add_projectile(run, a); },
                 [&](const tp2::AddSectype& a) { add_sectype(run, a); },
                 [&](const auto&) { run_later_action(run, action); },
             },
             action.node);
}

namespace {

// ---- Acting on an answer -----------------------------------------------------------------

enum class Decision { Install, Uninstall, Skip, Ask };

const TpComponent& component_at(const TpRun& run, int32_t component) {
  const TpComponent* found = find_component(run.tp, component);
  if (!found) throw Failure(format("[%s] has no component %d", run.tp2_file.c_str(), component));
  return *found;
}

void take_off(TpRun& run, int32_t component) {
  // Turns a false result into an exception, so that remove_component does not go on to announce
  // success.
  if (!uninstall_component(run.callbacks.parse_tp2, run.tp2_file, component, run.interactive))
    throw Failure("uninstallation error");
}

// "U"
void remove_component(TpRun& run, int32_t component, const std::string& name) {
  log_and_print("\nRemoving [%s]\n", name.c_str());
  take_off(run, component);
  log_and_print("\n\nSUCCESSFULLY REMOVED [%s]\n\n", name.c_str());
}

// SILENT lasts to VERBOSE or to the end of the component, so that the questions after
// it are seen whatever the component did.
class SilenceEnds {
 public:
  SilenceEnds() = default;
  SilenceEnds(const SilenceEnds&) = delete;
  SilenceEnds& operator=(const SilenceEnds&) = delete;
  ~SilenceEnds() { mute_console(false); }
};

void run_component_actions(TpRun& run, int32_t number, const TpComponent& component) {
  SilenceEnds silence_ends;
  // What LOAD_TRA loads holds for the rest of the component, ALWAYS included.
  std::optional<TranslationScope> component_translations;
  if (run.tp.later) {
    start_later_component(number);
    component_translations.emplace(TranslationScope::Start::CopyOfCurrent);
  }
  for (const TpFlag& flag : run.tp.flags)
    if (const auto* always = std::get_if<tp2::Always>(&flag))
      for (const TpAction& action : always->actions) run_action(run, action);
  reload_converted_language_files(run);
  for (const TpAction& action : component.actions) run_action(run, action);
}

// "Y" and "R": an installed component is taken off first; then the actions run with
// the component's backup, and a failure restores that backup before it is passed on.
// The component's entry is in the saved log before it counts as installed: a log or
// journal that cannot be written (a full disk) takes the component back at once, as a
// failed action does. A re-installed component takes the place of its temporarily
// uninstalled entry at `replaced` in the same commit.
void install_component(TpRun& run, int32_t component, const std::string& name, bool installed,
                       std::optional<size_t> replaced = std::nullopt) {
  if (installed) {
    log_and_print("\nRemoving old installation of [%s] first ...\n", name.c_str());
    try {
      take_off(run, component);
      log_and_print("\nSUCCESSFULLY REMOVED OLD [%s]\n\n", name.c_str());
    } catch (const std::exception& e) {
      log_and_print("WARNING: unable to uninstall: %s\n", e.what());
      tp::state().component_failed = true;
    }
  }
  check_inside_game_folder(run.tp.backup);
  size_t strings_before = dc::state().pending_strings.size();
  journal_install(run.tp2_file, run.tp.backup, component);
  set_backup_dir(run.tp.backup, component);
  log_and_print("\nInstalling [%s]\n", name.c_str());
  std::vector<LogEntry>& log = tp::installed_log();
  std::optional<LogEntry> taken_place;
  bool entered = false;
  try {
    run_component_actions(run, component, component_at(run, component));
    if (run.interactive) stop_if_signalled();
    clear_backup_dir();
    log.push_back(
        {upcase(run.tp2_file), run.language_number, component, name, LogStatus::Installed});
    entered = true;
    if (replaced) {
      taken_place = log[*replaced];
      log.erase(log.begin() + static_cast<std::ptrdiff_t>(*replaced));
    }
    commit_log();
  } catch (const std::exception& e) {
    if (dynamic_cast<const Interrupted*>(&e))
      tp::state().taken_back = name;
    else
      log_and_print("\nERROR Installing [%s], rolling back to previous state\n", name.c_str());
    if (entered) log.pop_back();
    // Its new strings go too: nothing of it is left to use them.
    dc::drop_pending_strings(strings_before);
    journal_forget_strings(strings_before);
    if (taken_place) log.insert(log.begin() + static_cast<std::ptrdiff_t>(*replaced), *taken_place);
    reset_compiler();
    clear_backup_dir();
    discard_pending_files();
    journal_restore(RestoreKind::Rollback, run.tp2_file, run.tp.backup,
                    {run.tp2_file, run.language_number, component, name, LogStatus::Installed});
    if (resume_restore(run.tp.backup, run.tp2_file, component, &run.tp, false, {},
                       component_files_placed()))
      remove_rollback_leftovers(run.tp.backup, component);
    dump_log();
    throw;
  }
  log_and_print("\n\n");
  std::vector<std::string>& messages = tp::state().exit_messages;
  messages.insert(messages.begin(), format("\nSUCCESSFULLY INSTALLED [%s]\n", name.c_str()));
}

// What an answer did to the component.
enum class Outcome {
  Again,  // not done with: the question is asked again
  Done,
  Quit,  // done, and every later component is skipped
};

// One component of the TP2 being run.
struct ComponentTurn {
  TpRun& run;
  int32_t component;
  std::string name;
};

// Answers must already be in capitals. "Y" and "R" do the same thing: whether an old installation
// is removed first depends on the log, not on the letter. Anything unknown, an empty line
// included, gives Again.
Outcome act_on_answer(const ComponentTurn& turn, const std::string& answer) {
  TpRun& run = turn.run;
  if (answer == "N") {
    log_and_print("\nSkipping [%s]\n", turn.name.c_str());
    return Outcome::Done;
  }
  if (answer == "Q") return Outcome::Quit;
  if (answer == "U") {
    remove_component(run, turn.component, turn.name);
    return Outcome::Done;
  }
  if (answer == "Y" || answer == "R") {
    install_component(run, turn.component, turn.name, is_installed(run.tp2_file, turn.component));
    return Outcome::Done;
  }
  return Outcome::Again;
}

// Reports a failed answer; with --yes the component is then left alone.
Outcome report_failure(const ComponentTurn& turn, const std::exception& e) {
  TpRun& run = turn.run;
  tp::state().component_failed = true;
  log_and_print("ERROR: %s\n", e.what());
  reset_compiler();
  if (log_is_open() && run.tp.support)
    log_and_print("PLEASE report the problem with the file %s at %s\n", log_file_name().c_str(),
                  run.tp.support->c_str());
  else if (log_is_open())
    log_and_print("PLEASE email the file %s to %s\n", log_file_name().c_str(),
                  run.tp.author.c_str());
  bool skip = tp::state().always_yes;
  if (skip) log_and_print("Automatically Skipping [%s] because of error.\n", turn.name.c_str());
  use_language(run);
  return skip ? Outcome::Done : Outcome::Again;
}

// Every answer acted on ends with the log saved when it changed, so that the log on
// disk always tells what is installed.
Outcome attempt(const ComponentTurn& turn, const std::string& answer) {
  Outcome outcome = Outcome::Again;
  try {
    outcome = act_on_answer(turn, answer);
  } catch (const Interrupted&) {
    commit_log();
    throw;
  } catch (const std::exception& e) {
    outcome = report_failure(turn, e);
  }
  commit_log();
  return outcome;
}

// Asks until the component is done with; end of input answers "Q".
Outcome ask_about(const ComponentTurn& turn) {
  for (;;) {
    // Looked up on every round, since a failed attempt may have changed it: after a re-install
    // that only got as far as the removal, the next question offers "Y" instead of "R".
    const char* question = is_installed(turn.run.tp2_file, turn.component)
                               ? "\nInstall Component [%s]\n[R]e-Install, [N]o Change or "
                                 "[U]ninstall or [Q]uit? "
                               : "\nInstall Component [%s]\n[Y]es or [N]o or [Q]uit? ";
    log_and_print(question, turn.name.c_str());
    Outcome outcome = attempt(turn, read_answer().value_or("Q"));
    reset_compiler();
    if (outcome != Outcome::Again) return outcome;
  }
}

// Whether a condition of a component (REQUIRE_PREDICATE, a SUBCOMPONENT's) holds; one
// that cannot be evaluated is reported and does not.
bool offered_while(TpRun& run, const TpPredicate& condition) {
  try {
    return holds(run, condition);
  } catch (const std::exception& e) {
    log_and_print("ERROR: %s\n", e.what());
    return false;
  }
}

// Whether FORBID_COMPONENT's component is installed; one that cannot be named is
// reported and counts as installed, so that the component is not offered.
bool forbidden_installed(TpRun& run, const tp2::ForbidComponent& f) {
  try {
    InstallerEval eval(run.game);
    return mod_is_installed(f.tp2_file, eval_expr(f.component, &eval));
  } catch (const std::exception& e) {
    log_and_print("ERROR: %s\n", e.what());
    return true;
  }
}

// A requirement that does not hold skips the component with its message, unless it is
// being uninstalled or skipped anyway.
void skip_for(TpRun& run, const std::string& name, const StringRef& message, Decision& decision) {
  if (decision == Decision::Uninstall || decision == Decision::Skip) return;
  log_and_print("\nSKIPPING: [%s]\n\t%s\n", name.c_str(), display_string(run.game, message).c_str());
  decision = Decision::Skip;
}

// The component flags in their order may change the decision.
Decision apply_component_flags(TpRun& run, const TpComponent& component, const std::string& name,
                               bool installed, Decision decision) {
  for (const ComponentFlag& flag : component.flags) {
    std::visit(Overloaded{
                   [&](const tp2::Deprecated& f) {
                     if (!installed) {
                       decision = Decision::Skip;
                       return;
                     }
                     log_and_print("\nNOTE: [%s] is deprecated. Uninstalling!\n\t%s\n",
                                   name.c_str(), display_string(run.game, f.message).c_str());
                     decision = Decision::Uninstall;
                   },
                   [&](const tp2::RequireComponent& f) {
                     if (is_installed(f.tp2_file, f.component)) return;
                     skip_for(run, name, f.message, decision);
                   },
                   [&](const tp2::RequirePredicate& f) {
                     if (decision == Decision::Uninstall || decision == Decision::Skip ||
                         offered_while(run, f.predicate))
                       return;
                     skip_for(run, name, f.message, decision);
                   },
                   [&](const tp2::ForbidComponent& f) {
                     if (decision == Decision::Uninstall || decision == Decision::Skip ||
                         !forbidden_installed(run, f))
                       return;
                     skip_for(run, name, f.message, decision);
                   },
                   [](const tp2::Designated&) {},
                   [](const tp2::Label&) {},
                   [](const tp2::Group&) {},
                   [](const tp2::Subcomponent&) {},
               },
               flag);
  }
  return decision;
}

// True when the user quit: every later component is to be skipped.
bool handle_component(TpRun& run, int32_t component, Decision decision) {
  stop_if_signalled();
  run.recognised_game.reset();
  const TpComponent& c = component_at(run, component);
  ComponentTurn turn{run, component, display_string(run.game, c.name)};
  bool installed = is_installed(run.tp2_file, component);
  dump_log();
  decision = apply_component_flags(run, c, turn.name, installed, decision);
  reset_compiler();
  switch (decision) {
    case Decision::Install:
      return attempt(turn, "Y") == Outcome::Quit;
    case Decision::Uninstall:
      return attempt(turn, "U") == Outcome::Quit;
    case Decision::Skip:
      return false;
    case Decision::Ask:
      return ask_about(turn) == Outcome::Quit;
  }
  return false;
}

// ---- Choices: the components of one SUBCOMPONENT title ------------------------------------

const tp2::Subcomponent* subcomponent_of(const TpComponent& component) {
  for (const ComponentFlag& flag : component.flags)
    if (const auto* s = std::get_if<tp2::Subcomponent>(&flag)) return s;
  return nullptr;
}

// One question of the run: a component, or the components that share a SUBCOMPONENT
// title (by its text), asked where the first of them stands.
struct Question {
  std::vector<size_t> components;  // positions in the file
  std::string title;               // "" for a component of its own
  bool forced = false;
};

std::vector<Question> questions_of(const TpRun& run) {
  std::vector<Question> out;
  std::map<std::string, size_t> by_title;
  for (size_t k = 0; k < run.tp.components.size(); ++k) {
    const tp2::Subcomponent* sub = subcomponent_of(run.tp.components[k]);
    if (!sub) {
      out.push_back({{k}, "", false});
      continue;
    }
    std::string title = display_string(run.game, sub->title);
    auto [at, is_new] = by_title.emplace(title, out.size());
    if (is_new) out.push_back({{}, title, sub->forced});
    out[at->second].components.push_back(k);
    out[at->second].forced = out[at->second].forced || sub->forced;
  }
  return out;
}

// A choice of the question, with its decision once its flags and its SUBCOMPONENT
// predicate are applied.
struct Choice {
  ComponentTurn turn;
  bool installed;
  Decision decision;
};

// The choices still offered: a choice whose predicate does not hold is left out.
std::vector<Choice> offered_choices(TpRun& run, const Question& q, const std::vector<int32_t>& numbers,
                                    const std::vector<Decision>& decisions) {
  std::vector<Choice> out;
  for (size_t k : q.components) {
    const TpComponent& c = run.tp.components[k];
    Choice choice{{run, numbers[k], display_string(run.game, c.name)}, is_installed(run.tp2_file, numbers[k]), decisions[k]};
    choice.decision = apply_component_flags(run, c, choice.turn.name, choice.installed, choice.decision);
    const tp2::Subcomponent* sub = subcomponent_of(c);
    if (choice.decision != Decision::Skip && choice.decision != Decision::Uninstall &&
        sub->condition && !offered_while(run, *sub->condition))
      choice.decision = Decision::Skip;
    if (choice.decision != Decision::Skip) out.push_back(std::move(choice));
  }
  return out;
}

// The log may have changed since the choices were made: an answer was acted on.
void note_installed(std::vector<Choice>& choices) {
  for (Choice& c : choices) c.installed = is_installed(c.turn.run.tp2_file, c.turn.component);
}

// Installs the choice, taking off the other installed ones first: one choice of a
// question is installed at a time.
Outcome choose(std::vector<Choice>& choices, size_t chosen) {
  for (size_t k = 0; k < choices.size(); ++k) {
    if (k == chosen || !choices[k].installed) continue;
    Outcome taken_off = attempt(choices[k].turn, "U");
    if (taken_off != Outcome::Done) return taken_off;
  }
  return attempt(choices[chosen].turn, "Y");
}

// Asks until the question is done with; end of input answers "Q".
Outcome ask_choice(const Question& q, std::vector<Choice>& choices) {
  for (;;) {
    note_installed(choices);
    auto installed = std::find_if(choices.begin(), choices.end(), [](const Choice& c) { return c.installed; });
    bool some_installed = installed != choices.end();
    log_and_print("\nInstall Component [%s]\n", q.title.c_str());
    for (size_t k = 0; k < choices.size(); ++k)
      log_and_print("%d] %s%s\n", static_cast<int>(k + 1), choices[k].turn.name.c_str(),
                    choices[k].installed ? " (installed)" : "");
    int count = static_cast<int>(choices.size());
    if (some_installed)
      log_and_print("[1-%d] to install that one, [N]o Change or [U]ninstall or [Q]uit? ", count);
    else if (q.forced)
      log_and_print("[1-%d] to install that one or [Q]uit? ", count);
    else
      log_and_print("[1-%d] to install that one, [N]o or [Q]uit? ", count);
    std::string answer = read_answer().value_or("Q");
    Outcome outcome = Outcome::Again;
    if (answer == "Q") return Outcome::Quit;
    if (answer == "N" && (some_installed || !q.forced)) {
      log_and_print("\nSkipping [%s]\n", q.title.c_str());
      return Outcome::Done;
    }
    if (answer == "U" && some_installed) {
      outcome = attempt(installed->turn, "U");
    } else if (std::optional<int64_t> n = decimal_number(answer); n && *n >= 1 && *n <= count) {
      outcome = choose(choices, static_cast<size_t>(*n - 1));
    }
    reset_compiler();
    if (outcome != Outcome::Again) return outcome;
  }
}

// True when the user quit. The question takes the decision of its installed choice,
// else of its first choice: "install" re-installs the installed choice or installs the
// first one, as --yes does.
bool handle_choice(TpRun& run, const Question& q, const std::vector<int32_t>& numbers,
                   const std::vector<Decision>& decisions) {
  run.recognised_game.reset();
  dump_log();
  std::vector<Choice> choices = offered_choices(run, q, numbers, decisions);
  reset_compiler();
  if (choices.empty()) return false;
  auto installed = std::find_if(choices.begin(), choices.end(), [](const Choice& c) { return c.installed; });
  Choice& leading = installed != choices.end() ? *installed : choices.front();
  switch (leading.decision) {
    case Decision::Install:
      return choose(choices, static_cast<size_t>(&leading - choices.data())) == Outcome::Quit;
    case Decision::Uninstall:
      for (Choice& c : choices)
        if (c.decision == Decision::Uninstall && attempt(c.turn, "U") == Outcome::Quit) return true;
      return false;
    case Decision::Skip:
      return false;
    case Decision::Ask:
      return ask_choice(q, choices) == Outcome::Quit;
  }
  return false;
}

// ---- Decisions ----------------------------------------------------------------------------

std::vector<bool> installed_components(const TpRun& run) {
  std::vector<bool> installed;
  for (int32_t number : component_numbers(run.tp))
    installed.push_back(is_installed(run.tp2_file, number));
  return installed;
}

bool is_deprecated(const TpComponent& component) {
  return std::any_of(component.flags.begin(), component.flags.end(), [](const ComponentFlag& f) {
    return std::holds_alternative<tp2::Deprecated>(f);
  });
}

// always_yes wins when both settings are on, and it plans Install for installed components too,
// which re-installs them. always_uninstall plans Skip for what is not there, so no removal is
// tried on it.
std::vector<Decision> first_decisions(const std::vector<bool>& installed) {
  const tp::State& s = tp::state();
  std::vector<Decision> decisions;
  for (bool is : installed) {
    if (s.always_yes)
      decisions.push_back(Decision::Install);
    else if (s.always_uninstall)
      decisions.push_back(is ? Decision::Uninstall : Decision::Skip);
    else
      decisions.push_back(Decision::Ask);
  }
  return decisions;
}

struct MenuChoice {
  const char* answer;
  Decision decision;
};

// Asks one question of the menu until it is answered; end of input answers "S". The
// components whose installed flag is `which` get the answer's decision; "A" leaves
// them asked about.
std::vector<Decision> ask_menu_question(const char* question, const char* choices,
                                        const std::vector<MenuChoice>& answers,
                                        const std::vector<bool>& installed, bool which,
                                        std::vector<Decision> decisions) {
  for (;;) {
    log_and_print("%s", question);
    log_and_print("%s", choices);
    // Every list of answers must contain "S". Once the input has ended, each read yields the same
    // fallback, and a list without it would keep this loop going forever.
    std::string answer = read_answer().value_or("S");
    if (answer == "A") return decisions;
    auto chosen = std::find_if(answers.begin(), answers.end(),
                               [&](const MenuChoice& c) { return answer == c.answer; });
    if (chosen == answers.end()) continue;
    for (size_t k = 0; k < decisions.size(); ++k)
      if (installed[k] == which) decisions[k] = chosen->decision;
    return decisions;
  }
}

bool asks_every_component(const TpFile& tp) {
  return std::any_of(tp.flags.begin(), tp.flags.end(), [](const TpFlag& f) {
    return std::holds_alternative<tp2::AskEveryComponent>(f);
  });
}

// From 5 components on, the user may decide for all not yet installed and for all
// installed components at once.
std::vector<Decision> offer_menu(const TpFile& tp, size_t count, const std::vector<bool>& installed,
                                 std::vector<Decision> decisions) {
  const tp::State& s = tp::state();
  if (count <= 4 || s.always_yes || s.always_uninstall || asks_every_component(tp))
    return decisions;
  log_and_print(
      "\nThis mod has %d distinct optional components.\nTo save time, you can choose what to do "
      "with them at a high level rather\nthan being asked about each one.\n",
      static_cast<int>(count));
  bool some_not_yet = false;
  for (size_t k = 0; k < tp.components.size(); ++k)
    some_not_yet = some_not_yet || (!installed[k] && !is_deprecated(tp.components[k]));
  if (some_not_yet)
    decisions = ask_menu_question(
        "\nWhat should be done with all components that are NOT YET installed?\n",
        "[I]nstall them, [S]kip them, [A]sk about each one? ",
        {{"I", Decision::Install}, {"R", Decision::Install}, {"S", Decision::Skip}}, installed,
        false, std::move(decisions));
  if (std::find(installed.begin(), installed.end(), true) != installed.end())
    decisions = ask_menu_question(
        "\nWhat should be done with all components that are ALREADY installed?\n",
        "[R]e-install them, [U]ninstall them, [S]kip them, [A]sk about each one? ",
        {{"I", Decision::Install},
         {"R", Decision::Install},
         {"S", Decision::Skip},
         {"U", Decision::Uninstall}},
        installed, true, std::move(decisions));
  return decisions;
}

// ---- The re-install pass --------------------------------------------------------------------

bool meets_requirements(const TpComponent& component) {
  for (const ComponentFlag& flag : component.flags)
    if (const auto* f = std::get_if<tp2::RequireComponent>(&flag))
      if (!is_installed(f->tp2_file, f->component)) return false;
  return true;
}

// Puts a temporarily uninstalled component back with its recorded language; true when
// it was installed again (its new entry is then at the end of the log).
bool reinstall(Game& game, const EngineCallbacks& callbacks, const LogEntry& entry, size_t place) {
  const char* file = entry.tp2_file.c_str();
  std::string shown = tilde_name(entry.component_name);
  log_and_print("\nRe-Installing [%s] component %d %s\n", file, entry.component, shown.c_str());
  TpFile tp = callbacks.parse_tp2(entry.tp2_file);
  reset_compiler();
  TranslationScope scope(TranslationScope::Start::Empty);
  TpRun run{game, callbacks, entry.tp2_file, tp, std::nullopt, 0, false};
  CurrentRun current(run);
  try {
    run.language = tp.languages.at(static_cast<size_t>(entry.language));
    run.language_number = entry.language;
    dc::state().text_language = run.language->directory;
    log_and_print("Re-Installing Using Language [%s]\n", run.language->name.c_str());
    load_language_tra_files(run);
  } catch (const std::exception&) {
    run.language.reset();
    run.language_number = 0;
    dc::state().text_language.clear();
  }
  if (tp.later) start_later_run(run);
  const TpComponent& component = component_at(run, entry.component);
  std::string name = display_string(game, component.name);
  bool installed = meets_requirements(component);
  if (installed) {
    install_component(run, entry.component, name, false, place);
  } else {
    log_and_print("\n[%s] component %d %s fails component requirements, *not* Re-Installing.\n",
                  file, entry.component, shown.c_str());
    tp::state().component_failed = true;
    remove_component(run, entry.component, name);
  }
  reset_compiler();
  return installed;
}

}  // namespace

void reinstall_temporarily_uninstalled(Game& game, const EngineCallbacks& callbacks) {
  std::vector<LogEntry>& log = tp::installed_log();
  size_t kept = log.size();  // the entries before those re-installed by this pass
  for (size_t k = 0; k < kept;) {
    LogEntry entry = log[k];
    if (entry.status != LogStatus::Temporarily_Uninstalled) {
      ++k;
      continue;
    }
    bool put_back = false;
    try {
      put_back = reinstall(game, callbacks, entry, k);
    } catch (const std::exception& e) {
      log_and_print(
          "ERROR Re-Installing [%s] component %d %s\nTry to re-install it manually.\n%s\n",
          entry.tp2_file.c_str(), entry.component, tilde_name(entry.component_name).c_str(),
          e.what());
      tp::state().component_failed = true;
    }
    if (put_back) {
      --kept;  // its entry went when it was committed installed
    } else {
      log[k].status = LogStatus::Permanently_Uninstalled;
      ++k;
    }
    commit_log();
  }
}

namespace {

// The mod's VERSION goes to the debug log, and one printed line names the first of its
// README files that exists (none is opened).
void note_mod_description(const std::string& tp2_file, const TpFile& tp) {
  if (tp.version) log_only("[%s] version [%s]\n", tp2_file.c_str(), tp.version->c_str());
  for (const std::string& readme : tp.readme) {
    // An empty readme is treated as absent, and the search goes on to the next name.
    if (file_size(readme) > 0) {
      log_and_print("The readme of this mod is [%s]\n", readme.c_str());
      break;
    }
  }
}

}  // namespace

void run_tp2(Game& game, const EngineCallbacks& callbacks, const std::string& tp2_file,
             const TpFile& tp) {
  // The TP2's ALLOW_MISSING resources may be missing from the game while it runs.
  MissingAllowed allowed(game, tp.allow_missing);
  TpRun run{game, callbacks, tp2_file, tp, std::nullopt, 0, true};
  CurrentRun current(run);
  note_mod_description(tp2_file, tp);
  choose_language(run);
  if (tp.later) start_later_run(run);
  use_language(run);
  std::vector<bool> installed = installed_components(run);
  std::vector<Question> questions = questions_of(run);
  std::vector<Decision> decisions =
      offer_menu(tp, questions.size(), installed, first_decisions(installed));
  std::vector<int32_t> numbers = component_numbers(tp);
  try {
    for (const Question& q : questions) {
      bool quit = q.title.empty() ? handle_component(run, numbers[q.components[0]], decisions[q.components[0]])
                                  : handle_choice(run, q, numbers, decisions);
      if (quit)
        for (size_t k = q.components.back() + 1; k < decisions.size(); ++k) decisions[k] = Decision::Skip;
    }
  } catch (const Interrupted&) {
    // Stopped by a signal: the components taken off to be put back are put back first.
    reinstall_temporarily_uninstalled(game, callbacks);
    save_log();
    throw;
  }
  run.interactive = false;
  reinstall_temporarily_uninstalled(game, callbacks);
  save_log();
}

}  // namespace orvex

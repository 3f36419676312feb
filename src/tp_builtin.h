#pragma once
// The installer's own functions, which LAF, LPF, LAM and LPM find when the mod defines
// no function of that name: the steps real mods take outside the language (their
// translations in UTF-8 for an Enhanced Edition, their OGG sounds as the WAV files the
// games play, their compressed tilesets), and the command lines mods run for exactly
// these steps (oggdec, tisunpack and the .bat files around them), done here instead.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dparser_tp2.h"
#include "tp_patch.h"
#include "tp_run.h"

namespace orvex {

// A parameter of a built-in function and the text it holds when the call passes none
// (its variables substituted when the call starts, so "%MOD_FOLDER%/audio" names the
// folder of the mod being run).
struct BuiltinParameter {
  std::string name;
  std::string default_text;
};

// A function of the installer itself, called like one a mod defines: its parameters
// are variables of the call's own scope, set to their defaults and then to the
// call's INT_VAR and STR_VAR values (an array is passed by its name), and it leaves
// its results in variables that RET copies back.
struct BuiltinFunction {
  tp2::Routine kind;
  std::vector<BuiltinParameter> parameters;
  // Among actions `patching` and `buffer` are null.
  void (*run)(TpRun* run, PatchRun* patching, std::string* buffer);
};

// The installer's functions by name (a mod's call of a name that no mod file defines
// and this table lacks fails, naming it).
const std::map<std::string, BuiltinFunction, std::less<>>& builtin_functions();

// HANDLE_CHARSETS of the ALWAYS actions may have written the very TRA files that the
// chosen LANGUAGE line names (the converted copies in its work folder): those are
// loaded again once ALWAYS has run, before the component's own actions.
void reload_converted_language_files(TpRun& run);

// One step of a command line or of a .bat file that Orvex does itself: a change of
// the folder the later steps run in (cd), OGG files decoded to WAV (oggdec, each to
// `output` when given, else beside itself), files deleted (del). Paths may hold the
// wildcards "*" and "?".
struct CommandStep {
  enum class Kind { Folder, Decode, Delete };
  Kind kind;
  std::vector<std::string> paths;
  std::optional<std::string> output;
};

// The steps of a .bat file's text (named `batch` in failures); its echo, rem, cls and
// pause lines do nothing. A line that is none of these steps fails, naming it.
std::vector<CommandStep> batch_steps(std::string_view text, const std::string& batch);

// A command a mod runs (AT_NOW, AT_EXIT, AT_INTERACTIVE_EXIT), its variables already
// substituted. True when it is one of the recognised conversion steps, which has then
// been done here, inside the component, through the backed-up writer. Any other
// Windows program or .bat fails, naming the command. False for the rest, which runs
// through /bin/sh.
bool run_builtin_command(TpRun& run, const std::string& command);

}  // namespace orvex

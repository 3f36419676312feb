#pragma once
// The later installer language at run time: its statements among actions and among
// patches (variables, arrays, loops, matches, functions and macros, INCLUDE), the
// installer's variables, the run's table of functions, and the values of the words
// that need the world (files, the game, the buffer being patched).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dparser_tp2.h"
#include "load.h"
#include "tp_run.h"
#include "tp_patch.h"
#include "var.h"

namespace orvex {

// The value words that need the world: file and game predicates (actions and
// patches) and, while a file is being patched, THIS and the reads of its buffer.
class InstallerEval : public EvalContext {
 public:
  explicit InstallerEval(Game& game, const std::string* buffer = nullptr)
      : game_(game), buffer_(buffer) {}
  int32_t word_value(const expr::Call& call) override;
  // The value THIS stands for while the value of a WRITE is evaluated.
  void set_this(std::optional<int32_t> value) { this_ = value; }

  Game& game() { return game_; }
  const std::string* buffer() const { return buffer_; }
  std::optional<int32_t> this_value() const { return this_; }

 private:
  Game& game_;
  const std::string* buffer_;
  std::optional<int32_t> this_;
};

// Whether a file exists in the game (override, then the archives); any failure of the
// lookup is false.
bool exists_in_game(Game& game, const std::string& resource);
// FILE_MD5: the file's digest equals the one given (letter case ignored).
bool has_md5(const std::string& file, const std::string& digest);

// The text a string of the later language stands for now.
std::string text_value(const tp2::Text& text);

// A function of the installer itself, called like one a mod defines: its arguments
// and defaults are variables of its own scope when it runs, and it leaves its
// results in variables that RET copies back.
struct BuiltinFunction {
  tp2::Routine kind;
  // Among actions `patching` and `buffer` are null.
  void (*run)(TpRun* run, PatchRun* patching, std::string* buffer);
};

namespace lang {
struct IncludedFile {
  std::vector<TpAction> actions;
  std::vector<TpPatch> patches;
  std::vector<tp2::Inlined> inlined;
};
struct State {
  // The functions and macros defined so far by the TP2 being run; the last
  // definition of a name wins.
  std::map<std::string, std::shared_ptr<const tp2::FunctionBody>> functions;
  // Files INCLUDEd, read once (REINCLUDE reads them again), by their upper-cased path.
  std::map<std::string, std::unique_ptr<IncludedFile>> included;
  size_t call_depth = 0;  // functions and macros running
};
State& state();
void reset();
}  // namespace lang

// The installer's functions by name (none yet: a mod's call of a name no mod file
// defines and this table lacks fails, naming it).
const std::map<std::string, BuiltinFunction, std::less<>>& builtin_functions();

// Longest a loop of the language may run: a loop that runs on past it is stopped with
// an error rather than hanging the installation.
constexpr int64_t max_loop_passes = 10'000'000;

// The statements of the later language among actions (run_action hands them here).
void run_later_action(TpRun& run, const TpAction& action);
// The same among patches; returns the new buffer.
std::string run_later_patch(PatchRun& patching, std::string buffer, const TpPatch& patch);

// Sets the variables a TP2 of the later language reads before its components run:
// TAB, LNL, WNL, MNL, MOD_FOLDER, LANGUAGE, ORVEX_OS, USER_DIRECTORY, TP2_FILE_NAME,
// TP2_BASE_NAME, and registers the file's inlined files.
void start_later_run(TpRun& run);
// COMPONENT_NUMBER before a component's actions run.
void start_later_component(int32_t component);

}  // namespace orvex

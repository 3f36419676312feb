#pragma once
// The later installer language at run time: its statements among actions and among
// patches (variables, arrays, loops, matches, functions and macros, INCLUDE), the
// installer's variables and the run's table of functions.

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dparser_tp2.h"
#include "load.h"
#include "tp_builtin.h"
#include "tp_run.h"
#include "tp_eval.h"
#include "tp_patch.h"
#include "var.h"

namespace orvex {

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
  // The failures the cases of the TRYs under way handle, innermost last: what
  // ACTION_RERAISE and PATCH_RERAISE raise again.
  std::vector<std::exception_ptr> caught;
  // Per call under way, innermost last: for a macro, the variables its LOCAL_SET and
  // LOCAL_SPRINT made its own, with what they held before (none: unset); nothing for
  // a function, whose scope keeps all of its variables.
  std::vector<std::optional<std::map<std::string, std::optional<std::string>>>> macro_locals;
};
State& state();
void reset();
}  // namespace lang

// The statements of the later language among actions (run_action hands them here;
// apply_patch hands those among patches to run_later_patch).
void run_later_action(TpRun& run, const TpAction& action);

// Sets the variables a TP2 of the later language reads before its components run:
// TAB, LNL, WNL, MNL, MOD_FOLDER, LANGUAGE, ORVEX_OS, USER_DIRECTORY, TP2_FILE_NAME,
// TP2_BASE_NAME, and registers the file's inlined files.
void start_later_run(TpRun& run);
// COMPONENT_NUMBER before a component's actions run.
void start_later_component(int32_t component);

}  // namespace orvex

/*
 * Calls the reset function of one unit after another, so that many tests can share a process
 * without a loaded game, a variable or a parsing context carrying over from one to the next.
 */
#include "support_state.h"

#include "bafparser.h"
#include "dc.h"
#include "dc_compile.h"
#include "dlg.h"
#include "dparser_d.h"
#include "ids.h"
#include "lexing.h"
#include "load.h"
#include "stats.h"
#include "tp.h"
#include "tp_lang.h"
#include "util.h"
#include "util_files.h"
#include "var.h"

namespace orvex::test {

void reset_run_state() {
  reset_contexts();
  reset_load_state();
  ids::reset();
  baf::reset();
  dc::reset();
  reset_d_parser_state();
  reset_compiler_state();
  dlg::reset();
  var::reset();
  tp::reset();
  lang::reset();
  clear_inlined_files();
  discard_pending_files();
  reset_timings();
}

}  // namespace orvex::test

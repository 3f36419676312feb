/*
 * Gives each test a fresh run state and a temporary folder as working directory, then parses TP2
 * text and runs its first component's actions while capturing what they print.
 */
#include "support_tp2run.h"

#include <unistd.h>

#include <cstdlib>

#include "dc.h"
#include "lexing.h"
#include "support_state.h"
#include "tp.h"
#include "tp_lang.h"
#include "util_files.h"
#include "util_output.h"
#include "var.h"

namespace orvex::test {

void Tp2RunTest::SetUp() {
  reset_run_state();
  lang::reset();
  clear_inlined_files();
  // Given a null buffer, getcwd allocates the string itself, so TearDown has to free it.
  old_dir_ = ::getcwd(nullptr, 0);
  if (::chdir(dir_.path().c_str()) != 0) FAIL() << "chdir";
  arch::reset_listing_cache();
  dir_.make_dir("override");
  dir_.make_dir("mod");
  // Made last, once the working directory is the test folder and the run state is empty.
  game_ = std::make_unique<Game>(load_null_game(settings_));
}

void Tp2RunTest::TearDown() {
  mute_console(false);
  clear_inlined_files();
  lang::reset();
  // This must happen before the fixture's temporary folder is destroyed. The failure is recorded
  // without returning, so the clean-up below still runs.
  if (::chdir(old_dir_) != 0) ADD_FAILURE() << "chdir back";
  std::free(old_dir_);
  reset_run_state();
}

TpFile Tp2RunTest::parse(const std::string& text) {
  ContextScope context("mod/setup-mod.tp2");
  return dparser::parse_tp2_text(text, dc::text_hooks());
}

std::string Tp2RunTest::run(const std::string& actions) {
  return run_file("BACKUP ~mod/backup~ AUTHOR ~a~ BEGIN ~c~ " + actions);
}

std::string Tp2RunTest::run_file(const std::string& text) {
  // Parsed before the capture starts, so a parse error leaves no capture open.
  tp_ = parse(text);
  testing::internal::CaptureStdout();
  try {
    TpRun run{*game_, callbacks_, "mod/setup-mod.tp2", tp_, std::nullopt, 0, true};
    if (tp_.later) start_later_run(run);
    for (const TpAction& a : tp_.components.at(0).actions) run_action(run, a);
  } catch (...) {
    // The capture has to end on failure too, or the next one could not start; printed_ keeps the
    // output up to the failure.
    printed_ = testing::internal::GetCapturedStdout();
    throw;
  }
  return printed_ = testing::internal::GetCapturedStdout();
}

std::string Tp2RunTest::failure(const std::string& actions) {
  try {
    run(actions);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

std::string Tp2RunTest::var(const std::string& name) {
  return find_var(name).value_or("<unset>");
}

}  // namespace orvex::test

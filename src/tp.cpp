#include "tp.h"

#include "tp_copy.h"
#include "tp_tables.h"
#include "util.h"

namespace orvex {

namespace tp {
State& state() {
  static State s;
  return s;
}
void reset() { state() = State{}; }
}  // namespace tp

namespace {

[[noreturn]] void not_available(const char* what) {
  throw Failure(format("%s is not available in this build of Orvex", what));
}

}  // namespace

void run_tp2(Game&, const EngineCallbacks&, const std::string&, const TpFile&) {
  not_available("installing a TP2 file");
}

void run_action(TpRun& run, const TpAction& action) {
  std::visit(Overloaded{
                 [&](const tp2::Copy& a) { copy_files(run, a.spec); },
                 [&](const tp2::CopyRandom& a) { copy_random(run, a); },
                 [&](const tp2::RandomSeed& a) { random_seed(a.seed); },
                 [&](const tp2::Compile&) { not_available("COMPILE"); },
                 [&](const tp2::Mkdir&) { not_available("MKDIR"); },
                 [&](const tp2::RequireFile&) { not_available("REQUIRE_FILE"); },
                 [&](const tp2::ForbidFile&) { not_available("FORBID_FILE"); },
                 [&](const tp2::Append& a) { append_lines(run, a); },
                 [&](const tp2::AppendCol& a) { append_columns(run, a); },
                 [&](const tp2::SetCol& a) { set_column(run, a); },
                 [&](const tp2::ExtendTop& a) { extend_top(run, a); },
                 [&](const tp2::ExtendBottom& a) { extend_bottom(run, a); },
                 [&](const tp2::AtExit&) { not_available("AT_EXIT"); },
                 [&](const tp2::AtInteractiveExit&) { not_available("AT_INTERACTIVE_EXIT"); },
                 [&](const tp2::AtUninstall&) {},
                 [&](const tp2::AtInteractiveUninstall&) {},
                 [&](const tp2::AddKit& a) { add_kit(run, a); },
                 [&](const tp2::AddMusic& a) { add_music(run, a); },
                 [&](const tp2::StringSet& a) { string_set(run, a); },
                 [&](const tp2::Fail&) { not_available("FAIL"); },
                 [&](const tp2::Print&) { not_available("PRINT"); },
                 [&](const tp2::ActionIf&) { not_available("ACTION_IF"); },
                 [&](const tp2::UninstallAction&) { not_available("UNINSTALL"); },
             },
             action.node);
}

void write_game_file(const std::string& path, std::string_view bytes, bool backed_up) {
  if (backed_up) backup_file(path);
  OutFile out = open_for_replacing(path);
  out.write(bytes);
  out.close();
}

}  // namespace orvex

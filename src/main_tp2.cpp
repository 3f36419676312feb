#include "main_tp2.h"

#include <exception>

#include "dc.h"
#include "main.h"
#include "util.h"
#include "var.h"

namespace orvex {

namespace {

// The installer engine is not part of this build yet: the file is checked and
// described on the console and in the log, so that a setup run does not look like a
// finished installation, and nothing is installed.
void report_not_run(const std::string& path, const TpFile& tp) {
  log_and_print("[%s] has %zu language(s) and %zu component(s); this build cannot install it\n",
                path.c_str(), tp.languages.size(), tp.components.size());
}

}  // namespace

TpFile parse_tp2_file(const std::string& path) {
  return parse_file(path, "parsing .tp2 files", [](std::string_view text) {
    return dparser::parse_tp2_text(text, dc::text_hooks());
  });
}

std::vector<LogLine> read_installed_log(const std::string& path) {
  try {
    return parse_file(path, "parsing .log files", dparser::parse_log_text);
  } catch (const std::exception& e) {
    log_or_print("WARNING: parsing log [%s]: %s\n", path.c_str(), e.what());
    return {};
  }
}

void run_tp2_files() {
  RunSettings& s = settings();
  if (s.tp2_files.empty()) return;
  s.pause_at_end = true;
  var::state().debug_assign = s.debug_assign;
  read_installed_log(installed_log_file);
  for (const std::string& path : s.tp2_files) {
    if (file_size(path) <= 0) continue;
    try {
      report_not_run(path, parse_tp2_file(path));
    } catch (const std::exception& e) {
      log_and_print("ERROR: problem parsing TP file [%s]: %s\n", path.c_str(), e.what());
      throw;
    }
  }
}

}  // namespace orvex

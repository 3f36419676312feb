/*
 * Keeps the run's component log in memory as one shared list, answers questions about it, and
 * turns entries into the text of the log file. Entries are matched in two ways: by upper-cased
 * base name, or by a key that also drops a leading "SETUP-". Saving takes two steps: log_text
 * builds the whole text, then write_log_file replaces the file with it. The backup path helpers
 * only build strings and touch no disk.
 */
#include "tp_log.h"

#include "util.h"
#include "util_files.h"

namespace orvex {

namespace tp {
// The list is created on the first call and the same reference comes back each time, so a change
// made through it is seen by the queries below.
std::vector<LogEntry>& installed_log() {
  static std::vector<LogEntry> log;
  return log;
}
}  // namespace tp

std::vector<std::string>& exit_commands() {
  static std::vector<std::string> commands;
  return commands;
}

std::vector<LogEntry> log_entries(const std::vector<LogLine>& lines) {
  std::vector<LogEntry> entries;
  entries.reserve(lines.size());
  for (const LogLine& line : lines)
    entries.push_back(
        {upcase(line.tp2_file), line.language, line.component, line.name, LogStatus::Installed});
  return entries;
}

namespace {

// The extension stays in the key: "x/setup-x.tp2" gives "SETUP-X.TP2".
std::string component_key(const std::string& tp2_file) { return upcase(base_name(tp2_file)); }

// A temporary uninstall still counts here, although log_text leaves such an entry out of the file.
bool counts_as_installed(const LogEntry& entry) {
  return entry.status == LogStatus::Installed || entry.status == LogStatus::Temporarily_Uninstalled;
}

}  // namespace

bool same_component(const LogEntry& entry, const std::string& tp2_file, int32_t component) {
  return entry.component == component && component_key(entry.tp2_file) == component_key(tp2_file);
}

bool is_installed(const std::string& tp2_file, int32_t component) {
  for (const LogEntry& entry : tp::installed_log())
    if (counts_as_installed(entry) && same_component(entry, tp2_file, component)) return true;
  return false;
}

std::string mod_key(const std::string& tp2_file) {
  std::string key = component_key(tp2_file);
  // The prefix is six characters and is compared after upper-casing, so "setup-x.tp2" gives
  // "X.TP2".
  return key.starts_with("SETUP-") ? key.substr(6) : key;
}

bool mod_is_installed(const std::string& tp2_file, int32_t component) {
  std::string key = mod_key(tp2_file);
  for (const LogEntry& entry : tp::installed_log())
    if (counts_as_installed(entry) && entry.component == component && mod_key(entry.tp2_file) == key)
      return true;
  return false;
}

std::optional<std::string> logged_tp2_file(const std::string& tp2_file) {
  std::string key = mod_key(tp2_file);
  const std::vector<LogEntry>& log = tp::installed_log();
  // The list is oldest first, so the walk starts at the back. The status is not looked at: a
  // permanently uninstalled entry can supply the name too.
  for (auto it = log.rbegin(); it != log.rend(); ++it)
    if (mod_key(it->tp2_file) == key) return it->tp2_file;
  return std::nullopt;
}

std::string tilde_name(const std::optional<std::string>& name) {
  return name ? "~" + *name + "~" : "";
}

const char* status_word(LogStatus status) {
  switch (status) {
    case LogStatus::Installed:
      return "Installed";
    case LogStatus::Temporarily_Uninstalled:
      return "Temporarily_Uninstalled";
    case LogStatus::Permanently_Uninstalled:
      return "Permanently_Uninstalled";
  }
  return "";
}

std::string log_text(const std::vector<LogEntry>& entries) {
  std::string text =
      "// Log of Currently Installed Orvex Mods\n"
      "// The top of the file is the 'oldest' mod\n"
      "// ~TP2_File~ #language_number #component_number\n";
  for (const LogEntry& e : entries) {
    const char* file = e.tp2_file.c_str();
    if (e.status == LogStatus::Installed)
      text += format("~%s~ #%d #%d\n", file, e.language, e.component);
    else if (e.status == LogStatus::Permanently_Uninstalled)
      text += format("// Recently Uninstalled: ~%s~ #%d #%d %s\n", file, e.language, e.component,
                     tilde_name(e.component_name).c_str());
  }
  return text;
}

void write_log_file(const std::string& text, bool after_renames) {
  OutFile out = open_for_replacing(installed_log_file);
  out.write(text);
  if (after_renames) {
    out.flush();
    make_writes_durable();
  } else {
    out.sync();
  }
  out.close();
}

std::string component_backup_dir(const TpFile& tp, int32_t component) {
  return tp.backup + "/" + std::to_string(component);
}

std::string uninstall_list_path(const TpFile& tp, int32_t component) {
  return component_backup_dir(tp, component) + "/UNINSTALL." + std::to_string(component);
}

std::vector<std::string> listed_paths(const std::string& list) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    // An empty piece has end equal to start and is skipped, so "a\n\nb" gives "a" and "b"; the
    // last line needs no newline.
    if (end > start) paths.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

}  // namespace orvex

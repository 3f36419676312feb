#include "main_setup.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "arch.h"
#include "main_settings.h"
#include "regex.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

namespace {

// A copy that does not answer in this time counts as one without a version. The
// environment variable shortens it for the tests of copies that never answer.
std::chrono::milliseconds query_time_limit() {
  if (const char* text = std::getenv("ORVEX_TEST_QUERY_TIMEOUT_MS"))
    if (std::optional<int32_t> ms = parse_integer(text); ms && *ms > 0)
      return std::chrono::milliseconds(*ms);
  return std::chrono::seconds(10);
}

// The first line of a copy's answer is its banner, "[Orvex-Backup] Orvex version N";
// nothing longer can be one.
constexpr size_t longest_answer = 4096;

int own_version() { return parse_integer(version_string).value(); }

bool terminal_was_xterm() {
  const char* term = std::getenv("TERM");
  return term && std::string_view(term) == "xterm";
}

struct Candidate {
  std::string name;
  int version = -1;
};

// The version of each file already asked, by the MD5 digest of its bytes.
using VersionCache = std::unordered_map<std::string, int>;

bool has_setup_prefix(const std::string& name) { return upcase(name).starts_with("SETUP-"); }

// Names the path services take as one entry of the current directory ("\\" would
// separate like "/").
bool is_plain_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

// Why an entry is never run or overwritten; nothing for a program of this system.
std::optional<std::string> reason_to_leave_alone(const std::string& name) {
  if (!is_plain_file_name(name)) return "not a plain file name of the current directory";
  switch (arch::entry_kind(name)) {
    case arch::EntryKind::ElfProgram:
      return std::nullopt;
    case arch::EntryKind::Missing:
      return "it is not there";
    case arch::EntryKind::SymbolicLink:
      return "a symbolic link (what it names is updated where it is installed)";
    case arch::EntryKind::NotRegular:
      return "not a regular file";
    case arch::EntryKind::WindowsProgram:
      return "a Windows program";
    case arch::EntryKind::Script:
      return "a script";
    case arch::EntryKind::OtherFile:
      return "not a program of this system";
  }
  return "of an unknown kind";
}

// The notes go to the debug log; a run without one (the second half of a
// hand-over) shows them on the console.
void note_left_alone(const std::string& name, const std::string& reason) {
  log_or_print("Auto-update leaves [%s] alone: %s\n", name.c_str(), reason.c_str());
}

// The copy a hand-over names is written only when it is a file of the current
// directory that is a program of this system, or not there at all.
std::optional<std::string> reason_not_to_overwrite(const std::string& target) {
  if (is_plain_file_name(target) && arch::entry_kind(target) == arch::EntryKind::Missing)
    return std::nullopt;
  return reason_to_leave_alone(target);
}

// The version in a copy's first line of output; -1 when there is none.
int version_in_answer(const std::optional<std::string>& line) {
  static const regex::Regex pattern(".*version \\([0-9]+\\).*", regex::Case::Insensitive);
  if (!line) return -1;
  std::optional<regex::Match> match = pattern.match_at(*line);
  if (!match) return -1;
  return parse_decimal<int>(match->group(*line, 1)).value_or(-1);
}

// Starts the copy under a name without "setup", so that it only prints its banner
// and goes about a run that finds no game "bar"; no environment, so it inherits none
// of the hand-over.
int query_version(const std::string& name) {
  arch::Deadline deadline = std::chrono::steady_clock::now() + query_time_limit();
  arch::PipedProcess copy =
      arch::PipedProcess::start("./" + name, {"Orvex-Backup", "--game", "bar"}, {});
  log_and_print("{%s} Queried (pid = %d)", name.c_str(), copy.pid());
  std::optional<std::string> answer = copy.read_first_line(deadline, longest_answer);
  copy.close_pipes();
  int version = version_in_answer(answer);
  log_and_print(" version = %d", version);
  bool stopped = copy.finish(deadline);
  log_and_print(" query done.\n");
  if (stopped) log_only("[%s] did not end in time and was stopped\n", name.c_str());
  return version;
}

// The copies of the current directory in directory order, each with its version;
// `own` is this program's file, which is never noted as left alone.
std::vector<Candidate> find_candidates(const std::string& own, VersionCache& cache) {
  std::vector<Candidate> candidates;
  for (const std::string& name : list_directory(".")) {
    if (!has_setup_prefix(name)) continue;
    if (std::optional<std::string> reason = reason_to_leave_alone(name)) {
      if (name != own && !(log_is_open() && iequals(name, log_file_name())))
        note_left_alone(name, *reason);
      continue;
    }
    std::string digest = md5_hex(arch::read_whole_file(name));
    auto known = cache.find(digest);
    int version = known != cache.end() ? known->second : query_version(name);
    cache.emplace(digest, version);
    candidates.push_back({name, version});
  }
  return candidates;
}

void list_candidates(const std::vector<Candidate>& candidates) {
  log_and_print("Newest Orvex is version %d, updating!\n", candidates.front().version);
  log_and_print("Orvex files in version order:\n");
  for (const Candidate& c : candidates)
    log_and_print("  [%s] version %d\n", c.name.c_str(), c.version);
}

// Prints the copy line with "true" when write succeeds and "false" when it fails,
// and why it failed.
void report_copy(const std::string& from, const std::string& to,
                 const std::function<void()>& write) {
  log_and_print("\tCopying [%s] -> [%s]: ", from.c_str(), to.c_str());
  try {
    write();
    log_and_print("true\n");
  } catch (const std::exception& e) {
    log_and_print("false\n");
    log_or_print("\t%s\n", e.what());
  }
}

// The newest copy continues this run's command line under its own name; the
// variable tells it which file to overwrite.
[[noreturn]] void hand_over(const std::string& newest, const std::string& own) {
  std::vector<std::string> words = command_words();
  if (words.empty()) words.emplace_back();
  words[0] = newest;
  std::vector<std::string> environment = arch::current_environment();
  environment.push_back("orvexautoupdate=" + own);
  flush_all_output();
  arch::replace_process("./" + newest, words, environment);
}

}  // namespace

void update_setup_copies() {
  std::string own = base_name(program_path());
  VersionCache cache{{md5_hex(arch::read_whole_file(own)), own_version()}};
  std::vector<Candidate> candidates = find_candidates(own, cache);
  // The listing built each entry in front of the earlier ones.
  std::reverse(candidates.begin(), candidates.end());
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.version > b.version; });
  if (candidates.size() <= 1 || candidates.front().version == candidates.back().version) return;
  list_candidates(candidates);
  const Candidate& newest = candidates.front();
  std::string bytes = arch::read_whole_file(newest.name);
  for (const Candidate& c : candidates)
    if (c.name != newest.name && c.version != newest.version)
      report_copy(newest.name, c.name, [&] { arch::replace_file_keeping_mode(c.name, bytes); });
  if (own_version() == newest.version) return;
  if (arch::entry_kind(own) == arch::EntryKind::SymbolicLink) {
    // A launcher made with ln -s: overwriting is the installed program's business.
    log_only("[%s] is a symbolic link: no hand-over, the run goes on with the Orvex it names\n",
             own.c_str());
    return;
  }
  hand_over(newest.name, own);
}

void copy_on_behalf(const std::string& target) {
  log_and_print("Auto-Updating on behalf of [%s]\n", target.c_str());
  const std::string& own = program_path();
  report_copy(own, target, [&] {
    if (std::optional<std::string> reason = reason_not_to_overwrite(target))
      throw Failure(format("[%s] is left alone: %s", target.c_str(), reason->c_str()));
    arch::replace_file_keeping_mode(target, arch::read_whole_file(own));
  });
  log_and_print("\nAuto-Updating on behalf of [%s] (done)\n", target.c_str());
  log_and_print(
      "\n\n\t***********************************************************\n\tOrvex has finished "
      "auto-updating all copies of itself\n\tin this directory. Please RE-RUN %s\n\tto "
      "actually install the mod.\n\t(sorry, I can't do it for you, Windows won't let me)\n",
      target.c_str());
  if (!terminal_was_xterm()) {
    flush_all_output();
    read_console_line();
  }
}

}  // namespace orvex

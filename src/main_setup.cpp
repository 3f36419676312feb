#include "main_setup.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "arch.h"
#include "main_settings.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"
#include "util_version.h"

namespace orvex {

namespace {

int own_version() { return parse_integer(version_string).value(); }

struct Candidate {
  std::string name;
  int version = -1;
};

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

// What a setup-* entry is to the update: a copy of Orvex with its version, read from
// its bytes (a copy is never run to ask it), or the reason to leave it alone.
struct Examined {
  std::optional<std::string> reason;
  int version = -1;
};

Examined examine(const std::string& name) {
  if (std::optional<std::string> reason = reason_to_leave_alone(name)) return {reason};
  std::optional<int> version = orvex_build_version(arch::read_whole_file(name));
  if (!version) return {"a program that holds no Orvex version record"};
  // A copy that cannot be started (unpacked without its execute permission) could
  // never take a hand-over: it counts as the oldest and gets the newest bytes.
  return {std::nullopt, arch::can_execute(name) ? *version : -1};
}

// The copy a hand-over names is written only when it is a file of the current
// directory that is a copy of Orvex, or not there at all.
std::optional<std::string> reason_not_to_overwrite(const std::string& target) {
  if (is_plain_file_name(target) && arch::entry_kind(target) == arch::EntryKind::Missing)
    return std::nullopt;
  return examine(target).reason;
}

// The copies of the current directory in directory order, each with its version;
// `own` is this program's file, whose version is its own and which is never noted as
// left alone.
std::vector<Candidate> find_candidates(const std::string& own) {
  std::vector<Candidate> candidates;
  for (const std::string& name : list_directory(".")) {
    if (!has_setup_prefix(name)) continue;
    if (name == own && arch::entry_kind(name) == arch::EntryKind::ElfProgram) {
      candidates.push_back({name, own_version()});
      continue;
    }
    Examined examined = examine(name);
    if (examined.reason) {
      if (name != own && !(log_is_open() && iequals(name, log_file_name())))
        note_left_alone(name, *examined.reason);
      continue;
    }
    log_only("Auto-update reads version %d in [%s]\n", examined.version, name.c_str());
    candidates.push_back({name, examined.version});
  }
  return candidates;
}

// The copies this one updates are its siblings: its own file must be in the current
// directory.
void require_own_file(const std::string& own) {
  if (arch::entry_kind(own) == arch::EntryKind::Missing)
    throw std::system_error(ENOENT, std::generic_category(), own);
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
  require_own_file(own);
  std::vector<Candidate> candidates = find_candidates(own);
  // The listing built each entry in front of the earlier ones.
  std::reverse(candidates.begin(), candidates.end());
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.version > b.version; });
  if (candidates.size() <= 1 || candidates.front().version == candidates.back().version) return;
  list_candidates(candidates);
  const Candidate& newest = candidates.front();
  std::string bytes = arch::read_whole_file(newest.name);
  // What is copied over the others, and handed over to, is the build that was read.
  if (orvex_build_version(bytes) != newest.version)
    throw Failure(format("[%s] changed while the copies were updated", newest.name.c_str()));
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
  if (wait_for_enter_wanted(STDOUT_FILENO, EnterWait::unless_scrolling_terminal)) {
    flush_all_output();
    read_console_line();
  }
}

}  // namespace orvex

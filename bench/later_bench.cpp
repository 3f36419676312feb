// The later installer language, measured with the core library.
//
// later_bench survey TP2: parses the TP2 file (run in its mod's folder; a file that is
// not a .tp2 is read as a file of actions) and every file it INCLUDEs whose path can be known without running it (literal, or through
// %MOD_FOLDER%), and prints "PARSED n files" or the parse report of the first file
// that does not parse.
//
// later_bench parse FILE REPEATS: prints "SECONDS|BYTES" on the error stream, the
// median time of parsing the file and the files it includes (as for survey; their
// reading is not timed), and the number of bytes parsed.
//
// later_bench calls N: runs a TP2 whose loop calls a small action function N times
// and prints "SECONDS" on the error stream, the time of the whole loop.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "dc.h"
#include "dparser.h"
#include "dparser_tp2.h"
#include "latin1.h"
#include "lexing.h"
#include "regex.h"
#include "tp.h"
#include "tp_lang.h"
#include "util.h"
#include "util_files.h"
#include "var.h"

namespace {

using namespace orvex;

std::string mod_folder_of(const std::string& tp2) {
  const size_t slash = tp2.find_last_of('/');
  return slash == std::string::npos ? "." : tp2.substr(0, slash);
}

// The INCLUDE, REINCLUDE and PATCH_INCLUDE paths of a text that are known before it
// runs, with "*" standing for a patch file.
std::vector<std::string> known_includes(const std::string& text, const std::string& mod_folder) {
  static const regex::Regex include(
      "\\(PATCH_\\)?\\(RE\\)?INCLUDE[ \t\r\n]+[~\"]\\([^~\"]+\\)[~\"]", regex::Case::Sensitive);
  std::vector<std::string> out;
  size_t from = 0;
  while (auto m = include.search(text, from)) {
    std::string path = m->group(text, 3);
    const size_t at = path.find("%MOD_FOLDER%");
    if (at != std::string::npos) path.replace(at, 12, mod_folder);
    for (char& c : path)
      if (c == '\\') c = '/';
    if (path.find('%') == std::string::npos && file_size(path) > 0)
      out.push_back((m->groups[1] ? "*" : "") + path);
    from = m->end();
  }
  return out;
}

// A file to parse: its path, its text and how it is read.
struct Source {
  std::string path;
  std::string text;
  enum class As { Tp2, Actions, Patches } as;
};

// The TP2 (or library of actions) and its known includes, read.
std::vector<Source> sources_of(const std::string& tp2) {
  const std::string mod_folder = mod_folder_of(tp2);
  std::set<std::string> seen;
  std::vector<std::string> queue{tp2};
  std::vector<Source> out;
  while (!queue.empty()) {
    std::string file = queue.back();
    queue.pop_back();
    const bool patches = file.starts_with("*");
    if (patches) file.erase(0, 1);
    if (!seen.insert(upcase(file)).second) continue;
    Source::As as = patches ? Source::As::Patches : Source::As::Actions;
    if (file == tp2 && upcase(file).ends_with(".TP2")) as = Source::As::Tp2;
    out.push_back({file, load_file(file), as});
    for (std::string& next : known_includes(out.back().text, mod_folder)) queue.push_back(std::move(next));
  }
  return out;
}

void parse_sources(const std::vector<Source>& sources) {
  for (const Source& source : sources) {
    ContextScope context(source.path);
    std::vector<tp2::Inlined> inlined;
    switch (source.as) {
      case Source::As::Tp2: dparser::parse_tp2_text(source.text, dc::text_hooks()); break;
      case Source::As::Actions:
        dparser::parse_action_file_text(source.text, dc::text_hooks(), inlined);
        break;
      case Source::As::Patches:
        dparser::parse_patch_file_text(source.text, dc::text_hooks(), inlined);
        break;
    }
  }
}

int survey(const std::string& tp2) {
  try {
    parse_sources(sources_of(tp2));
  } catch (const std::exception& e) {
    std::printf("FAILED %s\n", e.what());
    return 1;
  }
  std::printf("PARSED\n");
  return 0;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int parse_speed(const std::string& tp2, int repeats) {
  const std::vector<Source> sources = sources_of(tp2);
  size_t bytes = 0;
  for (const Source& source : sources) bytes += source.text.size();
  std::vector<double> times;
  for (int k = 0; k < repeats; ++k) {
    auto t0 = std::chrono::steady_clock::now();
    parse_sources(sources);
    times.push_back(seconds_since(t0));
  }
  std::sort(times.begin(), times.end());
  std::fprintf(stderr, "%.6f|%zu\n", times[times.size() / 2], bytes);
  return 0;
}

int calls(int n) {
  const std::string text = format(
      "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~\n"
      "DEFINE_ACTION_FUNCTION add INT_VAR a = 0 b = 0 RET sum BEGIN OUTER_SET sum = a + b END\n"
      "OUTER_SET total = 0\n"
      "OUTER_FOR (i = 0; i < %d; ++i) BEGIN\n"
      "  LAF add INT_VAR a = total b = 1 RET total = sum END\n"
      "END\n",
      n);
  push_context("calls.tp2");
  TpFile tp = dparser::parse_tp2_text(text, dc::text_hooks());
  pop_context();
  Game game = load_null_game({});
  EngineCallbacks callbacks;
  TpRun run{game, callbacks, "calls.tp2", tp, std::nullopt, 0, true};
  start_later_run(run);
  auto t0 = std::chrono::steady_clock::now();
  for (const TpAction& a : tp.components.at(0).actions) run_action(run, a);
  const double elapsed = seconds_since(t0);
  if (find_var("total") != std::to_string(n)) {
    std::printf("wrong total %s\n", find_var("total").value_or("?").c_str());
    return 1;
  }
  std::fprintf(stderr, "%.6f\n", elapsed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "survey") return survey(args[1]);
  if (args.size() == 3 && args[0] == "parse") return parse_speed(args[1], std::atoi(args[2].c_str()));
  if (args.size() == 2 && args[0] == "calls") return calls(std::atoi(args[1].c_str()));
  std::fprintf(stderr, "usage: later_bench survey TP2 | parse FILE REPEATS | calls N\n");
  return 2;
}

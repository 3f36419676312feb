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
//
// later_bench extend FILE N: a loop-heavy function of a real mod, BG2-Fixpack's
// CD_EXTEND-O-MATIC (read from FILE, its lib/functions.tpa), run on N spells of one
// header and three effects, each extended to level 50 (49 headers added by loops that
// read, insert and write); prints "SECONDS|FLOOR_SECONDS" on the error stream: its
// time, and the time of the same reads, inserts and writes done directly in C++.
#include <algorithm>
#include <chrono>
#include <cstdint>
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
#include "tp_patch.h"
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

// A spell of one ability (level 1) with three effects of the given duration.
std::string one_header_spell() {
  std::string spl = "SPL V1  ";
  spl.resize(0x72 + 0x28 + 3 * 0x30, '\0');
  auto put = [&](size_t at, uint32_t v, int width) {
    for (int k = 0; k < width; ++k) spl[at + static_cast<size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xff);
  };
  put(0x64, 0x72, 4);
  put(0x68, 1, 2);
  put(0x6a, 0x72 + 0x28, 4);
  put(0x72 + 0x10, 1, 2);
  put(0x72 + 0x1e, 3, 2);
  put(0x72 + 0x20, 0, 2);
  for (size_t e = 0; e < 3; ++e) put(0x72 + 0x28 + 0x30 * e + 0x0e, 60, 4);
  return spl;
}

uint32_t field(const std::string& b, size_t at, int width) {
  uint32_t v = 0;
  for (int k = 0; k < width; ++k) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + static_cast<size_t>(k)])) << (8 * k);
  return v;
}
void put_field(std::string& b, size_t at, uint32_t v, int width) {
  for (int k = 0; k < width; ++k) b[at + static_cast<size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xff);
}

// The function's work done directly: step_dur 6, level_cap 50, step_size 1.
std::string extend_directly(std::string b) {
  size_t abil_off = field(b, 0x64, 4), abil_num = field(b, 0x68, 2), fx_off = field(b, 0x6a, 4);
  const uint32_t min_lev = field(b, abil_off + 0x10 + 0x28 * (abil_num - 1), 2);
  for (uint32_t index = min_lev + 1; index < 51; ++index) {
    const size_t last = abil_off + 0x28 * (abil_num - 1);
    const std::string abil = b.substr(last, 0x28);
    const size_t fx_num = field(b, last + 0x1e, 2), fx_idx = field(b, last + 0x20, 2);
    const std::string effects = b.substr(fx_off + 0x30 * fx_idx, 0x30 * fx_num);
    b.insert(fx_off + 0x30 * (fx_idx + fx_num), effects);
    for (size_t k = 0; k < fx_num; ++k) {
      const size_t at = fx_off + 0x0e + 0x30 * (fx_idx + fx_num + k);
      if (field(b, at, 4) > 4) put_field(b, at, index * 6, 4);
    }
    b.insert(abil_off + 0x28 * abil_num, abil);
    put_field(b, abil_off + 0x10 + 0x28 * abil_num, index, 2);
    put_field(b, abil_off + 0x20 + 0x28 * abil_num, static_cast<uint32_t>(fx_idx + fx_num), 2);
    ++abil_num;
    fx_off += 0x28;
  }
  put_field(b, 0x68, static_cast<uint32_t>(abil_num), 2);
  put_field(b, 0x6a, static_cast<uint32_t>(fx_off), 4);
  return b;
}

int extend(const std::string& file, int n) {
  const std::string text = load_file(file);
  const size_t start = text.find("DEFINE_PATCH_FUNCTION CD_EXTEND-O-MATIC");
  const size_t end = text.find("\n/////", start);
  if (start == std::string::npos || end == std::string::npos) {
    std::printf("no CD_EXTEND-O-MATIC in %s\n", file.c_str());
    return 1;
  }
  std::vector<tp2::Inlined> inlined;
  push_context(file);
  const std::vector<TpAction> define =
      dparser::parse_action_file_text(text.substr(start, end - start), dc::text_hooks(), inlined);
  const std::vector<TpPatch> call = dparser::parse_patch_file_text(
      "LPF CD_EXTEND-O-MATIC INT_VAR step_dur = 6 level_cap = 50 step_size = 1 END", dc::text_hooks(), inlined);
  pop_context();
  Game game = load_null_game({});
  EngineCallbacks callbacks;
  TpFile tp;
  tp.later = true;
  TpRun run{game, callbacks, "extend.tp2", tp, std::nullopt, 0, true};
  start_later_run(run);
  for (const TpAction& a : define) run_action(run, a);
  PatchRun patching{game, PatchOrder::AsWritten, &run};
  const std::string spell = one_header_spell();
  std::string extended;
  auto t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < n; ++k) extended = apply_patch(patching, spell, call.at(0));
  const double elapsed = seconds_since(t0);
  std::string direct;
  t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < n; ++k) direct = extend_directly(spell);
  const double floor = seconds_since(t0);
  if (extended != direct || field(direct, 0x68, 2) != 50) {
    std::printf("the function and the direct work differ\n");
    return 1;
  }
  std::fprintf(stderr, "%.6f|%.6f\n", elapsed, floor);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "survey") return survey(args[1]);
  if (args.size() == 3 && args[0] == "parse") return parse_speed(args[1], std::atoi(args[2].c_str()));
  if (args.size() == 2 && args[0] == "calls") return calls(std::atoi(args[1].c_str()));
  if (args.size() == 3 && args[0] == "extend") return extend(args[1], std::atoi(args[2].c_str()));
  std::fprintf(stderr, "usage: later_bench survey TP2 | parse FILE REPEATS | calls N | extend FILE N\n");
  return 2;
}

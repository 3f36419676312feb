// The dialogue compiler on real D files: the largest files of the early language
// against the largest files that use the later D forms, compared per byte. The files
// with their sizes, stand-ins and times go to the output stream. Each file
// is parsed and compiled in the program, against stand-ins of the game dialogues it
// changes (made before the clock starts); its translations stand for the table index
// of their number. Prints one line per figure on the error stream:
// NAME|SECONDS|LIMIT, where the later files' limit is the time the early compiler
// takes for as many bytes.
// The game has the symbol tables of IDS_DIR, so that triggers and actions are checked
// as a real game checks them.
// Usage: d_later_bench IDS_DIR EARLY_DIR LATER_DIR FILES REPEATS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dc.h"
#include "dc_compile.h"
#include "dparser.h"
#include "dparser_d.h"
#include "util.h"

namespace {

using namespace orvex;
namespace fs = std::filesystem;

const dparser::TextHooks& hooks() {
  static const dparser::TextHooks kept{
      [](const TraRef& ref) -> StringRef { return TlkIndex{ref.number}; },
      [](const LiteralText&) {},
      [](Strref, const StringRef&) {},
  };
  return kept;
}

// A dialogue of the game with as many states as the files name: 1000, each with two transitions that
// have a trigger and an action.
constexpr int stand_in_states = 1000;
Dialogue stand_in(const std::string& name) {
  Dialogue d;
  d.name = name;
  for (int i = 0; i < stand_in_states; ++i) {
    std::vector<Transition> transitions;
    for (int j = 0; j < 2; ++j) {
      Transition t = make_transition(Exit{});
      t.trigger = "True()";
      t.action = "NoAction()";
      transitions.push_back(t);
    }
    d.states.push_back(make_state(TlkIndex{i}, std::to_string(i), std::move(transitions)));
  }
  return d;
}

Game& the_ids_game() {
  static Game game;
  return game;
}

struct Compilation {
  fs::path file;
  std::string text;
  std::vector<std::string> stand_ins;
};

// Parses and compiles the text, the dialogues of the game that the file names entered
// first as stand-ins; returns the seconds of the parse and the compilation (the
// writing of the DLG bytes included).
double compile(const Compilation& c, const std::string& text) {
  reset_contexts();
  reset_d_parser_state();
  reset_compiler_state();
  dc::reset();
  for (const std::string& name : c.stand_ins) enter_dialogue(compiler_state().dialogue_table, name, stand_in(name));
  Game& game = the_ids_game();
  push_context(c.file.string());
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<DAction> actions = parse_d_text(game, text, hooks());
  process_d_actions(game, std::move(actions));
  for (Dialogue& d : compiler_state().dialogue_table.dialogues) marshal_dlg(d);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The stand-ins the file needs, learnt from the compiler's reports of missing
// dialogues; nothing when it fails otherwise.
std::optional<Compilation> prepared(const fs::path& file) {
  Compilation c{file, load_file(file.string()), {}};
  for (int round = 0; round < 500; ++round) {
    try {
      compile(c, c.text);
      return c;
    } catch (const NotFound& e) {
      const std::string message = e.what();
      const std::string head = "resource [";
      const std::string tail = ".DLG] not found";
      if (message.rfind(head, 0) != 0 || message.size() <= head.size() + tail.size()) return std::nullopt;
      c.stand_ins.push_back(message.substr(head.size(), message.size() - head.size() - tail.size()));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool uses_later_forms(const std::string& text) {
  for (const char* word : {"ADD_TRANS_ACTION", "ALTER_TRANS", "REPLACE_TRANS_", "I_C_T2", "I_C_T3",
                           "INTERJECT_COPY_TRANS2", "INTERJECT_COPY_TRANS3", "BRANCH", "APPEND_EARLY",
                           "IF_FILE_EXISTS", "SAFE", "_TEXT_REGEXP", "DO 0", "DO 1"})
    if (text.find(word) != std::string::npos) return true;
  return false;
}

// The `count` largest D files below dir that compile, of the early language or of
// the later one.
std::vector<Compilation> largest(const fs::path& dir, bool later, size_t count) {
  std::vector<std::pair<uintmax_t, fs::path>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    if (ext != ".d" && ext != ".D") continue;
    files.emplace_back(entry.file_size(), entry.path());
  }
  std::sort(files.rbegin(), files.rend());
  std::vector<Compilation> out;
  for (const auto& [size, path] : files) {
    if (out.size() == count) break;
    if (uses_later_forms(load_file(path.string())) != later) continue;
    if (auto c = prepared(path)) out.push_back(std::move(*c));
  }
  return out;
}

// The median time of the files, less what the stand-ins cost by themselves (a file
// without text compiled against them): the game's dialogues are as large as the game
// makes them, whatever the D file.
double seconds_of(const std::vector<Compilation>& files, int repeats) {
  std::vector<double> times;
  for (int r = 0; r < repeats; ++r) {
    double t = 0;
    for (const Compilation& c : files) t += std::max(0.0, compile(c, c.text) - compile(c, ""));
    times.push_back(t);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

size_t bytes_of(const std::vector<Compilation>& files) {
  size_t n = 0;
  for (const Compilation& c : files) n += c.text.size();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: d_later_bench IDS_DIR EARLY_DIR LATER_DIR FILES REPEATS\n");
    return 2;
  }
  the_ids_game().search_dirs = {argv[1]};
  const size_t count = static_cast<size_t>(std::atoi(argv[4]));
  const int repeats = std::atoi(argv[5]);
  const std::vector<Compilation> early = largest(argv[2], false, count);
  const std::vector<Compilation> later = largest(argv[3], true, count);
  if (early.empty() || later.empty()) {
    std::fprintf(stderr, "no D files to compile\n");
    return 1;
  }
  const double early_seconds = seconds_of(early, repeats);
  const double later_seconds = seconds_of(later, repeats);
  const double early_per_byte = early_seconds / static_cast<double>(bytes_of(early));
  for (const auto* set : {&early, &later})
    for (const Compilation& c : *set)
      std::fprintf(stdout, "%s: %zu bytes, %zu stand-ins, %f s\n", c.file.string().c_str(), c.text.size(),
                   c.stand_ins.size(), seconds_of({c}, repeats));
  std::fprintf(stderr, "compile D, early forms: %zu files, %zu KB|%f|%f\n", early.size(), bytes_of(early) / 1024,
               early_seconds, early_seconds);
  std::fprintf(stderr, "compile D, later forms: %zu files, %zu KB|%f|%f\n", later.size(), bytes_of(later) / 1024,
               later_seconds, early_per_byte * static_cast<double>(bytes_of(later)));
  return 0;
}

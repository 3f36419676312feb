/*
 * Works out which resources and dialogues a mod needs from a game, without installing it, and
 * writes a game folder with stubs of them. mod_reads parses the TP2 and walks its actions; INCLUDE
 * files lead to more actions, and D files from COMPILE feed a DialogueNames, which counts the
 * states a dialogue must have. write_stub_game turns the resulting ModReads into archives, with
 * IDS files from the corpus and otherwise near-empty contents. The parsers share global contexts,
 * so one file is parsed to its end before its contents are walked.
 */
#include "support_mods.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include <gtest/gtest.h>

#include "arch.h"
#include "dparser.h"
#include "dparser_d.h"
#include "dparser_tp2.h"
#include "lexing.h"
#include "load.h"
#include "support_corpus.h"
#include "support_game.h"
#include "util.h"
#include "util_files.h"

namespace orvex::test {

namespace fs = std::filesystem;

fs::path mods_dir() { return test::corpus_dir().parent_path() / "mods"; }

std::vector<Mod> find_mods() {
  std::vector<Mod> mods;
  if (!fs::is_directory(mods_dir())) return mods;
  for (const auto& entry : fs::directory_iterator(mods_dir())) {
    if (!entry.is_directory()) continue;
    // A folder without a TP2 file is no mod and is skipped; if there are several, the first in the
    // list is taken.
    const std::vector<fs::path> tp2s = test::files_with_extensions(entry.path(), {".TP2"});
    if (tp2s.empty()) continue;
    mods.push_back({entry.path().filename().string(), entry.path(),
                    fs::relative(tp2s.front(), entry.path()).string()});
  }
  // directory_iterator promises no order, so sorting by name makes the list repeatable.
  std::sort(mods.begin(), mods.end(), [](const Mod& a, const Mod& b) { return a.name < b.name; });
  return mods;
}

namespace {

// The dialogues that D actions name, with the highest state number named, less the
// ones they create.
class DialogueNames {
 public:
  // Records the dialogue and how many states it needs for the label to exist. A numeric label n
  // needs n + 1 states: label 4 raises the count to 5, and a later label 2 leaves it there. With
  // an empty, negative or non-numeric label the dialogue still gets at least one state.
  void name(const std::string& dialogue, const std::string& label = {}) {
    int& states = states_[upcase(dialogue)];
    if (auto n = parse_integer(label); n && *n >= 0) states = std::max(states, *n + 1);
    states = std::max(states, 1);
  }
  void begun(const std::string& dialogue) { begun_.insert(upcase(dialogue)); }

  void transitions(const std::vector<Transition>& list) {
    for (const Transition& t : list) {
      if (const auto* to = std::get_if<ToLabel>(&t.target)) name(to->dialogue, to->label);
      if (const auto* copy = std::get_if<CopyTrans>(&t.target)) name(copy->dialogue, copy->label);
    }
  }
  void states(const std::vector<DialogueState>& list) {
    for (const DialogueState& s : list) transitions(s.transitions);
  }

  // Records what an action needs of the game: the dialogues and states it changes must exist
  // there, while states it brings along add only the targets of their transitions. The two regexp
  // forms name no single dialogue and record nothing.
  void action(const DAction& a) {
    std::visit(Overloaded{
                   [&](const d::Begin& b) {
                     begun(b.dialogue.name);
                     states(b.dialogue.states);
                   },
                   [&](const d::Append& x) {
                     name(x.name);
                     states(x.states);
                   },
                   [&](const d::ExtendBottom& x) { extend(x.name, x.labels, x.transitions); },
                   [&](const d::ExtendTop& x) { extend(x.name, x.labels, x.transitions); },
                   [&](const d::Replace& x) {
                     // The states to replace are found by their labels, so these labels count as
                     // states of the game, unlike the labels of appended states.
                     for (const DialogueState& s : x.states) name(x.name, s.label);
                     states(x.states);
                   },
                   [&](const d::ReplaceSay& x) { name(x.name, x.label); },
                   [&](const d::AddTransTrigger& x) { labels(x.name, x.labels); },
                   [&](const d::ReplaceStateTrigger& x) { labels(x.name, x.labels); },
                   [&](const d::AddStateTrigger& x) { labels(x.name, x.labels); },
                   [&](const d::SetWeight& x) { name(x.name, x.label); },
                   [&](const d::Chain2& x) {
                     name(x.first_name, x.first_label);
                     name(x.second_name, x.second_label);
                   },
                   [&](const d::ReplaceActionText& x) { name(x.name); },
                   [&](const d::ReplaceTriggerText& x) { name(x.name); },
                   [&](const d::Chain& x) {
                     const ChainBlock& block = x.block;
                     // A CHAIN's own label is new; an interjection's is a state of the game.
                     name(block.dialogue, block.interject_var ? block.label : std::string());
                     for (const ChainEntry& e : block.entries) name(e.speaker);
                     transitions(block.ending);
                   },
                   [&](const d::AppendEarly& x) {
                     name(x.name);
                     states(x.states);
                   },
                   [&](const d::ReplaceActionTextRegexp&) {},
                   [&](const d::ReplaceTriggerTextRegexp&) {},
                   [&](const d::AddTransAction& x) { labels(x.where.name, x.where.labels); },
                   [&](const d::ReplaceTransAction& x) { labels(x.where.name, x.where.labels); },
                   [&](const d::ReplaceTransTrigger& x) { labels(x.where.name, x.where.labels); },
                   [&](const d::AlterTrans& x) {
                     labels(x.where.name, x.where.labels);
                     transitions({x.values});
                   },
               },
               a);
  }

  // Created dialogues are taken out here and not while recording, because a BEGIN may come after
  // actions that already name its dialogue.
  std::vector<std::pair<std::string, int>> of_the_game() const {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& [dialogue, count] : states_)
      if (!begun_.count(dialogue)) out.emplace_back(dialogue, count);
    return out;
  }

 private:
  void labels(const std::string& dialogue, const std::vector<std::string>& list) {
    for (const std::string& l : list) name(dialogue, l);
  }
  void extend(const std::string& dialogue, const std::vector<std::string>& list,
              const std::vector<Transition>& trans) {
    labels(dialogue, list);
    transitions(trans);
  }
  // States needed, by upper-case dialogue name: the highest state number plus one, and at least 1.
  std::map<std::string, int> states_;
  std::set<std::string> begun_;
};

// String references are kept as written: only the names they stand beside matter here.
const dparser::TextHooks& hooks() {
  static const dparser::TextHooks kept{
      [](const TraRef& ref) -> StringRef { return ref; },
      [](const LiteralText&) {},
      [](Strref, const StringRef&) {},
  };
  return kept;
}

// Parses the file in a context of its own (a failure leaves none behind either).
template <class F>
auto parse_quietly(const std::string& path, F&& parse) -> decltype(parse(std::string_view{})) {
  reset_contexts();
  const std::string text = test::read_bytes(path);
  push_context(path);
  // The capture keeps the parser's messages out of the test output. googletest allows one stdout
  // capture at a time, so both ways out must end it, and parse must not call parse_quietly again.
  testing::internal::CaptureStdout();
  try {
    auto result = parse(std::string_view(text));
    testing::internal::GetCapturedStdout();
    reset_contexts();
    return result;
  } catch (...) {
    testing::internal::GetCapturedStdout();
    reset_contexts();
    throw;
  }
}

// Walks one mod and gathers what it reads. Results pile up in the members, so an instance serves
// one collect(). The mod is held by reference and must outlive the collector.
class ReadsCollector {
 public:
  explicit ReadsCollector(const Mod& mod) : mod_(mod) {}

  ModReads collect() {
    const std::string tp2 = path_of(mod_.tp2);
    // A TP2 that does not parse is listed as unreadable and does not fail the caller; whatever was
    // gathered until then is kept.
    try {
      TpFile tp = parse_quietly(tp2, [](std::string_view t) { return dparser::parse_tp2_text(t, hooks()); });
      reads_.backup = tp.backup;
      // Always blocks sit among the flags and not in a component, so they are walked separately.
      for (const TpFlag& flag : tp.flags)
        if (const auto* always = std::get_if<tp2::Always>(&flag)) actions(always->actions);
      for (const TpComponent& c : tp.components) actions(c.actions);
    } catch (const std::exception&) {
      reads_.unreadable.push_back(mod_.tp2);
    }
    reads_.dialogue_states = dialogues_.of_the_game();
    return reads_;
  }

 private:
  // A file named by the TP2 (relative to the game folder, "\\" or "/", any case).
  std::string path_of(const std::string& relative) const {
    return arch::resolve_path(mod_.root.string() + "/" + relative);
  }

  void resource(const std::string& name) { reads_.resources.insert(upcase(name)); }

  void actions(const std::vector<TpAction>& list) {
    for (const TpAction& a : list) std::visit([&](const auto& node) { action(node); }, a.node);
  }

  // The statements of the later language are walked into: bodies, cases, functions and
  // the files they INCLUDE (whose paths name no variable but MOD_FOLDER).
  template <class Node>
  void action(const Node& node) {
    // Only copies from the game read a resource by name. A regexp names no single file, and a
    // source with % depends on a variable whose value is not known here.
    if constexpr (std::is_same_v<Node, tp2::Copy>) {
      if (node.spec.from_game && !node.spec.regexp)
        for (const CopyPair& p : node.spec.pairs)
          if (p.source.find('%') == std::string::npos) resource(p.source);
    } else if constexpr (std::is_same_v<Node, tp2::CopyRandom>) {
      for (const std::string& f : node.files) resource(f);
    } else if constexpr (std::is_same_v<Node, tp2::ExtendTop> || std::is_same_v<Node, tp2::ExtendBottom>) {
      if (!node.regexp) resource(node.target);
    } else if constexpr (std::is_same_v<Node, tp2::Append> || std::is_same_v<Node, tp2::AppendCol>) {
      resource(node.file);
    } else if constexpr (std::is_same_v<Node, tp2::Compile>) {
      for (const std::string& f : node.files) compiled(f);
    } else if constexpr (std::is_same_v<Node, tp2::ActionIf>) {
      // The condition is not evaluated, so both branches count.
      actions(node.then_actions);
      actions(node.else_actions);
    } else if constexpr (std::is_same_v<Node, tp2::DefineFunction>) {
      // The body counts where the function is defined, whether or not anything calls it.
      actions(node.function->actions);
    } else if constexpr (std::is_same_v<Node, tp2::Include>) {
      for (const tp2::Text& file : node.files) included(file.text);
    } else {
      // Other nodes are probed by their members: requires checks that the member exists, the inner
      // test that it is a list of actions and not something else of the same name. A node that
      // fits no probe adds nothing.
      if constexpr (requires { node.body; })
        if constexpr (std::is_same_v<std::decay_t<decltype(node.body)>, std::vector<TpAction>>)
          actions(node.body);
      // A node with such an init must also have step, or this does not compile; in the same way
      // otherwise goes with cases below.
      if constexpr (requires { node.init; })
        if constexpr (std::is_same_v<std::decay_t<decltype(node.init)>, std::vector<TpAction>>) {
          actions(node.init);
          actions(node.step);
        }
      if constexpr (requires { node.otherwise; })
        if constexpr (std::is_same_v<std::decay_t<decltype(node.otherwise)>, std::vector<TpAction>>) {
          actions(node.otherwise);
          for (const auto& c : node.cases) actions(c.body);
        }
    }
  }

  // name is a copy because the folder is put into it. For a TP2 at mymod/setup.tp2,
  // %MOD_FOLDER%/lib/a.tpa becomes mymod/lib/a.tpa; for a TP2 without a folder it becomes
  // ./lib/a.tpa.
  void included(std::string name) {
    const std::string folder = fs::path(mod_.tp2).parent_path().string();
    for (size_t at; (at = name.find("%MOD_FOLDER%")) != std::string::npos;)
      name.replace(at, 12, folder.empty() ? "." : folder);
    // A name that still holds % cannot be resolved. The others are marked as seen before they are
    // parsed, which ends the recursion when files include each other.
    if (name.find('%') != std::string::npos || !seen_includes_.insert(upcase(name)).second) return;
    const std::string path = path_of(name);
    // An absent file is passed over and not listed as unreadable.
    if (!fs::is_regular_file(path)) return;
    try {
      std::vector<tp2::Inlined> inlined;
      // The parse has returned before actions() walks its result, so a nested INCLUDE starts its
      // capture after this one has ended.
      actions(parse_quietly(path, [&](std::string_view t) {
        return dparser::parse_action_file_text(t, hooks(), inlined);
      }));
    } catch (const std::exception&) {
      reads_.unreadable.push_back(name);
    }
  }

  void compiled(const std::string& name) {
    const std::string path = path_of(name);
    // A folder stands for the files directly in it; its subfolders are not entered.
    if (fs::is_directory(path)) {
      for (const auto& entry : fs::directory_iterator(path))
        if (entry.is_regular_file()) compiled(name + "/" + entry.path().filename().string());
      return;
    }
    if (upcase(split_resource_name(path).second) != "D") return;
    // Keeps parser state left by an earlier D file from reaching this one.
    reset_d_parser_state();
    try {
      Game no_game;
      // If the parse throws, none of this file's actions are recorded.
      for (const DAction& a :
           parse_quietly(path, [&](std::string_view t) { return parse_d_text(no_game, t, hooks()); }))
        dialogues_.action(a);
    } catch (const std::exception&) {
      reads_.unreadable.push_back(name);
    }
  }

  const Mod& mod_;
  ModReads reads_;
  DialogueNames dialogues_;
  std::set<std::string> seen_includes_;
};

// ---- Stubs ----------------------------------------------------------------------

std::string zeros(size_t n) { return std::string(n, '\0'); }

// A header of `size` bytes with the signature and the given offset fields pointing
// past the header (every count 0), so that readers find empty tables.
std::string header(std::string_view signature, size_t size, std::initializer_list<size_t> offsets) {
  // For ITM the result is 0x72 bytes long, and its fields at 0x64 and 0x6A both hold 0x72, the end
  // of the data. An offset must leave room for its 4 bytes within size.
  std::string out = test::padded(signature, size);
  for (size_t at : offsets) out.replace(at, 4, test::le32(static_cast<int64_t>(size)));
  return out;
}

// A dialogue of `states` states, each saying string 0 and ending the talk.
std::string dialogue_stub(int states) {
  const size_t n = static_cast<size_t>(states);
  const size_t state_table = 52;
  const size_t transition_table = state_table + 16 * n;
  const size_t end = transition_table + 32 * n;
  std::string out = "DLG V1.0";
  out += test::le32(states) + test::le32(static_cast<int64_t>(state_table));
  out += test::le32(states) + test::le32(static_cast<int64_t>(transition_table));
  for (int i = 0; i < 4; ++i) out += test::le32(static_cast<int64_t>(end)) + test::le32(0);
  out += test::le32(0);  // flags
  // State i leads to transition i and no other, so both tables have the same number of records.
  for (size_t i = 0; i < n; ++i)
    out += test::le32(0) + test::le32(static_cast<int64_t>(i)) + test::le32(1) + test::le32(-1);
  for (size_t i = 0; i < n; ++i)
    out += test::le32(8) + test::le32(-1) + test::le32(-1) + test::le32(-1) +
           test::le32(-1) + zeros(8) + test::le32(0);
  return out;
}

std::string table_stub(const std::string& name) {
  if (name == "PDIALOG")
    return "2DA V1.0\n***\n       POST      JOIN      DREAM     25POST    25JOIN    25DREAM\n"
           "IMOEN2  IMOEN2P   IMOEN2J   IMOEN2D   IMOEN25P  IMOEN25J  IMOEN25D\n";
  if (name == "INTERDIA") return "2DA V1.0\n***\n       FILE      25FILE\nIMOEN2  BIMOEN2   BIMOEN25\n";
  return "2DA V1.0\n0\n       VALUE\nROW     0\n";
}

// Extensions are matched in upper case; one without a branch gets 256 zero bytes.
std::string stub(const std::string& name, const std::string& ext) {
  if (ext == "BCS") return "SC\nSC\n";
  if (ext == "2DA") return table_stub(name);
  if (ext == "IDS") return "IDS V1.0\n";
  if (ext == "DLG") return dialogue_stub(1);
  if (ext == "ITM") return header("ITM V1  ", 0x72, {0x64, 0x6A});
  if (ext == "SPL") return header("SPL V1  ", 0x72, {0x64, 0x6A});
  if (ext == "CRE") return header("CRE V1.0", 0x2D4, {0x2A0, 0x2A8, 0x2B0, 0x2B8, 0x2BC, 0x2C4});
  if (ext == "ARE") return header("AREAV1.0", 0x11C, {});
  if (ext == "STO") return header("STORV1.0", 0x9C, {});
  return zeros(0x100);
}

// Whether a name the mod reads can be a resource of the index (later mods name paths
// and variables' values there too).
bool is_resource_name(const std::string& name, const std::string& ext) {
  // MYMOD/SWORD is turned down here for its slash. An extension without a type code is turned down
  // below, where type_code throws invalid_argument.
  if (name.empty() || name.size() > 8 || name.find_first_of("/\\.") != std::string::npos) return false;
  try {
    test::type_code(ext);
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

}  // namespace

ModReads mod_reads(const Mod& mod) { return ReadsCollector(mod).collect(); }

void write_stub_game(const std::string& dir, const ModReads& reads) {
  test::FixtureArchive base{"data\\Default.bif", "data/Default.bif", {}, false, 8192};
  test::FixtureArchive expansion{"data\\25Dialog.bif", "data/25Dialog.bif", {}, false, 8192};
  std::set<std::string> present;
  // The first entry under a name wins, so the order of the calls matters: the corpus IDS files and
  // the dialogues with counted states go in before the generic stubs, which may have the same
  // names.
  const auto add = [&](test::FixtureArchive& archive, const std::string& name,
                       const std::string& ext, std::string data) {
    if (present.insert(name + "." + ext).second) archive.resources.push_back({name, ext, std::move(data)});
  };
  for (const fs::path& ids : test::files_with_extensions(test::corpus_dir() / "ids" / "bg2", {".IDS"}))
    add(base, upcase(ids.stem().string()), "IDS", test::read_bytes(ids.string()));
  for (const auto& [dialogue, states] : reads.dialogue_states)
    add(expansion, dialogue, "DLG", dialogue_stub(states));
  add(expansion, "PDIALOG", "2DA", table_stub("PDIALOG"));
  add(expansion, "INTERDIA", "2DA", table_stub("INTERDIA"));
  for (const std::string& file : reads.resources) {
    auto [name, ext] = split_resource_name(file);
    if (is_resource_name(name, ext)) add(base, name, ext, stub(name, ext));
  }
  test::FixtureGame game;
  game.archives = {base, expansion};
  // The dialogue stubs say string 0, so one entry is enough for them.
  game.male = {test::TlkEntryLayout{7, "", 0, 0, "<NO TEXT>"}};
  game.key_file = "CHITIN.KEY";
  test::write_game(dir, game);
  // The folders of an installed game that mods copy into.
  for (const char* folder : {"override", "portraits", "sounds", "music", "scripts", "characters"})
    fs::create_directories(fs::path(dir) / folder);
  // backup stays empty when the TP2 could not be parsed.
  if (!reads.backup.empty()) fs::create_directories(arch::resolve_path(dir + "/" + reads.backup));
}

GameFiles game_files(const std::string& dir, const std::set<std::string>& left_out) {
  GameFiles files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), dir).string();
    // The first part of the path is compared in upper case, so left_out must hold upper-case
    // names. Override/x.itm gives OVERRIDE; a file at the top gives its whole name, because find
    // returns npos.
    if (left_out.count(upcase(relative.substr(0, relative.find('/'))))) continue;
    files[relative] = test::read_bytes(entry.path().string());
  }
  return files;
}

std::vector<std::pair<std::string, int>> game_dialogues_named(const std::vector<DAction>& actions) {
  // One collector takes the whole list, so a BEGIN in one action hides that dialogue even if other
  // actions name it.
  DialogueNames names;
  for (const DAction& a : actions) names.action(a);
  return names.of_the_game();
}

}  // namespace orvex::test

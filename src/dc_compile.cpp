/*
 * Compiles parsed D actions into dialogues and writes the results as DLG files. Actions wait in
 * one process-wide state until process_d_actions takes a list through fixed phases: BEGIN
 * dialogues enter the table, the other dialogues that actions name are loaded, COPY_TRANS is
 * expanded, the actions are applied in order, and last of all texts become string indices and
 * labels become state numbers. The phases meet in the dialogue table, which pairs each dialogue
 * with its upper-case name, an index of its labels and a count of replacement growth. States are
 * only appended or overwritten in place, so a state number stays valid once given. Labels may
 * point forward, because the links are resolved only after every action has run.
 */
#include "dc_compile.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "dc.h"
#include "key.h"
#include "regex.h"
#include "stats.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

namespace {

// The one state of the process, built at the first call. The reset functions assign into it rather
// than replace it, so a reference to it stays good across a reset, although what it holds does
// not.
CompilerState& mutable_state() {
  static CompilerState state;
  return state;
}

DialogueTable& table() { return mutable_state().dialogue_table; }

// ---- Label index --------------------------------------------------------------
// Every dialogue of the table keeps the state numbers of each label, so that
// resolving a label costs the same whatever the size of the dialogue.

void index_label(DialogueTable& t, size_t slot, const std::string& label, int32_t state) {
  // A label used by several states gets several numbers here on purpose: resolve_label needs the
  // full list to report an ambiguous label instead of quietly picking one.
  t.label_positions[slot][label].push_back(state);
}

// Takes out only this state's number, so another state with the same label keeps its own. An
// unknown label is no error, and a label left without states goes from the map.
void unindex_label(DialogueTable& t, size_t slot, const std::string& label, int32_t state) {
  auto& positions = t.label_positions[slot];
  auto it = positions.find(label);
  if (it == positions.end()) return;
  auto& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), state), list.end());
  if (list.empty()) positions.erase(it);
}

// For callers that need the slot itself, to reach the label index or the growth count beside the
// dialogue. The name is a view without a closing zero, so the message prints it by its length.
size_t slot_of(std::string_view name) {
  auto slot = find_dialogue(table(), name);
  if (!slot) throw NotFound(format("dialogue [%.*s] not loaded", static_cast<int>(name.size()), name.data()));
  return *slot;
}

std::string as_string(std::string_view s) { return std::string(s); }

// ---- Phase 2: the dialogues that actions name ---------------------------------

Dialogue load_game_dialogue(Game& game, const std::string& name) {
  // Loading does not enter the dialogue in the table. load_named_dialogues enters it, which means
  // it will be saved; copy_source keeps it aside as something only read.
  auto [contents, source] = load_resource(game, SearchDirs::Include, name, "DLG");
  return load_dlg(name, contents);
}

// Lists what must be in the table before an action is applied; a name may come twice, since the
// caller looks in the table before each load. BEGIN gives none because its dialogue is already
// entered. The two regexp actions give the names that find_matching_dialogues stored, so that has
// to run first. There is no catch-all case, so a new kind of action does not build until it is
// handled here.
std::vector<std::string> named_dialogues(const DAction& action) {
  return std::visit(
      Overloaded{
          [](const d::Begin&) { return std::vector<std::string>{}; },
          [](const d::Append& a) { return std::vector<std::string>{a.name}; },
          [](const d::ExtendBottom& a) { return std::vector<std::string>{a.name}; },
          [](const d::ExtendTop& a) { return std::vector<std::string>{a.name}; },
          [](const d::Replace& a) { return std::vector<std::string>{a.name}; },
          [](const d::ReplaceSay& a) { return std::vector<std::string>{a.name}; },
          [](const d::AddTransTrigger& a) { return std::vector<std::string>{a.name}; },
          [](const d::ReplaceStateTrigger& a) { return std::vector<std::string>{a.name}; },
          [](const d::AddStateTrigger& a) { return std::vector<std::string>{a.name}; },
          [](const d::SetWeight& a) { return std::vector<std::string>{a.name}; },
          [](const d::Chain2& a) {
            // The speakers get new states, so their dialogues must be loaded. The dialogue the
            // chain leads to at its end is only a link target and is left out; if nothing else
            // loads it, its label has to be a number.
            std::vector<std::string> names{a.first_name};
            for (const auto& line : a.lines) names.push_back(line.speaker);
            return names;
          },
          [](const d::ReplaceActionText& a) { return std::vector<std::string>{a.name}; },
          [](const d::ReplaceTriggerText& a) { return std::vector<std::string>{a.name}; },
          [](const d::Chain& a) {
            // The chain's own dialogue is needed as well as the speakers: an interjection extends
            // a state in it, even when no line is spoken from it.
            std::vector<std::string> names{a.block.dialogue};
            for (const auto& entry : a.block.entries) names.push_back(entry.speaker);
            return names;
          },
          [](const d::AppendEarly& a) { return std::vector<std::string>{a.name}; },
          [](const d::ReplaceActionTextRegexp& a) { return a.names; },
          [](const d::ReplaceTriggerTextRegexp& a) { return a.names; },
          [](const d::AddTransAction& a) { return std::vector<std::string>{a.where.name}; },
          [](const d::ReplaceTransAction& a) { return std::vector<std::string>{a.where.name}; },
          [](const d::ReplaceTransTrigger& a) { return std::vector<std::string>{a.where.name}; },
          [](const d::AlterTrans& a) { return std::vector<std::string>{a.where.name}; },
      },
      action);
}

// The dialogues of the game and of the table whose names the pattern finds
// (case-insensitive), each once, the game's in the order of its index.
std::vector<std::string> dialogues_matching(const Game& game, const std::string& pattern) {
  const regex::Regex re(pattern, regex::Case::Insensitive);
  std::vector<std::string> names;
  std::unordered_map<std::string, bool> seen;
  // The pattern is tried first and the upper-case name decides whether it is new, so a dialogue
  // found both in the game's index and in the table is listed once, in the spelling met first.
  auto add = [&](const std::string& name) {
    if (re.found_in(name) && seen.emplace(upcase(name), true).second) names.push_back(name);
  };
  // If the key code knows no type for DLG, no resource of the game is considered and only the
  // names in the table can match.
  const std::optional<int> dlg = key::find_type_of_ext("DLG");
  for (const KeyResourceEntry& r : game.key.resources)
    if (dlg && r.type == *dlg) add(r.name);
  // Adds the dialogues made by BEGIN, which the game's index need not list.
  for (const std::string& name : table().names) add(name);
  return names;
}

// Stores the matches in the actions themselves; loading and applying both read that list, so both
// work on the same dialogues. It runs after the BEGIN dialogues are entered so that patterns can
// find them.
void find_matching_dialogues(const Game& game, std::vector<DAction>& actions) {
  for (auto& action : actions) {
    if (auto* a = std::get_if<d::ReplaceActionTextRegexp>(&action)) a->names = dialogues_matching(game, a->name_pattern);
    if (auto* a = std::get_if<d::ReplaceTriggerTextRegexp>(&action)) a->names = dialogues_matching(game, a->name_pattern);
  }
}

void enter_begun_dialogues(std::vector<DAction>& actions) {
  for (auto& action : actions) {
    auto* begin = std::get_if<d::Begin>(&action);
    if (!begin) continue;
    const std::string& name = begin->dialogue.name;
    // Only the table is asked, not the game. A BEGIN with the name of a game dialogue is therefore
    // accepted, and since its name is then taken, load_named_dialogues does not load the game's
    // one. A second BEGIN of the same name stops the compilation.
    if (find_dialogue(table(), name)) {
      log_and_print("BEGIN %s when %s is already loaded/created\n", name.c_str(), name.c_str());
      log_and_print("(you should say BEGIN %s exactly once and before APPEND %s, etc.)\n",
                    name.c_str(), name.c_str());
      throw Failure("invalid D file");
    }
    log_or_print("Adding %s to internal list of available DLGs\n", name.c_str());
    // The table takes the states; the action keeps the name for the later phases.
    Dialogue dialogue = std::move(begin->dialogue);
    // The move above left the action's name unspecified, so it is put back. The next call also
    // depends on this: it takes the name from the action, because the dialogue's own copy is moved
    // away in that same call.
    begin->dialogue.name = dialogue.name;
    enter_dialogue(table(), begin->dialogue.name, std::move(dialogue));
  }
}

void load_named_dialogues(Game& game, const std::vector<DAction>& actions) {
  // Each dialogue is loaded once, at the first action that names it, and later mentions find it in
  // the table. All are in before the first action is applied, since applying looks dialogues up
  // and fails with NotFound instead of loading.
  for (const auto& action : actions)
    for (const auto& name : named_dialogues(action))
      if (!find_dialogue(table(), name)) enter_dialogue(table(), name, load_game_dialogue(game, name));
}

// ---- Phase 3: COPY_TRANS --------------------------------------------------------

// Dialogues that COPY_TRANS read from the game without entering them in the table.
using LoadedDialogues = std::unordered_map<std::string, Dialogue>;

// The table comes first, so a copy sees the states of BEGIN and APPEND_EARLY. A dialogue that is
// merely read goes into the side cache, because everything in the table is written out by
// save_dialogue_table. The reference returned survives later additions to the cache, as an
// unordered_map does not move its elements.
const Dialogue& copy_source(Game& game, LoadedDialogues& loaded, const std::string& name) {
  if (auto slot = find_dialogue(table(), name)) return table().dialogues[*slot];
  std::string key = upcase(name);
  auto it = loaded.find(key);
  if (it == loaded.end()) it = loaded.emplace(key, load_game_dialogue(game, name)).first;
  return it->second;
}

// Puts the source state's transitions in the place of each COPY_TRANS and keeps the rest in order:
// a list of A, COPY_TRANS of a state with X and Y, then B becomes A, X, Y, B. A source state
// without transitions makes the COPY_TRANS vanish.
std::vector<Transition> expand_copy_trans(Game& game, LoadedDialogues& loaded,
                                          std::vector<Transition> transitions) {
  std::vector<Transition> result;
  result.reserve(transitions.size());
  for (auto& transition : transitions) {
    const auto* copy = std::get_if<CopyTrans>(&transition.target);
    if (!copy) {
      result.push_back(std::move(transition));
      continue;
    }
    try {
      // For a source that is not in the table only a number works as a label: "7" gives 7, while a
      // name fails even if the game's file is there to be read.
      int32_t number = resolve_label(copy->dialogue, copy->label);
      const Dialogue& source = copy_source(game, loaded, copy->dialogue);
      int count = static_cast<int>(source.states.size());
      if (number < 0 || number >= count) {
        log_and_print("ERROR: COPY_TRANS %s state #%d out of range 0-%d, SKIPPED\n",
                      copy->dialogue.c_str(), number, count);
        throw Failure("COPY_TRANS out of range");
      }
      for (const auto& t : source.states[static_cast<size_t>(number)].transitions)
        result.push_back(copy_transition(t));
    } catch (const std::exception&) {
      // Adds the context to the log and passes the original exception on, so callers still see its
      // own type and message.
      log_and_print("ERROR: Cannot process COPY_TRANS\n");
      throw;
    }
  }
  return result;
}

void expand_in_states(Game& game, LoadedDialogues& loaded, std::vector<DialogueState>& states) {
  for (auto& state : states)
    state.transitions = expand_copy_trans(game, loaded, std::move(state.transitions));
}

// APPEND_EARLY: the states join their dialogue before any COPY_TRANS is expanded, and
// their own COPY_TRANS are expanded once all of them are in.
void append_early(Game& game, std::vector<DAction>& actions) {
  std::vector<std::pair<std::string, size_t>> appended;  // (dialogue, first new state)
  for (auto& action : actions) {
    auto* a = std::get_if<d::AppendEarly>(&action);
    if (!a) continue;
    // The size before the states are added is the number of the first new one. It is remembered
    // because the second pass must leave the states already there alone.
    appended.emplace_back(a->name, get_dialogue(table(), a->name).states.size());
    for (auto& state : a->states) add_state(a->name, std::move(state));
    a->states.clear();
  }
  LoadedDialogues loaded;
  for (size_t k = 0; k < appended.size(); ++k) {
    auto& states = get_dialogue(table(), appended[k].first).states;
    // A later APPEND_EARLY of the same dialogue ends this one's states.
    size_t end = states.size();
    // Keeps each new state to one expansion. With 10 states at the start, a first APPEND_EARLY of
    // 3 begins at 10 and a second of 2 begins at 13, so the first covers 10 to 12 and the second
    // 13 to 14. Names are compared in upper case, as the table does.
    for (size_t later = k + 1; later < appended.size(); ++later)
      if (upcase(appended[later].first) == upcase(appended[k].first)) {
        end = appended[later].second;
        break;
      }
    for (size_t i = appended[k].second; i < end; ++i)
      states[i].transitions = expand_copy_trans(game, loaded, std::move(states[i].transitions));
  }
}

void expand_all_copy_trans(Game& game, std::vector<DAction>& actions) {
  // One cache serves all the actions, so a source outside the table is loaded once however many
  // COPY_TRANS read from it.
  LoadedDialogues loaded;
  auto in_list = [&](std::vector<Transition>& list) {
    list = expand_copy_trans(game, loaded, std::move(list));
  };
  for (auto& action : actions) {
    std::visit(
        Overloaded{
            // The states of a BEGIN were entered in the table by the first phase.
            [&](d::Begin& a) { expand_in_states(game, loaded, get_dialogue(table(), a.dialogue.name).states); },
            [&](d::Append& a) { expand_in_states(game, loaded, a.states); },
            [&](d::ExtendBottom& a) { in_list(a.transitions); },
            [&](d::ExtendTop& a) { in_list(a.transitions); },
            [&](d::Replace& a) { expand_in_states(game, loaded, a.states); },
            [](d::ReplaceSay&) {},
            [](d::AddTransTrigger&) {},
            [](d::ReplaceStateTrigger&) {},
            [](d::AddStateTrigger&) {},
            [](d::SetWeight&) {},
            [](d::Chain2&) {},
            [](d::ReplaceActionText&) {},
            [](d::ReplaceTriggerText&) {},
            [&](d::Chain& a) { in_list(a.block.ending); },
            [](d::AppendEarly&) {},
            [](d::ReplaceActionTextRegexp&) {},
            [](d::ReplaceTriggerTextRegexp&) {},
            [](d::AddTransAction&) {},
            [](d::ReplaceTransAction&) {},
            [](d::ReplaceTransTrigger&) {},
            [](d::AlterTrans&) {},
        },
        action);
  }
}

// ---- Phase 4: action semantics ----------------------------------------------------

// State i of the dialogue, for the actions that have no message of their own for a
// label outside the dialogue.
DialogueState& state_at(Dialogue& dialogue, int32_t i, const char* action) {
  // The bound check is needed because resolve_label hands back a numeric label as it is when no
  // state bears it, even if the dialogue has no such state.
  int count = static_cast<int>(dialogue.states.size());
  if (i < 0 || i >= count)
    throw Failure(format("%s: state #%d of %s out of range 0-%d", action, i, dialogue.name.c_str(), count));
  return dialogue.states[static_cast<size_t>(i)];
}

// The added condition goes in front of the old one. Both ADD_STATE_TRIGGER and ADD_TRANS_TRIGGER
// join through here, so repeated additions stack with the newest first.
std::string joined_trigger(const std::string& added, const std::string& old) {
  return added + "\r\n" + old;
}

// Inserts the same transitions into every labelled state, with the position counted from the start
// for EXTEND_TOP and from the end for EXTEND_BOTTOM. A negative position fails the action and a
// state number out of range is skipped with a warning, but a label that cannot be resolved still
// throws.
void extend(d::ExtendPlace end, const std::string& name, const std::vector<std::string>& labels,
            int32_t position, const std::vector<Transition>& transitions) {
  const char* what = end == d::ExtendPlace::Top ? "EXTEND_TOP" : "EXTEND_BOTTOM";
  if (position < 0) throw Failure(format("%s #position must be non-negative", what));
  Dialogue& dialogue = get_dialogue(table(), name);
  for (const auto& label : labels) {
    int32_t i = resolve_label(name, label);
    int count = static_cast<int>(dialogue.states.size());
    if (i < 0 || i >= count) {
      log_or_print("WARNING: %s state #%d out of range 0-%d, SKIPPED\n", what, i, count);
      continue;
    }
    auto& existing = dialogue.states[static_cast<size_t>(i)].transitions;
    int32_t n = static_cast<int32_t>(existing.size());
    int32_t p = position;
    // Position 0 is always accepted, also for a state without transitions. A larger one past the
    // end is drawn in to the last transition: position 6 of 4 becomes 3.
    if (p != 0 && p >= n) {
      log_or_print("WARNING: %s #position %d out of range 0-%d\n", what, p, n);
      p = n - 1;
    }
    // With 4 transitions, TOP at 0, 2 and 6 inserts at 0, 2 and 3, and BOTTOM at 0, 1 and 6
    // inserts at 4, 3 and 1. With none, position 2 has become -1, which gives -1 for TOP and 1 for
    // BOTTOM; the clamp brings both to 0.
    int32_t at = end == d::ExtendPlace::Top ? p : (position == 0 ? n : n - p);
    // A state without transitions has no place before or after an existing one.
    at = std::clamp(at, 0, n);
    // Made anew for each label, since the one written list goes into several states.
    std::vector<Transition> copies;
    for (const auto& t : transitions) copies.push_back(copy_transition(t));
    existing.insert(existing.begin() + at, copies.begin(), copies.end());
  }
}

// How many states with a trigger break the trivial weight order (the k-th state
// with a trigger, counted from 0, having no weight or weight k).
int weight_breaks(const Dialogue& dialogue) {
  // Counts triggered states only; one without a trigger neither breaks the order nor moves it on.
  // Weights 0, none, 2 give no breaks, while 0, 2, 1 give two.
  int count = 0;
  int breaks = 0;
  for (const auto& state : dialogue.states) {
    if (state.trigger.empty()) continue;
    if (state.weight && *state.weight != count) ++breaks;
    ++count;
  }
  return breaks;
}

void replace_states(const std::string& name, std::vector<DialogueState> states) {
  size_t slot = slot_of(name);
  Dialogue& dialogue = table().dialogues[slot];
  // Counted once before the loop, because replacing a state can add or remove a trigger and so
  // change the count. Every warning of this action then judges the dialogue as it was before the
  // action.
  int breaks = weight_breaks(dialogue);
  for (auto& state : states) {
    // The label does two jobs: it finds the state to be replaced and then becomes the label of the
    // new one.
    int32_t i = resolve_label(name, state.label);
    int count = static_cast<int>(dialogue.states.size());
    if (i < 0 || i >= count) {
      log_or_print("WARNING: REPLACE %d out of range 0-%d\n", i, count);
      continue;
    }
    DialogueState& old = dialogue.states[static_cast<size_t>(i)];
    if (breaks == 0) {
      if (state.weight && old.weight)
        log_or_print(
            "WARNING: REPLACE ignoring specified WEIGHT for state %d (%d).  DLG has trivial weights, "
            "using weight from DLG (%d).  Use SET_WEIGHT if you want to change state weights.\n",
            i, *state.weight, *old.weight);
    } else if (old.weight) {
      if (!state.weight)
        log_or_print(
            "WARNING: REPLACE specifies no WEIGHT for state %d and DLG uses non-trivial weights.  "
            "Using weight from DLG (%d). [%d]\n",
            i, *old.weight, breaks);
      else if (*state.weight != *old.weight)
        log_or_print(
            "WARNING: REPLACE ignoring specified WEIGHT for state %d (%d).  Using weight from DLG "
            "(%d).  Use SET_WEIGHT if you want to change state weights. [%d]\n",
            i, *state.weight, *old.weight, breaks);
    }
    // The old weight wins in every case, also when it is absent. The branches above only choose
    // the warning.
    state.weight = old.weight;
    // The old number must go before the new one is entered: with the same label on both, the
    // reverse order would erase the entry just made. Both steps come before the move below, which
    // overwrites the old label and empties the new one.
    unindex_label(table(), slot, old.label, i);
    index_label(table(), slot, state.label, i);
    old = std::move(state);
  }
}

// Labels are resolved and changed one at a time. When one fails, the states named before it have
// already been changed, and the exception ends the compilation.
template <class F>
void for_each_labelled_state(const std::string& name, const std::vector<std::string>& labels,
                             const char* action, F&& change) {
  Dialogue& dialogue = get_dialogue(table(), name);
  for (const auto& label : labels) change(state_at(dialogue, resolve_label(name, label), action));
}

// A replacement that inserts text at every match makes the texts grow by a factor
// at each action, so that a few actions would need gigabytes. What these actions may
// add to one dialogue in one compilation is bounded far above any real use.
constexpr int64_t max_replacement_growth = 1 << 20;

// Every match of a pattern in a dialogue's texts replaced by a template, counting
// what the replacements add to the dialogue, match by match, so that one text never
// grows far past the bound.
class TextReplacement {
 public:
  // The pattern is compiled once for all texts of the action. The name and the replacement are
  // held by reference, so the caller's strings must outlive the object. The dialogue has to be in
  // the table already, or slot_of throws NotFound.
  TextReplacement(const char* what, const std::string& name, const std::string& pattern,
                  const std::string& replacement)
      : what_(what), name_(name), regex_(pattern, regex::Case::Sensitive), replacement_(replacement),
        growth_(table().replacement_growth[slot_of(name)]) {}

  void operator()(std::string& text) {
    // The text is assigned only after the whole replacement is done, so the template is expanded
    // against the unchanged text at every match.
    text = regex_.replace_all_with(text, [&](const regex::Match& match) {
      std::string expansion = regex::expand_template(replacement_, text, match);
      // Signed arithmetic, since a replacement may be shorter than its match: 4 characters
      // replaced by 10 add 6, and 10 replaced by 4 take 6 off again. Unsigned sizes would wrap
      // round in the second case.
      growth_ += static_cast<int64_t>(expansion.size()) - static_cast<int64_t>(match.length());
      if (growth_ > max_replacement_growth)
        throw Failure(format("%s %s: the replacements add more than %d bytes to the dialogue", what_,
                             name_.c_str(), static_cast<int>(max_replacement_growth)));
      return expansion;
    });
  }

 private:
  const char* what_;
  const std::string& name_;
  regex::Regex regex_;
  const std::string& replacement_;
  // Refers to the counter in the table, not to a copy, so the bound covers all replacement actions
  // on this dialogue together.
  int64_t& growth_;
};

void replace_in_texts(const std::string& name, const std::string& pattern,
                      const std::string& replacement, d::ScriptText texts) {
  const bool triggers = texts == d::ScriptText::Trigger;
  TextReplacement replace(triggers ? "REPLACE_TRIGGER_TEXT" : "REPLACE_ACTION_TEXT", name, pattern,
                          replacement);
  // States have a trigger of their own but no action, so a trigger replacement covers the states
  // and their transitions, an action replacement the transitions alone.
  for (auto& state : get_dialogue(table(), name).states) {
    if (triggers) replace(state.trigger);
    for (auto& t : state.transitions) {
      auto& text = triggers ? t.trigger : t.action;
      // A missing text stays missing, even for a pattern that would match an empty one.
      if (text) replace(*text);
    }
  }
}

// The selected transitions of each selected state, in the order written; a number past
// a state's transitions is skipped with a warning.
template <class F>
void for_each_selected_transition(const d::TransitionSelection& where, const char* action, F&& change) {
  Dialogue& dialogue = get_dialogue(table(), where.name);
  for (const auto& label : where.labels) {
    int32_t i = resolve_label(where.name, label);
    auto& transitions = state_at(dialogue, i, action).transitions;
    // No numbers written means all transitions of the state.
    if (where.transitions.empty()) {
      for (auto& t : transitions) change(t);
      continue;
    }
    // Numbers are taken as written, without removing repeats: with ADD_TRANS_ACTION, a number
    // given twice gets the action twice.
    for (int32_t n : where.transitions) {
      if (n < 0 || n >= static_cast<int32_t>(transitions.size())) {
        log_or_print("WARNING: %s %s state %d has no transition #%d, SKIPPED\n", action, where.name.c_str(), i, n);
        continue;
      }
      change(transitions[static_cast<size_t>(n)]);
    }
  }
}

// Spaces, tabs and line breaks alone count as blank, and so does an empty text. Any other text
// comes back untrimmed. The caller applies this whether or not the pattern matched, so a text that
// was blank before is taken away too.
std::optional<std::string> unless_blank(std::string text) {
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  return text;
}

template <d::ScriptText T>
void replace_in_transitions(const d::ReplaceTransText<T>& a) {
  const bool triggers = T == d::ScriptText::Trigger;
  const char* what = triggers ? "REPLACE_TRANS_TRIGGER" : "REPLACE_TRANS_ACTION";
  TextReplacement replace(what, a.where.name, a.regexp, a.text);
  for_each_selected_transition(a.where, what, [&](Transition& t) {
    auto& text = triggers ? t.trigger : t.action;
    if (!text) return;
    replace(*text);
    // A text replaced by nothing is taken away.
    text = unless_blank(std::move(*text));
  });
}

void alter_transitions(const d::AlterTrans& a) {
  // Only the fields listed in the action are set and the others keep what they had. The values are
  // copied rather than moved because several transitions may receive them.
  for_each_selected_transition(a.where, "ALTER_TRANS", [&](Transition& t) {
    for (d::TransitionField field : a.fields) {
      switch (field) {
        case d::TransitionField::Trigger: t.trigger = a.values.trigger; break;
        case d::TransitionField::Action: t.action = a.values.action; break;
        case d::TransitionField::Reply: t.reply = a.values.reply; break;
        case d::TransitionField::Journal: t.journal = a.values.journal; break;
        case d::TransitionField::Flags: t.flags = a.values.flags; break;
        case d::TransitionField::Target: t.target = a.values.target; break;
      }
    }
  });
}

// The link holds a label, not a number, so it may lead to a state that is added later.
// resolve_labels turns it into a number at the end.
Transition link_to(const std::string& dialogue, const std::string& label) {
  return make_transition(ToLabel{dialogue, label});
}

void chain2_states(const d::Chain2& chain) {
  size_t k = chain.lines.size();
  std::vector<std::string> labels;
  // All labels are made before any state, because each state links to the next one's label. With
  // three lines the first has the written label and links to the second, the second links to the
  // third, and the third links to the chain's target.
  for (size_t j = 0; j < k; ++j) labels.push_back(j == 0 ? chain.first_label : next_chain_label());
  for (size_t j = 0; j < k; ++j) {
    Transition next = j + 1 < k ? link_to(chain.lines[j + 1].speaker, labels[j + 1])
                                : link_to(chain.second_name, chain.second_label);
    add_state(chain.lines[j].speaker, make_state(chain.lines[j].text, labels[j], {next}));
  }
}

// The transition's own action comes first and the line's after it. With only one present that one
// is taken alone, and with neither the result stays empty.
std::optional<std::string> joined_action(const std::optional<std::string>& own,
                                         const std::optional<std::string>& line) {
  if (own && line) return *own + "\n" + *line;
  return own ? own : line;
}

// The transitions of the state made for entry j: links to the following entries
// while they are guarded by triggers, and the chain's ending when every following
// entry is guarded (evaluated last to first, so the list is built reversed).
std::vector<Transition> chain_state_transitions(const ChainBlock& block,
                                                const std::vector<std::string>& labels, size_t j) {
  // For lines A, B with a trigger, and C without one, the state of A gets links to B and C and
  // stops there. After the reversal the list is C, B; the engine tries it last to first, so B gets
  // its chance before C.
  const ChainEntry& entry = block.entries[j];
  std::vector<Transition> list;
  // Stays true for the last entry, whose loop has nothing to visit, so that state always gets the
  // ending.
  bool all_guarded = true;
  for (size_t k = j + 1; k < block.entries.size(); ++k) {
    const ChainEntry& next = block.entries[k];
    Transition t = link_to(next.speaker, labels[k]);
    t.trigger = next.trigger;
    // Every way out carries the action of the line being left, since which way is taken is known
    // only in the game.
    t.action = entry.action;
    list.push_back(std::move(t));
    if (!next.trigger) {
      all_guarded = false;
      break;
    }
  }
  if (all_guarded) {
    // Walked backwards so that the final reversal restores the written order. The ending then
    // stands before the links and is tried after them: ending E1, E2 and a guarded line B give E1,
    // E2, B.
    for (auto it = block.ending.rbegin(); it != block.ending.rend(); ++it) {
      Transition t = copy_transition(*it);
      t.action = joined_action(t.action, entry.action);
      list.push_back(std::move(t));
    }
  }
  std::reverse(list.begin(), list.end());
  return list;
}

// Every line guarded by a trigger links each earlier line of its run to it, so the
// transitions grow with the square of the lines. A chain that would make more
// transitions than a DLG file of the largest size the program reads can hold fails.
void check_chain_size(const ChainBlock& block) {
  // Counts what chain_state_transitions would make without making it. Take four entries, of which
  // only 1 and 3 have triggers, and an ending of two: entry 3 makes 2, entry 2 makes 1 + 2, entry
  // 1 makes 1 and entry 0 makes 2, together 8.
  const size_t n = block.entries.size();
  int64_t total = 0;
  size_t next_unguarded = n;  // the first entry after j without a trigger
  for (size_t j = n; j-- > 0;) {
    total += next_unguarded < n ? static_cast<int64_t>(next_unguarded - j)
                                : static_cast<int64_t>(n - 1 - j + block.ending.size());
    if (!block.entries[j].trigger) next_unguarded = j;
  }
  constexpr int64_t transition_record_size = 32;
  if (total > max_file_size / transition_record_size)
    throw Failure(format("CHAIN %s %s: its %d lines would make %lld transitions, more than a DLG file can hold",
                         block.dialogue.c_str(), block.label.c_str(), static_cast<int>(n),
                         static_cast<long long>(total)));
}

// I_C_T2 and I_C_T4 on a state whose transitions all lack a reply: the interrupted
// speaker takes them (their actions and journal entries) on the way into the
// interjection, and their copies at its end lead on without them.
bool speaker_takes_transitions(const ChainBlock& block) {
  // The test for an empty ending is needed because none_of is true for an empty list; without it a
  // chain with nothing to take would count as taking.
  if (!block.speaker_keeps_actions || block.ending.empty()) return false;
  return std::none_of(block.ending.begin(), block.ending.end(), [](const Transition& t) { return t.reply.has_value(); });
}

// The transitions that lead from the interrupted state into the interjection. Each is
// guarded by the interjection's variable and the trigger of the line it leads to: the
// first line, and for I_C_T3 and I_C_T4 also each later one while the lines before it
// are guarded. With `taken` (I_C_T2, I_C_T4) there is one per line and original
// transition, which carries that transition's trigger, action and journal entry.
std::vector<Transition> interjection_entries(const ChainBlock& block, const std::vector<std::string>& labels,
                                             const std::vector<Transition>& taken) {
  // The caller must make sure the variable is set; chain_states calls this only for an
  // interjection.
  const std::string& v = *block.interject_var;
  std::vector<size_t> starts{0};
  if (block.enters_at_any_line)
    for (size_t j = 0; j + 1 < block.entries.size() && block.entries[j].trigger; ++j) starts.push_back(j + 1);
  // One empty transition, so the loop below still runs once per line when nothing was taken over.
  const std::vector<Transition> plain(1);
  const std::vector<Transition>& originals = taken.empty() ? plain : taken;
  // One way in per line and original transition: the product of two counts that the
  // chain's own bound leaves large, so it is bounded as a chain's transitions are.
  constexpr size_t transition_record_size = 32;
  if (starts.size() * originals.size() > static_cast<size_t>(max_file_size) / transition_record_size)
    throw Failure(format("I_C_T %s %s: %d ways into the interjection, more than a DLG file can hold",
                         block.dialogue.c_str(), block.label.c_str(),
                         static_cast<int>(starts.size() * originals.size())));
  std::vector<Transition> list;
  // The engine tries the transitions of a state last to first: the first line last.
  for (auto j = starts.rbegin(); j != starts.rend(); ++j) {
    const ChainEntry& entry = block.entries[*j];
    for (const Transition& original : originals) {
      Transition t = link_to(entry.speaker, labels[*j]);
      std::string trigger = format("Global(\"%s\",\"GLOBAL\",0)", v.c_str());
      if (entry.trigger) trigger += " " + *entry.trigger;
      if (original.trigger) trigger += " " + *original.trigger;
      t.trigger = trigger;
      const std::string set = format("SetGlobal(\"%s\",\"GLOBAL\",1)", v.c_str());
      // The guard asks for the variable to be 0 and the action sets it to 1, so the interjection
      // is entered once. The original action, if there is one, runs before that.
      t.action = original.action ? *original.action + "\n" + set : set;
      t.journal = original.journal;
      list.push_back(std::move(t));
    }
  }
  return list;
}

void chain_states(const ChainBlock& written) {
  // Needed before the labels are made, since the first label is written without a further check.
  if (written.entries.empty()) return;
  std::vector<Transition> taken_on_the_way_in;
  ChainBlock stripped;
  if (speaker_takes_transitions(written)) {
    taken_on_the_way_in = written.ending;
    stripped = written;
    for (auto& t : stripped.ending) {
      t.action.reset();
      t.journal.reset();
    }
  }
  // An empty list means the speaker takes nothing, because speaker_takes_transitions refuses an
  // empty ending. The stripped copy is then unused and the block is read as written.
  const ChainBlock& block = taken_on_the_way_in.empty() ? written : stripped;
  // Has to come before the states are built, which is where the transitions would use up the
  // memory.
  check_chain_size(block);
  std::vector<std::string> labels;
  for (size_t j = 0; j < block.entries.size(); ++j) labels.push_back(next_chain_label());
  // In a plain chain the written label names its first state, so other dialogues can link to it.
  // In an interjection it names the interrupted state instead, and the first line keeps its
  // generated label.
  if (!block.interject_var) labels[0] = block.label;
  for (size_t j = 0; j < block.entries.size(); ++j) {
    const ChainEntry& entry = block.entries[j];
    DialogueState state = make_state(entry.text, labels[j], chain_state_transitions(block, labels, j));
    // The chain's trigger and weight decide whether the conversation starts here, so they belong
    // to the first state alone. A weight without a trigger is not used.
    if (j == 0 && block.trigger) {
      state.trigger = *block.trigger;
      state.weight = block.weight;
    }
    add_state(entry.speaker, std::move(state));
  }
  // Position 0 at the bottom puts the ways in after the state's existing transitions, and the
  // engine, going from last to first, tries them before those.
  if (block.interject_var)
    extend(d::ExtendPlace::Bottom, block.dialogue, {block.label}, 0,
           interjection_entries(block, labels, taken_on_the_way_in));
}

// Carries out one action on the table. BEGIN and APPEND_EARLY do nothing here, as earlier phases
// entered their states. Some cases move states out of the action, so an action can be applied only
// once.
void apply_action(DAction& action) {
  std::visit(
      Overloaded{
          [](d::Begin&) {},
          [](d::Append& a) {
            for (auto& state : a.states) add_state(a.name, std::move(state));
          },
          [](d::ExtendBottom& a) { extend(a.place, a.name, a.labels, a.position, a.transitions); },
          [](d::ExtendTop& a) { extend(a.place, a.name, a.labels, a.position, a.transitions); },
          [](d::Replace& a) { replace_states(a.name, std::move(a.states)); },
          [](d::ReplaceSay& a) {
            for_each_labelled_state(a.name, {a.label}, "REPLACE_SAY",
                                    [&](DialogueState& s) { s.say = a.text; });
          },
          [](d::AddTransTrigger& a) {
            for_each_selected_transition({a.name, a.labels, a.transitions}, "ADD_TRANS_TRIGGER", [&](Transition& t) {
              t.trigger = t.trigger ? joined_trigger(a.trigger, *t.trigger) : a.trigger;
            });
          },
          [](d::ReplaceStateTrigger& a) {
            for_each_labelled_state(a.name, a.labels, "REPLACE_STATE_TRIGGER",
                                    [&](DialogueState& s) { s.trigger = a.trigger; });
          },
          [](d::AddStateTrigger& a) {
            for_each_labelled_state(a.name, a.labels, "ADD_STATE_TRIGGER",
                                    [&](DialogueState& s) { s.trigger = joined_trigger(a.trigger, s.trigger); });
          },
          [](d::SetWeight& a) {
            for_each_labelled_state(a.name, {a.label}, "SET_WEIGHT",
                                    [&](DialogueState& s) { s.weight = a.weight; });
          },
          [](d::Chain2& a) { chain2_states(a); },
          [](d::ReplaceActionText& a) { replace_in_texts(a.name, a.regexp, a.text, a.texts); },
          [](d::ReplaceTriggerText& a) { replace_in_texts(a.name, a.regexp, a.text, a.texts); },
          [](d::Chain& a) { chain_states(a.block); },
          [](d::AppendEarly&) {},
          [](d::ReplaceActionTextRegexp& a) {
            for (const auto& name : a.names) replace_in_texts(name, a.regexp, a.text, a.texts);
          },
          [](d::ReplaceTriggerTextRegexp& a) {
            for (const auto& name : a.names) replace_in_texts(name, a.regexp, a.text, a.texts);
          },
          [](d::AddTransAction& a) {
            for_each_selected_transition(a.where, "ADD_TRANS_ACTION", [&](Transition& t) {
              // New action text goes after the old, unlike a trigger, where joined_trigger puts
              // the new text in front.
              t.action = t.action ? *t.action + "\n" + a.action : a.action;
            });
          },
          [](d::ReplaceTransAction& a) { replace_in_transitions(a); },
          [](d::ReplaceTransTrigger& a) { replace_in_transitions(a); },
          [](d::AlterTrans& a) { alter_transitions(a); },
      },
      action);
}

// ---- Phase 5: strings and labels -----------------------------------------------------

void resolve_strings(Game& game, Dialogue& dialogue) {
  try {
    // The order of this walk decides the numbers of new strings, as each unknown text is queued at
    // first use: the line of a state first, then reply and journal of each of its transitions.
    for (auto& state : dialogue.states) {
      state.say = resolve_string(game, state.say);
      for (auto& t : state.transitions) {
        if (t.reply) t.reply = resolve_string(game, *t.reply);
        if (t.journal) t.journal->text = resolve_string(game, t.journal->text);
      }
    }
  } catch (const std::exception&) {
    log_and_print("ERROR: cannot resolve strings in %s\n", dialogue.name.c_str());
    throw;
  }
}

void resolve_labels(Dialogue& dialogue) {
  // A target still given as a label becomes a state number, and other targets stay as they are.
  // The new value is complete before it is assigned, which matters because it is built from the
  // label inside the target being overwritten.
  for (auto& state : dialogue.states)
    for (auto& t : state.transitions)
      if (const auto* to = std::get_if<ToLabel>(&t.target))
        t.target = ToState{to->dialogue, resolve_label(to->dialogue, to->label)};
}

void postprocess(Game& game) {
  DialogueTable& t = table();
  // Runs after all actions, since a label may lead to a state in any dialogue of the table. The
  // first dialogue that fails ends the compilation.
  for (size_t slot = 0; slot < t.dialogues.size(); ++slot) {
    Dialogue& dialogue = t.dialogues[slot];
    try {
      time_section("resolve strings", [&] { resolve_strings(game, dialogue); });
      time_section("resolve labels", [&] { resolve_labels(dialogue); });
    } catch (const std::exception&) {
      log_and_print("ERROR: Cannot postprocess %s\n", t.names[slot].c_str());
      throw;
    }
  }
}

}  // namespace

// ---- Table ----------------------------------------------------------------------

std::optional<size_t> find_dialogue(const DialogueTable& t, std::string_view name) {
  // Names are stored in upper case, so the lookup ignores case whatever spelling the D file uses.
  auto it = t.index.find(upcase(name));
  if (it == t.index.end()) return std::nullopt;
  return it->second;
}

Dialogue& get_dialogue(DialogueTable& t, std::string_view name) {
  auto slot = find_dialogue(t, name);
  if (!slot) throw NotFound(format("dialogue [%s] not loaded", as_string(name).c_str()));
  return t.dialogues[*slot];
}

// The name, the dialogue, its label index and its growth count share one slot number, so the
// containers must grow together. The caller checks that the name is new: entering it again would
// point the index at the new slot, while the old dialogue would stay in the table and still be
// saved.
Dialogue& enter_dialogue(DialogueTable& t, std::string_view name, Dialogue dialogue) {
  std::string key = upcase(name);
  size_t slot = t.dialogues.size();
  t.index[key] = slot;
  t.names.push_back(key);
  t.dialogues.push_back(std::move(dialogue));
  t.label_positions.emplace_back();
  t.replacement_growth.push_back(0);
  const auto& states = t.dialogues[slot].states;
  for (size_t i = 0; i < states.size(); ++i) index_label(t, slot, states[i].label, static_cast<int32_t>(i));
  return t.dialogues[slot];
}

// ---- State ------------------------------------------------------------------------

CompilerState& compiler_state() { return mutable_state(); }

// Replaces the whole state, including fields that reset_compiler leaves alone.
void reset_compiler_state() { mutable_state() = CompilerState{}; }

// Clears what belongs to a compilation: the queue, the count of parsed files and the table. Any
// other setting in the state stays.
void reset_compiler() {
  CompilerState& s = mutable_state();
  s.queued_actions.clear();
  s.parsed_d_files = 0;
  s.dialogue_table = DialogueTable{};
}

void queue_d_actions(std::vector<DAction> actions) {
  CompilerState& s = mutable_state();
  // Each file's actions go before those already queued but keep their own order: a queue of A1, A2
  // followed by a file with B1, B2 becomes B1, B2, A1, A2.
  s.queued_actions.insert(s.queued_actions.begin(), std::make_move_iterator(actions.begin()),
                          std::make_move_iterator(actions.end()));
  ++s.parsed_d_files;
}

// ---- Labels -------------------------------------------------------------------------

int32_t resolve_label(std::string_view dialogue_name, std::string_view label_view) {
  // A label that a state bears wins over its reading as a number: if state 2 is labelled "5", then
  // "5" gives 2. Only when no state bears it is "5" taken as state 5, and no range is checked
  // here, so a caller that indexes the states must do that.
  std::string d = as_string(dialogue_name);
  std::string l = as_string(label_view);
  DialogueTable& t = table();
  auto slot = find_dialogue(t, d);
  if (!slot) {
    // Nothing is known about a dialogue outside the table, so a number is taken at its word and a
    // name cannot be resolved.
    if (auto number = parse_integer(l)) return *number;
    log_and_print("ERROR: Cannot resolve external symbolic label [%s] for DLG [%s]\n", l.c_str(), d.c_str());
    throw Failure("cannot resolve label");
  }
  const auto& positions = t.label_positions[*slot];
  auto it = positions.find(l);
  size_t count = it == positions.end() ? 0 : it->second.size();
  // Picking one of several states would send the link to an arbitrary place, so a repeated label
  // fails, even one that reads as a number.
  if (count > 1) {
    log_and_print("ERROR: internal label [%s] appears %d times in processed DLG [%s]\n", l.c_str(),
                  static_cast<int>(count), d.c_str());
    throw Failure("cannot resolve label");
  }
  if (count == 1) return it->second.front();
  if (auto number = parse_integer(l)) {
    log_and_print("WARNING: internal label [%s] not found in processed DLG [%s]\n", l.c_str(), d.c_str());
    return *number;
  }
  // The message lists every label of the dialogue, so that a misspelt one is easy to spot.
  std::string known;
  for (const auto& state : t.dialogues[*slot].states) known += " " + state.label;
  log_and_print("ERROR: Cannot resolve internal symbolic label [%s] for DLG [%s]\nKnown labels:%s\n",
                l.c_str(), d.c_str(), known.c_str());
  throw Failure("cannot resolve label");
}

void add_state(std::string_view dialogue_name, DialogueState state) {
  size_t slot = slot_of(dialogue_name);
  auto& states = table().dialogues[slot].states;
  // The size before the push is the new state's number: after states 0 to 9 it gets 10. The label
  // is indexed first because the next line moves it away.
  index_label(table(), slot, state.label, static_cast<int32_t>(states.size()));
  states.push_back(std::move(state));
}

// ---- The compilation ----------------------------------------------------------------

void process_d_actions(Game& game, std::vector<DAction> actions) {
  // BEGIN goes first, so that patterns can find the new dialogues and the game's files do not take
  // their names. Matching then fills in the names that loading needs, and APPEND_EARLY needs its
  // dialogue loaded.
  time_section("preprocess", [&] { enter_begun_dialogues(actions); });
  time_section("preprocess", [&] {
    find_matching_dialogues(game, actions);
    load_named_dialogues(game, actions);
    append_early(game, actions);
  });
  // Done before any ordinary action, so copies hold the source as it was loaded or begun, with the
  // APPEND_EARLY states, and not as later actions of the run change it.
  time_section("process copy_trans", [&] { expand_all_copy_trans(game, actions); });
  time_section("process actions", [&] {
    for (auto& action : actions) apply_action(action);
  });
  postprocess(game);
}

void save_dialogue_table(const std::string& dir, Backup backup) {
  DialogueTable& t = table();
  // Every dialogue is checked for being savable before any file is opened: one that
  // cannot be saved leaves every output file as it was.
  for (size_t slot = 0; slot < t.dialogues.size(); ++slot) {
    // The bytes are thrown away here; the call is made for the exception it raises on a dialogue
    // that cannot be saved.
    try {
      marshal_dlg(t.dialogues[slot]);
    } catch (const std::exception& e) {
      log_and_print("ERROR: problem saving [%s.DLG]: %s\n", t.names[slot].c_str(), e.what());
      throw;
    }
  }
  for (size_t slot = 0; slot < t.dialogues.size(); ++slot) {
    // Names in the table are upper case, so the file names are too, however the D file spelt them.
    std::string file = t.names[slot] + ".DLG";
    try {
      // A backed-up dialogue is written whole beside the old one before it replaces it,
      // as every installer write is.
      std::string path = dir + "/" + file;
      // The folder check applies to installs with a backup and must come before the file is
      // opened. Other output may go to a directory outside the game.
      if (backup == Backup::First) check_inside_game_folder(path);
      OutFile out = backup == Backup::First ? open_for_installing(path, Backup::First)
                                            : open_for_writing(Backup::Skip, path);
      save_dlg(t.dialogues[slot], out);
    } catch (const std::exception& e) {
      log_and_print("ERROR: problem saving [%s]: %s\n", file.c_str(), e.what());
      throw;
    }
  }
}

}  // namespace orvex

#pragma once
// The D language: the abstract syntax of D actions and the parser entry that reads a
// D file's tokens into them. The dialogue compiler (dc_compile.h) applies the actions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dlg.h"

namespace orvex {

// The variants of DAction live in their own namespace: TP2 has actions of the same
// names (APPEND, REPLACE, ...). NAME below is a dialogue name upper-cased by the
// parser; fields said to be "as written" keep the author's spelling. Actions of the
// same fields and another meaning are one template with the kind as its parameter.
namespace d {

// BEGIN: a new dialogue (NAME, its states in order, the header flags).
struct Begin {
  Dialogue dialogue;
  bool operator==(const Begin&) const = default;
};

enum class StatesEdit { Append, Replace, AppendEarly };
// APPEND NAME states END, and REPLACE NAME states END, where each state replaces the
// state of its label. APPEND_EARLY appends before COPY_TRANS is expanded, so that the
// states of one APPEND_EARLY can copy each other's transitions.
template <StatesEdit E>
struct NamedStates {
  static constexpr StatesEdit edit = E;
  std::string name;
  std::vector<DialogueState> states;
  bool operator==(const NamedStates&) const = default;
};
using Append = NamedStates<StatesEdit::Append>;
using Replace = NamedStates<StatesEdit::Replace>;
using AppendEarly = NamedStates<StatesEdit::AppendEarly>;

enum class ExtendPlace { Top, Bottom };
// EXTEND_BOTTOM and EXTEND_TOP NAME labels [#position] trans END.
template <ExtendPlace P>
struct Extend {
  static constexpr ExtendPlace place = P;
  std::string name;
  std::vector<std::string> labels;
  int32_t position = 0;
  std::vector<Transition> transitions;
  bool operator==(const Extend&) const = default;
};
using ExtendBottom = Extend<ExtendPlace::Bottom>;
using ExtendTop = Extend<ExtendPlace::Top>;

// REPLACE_SAY name label string (name as written).
struct ReplaceSay {
  std::string name;
  std::string label;
  StringRef text;
  bool operator==(const ReplaceSay&) const = default;
};

enum class TriggerEdit { AddToTransitions, ReplaceOfState, AddToState };
// ADD_TRANS_TRIGGER, REPLACE_STATE_TRIGGER and ADD_STATE_TRIGGER NAME labels trigger.
template <TriggerEdit E>
struct TriggerChange {
  static constexpr TriggerEdit edit = E;
  std::string name;
  std::vector<std::string> labels;
  std::string trigger;
  // ADD_TRANS_TRIGGER ... DO n...: only these transitions of each state (empty: all).
  std::vector<int32_t> transitions;
  bool operator==(const TriggerChange&) const = default;
};
using AddTransTrigger = TriggerChange<TriggerEdit::AddToTransitions>;
using ReplaceStateTrigger = TriggerChange<TriggerEdit::ReplaceOfState>;
using AddStateTrigger = TriggerChange<TriggerEdit::AddToState>;

// SET_WEIGHT name label #weight (name as written).
struct SetWeight {
  std::string name;
  std::string label;
  int32_t weight = 0;
  bool operator==(const SetWeight&) const = default;
};

// One line of a CHAIN2 text list: who says it and what.
struct Chain2Line {
  std::string speaker;
  StringRef text;
  bool operator==(const Chain2Line&) const = default;
};

// CHAIN2 inside a state list: lines spoken alternately by two dialogues, then a
// jump to (second_name, second_label).
struct Chain2 {
  std::string first_name;
  std::string first_label;
  std::vector<Chain2Line> lines;
  std::string second_name;
  std::string second_label;
  bool operator==(const Chain2&) const = default;
};

enum class ScriptText { Action, Trigger };
// REPLACE_ACTION_TEXT NAME regexp text (and the _PROCESS form, text re-printed), and
// REPLACE_TRIGGER_TEXT NAME regexp text.
template <ScriptText T>
struct ReplaceText {
  static constexpr ScriptText texts = T;
  std::string name;
  std::string regexp;
  std::string text;
  bool operator==(const ReplaceText&) const = default;
};
using ReplaceActionText = ReplaceText<ScriptText::Action>;
using ReplaceTriggerText = ReplaceText<ScriptText::Trigger>;

// REPLACE_ACTION_TEXT_REGEXP and REPLACE_TRIGGER_TEXT_REGEXP: the replacement in every
// dialogue whose name the pattern finds (case-insensitive). The compiler fills
// `names` when it loads the dialogues.
template <ScriptText T>
struct ReplaceTextInMatching {
  static constexpr ScriptText texts = T;
  std::string name_pattern;
  std::string regexp;
  std::string text;
  std::vector<std::string> names;
  bool operator==(const ReplaceTextInMatching&) const = default;
};
using ReplaceActionTextRegexp = ReplaceTextInMatching<ScriptText::Action>;
using ReplaceTriggerTextRegexp = ReplaceTextInMatching<ScriptText::Trigger>;

// NAME BEGIN labels END BEGIN transition numbers END: the transitions an action of
// the later language changes; no numbers means every transition of each state.
struct TransitionSelection {
  std::string name;
  std::vector<std::string> labels;
  std::vector<int32_t> transitions;
  bool operator==(const TransitionSelection&) const = default;
};

// ADD_TRANS_ACTION selection action: the (re-printed) action runs after the
// transition's own.
struct AddTransAction {
  TransitionSelection where;
  std::string action;
  bool operator==(const AddTransAction&) const = default;
};

// REPLACE_TRANS_ACTION and REPLACE_TRANS_TRIGGER selection regexp text: every match in
// the actions (triggers) of the selected transitions replaced.
template <ScriptText T>
struct ReplaceTransText {
  static constexpr ScriptText texts = T;
  TransitionSelection where;
  std::string regexp;
  std::string text;
  bool operator==(const ReplaceTransText&) const = default;
};
using ReplaceTransAction = ReplaceTransText<ScriptText::Action>;
using ReplaceTransTrigger = ReplaceTransText<ScriptText::Trigger>;

// The parts of a transition that ALTER_TRANS sets.
enum class TransitionField { Trigger, Action, Reply, Journal, Flags, Target };

// ALTER_TRANS selection BEGIN field value ... END: each named field of the selected
// transitions takes the value it has in `values` (an absent value removes the part).
struct AlterTrans {
  TransitionSelection where;
  std::vector<TransitionField> fields;
  Transition values;
  bool operator==(const AlterTrans&) const = default;
};

}  // namespace d

// One spoken line of a CHAIN, INTERJECT or INTERJECT_COPY_TRANS.
struct ChainEntry {
  std::string speaker;                 // NAME of the dialogue that says it
  std::optional<std::string> trigger;  // checked trigger text
  std::optional<std::string> action;   // re-printed action text
  StringRef text;
  int id = 0;  // from the run-wide chain id counter
  bool operator==(const ChainEntry&) const = default;
};

struct ChainBlock {
  std::optional<std::string> trigger;  // CHAIN IF [WEIGHT #w] trigger THEN
  std::optional<int32_t> weight;
  std::string dialogue;  // NAME
  std::string label;
  std::vector<ChainEntry> entries;
  std::vector<Transition> ending;
  std::optional<std::string> interject_var;  // INTERJECT and I_C_T only
  // I_C_T2 and I_C_T4: transitions without a reply are taken by the interrupted
  // speaker on the way into the interjection, their actions with them.
  bool speaker_keeps_actions = false;
  // I_C_T3 and I_C_T4: the interjection starts at its first line whose trigger holds.
  bool enters_at_any_line = false;
  bool operator==(const ChainBlock&) const = default;
};

namespace d {

// CHAIN, CHAIN3, INTERJECT, INTERJECT_COPY_TRANS.
struct Chain {
  ChainBlock block;
  bool operator==(const Chain&) const = default;
};

}  // namespace d

using DAction = std::variant<d::Begin, d::Append, d::ExtendBottom, d::ExtendTop, d::Replace,
                             d::ReplaceSay, d::AddTransTrigger, d::ReplaceStateTrigger,
                             d::AddStateTrigger, d::SetWeight, d::Chain2, d::ReplaceActionText,
                             d::ReplaceTriggerText, d::Chain, d::AppendEarly,
                             d::ReplaceActionTextRegexp, d::ReplaceTriggerTextRegexp,
                             d::AddTransAction, d::ReplaceTransAction, d::ReplaceTransTrigger,
                             d::AlterTrans>;

// Parser state of D text that lives across the files of a run.
struct DParserState {
  // The dialogue that GOTO and "+" targets, multi-line SAY links and the second
  // speaker of CHAIN2 refer to; absent at the start of the run.
  std::optional<std::string> current_unit;
  // CHAIN2 and APPENDI results met inside state lists, in the order met (the file's
  // list takes them newest first).
  std::vector<DAction> pending_actions;
  // Run-wide numbers shared with the dialogue compiler, which invents labels too.
  int chain_id_counter = 0;     // the next ChainEntry id (post-incremented)
  int chain_label_counter = 0;  // numbers invented labels (pre-incremented)
};
DParserState& d_parser_state();
// Everything back to the start of a run, the chain counters included (for tests).
void reset_d_parser_state();

// "!chain_%d" with the chain label counter after incrementing it.
std::string next_chain_label();
// The next ChainEntry id (the counter before incrementing it).
int next_chain_id();

struct Game;
namespace dparser {
struct TextHooks;
}

// Parser entry 1: the text of a D file (in the current parsing context) to its
// actions: the top-level actions in file order, then the pending actions, newest
// first. Its string references go through the hooks; trigger texts are checked and
// action texts re-printed against the game's IDS files. Syntax errors are reported
// through report_error and raise ParseFailure.
std::vector<DAction> parse_d_text(Game& game, std::string_view text,
                                  const dparser::TextHooks& hooks);

}  // namespace orvex

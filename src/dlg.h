#pragma once
// Dialogues: the in-memory model of a game dialogue and its binary form DLG V1.0.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "tlk.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

// ---- Model ------------------------------------------------------------------

enum class JournalKind { Plain, Solved, Unsolved };

// Where an answer leads.
struct Exit {
  bool operator==(const Exit&) const = default;
};
struct ToState {
  std::string dialogue;  // upper-cased on load
  int32_t state = 0;
  bool operator==(const ToState&) const = default;
};
// A state of a dialogue named by its label, only inside the dialogue compiler: the
// target (ToLabel), which it resolves to ToState before saving, or D's COPY_TRANS
// (CopyTrans), which stands for that state's transitions until the compiler replaces it.
enum class LabelUse { Target, CopyTransitions };
template <LabelUse U>
struct LabelledState {
  static constexpr LabelUse use = U;
  std::string dialogue;
  std::string label;
  bool operator==(const LabelledState&) const = default;
};
using ToLabel = LabelledState<LabelUse::Target>;
using CopyTrans = LabelledState<LabelUse::CopyTransitions>;
using TransitionTarget = std::variant<Exit, ToState, ToLabel, CopyTrans>;

struct Journal {
  JournalKind kind = JournalKind::Plain;
  StringRef text;
  bool operator==(const Journal&) const = default;
};

struct Transition {
  // The flag word without the five structural bits (1, 2, 4, 8, 16) and without the
  // journal-kind bit that was decoded into `journal`.
  int32_t flags = 0;
  std::optional<StringRef> reply;
  std::optional<Journal> journal;
  std::optional<std::string> trigger;
  std::optional<std::string> action;
  TransitionTarget target = Exit{};
  bool operator==(const Transition&) const = default;
};

struct DialogueState {
  StringRef say;
  std::vector<Transition> transitions;
  std::string trigger;            // "" when the state has no trigger
  std::optional<int32_t> weight;  // evaluation order among the state triggers
  std::string label;              // the decimal state number after load and save
  bool operator==(const DialogueState&) const = default;
};

struct Dialogue {
  std::string name;  // resource name without extension, upper-cased
  std::vector<DialogueState> states;
  int32_t flags = 0;  // the header's dialogue-flags word
  bool operator==(const Dialogue&) const = default;
};

// One transition that leads to a state, as recorded while loading.
struct FromSource {
  std::string dialogue;  // upper-cased
  int32_t state = 0;
  int32_t transition = 0;  // index within the state
  bool operator==(const FromSource&) const = default;
};

// A source together with the state of the target dialogue it leads to.
struct RecordedSource {
  int32_t target_state = 0;
  FromSource source;
};

namespace dlg {

// Run-wide state of the unit: the emission switches, the "from" table filled while
// loading and the TRA numbering shared by every dialogue emitted in the run.
struct State {
  bool emit_from = true;      // --nofrom clears: "// from:" comments and from_table
  bool emit_comments = true;  // --nocom clears: every comment of D and TRA output
  bool emit_text = false;     // --text: strings as text, the number in a comment
  bool tra_strrefs = false;   // --transref: TRA lines give the string number
  // Target dialogue (upper-cased) -> the sources leading into it, in the order they
  // were recorded.
  std::unordered_map<std::string, std::vector<RecordedSource>> from_table;
  int tra_counter = 0;                            // the last @ number given
  std::unordered_map<std::string, int> tra_seen;  // male display text -> @ number
};
State& state();
void reset();

}  // namespace dlg

// ---- Model helpers ----------------------------------------------------------

// The index of a TlkIndex; a literal text or a translation reference, which have
// none yet, fails naming the text or the translation.
Strref strref_of(const StringRef& ref);

DialogueState make_state(StringRef say, std::string label, std::vector<Transition> transitions);
// A state with one plain transition to ToLabel(dialogue, target_label).
DialogueState make_link_state(StringRef say, std::string label, std::string dialogue,
                              std::string target_label);
Transition make_transition(TransitionTarget target);
Transition copy_transition(const Transition& t);

// The sources recorded for (upper-cased dialogue name, state), most recent first. Scans
// every source recorded for the dialogue.
std::vector<FromSource> from_sources(std::string_view dialogue, int32_t state);

// ---- DLG V1.0 -----------------------------------------------------------------

// What reading a DLG file gives: the dialogue, and the warnings met for the caller to
// print (a text index that leads outside the file).
struct DlgRead {
  Dialogue dialogue;
  std::vector<Note> notes;
};
// Reads a DLG file without printing anything. Bytes without the signature give the
// empty dialogue; a file whose header, tables, records or counted texts run past its
// end is damaged: a Failure naming the file. Records every transition in the from
// table when emit_from is on. Timed under "unmarshal DLG".
DlgRead read_dlg(std::string_view name, std::string_view bytes);
// read_dlg, then its notes and "[NAME.DLG] loaded\n" (log, or console without one).
Dialogue load_dlg(std::string_view name, std::string_view bytes);

// The file bytes of the dialogue. Renumbers the labels of its states. Fails, before
// anything is written, on unresolved targets, strings that are not TlkIndex and
// counters that do not add up.
std::string marshal_dlg(Dialogue& dialogue);
// marshal_dlg, then writes the bytes to the open output and closes it. On a failure
// nothing has been written and the output is left open.
void save_dlg(Dialogue& dialogue, OutFile& output);

// ")" followed by blanks and line ends becomes ")\r\n": the form texts are stored in.
std::string trigger_save_form(std::string_view text);
// Appends the text with every ")" followed by blanks and line ends (tabs, spaces, CR,
// LF) kept as ")" and line_end in place of the run.
void append_line_ends_after_parens(std::string& out, std::string_view text,
                                   std::string_view line_end);

}  // namespace orvex

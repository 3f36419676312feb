/*
 * Converts dialogues between the DLG V1.0 binary format and the in-memory Dialogue model, in both
 * directions. Loading runs from load_dlg through read_dlg and read_dialogue to DlgReader, which
 * checks the table bounds before it decodes records and hands its warnings back as notes. Saving
 * runs from save_dlg through marshal_dlg to DlgWriter, which counts the records, derives the table
 * offsets from the counts and then fills the tables. Label targets, COPY_TRANS entries and texts
 * without a string-table index must be resolved before a save, because the writer throws on them.
 * The state behind dlg::state() is shared: while emit_from is set, loads add to its from_table,
 * which from_sources searches later.
 */
#include "dlg.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "stats.h"
#include "util_bytes.h"
#include "util_files.h"
#include "util_output.h"
namespace orvex {

namespace dlg {

// The single instance is created on the first call and lives until the program ends, so the reader
// and from_sources see the same table.
State& state() {
  static State s;
  return s;
}

// Assigns a fresh State over the old one in place: references to the State itself stay valid, but
// pointers into its from_table do not.
void reset() { state() = State{}; }

}  // namespace dlg

namespace {

// The DLG V1.0 layout.
constexpr std::string_view dlg_signature = "DLG V1.0";
constexpr size_t header_size = 52;
// Dialogues of the first game lack the final flags word of the header.
constexpr size_t short_header_size = 48;
constexpr size_t state_record_size = 16;
constexpr size_t transition_record_size = 32;
constexpr size_t text_entry_size = 8;
constexpr size_t resref_size = 8;

// Transition flag bits.
constexpr int32_t has_reply = 1;
constexpr int32_t has_trigger = 2;
constexpr int32_t has_action = 4;
constexpr int32_t ends_dialogue = 8;
constexpr int32_t has_journal = 16;
constexpr int32_t journal_unsolved = 64;
constexpr int32_t journal_solved = 256;
// Bits that the model holds as optional fields or as the target. The reader strips them from
// Transition::flags and the writer sets them again from what is present, so the two cannot
// disagree. The journal kind bits are left out because read_transition clears the one it has
// interpreted.
constexpr int32_t structural_bits =
    has_reply | has_trigger | has_action | ends_dialogue | has_journal;

// ---- Loading ------------------------------------------------------------------

struct DlgHeader {
  // Counts and offsets are signed as in the file, so a damaged file can give negative ones. A
  // count of zero or less is treated as an empty table.
  int32_t state_count = 0;
  int32_t state_offset = 0;
  int32_t transition_count = 0;
  int32_t transition_offset = 0;
  int32_t state_trigger_offset = 0;
  int32_t state_trigger_count = 0;
  int32_t transition_trigger_offset = 0;
  int32_t transition_trigger_count = 0;
  int32_t action_offset = 0;
  int32_t action_count = 0;
  // Stays 0 when the file has no flags word.
  int32_t flags = 0;
};

// The lowest offset of a table that holds entries; nothing when every table is empty.
std::optional<int64_t> first_table_offset(const DlgHeader& h) {
  std::optional<int64_t> lowest;
  auto consider = [&](int32_t count, int32_t offset) {
    // An empty table is passed over because its offset says nothing about where data begins.
    if (count > 0 && (!lowest || offset < *lowest)) lowest = offset;
  };
  consider(h.state_count, h.state_offset);
  consider(h.transition_count, h.transition_offset);
  consider(h.state_trigger_count, h.state_trigger_offset);
  consider(h.transition_trigger_count, h.transition_trigger_offset);
  consider(h.action_count, h.action_offset);
  return lowest;
}

// The dialogue-flags word follows the first 48 bytes only where the tables leave room
// for it: the first game's files have none.
bool has_flags_word(const DlgHeader& h, size_t file_size) {
  // With a first table at offset 48 the word would overlap that table, so there is none; at 52 or
  // later there is room. A file whose tables are all empty is judged by its size alone.
  auto first = first_table_offset(h);
  return first ? *first >= static_cast<int64_t>(header_size) : file_size >= header_size;
}

// Needs at least 48 bytes; read_dialogue makes sure of that before a DlgReader is built. The
// trigger and action tables store their offset before their count, the state and transition tables
// the other way round.
DlgHeader read_header(std::string_view bytes) {
  DlgHeader h;
  h.state_count = read_int(bytes, 8);
  h.state_offset = read_int(bytes, 12);
  h.transition_count = read_int(bytes, 16);
  h.transition_offset = read_int(bytes, 20);
  h.state_trigger_offset = read_int(bytes, 24);
  h.state_trigger_count = read_int(bytes, 28);
  h.transition_trigger_offset = read_int(bytes, 32);
  h.transition_trigger_count = read_int(bytes, 36);
  h.action_offset = read_int(bytes, 40);
  h.action_count = read_int(bytes, 44);
  // The size is tested as well because the tables of a file of 48 to 51 bytes may claim to start
  // at 52 or later, and the word would then be read past the end.
  if (has_flags_word(h, bytes.size()) && bytes.size() >= header_size) h.flags = read_int(bytes, 48);
  return h;
}

// The size test must come first, since read_header reads up to byte 48.
bool has_short_header(std::string_view bytes) {
  return bytes.size() >= short_header_size && !has_flags_word(read_header(bytes), bytes.size());
}

// A file offset computed from table offsets and indices, or nothing when it lies
// outside the file.
std::optional<size_t> position_in(std::string_view bytes, int64_t offset, size_t length) {
  // The length is compared with what remains after the offset, so no sum can overflow. In a file
  // of 100 bytes, offset 96 with length 4 is accepted and length 5 is not; offset 100 passes with
  // length 0.
  if (offset < 0 || static_cast<uint64_t>(offset) > bytes.size() ||
      length > bytes.size() - static_cast<size_t>(offset))
    return std::nullopt;
  return static_cast<size_t>(offset);
}

// Reads the records of a DLG file; the failures name the file, the warnings are kept
// for the caller to print.
class DlgReader {
 public:
  // Keeps a view of the bytes, so the caller's buffer must outlive the reader. The transition
  // budget is the number of 32-byte records the file could hold: 100 for a file of 3200 bytes. The
  // text budget is eight times the file size plus 1 MiB, which leaves small files ample room for
  // shared texts.
  DlgReader(std::string name, std::string_view bytes)
      : name_(std::move(name)),
        in_(bytes, name_ + ".DLG"),
        bytes_(bytes),
        header_(read_header(bytes)),
        transition_budget_(bytes.size() / transition_record_size),
        text_budget_(8 * bytes.size() + (size_t{1} << 20)) {
    require_table("state", header_.state_offset, header_.state_count, state_record_size);
    require_table("transition", header_.transition_offset, header_.transition_count,
                  transition_record_size);
    require_table("state trigger", header_.state_trigger_offset, header_.state_trigger_count,
                  text_entry_size);
    require_table("transition trigger", header_.transition_trigger_offset,
                  header_.transition_trigger_count, text_entry_size);
    require_table("action", header_.action_offset, header_.action_count, text_entry_size);
  }

  // Meant for one call per reader: the notes are moved out and the budgets are used up along the
  // way.
  DlgRead read() {
    DlgRead result{Dialogue{name_, {}, header_.flags}, {}};
    std::vector<DialogueState>& states = result.dialogue.states;
    size_t fitting = bytes_.size() / state_record_size;
    if (header_.state_count > 0) states.reserve(std::min(static_cast<size_t>(header_.state_count), fitting));
    for (int32_t i = 0; i < header_.state_count; ++i) {
      try {
        states.push_back(read_state(i));
      } catch (const Failure& e) {
        // Adds the state number to a failure from any depth of the record, such as a transition or
        // one of its texts.
        throw Failure(format("problem loading state %d: %s", i, e.what()));
      }
    }
    // Has to follow the loop, since the entries are taken from the finished states.
    if (dlg::state().emit_from) record_sources(result.dialogue);
    result.notes = std::move(notes_);
    return result;
  }

 private:
  // A table the header counts lies inside the file: one that runs past its end is a
  // file cut short.
  void require_table(const char* what, int32_t offset, int32_t count, size_t record_size) const {
    // An empty table may carry any offset, so it is not checked.
    if (count <= 0) return;
    if (!position_in(bytes_, offset, record_size * static_cast<size_t>(count)))
      throw Failure(format("[%s] is damaged: its %s table (%d entries at offset %d) runs past its "
                           "end",
                           in_.name().c_str(), what, count, offset));
  }

  // The position of a record of the file; a failure naming the file when it lies
  // outside.
  size_t checked_position(int64_t offset, size_t length) const {
    // Negative offsets are refused here because the cast to size_t below would turn them into huge
    // positive ones.
    if (offset < 0)
      throw Failure(format("record at offset %lld is outside [%s]", static_cast<long long>(offset),
                           in_.name().c_str()));
    in_.require(static_cast<size_t>(offset), length);
    return static_cast<size_t>(offset);
  }

  // A state record is four 32-bit fields: text, first transition, transition count and trigger
  // index. The offset is computed in 64 bits so that a large table offset plus a large index
  // cannot wrap.
  DialogueState read_state(int32_t i) {
    size_t pos = checked_position(header_.state_offset + int64_t{state_record_size} * i,
                                  state_record_size);
    DialogueState s;
    s.say = TlkIndex{read_int(bytes_, pos)};
    int32_t first = read_int(bytes_, pos + 4);
    int32_t count = read_int(bytes_, pos + 8);
    int32_t trigger_index = read_int(bytes_, pos + 12);
    s.trigger = text_at(header_.state_trigger_offset, header_.state_trigger_count, trigger_index);
    // The index in the trigger table is the evaluation order, so it is kept as the weight.
    // state_trigger_order sorts by it on saving, which preserves the order of a loaded dialogue. A
    // state with an empty trigger gets no weight.
    if (!s.trigger.empty()) s.weight = trigger_index;
    // A loaded state is labelled with its number, the same form marshal_dlg gives it before a
    // save.
    s.label = std::to_string(i);
    if (count > 0) {
      // The budget is shared by all states of the file. Without it, many states pointing at the
      // same range of transitions could demand far more memory than the file's size suggests. The
      // test precedes the reserve so that a wild count allocates nothing.
      if (static_cast<size_t>(count) > transition_budget_)
        throw Failure(format("state %d has more transitions than [%s] can hold", i, in_.name().c_str()));
      transition_budget_ -= static_cast<size_t>(count);
      s.transitions.reserve(static_cast<size_t>(count));
    }
    // Each transition is read into its place: a transition is a large record to move.
    for (int32_t j = 0; j < count; ++j)
      read_transition(s.transitions.emplace_back(), int64_t{first} + j);
    return s;
  }

  void read_transition(Transition& t, int64_t index) {
    size_t pos = checked_position(header_.transition_offset + int64_t{transition_record_size} * index,
                                  transition_record_size);
    int32_t flags = read_int(bytes_, pos);
    JournalKind kind = JournalKind::Plain;
    // Unsolved wins when both kind bits are set, and the solved bit then stays in the flags. For
    // 336 (256 + 64 + 16) the kind is Unsolved and t.flags ends as 256; write_transition adds 64
    // and 16 again and gets back 336.
    if (flags & journal_unsolved) {
      kind = JournalKind::Unsolved;
      flags &= ~journal_unsolved;
    } else if (flags & journal_solved) {
      kind = JournalKind::Solved;
      flags &= ~journal_solved;
    }
    if (flags & has_reply) t.reply = TlkIndex{read_int(bytes_, pos + 4)};
    if (flags & has_journal) t.journal = Journal{kind, TlkIndex{read_int(bytes_, pos + 8)}};
    // The flag decides whether a trigger exists, not its text: an empty text still leaves the
    // optional set, so the transition keeps its flag and table entry when saved. The same holds
    // for the action below.
    if (flags & has_trigger)
      t.trigger = text_at(header_.transition_trigger_offset, header_.transition_trigger_count,
                          read_int(bytes_, pos + 12));
    if (flags & has_action)
      t.action = text_at(header_.action_offset, header_.action_count, read_int(bytes_, pos + 16));
    if (flags & ends_dialogue) {
      t.target = Exit{};
    } else {
      // The name is upper-cased so that it can be compared with name_ and used as a key of
      // from_table.
      t.target = ToState{upcase(read_cstring(bytes_, pos + 20, resref_size)),
                         read_int(bytes_, pos + 28)};
    }
    // What remains are the bits not modelled elsewhere, carried through unchanged to the next
    // save.
    t.flags = flags & ~structural_bits;
  }

  // The text of entry `index` of the text table at `table_offset`; "" for a negative
  // index and, with a warning, for an entry or range outside the file. An entry that
  // the table counts whose text runs past the end belongs to a file cut short.
  std::string text_at(int32_t table_offset, int32_t count, int32_t index) {
    // A negative index means "no text" and gives no warning; the writer itself stores -1 for a
    // state without a trigger.
    if (index < 0) return {};
    if (auto text = checked_text(table_offset, index)) return std::move(*text);
    // Tells a truncated file, which must fail, from a bad reference, which becomes a warning and
    // an empty text. An index at or beyond the table's count is treated as a bad reference even if
    // its bytes lead past the end.
    if (index < count && text_runs_past_end(table_offset, index))
      throw Failure(format("[%s] is damaged: the text of entry %d at offset %d runs past its end",
                           in_.name().c_str(), index, table_offset));
    notes_.push_back({Channel::LogOrConsole,
                      format("WARNING: %s has an invalid trigger/action (%d), defaulting to \"\"\n",
                             name_.c_str(), index)});
    return {};
  }

  bool text_runs_past_end(int32_t table_offset, int32_t index) const {
    auto entry =
        position_in(bytes_, table_offset + int64_t{text_entry_size} * index, text_entry_size);
    // An entry that itself lies outside the file is not counted as truncation here, so text_at
    // falls back to the warning.
    if (!entry) return false;
    // The sum is made in 64 bits, as two large 32-bit values could overflow. An entry at offset 90
    // with length 20 in a file of 100 bytes ends at 110 and so runs past the end.
    int64_t end = int64_t{read_int(bytes_, *entry)} + read_int(bytes_, *entry + 4);
    return read_int(bytes_, *entry + 4) >= 0 && end > static_cast<int64_t>(bytes_.size());
  }

  std::optional<std::string> checked_text(int32_t table_offset, int32_t index) {
    auto entry =
        position_in(bytes_, table_offset + int64_t{text_entry_size} * index, text_entry_size);
    if (!entry) return std::nullopt;
    int32_t offset = read_int(bytes_, *entry);
    int32_t length = read_int(bytes_, *entry + 4);
    // Must precede the cast below, which would make a negative length enormous.
    if (length < 0) return std::nullopt;
    auto start = position_in(bytes_, offset, static_cast<size_t>(length));
    // Texts shared by many entries could otherwise multiply the file's size in memory.
    if (!start || static_cast<size_t>(length) > text_budget_) return std::nullopt;
    // Charged for each successful read, even when several entries share the same bytes, because
    // every read makes its own copy.
    text_budget_ -= static_cast<size_t>(length);
    return std::string(bytes_.substr(*start, static_cast<size_t>(length)));
  }

  // The "from" entries are recorded once the whole dialogue has been read, so that a
  // load that fails leaves no entries behind.
  void record_sources(const Dialogue& d) {
    // The table is keyed by the target dialogue, and the entries hold the target state and where
    // the transition comes from. Entries are appended, so loading the same dialogue twice records
    // its transitions twice.
    auto& table = dlg::state().from_table;
    // Most transitions lead within the dialogue itself: its list is looked up once.
    std::vector<RecordedSource>* own = nullptr;
    for (size_t i = 0; i < d.states.size(); ++i) {
      const auto& transitions = d.states[i].transitions;
      for (size_t j = 0; j < transitions.size(); ++j) {
        const auto* to = std::get_if<ToState>(&transitions[j].target);
        // Transitions that end the dialogue lead to no state and have nothing to record.
        if (!to) continue;
        std::vector<RecordedSource>* into = nullptr;
        // An exact comparison is enough because both names are upper case by now: read_dlg
        // converts the dialogue's own name and read_transition the target's. The pointer in own is
        // kept while other keys are added, so the table's type must not move its elements when it
        // grows.
        if (to->dialogue != name_)
          into = &table[to->dialogue];
        else
          into = own ? own : (own = &table[name_]);
        into->push_back(RecordedSource{
            to->state, FromSource{name_, static_cast<int32_t>(i), static_cast<int32_t>(j)}});
      }
    }
  }

  // Must be declared before in_: the constructor moves the name into this member and then builds
  // the reader's file name from it.
  std::string name_;
  ByteReader in_;
  std::string_view bytes_;
  DlgHeader header_;
  std::vector<Note> notes_;
  size_t transition_budget_;
  size_t text_budget_;
};

// Bytes without the signature, an empty input included, give an empty dialogue of that name
// without any warning. Once the signature is present, a header that is too short is a failure.
DlgRead read_dialogue(const std::string& name, std::string_view bytes) {
  if (bytes.size() < dlg_signature.size() || bytes.substr(0, dlg_signature.size()) != dlg_signature)
    return DlgRead{Dialogue{name, {}, 0}, {}};
  // A file of 48 to 51 bytes is accepted if it has no flags word; below 48 it is always refused.
  if (bytes.size() < header_size && !has_short_header(bytes))
    throw Failure(format("[%s.DLG] is damaged: its header is cut short", name.c_str()));
  return DlgReader(name, bytes).read();
}

// ---- Saving -------------------------------------------------------------------

struct Counts {
  size_t states = 0;
  size_t transitions = 0;
  size_t state_triggers = 0;
  size_t transition_triggers = 0;
  size_t actions = 0;
};

// These totals fix the table offsets, so the tests here must match those used in writing. A state
// trigger counts when its text is not empty, whereas a transition's trigger or action counts when
// the optional is set, even with an empty text.
Counts count_records(const Dialogue& d) {
  Counts c;
  c.states = d.states.size();
  for (const auto& s : d.states) {
    if (!s.trigger.empty()) ++c.state_triggers;
    c.transitions += s.transitions.size();
    for (const auto& t : s.transitions) {
      if (t.trigger) ++c.transition_triggers;
      if (t.action) ++c.actions;
    }
  }
  return c;
}

// Every offset and count of a DLG file is a signed 32-bit field.
int32_t file_field(size_t value) {
  if (value > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw Failure("dialogue too large for a DLG file");
  return static_cast<int32_t>(value);
}

// The order of state-trigger evaluation: weights ascending, weighted states first,
// then the remaining triggered states by number.
std::vector<size_t> state_trigger_order(const Dialogue& d) {
  // Sorts state numbers and not the states: their positions are what transitions refer to and must
  // not change.
  std::vector<size_t> order(d.states.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const auto& sa = d.states[a];
    const auto& sb = d.states[b];
    // Equal weights compare as equal, and the stable sort then leaves those states in numerical
    // order.
    if (sa.weight && sb.weight) return *sa.weight < *sb.weight;
    if (sa.weight || sb.weight) return sa.weight.has_value();
    if (!sa.trigger.empty() && !sb.trigger.empty()) return a < b;
    return !sa.trigger.empty() && sb.trigger.empty();
  });
  return order;
}

// Builds the tables in separate strings and joins them at the end. An instance serves for one
// marshal call, as the strings and placed counters only grow, and the dialogue must outlive it
// unchanged.
class DlgWriter {
 public:
  // Each table starts where the one before it ends. With 2 states, 3 transitions, 1 state trigger,
  // no transition triggers and 1 action, the transitions start at 52 + 32 = 84, the state triggers
  // at 84 + 96 = 180, the transition triggers and the actions both at 188, and the texts at 196.
  explicit DlgWriter(const Dialogue& d) : dialogue_(d), counts_(count_records(d)) {
    size_t s = counts_.states;
    transitions_offset_ = header_size + state_record_size * s;
    state_triggers_offset_ = transitions_offset_ + transition_record_size * counts_.transitions;
    transition_triggers_offset_ = state_triggers_offset_ + text_entry_size * counts_.state_triggers;
    actions_offset_ = transition_triggers_offset_ + text_entry_size * counts_.transition_triggers;
    texts_offset_ = actions_offset_ + text_entry_size * counts_.actions;
    // Called for its check alone: this is the largest of the offsets, so if it fits a signed
    // 32-bit field the others do too.
    file_field(texts_offset_);
    // The reserved sizes are estimates from the number of states; the strings grow when a dialogue
    // needs more.
    states_.reserve(16 * s);
    transitions_.reserve(32 * s);
    state_triggers_.reserve(8 * s);
    transition_triggers_.reserve(8 * s);
    actions_.reserve(8 * s);
    texts_.reserve(50 * s);
  }

  std::string marshal() {
    // Done before the loop because a state record needs its trigger index, which depends on the
    // weights of all states.
    std::vector<int32_t> trigger_index = place_state_triggers();
    size_t running = 0;
    for (size_t i = 0; i < dialogue_.states.size(); ++i) {
      const auto& s = dialogue_.states[i];
      states_ += int_bytes(strref_of(s.say));
      // The number of transitions written so far is the index of this state's first one. States
      // with 2, 0 and 3 transitions get 0, 2 and 2.
      states_ += int_bytes(file_field(running));
      states_ += int_bytes(file_field(s.transitions.size()));
      states_ += int_bytes(trigger_index[i]);
      for (const auto& t : s.transitions) {
        write_transition(t);
        ++running;
      }
    }
    // The header is built from counts_, so a mismatch must stop the save before the offsets it
    // announces are used.
    check_counts(running);
    std::string file = header();
    file.reserve(texts_offset_ + texts_.size());
    // The order must be the one in which the constructor laid out the offsets.
    for (const std::string* part :
         {&states_, &transitions_, &state_triggers_, &transition_triggers_, &actions_, &texts_})
      file += *part;
    return file;
  }

 private:
  // Returns each state's index in the trigger table, -1 where it has no trigger. If states 0, 1
  // and 2 all have triggers and their weights are none, 5 and 2, the evaluation order is 2, 1, 0
  // and the result is {2, 1, 0}.
  std::vector<int32_t> place_state_triggers() {
    std::vector<int32_t> index(dialogue_.states.size(), -1);
    int32_t next = 0;
    for (size_t i : state_trigger_order(dialogue_)) {
      // A weight alone does not earn an entry: count_records counts by the trigger text, and this
      // has to agree with it.
      if (dialogue_.states[i].trigger.empty()) continue;
      index[i] = next++;
      append_text(state_triggers_, dialogue_.states[i].trigger);
    }
    placed_state_triggers_ = static_cast<size_t>(next);
    return index;
  }

  // Writes 32 bytes: five 32-bit fields, then an 8-byte dialogue name and a 32-bit state number.
  // The size must match transition_record_size, on which the table offsets rest.
  void write_transition(const Transition& t) {
    int32_t flags = t.flags;
    if (t.reply) flags |= has_reply;
    if (t.trigger) flags |= has_trigger;
    if (t.action) flags |= has_action;
    if (std::holds_alternative<Exit>(t.target)) flags |= ends_dialogue;
    if (t.journal) {
      flags |= has_journal;
      if (t.journal->kind == JournalKind::Solved) flags |= journal_solved;
      if (t.journal->kind == JournalKind::Unsolved) flags |= journal_unsolved;
    }
    transitions_ += int_bytes(flags);
    transitions_ += int_bytes(t.reply ? strref_of(*t.reply) : 0);
    transitions_ += int_bytes(t.journal ? strref_of(t.journal->text) : 0);
    // The counter advances only when there is a trigger, so it gives the index of the entry that
    // the next line appends. An absent trigger stores 0, and its missing flag tells the reader to
    // ignore the field.
    transitions_ += int_bytes(t.trigger ? file_field(placed_transition_triggers_++) : 0);
    if (t.trigger) append_text(transition_triggers_, *t.trigger);
    transitions_ += int_bytes(t.action ? file_field(placed_actions_++) : 0);
    if (t.action) append_text(actions_, *t.action);
    // An exit fills the name and state fields with 12 zero bytes to keep the record's length.
    std::visit(Overloaded{
                   [&](const Exit&) { transitions_.append(12, '\0'); },
                   [&](const ToState& to) {
                     // Cut to eight characters first, so that a longer name cannot push the
                     // following fields out of place.
                     transitions_ += pad_string(to.dialogue.substr(0, resref_size), resref_size);
                     transitions_ += int_bytes(to.state);
                   },
                   [](const ToLabel&) -> void { throw Failure("emit_dlg symbolic transition"); },
                   [](const CopyTrans&) -> void { throw Failure("unresolved COPY_TRANS"); },
               },
               t.target);
  }

  void append_text(std::string& table, std::string_view text) {
    std::string stored = trigger_save_form(text);
    // The offset is taken before texts_ grows, and the length is that of the stored form, which
    // may differ from the original. With the texts at 196, a first text of 10 bytes gets (196, 10)
    // and the next starts at 206. Equal texts are stored again, not shared.
    table += int_bytes(file_field(texts_offset_ + texts_.size()));
    table += int_bytes(file_field(stored.size()));
    texts_ += stored;
    // Checks the new end of the file as well, since a start and a length that each fit can still
    // add up to more than the limit.
    file_field(texts_offset_ + texts_.size());
  }

  // What was written must be what the header announces.
  void check_counts(size_t transitions) const {
    // States need no such check, because marshal writes one record for each element that was
    // counted.
    check_count("transitions", transitions, counts_.transitions);
    check_count("state triggers", placed_state_triggers_, counts_.state_triggers);
    check_count("transition triggers", placed_transition_triggers_, counts_.transition_triggers);
    check_count("actions", placed_actions_, counts_.actions);
  }

  void check_count(const char* what, size_t written, size_t counted) const {
    if (written != counted)
      throw Failure(format("%s.DLG: %zu %s written where the header counts %zu",
                           dialogue_.name.c_str(), written, what, counted));
  }

  // The fields must follow the order in which read_header reads them.
  std::string header() const {
    std::string h;
    h.reserve(header_size);
    h += dlg_signature;
    h += int_bytes(file_field(counts_.states));
    // States come directly after a full header of 52 bytes. A dialogue loaded with the short
    // header is therefore saved with a flags word, and has_flags_word finds it on the next load.
    h += int_bytes(file_field(header_size));
    h += int_bytes(file_field(counts_.transitions));
    h += int_bytes(file_field(transitions_offset_));
    h += int_bytes(file_field(state_triggers_offset_));
    h += int_bytes(file_field(counts_.state_triggers));
    h += int_bytes(file_field(transition_triggers_offset_));
    h += int_bytes(file_field(counts_.transition_triggers));
    h += int_bytes(file_field(actions_offset_));
    h += int_bytes(file_field(counts_.actions));
    h += int_bytes(dialogue_.flags);
    return h;
  }

  const Dialogue& dialogue_;
  Counts counts_;
  size_t transitions_offset_ = 0;
  size_t state_triggers_offset_ = 0;
  size_t transition_triggers_offset_ = 0;
  size_t actions_offset_ = 0;
  size_t texts_offset_ = 0;
  size_t placed_state_triggers_ = 0;
  size_t placed_transition_triggers_ = 0;
  size_t placed_actions_ = 0;
  std::string states_, transitions_, state_triggers_, transition_triggers_, actions_, texts_;
};

}  // namespace

// ---- Model helpers ----------------------------------------------------------

Strref strref_of(const StringRef& ref) {
  return std::visit(
      Overloaded{
          [](const TlkIndex& i) -> Strref { return i.index; },
          [](const LiteralString& l) -> Strref {
            throw Failure(format("the text ~%s~ has no string-table index", l.text.text.c_str()));
          },
          [](const TraRef& t) -> Strref {
            throw Failure(format("translation @%d has no string-table index", t.number));
          },
      },
      ref);
}

// The new state has no trigger and no weight, so on saving it gets trigger index -1 unless the
// caller sets a trigger.
DialogueState make_state(StringRef say, std::string label, std::vector<Transition> transitions) {
  return DialogueState{std::move(say), std::move(transitions), "", std::nullopt, std::move(label)};
}

// The state's one transition leads to a label, which has to be turned into a state number before
// the dialogue can be marshalled.
DialogueState make_link_state(StringRef say, std::string label, std::string dialogue,
                              std::string target_label) {
  std::vector<Transition> link;
  link.push_back(make_transition(ToLabel{std::move(dialogue), std::move(target_label)}));
  return make_state(std::move(say), std::move(label), std::move(link));
}

Transition make_transition(TransitionTarget target) {
  Transition t;
  t.target = std::move(target);
  return t;
}

Transition copy_transition(const Transition& t) { return t; }

// Gives the recorded transitions into a state, latest first: sources recorded as A, then B, come
// back as B, A. The name must be in the upper-case form used as key. The result is empty when
// nothing was recorded, for instance because emit_from was not set during the loads.
std::vector<FromSource> from_sources(std::string_view dialogue, int32_t state) {
  const auto& table = dlg::state().from_table;
  auto recorded = table.find(std::string(dialogue));
  if (recorded == table.end()) return {};
  std::vector<FromSource> sources;
  for (auto r = recorded->second.rbegin(); r != recorded->second.rend(); ++r)
    if (r->target_state == state) sources.push_back(r->source);
  return sources;
}

// ---- DLG V1.0 -----------------------------------------------------------------

DlgRead read_dlg(std::string_view name, std::string_view bytes) {
  // Upper-casing the name here lets record_sources recognise transitions that stay within the
  // dialogue. Notes are returned and not printed.
  return time_section("unmarshal DLG", [&] { return read_dialogue(upcase(name), bytes); });
}

Dialogue load_dlg(std::string_view name, std::string_view bytes) {
  DlgRead read = read_dlg(name, bytes);
  print_notes(read.notes);
  log_or_print("[%s.DLG] loaded\n", std::string(name).c_str());
  // The explicit move is needed because a member of a local variable is not moved implicitly on
  // return.
  return std::move(read.dialogue);
}

// Replaces each run of blanks and line breaks that follows a ")" with one line end, and adds none
// where no such run follows. With "\r\n", "A()  B(C())" becomes "A()\r\nB(C())". The result is
// appended to out, whose earlier contents stay.
void append_line_ends_after_parens(std::string& out, std::string_view text,
                                   std::string_view line_end) {
  size_t i = 0;
  while (i < text.size()) {
    size_t paren = text.find(')', i);
    if (paren == std::string_view::npos) break;
    out.append(text, i, paren + 1 - i);
    size_t j = paren + 1;
    while (j < text.size() &&
           (text[j] == '\r' || text[j] == '\n' || text[j] == '\t' || text[j] == ' '))
      ++j;
    // True when at least one blank was skipped; a parenthesis followed directly by other text or
    // by the end is left alone.
    if (j > paren + 1) out += line_end;
    i = j;
  }
  // Copies the rest after the last parenthesis. Here i is at most the text's length, and at
  // exactly that length nothing is appended.
  out.append(text, i, std::string_view::npos);
}

// Applying it to its own result changes nothing, so texts do not grow when a dialogue is loaded
// and saved repeatedly.
std::string trigger_save_form(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  append_line_ends_after_parens(out, text, "\r\n");
  return out;
}

// Renumbers the labels in the caller's dialogue to match the positions the states get in the file,
// so earlier symbolic labels are lost. Labels are not written themselves.
std::string marshal_dlg(Dialogue& dialogue) {
  return time_section("marshal DLG", [&] {
    for (size_t i = 0; i < dialogue.states.size(); ++i)
      dialogue.states[i].label = std::to_string(i);
    return DlgWriter(dialogue).marshal();
  });
}

void save_dlg(Dialogue& dialogue, OutFile& output) {
  // The whole file is built in memory first, so a dialogue that cannot be marshalled throws before
  // anything is written to the output.
  std::string bytes = marshal_dlg(dialogue);
  time_section("saving files", [&] {
    output.write(bytes);
    output.close();
  });
  Counts c = count_records(dialogue);
  // The casts to int lose nothing: header() has already passed the same counts through file_field.
  log_or_print("[%s.DLG] saved\t%d states, %d trans, %d strig, %d ttrig, %d actions\n",
               dialogue.name.c_str(), static_cast<int>(c.states), static_cast<int>(c.transitions),
               static_cast<int>(c.state_triggers), static_cast<int>(c.transition_triggers),
               static_cast<int>(c.actions));
}

}  // namespace orvex

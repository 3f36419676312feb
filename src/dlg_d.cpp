#include "dlg_d.h"

#include <algorithm>
#include <string>
#include <utility>

#include "stats.h"
#include "util_output.h"
#include "var.h"

namespace orvex {

namespace {

// Appends a string literal, its length known at compile time.
template <size_t N>
void put(std::string& out, const char (&literal)[N]) {
  out.append(literal, N - 1);
}

// Switches emit_comments off for one action re-print and always back on.
class CommentsOff {
 public:
  CommentsOff() : saved_(dlg::state().emit_comments) { dlg::state().emit_comments = false; }
  CommentsOff(const CommentsOff&) = delete;
  CommentsOff& operator=(const CommentsOff&) = delete;
  ~CommentsOff() { dlg::state().emit_comments = saved_; }

 private:
  bool saved_;
};

// A state's weight decides the order of trigger evaluation. Weights are trivial when
// they never go down in state order; only then can D leave them out.
bool has_non_trivial_weights(const Dialogue& d) {
  int32_t largest = 0;
  for (const auto& s : d.states) {
    if (!s.weight) continue;
    if (*s.weight < largest) return true;
    largest = std::max(largest, *s.weight);
  }
  return false;
}

// Appends the text as D shows a trigger or action (see trigger_display_form).
void append_display_form(std::string& out, std::string_view text) {
  // Installer variables are written %NAME%: a text without "%" has none to substitute.
  if (text.find('%') == std::string_view::npos) {
    append_line_ends_after_parens(out, text, "\n");
    return;
  }
  append_line_ends_after_parens(out, substitute_vars(text), "\n");
}

// The recorded sources that lead into each state of a dialogue, most recent first,
// gathered in one pass over the dialogue's entries of the from table.
class SourcesByState {
 public:
  SourcesByState(const std::string& dialogue, size_t state_count) {
    const auto& table = dlg::state().from_table;
    auto found = table.find(dialogue);
    if (found == table.end()) return;
    recorded_ = &found->second;
    auto in_range = [&](int32_t s) { return s >= 0 && static_cast<size_t>(s) < state_count; };
    first_.assign(state_count + 1, 0);
    for (const auto& r : *recorded_)
      if (in_range(r.target_state)) ++first_[static_cast<size_t>(r.target_state) + 1];
    for (size_t i = 1; i < first_.size(); ++i) first_[i] += first_[i - 1];
    order_.resize(first_.back());
    std::vector<size_t> next(first_.begin(), first_.end() - 1);
    for (size_t k = recorded_->size(); k-- > 0;) {
      int32_t s = (*recorded_)[k].target_state;
      if (in_range(s)) order_[next[static_cast<size_t>(s)]++] = k;
    }
  }

  // Calls visit(source) for the sources of the state, most recent first.
  template <typename Visit>
  void each(int32_t state, Visit visit) const {
    if (!recorded_) return;
    size_t s = static_cast<size_t>(state);
    for (size_t k = first_[s]; k < first_[s + 1]; ++k) visit((*recorded_)[order_[k]].source);
  }

 private:
  const std::vector<RecordedSource>* recorded_ = nullptr;
  std::vector<size_t> first_;  // state -> its first position in order_, then the end
  std::vector<size_t> order_;  // indices into *recorded_
};

class DEmitter {
 public:
  DEmitter(const Dialogue& d, const EmitTables& tables, std::string& d_text, std::string* tra_text,
           const ActionReprinter& reprint_actions)
      : dialogue_(d),
        tables_(tables),
        d_text_(d_text),
        tra_text_(tra_text),
        reprint_actions_(reprint_actions),
        non_trivial_weights_(has_non_trivial_weights(d)) {}

  void begin_line() {
    auto& st = dlg::state();
    if (dialogue_.flags == 0)
      d_text_ += format("BEGIN ~%s~\n", dialogue_.name.c_str());
    else if (st.emit_comments)
      d_text_ += format("BEGIN ~%s~ %d // non-zero flags may indicate non-pausing dialogue\n",
                        dialogue_.name.c_str(), dialogue_.flags);
    else
      d_text_ += format("BEGIN ~%s~ %d\n", dialogue_.name.c_str(), dialogue_.flags);
    if (st.emit_comments && non_trivial_weights_) {
      std::string slashes(50, '/');
      d_text_ +=
          slashes + "\n// WARNING: this file contains non-trivial WEIGHTs\n" + slashes + "\n";
    }
  }

  void state_block(int32_t i) {
    try {
      write_state(i);
    } catch (const std::exception& e) {
      console_write(format("ERROR: problem emitting state %d: %s\n", i, e.what()));
      throw;
    }
  }

 private:
  void write_state(int32_t i) {
    const auto& s = dialogue_.states.at(static_cast<size_t>(i));
    auto& st = dlg::state();
    put(d_text_, "\nIF ");
    if (non_trivial_weights_ && !s.trigger.empty() && s.weight) write_weight(i, *s.weight);
    d_text_ += '~';
    append_display_form(d_text_, s.trigger);
    put(d_text_, "~ THEN BEGIN ");
    append_decimal(d_text_, i);
    if (st.emit_from && st.emit_comments) write_sources(i);
    put(d_text_, "\n  SAY ");
    append_string_form(d_text_, s.say);
    d_text_ += '\n';
    for (size_t j = 0; j < s.transitions.size(); ++j) {
      try {
        write_transition(s.transitions[j]);
      } catch (const std::exception& e) {
        console_write(
            format("ERROR: problem emitting trans %d: %s\n", static_cast<int>(j), e.what()));
        throw;
      }
    }
    put(d_text_, "END\n");
  }

  void write_weight(int32_t i, int32_t weight) {
    put(d_text_, "WEIGHT #");
    append_decimal(d_text_, weight);
    d_text_ += ' ';
    if (!dlg::state().emit_comments) return;
    std::string earlier;
    for (size_t j = static_cast<size_t>(i) + 1; j < dialogue_.states.size(); ++j) {
      const auto& later = dialogue_.states[j];
      if (!later.trigger.empty() && later.weight && *later.weight < weight) {
        earlier += ' ';
        append_decimal(earlier, static_cast<int64_t>(j));
      }
    }
    if (!earlier.empty())
      d_text_ += "/* Triggers after states #:" + earlier +
                 " even though they appear after this state */\n";
  }

  // The sources of state i, most recent first.
  void write_sources(int32_t i) {
    put(d_text_, " // from:");
    sources_.each(i, [&](const FromSource& src) {
      d_text_ += ' ';
      if (src.dialogue != dialogue_.name) {
        d_text_ += src.dialogue;
        d_text_ += ':';
      }
      append_decimal(d_text_, src.state);
      d_text_ += '.';
      append_decimal(d_text_, src.transition);
    });
  }

  void write_transition(const Transition& t) {
    put(d_text_, "  IF ~");
    if (t.trigger) append_display_form(d_text_, *t.trigger);
    put(d_text_, "~ THEN");
    if (t.reply) {
      put(d_text_, " REPLY ");
      append_string_form(d_text_, *t.reply);
    }
    if (t.action) {
      put(d_text_, " DO ~");
      append_action_form(*t.action);
      d_text_ += '~';
    }
    if (t.journal) {
      d_text_ += journal_keyword(t.journal->kind);
      append_string_form(d_text_, t.journal->text);
    }
    if (t.flags != 0) {
      put(d_text_, " FLAGS ");
      append_decimal(d_text_, t.flags);
    }
    append_target(t.target);
    d_text_ += '\n';
  }

  static const char* journal_keyword(JournalKind kind) {
    switch (kind) {
      case JournalKind::Plain:
        return " JOURNAL ";
      case JournalKind::Solved:
        return " SOLVED_JOURNAL ";
      case JournalKind::Unsolved:
        return " UNSOLVED_JOURNAL ";
    }
    return " JOURNAL ";
  }

  void append_target(const TransitionTarget& target) {
    std::visit(Overloaded{
                   [&](const Exit&) { put(d_text_, " EXIT"); },
                   [&](const ToState& to) {
                     if (to.dialogue == dialogue_.name) {
                       put(d_text_, " GOTO ");
                     } else {
                       put(d_text_, " EXTERN ~");
                       d_text_ += to.dialogue;
                       put(d_text_, "~ ");
                     }
                     append_decimal(d_text_, to.state);
                   },
                   [](const ToLabel&) { throw Failure("emit_d : symbolic next"); },
                   [](const CopyTrans&) { throw Failure("emit_d : unresolved COPY_TRANS"); },
               },
               target);
  }

  // Actions keep their text unless strings move to a TRA file: then the action is
  // re-printed so that the string indices inside it become @ references too.
  void append_action_form(const std::string& action) {
    if (!tra_text_) {
      append_display_form(d_text_, action);
      return;
    }
    CommentsOff off;
    d_text_ += reprint_actions_(action, [this](Strref n) {
      std::string form;
      append_string_form(form, TlkIndex{n});
      return form;
    });
  }

  // Appends the printed form of a string reference: its number, its text or its @
  // number, with the other forms in a comment as the switches ask.
  void append_string_form(std::string& out, const StringRef& ref) {
    Strref n = strref_of(ref);
    auto& st = dlg::state();
    if (!tables_.female && !tra_text_ && !st.emit_text) {
      // The usual form, built in place: the number, the text in a comment.
      out += '#';
      append_decimal(out, n);
      if (st.emit_comments) {
        put(out, " /* ");
        tlk::append_display_entry(out, tables_.male, n);
        put(out, " */");
      }
      return;
    }
    std::string male = tlk::display_entry(tables_.male, n);
    std::string female = tlk::display_female(tables_.female, n);
    bool distinct_female = !female.empty() && female != male;
    if (tra_text_ && !in_table(n)) {
      // A string the table lacks (one of an expansion the table has not) has no text to
      // translate: it keeps its number, which compiles back to itself.
      if (!outside_table_) outside_table_ = n;
      out += '#';
      append_decimal(out, n);
      if (st.emit_comments) {
        put(out, " /* ");
        out += male;
        put(out, " */");
      }
      return;
    }
    if (tra_text_) {
      out += '@';
      append_decimal(out, tra_number(male, n, distinct_female ? female : std::string()));
      if (st.emit_comments) {
        put(out, " /* ");
        out += male;
        put(out, " #");
        append_decimal(out, n);
        put(out, " */");
      }
      return;
    }
    auto append_text = [&] {
      out += male;
      if (distinct_female) {
        out += ' ';
        out += female;
      }
    };
    if (st.emit_text) {
      append_text();
      if (st.emit_comments) {
        put(out, " /* #");
        append_decimal(out, n);
        put(out, " */");
      }
      return;
    }
    out += '#';
    append_decimal(out, n);
    if (st.emit_comments) {
      put(out, " /* ");
      append_text();
      put(out, " */");
    }
  }

  bool in_table(Strref n) const { return n >= 0 && static_cast<size_t>(n) < tables_.male.size(); }

 public:
  // The first string reference outside the table that was kept as a number (TRA
  // output only).
  std::optional<Strref> outside_table() const { return outside_table_; }

 private:
  // The @ number of a male display text; a text seen for the first time in the run
  // gets the next number and its TRA line.
  int tra_number(const std::string& male, Strref n, const std::string& female) {
    auto& st = dlg::state();
    auto [it, added] = st.tra_seen.try_emplace(male, st.tra_counter + 1);
    if (!added) return it->second;
    int k = ++st.tra_counter;
    std::string& tra = *tra_text_;
    tra += format("@%-3d = ", k);
    if (st.tra_strrefs) {
      tra += '#';
      append_decimal(tra, n);
      put(tra, " /* ");
    }
    tra += male;
    if (!female.empty()) {
      tra += ' ';
      tra += female;
    }
    if (st.tra_strrefs) put(tra, " */");
    tra += '\n';
    return k;
  }

  const Dialogue& dialogue_;
  const EmitTables& tables_;
  std::string& d_text_;
  std::string* tra_text_;
  const ActionReprinter& reprint_actions_;
  bool non_trivial_weights_;
  SourcesByState sources_{dialogue_.name, dialogue_.states.size()};
  std::optional<Strref> outside_table_;
};

// The string-table entries of the dialogue's texts, valid ones only.
std::vector<size_t> entries_shown(const Dialogue& d, const TlkTable& table) {
  std::vector<size_t> entries;
  auto add = [&](const StringRef& ref) {
    if (const auto* i = std::get_if<TlkIndex>(&ref))
      if (i->index >= 0 && static_cast<size_t>(i->index) < table.size())
        entries.push_back(static_cast<size_t>(i->index));
  };
  for (const DialogueState& s : d.states) {
    add(s.say);
    for (const Transition& t : s.transitions) {
      if (t.reply) add(*t.reply);
      if (t.journal) add(t.journal->text);
    }
  }
  return entries;
}

// A dialogue's texts lie all over a string table of tens of thousands of entries:
// asking for all of them before the D text is written lets the memory fetch them
// together instead of one at a time as the writing reaches each.
void prefetch_strings(const Dialogue& d, const EmitTables& tables) {
  for (const TlkTable* table : {&tables.male, tables.female ? &*tables.female : nullptr}) {
    if (!table) continue;
    std::vector<size_t> entries = entries_shown(d, *table);
    for (size_t i : entries) table->prefetch_record(i);
    for (size_t i : entries) table->prefetch_text(i);
  }
}

// Text is built in memory and handed to the files in large pieces.
constexpr size_t write_chunk = 1 << 16;

void write_out(OutFile& out, std::string& text) {
  out.write(text);
  text.clear();
}

}  // namespace

std::string trigger_display_form(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  append_display_form(out, text);
  return out;
}

void emit_d(const Dialogue& dialogue, const std::string& output_name, const EmitTables& tables,
            OutFile& d_output, OutFile* tra_output, std::optional<int32_t> single_state,
            const ActionReprinter& reprint_actions) {
  time_section("emit D", [&] {
    if (!single_state) prefetch_strings(dialogue, tables);
    std::string d_text;
    d_text.reserve(write_chunk + write_chunk / 4);
    std::string tra_text;
    std::string* tra = tra_output ? &tra_text : nullptr;
    auto flush_all = [&] {
      write_out(d_output, d_text);
      if (tra_output) write_out(*tra_output, tra_text);
    };
    if (tra_output && dlg::state().emit_comments)
      tra_text += format("// %s translation file\n", dialogue.name.c_str());
    DEmitter emitter(dialogue, tables, d_text, tra, reprint_actions);
    try {
      if (!single_state) {
        emitter.begin_line();
        flush_all();
      }
      if (single_state) {
        emitter.state_block(*single_state);
      } else {
        for (size_t i = 0; i < dialogue.states.size(); ++i) {
          emitter.state_block(static_cast<int32_t>(i));
          if (d_text.size() >= write_chunk || tra_text.size() >= write_chunk) flush_all();
        }
      }
      flush_all();
    } catch (...) {
      flush_all();
      throw;
    }
    if (std::optional<Strref> outside = emitter.outside_table(); outside && !single_state)
      log_and_print("WARNING: [%s.DLG] refers to strings the string table lacks (the first is "
                    "#%d): they stay numbers in [%s], without TRA entries\n",
                    dialogue.name.c_str(), *outside, output_name.c_str());
    if (!single_state) {
      log_or_print("[%s] created from [%s.DLG]\n", output_name.c_str(), dialogue.name.c_str());
      d_output.close();
    }
    if (tra_output && !single_state) tra_output->close();
  });
}

void emit_replace_diff(const TextWriter& output, const Dialogue& from, const Dialogue& to,
                       const EmitTables& tables, const ActionReprinter& reprint_actions) {
  if (from.states.size() != to.states.size()) throw Failure("different number of states");
  output(format("REPLACE ~%s~\n\n", from.name.c_str()));
  std::string text;
  DEmitter emitter(to, tables, text, nullptr, reprint_actions);
  for (size_t i = 0; i < from.states.size(); ++i) {
    if (from.states[i] == to.states[i]) continue;
    emitter.state_block(static_cast<int32_t>(i));
    output(text);
    text.clear();
  }
  output("\nEND\n");
}

}  // namespace orvex

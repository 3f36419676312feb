#include "dparser_d.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "bafparser.h"
#include "bcs_baf.h"
#include "dparser.h"
#include "lexing.h"
#include "load.h"
#include "util.h"
#include "util_output.h"

namespace orvex {

namespace {

using dparser::Cursor;
using dlexer::Tok;

DParserState& parser_state() {
  // One instance serves every parser, so counters run on from one D text to the next until
  // reset_d_parser_state().
  static DParserState state;
  return state;
}

std::optional<std::string>& current_unit() { return parser_state().current_unit; }

const std::string& require_current_unit(const Cursor& in) {
  if (!current_unit()) in.error("No current unit (use BEGIN)");
  // The returned reference points into the shared optional, so callers copy the name before
  // anything changes the current unit.
  return *current_unit();
}

// The current unit while a construct's body is read, restored afterwards; the
// constructs that leave it absent pass no previous value.
class UnitScope {
 public:
  UnitScope(std::string unit, std::optional<std::string> after)
      : after_(std::move(after)) {
    // The argument for the later value was already copied when the constructor was called, so
    // passing current_unit() itself saves the old unit before this line overwrites it.
    current_unit() = std::move(unit);
  }
  // A copy would write the saved unit back a second time, at the wrong moment.
  UnitScope(const UnitScope&) = delete;
  UnitScope& operator=(const UnitScope&) = delete;
  // Runs on exceptions too, so a syntax error inside a body does not leave that body's unit
  // current.
  ~UnitScope() { current_unit() = std::move(after_); }

 private:
  std::optional<std::string> after_;
};

// ---- Trigger and action texts -------------------------------------------------------

std::string inner_context_name(const char* what, const TextPosition& at) {
  return format("%s near line %d, column %d of %s", what, at.line, at.column,
                current_context().file.c_str());
}

// Runs the BAF grammar over a text found inside the D file (its token the last one
// read, at `at`), in a context of its own whose reports are warnings; a text the
// grammar rejects is logged and kept.
template <class F>
std::string through_baf(const char* what, const TextPosition& at, const std::string& text,
                        F&& convert) {
  // Pushed outside the try block, so both paths below pop exactly the context pushed here.
  push_inner_context(inner_context_name(what, at), at);
  try {
    std::string result = convert(text);
    pop_context();
    return result;
  } catch (const std::exception& e) {
    pop_context();
    log_only("WARNING: cannot verify trigger ~%s~: %s\n", text.c_str(), e.what());
    return text;
  }
}

std::string check_trigger_text(Game& game, const TextPosition& at, const std::string& text) {
  return through_baf("trigger list", at, text, [&](const std::string& t) {
    // The parsed triggers are dropped, since parsing serves as a check here; the text goes on
    // exactly as written.
    parse_baf_triggers(game, t);
    return t;
  });
}

std::string reprint_action_text(Game& game, const TextPosition& at, const std::string& text) {
  return through_baf("action list", at, text, [&](const std::string& t) {
    std::vector<Action> actions = parse_baf_actions(game, t);
    std::string printed;
    // Printing the parsed actions back gives them the printer's own layout, without comments. If
    // parsing fails, through_baf() returns the original text instead.
    print_baf(game, ToBuffer{&printed}, ActionList{actions}, BafComments::Skip);
    return printed;
  });
}

// ---- Words of the later language -------------------------------------------------
// The actions that the later language adds are words, not keywords of the shared
// lexer: the TP2 and TRA grammars never see them, and an early file reads as before.
// A label list stops at them, so that an action may follow a list of labels.

constexpr std::string_view later_action_words[] = {
    "ADD_TRANS_ACTION",           "ALTER_TRANS",
    "REPLACE_TRANS_ACTION",       "REPLACE_TRANS_TRIGGER",
    "REPLACE_ACTION_TEXT_REGEXP", "REPLACE_TRIGGER_TEXT_REGEXP",
    "APPEND_EARLY",               "I_C_T2",
    "I_C_T3",                     "I_C_T4",
    "INTERJECT_COPY_TRANS2",      "INTERJECT_COPY_TRANS3",
    "INTERJECT_COPY_TRANS4",
};

bool is_later_action_word(std::string_view word) {
  return std::find(std::begin(later_action_words), std::end(later_action_words), word) !=
         std::end(later_action_words);
}

// The words that never continue a text: the actions, and BRANCH after a chain line.
bool is_later_word(std::string_view word) { return word == "BRANCH" || is_later_action_word(word); }

// Whether the resource NAME.DLG is in the game (search folders, override, archives).
bool dialogue_exists(Game& game, const std::string& name) {
  return find_resource(game, SearchDirs::Include, name, "DLG").has_value();
}

// (b1 "\n" b2): the trigger of a BRANCH in front of a line's own.
std::optional<std::string> joined_trigger(const std::string& first,
                                          const std::optional<std::string>& second) {
  return second ? first + "\n" + *second : first;
}

// ---- The grammar ----------------------------------------------------------------

class DParser {
 public:
  DParser(Game& game, std::string_view text, const dparser::TextHooks& hooks)
      : game_(game), in_(text, hooks) {
    in_.reserve_words(is_later_word);
  }

  // The whole text; a failure notes where reading stopped.
  std::vector<DAction> file() {
    return in_.noting_where_it_stops([&] { return all_actions(); });
  }

 private:
  std::vector<DAction> all_actions() {
    std::vector<DAction> actions;
    while (!in_.at_end()) actions.push_back(action());
    // Pending actions are kept in the order met and follow newest first.
    auto& pending = parser_state().pending_actions;
    // With A and then B pending, the result ends in B, A, after all the actions written at the top
    // level. An APPENDI nested in another is queued before its parent, so the reversal puts the
    // parent first.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) actions.push_back(std::move(*it));
    // The list is static, so without this the next D text would receive these actions again,
    // already moved from.
    pending.clear();
    return actions;
  }

  std::string name() { return upcase(in_.expect_string()); }

  bool at_word(std::string_view word) { return in_.at_word(word); }
  bool accept_word(std::string_view word) {
    if (!at_word(word)) return false;
    in_.take();
    return true;
  }
  void expect_word(std::string_view word) {
    if (!accept_word(word)) in_.syntax_error();
  }

  // STRING tokens up to the next token of another kind or a later action word.
  std::vector<std::string> labels() {
    std::vector<std::string> list;
    while (in_.at(Tok::STRING) && !is_later_action_word(in_.peek().text)) list.push_back(in_.take().text);
    return list;
  }

  std::vector<int32_t> transition_numbers() {
    std::vector<int32_t> numbers;
    while (in_.at(Tok::STRING) && !is_later_action_word(in_.peek().text)) numbers.push_back(in_.expect_integer());
    return numbers;
  }

  // A number word. A leading "-" is its own token; it is taken here so that the
  // negative flag words the decompiler prints compile back.
  int32_t integer() {
    // The sign and the digits arrive as two tokens, so MINUS followed by "5" is joined to "-5"
    // before conversion.
    if (in_.accept(Tok::MINUS)) return integer_or_parse_error("-" + in_.expect_string(), in_.position());
    return in_.expect_integer();
  }

  void add_pending(DAction action) {
    parser_state().pending_actions.push_back(std::move(action));
  }

  DAction action() {
    switch (in_.kind()) {
      case Tok::BEGIN: return begin();
      case Tok::APPEND: return named_states<d::Append>();
      case Tok::EXTEND_BOTTOM: return extend<d::ExtendBottom>();
      case Tok::EXTEND_TOP: return extend<d::ExtendTop>();
      case Tok::REPLACE: return named_states<d::Replace>();
      case Tok::REPLACE_SAY: {
        in_.take();
        std::string n = in_.expect_string();
        std::string label = in_.expect_string();
        return d::ReplaceSay{n, label, dparser::parse_string_ref(in_)};
      }
      case Tok::SET_WEIGHT: {
        in_.take();
        std::string n = in_.expect_string();
        std::string label = in_.expect_string();
        return d::SetWeight{n, label, in_.expect_number(Tok::STRING_REF)};
      }
      case Tok::ADD_STATE_TRIGGER: return trigger_change<d::AddStateTrigger>();
      case Tok::ADD_TRANS_TRIGGER: return trigger_change<d::AddTransTrigger>();
      case Tok::REPLACE_STATE_TRIGGER: return trigger_change<d::ReplaceStateTrigger>();
      case Tok::REPLACE_TRIGGER_TEXT: return replace_text<d::ReplaceTriggerText>(Replacement::AsWritten);
      case Tok::REPLACE_ACTION_TEXT: return replace_text<d::ReplaceActionText>(Replacement::AsWritten);
      case Tok::REPLACE_ACTION_TEXT_PROCESS:
        return replace_text<d::ReplaceActionText>(Replacement::Reprinted);
      case Tok::CHAIN3: return chain();
      case Tok::INTERJECT: return interject(Ending::Written);
      case Tok::INTERJECT_COPY_TRANS: return interject(Ending::CopiedTransitions);
      case Tok::STRING: return later_action();
      default: in_.syntax_error();
    }
  }

  DAction later_action() {
    const std::string word = in_.peek().text;
    if (word == "ADD_TRANS_ACTION") {
      in_.take();
      d::AddTransAction a;
      a.where = selection();
      a.action = reprinted_action(in_.expect_string());
      return a;
    }
    if (word == "REPLACE_TRANS_ACTION") return replace_trans_text<d::ReplaceTransAction>();
    if (word == "REPLACE_TRANS_TRIGGER") return replace_trans_text<d::ReplaceTransTrigger>();
    if (word == "ALTER_TRANS") return alter_trans();
    if (word == "REPLACE_ACTION_TEXT_REGEXP") return replace_text_in_matching<d::ReplaceActionTextRegexp>();
    if (word == "REPLACE_TRIGGER_TEXT_REGEXP") return replace_text_in_matching<d::ReplaceTriggerTextRegexp>();
    if (word == "APPEND_EARLY") return named_states<d::AppendEarly>();
    for (const char* variant : {"2", "3", "4"}) {
      if (word != std::string("I_C_T") + variant && word != std::string("INTERJECT_COPY_TRANS") + variant) continue;
      DAction action = interject(Ending::CopiedTransitions);
      ChainBlock& block = std::get<d::Chain>(action).block;
      block.speaker_keeps_actions = *variant != '3';
      block.enters_at_any_line = *variant != '2';
      return action;
    }
    in_.syntax_error();
  }

  // NAME BEGIN labels END BEGIN transition numbers END, the labels read in the unit of
  // that dialogue.
  d::TransitionSelection selection() {
    d::TransitionSelection where;
    where.name = name();
    in_.expect(Tok::BEGIN);
    where.labels = labels();
    in_.expect(Tok::END);
    in_.expect(Tok::BEGIN);
    where.transitions = transition_numbers();
    in_.expect(Tok::END);
    return where;
  }

  template <typename Node>
  Node replace_trans_text() {
    in_.take();
    Node node;
    node.where = selection();
    node.regexp = in_.expect_string();
    node.text = in_.expect_string();
    return node;
  }

  template <typename Node>
  Node replace_text_in_matching() {
    in_.take();
    Node node;
    node.name_pattern = in_.expect_string();
    node.regexp = in_.expect_string();
    node.text = in_.expect_string();
    return node;
  }

  // ALTER_TRANS selection BEGIN (field value)... END; a field is named in any case,
  // quoted or bare.
  d::AlterTrans alter_trans() {
    in_.take();
    d::AlterTrans alter;
    alter.where = selection();
    UnitScope unit(alter.where.name, current_unit());
    in_.expect(Tok::BEGIN);
    while (!in_.accept(Tok::END)) {
      // A bare field may be a keyword of the lexer (REPLY, JOURNAL, FLAGS).
      const bool keyword = !in_.at(Tok::STRING) && in_.kind() < Tok::QUESTION;
      const std::string field = keyword ? std::string(dlexer::token_name(in_.take().kind)) : upcase(in_.expect_string());
      const std::string value = in_.expect_string();
      alter.fields.push_back(altered_field(field, value, alter.values));
    }
    return alter;
  }

  d::TransitionField altered_field(const std::string& field, const std::string& value, Transition& t) {
    using d::TransitionField;
    auto journal = [&](JournalKind kind) {
      t.journal.reset();
      if (!value.empty()) t.journal = Journal{kind, string_ref_in(value)};
      return TransitionField::Journal;
    };
    if (field == "TRIGGER") {
      t.trigger = transition_trigger(value);
      return TransitionField::Trigger;
    }
    if (field == "ACTION") {
      t.action.reset();
      if (!value.empty()) t.action = reprinted_action(value);
      return TransitionField::Action;
    }
    if (field == "REPLY") {
      t.reply.reset();
      if (!value.empty()) t.reply = string_ref_in(value);
      return TransitionField::Reply;
    }
    if (field == "JOURNAL") return journal(JournalKind::Plain);
    if (field == "SOLVED_JOURNAL") return journal(JournalKind::Solved);
    if (field == "UNSOLVED_JOURNAL") return journal(JournalKind::Unsolved);
    if (field == "FLAGS") {
      t.flags = integer_or_parse_error(value, in_.position());
      return TransitionField::Flags;
    }
    if (field == "EPILOGUE") {
      t.target = inside(value, [&](DParser& inner) { return inner.target(); });
      return TransitionField::Target;
    }
    in_.error(format("ALTER_TRANS cannot change [%s]", field.c_str()));
  }

  // A D construct written inside a string of the file (the values of ALTER_TRANS),
  // read in a context of its own at the string's place.
  template <class F>
  auto inside(const std::string& text, F&& parse) -> decltype(parse(std::declval<DParser&>())) {
    push_inner_context(inner_context_name("ALTER_TRANS value", in_.position()), in_.position());
    try {
      DParser inner(game_, text, in_.hooks());
      auto result = parse(inner);
      if (!inner.in_.at_end()) inner.in_.syntax_error();
      pop_context();
      return result;
    } catch (...) {
      pop_context();
      throw;
    }
  }

  StringRef string_ref_in(const std::string& text) {
    return inside(text, [](DParser& inner) { return dparser::parse_string_ref(inner.in_); });
  }

  DAction begin() {
    in_.take();
    std::string n = name();
    const bool flags_follow =
        (in_.at(Tok::STRING) && !is_later_action_word(in_.peek().text)) || in_.at(Tok::MINUS);
    int32_t flags = flags_follow ? integer() : 0;
    current_unit() = n;
    Dialogue dialogue;
    dialogue.name = n;
    dialogue.flags = flags;
    dialogue.states = states();
    return d::Begin{std::move(dialogue)};
  }

  // APPEND or REPLACE: NAME states END, labels read in the unit of that dialogue.
  template <typename Node>
  Node named_states() {
    in_.take();
    std::string n = name();
    UnitScope unit(n, std::nullopt);
    // The states are read while the scope is alive, so their GOTOs resolve to n; on return the
    // unit becomes absent.
    auto s = states_until_end();
    return Node{std::move(n), std::move(s)};
  }

  // EXTEND_BOTTOM or EXTEND_TOP: NAME labels [#position] transitions END.
  template <typename Node>
  Node extend() {
    in_.take();
    std::string n = name();
    UnitScope unit(n, std::nullopt);
    std::vector<std::string> list = labels();
    int32_t position = in_.at(Tok::STRING_REF) ? in_.expect_number(Tok::STRING_REF) : 0;
    std::vector<Transition> trans = transitions();
    in_.expect(Tok::END);
    return Node{std::move(n), std::move(list), position, std::move(trans)};
  }

  // ADD_STATE_TRIGGER, ADD_TRANS_TRIGGER or REPLACE_STATE_TRIGGER: NAME label trigger
  // labels.
  template <typename Node>
  Node trigger_change() {
    in_.take();
    std::string n = name();
    UnitScope unit(n, std::nullopt);
    std::vector<std::string> list{in_.expect_string()};
    std::string trigger = checked_trigger(in_.expect_string());
    for (auto& label : labels()) list.push_back(std::move(label));
    std::vector<int32_t> transitions;
    if (Node::edit == d::TriggerEdit::AddToTransitions && in_.accept(Tok::DO)) transitions = transition_numbers();
    return Node{std::move(n), std::move(list), std::move(trigger), std::move(transitions)};
  }

  // How the replacement text of REPLACE_ACTION_TEXT is kept.
  enum class Replacement { AsWritten, Reprinted };

  // REPLACE_TRIGGER_TEXT or REPLACE_ACTION_TEXT (_PROCESS): NAME regexp text.
  template <typename Node>
  Node replace_text(Replacement replacement) {
    in_.take();
    std::string n = name();
    std::string regexp = in_.expect_string();
    std::string text = in_.expect_string();
    // Must come straight after the text is read, as the reported position is that of the last
    // token. In the AsWritten form the text is not checked at all.
    if (replacement == Replacement::Reprinted) text = reprinted_action(text);
    return Node{std::move(n), std::move(regexp), std::move(text)};
  }

  // ---- States ----

  bool starts_state() { return in_.at(Tok::IF) || in_.at(Tok::APPENDI) || in_.at(Tok::CHAIN2); }

  std::vector<DialogueState> states() {
    std::vector<DialogueState> list;
    // A block may yield several states, for a row of SAY texts, or none, for APPENDI and CHAIN2,
    // so the results are flattened into one list.
    while (starts_state())
      for (auto& state : state_block()) list.push_back(std::move(state));
    return list;
  }

  std::vector<DialogueState> states_until_end() {
    std::vector<DialogueState> list = states();
    in_.expect(Tok::END);
    return list;
  }

  // One block of a state list: the states of one IF ... END, or none for APPENDI
  // and CHAIN2, whose actions join the pending ones.
  std::vector<DialogueState> state_block() {
    if (in_.accept(Tok::APPENDI)) {
      // Each level costs stack; real files nest APPENDI once or twice.
      if (appendi_depth_ >= max_appendi_depth) in_.error("APPENDI nested too deeply");
      // The check above lets 100 levels open at once and rejects the 101st.
      ++appendi_depth_;
      std::string n = name();
      // Unlike a top-level APPEND, this hands back the enclosing unit, so that the IF blocks after
      // the APPENDI still belong to the surrounding dialogue.
      UnitScope unit(n, current_unit());
      auto s = states_until_end();
      --appendi_depth_;
      add_pending(d::Append{n, std::move(s)});
      return {};
    }
    if (in_.accept(Tok::CHAIN2)) {
      add_pending(chain2());
      return {};
    }
    in_.expect(Tok::IF);
    std::optional<int32_t> weight;
    if (in_.accept(Tok::WEIGHT)) weight = in_.expect_number(Tok::STRING_REF);
    std::string trigger = in_.expect_string();
    // An empty trigger means that the state has none, so it skips the BAF check.
    if (!trigger.empty()) trigger = checked_trigger(trigger);
    in_.accept(Tok::THEN);
    in_.accept(Tok::BEGIN);
    std::string label = in_.expect_string();
    in_.expect(Tok::SAY);
    std::vector<StringRef> says{dparser::parse_string_ref(in_)};
    while (in_.accept(Tok::EQUALS)) says.push_back(dparser::parse_string_ref(in_));
    std::vector<Transition> trans = transitions();
    in_.expect(Tok::END);

    // Several SAY texts make a row of states, each leading to the next; only the
    // first has the trigger and the weight, only the last the transitions.
    std::vector<std::string> labels{label};
    // With label "5", three texts and the label counter at 0, the labels are 5, !chain_1 and
    // !chain_2. State 5 links to !chain_1, that one to !chain_2, and !chain_2 holds the written
    // transitions.
    for (size_t k = 1; k < says.size(); ++k) labels.push_back(next_chain_label());
    std::vector<DialogueState> states;
    for (size_t k = 0; k < says.size(); ++k) {
      DialogueState state;
      // The last text takes the other branch, so trans is moved just once. A current unit is
      // required only when there is a link to make, that is, with two or more texts.
      if (k + 1 < says.size())
        state = make_link_state(says[k], labels[k], require_current_unit(in_), labels[k + 1]);
      else
        state = make_state(says[k], labels[k], std::move(trans));
      if (k == 0) {
        state.trigger = trigger;
        state.weight = weight;
      }
      states.push_back(std::move(state));
    }
    return states;
  }

  d::Chain2 chain2() {
    std::string first_written = in_.expect_string();
    d::Chain2 chain;
    chain.first_name = upcase(first_written);
    chain.first_label = in_.expect_string();
    bool first_speaks = true;
    auto speaker = [&]() -> std::string {
      // The two speakers are the name as written after CHAIN2 and the unit in which the CHAIN2
      // stands; the second must exist only once a line needs it.
      return first_speaks ? first_written : require_current_unit(in_);
    };
    chain.lines.push_back({speaker(), dparser::parse_string_ref(in_)});
    while (in_.at(Tok::EQUALS) || in_.at(Tok::EQUALSEQUALS)) {
      // "==" hands over to the other speaker while "=" keeps the same one: A = B == C == D gives A
      // and B to the first, C to the current unit and D to the first again.
      if (in_.take().kind == Tok::EQUALSEQUALS) first_speaks = !first_speaks;
      chain.lines.push_back({speaker(), dparser::parse_string_ref(in_)});
    }
    in_.expect(Tok::END);
    chain.second_name = name();
    chain.second_label = in_.expect_string();
    return chain;
  }

  // ---- Transitions ----

  bool starts_transition() {
    return in_.at(Tok::IF) || in_.at(Tok::PLUS) || in_.at(Tok::COPY_TRANS);
  }

  std::vector<Transition> transitions() {
    std::vector<Transition> list;
    while (starts_transition()) list.push_back(transition());
    return list;
  }

  std::optional<std::string> transition_trigger(std::string text) {
    // An empty text becomes an absent trigger, so the model holds no transition trigger made of an
    // empty string.
    if (text.empty()) return std::nullopt;
    return checked_trigger(text);
  }

  Transition transition() {
    if (in_.accept(Tok::COPY_TRANS)) {
      skip_safe(2);
      std::string n = in_.expect_string();
      return make_transition(CopyTrans{n, in_.expect_string()});
    }
    Transition t;
    bool plus_form = in_.accept(Tok::PLUS);
    if (plus_form) {
      if (!in_.at(Tok::PLUS)) t.trigger = transition_trigger(in_.expect_string());
      in_.expect(Tok::PLUS);
      t.reply = dparser::parse_string_ref(in_);
    } else {
      in_.expect(Tok::IF);
      t.trigger = transition_trigger(in_.expect_string());
      in_.accept(Tok::THEN);
    }
    features(t, !plus_form);
    t.target = target();
    return t;
  }

  void set_journal(Transition& t, JournalKind kind, bool complain_twice) {
    in_.take();
    if (t.journal && complain_twice) {
      try {
        // error() does not return, so its ParseFailure is caught at once and parsing goes on. The
        // later journal then replaces the earlier one.
        in_.error("You may only have one JOURNAL per transition.  Recovering.");
      } catch (const ParseFailure&) {
      }
    }
    t.journal = Journal{kind, dparser::parse_string_ref(in_)};
  }

  void features(Transition& t, bool complain_twice) {
    // Features may come in any order and may repeat, the last REPLY, DO or FLAGS winning. The loop
    // leaves the first other token unread for target().
    for (;;) {
      switch (in_.kind()) {
        case Tok::REPLY:
          in_.take();
          t.reply = dparser::parse_string_ref(in_);
          break;
        case Tok::DO:
          in_.take();
          t.action = reprinted_action(in_.expect_string());
          break;
        case Tok::JOURNAL: set_journal(t, JournalKind::Plain, complain_twice); break;
        case Tok::SOLVED_JOURNAL: set_journal(t, JournalKind::Solved, complain_twice); break;
        case Tok::UNSOLVED_JOURNAL: set_journal(t, JournalKind::Unsolved, complain_twice); break;
        case Tok::FLAGS:
          in_.take();
          t.flags = integer();
          break;
        default: return;
      }
    }
  }

  TransitionTarget target() {
    switch (in_.kind()) {
      case Tok::GOTO:
      case Tok::PLUS: {
        in_.take();
        // A PLUS here acts like GOTO: both name a label in the current unit, so they fail when no
        // unit is set. EXTERN carries its own dialogue name and needs none.
        const std::string& unit = require_current_unit(in_);
        return ToLabel{unit, in_.expect_string()};
      }
      case Tok::EXTERN: {
        in_.take();
        std::string n = name();
        return ToLabel{n, in_.expect_string()};
      }
      case Tok::EXIT: in_.take(); return Exit{};
      default: in_.syntax_error();
    }
  }

  // ---- Chains ----

  struct Line {
    // Holds what this line itself states; chain_lines() adds the triggers inherited from earlier
    // lines.
    std::optional<std::string> trigger;
    StringRef text;
    std::optional<std::string> action;
  };

  Line chain_line() {
    Line line;
    if (in_.accept(Tok::IF)) {
      line.trigger = checked_trigger(in_.expect_string());
      in_.accept(Tok::THEN);
    }
    line.text = dparser::parse_string_ref(in_);
    if (in_.accept(Tok::DO)) line.action = reprinted_action(in_.expect_string());
    return line;
  }

  // lines: line ("=" line)...; a line after "=" adds its trigger to the one before.
  std::vector<ChainEntry> chain_lines(const std::string& speaker) {
    std::vector<ChainEntry> entries;
    std::optional<std::string> previous;
    // The first line is read without a leading "=", so at least one is required; each further line
    // needs the "=".
    for (bool first = true; first || in_.accept(Tok::EQUALS); first = false) {
      Line line = chain_line();
      // Triggers pile up: lines with A, B and no trigger get A, "A\nB" and "A\nB". The carried
      // value is local to this call, so the next speaker starts without one.
      if (!first && previous) line.trigger = line.trigger ? *previous + "\n" + *line.trigger : previous;
      previous = line.trigger;
      entries.push_back(ChainEntry{speaker, line.trigger, line.action, line.text, next_chain_id()});
    }
    return entries;
  }

  // Groups "== name lines", "== IF_FILE_EXISTS name lines" (left out when the game
  // lacks that dialogue) and "BRANCH trigger BEGIN groups END" (lines said only when
  // the trigger holds: it goes in front of each line's own).
  std::vector<ChainEntry> chain_speakers() {
    std::vector<ChainEntry> entries;
    for (;;) {
      if (in_.accept(Tok::EQUALSEQUALS)) {
        const bool if_exists = at_word("IF_FILE_EXISTS") && in_.kind(1) == Tok::STRING &&
                               (in_.kind(2) == Tok::IF || dparser::starts_string_ref(in_.kind(2))) &&
                               accept_word("IF_FILE_EXISTS");
        std::string speaker = name();
        std::vector<ChainEntry> lines = chain_lines(speaker);
        if (if_exists && !dialogue_exists(game_, speaker)) continue;
        for (auto& entry : lines) entries.push_back(std::move(entry));
      } else if (at_word("BRANCH") && in_.kind(1) == Tok::STRING) {
        in_.take();
        const std::string trigger = checked_trigger(in_.expect_string());
        in_.expect(Tok::BEGIN);
        if (++branch_depth_ > max_appendi_depth) in_.error("BRANCH nested too deeply");
        for (auto& entry : chain_speakers()) {
          entry.trigger = joined_trigger(trigger, entry.trigger);
          entries.push_back(std::move(entry));
        }
        --branch_depth_;
        in_.expect(Tok::END);
      } else {
        return entries;
      }
    }
  }

  std::vector<Transition> chain_ending() {
    switch (in_.kind()) {
      case Tok::END:
        in_.take();
        if (in_.at(Tok::STRING)) return {external_link()};
        return transitions();
      case Tok::EXTERN: in_.take(); return {external_link()};
      case Tok::COPY_TRANS: {
        in_.take();
        skip_safe(2);
        std::string n = name();
        return {make_transition(CopyTrans{n, in_.expect_string()})};
      }
      case Tok::EXIT: in_.take(); return {make_transition(Exit{})};
      default: in_.syntax_error();
    }
  }

  Transition external_link() {
    std::string n = name();
    return make_transition(ToLabel{n, in_.expect_string()});
  }

  DAction chain() {
    in_.take();
    ChainBlock block;
    if (in_.accept(Tok::IF)) {
      if (in_.accept(Tok::WEIGHT)) block.weight = in_.expect_number(Tok::STRING_REF);
      block.trigger = checked_trigger(in_.expect_string());
      // THEN is required here, while in a single chain line it may be left out. This condition
      // belongs to the whole chain and is stored on the block, not on its first entry.
      in_.expect(Tok::THEN);
    }
    block.dialogue = name();
    block.label = in_.expect_string();
    // The ending may hold transitions with GOTO, which need this unit. It stays current after the
    // chain.
    current_unit() = block.dialogue;
    // The dialogue that owns the chain speaks the opening lines; the "==" sections that follow
    // name their own speakers.
    block.entries = chain_lines(block.dialogue);
    for (auto& entry : chain_speakers()) block.entries.push_back(std::move(entry));
    block.ending = chain_ending();
    return d::Chain{std::move(block)};
  }

  // How an INTERJECT ends: as written, or (INTERJECT_COPY_TRANS) with the transitions
  // of the state it interjects into.
  enum class Ending { Written, CopiedTransitions };

  // SAFE before the names of I_C_T and COPY_TRANS (`words` STRING tokens after it)
  // declares that copying the transitions is meant as it is; the compiled result is
  // the same.
  void skip_safe(size_t words) {
    if (!at_word("SAFE")) return;
    for (size_t k = 1; k <= words; ++k)
      if (in_.kind(k) != Tok::STRING) return;
    in_.take();
  }

  DAction interject(Ending ending) {
    in_.take();
    if (ending == Ending::CopiedTransitions) skip_safe(3);
    ChainBlock block;
    block.dialogue = name();
    block.label = in_.expect_string();
    block.interject_var = in_.expect_string();
    current_unit() = block.dialogue;
    block.entries = chain_speakers();
    if (ending == Ending::CopiedTransitions) {
      in_.expect(Tok::END);
      block.ending = {make_transition(CopyTrans{block.dialogue, block.label})};
    } else {
      block.ending = chain_ending();
    }
    return d::Chain{std::move(block)};
  }

  // A trigger or action text just read, checked or re-printed against the game.
  std::string checked_trigger(const std::string& text) {
    if (!in_.hooks().check_scripts) return text;
    return check_trigger_text(game_, in_.position(), text);
  }
  std::string reprinted_action(const std::string& text) {
    if (!in_.hooks().check_scripts) return text;
    return reprint_action_text(game_, in_.position(), text);
  }

  static constexpr int max_appendi_depth = 100;
  Game& game_;
  Cursor in_;
  int appendi_depth_ = 0;
  int branch_depth_ = 0;
};

}  // namespace

DParserState& d_parser_state() { return parser_state(); }

// Assigning a fresh state also drops the current unit and any pending actions, and restarts both
// counters, so labels and ids given earlier can come up again.
void reset_d_parser_state() { parser_state() = DParserState{}; }

// Increments before use, so a counter at 0 yields !chain_1, while next_chain_id() returns its
// counter first and then increments it.
std::string next_chain_label() { return format("!chain_%d", ++parser_state().chain_label_counter); }

int next_chain_id() { return parser_state().chain_id_counter++; }

std::vector<DAction> parse_d_text(Game& game, std::string_view text,
                                  const dparser::TextHooks& hooks) {
  // The cursor keeps a reference to the hooks, so they must live as long as the parser.
  DParser parser(game, text, hooks);
  try {
    return parser.file();
  } catch (...) {
    // The pending actions belong to the file being parsed.
    parser_state().pending_actions.clear();
    // The failure still reaches the caller. The label and id counters are not wound back, so
    // numbers used by the failed text are skipped.
    throw;
  }
}

}  // namespace orvex

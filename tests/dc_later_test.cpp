// The D actions of the later language, compiled on small dialogues.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dc.h"
#include "dc_compile.h"
#include "dparser_d.h"
#include "key.h"
#include "lexing.h"
#include "support.h"
#include "support_compile.h"
#include "support_state.h"
#include "util.h"

namespace orvex {
namespace {

using testing::HasSubstr;

// What a transition holds, in a form that compares whole.
struct Shape {
  // Trigger and action are optional so that a missing part differs from an empty text: the
  // ALTER_TRANS rows that give ~~ expect std::nullopt here, not "".
  std::optional<std::string> trigger;
  std::optional<std::string> action;
  std::optional<StringRef> reply;
  std::optional<Journal> journal;
  TransitionTarget target;
  // The comparison covers the five members above and nothing else. A transition's flags are not
  // among them, so a test about flags has to read the Transition itself.
  bool operator==(const Shape&) const = default;
};

// GoogleTest prints a mismatch through this operator, which it finds because it stands in the
// namespace of Shape. Reply and journal print as yes or no, so two shapes that differ just in a
// string number look the same in the failure text although they compare unequal.
std::ostream& operator<<(std::ostream& out, const Shape& s) {
  out << "{trigger " << (s.trigger ? "~" + *s.trigger + "~" : "none") << ", action "
      << (s.action ? "~" + *s.action + "~" : "none") << ", reply " << (s.reply ? "yes" : "no") << ", journal "
      << (s.journal ? "yes" : "no") << ", to ";
  // The visit needs a lambda for each kind of target; a kind added to TransitionTarget without one
  // here stops the build.
  std::visit(Overloaded{[&](const Exit&) { out << "EXIT"; },
                        [&](const ToState& t) { out << t.dialogue << " " << t.state; },
                        [&](const ToLabel& t) { out << t.dialogue << " " << t.label; },
                        [&](const CopyTrans& t) { out << "COPY_TRANS " << t.dialogue << " " << t.label; }},
             s.target);
  return out << "}";
}

// The braces fill Shape by position. Trigger and action have the same type, so swapping them here
// or in the struct would still compile and would quietly exchange the two.
std::vector<Shape> shapes(const DialogueState& state) {
  std::vector<Shape> out;
  for (const Transition& t : state.transitions) out.push_back({t.trigger, t.action, t.reply, t.journal, t.target});
  return out;
}

// Builds the expected shape of a transition that ends the dialogue and has neither reply nor
// journal; std::nullopt stands for a part that must be absent.
Shape exit_with(std::optional<std::string> trigger, std::optional<std::string> action) {
  return {std::move(trigger), std::move(action), std::nullopt, std::nullopt, Exit{}};
}

// A dialogue of the game: state i says #i; its transitions as given.
Dialogue loaded(const std::string& name, std::vector<std::vector<Transition>> states) {
  Dialogue d;
  d.name = name;
  // The index serves as string number and, written out, as the second argument, so state 2 gets #2
  // and "2". The transitions can be moved out because states was taken by value.
  for (size_t i = 0; i < states.size(); ++i)
    d.states.push_back(make_state(TlkIndex{static_cast<Strref>(i)}, std::to_string(i), std::move(states[i])));
  return d;
}

// Trigger and action are overwritten even with std::nullopt, while a reply left out keeps what
// make_transition set.
Transition exit_transition(std::optional<std::string> trigger, std::optional<std::string> action,
                           std::optional<Strref> reply = std::nullopt) {
  Transition t = make_transition(Exit{});
  t.trigger = std::move(trigger);
  t.action = std::move(action);
  if (reply) t.reply = TlkIndex{*reply};
  return t;
}

using DcLaterTest = test::DialogueCompilerTest;

// FOO: state 0 without transitions; state 1 with three; state 2 with one that acts.
Dialogue three_states() {
  // State 1 covers the cases an action can meet: transition 0 has neither trigger nor action, 1
  // has both, 2 has an action alone. The replies #10 to #12 tell them apart. Tests below rely on
  // these positions.
  return loaded("FOO", {{},
                        {exit_transition(std::nullopt, std::nullopt, 10), exit_transition("T()", "A()", 11),
                         exit_transition(std::nullopt, "B()", 12)},
                        {exit_transition(std::nullopt, "C()")}});
}

TEST_F(DcLaterTest, AddTransActionRunsAfterTheTransitionsOwn) {
  struct Case {
    std::string text;
    std::vector<std::optional<std::string>> state1_actions;
    std::optional<std::string> state2_action;
  };
  // An empty transition list selects the whole state, so in the first row the missing action
  // becomes New() and A() becomes A(), newline, New(). The second row lists transitions 0 and 2 of
  // states 1 and 2: transition 1 keeps A(), and state 2, which has no transition 2, changes at 0
  // alone. The third row leaves state 1 as it was.
  const std::vector<Case> cases = {
      {"ADD_TRANS_ACTION FOO BEGIN 1 END BEGIN END ~New()~", {"New()", "A()\nNew()", "B()\nNew()"}, "C()"},
      {"ADD_TRANS_ACTION foo BEGIN 1 2 END BEGIN 0 2 END ~New()~", {"New()", "A()", "B()\nNew()"}, "C()\nNew()"},
      {"ADD_TRANS_ACTION FOO BEGIN 2 END BEGIN 0 END\n~New()~", {std::nullopt, "A()", "B()"}, "C()\nNew()"},
  };
  for (const Case& c : cases) {
    // Each row needs an untouched FOO; without the reset and the new entry, New() would pile up on
    // the result of the row before.
    reset_compiler_state();
    enter(three_states());
    compile(c.text);
    std::vector<std::optional<std::string>> actions;
    for (const Transition& t : dialogue("FOO").states[1].transitions) actions.push_back(t.action);
    EXPECT_EQ(actions, c.state1_actions) << c.text;
    EXPECT_EQ(dialogue("FOO").states[2].transitions[0].action, c.state2_action) << c.text;
  }
}

TEST_F(DcLaterTest, ATransitionNumberPastTheStateIsSkippedWithAWarning) {
  enter(three_states());
  // State 2 has just transition 0. Number 5 is reported, and the valid number beside it must still
  // take effect.
  std::string out = compile("ADD_TRANS_ACTION FOO BEGIN 2 END BEGIN 0 5 END ~New()~");
  EXPECT_THAT(out, HasSubstr("WARNING: ADD_TRANS_ACTION FOO state 2 has no transition #5, SKIPPED\n"));
  EXPECT_EQ(dialogue("FOO").states[2].transitions[0].action, "C()\nNew()");
}

TEST_F(DcLaterTest, AddTransTriggerDoLimitsTheTriggerToTheListedTransitions) {
  enter(three_states());
  // The label list ends at DO; an action of the later language may follow the numbers.
  compile("ADD_TRANS_TRIGGER FOO 1 ~G()~ DO 0 1\nADD_TRANS_ACTION FOO BEGIN 2 END BEGIN END ~N()~");
  std::vector<std::optional<std::string>> triggers;
  for (const Transition& t : dialogue("FOO").states[1].transitions) triggers.push_back(t.trigger);
  // Transitions 0 and 1 are listed after DO, so 2 stays without a trigger. A new trigger goes in
  // front of the old one, joined by \r\n, whereas a new action goes behind the old one, joined by
  // \n.
  EXPECT_EQ(triggers, (std::vector<std::optional<std::string>>{"G()", "G()\r\nT()", std::nullopt}));
  EXPECT_EQ(dialogue("FOO").states[2].transitions[0].action, "C()\nN()");
}

TEST_F(DcLaterTest, ATextOrLabelListEndsBeforeALaterAction) {
  enter(three_states());
  // Each action here ends in something that could go on: REPLACE_SAY may be followed by a further
  // text, A_S_T by more state labels. The keyword that follows must close the list instead of
  // being read as part of it.
  compile("REPLACE_SAY FOO 0 ~said~\nADD_TRANS_ACTION FOO BEGIN 2 END BEGIN END ~N()~\n"
          "A_S_T FOO 0 ~S()~ 1\nALTER_TRANS FOO BEGIN 2 END BEGIN END BEGIN \"ACTION\" ~M()~ END\n"
          "BEGIN NEW\nAPPEND_EARLY NEW IF ~~ a SAY ~x~ IF ~~ EXIT END END");
  // The two queued texts are ~said~ and the ~x~ of the new state. With no separate female text
  // given, the female half repeats the male one.
  ASSERT_EQ(dc::state().pending_strings.size(), 2u);
  EXPECT_EQ(dc::state().pending_strings[0].female_text, "said");
  // The line end is added even though state 1 had no trigger before.
  EXPECT_EQ(dialogue("FOO").states[1].trigger, "S()\r\n");
  // ADD_TRANS_ACTION first made this C(), newline, N(); ALTER_TRANS then replaces the whole text
  // rather than adding to it.
  EXPECT_EQ(dialogue("FOO").states[2].transitions[0].action, "M()");
  EXPECT_EQ(dialogue("NEW").states.size(), 1u);
}

TEST_F(DcLaterTest, AlterTransSetsAndRemovesTheNamedParts) {
  struct Case {
    std::string change;
    Shape expected;  // transition 1 of state 1 (trigger T(), action A(), reply #11)
  };
  const std::optional<StringRef> reply11 = StringRef{TlkIndex{11}};
  // An empty text removes the part, and part names are accepted quoted, in tildes or bare, and in
  // mixed case. Changes apply from left to right: the later journal replaces the earlier one,
  // whatever its kind, and an empty one clears it. In EPILOGUE, GOTO 2 gains the dialogue's own
  // name, giving FOO 2, and the lower-case bar comes out as BAR.
  const std::vector<Case> cases = {
      {"\"TRIGGER\" ~U()~", {"U()", "A()", reply11, std::nullopt, Exit{}}},
      {"TRIGGER ~~", {std::nullopt, "A()", reply11, std::nullopt, Exit{}}},
      {"\"ACTION\" ~~", {"T()", std::nullopt, reply11, std::nullopt, Exit{}}},
      {"~Action~ ~D()~", {"T()", "D()", reply11, std::nullopt, Exit{}}},
      {"\"REPLY\" ~#28~", {"T()", "A()", StringRef{TlkIndex{28}}, std::nullopt, Exit{}}},
      {"\"REPLY\" ~~", {"T()", "A()", std::nullopt, std::nullopt, Exit{}}},
      {"REPLY ~#28~ FLAGS ~0~", {"T()", "A()", StringRef{TlkIndex{28}}, std::nullopt, Exit{}}},
      {"\"Journal\" ~#7~", {"T()", "A()", reply11, Journal{JournalKind::Plain, TlkIndex{7}}, Exit{}}},
      {"\"SOLVED_JOURNAL\" ~#7~ \"UNSOLVED_JOURNAL\" ~#8~",
       {"T()", "A()", reply11, Journal{JournalKind::Unsolved, TlkIndex{8}}, Exit{}}},
      {"\"JOURNAL\" ~#7~ \"JOURNAL\" ~~", {"T()", "A()", reply11, std::nullopt, Exit{}}},
      {"\"EPILOGUE\" ~GOTO 2~", {"T()", "A()", reply11, std::nullopt, ToState{"FOO", 2}}},
      {"EPILOGUE ~EXTERN bar 0~", {"T()", "A()", reply11, std::nullopt, ToState{"BAR", 0}}},
      {"\"EPILOGUE\" ~EXIT~ \"TRIGGER\" ~V()~", {"V()", "A()", reply11, std::nullopt, Exit{}}},
  };
  for (const Case& c : cases) {
    reset_compiler_state();
    enter(three_states());
    // BAR has one state, so that the row with EXTERN bar 0 has a state to lead to.
    enter(loaded("BAR", {{}}));
    compile("ALTER_TRANS FOO BEGIN 1 END BEGIN 1 END BEGIN " + c.change + " END");
    const auto& state = dialogue("FOO").states[1];
    EXPECT_EQ(shapes(state).at(1), c.expected) << c.change;
    // Transition 0 was not selected and must come through every row unchanged.
    EXPECT_EQ(shapes(state).at(0), (Shape{std::nullopt, std::nullopt, StringRef{TlkIndex{10}}, std::nullopt, Exit{}}))
        << c.change;
  }
}

TEST_F(DcLaterTest, AlterTransFlagsAndEveryTransition) {
  enter(three_states());
  // State 1 has transitions with replies and actions, yet the flags must equal 0x200 exactly: the
  // given value replaces the old bits and is not merged with them. The empty transition list again
  // means the whole state.
  compile("ALTER_TRANS FOO BEGIN 1 2 END BEGIN END BEGIN \"FLAGS\" ~0x200~ END");
  for (int state : {1, 2})
    for (const Transition& t : dialogue("FOO").states[static_cast<size_t>(state)].transitions)
      EXPECT_EQ(t.flags, 0x200);
}

TEST_F(DcLaterTest, AlterTransOfAnUnknownPartIsASyntaxError) {
  enter(three_states());
  // The parser is called directly so that ParseFailure itself can be expected; the explanation
  // goes to standard output, hence the capture around the call.
  testing::internal::CaptureStdout();
  ContextScope context("test.d");
  EXPECT_THROW(parse_d_text(game_, "ALTER_TRANS FOO BEGIN 1 END BEGIN END BEGIN \"COLOUR\" ~red~ END",
                            dc::text_hooks()),
               ParseFailure);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("ALTER_TRANS cannot change [COLOUR]"));
}

TEST_F(DcLaterTest, ReplaceTransActionAndTriggerOnlyInTheSelection) {
  enter(loaded("FOO", {{exit_transition("See(X) T(1)", "Enemy() Shout(1)")},
                       {exit_transition("See(X)", "Enemy()"), exit_transition("See(X)", "Enemy()")}}));
  // In these patterns plain parentheses are literal and \( \) form a group. Shout(1) therefore
  // matches with the digit 1 as group 1, and 9\1 turns it into Shout(91). The first command
  // selects state 1, so the Enemy() of state 0 stays; the third selects transition 0 in both
  // states, so See(X) in transition 1 of state 1 stays.
  compile("REPLACE_TRANS_ACTION FOO BEGIN 1 END BEGIN 1 END ~Enemy()~ ~~\n"
          "REPLACE_TRANS_ACTION FOO BEGIN 0 END BEGIN END ~Shout(\\([0-9]\\))~ ~Shout(9\\1)~\n"
          "REPLACE_TRANS_TRIGGER FOO BEGIN 0 1 END BEGIN 0 END ~See(X)~ ~See(Y)~");
  EXPECT_EQ(shapes(dialogue("FOO").states[0]), (std::vector<Shape>{exit_with("See(Y) T(1)", "Enemy() Shout(91)")}));
  // An action replaced by nothing is taken away.
  EXPECT_EQ(shapes(dialogue("FOO").states[1]),
            (std::vector<Shape>{exit_with("See(Y)", "Enemy()"), exit_with("See(X)", std::nullopt)}));
}

TEST_F(DcLaterTest, ReplaceTextRegexpChangesEveryDialogueWhoseNameMatches) {
  const int dlg = *key::find_type_of_ext("DLG");
  for (const char* name : {"FAMIL125", "FAMIL225", "FAMIL325", "FAMIL425"}) {
    // The dialogues are listed in the game's key as well as entered in the compiler's table, since
    // a name pattern needs a list of names to run over.
    game_.key.resources.push_back(KeyResourceEntry{name, dlg, 0, 0, 0});
    enter(loaded(name, {{exit_transition("Cure(1)", "Cure(1)")}}));
  }
  // Names match without regard to case. The first pattern takes 125, 225 and 325; the second, with
  // \| for "or", takes 125 and 425. So FAMIL125 changes in both action and trigger, FAMIL325 in
  // its action and FAMIL425 in its trigger.
  compile("REPLACE_ACTION_TEXT_REGEXP ~^famil[1-3]25$~ ~Cure(1)~ ~Cure(2)~\n"
          "REPLACE_TRIGGER_TEXT_REGEXP ~\\(^famil1\\)\\|\\(^famil4\\)~ ~Cure~ ~Heal~");
  EXPECT_EQ(shapes(dialogue("FAMIL125").states[0]), (std::vector<Shape>{exit_with("Heal(1)", "Cure(2)")}));
  EXPECT_EQ(shapes(dialogue("FAMIL325").states[0]), (std::vector<Shape>{exit_with("Cure(1)", "Cure(2)")}));
  EXPECT_EQ(shapes(dialogue("FAMIL425").states[0]), (std::vector<Shape>{exit_with("Heal(1)", "Cure(1)")}));
}

TEST_F(DcLaterTest, AppendEarlyStatesCopyTheTransitionsOfEachOther) {
  enter(loaded("FOO", {{}}));
  compile("APPEND_EARLY FOO\n"
          "IF ~~ a SAY ~x~ ++ ~one~ GOTO b ++ ~two~ EXIT END\n"
          "IF ~~ b SAY ~y~ COPY_TRANS FOO a END\n"
          "END");
  const Dialogue& foo = dialogue("FOO");
  ASSERT_EQ(foo.states.size(), 3u);
  EXPECT_EQ(foo.states[2].transitions.size(), 2u);
  // The game's own state is 0, which makes a state 1 and b state 2. The copied GOTO b has become
  // FOO 2, so b now leads to itself.
  EXPECT_EQ(foo.states[2].transitions[0].target, (TransitionTarget{ToState{"FOO", 2}}));
  EXPECT_EQ(foo.states[2].transitions[1].target, (TransitionTarget{Exit{}}));
}

TEST_F(DcLaterTest, CopyTransOfAPlainAppendStillSeesOnlyTheGamesStates) {
  enter(loaded("FOO", {{}}));
  // The same pair of states as above fails under APPEND, because a is not yet there for COPY_TRANS
  // to find.
  EXPECT_THROW(compile("APPEND FOO IF ~~ a SAY ~x~ EXIT END IF ~~ b SAY ~y~ COPY_TRANS FOO a END END"), Failure);
}

// The interrupted state: two transitions without a reply, each with its trigger and
// action; the interjection: two lines of other dialogues, each guarded.
class InterjectionTest : public DcLaterTest {
 protected:
  // BAR and BAZ are entered without states, so the lines added to them become state 0; entry()
  // below counts on that. With with_reply, the first of FOO's two transitions gets reply #5 and
  // the second stays without one.
  void interject(const std::string& form, bool with_reply = false) {
    enter(loaded("FOO", {{exit_transition("A()", "X()", with_reply ? std::optional<Strref>(5) : std::nullopt),
                          exit_transition("B()", "Y()")}}));
    enter(loaded("BAR", {}));
    enter(loaded("BAZ", {}));
    compile(form + " FOO 0 v\n== BAR IF ~P()~ THEN ~hi~\n== BAZ IF ~Q()~ THEN ~ho~ DO ~Z()~\nEND");
  }
  // FOO's transitions after its own two.
  std::vector<Shape> entries() {
    std::vector<Shape> all = shapes(dialogue("FOO").states[0]);
    // FOO's state 0 must still hold its own two transitions at the front, as the copy starts
    // behind them.
    return {all.begin() + 2, all.end()};
  }
  static Shape entry(const std::string& trigger, const std::string& action, const std::string& to) {
    return {trigger, action, std::nullopt, std::nullopt, ToState{to, 0}};
  }
  // The entry triggers ask for v to be 0 and this action sets it to 1, so the interjection is
  // entered once and not again.
  static constexpr const char* set = "SetGlobal(\"v\",\"GLOBAL\",1)";
};

TEST_F(InterjectionTest, ICTEntersAtTheFirstLineAndCopiesTheTransitionsWithTheirActions) {
  interject("I_C_T SAFE");
  // The single way in is guarded by the first line's P(). BAZ has the last line, so that is where
  // FOO's transitions are copied; their actions X() and Y() run before the line's own Z().
  EXPECT_EQ(entries(), (std::vector<Shape>{entry("Global(\"v\",\"GLOBAL\",0) P()", set, "BAR")}));
  EXPECT_EQ(shapes(dialogue("BAZ").states[0]),
            (std::vector<Shape>{exit_with("A()", "X()\nZ()"), exit_with("B()", "Y()\nZ()")}));
}

TEST_F(InterjectionTest, ICT2LetsTheInterruptedSpeakerActOnTheWayIn) {
  for (const char* form : {"I_C_T2", "INTERJECT_COPY_TRANS2"}) {
    reset_compiler_state();
    interject(form);
    // There is one way in for each of FOO's transitions: its trigger follows P() and its action
    // runs before v is set. The copies at BAZ therefore hold Z() alone, or X() and Y() would run
    // twice.
    EXPECT_EQ(entries(), (std::vector<Shape>{entry("Global(\"v\",\"GLOBAL\",0) P() A()", std::string("X()\n") + set, "BAR"),
                                             entry("Global(\"v\",\"GLOBAL\",0) P() B()", std::string("Y()\n") + set, "BAR")}))
        << form;
    EXPECT_EQ(shapes(dialogue("BAZ").states[0]), (std::vector<Shape>{exit_with("A()", "Z()"), exit_with("B()", "Z()")}))
        << form;
  }
}

TEST_F(InterjectionTest, ICT2WithAnswersToGiveIsICT) {
  interject("I_C_T2", true);
  // One transition with a reply is enough to switch the whole state to the plain form. The copy
  // checked next is the one without a reply, and it keeps Y() too.
  EXPECT_EQ(entries(), (std::vector<Shape>{entry("Global(\"v\",\"GLOBAL\",0) P()", set, "BAR")}));
  EXPECT_EQ(shapes(dialogue("BAZ").states[0]).at(1), exit_with("B()", "Y()\nZ()"));
}

TEST_F(InterjectionTest, ICT3EntersAtAnyGuardedLine) {
  interject("INTERJECT_COPY_TRANS3");
  // Tried last to first: the first line is preferred.
  EXPECT_EQ(entries(), (std::vector<Shape>{entry("Global(\"v\",\"GLOBAL\",0) Q()", set, "BAZ"),
                                           entry("Global(\"v\",\"GLOBAL\",0) P()", set, "BAR")}));
  EXPECT_EQ(shapes(dialogue("BAZ").states[0]),
            (std::vector<Shape>{exit_with("A()", "X()\nZ()"), exit_with("B()", "Y()\nZ()")}));
}

TEST_F(InterjectionTest, ICT4IsBoth) {
  // Two guarded lines times two transitions give four ways in. Lines go from last to first, and
  // within a line FOO's transitions keep their order.
  interject("I_C_T4");
  const std::string g = "Global(\"v\",\"GLOBAL\",0) ";
  EXPECT_EQ(entries(), (std::vector<Shape>{entry(g + "Q() A()", std::string("X()\n") + set, "BAZ"),
                                           entry(g + "Q() B()", std::string("Y()\n") + set, "BAZ"),
                                           entry(g + "P() A()", std::string("X()\n") + set, "BAR"),
                                           entry(g + "P() B()", std::string("Y()\n") + set, "BAR")}));
}

TEST_F(DcLaterTest, ICT4IntoAManyLinedInterjectionOfAManyTransitionedStateIsBounded) {
  std::vector<Transition> many;
  for (int j = 0; j < 1000; ++j) many.push_back(exit_transition("A()", "X()"));
  enter(loaded("FOO", {many}));
  enter(loaded("BAR", {}));
  std::string text = "I_C_T4 FOO 0 v\n";
  // 999 guarded lines and the last one make 1000 lines; times 1000 transitions that is the 1000000
  // in the message. The message says I_C_T whichever form was written.
  for (int k = 0; k < 999; ++k) text += "== BAR IF ~P()~ THEN ~line~\n";
  text += "== BAR ~last~\nEND";
  failing(text, "I_C_T FOO 0: 1000000 ways into the interjection, more than a DLG file can hold");
}

TEST_F(DcLaterTest, BranchLinesAreSaidOnlyWhenItsTriggerHolds) {
  enter(loaded("FOO", {}));
  enter(loaded("BAR", {}));
  compile("CHAIN FOO c ~a~\n"
          "BRANCH ~K()~ BEGIN == BAR ~b~ == FOO IF ~L()~ THEN ~c~ END\n"
          "== FOO ~d~ EXIT");
  const Dialogue& foo = dialogue("FOO");
  const Dialogue& bar = dialogue("BAR");
  // FOO gets a, c and d as states 0, 1 and 2, while b is state 0 of BAR.
  ASSERT_EQ(foo.states.size(), 3u);
  // a: to b when K() holds, else on to d; b leads on to c or d.
  auto to = [](std::optional<std::string> trigger, const std::string& d, int32_t n) {
    return Shape{std::move(trigger), std::nullopt, std::nullopt, std::nullopt, ToState{d, n}};
  };
  // The order runs from the last candidate to the first: d without a trigger, then c, then b. The
  // branch's K() is put before the line's own L(), and b repeats K() on its way to c.
  EXPECT_EQ(shapes(foo.states[0]), (std::vector<Shape>{to(std::nullopt, "FOO", 2), to("K()\nL()", "FOO", 1),
                                                       to("K()", "BAR", 0)}));
  EXPECT_EQ(shapes(bar.states[0]), (std::vector<Shape>{to(std::nullopt, "FOO", 2), to("K()\nL()", "FOO", 1)}));
  EXPECT_EQ(shapes(foo.states[2]), (std::vector<Shape>{exit_with(std::nullopt, std::nullopt)}));
}

TEST_F(DcLaterTest, IfFileExistsLeavesOutTheLinesOfADialogueTheGameLacks) {
  test::TempDir dir;
  // The condition looks for a file, so NEERAJ needs one in a search directory besides its entry in
  // the compiler's table. HEXXATJ has neither, and its line must not even create a dialogue of
  // that name.
  dir.write("NEERAJ.DLG", "DLG V1.0");
  game_.search_dirs = {dir.path()};
  enter(loaded("FOO", {{exit_transition(std::nullopt, std::nullopt)}}));
  enter(loaded("NEERAJ", {}));
  compile("I_C_T FOO 0 v\n"
          "== IF_FILE_EXISTS NEERAJ IF ~N()~ THEN ~n~\n"
          "== IF_FILE_EXISTS HEXXATJ IF ~H()~ THEN ~h~\n"
          "END");
  EXPECT_EQ(dialogue("NEERAJ").states.size(), 1u);
  EXPECT_FALSE(find_dialogue(compiler_state().dialogue_table, "HEXXATJ"));
}

TEST_F(DcLaterTest, PercentSignsDelimitAString) {
  enter(loaded("FOO", {}));
  // Between percent signs the double quotes and the line break are ordinary text. The blank before
  // the closing sign also belongs to the string, which is why the expected action ends in a space.
  compile("APPEND FOO IF %InParty(\"mazzy\")% THEN a SAY ~x~ IF ~~ DO %SetGlobal(\"g\",\"GLOBAL\",1)\n"
          "EscapeArea() % EXIT END END");
  const DialogueState& a = dialogue("FOO").states.at(0);
  EXPECT_EQ(a.trigger, "InParty(\"mazzy\")");
  EXPECT_EQ(a.transitions.at(0).action, "SetGlobal(\"g\",\"GLOBAL\",1)\nEscapeArea() ");
}

}  // namespace
}  // namespace orvex

/*
 * Compiles short D texts against small dialogues built in memory and checks the resulting states,
 * transitions and messages. A test enters its dialogues into the compiler's table, runs compile or
 * failing on a text, and reads the changed dialogue back from the same table; both helpers return
 * the printed output, so warnings can be checked too. The table, pending strings and chain label
 * counter are shared compiler state, so tests that run several cases reset it before each one.
 */
#include "dc_compile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dc.h"
#include "dparser_d.h"
#include "support_compile.h"
#include "support_state.h"
#include "util.h"
#include "lexing.h"

namespace orvex {
namespace {

using testing::HasSubstr;

// A loaded dialogue: state i says #i and has the given number of transitions, the
// j-th an exit with reply #(100 * (i + 1) + j).
Dialogue loaded(const std::string& name, std::vector<int> transitions_per_state) {
  Dialogue d;
  d.name = name;
  for (size_t i = 0; i < transitions_per_state.size(); ++i) {
    std::vector<Transition> trans;
    for (int j = 0; j < transitions_per_state[i]; ++j) {
      Transition t = make_transition(Exit{});
      // The factor i + 1 keeps the replies of different states apart: state 5 with three
      // transitions gets 600, 601 and 602, while state 0 starts at 100.
      t.reply = TlkIndex{static_cast<Strref>(100 * (i + 1) + j)};
      trans.push_back(t);
    }
    // The label is the state's own number as text, as in "0" or "1".
    d.states.push_back(make_state(TlkIndex{static_cast<Strref>(i)}, std::to_string(i), trans));
  }
  return d;
}

// Reduces a state to its reply numbers, so that a test can compare the order of transitions in one
// line. A transition without a reply becomes -1, which marks the ones a D text added. A reply that
// is not a table index makes std::get throw.
std::vector<Strref> replies(const DialogueState& s) {
  std::vector<Strref> out;
  for (const auto& t : s.transitions) out.push_back(t.reply ? std::get<TlkIndex>(*t.reply).index : -1);
  return out;
}

using DcCompileTest = test::DialogueCompilerTest;

TEST_F(DcCompileTest, AppendResolvesNumbersAndNewStrings) {
  // Five states take the numbers 0 to 4, so x becomes state 5 and y state 6.
  enter(loaded("FOO", {1, 1, 1, 1, 1}));
  std::string out = compile("APPEND FOO IF ~~ THEN BEGIN x SAY ~a~ IF ~~ THEN GOTO 3 END END\n"
                            "APPEND foo IF ~~ y SAY ~one~ IF ~~ THEN REPLY ~a~ GOTO x END END");
  Dialogue& d = dialogue("FOO");
  ASSERT_EQ(d.states.size(), 7u);
  EXPECT_EQ(d.states[5].label, "x");
  EXPECT_EQ(d.states[5].say, StringRef{TlkIndex{2}});
  EXPECT_EQ(d.states[5].transitions.at(0).target, (TransitionTarget{ToState{"FOO", 3}}));
  EXPECT_EQ(d.states[6].say, StringRef{TlkIndex{1}});
  EXPECT_EQ(d.states[6].transitions.at(0).reply, StringRef{TlkIndex{2}});
  EXPECT_EQ(d.states[6].transitions.at(0).target, (TransitionTarget{ToState{"FOO", 5}}));
  // Only ~a~ is new: it gets #2 at its first use and the same number again as a reply, while ~one~
  // resolves to the existing #1.
  EXPECT_EQ(dc::state().pending_strings.size(), 1u);
  // "foo" and "FOO" must reach the same dialogue; a second table entry would mean that the name
  // was matched by case.
  EXPECT_EQ(compiler_state().dialogue_table.dialogues.size(), 1u);
  EXPECT_THAT(out, testing::Not(HasSubstr("WARNING")));
}

TEST_F(DcCompileTest, ExtendPositions) {
  struct Case {
    std::string text;
    std::vector<Strref> replies;  // of state 5, -1 for the new transition
    std::string warning;
  };
  // The #position counts transitions from the end that the command names: with #1, EXTEND_TOP
  // leaves one transition before the new one and EXTEND_BOTTOM leaves one after it. With #9 on
  // three transitions the new one lands where #2 would put it, and a warning is printed. The upper
  // bound in a warning is the count itself, so 0-6 stands for the states 0 to 5. A state out of
  // range leaves the dialogue unchanged.
  std::vector<Case> cases = {
      {"EXTEND_BOTTOM FOO 5 #1 IF ~~ THEN EXIT END", {600, 601, -1, 602}, ""},
      {"EXTEND_BOTTOM FOO 5 IF ~~ THEN EXIT END", {600, 601, 602, -1}, ""},
      {"EXTEND_TOP FOO 5 IF ~~ THEN EXIT END", {-1, 600, 601, 602}, ""},
      {"EXTEND_TOP FOO 5 #1 IF ~~ THEN EXIT END", {600, -1, 601, 602}, ""},
      {"EXTEND_TOP FOO 5 #9 IF ~~ THEN EXIT END", {600, 601, -1, 602},
       "WARNING: EXTEND_TOP #position 9 out of range 0-3\n"},
      {"EXTEND_BOTTOM FOO 5 #9 IF ~~ THEN EXIT END", {600, -1, 601, 602},
       "WARNING: EXTEND_BOTTOM #position 9 out of range 0-3\n"},
      {"EXTEND_BOTTOM FOO 5 7 IF ~~ THEN EXIT END", {600, 601, 602, -1},
       "WARNING: EXTEND_BOTTOM state #7 out of range 0-6, SKIPPED\n"},
  };
  for (const auto& c : cases) {
    reset_compiler_state();
    enter(loaded("FOO", {0, 0, 0, 0, 0, 3}));
    std::string out = compile(c.text);
    EXPECT_EQ(replies(dialogue("FOO").states[5]), c.replies) << c.text;
    // An empty warning means that the output is not checked, not that it must be free of warnings.
    if (!c.warning.empty()) {
      EXPECT_THAT(out, HasSubstr(c.warning)) << c.text;
    }
  }
  reset_compiler_state();
  enter(loaded("FOO", {1}));
  // Unlike a position that is too large, a negative one stops the compilation.
  failing("EXTEND_TOP FOO 0 #-1 IF ~~ THEN EXIT END", "EXTEND_TOP #position must be non-negative");
}

TEST_F(DcCompileTest, TriggerActions) {
  enter(loaded("FOO", {0, 0, 2, 0, 0}));
  dialogue("FOO").states[2].transitions[1].trigger = "Old()";
  dialogue("FOO").states[3].trigger = "Was()";
  compile("A_S_T FOO 2 ~True()~\n"
          "A_T_T FOO 2 ~New()~\n"
          "R_S_T FOO 3 ~Now()~\n"
          "SET_WEIGHT foo 3 #7\n"
          "REPLACE_SAY foo 4 #1");
  const Dialogue& d = dialogue("FOO");
  // A state's trigger is a plain string, and the added text gets its line break even when nothing
  // follows. A transition's trigger is optional: when there was none, the new text stands alone,
  // without a break.
  EXPECT_EQ(d.states[2].trigger, "True()\r\n");
  EXPECT_EQ(d.states[2].transitions[0].trigger, "New()");
  EXPECT_EQ(d.states[2].transitions[1].trigger, "New()\r\nOld()");
  EXPECT_EQ(d.states[3].trigger, "Now()");
  EXPECT_EQ(d.states[3].weight, 7);
  EXPECT_EQ(d.states[4].say, StringRef{TlkIndex{1}});
}

TEST_F(DcCompileTest, ReplaceTexts) {
  enter(loaded("FOO", {2}));
  // The checks below read through this reference after the compile, so the table entry must stay
  // where it is in the meantime.
  Dialogue& d = dialogue("FOO");
  d.states[0].trigger = "Global(\"a\",\"LOCALS\",1)";
  d.states[0].transitions[0].trigger = "Global(\"a\",\"GLOBAL\",1)";
  d.states[0].transitions[0].action = "SetGlobal(\"a\",\"GLOBAL\",2)";
  d.states[0].transitions[1].action = "SetGlobal(\"b\",\"GLOBAL\",2)";
  // Groups and alternation are written \( \) and \|, and \1 and \2 insert the groups: "a","LOCALS"
  // gives \1 = a and \2 = LOCALS, hence "ax","LOCALS". The first action also contains text that
  // this pattern matches. It must stay untouched by R_T_T, or the "a" that R_A_T looks for would
  // already be "ax".
  compile("R_T_T FOO ~\"\\([a-z]\\)\",\"\\(LOCALS\\|GLOBAL\\)\"~ ~\"\\1x\",\"\\2\"~\n"
          "R_A_T FOO ~\"a\"~ ~\"z\"~");
  EXPECT_EQ(d.states[0].trigger, "Global(\"ax\",\"LOCALS\",1)");
  EXPECT_EQ(d.states[0].transitions[0].trigger, "Global(\"ax\",\"GLOBAL\",1)");
  EXPECT_EQ(d.states[0].transitions[0].action, "SetGlobal(\"z\",\"GLOBAL\",2)");
  EXPECT_EQ(d.states[0].transitions[1].action, "SetGlobal(\"b\",\"GLOBAL\",2)");
  // A transition without a trigger stays without one; it does not gain an empty string.
  EXPECT_EQ(d.states[0].transitions[1].trigger, std::nullopt);
}

TEST_F(DcCompileTest, ReplacementsThatMultiplyTheTextsStop) {
  enter(loaded("FOO", {1}));
  dialogue("FOO").states[0].trigger = std::string(1000, 'x');
  std::string text;
  // \0 is the whole match, so each round doubles the text. From 1000 bytes, ten rounds add 1023000
  // bytes in total and eleven add 2047000, which is past the limit of 1048576, so twelve rounds
  // are enough to reach it.
  for (int i = 0; i < 12; ++i) text += "R_T_T FOO ~x~ ~\\0\\0~\n";
  failing(text, "REPLACE_TRIGGER_TEXT FOO: the replacements add more than 1048576 bytes to the dialogue");
  reset_compiler_state();
  enter(loaded("FOO", {1}));
  dialogue("FOO").states[0].trigger = std::string(1000, 'x');
  compile("R_T_T FOO ~x~ ~\\0\\0~");
  EXPECT_EQ(dialogue("FOO").states[0].trigger.size(), 2000u);
}

TEST_F(DcCompileTest, ChainsTooLargeForADialogueFail) {
  enter(loaded("A", {}));
  std::string lines;
  // A line that follows a plain = shares the guard of the line before it, so the 1101 lines are
  // all guarded by x. Each then needs a transition to every later line and one for the exit: 1101
  // + 1100 + ... + 1 = 606651.
  for (int i = 0; i < 1100; ++i) lines += " = ~a~";
  failing("CHAIN A l IF ~x~ THEN ~a~" + lines + " EXIT",
          "CHAIN A l: its 1101 lines would make 606651 transitions, more than a DLG file can hold");
  reset_compiler_state();
  enter(loaded("A", {}));
  compile("CHAIN A l ~a~ = IF ~x~ THEN ~b~ = ~c~ == A ~d~ EXIT");
  size_t transitions = 0;
  for (const auto& s : dialogue("A").states) transitions += s.transitions.size();
  // a leads to b, c and d, because b and c are guarded and may be passed over; b leads to c and d,
  // c to d, and d to the exit.
  EXPECT_EQ(transitions, 3u + 2u + 1u + 1u);
}

TEST_F(DcCompileTest, CopyTransSeesTheStateBeforeAnyAction) {
  enter(loaded("FOO", {0, 0, 0, 0, 2}));
  // The first action adds a transition to state 4, the state that the other two copy. Their copies
  // must hold just 500 and 501, so the copying has to be done before the actions change anything.
  compile("EXTEND_BOTTOM FOO 4 IF ~~ EXIT END\n"
          "APPEND FOO IF ~~ y SAY ~q~ COPY_TRANS FOO 4 IF ~~ EXIT END END\n"
          "EXTEND_TOP foo 0 COPY_TRANS foo 4 END");
  const Dialogue& d = dialogue("FOO");
  EXPECT_EQ(replies(d.states[4]), (std::vector<Strref>{500, 501, -1}));
  // The -1 is y's own exit; a late copy would bring a second one.
  EXPECT_EQ(replies(d.states[5]), (std::vector<Strref>{500, 501, -1}));
  EXPECT_EQ(replies(d.states[0]), (std::vector<Strref>{500, 501}));
}

TEST_F(DcCompileTest, CopyTransOutOfRange) {
  enter(loaded("FOO", {1, 1, 1, 1, 1}));
  std::string out = failing("APPEND FOO IF ~~ y SAY ~q~ COPY_TRANS FOO 9 END END", "COPY_TRANS out of range");
  // The range covers the five states present before the APPEND; y is not counted. Although the
  // message says SKIPPED, the compilation fails as a whole.
  EXPECT_THAT(out, HasSubstr("ERROR: COPY_TRANS FOO state #9 out of range 0-5, SKIPPED\n"
                             "ERROR: Cannot process COPY_TRANS\n"));
}

TEST_F(DcCompileTest, ChainStates) {
  enter(loaded("A", {}));
  enter(loaded("B", {1}));
  compile("CHAIN IF WEIGHT #4 ~T()~ THEN A l1 ~x~ == B ~y~ DO ~D()~ EXIT");
  const Dialogue& a = dialogue("A");
  const Dialogue& b = dialogue("B");
  ASSERT_EQ(a.states.size(), 1u);
  ASSERT_EQ(b.states.size(), 2u);
  EXPECT_EQ(a.states[0].label, "l1");
  EXPECT_EQ(a.states[0].trigger, "T()");
  EXPECT_EQ(a.states[0].weight, 4);
  // B already has a state 0, so the line added by the chain is state 1.
  EXPECT_EQ(a.states[0].transitions, (std::vector<Transition>{make_transition(ToState{"B", 1})}));
  EXPECT_EQ(b.states[1].label, "!chain_2");
  Transition last = make_transition(Exit{});
  last.action = "D()";
  EXPECT_EQ(b.states[1].transitions, std::vector<Transition>{last});
}

TEST_F(DcCompileTest, ChainBranchesOnGuardedLines) {
  enter(loaded("A", {}));
  enter(loaded("B", {}));
  compile("CHAIN A l ~1~ DO ~X()~ == B IF ~c()~ THEN ~2~ == A ~3~ "
          "END IF ~~ THEN REPLY ~r~ DO ~Y()~ EXIT IF ~~ THEN EXIT");
  const Dialogue& a = dialogue("A");
  const Dialogue& b = dialogue("B");
  ASSERT_EQ(a.states.size(), 2u);
  Transition to3 = make_transition(ToState{"A", 1});
  to3.action = "X()";
  Transition to2 = make_transition(ToState{"B", 0});
  to2.trigger = "c()";
  to2.action = "X()";
  EXPECT_EQ(a.states[0].transitions, (std::vector<Transition>{to3, to2}));
  EXPECT_EQ(b.states[0].transitions, (std::vector<Transition>{make_transition(ToState{"A", 1})}));
  ASSERT_EQ(a.states[1].transitions.size(), 2u);
  // The transitions after END go to the last line, and each keeps its own action: Y() must not
  // spread to the second.
  EXPECT_EQ(a.states[1].transitions[0].action, "Y()");
  EXPECT_EQ(a.states[1].transitions[1].action, std::nullopt);
}

TEST_F(DcCompileTest, InterjectAddsTheVariableBranch) {
  enter(loaded("A", {1, 1, 1, 1, 1}));
  enter(loaded("B", {}));
  compile("INTERJECT A 3 V == B IF ~See(Player1)~ THEN ~y~ END A 4");
  const Dialogue& a = dialogue("A");
  const Dialogue& b = dialogue("B");
  ASSERT_EQ(a.states[3].transitions.size(), 2u);
  const Transition& t = a.states[3].transitions[1];
  // The test of V is put in front of the line's own guard, and the action sets V to 1, so the
  // branch is open only until it has been taken once.
  EXPECT_EQ(t.trigger, "Global(\"V\",\"GLOBAL\",0) See(Player1)");
  EXPECT_EQ(t.action, "SetGlobal(\"V\",\"GLOBAL\",1)");
  EXPECT_EQ(t.target, (TransitionTarget{ToState{"B", 0}}));
  ASSERT_EQ(b.states.size(), 1u);
  EXPECT_EQ(b.states[0].label, "!chain_1");
  // END A 4 decides where the interjected line leads, not the state that was interjected into.
  EXPECT_EQ(b.states[0].transitions, (std::vector<Transition>{make_transition(ToState{"A", 4})}));
}

TEST_F(DcCompileTest, InterjectCopyTransCopiesTheStateItExtends) {
  enter(loaded("A", {0, 2}));
  enter(loaded("B", {}));
  compile("I_C_T A 1 V == B ~y~ END");
  const Dialogue& a = dialogue("A");
  const Dialogue& b = dialogue("B");
  // I_C_T adds the way in after A 1's own transitions, while B's line gets only the original two.
  // If the copy were made after the extension, B's line would also hold the way into itself.
  EXPECT_EQ(replies(a.states[1]), (std::vector<Strref>{200, 201, -1}));
  EXPECT_EQ(replies(b.states.at(0)), (std::vector<Strref>{200, 201}));
}

TEST_F(DcCompileTest, Chain2States) {
  compile("BEGIN X\n"
          "BEGIN Z IF ~~ z0 SAY ~0~ IF ~~ EXIT END CHAIN2 x l ~a~ == ~b~ = ~c~ == ~d~ END Z z0");
  // In CHAIN2, == switches between the two dialogues and = stays with the speaker, so a and d land
  // in X, b and c in Z.
  const Dialogue& x = dialogue("X");
  const Dialogue& z = dialogue("Z");
  ASSERT_EQ(x.states.size(), 2u);
  ASSERT_EQ(z.states.size(), 3u);
  EXPECT_EQ(x.states[0].label, "l");
  EXPECT_EQ(z.states[1].label, "!chain_1");
  EXPECT_EQ(z.states[2].label, "!chain_2");
  EXPECT_EQ(x.states[1].label, "!chain_3");
  auto link = [](const char* d, int n) { return std::vector<Transition>{make_transition(ToState{d, n})}; };
  EXPECT_EQ(x.states[0].transitions, link("Z", 1));
  EXPECT_EQ(z.states[1].transitions, link("Z", 2));
  // The target keeps the spelling of the D text, "x", although the dialogue is stored as X.
  EXPECT_EQ(z.states[2].transitions, link("x", 1));
  EXPECT_EQ(x.states[1].transitions, link("Z", 0));
}

TEST_F(DcCompileTest, ReplaceKeepsTheOldWeight) {
  struct Case {
    std::vector<std::optional<int32_t>> weights;  // of the three triggered states
    std::string replacement;
    std::optional<int32_t> weight;
    std::string warning;
  };
  // Weights count as trivial when they equal the state numbers, as in 0, 1, 2. Either way the
  // replaced state keeps the weight it had, and the warning tells why a WEIGHT in the text was
  // ignored or that none was given. A state that had no weight stays without one, even when the
  // text names #3, and no warning is printed.
  std::vector<Case> cases = {
      {{0, 1, 2}, "IF WEIGHT #5 ~T()~ 1 SAY ~n~ IF ~~ EXIT END", 1,
       "WARNING: REPLACE ignoring specified WEIGHT for state 1 (5).  DLG has trivial weights, using "
       "weight from DLG (1).  Use SET_WEIGHT if you want to change state weights.\n"},
      {{2, 1, 0}, "IF ~T()~ 1 SAY ~n~ IF ~~ EXIT END", 1,
       "WARNING: REPLACE specifies no WEIGHT for state 1 and DLG uses non-trivial weights.  Using "
       "weight from DLG (1). [2]\n"},
      {{2, 1, 0}, "IF WEIGHT #3 ~T()~ 1 SAY ~n~ IF ~~ EXIT END", 1,
       "WARNING: REPLACE ignoring specified WEIGHT for state 1 (3).  Using weight from DLG (1).  "
       "Use SET_WEIGHT if you want to change state weights. [2]\n"},
      {{0, std::nullopt, 2}, "IF WEIGHT #3 ~T()~ 1 SAY ~n~ IF ~~ EXIT END", std::nullopt, ""},
      {{0, 1, 2}, "IF ~T()~ 7 SAY ~n~ IF ~~ EXIT END", 1, "WARNING: REPLACE 7 out of range 0-3\n"},
  };
  for (const auto& c : cases) {
    reset_compiler_state();
    Dialogue d = loaded("FOO", {1, 1, 1});
    for (size_t i = 0; i < 3; ++i) {
      d.states[i].trigger = "T()";
      d.states[i].weight = c.weights[i];
    }
    enter(d);
    std::string out = compile("REPLACE FOO " + c.replacement + " END");
    const DialogueState& s = dialogue("FOO").states[1];
    EXPECT_EQ(s.weight, c.weight) << c.replacement;
    if (c.warning.empty()) {
      EXPECT_THAT(out, testing::Not(HasSubstr("WARNING: REPLACE")));
    } else {
      EXPECT_THAT(out, HasSubstr(c.warning));
    }
    // State 7 does not exist, so in that case state 1 must still say its old #1. In the others it
    // says the new string, which is numbered #2.
    bool replaced = c.replacement.find(" 7 ") == std::string::npos;
    EXPECT_EQ(s.say, replaced ? StringRef{TlkIndex{2}} : StringRef{TlkIndex{1}}) << c.replacement;
  }
}

TEST_F(DcCompileTest, LabelFailures) {
  struct Case {
    std::string text;
    std::string message;
    std::string output;
  };
  // The last case shows the order of lookup: 4 is first sought as a label, which only warns, and
  // then taken as a number, which fails because N has one state.
  std::vector<Case> cases = {
      {"BEGIN N IF ~~ a SAY ~1~ IF ~~ GOTO a END IF ~~ a SAY ~2~ IF ~~ EXIT END", "cannot resolve label",
       "ERROR: internal label [a] appears 2 times in processed DLG [N]\nERROR: Cannot postprocess N\n"},
      {"BEGIN N IF ~~ a SAY ~1~ IF ~~ GOTO zz END IF ~~ b SAY ~2~ IF ~~ EXIT END", "cannot resolve label",
       "ERROR: Cannot resolve internal symbolic label [zz] for DLG [N]\nKnown labels: a b\n"},
      {"BEGIN N IF ~~ a SAY ~1~ IF ~~ EXTERN OTHER x END", "cannot resolve label",
       "ERROR: Cannot resolve external symbolic label [x] for DLG [OTHER]\n"},
      {"BEGIN N IF ~~ a SAY ~1~ IF ~~ EXIT END BEGIN n IF ~~ b SAY ~2~ IF ~~ EXIT END", "invalid D file",
       "BEGIN N when N is already loaded/created\n"
       "(you should say BEGIN N exactly once and before APPEND N, etc.)\n"},
      {"BEGIN N IF ~~ a SAY @5 IF ~~ EXIT END", "No translation provided for @5",
       "ERROR: No translation provided for @5\nERROR: cannot resolve strings in N\n"
       "ERROR: Cannot postprocess N\n"},
      {"BEGIN N IF ~~ a SAY ~1~ IF ~~ EXIT END REPLACE_SAY N 4 ~x~", "REPLACE_SAY: state #4 of N out of range 0-1",
       "WARNING: internal label [4] not found in processed DLG [N]\n"},
  };
  for (const auto& c : cases) {
    // Each case begins N, and beginning a loaded N is an error of its own, so an N left over from
    // one case could hide the message that the next one expects.
    reset_compiler_state();
    reset_d_parser_state();
    std::string out = failing(c.text, c.message);
    EXPECT_THAT(out, HasSubstr(c.output)) << c.text;
  }
}

TEST_F(DcCompileTest, ExternalNumbersPassAndBeginIsAnnounced) {
  std::string out = compile("BEGIN N IF ~~ a SAY ~1~ IF ~~ EXTERN OTHER 12 END");
  EXPECT_THAT(out, HasSubstr("Adding N to internal list of available DLGs\n"));
  // OTHER is not entered here, so a number cannot be checked against it and is kept as written; a
  // symbolic label in the same place fails, as LabelFailures shows.
  EXPECT_EQ(dialogue("N").states[0].transitions[0].target, (TransitionTarget{ToState{"OTHER", 12}}));
}

TEST_F(DcCompileTest, QueuedFilesGoInFront) {
  queue_d_actions({d::SetWeight{"A", "1", 1}});
  queue_d_actions({d::SetWeight{"B", "1", 1}});
  EXPECT_EQ(compiler_state().parsed_d_files, 2);
  ASSERT_EQ(compiler_state().queued_actions.size(), 2u);
  // The file queued last comes first, so its actions run ahead of those queued earlier if the
  // queue is worked from the front.
  EXPECT_EQ(std::get<d::SetWeight>(compiler_state().queued_actions[0]).name, "B");
  // Uses up !chain_1. The check at the end then shows that reset_compiler empties the queue but
  // lets the label counter run on, so labels made before and after it do not collide.
  next_chain_label();
  reset_compiler();
  EXPECT_TRUE(compiler_state().queued_actions.empty());
  EXPECT_EQ(compiler_state().parsed_d_files, 0);
  EXPECT_EQ(next_chain_label(), "!chain_2");
}

}  // namespace
}  // namespace orvex

/*
 * Feeds D texts to parse_d_text and compares the typed actions that come back, then parses and
 * compiles a folder of D files from disk. The small tests go through the fixture's parse, or
 * through only when they expect a single action, and some also look at what the parse left in
 * d_parser_state(). The corpus tests work without the fixture, so they reset the run state
 * themselves before each file. They capture stdout around the work and sort exceptions into known
 * outside causes, which are counted, and others, which fail the test.
 */
#include "dparser_d.h"

#include <gmock/gmock.h>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <gtest/gtest.h>

#include "dc.h"
#include "dc_compile.h"
#include "support_corpus.h"
#include "support_state.h"
#include "util.h"
#include "lexing.h"
#include "util_files.h"

namespace orvex {
namespace {

class DParserTest : public test::RunStateTest {
 protected:
  // A game without resources: trigger and action texts cannot be checked.
  static std::vector<DAction> parse(const std::string& text) {
    // Built on the first call and shared by later calls in the same process, so anything a parse
    // changed in it would carry over to the next test.
    static Game game;
    // A local, so it lives until the return value below has been built.
    ContextScope context("test.d");
    return parse_d_text(game, text, dc::text_hooks());
  }

  // A wrong count is recorded without stopping the test. An empty list then throws from at(0), and
  // an action of another type throws from std::get, so a caller that gets a value has one of type
  // T.
  template <class T>
  static T only(const std::string& text) {
    auto actions = parse(text);
    EXPECT_EQ(actions.size(), 1u);
    return std::get<T>(actions.at(0));
  }
};

// The expected value for a plain ~text~: the same text stands in the first and third fields, and
// the other two are empty.
StringRef lit(const std::string& text) { return LiteralString{LiteralText{text, "", text, ""}}; }

TEST_F(DParserTest, StateWithEmptyTriggerAndExit) {
  auto begin = only<d::Begin>("BEGIN foo IF ~~ THEN BEGIN a SAY ~x~ IF ~~ THEN EXIT END");
  // Dialogue names come back in upper case, while the state label below keeps its case.
  EXPECT_EQ(begin.dialogue.name, "FOO");
  // No number follows the name, which gives flags 0; the next test writes 12 there.
  EXPECT_EQ(begin.dialogue.flags, 0);
  ASSERT_EQ(begin.dialogue.states.size(), 1u);
  const DialogueState& s = begin.dialogue.states[0];
  EXPECT_EQ(s.label, "a");
  EXPECT_EQ(s.trigger, "");
  EXPECT_EQ(s.weight, std::nullopt);
  EXPECT_EQ(s.say, lit("x"));
  ASSERT_EQ(s.transitions.size(), 1u);
  EXPECT_EQ(s.transitions[0], make_transition(Exit{}));
  // The unit opened by BEGIN is still current after the text ends. PendingActionsFollowNewestFirst
  // shows APPEND clearing it.
  EXPECT_EQ(d_parser_state().current_unit, "FOO");
}

TEST_F(DParserTest, SeveralSayTextsMakeLinkedStates) {
  // Three texts joined by = become three states. The written trigger and weight stay on the first,
  // the written transitions move to the last, and generated jumps link them: a to !chain_1 to
  // !chain_2.
  auto begin = only<d::Begin>(
      "BEGIN FOO 12 IF WEIGHT #3 ~True()~ a SAY ~x~ = ~y~ = ~z~ IF ~~ EXIT END");
  EXPECT_EQ(begin.dialogue.flags, 12);
  const auto& states = begin.dialogue.states;
  // Must stop the test on a wrong count, because the lines below index up to states[2] without a
  // bounds check.
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[0].label, "a");
  EXPECT_EQ(states[1].label, "!chain_1");
  EXPECT_EQ(states[2].label, "!chain_2");
  EXPECT_EQ(states[0].trigger, "True()");
  EXPECT_EQ(states[0].weight, 3);
  EXPECT_EQ(states[1].trigger, "");
  EXPECT_EQ(states[1].weight, std::nullopt);
  EXPECT_EQ(states[0].transitions, (std::vector<Transition>{make_transition(ToLabel{"FOO", "!chain_1"})}));
  EXPECT_EQ(states[1].transitions, (std::vector<Transition>{make_transition(ToLabel{"FOO", "!chain_2"})}));
  EXPECT_EQ(states[2].transitions, (std::vector<Transition>{make_transition(Exit{})}));
  EXPECT_EQ(states[2].say, lit("z"));
}

TEST_F(DParserTest, TransitionForms) {
  // The + form is tried with GOTO and with a bare label, the IF form with REPLY and EXTERN. A
  // label without a dialogue, such as b or c, resolves to the enclosing FOO.
  auto begin = only<d::Begin>(
      "BEGIN FOO IF ~~ s SAY #7\n"
      "  + ~~ + ~Hi~ GOTO b\n"
      "  + ~See(Player1)~ + #5 DO ~A()~ FLAGS 0x100 + c\n"
      "  IF ~X()~ THEN REPLY ~r~ SOLVED_JOURNAL ~j~ EXTERN bar 4\n"
      "  COPY_TRANS baz 2\n"
      "END");
  const auto& t = begin.dialogue.states.at(0).transitions;
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(begin.dialogue.states[0].say, StringRef{TlkIndex{7}});
  EXPECT_EQ(t[0].reply, lit("Hi"));
  // An empty ~~ trigger on a transition becomes no trigger, unlike a state's ~~, which compares
  // equal to an empty string.
  EXPECT_EQ(t[0].trigger, std::nullopt);
  EXPECT_EQ(t[0].target, (TransitionTarget{ToLabel{"FOO", "b"}}));
  EXPECT_EQ(t[1].trigger, "See(Player1)");
  EXPECT_EQ(t[1].action, "A()");
  EXPECT_EQ(t[1].flags, 0x100);
  EXPECT_EQ(t[1].target, (TransitionTarget{ToLabel{"FOO", "c"}}));
  EXPECT_EQ(t[2].reply, lit("r"));
  // Guards the dereference of the optional on the next line.
  ASSERT_TRUE(t[2].journal);
  EXPECT_EQ(t[2].journal->kind, JournalKind::Solved);
  EXPECT_EQ(t[2].target, (TransitionTarget{ToLabel{"BAR", "4"}}));
  // COPY_TRANS inside a state keeps the name as written, baz, while EXTERN above turns bar into
  // BAR. At the end of a chain the COPY_TRANS name is in upper case too (see ChainEndings).
  EXPECT_EQ(t[3], make_transition(CopyTrans{"baz", "2"}));
}

TEST_F(DParserTest, SecondJournalIsReportedAndReplacesTheFirst) {
  testing::internal::CaptureStdout();
  auto begin = only<d::Begin>(
      "BEGIN FOO IF ~~ s SAY ~x~ IF ~~ THEN JOURNAL ~a~ JOURNAL ~b~ EXIT "
      "+ ~~ + ~r~ JOURNAL ~c~ UNSOLVED_JOURNAL ~d~ EXIT END");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, testing::HasSubstr("You may only have one JOURNAL per transition.  Recovering."));
  // Both transitions carry two journals, yet the message is expected once for the whole text. The
  // second search starts one past the first hit. If the message were missing, npos + 1 would wrap
  // to 0 and this check would pass, so the check above must stay.
  EXPECT_EQ(out.find("Recovering.", out.find("Recovering.") + 1), std::string::npos);
  const auto& t = begin.dialogue.states.at(0).transitions;
  EXPECT_EQ(t.at(0).journal, (Journal{JournalKind::Plain, lit("b")}));
  // The replacement takes the kind along with the text: Plain c gives way to Unsolved d.
  EXPECT_EQ(t.at(1).journal, (Journal{JournalKind::Unsolved, lit("d")}));
}

TEST_F(DParserTest, ChainLinesInheritTriggersWithinAGroup) {
  // Here IF follows the name and label, so it belongs to the first line and not to the block.
  // After = a line's own trigger is joined to the inherited one with a newline: A(), then A() and
  // B(). The third line has none of its own and takes both, and == starts afresh for Y.
  auto chain = only<d::Chain>(
      "CHAIN X l IF ~A()~ THEN ~one~ = IF ~B()~ THEN ~two~ = ~three~ == Y ~four~ EXIT");
  const ChainBlock& b = chain.block;
  EXPECT_EQ(b.trigger, std::nullopt);
  EXPECT_EQ(b.dialogue, "X");
  EXPECT_EQ(b.label, "l");
  ASSERT_EQ(b.entries.size(), 4u);
  std::vector<std::pair<std::string, std::optional<std::string>>> seen;
  for (const auto& e : b.entries) seen.emplace_back(e.speaker, e.trigger);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::optional<std::string>>>{
                      {"X", "A()"}, {"X", "A()\nB()"}, {"X", "A()\nB()"}, {"Y", std::nullopt}}));
  // Ids count from 0 through the whole block and do not restart when the speaker changes.
  for (size_t i = 0; i < b.entries.size(); ++i) EXPECT_EQ(b.entries[i].id, static_cast<int>(i));
  EXPECT_EQ(b.ending, (std::vector<Transition>{make_transition(Exit{})}));
  // The chain's own dialogue is the current unit, not Y, the last speaker.
  EXPECT_EQ(d_parser_state().current_unit, "X");
}

TEST_F(DParserTest, ChainHeadTriggerBelongsToTheBlock) {
  // The same IF placed before the name gives its trigger and weight to the block, and the line is
  // left without a trigger.
  auto chain = only<d::Chain>("CHAIN IF WEIGHT #2 ~A()~ THEN x l ~one~ DO ~B()~ END y 3");
  EXPECT_EQ(chain.block.trigger, "A()");
  EXPECT_EQ(chain.block.weight, 2);
  EXPECT_EQ(chain.block.dialogue, "X");
  ASSERT_EQ(chain.block.entries.size(), 1u);
  EXPECT_EQ(chain.block.entries[0].trigger, std::nullopt);
  EXPECT_EQ(chain.block.entries[0].action, "B()");
  EXPECT_EQ(chain.block.ending, (std::vector<Transition>{make_transition(ToLabel{"Y", "3"})}));
}

TEST_F(DParserTest, ChainEndings) {
  struct Case {
    std::string ending;
    std::vector<Transition> expected;
  };
  // Starts as a bare exit and gains a reply, to match REPLY ~bye~ EXIT in the third case.
  Transition reply = make_transition(Exit{});
  reply.reply = lit("bye");
  // EXTERN and COPY_TRANS close a chain without END. Transitions written after END may use a bare
  // label, which resolves to the chain's dialogue: q becomes X q. END with nothing after it gives
  // an empty ending.
  std::vector<Case> cases = {
      {"EXTERN z 5", {make_transition(ToLabel{"Z", "5"})}},
      {"COPY_TRANS z 5", {make_transition(CopyTrans{"Z", "5"})}},
      {"END IF ~~ THEN REPLY ~bye~ EXIT IF ~~ GOTO q", {reply, make_transition(ToLabel{"X", "q"})}},
      {"END", {}},
  };
  for (const auto& c : cases) {
    auto chain = only<d::Chain>("CHAIN x l ~one~ " + c.ending);
    EXPECT_EQ(chain.block.ending, c.expected) << c.ending;
  }
}

TEST_F(DParserTest, InterjectForms) {
  // INTERJECT names its own exit after END. I_C_T has a bare END, and its ending becomes a
  // CopyTrans of the place it interjects at, C 7.
  auto actions = parse(
      "INTERJECT a 3 V == b ~y~ = ~z~ END a 4\n"
      "I_C_T c 7 W == d IF ~T()~ THEN ~w~ END");
  ASSERT_EQ(actions.size(), 2u);
  const ChainBlock& i = std::get<d::Chain>(actions[0]).block;
  EXPECT_EQ(i.interject_var, "V");
  EXPECT_EQ(i.dialogue, "A");
  ASSERT_EQ(i.entries.size(), 2u);
  EXPECT_EQ(i.entries[0].speaker, "B");
  EXPECT_EQ(i.ending, (std::vector<Transition>{make_transition(ToLabel{"A", "4"})}));
  const ChainBlock& ict = std::get<d::Chain>(actions[1]).block;
  EXPECT_EQ(ict.interject_var, "W");
  EXPECT_EQ(ict.entries.at(0).trigger, "T()");
  EXPECT_EQ(ict.ending, (std::vector<Transition>{make_transition(CopyTrans{"C", "7"})}));
}

TEST_F(DParserTest, Chain2AlternatesSpeakers) {
  // The speakers are x, from the chain's head, and Z, from the BEGIN before it. == passes to the
  // other one and = stays, so a, b, c, d are spoken by x, Z, Z, x.
  auto actions = parse("BEGIN Z CHAIN2 x l ~a~ == ~b~ = ~c~ == ~d~ END y m");
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_TRUE(std::get<d::Begin>(actions[0]).dialogue.states.empty());
  const auto& chain = std::get<d::Chain2>(actions[1]);
  EXPECT_EQ(chain.first_name, "X");
  // This is the exit dialogue written after END, not the second speaker.
  EXPECT_EQ(chain.second_name, "Y");
  EXPECT_EQ(chain.second_label, "m");
  std::vector<std::string> speakers;
  for (const auto& line : chain.lines) speakers.push_back(line.speaker);
  // Line speakers keep the case of the text, so x stays lower case although first_name is X.
  EXPECT_EQ(speakers, (std::vector<std::string>{"x", "Z", "Z", "x"}));
}

TEST_F(DParserTest, PendingActionsFollowNewestFirst) {
  // APPENDI actions are held back while the BEGIN goes on, so state r still joins Z after two of
  // them and its GOTO s resolves to Z. The held actions come out behind the APPEND that follows,
  // last one first: Z, FOO, Q, P.
  auto actions = parse(
      "BEGIN Z IF ~~ s SAY ~1~ IF ~~ EXIT END\n"
      "APPENDI p IF ~~ t SAY ~2~ IF ~~ GOTO u END END\n"
      "APPENDI q IF ~~ v SAY ~3~ IF ~~ GOTO w END END\n"
      "IF ~~ r SAY ~4~ IF ~~ GOTO s END\n"
      "APPEND foo IF ~~ x SAY ~5~ IF ~~ GOTO 3 END END");
  ASSERT_EQ(actions.size(), 4u);
  const auto& begin = std::get<d::Begin>(actions[0]);
  ASSERT_EQ(begin.dialogue.states.size(), 2u);
  EXPECT_EQ(begin.dialogue.states[1].label, "r");
  EXPECT_EQ(begin.dialogue.states[1].transitions[0].target, (TransitionTarget{ToLabel{"Z", "s"}}));
  const auto& append = std::get<d::Append>(actions[1]);
  EXPECT_EQ(append.name, "FOO");
  EXPECT_EQ(append.states.at(0).transitions.at(0).target, (TransitionTarget{ToLabel{"FOO", "3"}}));
  EXPECT_EQ(std::get<d::Append>(actions[2]).name, "Q");
  EXPECT_EQ(std::get<d::Append>(actions[3]).name, "P");
  EXPECT_EQ(std::get<d::Append>(actions[3]).states.at(0).transitions.at(0).target,
            (TransitionTarget{ToLabel{"P", "u"}}));
  EXPECT_EQ(d_parser_state().current_unit, std::nullopt);
  // The held actions must have moved into the result, or they would leak into the next parse.
  EXPECT_TRUE(d_parser_state().pending_actions.empty());
}

TEST_F(DParserTest, ActionsThatNameAStateList) {
  // Covers how labels and numbers are told apart: plain words are labels and a # marks a number,
  // so EXTEND_TOP foo 1 2 #3 has labels 1 and 2 and position 3.
  auto actions = parse(
      "REPLACE_SAY foo 3 ~x~\n"
      "SET_WEIGHT foo 2 #-1\n"
      "A_S_T foo 1 ~True()~ 2 3\n"
      "A_T_T foo 4 ~False()~\n"
      "R_S_T foo 5 ~X()~\n"
      "EXTEND_TOP foo 1 2 #3 IF ~~ EXIT END\n"
      "EXTEND foo 6 IF ~~ EXIT END\n"
      "R_T_T foo ~a\\(b\\)~ ~\\1~\n"
      "R_A_T foo ~x~ ~y~\n"
      "REPLACE foo IF ~~ 2 SAY ~n~ IF ~~ EXIT END END");
  ASSERT_EQ(actions.size(), 10u);
  // REPLACE_SAY and SET_WEIGHT keep the name as written, while the actions checked below with a
  // name field give FOO.
  EXPECT_EQ(std::get<d::ReplaceSay>(actions[0]), (d::ReplaceSay{"foo", "3", lit("x")}));
  EXPECT_EQ(std::get<d::SetWeight>(actions[1]), (d::SetWeight{"foo", "2", -1}));
  // The label before the trigger and those after it end up in one list, in text order.
  EXPECT_EQ(std::get<d::AddStateTrigger>(actions[2]),
            (d::AddStateTrigger{"FOO", {"1", "2", "3"}, "True()", {}}));
  EXPECT_EQ(std::get<d::AddTransTrigger>(actions[3]), (d::AddTransTrigger{"FOO", {"4"}, "False()", {}}));
  EXPECT_EQ(std::get<d::ReplaceStateTrigger>(actions[4]), (d::ReplaceStateTrigger{"FOO", {"5"}, "X()", {}}));
  const auto& top = std::get<d::ExtendTop>(actions[5]);
  EXPECT_EQ(top.labels, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(top.position, 3);
  // Plain EXTEND yields the bottom form, and a missing position reads as 0.
  EXPECT_EQ(std::get<d::ExtendBottom>(actions[6]).position, 0);
  // Backslashes reach the action untouched: the doubling here is C++ escaping, and the D text has
  // one before each bracket and one before the 1.
  EXPECT_EQ(std::get<d::ReplaceTriggerText>(actions[7]), (d::ReplaceTriggerText{"FOO", "a\\(b\\)", "\\1"}));
  EXPECT_EQ(std::get<d::ReplaceActionText>(actions[8]), (d::ReplaceActionText{"FOO", "x", "y"}));
  EXPECT_EQ(std::get<d::Replace>(actions[9]).states.at(0).label, "2");
}

TEST_F(DParserTest, Failures) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The APPEND case has one END where two are needed, for the state and for the APPEND. CHAIN2 is
  // refused here with no BEGIN before it, though Chain2AlternatesSpeakers accepts it after one.
  std::vector<Case> cases = {
      {"APPEND FOO IF ~~ a SAY ~x~ IF ~~ GOTO b END", "syntax error"},
      {"EXTEND_BOTTOM FOO 1 IF ~~ GOTO END", "syntax error"},
      {"BEGIN FOO x1", "Not An Integer"},
      {"BEGIN FOO IF ~~ a SAY ~x~ IF ~~ FLAGS q EXIT END", "Not An Integer"},
      {"SAY ~x~", "syntax error"},
      {"CHAIN2 x l ~a~ END y m", "syntax error"},
      {[] {
         // All 101 openings come before the first END, so they nest 101 deep. As many ENDs follow,
         // which keeps the text balanced.
         std::string text = "BEGIN A";
         for (int i = 0; i < 101; ++i) text += " APPENDI A";
         for (int i = 0; i < 101; ++i) text += " END";
         return text;
       }(),
       "APPENDI nested too deeply"},
  };
  for (const auto& c : cases) {
    // A parse that threw can leave its unit or held actions behind, and the next case, CHAIN2
    // above all, has to start without them.
    reset_d_parser_state();
    testing::internal::CaptureStdout();
    try {
      parse(c.text);
      // Reached when the text parsed after all, which is itself the failure.
      ADD_FAILURE() << c.text;
    } catch (const ParseFailure& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.text;
    }
    // Ends the capture for this case, since gtest allows one stdout capture at a time.
    testing::internal::GetCapturedStdout();
  }
}

// Why a corpus file may fail to parse without a fault of ours: the words of
// constructs the D grammar does not have, installer variables (%NAME%) that only an
// installer substitutes before parsing, and files that are broken as they stand.
// Whether the text names an installer variable (%NAME%), which its mod's installer
// substitutes before the file is parsed.
bool uses_installer_variables(const std::string& text) {
  // The name starts with a letter or underscore and has no spaces, so %MOD_DIR% matches but "50%
  // or 60%" does not. Static, so the pattern is compiled once.
  static const std::regex variable("%[A-Za-z_][A-Za-z0-9_#]*%");
  return std::regex_search(text, variable);
}

std::optional<std::string> cause_outside_the_grammar(const std::string& file, const std::string& near,
                                                     const std::string& text) {
  // A variable in the text explains the failure even when the parser stopped elsewhere, and this
  // test comes before the table of broken files.
  if (near == "%" || near == "#" || uses_installer_variables(text)) return "installer variables in the D text";
  static const std::map<std::string, std::string> broken = {
      {"dialogue/wwgen.d", "ADD_TRANS_TRIGGER without its trigger text"},
      {"smugglers/dialog.d", "unterminated or stray text in a state"},
      {"druid/dialog.d", "unterminated or stray text in a state"},
      {"negotiate/dialog.d", "unterminated or stray text in a state"},
  };
  std::filesystem::path path(file);
  // The key is the last folder plus the file name, so it does not depend on where the corpus lies:
  // /c/d/druid/dialog.d gives druid/dialog.d. The comparison is case-sensitive.
  auto it = broken.find(path.parent_path().filename().string() + "/" + path.filename().string());
  if (it != broken.end()) return it->second;
  return std::nullopt;
}

// Every D file of the corpus of real mods parses, unless it uses what the grammar
// does not have; the summary counts the failures by cause.
TEST(DCorpus, EveryFileParses) {
  namespace fs = std::filesystem;
  fs::path root = test::corpus_dir() / "d";
  if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
  const std::vector<fs::path> files = test::files_with_extensions(root, {".D"});
  std::map<std::string, int> outside;  // cause -> count
  size_t actions = 0;
  Game game;
  for (const auto& file : files) {
    test::reset_run_state();
    std::string text = load_file(file.string());
    testing::internal::CaptureStdout();
    // Declared outside the try because the handler reads current_context().stopped. Inside it,
    // unwinding would destroy the scope before the handler ran.
    ContextScope context(file.string());
    try {
      actions += parse_d_text(game, text, dc::text_hooks()).size();
    } catch (const std::exception& e) {
      // Without a recorded stopping point the token is empty and the line is 0, and the cause then
      // rests on the text and the file name.
      std::string near = current_context().stopped ? current_context().stopped->lexeme : "";
      int line = current_context().stopped ? current_context().stopped->line : 0;
      if (auto cause = cause_outside_the_grammar(file.string(), near, text))
        ++outside[*cause];
      else
        ADD_FAILURE() << file.string() << ":" << line << ": " << e.what() << " near [" << near << "]";
    }
    testing::internal::GetCapturedStdout();
  }
  int not_ours = 0;
  for (const auto& [cause, count] : outside) not_ours += count;
  std::cout << files.size() << " D files, " << files.size() - static_cast<size_t>(not_ours) << " parsed ("
            << actions << " actions), " << not_ours << " outside the grammar:\n";
  for (const auto& [cause, count] : outside) std::cout << "  " << count << "  " << cause << "\n";
}

// What a corpus file may need that lies outside it: a dialogue of the game (without a
// game every dialogue that a file changes and does not BEGIN is missing), or the
// translations of its mod, which the mod's installer loads from its TRA files.
std::optional<std::string> need_from_outside(const std::string& message) {
  const std::string dialogue_end = ".DLG] not found";
  // rfind with position 0 tests the prefix alone. The size check must come before the subtraction,
  // which would wrap for a shorter message. "resource [FOO.DLG] not found" passes; the same with
  // FOO.ITM does not.
  if (message.rfind("resource [", 0) == 0 && message.size() > dialogue_end.size() &&
      message.compare(message.size() - dialogue_end.size(), std::string::npos, dialogue_end) == 0)
    return "a dialogue of the game";
  if (message.rfind("No translation provided for @", 0) == 0) return "translations of its mod";
  return std::nullopt;
}

// Every corpus file that parses compiles without a game, or stops at the first thing
// it needs from outside (need_from_outside); no file fails for another reason.
TEST(DCorpus, FilesOfTheirOwnDialoguesCompile) {
  namespace fs = std::filesystem;
  fs::path root = test::corpus_dir() / "d";
  if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
  const std::vector<fs::path> files = test::files_with_extensions(root, {".D"});
  int compiled = 0;
  int unparsed = 0;
  std::map<std::string, int> needing;  // what is needed from outside -> files
  for (const auto& file : files) {
    test::reset_run_state();
    // A new game for each file, so nothing that compiling one file put into it can serve the next.
    Game game;
    testing::internal::CaptureStdout();
    // Held until the capture has ended, so that the report reaches the console.
    std::optional<std::string> failure;
    try {
      // Declared outside the inner block because the context scope ends with the parse, while the
      // actions are still needed for compiling.
      std::vector<DAction> actions;
      {
        ContextScope context(file.string());
        actions = parse_d_text(game, load_file(file.string()), dc::text_hooks());
      }
      // The inner handler sees compile errors and the outer one parse errors, so a file that does
      // not parse is not judged by need_from_outside.
      try {
        process_d_actions(game, std::move(actions));
        // The bytes are discarded; marshalling is run to find out whether it throws. A file counts
        // as compiled once its dialogues have gone through this as well.
        for (auto& d : compiler_state().dialogue_table.dialogues) marshal_dlg(d);
        ++compiled;
      } catch (const std::exception& e) {
        if (auto need = need_from_outside(e.what()))
          ++needing[*need];
        else
          failure = e.what();
      }
    } catch (const std::exception&) {
      ++unparsed;  // DCorpus.EveryFileParses accounts for these
    }
    testing::internal::GetCapturedStdout();
    if (failure) ADD_FAILURE() << fs::relative(file, root).string() << ": " << *failure;
  }
  // Keeps the test from passing when nothing compiled, as with a corpus folder that exists but is
  // empty.
  EXPECT_GT(compiled, 0);
  std::cout << files.size() << " D files: " << compiled << " compiled without a game, "
            << unparsed << " do not parse; stopped for what lies outside:\n";
  for (const auto& [need, count] : needing) std::cout << "  " << count << "  " << need << "\n";
  // The last file's dialogue table would otherwise remain for whichever test runs next.
  test::reset_run_state();
}

}  // namespace
}  // namespace orvex

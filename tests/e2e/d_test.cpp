// Compiling D files with the built orvex against small fixture games.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "dlg.h"
#include "support.h"
#include "support_game.h"
#include "tlk.h"
#include "util.h"

namespace orvex {
namespace {

using testing::HasSubstr;
using testing::Not;

Transition exit_with_reply(Strref reply) {
  Transition t = make_transition(Exit{});
  t.reply = TlkIndex{reply};
  return t;
}

// FOO: 0 (trigger OldTrig(), two answers), 1 (one answer), 2 (trigger X());
// BAR: 0 (two answers), 1 (one exit).
Dialogue fixture_foo() {
  // The string numbers used in both fixture dialogues run from 0 to 6. They have to stay below
  // ten, the size of the table SetUp() writes, or the dialogues would refer to texts the game does
  // not have.
  Dialogue foo;
  foo.name = "FOO";
  Transition t0 = exit_with_reply(2);
  t0.action = "OldAction()\r\n";
  Transition t1 = make_transition(ToState{"FOO", 1});
  t1.reply = TlkIndex{3};
  // The same OldTrig() text stands on this answer and on state 0, so changes to the two kinds of
  // trigger can be told apart: EveryConstruct expects NewTrig() here and Replaced() on the state.
  t1.trigger = "OldTrig()\r\n";
  foo.states.push_back(make_state(TlkIndex{0}, "0", {t0, t1}));
  foo.states[0].trigger = "OldTrig()\r\n";
  foo.states[0].weight = 0;
  foo.states.push_back(make_state(TlkIndex{1}, "1", {exit_with_reply(4)}));
  foo.states.push_back(make_state(TlkIndex{2}, "2", {make_transition(Exit{})}));
  foo.states[2].trigger = "X()\r\n";
  // Weights count triggered states only: state 0 has 0, state 1 has no trigger and no weight, so
  // state 2 has 1, not 2.
  foo.states[2].weight = 1;
  return foo;
}

Dialogue fixture_bar() {
  Dialogue bar;
  bar.name = "BAR";
  Transition to_foo = make_transition(ToState{"FOO", 0});
  to_foo.reply = TlkIndex{6};
  bar.states.push_back(make_state(TlkIndex{3}, "0", {exit_with_reply(5), to_foo}));
  bar.states.push_back(make_state(TlkIndex{4}, "1", {make_transition(Exit{})}));
  return bar;
}

class DFiles : public ::testing::Test {
 protected:
  // FOO and BAR go into an archive and only the script symbols into override, so the compiler has
  // to find the dialogues as game resources, and a test can later put compiled copies in front of
  // them through override.
  void SetUp() override {
    test::FixtureGame game;
    for (int i = 0; i < 10; ++i) game.male.push_back({7, "", 0, 0, "s" + std::to_string(i)});
    Dialogue foo = fixture_foo();
    Dialogue bar = fixture_bar();
    foo_bytes_ = marshal_dlg(foo);
    game.archives.push_back({"data\\dlg.bif", "", {{"FOO", "DLG", foo_bytes_}, {"BAR", "DLG", marshal_dlg(bar)}}});
    // Enough of the script symbols for the trigger check and the action re-print.
    game.files.push_back({"override/TRIGGER.IDS",
                          "IDS V1.0\n0x4023 True()\n0x400F Global(S:Name*,S:Area*,I:Value*)\n"});
    game.files.push_back({"override/ACTION.IDS", "IDS V1.0\n30 SetGlobal(S:Name*,S:Area*,I:Value*)\n"});
    test::write_game(dir_.file("game"), game);
    dir_.make_dir("out");
  }

  // Keeps the order of the files, which the test of the command line order depends on. Because of
  // --tlkout a successful run also leaves out/dialog.tlk, which text() reads and which listings of
  // the output folder must include.
  test::RunResult compile(const std::vector<std::string>& d_files) {
    std::vector<std::string> args = {"--game", "game", "--out", "out", "--tlkout", "out/dialog.tlk"};
    for (const auto& f : d_files) args.push_back(f);
    return test::run_orvex(dir_, args);
  }

  // The emptiness check does not stop the test; it adds the dialogue's name to the failure before
  // load_dlg() gets the empty bytes. Capturing keeps the loader's messages out of the test log.
  Dialogue saved(const std::string& name) {
    std::string bytes = dir_.read("out/" + name + ".DLG");
    EXPECT_FALSE(bytes.empty()) << name;
    testing::internal::CaptureStdout();
    Dialogue d = load_dlg(name, bytes);
    testing::internal::GetCapturedStdout();
    return d;
  }

  // The text of an entry of the table the run wrote.
  std::string text(const StringRef& ref) {
    testing::internal::CaptureStdout();
    TlkTable table = tlk::load_tlk("dialog.tlk", dir_.read("out/dialog.tlk"));
    testing::internal::GetCapturedStdout();
    Strref n = std::get<TlkIndex>(ref).index;
    if (n < 0 || static_cast<size_t>(n) >= table.size()) return "<none>";
    return table.entry(static_cast<size_t>(n)).text;
  }

  test::TempDir dir_;
  std::string foo_bytes_;
};

// State numbers follow the order in which states are added, so a state added to the input file can
// shift the numbers and jump targets expected here.
TEST_F(DFiles, EveryConstruct) {
  dir_.write("constructs.d", test::read_bytes(std::string(ORVEX_TEST_DATA) + "/d/constructs.d"));
  test::RunResult r = compile({"constructs.d"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Parsing #1 constructs.d\n"));
  EXPECT_THAT(r.out, HasSubstr("Parsing #2 constructs.d\n"));
  EXPECT_THAT(r.out, HasSubstr("Adding NEWDLG to internal list of available DLGs\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR: ")));
  EXPECT_EQ(dir_.list("out"), (std::vector<std::string>{"BAR.DLG", "FOO.DLG", "NEWDLG.DLG", "dialog.tlk"}));

  Dialogue n = saved("NEWDLG");
  Dialogue foo = saved("FOO");
  Dialogue bar = saved("BAR");
  EXPECT_EQ(n.flags, 1);
  // Asserted because the checks below index up to the last state. FOO keeps its three states and
  // gains one, BAR keeps its two and gains four, and NEWDLG starts from nothing.
  ASSERT_EQ(n.states.size(), 6u);
  ASSERT_EQ(foo.states.size(), 4u);
  ASSERT_EQ(bar.states.size(), 6u);

  // The state of two SAY texts, its answers, and the COPY_TRANS of BAR 0.
  EXPECT_EQ(text(n.states[0].say), "Hello");
  EXPECT_EQ(n.states[0].trigger, "True()");
  // Two SAY texts make two states: state 0 has the first text, the trigger and one unconditional
  // jump to state 1, which holds the second text and the answers.
  EXPECT_EQ(n.states[0].transitions, (std::vector<Transition>{make_transition(ToState{"NEWDLG", 1})}));
  EXPECT_EQ(text(n.states[1].say), "Second line");
  const auto& answers = n.states[1].transitions;
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(text(*answers[0].reply), "Go on");
  EXPECT_EQ(answers[0].target, (TransitionTarget{ToState{"NEWDLG", 2}}));
  EXPECT_EQ(answers[1].trigger, "Global(\"x\",\"GLOBAL\",1)");
  EXPECT_EQ(answers[1].action, "SetGlobal(\"x\",\"GLOBAL\",2)\r\n");
  ASSERT_TRUE(answers[1].journal);
  EXPECT_EQ(answers[1].journal->kind, JournalKind::Plain);
  EXPECT_EQ(text(answers[1].journal->text), "Journal entry");
  EXPECT_EQ(answers[2].flags, 512);
  EXPECT_EQ(answers[2].target, (TransitionTarget{ToState{"FOO", 1}}));
  // Compared as a number, not through text(): it must be the existing entry 1 itself, not a new
  // entry with an equal text.
  EXPECT_EQ(n.states[2].say, StringRef{TlkIndex{1}});
  EXPECT_EQ(n.states[2].transitions, fixture_bar().states[0].transitions);

  // FOO after APPEND, the EXTENDs, REPLACE, the trigger and text changes, INTERJECT.
  EXPECT_EQ(text(foo.states[3].say), "Appended");
  EXPECT_EQ(foo.states[3].transitions, (std::vector<Transition>{make_transition(ToState{"FOO", 0})}));
  const auto& f0 = foo.states[0].transitions;
  // The fixture's two answers are now at 0 and 2: "Top" went in between them and "Bottom" after
  // them. So OldAction() became NewAction() at index 0, and OldTrig() became NewTrig() at index 2.
  ASSERT_EQ(f0.size(), 4u);
  EXPECT_EQ(f0[0].action, "NewAction()\r\n");
  EXPECT_EQ(text(*f0[1].reply), "Top");
  EXPECT_EQ(f0[2].trigger, "NewTrig()\r\n");
  EXPECT_EQ(text(*f0[3].reply), "Bottom");
  EXPECT_EQ(foo.states[0].trigger, "Replaced()");
  EXPECT_EQ(text(foo.states[1].say), "New say");
  EXPECT_EQ(foo.states[1].trigger, "Added()\r\n");
  const auto& f1 = foo.states[1].transitions;
  ASSERT_EQ(f1.size(), 2u);
  EXPECT_EQ(f1[0].trigger, "TransAdded()");
  // The interjection is a detour taken once: the added answer requires Interjected to be 0, sets
  // it to 1 and goes to BAR 3, whose only transition leads on to FOO 2.
  EXPECT_EQ(f1[1].trigger, "Global(\"Interjected\",\"GLOBAL\",0)");
  EXPECT_EQ(f1[1].action, "SetGlobal(\"Interjected\",\"GLOBAL\",1)");
  EXPECT_EQ(f1[1].target, (TransitionTarget{ToState{"BAR", 3}}));
  EXPECT_EQ(text(foo.states[2].say), "Replaced");
  // Replacing the state drops the fixture's X() trigger too, which leaves states 0 and 1 as the
  // only triggered ones.
  EXPECT_EQ(foo.states[2].trigger, "");
  // Weighted states come first in the trigger table: state 0 (SET_WEIGHT #5) before
  // state 1, whose trigger A_S_T gave it without a weight.
  EXPECT_EQ(foo.states[0].weight, 0);
  EXPECT_EQ(foo.states[1].weight, 1);

  // BAR: the CHAIN's second line, the INTERJECT line, the I_C_T branch, CHAIN2, APPENDI.
  EXPECT_EQ(text(bar.states[2].say), "Chain two");
  EXPECT_EQ(bar.states[2].transitions, (std::vector<Transition>{make_transition(Exit{})}));
  EXPECT_EQ(text(n.states[3].say), "Chain one");
  EXPECT_EQ(n.states[3].trigger, "Chain()");
  EXPECT_EQ(n.states[3].transitions, (std::vector<Transition>{make_transition(ToState{"BAR", 2})}));
  EXPECT_EQ(text(bar.states[3].say), "Interjection");
  EXPECT_EQ(bar.states[3].transitions, (std::vector<Transition>{make_transition(ToState{"FOO", 2})}));
  // The fixture's own exit stays at index 0; the guarded branch is added behind it and leads to
  // NEWDLG 4, which ends the conversation.
  ASSERT_EQ(bar.states[1].transitions.size(), 2u);
  EXPECT_EQ(bar.states[1].transitions[1].trigger, "Global(\"IctVar\",\"GLOBAL\",0)");
  EXPECT_EQ(bar.states[1].transitions[1].target, (TransitionTarget{ToState{"NEWDLG", 4}}));
  EXPECT_EQ(text(n.states[4].say), "ICT line");
  EXPECT_EQ(n.states[4].transitions, (std::vector<Transition>{make_transition(Exit{})}));
  EXPECT_EQ(text(bar.states[4].say), "c2 one");
  EXPECT_EQ(bar.states[4].transitions, (std::vector<Transition>{make_transition(ToState{"NEWDLG", 5})}));
  EXPECT_EQ(text(n.states[5].say), "c2 two");
  EXPECT_EQ(n.states[5].transitions, (std::vector<Transition>{make_transition(ToState{"BAR", 0})}));
  EXPECT_EQ(text(bar.states[5].say), "Bar text");
}

// D -> DLG -> D -> DLG: the dialogues compiled from the constructs file decompile to
// D that compiles to the same bytes, and decompiles to the same D again. (Without
// the script symbols, so that action texts the compiler made itself, like the
// SetGlobal of INTERJECT, are not put into the script printer's form on the way.)
TEST_F(DFiles, CompiledDialoguesAreStableThroughD) {
  dir_.write("constructs.d", test::read_bytes(std::string(ORVEX_TEST_DATA) + "/d/constructs.d"));
  ASSERT_EQ(compile({"constructs.d"}).status, 0);
  std::filesystem::remove(dir_.file("game/override/TRIGGER.IDS"));
  std::filesystem::remove(dir_.file("game/override/ACTION.IDS"));
  // In override the compiled files take the place of the archived FOO and BAR, and NEWDLG becomes
  // part of the game. The new table has to go with them, since they refer to entries added to it.
  for (const char* name : {"NEWDLG", "FOO", "BAR"})
    dir_.write(std::string("game/override/") + name + ".DLG", dir_.read(std::string("out/") + name + ".DLG"));
  dir_.write("game/dialog.tlk", dir_.read("out/dialog.tlk"));
  auto decompile = [&](const std::string& out) {
    dir_.make_dir(out);
    // Without --trans and --text the strings stay numbers in the D files. The recompile can
    // therefore do without --tlkout: it adds no strings, which the check for "strings were not
    // saved" confirms.
    return test::run_orvex(dir_, {"--game", "game", "--out", out, "--noheader", "NEWDLG.DLG", "FOO.DLG", "BAR.DLG"});
  };
  ASSERT_EQ(decompile("d1").status, 0);
  dir_.make_dir("again");
  test::RunResult r = test::run_orvex(dir_, {"--game", "game", "--out", "again", "d1/NEWDLG.D", "d1/FOO.D", "d1/BAR.D"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("strings were not saved")));
  for (const char* name : {"NEWDLG", "FOO", "BAR"}) {
    std::string file = std::string(name) + ".DLG";
    EXPECT_EQ(dir_.read("again/" + file), dir_.read("out/" + file)) << name;
    dir_.write("game/override/" + file, dir_.read("again/" + file));
  }
  ASSERT_EQ(decompile("d2").status, 0);
  for (const char* name : {"NEWDLG", "FOO", "BAR"}) {
    std::string file = std::string(name) + ".D";
    EXPECT_EQ(dir_.read("d2/" + file), dir_.read("d1/" + file)) << name;
  }
}

TEST_F(DFiles, FilesAreParsedLastFirstAndAppliedInCommandLineOrder) {
  dir_.write("x.d", "APPEND FOO IF ~~ x SAY ~from x~ IF ~~ EXIT END END");
  dir_.write("y.d", "APPEND foo IF ~~ y SAY ~from y~ IF ~~ EXIT END END");
  test::RunResult r = compile({"x.d", "y.d"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Parsing runs from the last argument to the first, yet the appended states follow the command
  // line: after the fixture's 0 to 2, x.d gives state 3 and y.d state 4. BAR is not touched and so
  // is not saved.
  EXPECT_LT(r.out.find("Parsing #1 y.d"), r.out.find("Parsing #1 x.d"));
  EXPECT_EQ(dir_.list("out"), (std::vector<std::string>{"FOO.DLG", "dialog.tlk"}));
  Dialogue foo = saved("FOO");
  ASSERT_EQ(foo.states.size(), 5u);
  EXPECT_EQ(text(foo.states[3].say), "from x");
  EXPECT_EQ(text(foo.states[4].say), "from y");
}

TEST_F(DFiles, NothingIsSavedWhenCompilationFails) {
  struct Case {
    std::string d;
    std::string messages;
  };
  // The failures are an unknown label, a label used twice, a COPY_TRANS from a state FOO does not
  // have, a second BEGIN whose name differs only in case, and an APPEND to a dialogue the game
  // lacks.
  std::vector<Case> cases = {
      {"APPEND FOO IF ~~ x SAY ~a~ IF ~~ GOTO nowhere END END",
       "ERROR: Cannot resolve internal symbolic label [nowhere] for DLG [FOO]\nKnown labels: 0 1 2 x\n"},
      {"BEGIN FOO IF ~~ a SAY ~a~ IF ~~ EXIT END IF ~~ a SAY ~b~ IF ~~ GOTO a END",
       "ERROR: internal label [a] appears 2 times in processed DLG [FOO]\n"},
      {"APPEND BAR IF ~~ x SAY ~a~ COPY_TRANS FOO 7 END END",
       "ERROR: COPY_TRANS FOO state #7 out of range 0-3, SKIPPED\nERROR: Cannot process COPY_TRANS\n"
       "ERROR: problem processing D files: COPY_TRANS out of range\n"},
      {"BEGIN NEW IF ~~ a SAY ~a~ IF ~~ EXIT END BEGIN new IF ~~ a SAY ~b~ IF ~~ EXIT END",
       "BEGIN NEW when NEW is already loaded/created\n"
       "(you should say BEGIN NEW exactly once and before APPEND NEW, etc.)\n"
       "ERROR: problem processing D files: invalid D file\n"},
      {"APPEND MISSING IF ~~ a SAY ~a~ IF ~~ EXIT END END", "Resource [MISSING.DLG] not found"},
  };
  for (const auto& c : cases) {
    // Written anew for each case. Afterwards it must be the only file in the folder and still read
    // "kept", which rules out an overwrite, a stray DLG and a dialog.tlk written before the
    // failure.
    dir_.write("out/FOO.DLG", "kept");
    dir_.write("bad.d", c.d);
    test::RunResult r = compile({"bad.d"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr(c.messages)) << c.d;
    EXPECT_THAT(r.out, HasSubstr("ERROR: problem processing D files: ")) << c.d;
    EXPECT_EQ(dir_.list("out"), std::vector<std::string>{"FOO.DLG"}) << c.d;
    EXPECT_EQ(dir_.read("out/FOO.DLG"), "kept") << c.d;
  }
}

TEST_F(DFiles, SyntaxErrorStopsTheRunBeforeCompiling) {
  // This file is valid, but as the first argument it would be parsed second. The error in bad.d
  // ends the run before that, hence no message about ok.d and an empty output folder.
  dir_.write("ok.d", "APPEND FOO IF ~~ x SAY ~a~ IF ~~ EXIT END END");
  dir_.write("bad.d", "APPEND FOO IF ~~ x SAY ~a~ IF ~~ GOTO END END");
  test::RunResult r = compile({"ok.d", "bad.d"});
  EXPECT_THAT(r.out, HasSubstr("[bad.d] PARSE ERROR at line 1"));
  EXPECT_THAT(r.out, HasSubstr("ERROR: parsing [bad.d]: syntax error\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("Parsing #1 ok.d")));
  EXPECT_EQ(dir_.list("out"), std::vector<std::string>{});
}

TEST_F(DFiles, NewDialogueFromNothing) {
  dir_.write("new.d",
             "BEGIN ~Tiny~ IF ~~ THEN BEGIN 0 SAY #3 IF ~~ THEN REPLY #4 GOTO 0 IF ~~ THEN EXIT END");
  test::RunResult r = compile({"new.d"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("[TINY.DLG] saved\t1 states, 2 trans, 0 strig, 0 ttrig, 0 actions\n"));
  std::string bytes = dir_.read("out/TINY.DLG");
  // A header of 52 bytes, one state of 16 and two transitions of 32 each: 132 bytes, with nothing
  // after them.
  ASSERT_EQ(bytes.size(), 52u + 16 + 64);
  EXPECT_EQ(bytes.substr(0, 8), "DLG V1.0");
  // One state at 52, two transitions at 68 (52 + 16), then three empty tables whose offsets still
  // point to the end of the file, 132, and last the dialogue flags.
  EXPECT_EQ(bytes.substr(8, 44), test::le32(1) + test::le32(52) + test::le32(2) + test::le32(68) +
                                     test::le32(132) + test::le32(0) + test::le32(132) +
                                     test::le32(0) + test::le32(132) + test::le32(0) + test::le32(0));
  // Text 3, first transition 0, two transitions, and -1 for the trigger because the state has
  // none.
  EXPECT_EQ(bytes.substr(52, 16), test::le32(3) + test::le32(0) + test::le32(2) + test::le32(-1));
  // Flag 1 announces the reply, text 4. The zeros after it are unused fields, not indexes, since
  // the flags for journal, trigger and action are unset. The target is TINY, padded to eight
  // bytes, and state 0.
  EXPECT_EQ(bytes.substr(68, 32), test::le32(1) + test::le32(4) + test::le32(0) + test::le32(0) +
                                      test::le32(0) + test::padded("TINY", 8) + test::le32(0));
  EXPECT_EQ(bytes.substr(100, 32), test::le32(8) + std::string(28, '\0'));
}

TEST(DFilesWithoutGame, NewDialogueAndItsStrings) {
  test::TempDir dir;
  dir.make_dir("out");
  dir.write("new.d", "BEGIN new IF ~~ a SAY ~Hi~ [HI01] IF ~~ THEN REPLY ~Bye~ EXIT END\n"
                     "APPEND NEW IF ~~ b SAY ~Hi~ [HI01] IF ~~ GOTO a END END");
  // With --nogame there is no table to start from, so the strings of this run are numbered from 0.
  test::RunResult r = test::run_orvex(dir, {"--nogame", "--out", "out", "--tlkout", "out/dialog.tlk", "new.d"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("[NEW.DLG] saved\t2 states, 2 trans, 0 strig, 0 ttrig, 0 actions\n"));
  testing::internal::CaptureStdout();
  TlkTable table = tlk::load_tlk("dialog.tlk", dir.read("out/dialog.tlk"));
  Dialogue d = load_dlg("NEW", dir.read("out/NEW.DLG"));
  testing::internal::GetCapturedStdout();
  // Three texts make two entries: the second ~Hi~ [HI01] matches the first in text and sound and
  // reuses entry 0, so ~Bye~ becomes entry 1.
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.entry(0).text, "Hi");
  EXPECT_EQ(table.entry(0).sound, "HI01");
  EXPECT_EQ(table.entry(1).text, "Bye");
  ASSERT_EQ(d.states.size(), 2u);
  EXPECT_EQ(d.states[0].say, StringRef{TlkIndex{0}});
  EXPECT_EQ(d.states[1].say, StringRef{TlkIndex{0}});
  EXPECT_EQ(d.states[1].transitions, (std::vector<Transition>{make_transition(ToState{"NEW", 0})}));

  dir.write("again.d", "BEGIN other IF ~~ a SAY ~Hi~ IF ~~ EXIT END");
  // The count is 1 because this run starts from an empty table again and does not pick up the
  // earlier out/dialog.tlk.
  r = test::run_orvex(dir, {"--nogame", "--out", "out", "again.d"});
  EXPECT_THAT(r.out, HasSubstr("You did not specify '--tlkout dialog.tlk', so 1 strings were not saved.\n"));
}

}  // namespace
}  // namespace orvex

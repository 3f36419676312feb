// Decompiling DLG resources from the command line: the D and TRA files byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.h"
#include "support_dlg.h"
#include "support_game.h"

namespace orvex::test {
namespace {

using testing::HasSubstr;

// FOO: a greeting with a sound, two answers, a second state reached from the first.
DlgLayout foo_layout() {
  DlgLayout l;
  // Each row gives text, first transition, number of transitions and trigger index. State 0 owns
  // transitions 0 and 1 and trigger 0; state 1 owns transition 2 and has no trigger, hence -1.
  l.states = {{100, 0, 2, 0}, {103, 2, 1, -1}};
  // The flags decide which fields count: 1 reply, 4 action, 8 exit, 16 with 256 a solved journal
  // entry. The zeros in the first row are thus no action 0, while in the second row, with 4 set,
  // action 0 is meant.
  l.transitions = {{1, 101, 0, 0, 0, "FOO", 1},
                   {1 | 4 | 8 | 16 | 256, 102, 104, 0, 0, "", 0},
                   {8, 0, 0, 0, 0, "", 0}};
  l.state_triggers = {"NumTimesTalkedTo(0)\r\n"};
  l.actions = {"SetGlobal(\"Met\",\"GLOBAL\",1)\r\nEscapeArea()"};
  return l;
}

std::vector<test::TlkEntryLayout> strings() {
  // 105 entries make 104 the last valid number. Those not filled in below stay empty.
  std::vector<test::TlkEntryLayout> t(105);
  t[100] = {7, "HELLO01", 0, 0, "Hello."};
  t[101].text = "Hi.";
  t[102].text = "Bye.";
  t[103].text = "Well?";
  t[104].text = "I met someone.";
  return t;
}

class DlgRun : public testing::Test {
 protected:
  void SetUp() override {
    game_.male = strings();
    add_dialogue("FOO", test::dlg_bytes(foo_layout()));
  }
  // Only adds to the game in memory; the file reaches the disk with the next run(), so dialogues
  // have to be added before it.
  void add_dialogue(const std::string& name, const std::string& bytes) {
    game_.files.emplace_back("override/" + name + ".DLG", bytes);
  }
  RunResult run(std::vector<std::string> args) {
    // The game is written straight into the working directory, at each run. That is why no --game
    // is passed, why the header names the game ".", and why output without --out lands beside the
    // game files.
    test::write_game(dir_.path(), game_);
    RunOptions options;
    options.args = std::move(args);
    options.program_name = "orvex";
    return run_orvex(dir_, options);
  }

  TempDir dir_;
  test::FixtureGame game_;
};

constexpr const char* header =
    "// creator  : orvex (version 139)\n"
    "// argument : FOO.DLG\n"
    "// game     : .\n"
    "// source   : ./override/FOO.DLG\n"
    "// dialog   : ./dialog.tlk\n"
    "// dialogF  : (none)\n"
    "\n";

// Shows what the layout turns into. State 1 lists "0.0" because transition 0 of state 0 leads to
// it, and nothing leads to state 0. The CR LF inside trigger and action texts comes out as a plain
// newline.
constexpr const char* foo_d =
    "BEGIN ~FOO~\n"
    "\n"
    "IF ~NumTimesTalkedTo(0)\n"
    "~ THEN BEGIN 0 // from:\n"
    "  SAY #100 /* ~Hello.~ [HELLO01] */\n"
    "  IF ~~ THEN REPLY #101 /* ~Hi.~ */ GOTO 1\n"
    "  IF ~~ THEN REPLY #102 /* ~Bye.~ */ DO ~SetGlobal(\"Met\",\"GLOBAL\",1)\n"
    "EscapeArea()~ SOLVED_JOURNAL #104 /* ~I met someone.~ */ EXIT\n"
    "END\n"
    "\n"
    "IF ~~ THEN BEGIN 1 // from: 0.0\n"
    "  SAY #103 /* ~Well?~ */\n"
    "  IF ~~ THEN EXIT\n"
    "END\n";

TEST_F(DlgRun, WritesTheDFileWithItsHeader) {
  // The argument is in lower case, yet the header, the messages and the output file use FOO.
  RunResult r = run({"foo.dlg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir_.read("FOO.D"), std::string(header) + foo_d);
  EXPECT_THAT(r.out, HasSubstr("[FOO.DLG] loaded\n[./FOO.D] created from [FOO.DLG]\n"));
  EXPECT_FALSE(dir_.exists("FOO.TRA"));
}

TEST_F(DlgRun, SwitchesShapeTheText) {
  struct Case {
    std::vector<std::string> options;
    std::string d;
  };
  // --nocom also removes the header and the "from" lists, so its cases need neither --noheader nor
  // --nofrom. --text swaps the roles of text and number: the text becomes the value and the number
  // the comment, which --nocom then drops.
  const std::vector<Case> cases = {
      {{"--noheader"}, foo_d},
      {{"--nocom"},
       "BEGIN ~FOO~\n\nIF ~NumTimesTalkedTo(0)\n~ THEN BEGIN 0\n  SAY #100\n"
       "  IF ~~ THEN REPLY #101 GOTO 1\n"
       "  IF ~~ THEN REPLY #102 DO ~SetGlobal(\"Met\",\"GLOBAL\",1)\nEscapeArea()~ "
       "SOLVED_JOURNAL #104 EXIT\nEND\n\n"
       "IF ~~ THEN BEGIN 1\n  SAY #103\n  IF ~~ THEN EXIT\nEND\n"},
      {{"--nofrom", "--text", "--noheader"},
       "BEGIN ~FOO~\n\nIF ~NumTimesTalkedTo(0)\n~ THEN BEGIN 0\n"
       "  SAY ~Hello.~ [HELLO01] /* #100 */\n"
       "  IF ~~ THEN REPLY ~Hi.~ /* #101 */ GOTO 1\n"
       "  IF ~~ THEN REPLY ~Bye.~ /* #102 */ DO ~SetGlobal(\"Met\",\"GLOBAL\",1)\nEscapeArea()~ "
       "SOLVED_JOURNAL ~I met someone.~ /* #104 */ EXIT\nEND\n\n"
       "IF ~~ THEN BEGIN 1\n  SAY ~Well?~ /* #103 */\n  IF ~~ THEN EXIT\nEND\n"},
      {{"--nocom", "--text"},
       "BEGIN ~FOO~\n\nIF ~NumTimesTalkedTo(0)\n~ THEN BEGIN 0\n  SAY ~Hello.~ [HELLO01]\n"
       "  IF ~~ THEN REPLY ~Hi.~ GOTO 1\n"
       "  IF ~~ THEN REPLY ~Bye.~ DO ~SetGlobal(\"Met\",\"GLOBAL\",1)\nEscapeArea()~ "
       "SOLVED_JOURNAL ~I met someone.~ EXIT\nEND\n\n"
       "IF ~~ THEN BEGIN 1\n  SAY ~Well?~\n  IF ~~ THEN EXIT\nEND\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back("FOO.DLG");
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0);
    // All cases write the same FOO.D, so each result is read before the next run; the message
    // names the options of the failing case.
    EXPECT_EQ(dir_.read("FOO.D"), c.d) << testing::PrintToString(c.options);
  }
}

TEST_F(DlgRun, CoupledTraFilesShareOneNumbering) {
  DlgLayout bar;
  bar.states = {{101, 0, 1, -1}};
  bar.transitions = {{1 | 8, 102, 0, 0, 0, "", 0}};
  add_dialogue("BAR", test::dlg_bytes(bar));
  dir_.make_dir("out");
  RunResult r = run({"--trans", "--noheader", "--out", "out", "FOO.DLG", "BAR.DLG"});
  EXPECT_EQ(r.status, 0);
  // BAR comes first: DLG arguments are handled from the last to the first.
  EXPECT_THAT(r.out, HasSubstr("[out/BAR.TRA] created as translation file\n"));
  EXPECT_EQ(dir_.read("out/BAR.D"),
            "BEGIN ~BAR~\n\nIF ~~ THEN BEGIN 0 // from:\n"
            "  SAY @1 /* ~Hi.~ #101 */\n"
            "  IF ~~ THEN REPLY @2 /* ~Bye.~ #102 */ EXIT\nEND\n");
  EXPECT_EQ(dir_.read("out/BAR.TRA"), "// BAR translation file\n@1   = ~Hi.~\n@2   = ~Bye.~\n");
  // FOO reuses @1 and @2, which BAR already defined for "Hi." and "Bye.", and lists only its new
  // strings from @3 on. FOO.D therefore cannot be compiled with FOO.TRA alone; it needs BAR.TRA
  // too.
  EXPECT_EQ(dir_.read("out/FOO.TRA"),
            "// FOO translation file\n"
            "@3   = ~Hello.~ [HELLO01]\n"
            "@4   = ~I met someone.~\n"
            "@5   = ~Well?~\n");
  EXPECT_THAT(dir_.read("out/FOO.D"), HasSubstr("\n  SAY @3 /* ~Hello.~ [HELLO01] #100 */\n"
                                                "  IF ~~ THEN REPLY @1 /* ~Hi.~ #101 */ GOTO 1\n"));
}

TEST_F(DlgRun, TraLinesCanCarryTheStringNumbers) {
  RunResult r = run({"--trans", "--transref", "--nocom", "FOO.DLG"});
  EXPECT_EQ(r.status, 0);
  // With --transref the number is the value and the text only a comment. --nocom removes the title
  // line but not these comments. Numbers follow the order of use: 104, the journal text of state
  // 0, comes before 103, the text of state 1.
  EXPECT_EQ(dir_.read("FOO.TRA"),
            "@1   = #100 /* ~Hello.~ [HELLO01] */\n"
            "@2   = #101 /* ~Hi.~ */\n"
            "@3   = #102 /* ~Bye.~ */\n"
            "@4   = #104 /* ~I met someone.~ */\n"
            "@5   = #103 /* ~Well?~ */\n");
  EXPECT_THAT(dir_.read("FOO.D"), HasSubstr("\n  SAY @1\n  IF ~~ THEN REPLY @2 GOTO 1\n"));
}

TEST_F(DlgRun, StringsInsideActionsMoveToTheTraFileToo) {
  // The symbol files tell which action arguments are strings: 103 is declared as StrRef and
  // becomes @3, while the 1 in SetGlobal is a plain integer and stays.
  game_.files.emplace_back("override/ACTION.IDS",
                           "IDS V1.0\n30 SetGlobal(S:Name*,S:Area*,I:Value*)\n"
                           "269 DisplayStringHead(O:Object*,I:StrRef*)\n");
  game_.files.emplace_back("override/OBJECT.IDS", "IDS V1.0\n1 Myself\n");
  DlgLayout l;
  l.states = {{101, 0, 1, -1}};
  l.transitions = {{1 | 4 | 8, 102, 0, 0, 0, "", 0}};
  l.actions = {"SetGlobal(\"Met\",\"GLOBAL\",1)\r\nDisplayStringHead(Myself,103)\r\n"};
  add_dialogue("ACT", test::dlg_bytes(l));
  RunResult r = run({"--trans", "--noheader", "--nofrom", "ACT.DLG"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir_.read("ACT.D"),
            "BEGIN ~ACT~\n\nIF ~~ THEN BEGIN 0\n  SAY @1 /* ~Hi.~ #101 */\n"
            "  IF ~~ THEN REPLY @2 /* ~Bye.~ #102 */ DO ~SetGlobal(\"Met\",\"GLOBAL\",1)\n"
            "DisplayStringHead(Myself,@3)\n~ EXIT\nEND\n");
  EXPECT_EQ(dir_.read("ACT.TRA"),
            "// ACT translation file\n@1   = ~Hi.~\n@2   = ~Bye.~\n@3   = ~Well?~\n");
}

// Names such as BIO, HAPPY or NAME1 stand for numbers only in installer patches: in
// dialogue texts they are variable names and must come back as written.
TEST_F(DlgRun, PredefinedNamesStayInTriggersAndActions) {
  DlgLayout l;
  l.states = {{101, 0, 1, 0}};
  // 2 announces a trigger on the transition, 4 an action and 8 the exit. Without flag 1 there is
  // no reply, so the line goes from THEN straight to DO.
  l.transitions = {{2 | 4 | 8, 0, 0, 0, 0, "", 0}};
  l.state_triggers = {"Global(\"BIO\",\"GLOBAL\",1)"};
  l.transition_triggers = {"Global(\"HAPPY\",\"LOCALS\",0)"};
  l.actions = {"SetGlobal(\"NAME1\",\"GLOBAL\",2)"};
  add_dialogue("NAMES", test::dlg_bytes(l));
  run({"--nocom", "NAMES.DLG"});
  EXPECT_EQ(
      dir_.read("NAMES.D"),
      "BEGIN ~NAMES~\n\nIF ~Global(\"BIO\",\"GLOBAL\",1)~ THEN BEGIN 0\n  SAY #101\n"
      "  IF ~Global(\"HAPPY\",\"LOCALS\",0)~ THEN DO ~SetGlobal(\"NAME1\",\"GLOBAL\",2)~ EXIT\n"
      "END\n");
}

TEST_F(DlgRun, DOutNamesTheFilesInTurn) {
  // An empty layout gives a D file with nothing but the BEGIN line, which makes it easy to see
  // which dialogue went where.
  add_dialogue("BAR", test::dlg_bytes(DlgLayout{}));
  dir_.make_dir("out");
  // One --dout name for two dialogues: BAR, the last argument, is handled first and takes first.d,
  // and FOO falls back to its own name.
  RunResult r = run({"--out", "out", "--dout", "first.d", "--noheader", "FOO.DLG", "BAR.DLG"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir_.read("out/first.d"), "BEGIN ~BAR~\n");
  EXPECT_EQ(dir_.read("out/FOO.D"), foo_d);

  // A name anchored at "." is not put into the output folder; the TRA file goes beside it.
  r = run({"--out", "out", "--dout", "./here.d", "--trans", "--noheader", "FOO.DLG"});
  EXPECT_THAT(dir_.read("here.d"), HasSubstr("\n  SAY @1 /* ~Hello.~ [HELLO01] #100 */\n"));
  EXPECT_THAT(dir_.read("here.TRA"), HasSubstr("@1   = ~Hello.~ [HELLO01]\n"));
}

TEST_F(DlgRun, FirstGameDialoguesHaveNoFlags) {
  DlgLayout old;
  // The first game's header has no flags field, so no number may appear after the name in the
  // BEGIN line.
  old.first_game = true;
  old.states = {{101, 0, 1, -1}};
  old.transitions = {{8, 0, 0, 0, 0, "", 0}};
  add_dialogue("OLD", test::dlg_bytes(old));
  run({"--noheader", "OLD.DLG"});
  EXPECT_EQ(dir_.read("OLD.D"),
            "BEGIN ~OLD~\n\nIF ~~ THEN BEGIN 0 // from:\n  SAY #101 /* ~Hi.~ */\n"
            "  IF ~~ THEN EXIT\nEND\n");
}

TEST_F(DlgRun, NonPausingFlagsAreNoted) {
  DlgLayout l;
  // A dialogue without states is enough here, since the flags are written in the BEGIN line.
  l.flags = 1;
  add_dialogue("FLAG", test::dlg_bytes(l));
  run({"--noheader", "FLAG.DLG"});
  EXPECT_EQ(dir_.read("FLAG.D"),
            "BEGIN ~FLAG~ 1 // non-zero flags may indicate non-pausing dialogue\n");
}

// A dialogue named by its path is read from there; its files go to the output folder
// under the dialogue's own name.
TEST_F(DlgRun, APathArgumentKeepsTheDialoguesName) {
  // The file is stored as Bar.dlg and asked for as bar.dlg, so the lookup has to ignore case; the
  // dialogue is then called BAR.
  game_.files.emplace_back("mod/dlg/Bar.dlg", test::dlg_bytes(foo_layout()));
  RunResult r = run({"--out", "out", "--noheader", "mod/dlg/bar.dlg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("[BAR.DLG] loaded\n[out/BAR.D] created from [BAR.DLG]\n"));
  EXPECT_EQ(dir_.list("out"), std::vector<std::string>{"BAR.D"});
  EXPECT_THAT(dir_.read("out/BAR.D"), testing::StartsWith("BEGIN ~BAR~\n"));
}

TEST_F(DlgRun, AMissingDialogueStopsTheRun) {
  // NOPE is the last argument and so handled first. The run stops there, before FOO, which is why
  // no FOO.D appears even though FOO could be loaded.
  RunResult r = run({"FOO.DLG", "NOPE.DLG"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("ERROR: problem loading [NOPE]: "));
  EXPECT_THAT(r.out, HasSubstr("ERROR: problem handling [NOPE]: "));
  EXPECT_THAT(r.out, HasSubstr("\nERROR: "));
  EXPECT_FALSE(dir_.exists("FOO.D"));
}

TEST_F(DlgRun, AnUnwritableDFileIsReported) {
  // A directory of that name makes opening the output file fail whatever rights the user running
  // the tests has.
  dir_.make_dir("FOO.D");
  RunResult r = run({"FOO.DLG"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("ERROR: problem creating [./FOO.D] from [FOO]: "));
}

}  // namespace
}  // namespace orvex::test

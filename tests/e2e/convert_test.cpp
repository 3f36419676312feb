// The mod authors' tools from the command line: --traify and --forceify, string tables
// made from and written as translations, showing, finding and appending strings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"
#include "support_game.h"
#include "support_lang.h"
#include "tlk.h"

namespace orvex::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// Expected outputs start with this line, so the many comparisons of the whole output depend on it.
// The path is the one the binary was started with.
std::string banner() { return "[" + orvex_binary() + "] Orvex version 139\n"; }
// The banner and the loading lines of a game without archives.
std::string loaded() { return banner() + "[./chitin.key] 0 BIFFs, 0 resources\n"; }

// A game without archives whose string table holds the given entries (and the
// female one, when given).
void write_table_game(const TempDir& dir, const std::vector<TlkEntryLayout>& male,
                      const std::vector<TlkEntryLayout>* female = nullptr) {
  // Files that the fixture leaves unset keep their defaults. Without a female table the loading
  // lines name dialog.tlk alone, which the exact outputs below rely on.
  test::FixtureGame g;
  g.male = male;
  if (female) g.female = *female;
  test::write_game(dir.path(), g);
}

// Builds entries for the input tables and for the expected ones alike. The leading 7 is therefore
// part of what the program must write for a new string, as the comparisons with tlk_bytes are byte
// for byte. Text comes before sound in the arguments, although the layout stores the sound first.
TlkEntryLayout text_entry(const std::string& text, const std::string& sound = "") {
  return {7, sound, 0, 0, text};
}

// ---- --traify ---------------------------------------------------------------------

constexpr const char* greeting_d =
    "BEGIN ~X~\n"
    "IF ~~ THEN BEGIN a SAY ~Hello~ [HELLO1]\n"
    "  IF ~~ THEN REPLY ~Bye~ EXIT\n"
    "  IF ~~ THEN REPLY \"Hello\" [HELLO1] GOTO a\n"
    "END\n";

// Numbers are given in order of first appearance, counting from the value of --traify#. Hello with
// its sound stands twice in the source, once in tildes and once in double quotes, and takes @10
// both times. Bye is the second distinct text and takes @11.
TEST(Traify, TextsBecomeNumberedReferencesFromTheStart) {
  TempDir dir;
  dir.write("x.d", greeting_d);
  RunResult r = run_orvex(dir, {"--nogame", "--traify", "x.d", "--traify#", "10", "--dout", "y.d"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner() + "[x.d] parsed for --traify\n");
  EXPECT_EQ(dir.read("y.TRA"), "@10   = ~Hello~ [HELLO1]\n@11   = ~Bye~\n");
  // Only the text and its sound are cut out, and the blanks around them stay. This is why a blank
  // follows the first @10 and two blanks stand before GOTO.
  EXPECT_EQ(dir.read("y.d"),
            "BEGIN ~X~\n"
            "IF ~~ THEN BEGIN a SAY @10 \n"
            "  IF ~~ THEN REPLY @11 EXIT\n"
            "  IF ~~ THEN REPLY @10  GOTO a\n"
            "END\n");
}

// One number covers the male text, the female text and both sounds, so a whole SAY becomes a
// single reference. The empty reply gets no number and stays as ~~.
TEST(Traify, FemaleTextsAndSoundsLeaveTheSource) {
  TempDir dir;
  dir.write("x.d",
            "BEGIN ~X~ IF ~~ THEN BEGIN a SAY ~Sir~ [M1] ~Madam~ [F1] "
            "IF ~~ THEN REPLY \"He said ~no~\" EXIT IF ~~ THEN REPLY ~~ EXIT END\n");
  RunResult r = run_orvex(dir, {"--nogame", "--traify", "x.d", "--dout", "out.d"});
  EXPECT_EQ(r.status, 0);
  // A text holding a tilde is written in double quotes, so the TRA file reads back.
  EXPECT_EQ(dir.read("out.TRA"), "@0    = ~Sir~ [M1] ~Madam~ [F1]\n@1    = \"He said ~no~\"\n\n");
  // The four blanks after @0 are the ones that stood after ~Sir~, [M1], ~Madam~ and [F1].
  EXPECT_EQ(dir.read("out.d"),
            "BEGIN ~X~ IF ~~ THEN BEGIN a SAY @0    IF ~~ THEN REPLY @1 EXIT IF ~~ THEN "
            "REPLY ~~ EXIT END\n");
}

// The file is read for its texts alone: forced and translated references stay as
// they are and change no table.
TEST(Traify, ReferencesOfOtherKindsStay) {
  // The forced number !1 keeps its place while the text behind it moves to the TRA file. @3 is
  // left alone and does not shift the numbering, which starts at 0.
  TempDir dir;
  write_table_game(dir, {text_entry("zero"), text_entry("one")});
  dir.write("x.d", "BEGIN ~X~ IF ~~ THEN BEGIN a SAY !1 ~Forced~ IF ~~ THEN REPLY @3 EXIT END\n");
  // An output table is asked for so that a string queued by mistake would show up as a file. That
  // o.tlk is missing afterwards proves that nothing was queued.
  RunResult r = run_orvex(dir, {"--traify", "x.d", "--dout", "y.d", "--tlkout", "o.tlk"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("y.TRA"), "@0    = ~Forced~\n");
  EXPECT_EQ(dir.read("y.d"),
            "BEGIN ~X~ IF ~~ THEN BEGIN a SAY !1 @0 IF ~~ THEN REPLY @3 EXIT END\n");
  EXPECT_FALSE(dir.exists("o.tlk"));
}

TEST(Traify, ScriptsAndInstallersToo) {
  TempDir dir;
  write_script_game(dir.path());
  // The same text in tildes and in double quotes must share one number, and the @5 between them
  // must survive unchanged.
  dir.write("s.baf",
            "IF True() THEN RESPONSE #100 DisplayString(Myself,~Hello there~) "
            "DisplayString(Myself,@5) DisplayString(Myself,\"Hello there\") END\n");
  // A component name and a SAY text are both translatable, and being equal they share @3. The
  // backup folder, the author and the file paths are also written in tildes but are not texts, so
  // they must stay.
  dir.write("setup.tp2",
            "BACKUP ~backup~ AUTHOR ~me~\nBEGIN ~Main component~\n"
            "COPY ~a.itm~ ~override~ SAY 8 ~Sword~ SAY 12 ~Main component~\n");
  RunResult r = run_orvex(dir, {"--traify", "s.baf", "--dout", "t.baf"});
  EXPECT_THAT(r.out, HasSubstr("[s.baf] parsed for --traify\n"));
  EXPECT_EQ(dir.read("t.TRA"), "@0    = ~Hello there~\n");
  EXPECT_EQ(dir.read("t.baf"),
            "IF True() THEN RESPONSE #100 DisplayString(Myself,@0) "
            "DisplayString(Myself,@5) DisplayString(Myself,@0) END\n");
  // Counting starts at 3 here: the component name is met first and takes @3, Sword takes @4, and
  // the second SAY goes back to @3.
  run_orvex(dir, {"--traify", "setup.tp2", "--traify#", "3", "--dout", "t.tp2"});
  EXPECT_EQ(dir.read("t.TRA"), "@3    = ~Main component~\n@4    = ~Sword~\n");
  EXPECT_EQ(dir.read("t.tp2"),
            "BACKUP ~backup~ AUTHOR ~me~\nBEGIN @3\nCOPY ~a.itm~ ~override~ SAY 8 @4 SAY 12 @3\n");
}

TEST(Traify, FailuresEndTheRunWithTheirLine) {
  TempDir dir;
  dir.write("x.d", greeting_d);
  dir.write("x.txt", "text");
  dir.write("b.baf", "IF True() THEN RESPONSE #100 END\n");
  // The output name lacks an extension to replace with TRA, which is noticed only after the source
  // was parsed. The script b.baf comes last on the command line to show that the run stops: no
  // b.bcs is made.
  RunResult r = run_orvex(dir, {"--nogame", "--traify", "x.d", "--dout", "noext", "b.baf"});
  EXPECT_THAT(r.out, HasSubstr("[x.d] parsed for --traify\n"
                               "ERROR: problem tra-ifying file [x.d]: Filename.chop_extension\n"
                               "\nERROR: Filename.chop_extension\n"));
  EXPECT_FALSE(dir.exists("noext"));
  EXPECT_FALSE(dir.exists("b.bcs"));
  // The extension is reported in capitals, whatever the case in the file name.
  r = run_orvex(dir, {"--nogame", "--traify", "x.txt", "--dout", "y.d"});
  EXPECT_EQ(r.out, banner() +
                       "ERROR: don't know how to --traify files with extension [TXT]\n"
                       "ERROR: problem tra-ifying file [x.txt]: TXT\n\nERROR: TXT\n");
  r = run_orvex(dir, {"--nogame", "--traify", "none.d", "--dout", "y.d"});
  EXPECT_THAT(r.out, HasSubstr("ERROR: problem tra-ifying file [none.d]: none.d: No such file"));
  // The last two runs both name y.d as their output, so this one check covers the unknown
  // extension and the missing source.
  EXPECT_FALSE(dir.exists("y.d"));
}

// Mod authors convert their files where no game is installed: the scripts of the
// file are kept as written, and nothing is looked up in a game.
TEST(Traify, WithoutAGameNothingIsLookedUp) {
  TempDir dir;
  // The quoted names inside the conditions and actions look like texts but belong to scripts, so
  // they must not be numbered. The double blank before EscapeArea shows that a script is copied as
  // written and not printed anew from its parsed form.
  const std::string d =
      "BEGIN ~X~\n"
      "IF ~Global(\"met\",\"GLOBAL\",0) !See([PC])~ THEN BEGIN a SAY ~Hello~\n"
      "  IF ~~ THEN REPLY ~Bye~ DO ~SetGlobal(\"met\",\"GLOBAL\",1)  EscapeArea()~ EXIT\n"
      "END\n";
  dir.write("x.d", d);
  // Neither tra nor tra/english exists yet, so the run has to create both. The TRA file goes next
  // to the D file and takes its base name.
  RunResult r = run_orvex(dir, {"--nogame", "--traify", "x.d", "--dout", "tra/english/y.d"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner() + "[x.d] parsed for --traify\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("tra/english/y.TRA"), "@0    = ~Hello~\n@1    = ~Bye~\n");
  // The expected file is derived from the source, so that everything but the two replaced texts is
  // compared unchanged. The lengths 7 and 5 include the tildes.
  std::string converted = d;
  converted.replace(converted.find("~Hello~"), 7, "@0");
  converted.replace(converted.find("~Bye~"), 5, "@1");
  EXPECT_EQ(dir.read("tra/english/y.d"), converted);
}

TEST(Traify, NeedsExactlyOneDOutput) {
  TempDir dir;
  dir.write("x.d", greeting_d);
  struct Case {
    std::vector<std::string> douts;
    const char* given;
  };
  // Both wrong counts are tried, none and two, and the message must repeat the number found.
  for (const Case& c : {Case{{}, "0"}, Case{{"--dout", "a.d", "--dout", "b.d"}, "2"}}) {
    SCOPED_TRACE(c.given);
    std::vector<std::string> args{"--nogame", "--traify", "x.d"};
    args.insert(args.end(), c.douts.begin(), c.douts.end());
    RunResult r = run_orvex(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner() +
                         "\nERROR: --traify x.d needs one --dout naming the file to write (" +
                         c.given + " given)\n");
    // Both cases run in the same folder. Finding x.d alone after each of them shows that the
    // outputs are counted before a file is written.
    EXPECT_EQ(dir.list(), std::vector<std::string>{"x.d"});
  }
}

// ---- --forceify ---------------------------------------------------------------------

TEST(Forceify, TextsOfTheTableGetTheirIndex) {
  TempDir dir;
  // Entries 1 and 2 have the same text and differ only in their sound, so the lookup must compare
  // the sound too to tell them apart.
  write_table_game(dir, {text_entry("zero"), text_entry("Hello"), text_entry("Hello", "S")});
  dir.write("x.d",
            "BEGIN ~X~ IF ~~ THEN BEGIN a SAY ~Hello~ [S]\n"
            "  IF ~~ THEN REPLY \"Hello\" EXIT IF ~~ THEN REPLY ~Unknown~ EXIT END\n");
  RunResult r = run_orvex(dir, {"--forceify", "x.d", "--dout", "y.d"});
  // A text that the table lacks is only a warning: it stays in the source without a number and the
  // run still succeeds.
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out,
              HasSubstr("[x.d] parsed\n"
                        "WARNING: cannot find [Unknown] in dialog.tlk: not --forceifying that "
                        "string\nWARNING: cannot find [Unknown] in dialog.tlk: not --forceifying "
                        "that string\n"));
  // ~Hello~ [S] is entry 2, the plain Hello entry 1: both mark every Hello.
  EXPECT_EQ(dir.read("y.d"),
            "BEGIN ~X~ IF ~~ THEN BEGIN a SAY !2 !1 ~Hello~ [S]\n"
            "  IF ~~ THEN REPLY !2 !1 \"Hello\" EXIT IF ~~ THEN REPLY ~Unknown~ EXIT END\n");
}

// The actions of a D file are read as scripts that look no string up: a translation
// reference in them needs no translation file, and no text is queued as a new string.
TEST(Forceify, ActionsLookNoStringUp) {
  TempDir dir;
  write_script_game(dir.path());
  const std::string d =
      "BEGIN ~X~ IF ~~ THEN BEGIN a SAY ~Hello~\n"
      "  IF ~~ THEN DO ~DisplayString(Myself,@7)~ EXIT END\n";
  dir.write("x.d", d);
  // As with --traify, the output table is requested only to prove that it is not written.
  RunResult r = run_orvex(dir, {"--forceify", "x.d", "--dout", "y.d", "--tlkout", "o.tlk"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR")));
  EXPECT_EQ(dir.read("y.d"),
            "BEGIN ~X~ IF ~~ THEN BEGIN a SAY !2 ~Hello~\n"
            "  IF ~~ THEN DO ~DisplayString(Myself,@7)~ EXIT END\n");
  EXPECT_FALSE(dir.exists("o.tlk"));
  // The other conversion must treat the same action alike: @7 stays inside the DO while Hello
  // becomes @0.
  r = run_orvex(dir, {"x.tra", "--traify", "x.d", "--dout", "t.d"});
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR")));
  EXPECT_EQ(dir.read("t.d"),
            "BEGIN ~X~ IF ~~ THEN BEGIN a SAY @0\n"
            "  IF ~~ THEN DO ~DisplayString(Myself,@7)~ EXIT END\n");
}

TEST(Forceify, NeedsExactlyOneDOutput) {
  TempDir dir;
  write_table_game(dir, {text_entry("Hello")});
  dir.write("x.d", "BEGIN ~X~ IF ~~ THEN BEGIN a SAY ~Hello~ IF ~~ THEN EXIT END\n");
  RunResult none = run_orvex(dir, {"--forceify", "x.d"});
  RunResult two = run_orvex(dir, {"--forceify", "x.d", "--dout", "a.d", "--dout", "b.d"});
  EXPECT_EQ(none.status, 1);
  // Unlike the --nogame runs, the game is loaded before the options are checked, so its loading
  // lines come before the error.
  EXPECT_EQ(none.out, loaded() +
                          "[./dialog.tlk] 1 string entries\n\nERROR: --forceify x.d needs one "
                          "--dout naming the file to "
                          "write (0 given)\n");
  EXPECT_EQ(two.status, 1);
  EXPECT_THAT(two.out, HasSubstr("(2 given)"));
  // After both refused runs the folder holds just the game and the source, so neither a.d nor b.d
  // was begun.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"chitin.key", "dialog.tlk", "x.d"}));
  // The file is read before its extension is judged. While x.baf is missing the error is about the
  // file, and once it exists the error is about BAF.
  RunResult baf = run_orvex(dir, {"--forceify", "x.baf", "--dout", "a.d"});
  EXPECT_THAT(baf.out, HasSubstr("ERROR: problem force-ifying file [x.baf]: x.baf: No such file"));
  dir.write("x.baf", "IF True() THEN RESPONSE #1 END");
  baf = run_orvex(dir, {"--forceify", "x.baf", "--dout", "a.d"});
  EXPECT_THAT(baf.out, HasSubstr("ERROR: don't know how to --forceify files with extension "
                                 "[BAF]\nERROR: problem force-ifying file [x.baf]: BAF\n"));
}

// ---- --make-tlk and --traify-tlk ----------------------------------------------------

TEST(MakeTlk, LaterFilesWinAndGapsStayEmpty) {
  TempDir dir;
  // Both files define @5, and the later one replaces the entry as a whole: the sound S5 from a.tra
  // is gone from the result too.
  dir.write("a.tra", "@0 = ~zero~\n@5 = ~five from a~ [S5]\n");
  dir.write("b.tra", "@5 = ~five from b~\n@2 = ~two~ ~deux~ [F2]\n");
  RunResult r = run_orvex(
      dir, {"--nogame", "--make-tlk", "a.tra", "--make-tlk", "b.tra", "--tlkout", "new.tlk"});
  EXPECT_EQ(r.status, 0);
  // The files are read from last to first, as the lines show, yet the last one named wins. The
  // highest number is 5, so the table gets 6 entries.
  EXPECT_EQ(r.out, banner() +
                       "[b.tra] parsed\n[b.tra] has 2 translation strings\n"
                       "[a.tra] parsed\n[a.tra] has 2 translation strings\n"
                       "New TLK will have 6 entries\n[new.tlk] created, 6 string entries\n");
  TlkEntryLayout empty = text_entry("");
  // Numbers 1, 3 and 4 are defined by neither file and become empty entries. Of @2 only the male
  // text is expected, since --tlkout names the male table.
  EXPECT_EQ(dir.read("new.tlk"), test::tlk_bytes({text_entry("zero"), empty, text_entry("two"),
                                                     empty, empty, text_entry("five from b")}));
}

TEST(MakeTlk, NewStringsFollowTheMadeTable) {
  TempDir dir;
  write_table_game(dir, {text_entry("a"), text_entry("b"), text_entry("c")});
  dir.write("a.tra", "@0 = ~first~\n");
  // The made table takes the place of the game's three entries. The appended string therefore gets
  // number 1, right after @0, and not number 3.
  RunResult r = run_orvex(dir, {"--make-tlk", "a.tra", "--strapp", "added", "--tlkout", "o.tlk"});
  EXPECT_EQ(dir.read("o.tlk"), test::tlk_bytes({text_entry("first"), text_entry("added")}));
  // An entry that holds a number instead of a text cannot go into a table. It is still counted as
  // a translation string before the run ends.
  dir.write("bad.tra", "@1 = #0\n");
  r = run_orvex(dir, {"--make-tlk", "bad.tra"});
  EXPECT_THAT(r.out, HasSubstr("[bad.tra] has 1 translation strings\n\nERROR: make_tlk\n"));
}

TEST(TraifyTlk, EntriesAsTranslationLines) {
  TempDir dir;
  std::vector<TlkEntryLayout> male = {text_entry("a ~b~"), text_entry("Sir", "M"),
                                      text_entry("same"), text_entry("last")};
  std::vector<TlkEntryLayout> female = {text_entry("a ~b~"), text_entry("Madam", "F"),
                                        text_entry("same", "X"), text_entry("last")};
  write_table_game(dir, male, &female);
  RunResult r = run_orvex(dir, {"--traify-tlk", "--textout", "all.tra"});
  // Tildes inside a text are written as equals signs, because the tilde delimits the text. The
  // female side is added when its text or its sound differs: entry 2 has equal texts but a female
  // sound, so it is written twice.
  EXPECT_EQ(dir.read("all.tra"),
            "@0     = ~a =b=~\n@1     = ~Sir~ [M] ~Madam~ [F]\n@2     = ~same~ ~same~ [X]\n"
            "@3     = ~last~\n");
  // The patterns choose the lines by the male text and are used up: --strfind shows
  // nothing after them.
  r = run_orvex(dir,
                {"--traify-tlk", "--min", "1", "--max", "9", "--strfind", "a", "--strfind", "^l"});
  EXPECT_THAT(r.out, testing::EndsWith("entries\n@2     = ~same~ ~same~ [X]\n@3     = ~last~\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("String #")));
}

TEST(TraifyTlk, TextOutputDashIsStandardOutput) {
  TempDir dir;
  write_table_game(dir, {text_entry("one"), text_entry("two")});
  RunResult r = run_orvex(dir, {"--traify-tlk", "--textout", "-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, testing::EndsWith("entries\n@0     = ~one~\n@1     = ~two~\n"));
  // The dash must not be taken for a file name, or a file called - would be left in the folder.
  EXPECT_FALSE(dir.exists("-"));
}

// ---- Strings --------------------------------------------------------------------------

TEST(Strings, ShownByNumberOrRange) {
  TempDir dir;
  std::vector<TlkEntryLayout> male = {text_entry("zero"), text_entry("one", "S1"),
                                      text_entry("two"), text_entry("three")};
  std::vector<TlkEntryLayout> female = male;
  // Only entry 2 differs between the tables, so it alone is printed twice, with the marks MALE and
  // FEMALE.
  female[2].text = "deux";
  write_table_game(dir, male, &female);
  // The numbers come out in reverse order of the command line: 7, 2, 1. A number past the end of
  // the table gets a line of its own and does not stop the others.
  RunResult r = run_orvex(dir, {"--string", "1", "--string", "2", "--string", "7"});
  EXPECT_EQ(r.out, loaded() +
                       "[./dialog.tlk] 4 string entries\n[./dialogf.tlk] 4 string entries\n"
                       "String #7 is <Invalid Strref 7>\n"
                       "String #2 is ~two~ (MALE)\nString #2 is ~deux~ (FEMALE)\n"
                       "String #1 is ~one~ [S1]\n");
  // Both ends of the range belong to it. Once a range is given, the single number 5 is dropped
  // without even the line for an invalid number.
  r = run_orvex(dir, {"--string", "5", "--min", "0", "--max", "2"});
  EXPECT_THAT(r.out,
              testing::EndsWith("entries\nString #0 is ~zero~\nString #1 is ~one~ [S1]\n"
                                "String #2 is ~two~ (MALE)\nString #2 is ~deux~ (FEMALE)\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("String #5")));
  // With --min alone the range runs to the last entry.
  r = run_orvex(dir, {"--string", "5", "--min", "2"});
  EXPECT_THAT(r.out, HasSubstr("(FEMALE)\nString #3 is ~three~\n"));
}

TEST(Strings, FoundByPattern) {
  TempDir dir;
  write_table_game(dir, {text_entry("Apple"), text_entry("pear"), text_entry("apple pie")});
  // One matching pattern is enough, and the lines follow the order of the table, not that of the
  // patterns. Case counts, so Apple is not found by ^app.
  RunResult r = run_orvex(dir, {"--strfind", "^app", "--strfind", "pea"});
  EXPECT_EQ(r.out, loaded() +
                       "[./dialog.tlk] 3 string entries\n"
                       "String #1 is ~pear~\nString #2 is ~apple pie~\n");
  // The pattern is a backslash and a parenthesis, which opens a group in this syntax. With no
  // closing partner it must end in a readable error.
  r = run_orvex(dir, {"--strfind", "\\("});
  EXPECT_THAT(r.out, HasSubstr("\nERROR: invalid regular expression [\\(]: Unmatched ( or \\(\n"));
}

TEST(Strings, AppendedStringsAreNewOnlyWhenTheTableLacksThem) {
  TempDir dir;
  write_table_game(dir, {text_entry("zero"), text_entry("one")});
  RunResult r = run_orvex(
      dir, {"--strapp", "one", "--strapp", "two", "--strapp", "three", "--tlkout", "o.tlk"});
  // The count of 8 is the length of two and three together, 3 + 5. The string one is already entry
  // 1 and adds nothing.
  EXPECT_THAT(r.out, HasSubstr("8 characters, 2 entries added to DIALOG.TLK\n"));
  // New strings are added from the last option to the first, so three gets number 2 and two gets
  // number 3.
  EXPECT_EQ(dir.read("o.tlk"), test::tlk_bytes({text_entry("zero"), text_entry("one"),
                                                   text_entry("three"), text_entry("two")}));
}

// ---- The output folder -----------------------------------------------------------------

TEST(OutputFolder, MadeWithTheFoldersAboveIt) {
  TempDir dir;
  dir.write("x.d", greeting_d);
  RunResult r = run_orvex(dir, {"--nogame", "--out", "a/b/c", "x.d"});
  EXPECT_EQ(r.status, 0);
  // The file is named after the dialogue X declared in the source, not after x.d.
  EXPECT_TRUE(dir.exists("a/b/c/X.DLG"));
  dir.write("file", "");
  // A plain file stands where a folder is needed. The message names the part of the path that
  // failed, and the run must not fall back to writing into the current folder.
  r = run_orvex(dir, {"--nogame", "--out", "file/sub", "x.d"});
  EXPECT_THAT(r.out, HasSubstr("\nERROR: cannot create the output folder [file]: File exists\n"));
  EXPECT_FALSE(dir.exists("X.DLG"));
}

}  // namespace
}  // namespace orvex::test

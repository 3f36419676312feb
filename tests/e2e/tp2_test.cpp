/*
 * Runs the real program end to end on small TP2 files and checks exit status, console text and the
 * log left behind. A test fills a temporary directory, launches the binary there through run_orvex
 * with scripted standard input, and compares the captured output. The number of lines in that
 * input matters, because component questions and the final ENTER pause read from the same stream.
 * Exact comparisons of r.out also pin the order of the messages, so an extra line printed by the
 * program breaks them.
 */
#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace orvex::test {
namespace {

// The program prints its own path in the banner, so the expected text is built from orvex_binary()
// and holds wherever the binary was built.
std::string banner() { return "[" + orvex_binary() + "] Orvex version 139\n"; }

// Expected when a test directory has no Orvex.log; a missing log is only a warning and parsing
// still goes on.
const char* const no_log_warning =
    "WARNING: parsing log [Orvex.log]: Orvex.log: No such file or directory\n";

// Supplies a single line feed, enough for the closing "Press ENTER" pause. A run that also asks
// about components needs its own answers, as ParsedFileIsRunWithTheLogRead gives.
RunResult run_with_enter(const TempDir& dir, std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  options.stdin_text = "\n";
  return run_orvex(dir, options);
}

TEST(Tp2Run, SyntaxErrorIsReportedWithItsPositionAndStopsTheRun) {
  TempDir dir;
  dir.write("mymod.tp2",
            "BACKUP ~mymod/backup~\n"
            "AUTHOR ~me~\n"
            "BEGIN ~One~\n"
            "  COPY ~mymod/x.itm~ override/x.itm\n");
  RunResult r = run_with_enter(dir, {"--nogame", "mymod.tp2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner() + no_log_warning +
                       "\n[mymod.tp2] PARSE ERROR at line 4 column 30-30\n"
                       "Near Text: /\n"
                       "\tsyntax error\n"
                       "\n[mymod.tp2]  ERROR at line 4 column 30-30\n"
                       "Near Text: /\n"
                       "\tsyntax error\n"
                       "ERROR: parsing [mymod.tp2]: syntax error\n"
                       "ERROR: problem parsing TP file [mymod.tp2]: syntax error\n"
                       "\nERROR: syntax error\n"
                       "\nPress ENTER to exit.\n");
  EXPECT_EQ(r.err, "");
}

// One text fails on the value of a token, the other on a character that starts no token. Their
// reports differ in kind, but both must end in the same closing lines, which is why the tail is
// built once from c.error.
TEST(Tp2Run, MalformedIntegerAndUnknownCharacterStopTheRun) {
  struct Case {
    const char* text;
    const char* report;
    const char* error;
  } cases[] = {
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ RANDOM_SEED ~0x~\n",
       "\n[a.tp] PARSE ERROR at line 1 column 43-47\nNear Text: ~0x~\n\tNot An Integer\n",
       "Not An Integer"},
      {"BACKUP ~b~ AUTHOR ~a~\nBEGIN ~c~ PRINT {x}\n",
       "\n[a.tp] LEXER ERROR at line 2 column 16-16\nNear Text: {\n\tinvalid character [{]\n",
       "invalid character [{]"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("a.tp", c.text);
    RunResult r = run_with_enter(dir, {"--nogame", "a.tp"});
    EXPECT_NE(r.out.find(c.report), std::string::npos) << r.out;
    std::string tail = std::string("ERROR: problem parsing TP file [a.tp]: ") + c.error +
                       "\n\nERROR: " + c.error + "\n\nPress ENTER to exit.\n";
    EXPECT_NE(r.out.find(tail), std::string::npos) << r.out;
  }
}

TEST(Tp2Run, ParsedFileIsRunWithTheLogRead) {
  TempDir dir;
  // Component 0 of MYMOD.TP2 is recorded as installed. Component 1 is recorded only for OTHER.TP2,
  // so it must not count as installed for this mod.
  dir.write("Orvex.log",
            "// Log of Currently Installed Orvex Mods\n"
            "~MYMOD.TP2~ #0 #0\n"
            "~OTHER.TP2~ #0 #1\n");
  dir.write("mymod.tp2",
            "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
            "LANGUAGE ~English~ ~english~\n"
            "BEGIN ~One~ PRINT ~hi~\n"
            "BEGIN ~Two~\n");
  RunOptions options;
  // The name missing.tp2 has no file behind it; the exact output below shows that it is passed
  // over without a message.
  options.args = {"--nogame", "mymod.tp2", "missing.tp2"};
  // One line per read: "N" declines One, "n" declines Two in lower case, and the empty line ends
  // the pause. The single language is chosen without a question and so takes no input.
  options.stdin_text = "N\nn\n\n";
  RunResult r = run_orvex(dir, options);
  EXPECT_EQ(r.status, 0);
  const char* const dump = "MYMOD.TP2 0 0  Installed\nOTHER.TP2 0 1  Installed\n";
  // One is already installed and gets the re-install question, while Two gets the plain yes or no
  // question. The log dump is repeated before each of them, and "hi" is absent because a skipped
  // component does not run its PRINT.
  EXPECT_EQ(r.out, banner() +
                       "[Orvex.log] parsed\n"
                       "[mymod.tp2] parsed\n"
                       "Using Language [English]\n"
                       "[English] has 0 top-level TRA files\n" +
                       dump +
                       "\nInstall Component [One]\n"
                       "[R]e-Install, [N]o Change or [U]ninstall or [Q]uit? \n"
                       "Skipping [One]\n" +
                       dump +
                       "\nInstall Component [Two]\n"
                       "[Y]es or [N]o or [Q]uit? \n"
                       "Skipping [Two]\n"
                       "\nPress ENTER to exit.\n");
  // The log is rewritten even though nothing was installed: the entries stay in order and the
  // header grows to its three lines.
  EXPECT_EQ(dir.read("Orvex.log"),
            "// Log of Currently Installed Orvex Mods\n"
            "// The top of the file is the 'oldest' mod\n"
            "// ~TP2_File~ #language_number #component_number\n"
            "~MYMOD.TP2~ #0 #0\n"
            "~OTHER.TP2~ #0 #1\n");
}

TEST(Tp2Run, DamagedLogIsAWarningAndTheRunGoesOnWithAnEmptyLog) {
  TempDir dir;
  // The entry lacks its component number, which makes the log a syntax error.
  dir.write("Orvex.log", "~MYMOD.TP2~ #0\n");
  dir.write("mymod.tp2", "BACKUP ~b~ AUTHOR ~a~\n");
  RunResult r = run_with_enter(dir, {"--nogame", "mymod.tp2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("WARNING: parsing log [Orvex.log]: syntax error\n"
                       "WARNING: the unreadable [Orvex.log] is kept as [Orvex.log.unreadable]\n"),
            std::string::npos)
      << r.out;
  // The old contents must survive under the new name, since Orvex.log itself is replaced by one
  // holding just the header.
  EXPECT_EQ(dir.read("Orvex.log.unreadable"), "~MYMOD.TP2~ #0\n");
  EXPECT_EQ(dir.read("Orvex.log"),
            "// Log of Currently Installed Orvex Mods\n"
            "// The top of the file is the 'oldest' mod\n"
            "// ~TP2_File~ #language_number #component_number\n");
}

TEST(Tp2Run, NoTp2FileMeansNoPause) {
  TempDir dir;
  RunResult r = run_with_enter(dir, {"--nogame"});
  // Comparing the whole output proves that neither the missing log warning nor the ENTER prompt
  // appears.
  EXPECT_EQ(r.out, banner());
}

}  // namespace
}  // namespace orvex::test

/*
 * Starts the Orvex program as a child process with chosen arguments, environment, input and
 * program name, then compares its exit status, its output streams and the files it leaves with
 * expected text. A test fills a TempDir, launches the program through run_orvex, run_setup or
 * run_orvex_on_terminal (or arch::create_process where it must own the descriptors), and reads the
 * results back. Input files have to be written before the launch. The banner and usage listing are
 * shared by many exact comparisons, so a change to the program's version or help text has to be
 * repeated here.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "arch.h"
#include "support.h"
#include "support_game.h"
#include "support_lang.h"
#include "support_terminal.h"

namespace orvex::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// The program is named exactly as it was started, with any path and extension: a run started as
// ./mysetup.exe prints "[./mysetup.exe] Orvex version 139".
std::string banner(const std::string& program) { return "[" + program + "] Orvex version 139\n"; }

// The usage listing as users see it, written out here row by row.
const char* const usage_listing =
    "\t\tOrvex (version 139: \"osx biff\")\n\nusage: Orvex [options] "
    "BAF,BCS,D,DLG,TRA,TP,TP2-files\n"
    "\nGeneral Input Options:\n\n"
    "  --game X\tset main game directory to X\n"
    "  --nogame \tdo not load any default game files\n"
    "  --search X\tlook in X for input files (cumulative)\n"
    "  --tlkin X\tuse X as DIALOG.TLK\n"
    "  --ftlkin X\tuse X as DIALOGF.TLK\n"
    "  --game-language X\tuse the string tables of language X (lang/X/ of an Enhanced Edition)\n"
    "  --tlkmerge X\tmerge X into loaded DIALOG.TLK\n"
    "  --yes \tanswer all TP2 questions with 'Yes'\n"
    "  --language X\tanswer the TP2 language question with X\n"
    "  --allow-outside \tlet TP2 files write outside the game folder (mods you trust)\n"
    "  --uninstall \tanswer all TP2 questions with 'Uninstall'\n"
    "  --game-is X\tTP2 game predicates take the game to be X (bgee, tob, ...)\n\nGeneral Output "
    "Options:\n\n"
    "  --out X\temit all output files in directory X\n"
    "  --backup X\tbackup files to directory X before overwriting\n"
    "  --tlkout X\temit X as new DIALOG.TLK\n"
    "  --ftlkout X\temit X as new DIALOGF.TLK\n\nD Options:\n\n"
    "  --transin X\tuse translation file X (cumulative)\n"
    "  --testtrans \ttest all translations files\n"
    "  --noheader \tdo not emit .D header comments\n"
    "  --nofrom \tdo not emit .D \"// from:\" comments\n"
    "  --nocom \tdo not emit ANY .D / .BAF comments\n"
    "  --text \temit string text with refs in comments\n"
    "  --dout X\tname of output .D file to emit (cumulative)\n"
    "  --traify X\tconvert .D file X to use TRAs (use with --dout)\n"
    "  --traify# X\tstart --traify .TRA file at @X\n"
    "  --extract-kits X\textract all kits starting with kit #X\n"
    "  --forceify X\tconvert .D file X to use forced strrefs (use with --dout)\n"
    "  --transref \temit string reference numbers in TRA files\n"
    "  --trans \temit coupled .D and .TRA files\n\nTLK String Options:\n\n"
    "  --traify-tlk \temit a .TRA file for the given .TLK file (see --textout, --min, --strfind)\n"
    "  --make-tlk X\tmake a .TLK file from .TRA file X (cumulative, see --tlkout)\n"
    "  --string X\tdisplay string reference #X (cumulative)\n"
    "  --strfind X\tdisplay strings that contain X (cumulative, regexp allowed)\n"
    "  --strapp X\tappend string X to DIALOG.TLK (cumulative)\n\nBIFF Options:\n\n"
    "  --textout X\tput text output in file X\n"
    "  --textapp X\tappend text output to end of file X\n"
    "  --list-biffs \tenumerate all BIFF files in CHITIN.KEY\n"
    "  --list-files \tenumerate all resource files in CHITIN.KEY\n"
    "  --biff X\tenumerate contents of BIFF file X (cumulative)\n"
    "  --biff-type X\texamine all BIFF resources of extension X ... (cumulative)\n"
    "  --biff-str X\t... and list those containing X (cumulative, regexp allowed)\n"
    "  --biff-name X\tassume matching items have a strref name at offset X\n"
    "  --biff-get X\textract resource X from game BIFFs (cumulative, regexp allowed)\n"
    "  --biff-get-rest X, Y, ...\textract resources X, Y, ... from game BIFFs (regexp allowed)\n"
    "  --make-biff X\tmake data\\X.bif from all files in folder X, update CHITIN.KEY\n"
    "   \nARE/ITM/SPL/CRE Options:\n\n"
    "  --automate X\tautomatically make a TP2 file for ARE/ITM/SPL/CRE files in X\n"
    "  --automate-min X\tminimum strref # for --automate (default is SoA)\n"
    "  --list-eff X\tlist effects in resource X\n"
    "   \nComparison Options:\n\n"
    "  --cmp-from X\temit WRITE_BYTEs to turn this file ...\n"
    "  --cmp-to X\t... into this one\n"
    "  --dcmp-from X\temit REPLACEs to turn this DLG file ...\n"
    "  --dcmp-to X\t... into this one\n"
    "  --tcmp-from X\tcompare this TRA file (or directory of TRA files)...\n"
    "  --tcmp-to X\t... with this one (or this directory)\n"
    "  --bcmp-from X\temit APPLY_BCS_PATCH to turn this BCS file...\n"
    "  --bcmp-to X\t... into this one\n"
    "  --bcmp-orig X\toriginal file to apply ...\n"
    "  --bcmp-patch X\t... this patch to\n"
    "  --tlkcmp-from X\temit STRING_SETs to convert this TLK file ...\n"
    "  --tlkcmp-to X\t... into this one\n"
    "  --min X\tlower range for some commands (like --tlkcmp)\n"
    "  --max X\tupper range for some commands (like --string)\n"
    "   \nLog Options:\n\n"
    "  --log X\tlog output and details to X\n"
    "  --autolog \tlog output and details to OSETUP.DEBUG\n"
    "  --debug-assign \tPrint out all values assigned to TP2 variables\n"
    "   \nHelp Options:\n\n"
    "  -help\t\tdisplay this list of options\n"
    "  --help\tdisplay this list of options\n";

// The text starts and ends with a newline, so removing it whole, as without_pauses does, joins the
// rows on either side exactly as they stand in usage_listing.
const char* const more_options = "\n\t\tPress Enter For More Options\n";

// The search resumes one character after each match, not after its end, so overlapping matches
// count too: "aa" is found twice in "aaa".
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
  return n;
}

// With --nogame and no job to do, a run prints its banner and succeeds. Other tests rely on this
// as the smallest quiet run.
TEST(Driver, BannerNamesTheProgramAndVersion) {
  TempDir dir;
  RunResult r = run_orvex(dir, {"--nogame"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner(orvex_binary()));
  EXPECT_EQ(r.err, "");
}

// The unknown --bogus after the help option is never reported: help ends the handling of the
// command line with status 0, where an unknown option alone gives status 2. The banner still goes
// to standard output, apart from the listing.
TEST(Driver, HelpPrintsTheListingOnTheErrorStream) {
  TempDir dir;
  for (const char* help : {"--help", "-help"}) {
    RunResult r = run_orvex(dir, {"--nogame", help, "--bogus"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner(orvex_binary()));
    EXPECT_EQ(r.err, usage_listing);
  }
}

// Each pass erases one pause and searches again from the start. The loop ends because the text
// gets shorter every time, which needs more_options to be non-empty.
std::string without_pauses(std::string listing) {
  for (size_t pos; (pos = listing.find(more_options)) != std::string::npos;)
    listing.erase(pos, std::string(more_options).size());
  return listing;
}

// Covers a terminal with no TERM set and one set to vt100. Both stop at every pause, and the count
// of typed lines left over shows how many the program read.
TEST(Driver, ListingPausesForAPersonAtAPlainConsole) {
  TempDir dir;
  RunOptions options;
  options.args = {"--help"};
  options.env.erase("TERM");
  // The final false keeps standard output away from the terminal, so the terminal shows just the
  // error stream: the listing without the banner, which is why it can be compared with
  // usage_listing below.
  std::optional<TerminalRun> r = run_orvex_on_terminal(dir, options, "\n\n\n\n\n\n\n", false);
  if (!r) GTEST_SKIP() << "no pseudo-terminal";
  EXPECT_EQ(r->status, 0);
  // The table's rows and the two help lines (between 67 and 76 of them): a pause
  // before rows 11, 22, ..., 66, each taking one line of what was typed and followed
  // by the row it holds back.
  EXPECT_EQ(count_of(r->terminal, more_options), 6u);
  // Seven lines were typed and six pauses each took one, so 7 - 6 = 1 remains. A pause that read
  // more than its own line would leave none.
  EXPECT_EQ(r->lines_left, 1);
  const std::string pause = more_options;
  const std::string& shown = r->terminal;
  // The comparison itself moves pos past the pause, so the next find starts behind it and the loop
  // advances. The three characters checked there are the start of an option row, which shows that
  // no pause falls right before a heading or a blank line.
  for (size_t pos = shown.find(pause); pos != std::string::npos; pos = shown.find(pause, pos))
    EXPECT_EQ(shown.compare(pos += pause.size(), 3, "  -"), 0) << shown.substr(pos, 40);
  EXPECT_EQ(without_pauses(shown), usage_listing);

  options.env["TERM"] = "vt100";
  // This time six lines are typed for six pauses, so nothing is left. Having TERM set is therefore
  // not enough to turn the pauses off; its value matters.
  r = run_orvex_on_terminal(dir, options, "\n\n\n\n\n\n", false);
  EXPECT_EQ(count_of(r->terminal, more_options), 6u);
  EXPECT_EQ(r->lines_left, 0);
}

// Names that begin with xterm turn the pauses off, including longer ones such as xterm-kitty. The
// terminal text equals the listing with no pause in it, and the single typed line stays unread.
TEST(Driver, ListingNeverPausesInATerminalThatKeepsWhatScrollsBy) {
  TempDir dir;
  for (const char* term : {"xterm", "xterm-256color", "xterm-kitty"}) {
    SCOPED_TRACE(term);
    RunOptions options;
    options.args = {"--help"};
    options.env["TERM"] = term;
    std::optional<TerminalRun> r = run_orvex_on_terminal(dir, options, "\n", false);
    if (!r) GTEST_SKIP() << "no pseudo-terminal";
    EXPECT_EQ(r->terminal, usage_listing);
    EXPECT_EQ(r->lines_left, 1);
  }
}

// orvex --help </dev/null | cat, or a script: nobody is there to answer a pause.
TEST(Driver, ListingNeverPausesWithoutATerminal) {
  TempDir dir;
  for (const char* term : {"", "vt100", "linux"}) {
    SCOPED_TRACE(term);
    RunOptions options;
    options.args = {"--help"};
    options.env["TERM"] = term;
    // An empty entry stands for a run with no TERM variable at all, which is different from one
    // whose TERM is set to an empty value.
    if (*term == 0) options.env.erase("TERM");
    // A run that stopped at a pause with nobody to answer could hang, so the time is limited.
    // vt100 appears here as well as in the terminal test above, where it does pause: the missing
    // terminal makes the difference.
    options.timeout_seconds = 10;
    RunResult r = run_orvex(dir, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, usage_listing);
  }
}

// One bad command line and the complaint expected for it. The message holds what follows "program:
// " and must end in a newline, because the listing is appended directly to it.
struct OptionFailure {
  std::vector<std::string> args;
  std::string message;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// OptionFailure. With it a failing case is shown as its command line instead of as raw bytes.
void PrintTo(const OptionFailure& c, std::ostream* os) {
  for (const auto& a : c.args) *os << a << ' ';
}

class CommandLineErrors : public testing::TestWithParam<OptionFailure> {};

// Faulty options end with status 2 and put message and listing on the error stream, in that order
// and with nothing between them. An argument that is no option but is not recognised gives status
// 1 instead and is reported on standard output.
TEST_P(CommandLineErrors, MessageThenListingAndStatusTwo) {
  TempDir dir;
  RunResult r = run_orvex(dir, GetParam().args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, banner(orvex_binary()));
  EXPECT_EQ(r.err, orvex_binary() + ": " + GetParam().message + usage_listing);
}

// The cases are an unknown option, a value of the wrong type, an option that comes last and so has
// no value, and a file that cannot be opened. The last one fails like a syntax error, with status
// 2, rather than later when text would be written to the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineErrors,
    testing::Values(OptionFailure{{"--nogame", "--bogus"}, "unknown option `--bogus'.\n"},
                    OptionFailure{{"--nogame", "--string", "ten"},
                                  "wrong argument `ten'; option `--string' expects an integer.\n"},
                    OptionFailure{{"--nogame", "--out"}, "option `--out' needs an argument.\n"},
                    OptionFailure{{"--nogame", "--textout", "no/such/dir/out.txt"},
                                  "no/such/dir/out.txt: No such file or directory.\n"}));

TEST(Driver, UnknownArgumentEndsWithStatusOne) {
  TempDir dir;
  RunResult r = run_orvex(dir, {"--nogame", "x.d", "foo.xyz"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner(orvex_binary()) + "Unknown argument: [foo.xyz]\n\n");
  EXPECT_EQ(r.err, usage_listing);
}

// The whole log is compared, so this path writes the header, the command line and the complaint
// but no timing report, unlike a run that reaches its normal end. The log is already open when the
// argument is rejected.
TEST(Driver, UnknownArgumentIsLogged) {
  TempDir dir;
  RunResult r = run_orvex(dir, {"--log", "x.log", "README"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.read("x.log"), "Orvex v 139 Log\n\n " + orvex_binary() +
                                   " --log x.log README\n"
                                   "Unknown argument: [README]\n\n");
}

// With no arguments the program shows the listing and asks for some. An answer that holds nothing
// ends the run with status 1, whether or not a newline was typed.
TEST(Driver, ArgumentPromptWithAnEmptyAnswer) {
  TempDir dir;
  RunOptions options;
  for (const char* answer : {"\n", ""}) {
    options.stdin_text = answer;
    RunResult r = run_orvex(dir, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner(orvex_binary()) + "\nEnter arguments: ");
    EXPECT_EQ(r.err, usage_listing);
  }
}

// The answer starts a second run, so the banner appears twice. On the error stream the first
// listing belongs to the prompt, and the message with the second listing comes from the inner run,
// whose status 2 becomes the status of the whole.
TEST(Driver, ArgumentPromptRunsTheProgramWithTheLine) {
  TempDir dir;
  RunOptions options;
  options.stdin_text = "--nogame --bogus\n";
  RunResult r = run_orvex(dir, options);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, banner(orvex_binary()) + "\nEnter arguments: " + banner(orvex_binary()));
  EXPECT_EQ(r.err, std::string(usage_listing) + orvex_binary() + ": unknown option `--bogus'.\n" +
                       usage_listing);
}

TEST(Driver, ArgumentPromptLeavesTheRestOfTheInputToTheCommand) {
  TempDir dir;
  RunOptions options;
  // The answer is run as a shell command, and head then takes five bytes from the same input:
  // "rest" and its newline. The prompt must therefore read no further than its own line; reading
  // ahead into a buffer would leave head with nothing to print.
  options.stdin_text = "--nogame; head -c 5\nrest\n";
  RunResult r = run_orvex(dir, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            banner(orvex_binary()) + "\nEnter arguments: " + banner(orvex_binary()) + "rest\n");
}

// A run that ends normally adds the timing report after the header. The log does not contain the
// banner, and the comparison is exact, so the total has to print as 0.000.
TEST(Driver, LogHeaderAndTimingReport) {
  TempDir dir;
  RunResult r = run_orvex(dir, {"--nogame", "--log", "run.log", "--min", "3"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner(orvex_binary()));
  EXPECT_EQ(dir.read("run.log"), "Orvex v 139 Log\n\n " + orvex_binary() +
                                     " --nogame --log run.log --min 3\n"
                                     "\n\t\tOrvex Timings\n"
                                     "TOTAL                                    0.000 s\n");
}

TEST(Driver, AutologWritesOsetupDebug) {
  TempDir dir;
  dir.write("osetup.debug", "old");
  RunResult r = run_orvex(dir, {"--autolog", "--nogame"});
  EXPECT_EQ(r.status, 0);
  // The help text spells the name OSETUP.DEBUG, but the existing lower-case file is reused: the
  // folder still holds one entry under its old name, and its old content is replaced.
  EXPECT_EQ(dir.list(), std::vector<std::string>{"osetup.debug"});
  EXPECT_THAT(
      dir.read("osetup.debug"),
      testing::StartsWith("Orvex v 139 Log\n\n " + orvex_binary() + " --autolog --nogame\n"));
}

// Searching BIFF resources takes both options. Half of the pair gives a warning on standard output
// and leaves the status at 0.
TEST(Driver, BiffTypeWithoutBiffStrWarns) {
  TempDir dir;
  RunResult r = run_orvex(dir, {"--nogame", "--biff-type", "ITM"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner(orvex_binary()) +
                       "WARNING: Please specify both --biff-type EXT and --biff-str STRING\n");
}

// No job here writes any text, so the effects come from opening alone: --textout empties its file,
// while --textapp keeps what is there and creates the file if it is absent.
TEST(Driver, TextOutputFilesAreOpenedAtOnce) {
  TempDir dir;
  dir.write("app.txt", "kept\n");
  dir.write("out.txt", "dropped\n");
  RunResult r = run_orvex(dir, {"--nogame", "--textout", "out.txt", "--textapp", "app.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("out.txt"), "");
  EXPECT_EQ(dir.read("app.txt"), "kept\n");
  run_orvex(dir, {"--nogame", "--textapp", "new.txt"});
  EXPECT_TRUE(dir.exists("new.txt"));
}

// ---- Setup mode ---------------------------------------------------------------------

// The message of a setup copy that found no TP2 in the places it names.
std::string missing_tp2_text(const std::string& program, const std::string& places) {
  // Takes the name in the first pair of brackets. For "[SETUP-FOO.TP2], ..." the closing bracket
  // is at index 14, so 14 - 1 = 13 characters are copied from index 1, giving SETUP-FOO.TP2. The
  // list must start with an opening bracket.
  std::string first = places.substr(1, places.find(']') - 1);
  return "\n\n** ERROR ** [" + first +
         "] not found.\nMake sure that you have unpacked the archive correctly and\nthat you are "
         "not trying to run this file from inside an archive.\nLooked for, in any letter case: " +
         places + "\nWhere the mod's TP2 file lies elsewhere, name it: " + program +
         " FOLDER/FILE.TP2";
}

// The names stand in the order of preference: the TP2 of the setup copy, then the one of the mod,
// first at the top of the game folder and then inside the mod's folder. The setup tests below
// check this order pair by pair.
const char* const foo_places = "[SETUP-FOO.TP2], [FOO.TP2], [FOO/SETUP-FOO.TP2], [FOO/FOO.TP2]";

// A game with no archives and a string table of two entries.
void write_small_game(const TempDir& dir) {
  test::FixtureGame game;
  for (const char* text : {"Hello", "World"}) {
    test::TlkEntryLayout entry;
    entry.text = text;
    game.male.push_back(entry);
  }
  // Copied after the loop so that both tables hold the same two entries. A test can then tell
  // which of the two a run has changed.
  game.female = game.male;
  test::write_game(dir.path(), game);
}

// Starts the program under another name, which is what puts it in setup mode. The small game is
// written anew on every call, so a second call in the same folder begins with fresh string tables,
// while other files a test has put there stay.
RunResult run_setup(const TempDir& dir, const std::string& name,
                    std::vector<std::string> args = {}) {
  write_small_game(dir);
  RunOptions options;
  options.program_name = name;
  options.args = std::move(args);
  return run_orvex(dir, options);
}

// The error goes to standard output and to the log, not to the error stream. The log takes its
// name from the program, in upper case and without the extension: setup-foo.exe writes
// SETUP-FOO.DEBUG. The timing report still follows the error.
TEST(SetupMode, MissingTp2IsReportedAndTheRunWaitsForEnter) {
  TempDir dir;
  RunResult r = run_setup(dir, "setup-foo.exe");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner("setup-foo.exe") + missing_tp2_text("setup-foo.exe", foo_places) +
                       "\nPress ENTER to exit.\n");
  EXPECT_EQ(r.err, "");
  std::string log = dir.read("SETUP-FOO.DEBUG");
  EXPECT_THAT(log, testing::StartsWith("Orvex v 139 Log\n\n setup-foo.exe\n" +
                                       missing_tp2_text("setup-foo.exe", foo_places)));
  EXPECT_THAT(log, HasSubstr("\n\t\tOrvex Timings\nTOTAL    "));
}

// A TP2 with just BACKUP and AUTHOR has no components to install, so the run parses it, asks
// nothing and ends with status 0. The log line shows which file was chosen.
TEST(SetupMode, ModTp2IsChosenWhenTheSetupTp2IsMissing) {
  TempDir dir;
  dir.write("FOO.TP2", "BACKUP ~foo/backup~\nAUTHOR ~me~\n");
  RunResult r = run_setup(dir, "setup-foo.exe");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner("setup-foo.exe") + "\nPress ENTER to exit.\n");
  EXPECT_THAT(dir.read("SETUP-FOO.DEBUG"), HasSubstr("[FOO.TP2] parsed\n"));
}

TEST(SetupMode, SetupTp2ComesFirst) {
  TempDir dir;
  dir.write("FOO.TP2", "BACKUP ~foo/backup~\nAUTHOR ~me~\n");
  dir.write("setup-foo.tp2", "BACKUP ~foo/backup~\nAUTHOR ~me~\n");
  run_setup(dir, "setup-foo.exe");
  std::string log = dir.read("SETUP-FOO.DEBUG");
  EXPECT_THAT(log, HasSubstr("[SETUP-FOO.TP2] parsed\n"));
  // The opening bracket in the searched text matters: without it "FOO.TP2]" would also be found
  // inside "[SETUP-FOO.TP2]" and the check would fail.
  EXPECT_THAT(log, Not(HasSubstr("[FOO.TP2]")));
}

// The name is split at its dashes. For setup-a-b the full name is used for the first place, but
// the mod is taken to be "a", so the a-b.tp2 in the folder is not considered and the run fails
// until a.tp2 is added.
TEST(SetupMode, SecondDashPartNamesTheTp2) {
  TempDir dir;
  dir.write("a-b.tp2", "BACKUP ~a-b/backup~\nAUTHOR ~me~\n");
  RunResult r = run_setup(dir, "setup-a-b.exe");
  EXPECT_THAT(r.out, HasSubstr(missing_tp2_text(
                         "setup-a-b.exe", "[SETUP-A-B.TP2], [A.TP2], [A/SETUP-A.TP2], [A/A.TP2]")));
  dir.write("a.tp2", "BACKUP ~a/backup~\nAUTHOR ~me~\n");
  r = run_setup(dir, "setup-a-b.exe");
  EXPECT_THAT(r.out, Not(HasSubstr("** ERROR **")));
  EXPECT_THAT(dir.read("SETUP-A-B.DEBUG"), HasSubstr("[A.TP2] parsed\n"));
}

TEST(SetupMode, AModFolderHoldsTheTp2WhenNoneIsAtTheTop) {
  struct Case {
    std::vector<std::string> files;
    std::string chosen;
  };
  // A file at the top beats any in the mod's folder, so darron.tp2 wins over
  // darron/setup-darron.tp2. Within the same level the setup- name wins. The third case also
  // spells the folder in two ways, which are two folders on a case-sensitive file system.
  const std::vector<Case> cases{
      {{"darron/setup-darron.tp2"}, "DARRON/SETUP-DARRON.TP2"},
      {{"Darron/Darron.TP2"}, "DARRON/DARRON.TP2"},
      {{"darron/darron.tp2", "DARRON/SETUP-DARRON.TP2"}, "DARRON/SETUP-DARRON.TP2"},
      {{"darron/setup-darron.tp2", "darron.tp2"}, "DARRON.TP2"},
      {{"darron/setup-darron.tp2", "setup-darron.tp2"}, "SETUP-DARRON.TP2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    TempDir dir;
    for (const std::string& file : c.files)
      dir.write(file, "BACKUP ~darron/backup~\nAUTHOR ~me~\n");
    RunResult r = run_setup(dir, "setup-darron");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner("setup-darron") + "\nPress ENTER to exit.\n");
    EXPECT_THAT(dir.read("SETUP-DARRON.DEBUG"), HasSubstr("[" + c.chosen + "] parsed\n"));
  }
}

// Without a dash there is no mod name, so the folder holding mysetup.tp2 is not searched and a
// single place is reported. The leading ./ and the extension are dropped for the TP2 name, though
// the messages repeat the program name in full.
TEST(SetupMode, ACopyWithoutAModNameLooksOnlyForItsOwnTp2) {
  TempDir dir;
  dir.write("mysetup/mysetup.tp2", "BACKUP ~a/backup~\nAUTHOR ~me~\n");
  RunResult r = run_setup(dir, "./mysetup.exe");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner("./mysetup.exe") + missing_tp2_text("./mysetup.exe", "[MYSETUP.TP2]") +
                       "\nPress ENTER to exit.\n");
}

// other.tp2 does not exist, but the output has no message about a missing TP2: once a TP2 is
// named, the places derived from the program name are not looked at. The log is still named after
// the program.
TEST(SetupMode, ATp2ArgumentSkipsTheChoice) {
  TempDir dir;
  RunResult r = run_setup(dir, "Setup-Bar.exe", {"other.tp2"});
  EXPECT_EQ(r.out, banner("Setup-Bar.exe") + "\nPress ENTER to exit.\n");
  EXPECT_TRUE(dir.exists("SETUP-BAR.DEBUG"));
}

// In setup mode merged strings are saved to the game's own table without --tlkout, even though the
// run ends with status 1 for want of a TP2. Entry 0 changes from Hello to Merged, entry 1 stays,
// and the second table is untouched. A run under the normal name with the same option leaves the
// table on disk as it was.
TEST(SetupMode, OutputTablesAreTheGamesTables) {
  TempDir dir;
  dir.write("merge.tlk", test::tlk_of_texts({"Merged"}));
  RunResult r = run_setup(dir, "setup-foo.exe", {"--tlkmerge", "merge.tlk"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.read("dialog.tlk"), test::tlk_of_texts({"Merged", "World"}));
  EXPECT_EQ(dir.read("dialogf.tlk"), test::tlk_of_texts({"Hello", "World"}));

  TempDir normal;
  write_small_game(normal);
  normal.write("merge.tlk", test::tlk_of_texts({"Merged"}));
  EXPECT_EQ(run_orvex(normal, {"--tlkmerge", "merge.tlk"}).status, 0);
  EXPECT_EQ(normal.read("dialog.tlk"), test::tlk_of_texts({"Hello", "World"}));
}

// A normal run without arguments would prompt for them; here the name alone decides what to do.
TEST(SetupMode, NoArgumentPromptInSetupMode) {
  TempDir dir;
  RunResult r = run_setup(dir, "mysetup");
  EXPECT_THAT(r.out, Not(HasSubstr("Enter arguments")));
  EXPECT_TRUE(dir.exists("MYSETUP.DEBUG"));
}

// ---- Output to a reader that has gone ----------------------------------------------

TEST(Driver, ClosedOutputPipeEndsQuietly) {
  // The read end is closed before the program starts, so its first write to standard output
  // already meets a broken pipe. It must neither be killed by the signal nor complain: the status
  // is 0 and the error file stays empty.
  TempDir dir;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  int err = ::open(dir.file("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int in = ::open("/dev/null", O_RDONLY);
  int pid =
      arch::create_process(orvex_binary(), {orvex_binary(), "--nogame", "--log", dir.file("l")},
                           std::vector<std::string>{"TERM=xterm"}, in, fds[1], err);
  ::close(fds[1]);
  ::close(in);
  ::close(err);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(arch::wait_process(pid), 0);
  EXPECT_EQ(dir.read("err.txt"), "");
}

// ---- Order of the file lists ---------------------------------------------------------

// Nothing of the run happens: the named copy is written and the run ends.
TEST(CopyOnBehalf, HandOverVariableEndsTheRunWithStatusOne) {
  // The variable takes precedence over the arguments: the log named by --log is never created, and
  // the copy is the sole file in the folder. Status 1 marks a run that did not do what its command
  // line asked.
  TempDir dir;
  RunOptions options;
  options.args = {"--nogame", "--log", "x.log"};
  options.env["orvexautoupdate"] = "setup-old.exe";
  RunResult r = run_orvex(dir, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner(orvex_binary()) +
                       "Auto-Updating on behalf of [setup-old.exe]\n\tCopying [" + orvex_binary() +
                       "] -> [setup-old.exe]: true\n\nAuto-Updating on behalf of [setup-old.exe] "
                       "(done)\n\n\n\t***********************************************************"
                       "\n\tOrvex has finished auto-updating all copies of itself\n\tin this "
                       "directory. Please RE-RUN setup-old.exe\n\tto actually install the "
                       "mod.\n\t(sorry, I can't do it for you, Windows won't let me)\n");
  EXPECT_FALSE(dir.exists("x.log"));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"setup-old.exe"});
}

// Directories are tried from the last --game to the first, with the current directory at the end,
// and the error lists them in that order.
TEST(ListOrder, LaterGameDirectoriesAreTriedFirst) {
  TempDir dir;
  RunResult r = run_orvex(dir, {"--game", "a", "--game", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("ERROR: Unable to find CHITIN.KEY in:\n\tb\n\ta\n\t.\n"));
}

TEST(ListOrder, TheLastDlgArgumentTakesTheFirstDOutputName) {
  TempDir dir;
  for (const char* name : {"x", "y"})
    dir.write(std::string(name) + ".d",
              std::string("BEGIN ~") + name + "~\nIF ~~ THEN BEGIN a SAY #0 IF ~~ THEN EXIT END\n");
  // This first run compiles the two D files into the DLG files that the second run turns back into
  // D files, so nothing after it makes sense if it fails.
  ASSERT_EQ(run_orvex(dir, {"--nogame", "x.d", "y.d"}).status, 0);
  dir.make_dir("o");
  RunResult r = run_orvex(dir, {"--nogame", "X.DLG", "y.dlg", "--dout", "out.d", "--out", "o"});
  EXPECT_EQ(r.status, 0);
  // With one --dout name for two dialogues, y.dlg, the last argument, takes out.d. X.DLG is left
  // without a name and gets one from its own, in the case used on the command line.
  EXPECT_EQ(dir.list("o"), (std::vector<std::string>{"X.D", "out.d"}));
  EXPECT_THAT(dir.read("o/out.d"), HasSubstr("BEGIN ~Y~"));
}

TEST(ListOrder, BafFilesAreHandledInCommandLineOrder) {
  TempDir dir;
  write_script_game(dir.path());
  for (const char* name : {"x.baf", "y.baf"})
    dir.write(name, "IF\n  True()\nTHEN\n  RESPONSE #100\n    NoAction()\nEND\n");
  RunResult r = run_orvex(dir, {"x.baf", "y.baf"});
  EXPECT_EQ(r.status, 0);
  size_t x = r.out.find("[x.baf] parsed"), y = r.out.find("[y.baf] parsed");
  // Checking y is enough: if x were missing it would be npos, the largest value, and the
  // comparison below would fail.
  ASSERT_NE(y, std::string::npos);
  EXPECT_LT(x, y);
  EXPECT_TRUE(dir.exists("x.bcs"));
  EXPECT_TRUE(dir.exists("y.bcs"));
}

// Unlike BAF files, D files are taken from last to first, and an option standing between them does
// not split the list: z, y, x.
TEST(ListOrder, DFilesAreHandledInReverseOrder) {
  TempDir dir;
  for (const char* name : {"x", "y", "z"})
    dir.write(std::string(name) + ".d", std::string("BEGIN ~") + name +
                                            "~\nIF ~~ THEN BEGIN a SAY ~hi~ IF ~~ THEN EXIT END\n");
  RunResult r = run_orvex(dir, {"--nogame", "x.d", "y.d", "--out", ".", "z.d"});
  EXPECT_EQ(r.status, 0);
  size_t z = r.out.find("Parsing #1 z.d"), y = r.out.find("Parsing #1 y.d"),
         x = r.out.find("Parsing #1 x.d");
  // As x is expected last, it is the one that must be found. A missing z or y would be npos and
  // fail one of the comparisons that follow.
  ASSERT_NE(x, std::string::npos);
  EXPECT_LT(z, y);
  EXPECT_LT(y, x);
}

// ---- Text output and the end of a run ------------------------------------------------

// ---- Jobs that are not asked for ------------------------------------------------------

// Every step of the run order is done when asked for: none is passed over as missing
// from this build.
TEST(NotAvailable, NoJobIsMissing) {
  // None of the named files exist, so both jobs fail, but each failure message proves that the job
  // was attempted. Such failures leave the status at 0.
  TempDir dir;
  RunResult r = run_orvex(dir, {"--nogame", "--bcmp-orig", "x.bcs", "--bcmp-patch", "y.patch",
                                "--bcmp-from", "a.bcs", "--bcmp-to", "b.bcs"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("Failed to create patch for [a.bcs] to [b.bcs] : "));
  EXPECT_THAT(r.out, HasSubstr("Failed to patch file [x.bcs] with patch [y.patch] : "));
  EXPECT_THAT(r.out, Not(HasSubstr("not available")));
}

// Output names with nothing to emit and a --tcmp-from without its --tcmp-to partner are passed
// over without a word, and the run succeeds.
TEST(NotAvailable, JobsThatWouldBeIgnoredAnywayStaySilent) {
  TempDir dir;
  RunResult r = run_orvex(dir, {"--nogame", "--dout", "a.d", "--dout", "b.d", "--tcmp-from", "a",
                                "--extract-kits", "0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner(orvex_binary()));
}

TEST(TextOutput, ListingsGoToTheTextoutFile) {
  TempDir dir;
  test::write_game(dir.path(), test::mixed_case_game());
  RunResult console = run_orvex(dir, {"--list-biffs"});
  RunResult to_file = run_orvex(dir, {"--list-biffs", "--textout", "biffs.txt"});
  ASSERT_EQ(to_file.status, 0);
  std::string listing = dir.read("biffs.txt");
  // An empty string is a part of any text, so without this check the next one would hold for an
  // empty listing too.
  EXPECT_FALSE(listing.empty());
  EXPECT_THAT(console.out, HasSubstr(listing));
  EXPECT_THAT(to_file.out, Not(HasSubstr(listing)));
  run_orvex(dir, {"--list-biffs", "--textapp", "biffs.txt"});
  // Appending the same listing gives it twice, which shows that --textapp neither empties the file
  // nor adds anything around the text.
  EXPECT_EQ(dir.read("biffs.txt"), listing + listing);
}

// The error is written to both standard output and the log, and the log then goes on to the timing
// report: the failure passes through the normal end of the run and does not cut it short.
TEST(EndOfRun, AnErrorIsReportedTheRunStillEndsNormallyAndExitsWithOne) {
  TempDir dir;
  RunResult r = run_orvex(dir, {"--game", "nowhere", "--log", "e.log"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, testing::EndsWith("\nERROR: Unable to find CHITIN.KEY: run me in an "
                                       "Infinity Engine game directory\n"));
  std::string log = dir.read("e.log");
  EXPECT_THAT(log, HasSubstr("\nERROR: Unable to find CHITIN.KEY: run me in an Infinity Engine "
                             "game directory\n\n\t\tOrvex Timings\nTOTAL"));
}

// There is no game in the folder, so the run fails before any TP2 matters. The pause still comes
// last, after the error message.
TEST(EndOfRun, SetupModeWaitsForEnterAfterAnError) {
  TempDir dir;
  RunOptions options;
  options.program_name = "setup-x";
  options.stdin_text = "\n";
  RunResult r = run_orvex(dir, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, testing::EndsWith("directory\n\nPress ENTER to exit.\n"));
}

// How much of a file of answers a run that pauses at its end read: the run's input
// is the file, whose offset its reads move.
off_t input_read_at_the_end_pause(const TempDir& dir) {
  dir.write("answers.txt", "typed\n");
  int in = ::open(dir.file("answers.txt").c_str(), O_RDONLY);
  int out = ::open(dir.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int pid = arch::create_process(orvex_binary(), {orvex_binary(), "--nogame", "none.tp2"},
                                 std::vector<std::string>{"TERM=linux"}, in, out, out);
  ::close(out);
  EXPECT_GT(pid, 0);
  EXPECT_EQ(arch::wait_process(pid), 0);
  // The child inherits the same open file description, so its reads move the offset seen here. The
  // descriptor must stay open until this point. Had the pause read the answer, the offset would be
  // above 0, at most 6 for "typed" and its newline.
  off_t offset = ::lseek(in, 0, SEEK_CUR);
  ::close(in);
  EXPECT_THAT(dir.read("out.txt"), testing::EndsWith("\nPress ENTER to exit.\n"));
  return offset;
}

// Two lines are typed in each terminal run. When the prompt is shown there, one is taken and 2 - 1
// = 1 remains, under xterm as well as linux, so this pause does not depend on TERM as those of the
// listing do. When output goes to a file, the prompt is still written but both lines remain.
TEST(EndOfRun, ThePauseWaitsOnlyWhenSomeoneAtATerminalSeesIt) {
  TempDir dir;
  EXPECT_EQ(input_read_at_the_end_pause(dir), 0);
  RunOptions options;
  options.args = {"--nogame", "none.tp2"};
  for (const char* term : {"xterm", "linux"}) {
    SCOPED_TRACE(term);
    options.env["TERM"] = term;
    std::optional<TerminalRun> seen = run_orvex_on_terminal(dir, options, "\n\n", true);
    if (!seen) GTEST_SKIP() << "no pseudo-terminal";
    EXPECT_EQ(seen->status, 0);
    EXPECT_THAT(seen->terminal, testing::EndsWith("\nPress ENTER to exit.\n"));
    EXPECT_EQ(seen->lines_left, 1);
  }
  // The prompt goes to a file: whoever is at the terminal never sees it.
  std::optional<TerminalRun> unseen = run_orvex_on_terminal(dir, options, "\n\n", false);
  EXPECT_THAT(unseen->out, testing::EndsWith("\nPress ENTER to exit.\n"));
  EXPECT_EQ(unseen->lines_left, 2);
}

}  // namespace
}  // namespace orvex::test

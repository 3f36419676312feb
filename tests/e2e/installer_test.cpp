// Installing, uninstalling and re-installing fixture mods with the built orvex, as
// players run the setup programs: the console, Orvex.log, the uninstall lists and
// every file of the game folder byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support.h"
#include "support_game.h"
#include "support_install.h"
#include "tp_journal.h"
#include "util.h"
#include "util_files.h"

namespace orvex::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// The first line of the expected console text of each setup run. Expected outputs are compared
// whole, so the number 139 written here, in the Details test below and in install_test.cpp has to
// change together with the program's version.
std::string banner(const std::string& mod) { return "[setup-" + mod + ".exe] Orvex version 139\n"; }

// Closes each expected console text of a whole run in this file, also when the run stops at an
// error before any component is reached.
const char* const pause = "\nPress ENTER to exit.\n";

// The fixture game's table with "Halt!" appended.
std::string table_with_halt() {
  // A text's place in this list is the index by which scripts refer to it, counted from 0: "Halt!"
  // is 3 and "Hello" is 2. That is why guard_bcs(3) below stands for the guard that says "Halt!"
  // and guard_bcs(2) for the one that says "Hello".
  return test::tlk_of_texts({"<NO TEXT>", "Welcome, traveller.", "Hello", "Halt!"});
}

// The text ends in a space without a newline because the answer comes from the standard input and
// is not echoed. Whatever the run prints next starts with its own newline, so these pieces can be
// joined by plain concatenation.
std::string question(const std::string& name) {
  return "\nInstall Component [" + name + "]\n[Y]es or [N]o or [Q]uit? ";
}

std::string installed_question(const std::string& name) {
  // Asked in place of question() for a component that the log lists as installed, also while that
  // component is only temporarily taken off. N means no change here, yet the run reports it as
  // skipping like any other N.
  return "\nInstall Component [" + name + "]\n[R]e-Install, [N]o Change or [U]ninstall or [Q]uit? ";
}

// The question answered N.
std::string skipped(const std::string& name, bool installed = false) {
  // `installed` has to match the component's state at the moment of its question, since it selects
  // which of the two prompts is expected.
  return (installed ? installed_question(name) : question(name)) + "\nSkipping [" + name + "]\n";
}

// Restoring the files of a component whose list names `count` files.
std::string restored(const std::string& tp2_file, int component, int count) {
  // Both lines carry the same count, that of the names in the uninstall list and not of the files
  // found: a list of two names gives 2 twice even when one of the files is gone. `tp2_file` is
  // spelled as the run knows it, "F.TP2" when the setup program's name supplied it and "f.tp2"
  // when the command line did.
  return format(
      "Will uninstall %d files for [%s] component %d.\nUninstalled    %d files for [%s] "
      "component %d.\n",
      count, tp2_file.c_str(), component, count, tp2_file.c_str(), component);
}

// The same for a component that wrote no file: its list is empty.
std::string restored_nothing(const std::string& tp2_file, const std::string& backup,
                             int component) {
  // The component's number stands both in the folder and in the list's name: component 2 of
  // x/backup gives [x/backup/2/UNINSTALL.2]. The warning comes before the two lines with their
  // count of 0.
  return format("WARNING: [%s/%d/UNINSTALL.%d] is a 0 byte file\n", backup.c_str(), component,
                component) +
         restored(tp2_file, component, 0);
}

// Fits components that compile scripts only. A dialogue prints its "Parsing" lines between these
// two, so a_talk_installing() spells its text out.
std::string compiled(int count) {
  return format("Compiling %d dialogues/scripts ...\nProcessing %d dialogues/scripts ...\n", count,
                count);
}

// Mod A's Talk installed.
std::string a_talk_installing() {
  // Used for a first installation as well as for a re-installation, which prints the same text
  // after its own heading. The two newlines at the end close the component's part of the output.
  return "\nInstalling [Talk]\n"
         "Compiling 1 dialogues/scripts ...\n"
         "Parsing #1 a/dlg/talk.d\n"
         "Parsing #2 a/dlg/talk.d\n"
         "Processing 1 dialogues/scripts ...\n"
         "Creating 1 directories\n"
         "\n\n";
}

// These lines come together at the end of the run and not after each component, the last one
// installed first: components 0 and 2 give C2, then C0. Removals are reported at once instead.
std::string success(const std::string& name) { return "\nSUCCESSFULLY INSTALLED [" + name + "]\n"; }

// A game folder with mods A and B, checked by difference: each test states which files its runs
// should have changed, and anything else that changed fails it. Files that a test writes itself
// count as changes too, so a test that adds a mod takes `before` again, while the recovery tests
// leave their planted files out of it on purpose to see them cleared away.
class Installing : public testing::Test {
 protected:
  void SetUp() override {
    write_install_game(dir);
    write_mod_a(dir);
    write_mod_b(dir, false);
    // Taken last, so that the fixture files themselves never show up as a difference.
    before = folder_files(dir.path());
  }

  // The game folder now, without the debug logs that setup programs write.
  FolderFiles game_folder() const {
    // Orvex.log and Orvex.journal stay in the comparison: a journal left behind by a finished run
    // makes a test fail, as does a log that the test did not expect.
    FolderFiles files = folder_files(dir.path());
    // Finding "SETUP-" at position 0 means that the path starts with it, so SETUP-A.DEBUG in the
    // game folder itself is dropped and a file of that name in a subfolder would be kept.
    std::erase_if(files, [](const auto& file) {
      return file.first.rfind("SETUP-", 0) == 0 && file.first.ends_with(".DEBUG");
    });
    return files;
  }

  // The folder as it was before the test's runs, with these files changed or added.
  FolderFiles before_with(const FolderFiles& changes) const {
    // Works on a copy, so `before` serves several checks in one test. A change can add a file or
    // replace its bytes but not express a removal: a file of `before` that the run deleted is
    // reported as a difference.
    FolderFiles files = before;
    for (const auto& [path, bytes] : changes) files[path] = bytes;
    return files;
  }

  // How the game folder differs from the folder before the test's runs with these
  // files changed or added ("" when it does not).
  std::string unexpected_in_folder(const FolderFiles& changes) const {
    // The expected folder goes first and the real one second.
    return folder_difference(before_with(changes), game_folder());
  }

  // A's component 0 as the first run of the test installs it.
  void install_a_guard() { ASSERT_EQ(run_setup(dir, "a", "Y\nN\nN\n").status, 0); }

  // Googletest builds a new fixture object for each test, so every test starts with a folder of
  // its own and no log from another one.
  TempDir dir;
  // The state that uninstalling and rolling back have to return to, apart from the log and the
  // string table.
  FolderFiles before;
};

// The answers mix small and capital letters to show that both are accepted. Mod A has three
// components, and each takes one line of the input: Guard is installed, Talk and Notes are
// skipped.
TEST_F(Installing, AComponentIsInstalledWithTheBackupOfWhatItOverwrites) {
  RunResult r = run_setup(dir, "a", "y\nN\nn\n");
  EXPECT_EQ(r.status, 0);
  // The string table is written once, after the last question, and before the successes are
  // listed. Its four entries are the three of the game and the one that Guard adds.
  EXPECT_EQ(r.out, banner("a") + "Using Language [English]\n" + question("Guard") +
                       "\nInstalling [Guard]\n" + compiled(1) + "\n\n" + skipped("Talk") +
                       skipped("Notes") + "[dialog.tlk] created, 4 string entries\n" +
                       success("Guard") + pause);
  EXPECT_EQ(r.err, "");
  // The uninstall list names the file that was written, and the backup folder holds the bytes it
  // had before. Together they are what a later uninstallation works from.
  EXPECT_EQ(unexpected_in_folder({
                {"Orvex.log", log_with("~A.TP2~ #0 #0\n")},
                {"a/backup/0/UNINSTALL.0", "override/guard.bcs\n"},
                {"a/backup/0/guard.bcs", game_guard_bcs},
                {"override/guard.bcs", guard_bcs(3)},
                {"dialog.tlk", table_with_halt()},
            }),
            "");
}

// Answers U to the installed component and N to the other two, which are still asked about with
// the question for components that are not installed.
TEST_F(Installing, UninstallingGivesTheGameItsFilesBack) {
  install_a_guard();
  RunResult r = run_setup(dir, "a", "U\nN\nN\n");
  EXPECT_EQ(r.status, 0);
  // No table is reported as created, because removing a component adds no string, and no success
  // line stands at the end, because the removal was reported on the spot.
  EXPECT_EQ(r.out, banner("a") + "Using Language [English]\n" + installed_question("Guard") +
                       "\nRemoving [Guard]\n" + restored("A.TP2", 0, 1) +
                       "\n\nSUCCESSFULLY REMOVED [Guard]\n\n" + skipped("Talk") + skipped("Notes") +
                       pause);
  // The new string stays in the table: strings are never taken out again.
  EXPECT_EQ(
      unexpected_in_folder({{"Orvex.log", log_with("// Recently Uninstalled: ~A.TP2~ #0 #0 \n")},
                            {"dialog.tlk", table_with_halt()}}),
      "");
  // Neither the backup copy nor the list may stay: a later installation of the component starts
  // with an empty folder.
  EXPECT_EQ(dir.list("a/backup/0"), std::vector<std::string>{});
}

// The input is empty, so the run would show it if anything were still asked: the expected text
// goes from one installation to the next without a prompt.
TEST_F(Installing, EveryComponentWithYes) {
  RunResult r = run_setup(dir, "a", "", {"--yes", "a.tp2"});
  EXPECT_EQ(r.status, 0);
  // Components are installed in the order of the TP2 file, while the successes are listed in the
  // opposite order after the string table is saved.
  EXPECT_EQ(r.out, banner("a") + "Using Language [English]\n" + "\nInstalling [Guard]\n" +
                       compiled(1) + "\n\n" + a_talk_installing() +
                       "\nInstalling [Notes]\n"
                       "\n8 is the offset of the name\n"
                       "\nTalk is there\n"
                       "\n\n"
                       "[dialog.tlk] created, 4 string entries\n" +
                       success("Notes") + success("Talk") + success("Guard") + pause);
  // Notes wrote no file, so its list exists but is empty, which is the case that
  // restored_nothing() covers on removal. exit.txt comes from a command run at the end and stands
  // in no uninstall list.
  EXPECT_EQ(unexpected_in_folder({
                {"Orvex.log", log_with("~A.TP2~ #0 #0\n~A.TP2~ #0 #1\n~A.TP2~ #0 #2\n")},
                {"a/backup/0/UNINSTALL.0", "override/guard.bcs\n"},
                {"a/backup/0/guard.bcs", game_guard_bcs},
                {"a/backup/1/UNINSTALL.1", "override/TALK.DLG\n"},
                {"a/backup/2/UNINSTALL.2", ""},
                {"override/guard.bcs", guard_bcs(3)},
                {"override/TALK.DLG", a_talk_dlg()},
                {"dialog.tlk", table_with_halt()},
                {"exit.txt", "A\n"},
            }),
            "");
  // The comparison above takes files with their bytes, where an empty folder does not show, so the
  // folder that Talk makes is checked separately.
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/made")));
  // The command is named in the debug log only; the console text above has no trace of it.
  EXPECT_THAT(dir.read("SETUP-A.DEBUG"), HasSubstr("Executing: [echo A >> exit.txt]\n"));
}

// Mod A's Guard, mod B's guard over it, then A's Talk: the log A0, B0, A1.
class UninstallingUnderNewerComponents : public Installing {
 protected:
  // Three separate runs, so that each later one reads the log of the one before. In the third, N
  // leaves the installed Guard alone, Y installs Talk and N skips Notes. The test class asserts
  // inside a helper, where a failure ends the helper and not the test that called it.
  void install_chain() {
    ASSERT_EQ(run_setup(dir, "a", "Y\nN\nN\n").status, 0);
    ASSERT_EQ(run_setup(dir, "b", "Y\n").status, 0);
    ASSERT_EQ(run_setup(dir, "a", "N\nY\nN\n").status, 0);
    // The order of these lines is the order of installation, and the tests depend on it: taking
    // off A0 has to disturb both entries after it.
    ASSERT_EQ(dir.read("Orvex.log"), log_with("~A.TP2~ #0 #0\n~B.TP2~ #0 #0\n~A.TP2~ #0 #1\n"));
    // B's script lies over A's and refers to string 2, "Hello", which the game's table already
    // has. B therefore adds no string, and the table stays at four entries through all the runs.
    ASSERT_EQ(dir.read("override/guard.bcs"), guard_bcs(2));
  }

  // The start of the uninstalling run: A's Guard taken off under B0 and A1.
  static std::string removing_a_guard() {
    // The restored lines run against the log: A1, B0, then A0. Talk is off the disk by the time
    // its question comes, but it is only set aside, so it is asked about as an installed
    // component. Nothing goes back before the questions are over.
    return banner("a") + "Using Language [English]\n" + installed_question("Guard") +
           "\nRemoving [Guard]\n" + restored("A.TP2", 1, 1) + restored("B.TP2", 0, 1) +
           restored("A.TP2", 0, 1) + "\n\nSUCCESSFULLY REMOVED [Guard]\n\n" +
           skipped("Talk", true) + skipped("Notes");
  }

  // The heading shows the number of the component with a space before the newline. The language
  // line belongs to A, which declares languages; the re-installation of B prints none.
  static std::string reinstalling_a_talk() {
    return "\nRe-Installing [A.TP2] component 1 \n"
           "Re-Installing Using Language [English]\n" +
           a_talk_installing();
  }
};

TEST_F(UninstallingUnderNewerComponents, NewerOnesComeOffNewestFirstAndGoBackOldestFirst) {
  // With the log A0, B0, A1, removing A0 means taking off A1 and B0 first, so that each backup is
  // put back over exactly the file it was made from.
  install_chain();
  RunResult r = run_setup(dir, "a", "U\nN\nN\n");
  EXPECT_EQ(r.status, 0);
  // B goes back before A's Talk, as in the log, and the successes are listed in reverse. The
  // removed Guard has no success line.
  EXPECT_EQ(r.out, removing_a_guard() +
                       "\nRe-Installing [B.TP2] component 0 \n"
                       "\nInstalling [B guard]\n" +
                       compiled(1) + "\n\n" + reinstalling_a_talk() + success("Talk") +
                       success("B guard") + pause);
  // The temporary removals are announced in the debug log only, so their order is read from there.
  std::string debug = dir.read("SETUP-A.DEBUG");
  size_t a1 = debug.find("We must temporarily uninstall [A.TP2] component 1\n");
  size_t b0 = debug.find("We must temporarily uninstall [B.TP2] component 0\n");
  EXPECT_LT(a1, b0);
  // A text that is not found gives npos, the largest value, and the comparison above would then
  // hold for any found a1. With this check both texts are known to be there, since a missing a1
  // already fails the comparison.
  EXPECT_NE(b0, std::string::npos);
  // B's backup now holds the game's own script and not A's, because B was installed anew after A's
  // Guard had gone. The entries of B and Talk keep their order behind the comment line that
  // replaces A's.
  EXPECT_EQ(
      unexpected_in_folder({
          {"Orvex.log",
           log_with("// Recently Uninstalled: ~A.TP2~ #0 #0 \n~B.TP2~ #0 #0\n~A.TP2~ #0 #1\n")},
          {"b/backup/0/UNINSTALL.0", "override/guard.bcs\n"},
          {"b/backup/0/guard.bcs", game_guard_bcs},
          {"a/backup/1/UNINSTALL.1", "override/TALK.DLG\n"},
          {"override/guard.bcs", guard_bcs(2)},
          {"override/TALK.DLG", a_talk_dlg()},
          {"dialog.tlk", table_with_halt()},
      }),
      "");
  EXPECT_EQ(dir.list("a/backup/0"), std::vector<std::string>{});
}

// Here B depends on A's Guard, so removing Guard leaves B's requirement unmet when its turn to go
// back comes.
TEST_F(UninstallingUnderNewerComponents, AComponentWhoseRequirementWentStaysUninstalled) {
  write_mod_b(dir, true);
  // The fixture took its picture with the other form of B, so it is taken again after B's files
  // are rewritten and before the first run.
  before = folder_files(dir.path());
  install_chain();
  RunResult r = run_setup(dir, "a", "U\nN\nN\n");
  // The run goes through to the end and still returns 1, because a component that was installed
  // before is no longer there.
  EXPECT_EQ(r.status, 1);
  // B's removal prints no restored lines, as its files were already put back when it was set
  // aside. Its failure does not keep Talk, the next in line, from going back.
  EXPECT_EQ(r.out, removing_a_guard() +
                       "\nRe-Installing [B.TP2] component 0 \n"
                       "\n[B.TP2] component 0  fails component requirements, *not* "
                       "Re-Installing.\n"
                       "\nRemoving [B guard]\n"
                       "\n\nSUCCESSFULLY REMOVED [B guard]\n\n" +
                       reinstalling_a_talk() + success("Talk") + pause);
  // Both removed components stay in the log as comments. override/guard.bcs is missing from this
  // list on purpose: with A's and B's scripts both gone it has to be the game's own again.
  EXPECT_EQ(unexpected_in_folder({
                {"Orvex.log", log_with("// Recently Uninstalled: ~A.TP2~ #0 #0 \n"
                                       "// Recently Uninstalled: ~B.TP2~ #0 #0 \n"
                                       "~A.TP2~ #0 #1\n")},
                {"a/backup/1/UNINSTALL.1", "override/TALK.DLG\n"},
                {"override/TALK.DLG", a_talk_dlg()},
                {"dialog.tlk", table_with_halt()},
            }),
            "");
}

// ---- Questions and answers -------------------------------------------------------------

// Mod X (x.tp2): `count` components "C0", "C1", ... that each print their name, with
// the header lines after BACKUP and AUTHOR.
void write_mod_x(const TempDir& dir, int count, const std::string& header = "") {
  // `header` goes in before the first BEGIN, so it can hold flags or languages for the whole TP2
  // file, and it has to bring its own newline. A count of 2 without a header gives the components
  // C0 and C1. The AUTHOR value comes back in the failure message that asks for the debug log.
  std::string text = "BACKUP ~x/backup~\nAUTHOR ~x@example.com~\n" + header;
  for (int k = 0; k < count; ++k) text += format("BEGIN ~C%d~ PRINT ~printing C%d~\n", k, k);
  dir.write("x.tp2", text);
  dir.make_dir("x/backup");
}

// PRINT puts a newline before and after its text, and the end of the component adds two more,
// which makes the blank lines after "printing C0".
std::string x_installing(int k) { return format("\nInstalling [C%d]\n\nprinting C%d\n\n\n", k, k); }

// The numbers are given in the order of installation, which is the order of the log: {0, 2} gives
// the line for #0 and then the one for #2. The language is #0, also for a mod that declares none.
std::string x_log(const std::vector<int>& components) {
  std::string lines;
  for (int k : components) lines += format("~X.TP2~ #0 #%d\n", k);
  return log_with(lines);
}

// An answer counts only when it is exactly the number of a language. A word, a number out of
// range, a negative one and a 1 with a space before it are all refused.
TEST(Languages, TheQuestionRepeatsUntilALanguageIsChosen) {
  TempDir dir;
  write_install_game(dir);
  dir.write("l.tp2",
            "BACKUP ~l/backup~ AUTHOR ~l~\n"
            "LANGUAGE ~English~ ~en~ ~l/en.tra~\n"
            "LANGUAGE ~Deutsch~ ~de~ ~l/de.tra~ ~l/more.tra~\n"
            "BEGIN @1 PRINT @2\n");
  dir.make_dir("l/backup");
  dir.write("l/en.tra", "@1 = ~Greeting~ @2 = ~Hello~");
  dir.write("l/de.tra", "@1 = ~Gruss~ @2 = ~Hallo~");
  // Four refused lines and the accepted 1 make five questions in the expected text; the Y then
  // answers the question about the component.
  RunResult r = run_setup(dir, "l", "x\n2\n-1\n 1\n1\nY\n");
  EXPECT_EQ(r.status, 0);
  std::string languages = "\nChoose your language:\n 0 [English]\n 1 [Deutsch]\n";
  EXPECT_EQ(r.out, banner("l") + languages + languages + languages + languages + languages +
                       "Using Language [Deutsch]\n" + question("Gruss") +
                       "\nInstalling [Gruss]\n\nHallo\n\n\n" + success("Gruss") + pause);
  // The log keeps the chosen language as the first number, #1 for Deutsch, so that a later
  // re-installation can use the same one.
  EXPECT_EQ(dir.read("Orvex.log"), log_with("~L.TP2~ #1 #0\n"));
  // l/more.tra was never written, yet it is counted and the run ends with status 0: a translation
  // file that does not exist does not stop an installation.
  EXPECT_THAT(dir.read("SETUP-L.DEBUG"),
              HasSubstr("Using Language [Deutsch]\n[Deutsch] has 2 top-level TRA files\n"));

  // The same TP2 file in a second folder, with input that ends after one refused answer. The
  // translation files are left out, as the run stops before a language is chosen.
  TempDir ended;
  write_install_game(ended);
  ended.write("l.tp2", dir.read("l.tp2"));
  r = run_setup(ended, "l", "x\n");
  EXPECT_EQ(r.status, 1);
  // The question stands twice, for the refused line and for the end of the input. The error
  // follows twice as well, first with the TP2 file it belongs to and then as the reason the run
  // stopped.
  EXPECT_EQ(r.out, banner("l") + languages + languages +
                       "ERROR: problem parsing TP file [L.TP2]: the input ended before a language "
                       "was chosen\n"
                       "\nERROR: the input ended before a language was chosen\n" +
                       pause);
  // No log at all is written, unlike a run that gets past the language and installs nothing, which
  // leaves a log without components.
  EXPECT_FALSE(ended.exists("Orvex.log"));
}

// The names of the components are translated too, so both the questions and the printed texts show
// which language a run used. @2 serves both components.
void write_two_language_mod(const TempDir& dir) {
  write_install_game(dir);
  dir.write("l.tp2",
            "BACKUP ~l/backup~ AUTHOR ~l~\n"
            "LANGUAGE ~English~ ~en~ ~l/en.tra~\n"
            "LANGUAGE ~Deutsch~ ~de~ ~l/de.tra~\n"
            "BEGIN @1 PRINT @2\n"
            "BEGIN @3 PRINT @2\n");
  dir.make_dir("l/backup");
  dir.write("l/en.tra", "@1 = ~Greeting~ @2 = ~Hello~ @3 = ~Other~");
  dir.write("l/de.tra", "@1 = ~Gruss~ @2 = ~Hallo~ @3 = ~Anderes~");
}

// An unattended installation: the input has ended before the run starts, and
// nothing is asked.
TEST(Languages, TheLanguageOptionAnswersTheQuestion) {
  TempDir dir;
  write_two_language_mod(dir);
  // The TP2 file is not among the arguments; the setup program's own name leads to it, and
  // messages then spell it L.TP2.
  RunResult r = run_setup(dir, "l", "", {"--language", "1", "--yes"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner("l") + "Using Language [Deutsch]\n" +
                       "\nInstalling [Gruss]\n\nHallo\n\n\n" +
                       "\nInstalling [Anderes]\n\nHallo\n\n\n" + success("Anderes") +
                       success("Gruss") + pause);
  // Both entries carry language 1, as if it had been typed at the question.
  EXPECT_EQ(dir.read("Orvex.log"), log_with("~L.TP2~ #1 #0\n~L.TP2~ #1 #1\n"));

  // Without --yes the components are still asked about.
  TempDir asked;
  // A new folder is needed, because the first one's log already lists both components and they
  // would be asked about as installed.
  write_two_language_mod(asked);
  r = run_setup(asked, "l", "N\nN\n", {"--language", "0"});
  EXPECT_EQ(r.out, banner("l") + "Using Language [English]\n" + skipped("Greeting") +
                       skipped("Other") + pause);
}

// The two numbers lie just outside the range at either end: the file has languages 0 and 1, so 2
// is one too many and -1 one too few.
TEST(Languages, ALanguageNumberTheTp2LacksStopsItsRun) {
  for (const char* number : {"2", "-1"}) {
    SCOPED_TRACE(number);
    TempDir dir;
    write_two_language_mod(dir);
    RunResult r = run_setup(dir, "l", "", {"--language", number, "--yes"});
    EXPECT_EQ(r.status, 1);
    std::string error = std::string("--language ") + number + ": the TP2 file has languages 0 to 1";
    // With a wrong option the run does not fall back to asking but stops, and it prints the error
    // in the same two forms as when the input ends at the question.
    EXPECT_EQ(r.out, banner("l") + "ERROR: problem parsing TP file [L.TP2]: " + error +
                         "\n\nERROR: " + error + "\n" + pause);
    // The number is checked before anything is installed or recorded, so --yes has no effect here.
    EXPECT_FALSE(dir.exists("Orvex.log"));
  }
}

// LOAD_TRA adds a file's translations, which replace those of the same numbers, for the
// rest of its component: the next component has the language's own again.
TEST(Languages, LoadTraHoldsForTheRestOfItsComponent) {
  TempDir dir;
  write_install_game(dir);
  // %LANGUAGE% in the path becomes the language's folder name, so the file loaded is l/en/ee.tra.
  // l/missing.tra does not exist, and the run still succeeds.
  dir.write("l.tp2",
            "BACKUP ~l/backup~ AUTHOR ~l~\n"
            "LANGUAGE ~English~ ~en~ ~l/en.tra~\n"
            "BEGIN @1 PRINT @2 LOAD_TRA ~l/%LANGUAGE%/ee.tra~ ~l/missing.tra~ PRINT @2 PRINT @3\n"
            "BEGIN @4 PRINT @2\n");
  dir.make_dir("l/backup");
  dir.make_dir("l/en");
  dir.write("l/en.tra", "@1 = ~Greeting~ @2 = ~Hello~ @4 = ~Other~");
  dir.write("l/en/ee.tra", "@2 = ~Hi~ @3 = ~Extra~");
  RunResult r = run_setup(dir, "l", "", {"--yes"});
  EXPECT_EQ(r.status, 0);
  // In the first component @2 gives "Hello" before the load and "Hi" after it, and @3 exists only
  // from then on. The second component prints "Hello" again for @2.
  EXPECT_EQ(r.out, banner("l") + "Using Language [English]\n" +
                       "\nInstalling [Greeting]\n\nHello\n\nHi\n\nExtra\n\n\n" +
                       "\nInstalling [Other]\n\nHello\n\n\n" + success("Other") +
                       success("Greeting") + pause);
}

TEST(Answers, EachAnswerDoesWhatItSays) {
  TempDir dir;
  write_install_game(dir);
  write_mod_x(dir, 3);
  // "maybe" is no answer, so C0 is asked about twice; y installs it, N skips C1 and Y installs C2.
  RunResult r = run_setup(dir, "x", "maybe\ny\nN\nY\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner("x") + question("C0") + question("C0") + x_installing(0) + skipped("C1") +
                       question("C2") + x_installing(2) + success("C2") + success("C0") + pause);
  // The log names installed components only; a skipped one leaves no line.
  EXPECT_EQ(dir.read("Orvex.log"), x_log({0, 2}));

  // R installs again and moves the component to the end; Q leaves the rest alone.
  r = run_setup(dir, "x", "r\nQ\n");
  EXPECT_EQ(r.status, 0);
  // C2 was installed after C0, so it has to come off before C0 can be replaced and goes back only
  // after the questions. Q ends those at C1 without a "Skipping" line and without a question about
  // C2, but it does not prevent C2's return.
  EXPECT_EQ(r.out, banner("x") + installed_question("C0") +
                       "\nRemoving old installation of [C0] first ...\n" +
                       restored_nothing("X.TP2", "x/backup", 2) +
                       restored_nothing("X.TP2", "x/backup", 0) +
                       "\nSUCCESSFULLY REMOVED OLD [C0]\n\n" + x_installing(0) + question("C1") +
                       "\nRe-Installing [X.TP2] component 2 \n" + x_installing(2) + success("C2") +
                       success("C0") + pause);
  // The old C0 stays as a comment, followed by the new C0 and by C2, which went back after it.
  EXPECT_EQ(dir.read("Orvex.log"),
            log_with("// Recently Uninstalled: ~X.TP2~ #0 #0 \n~X.TP2~ #0 #0\n~X.TP2~ #0 #2\n"));

  // U on a component that is not installed fails and is asked again.
  r = run_setup(dir, "x", "N\nU\nN\nu\n");
  EXPECT_EQ(r.status, 1);
  // The failed removal of C1 makes the run end with status 1 even though everything after it
  // succeeds. C1 then takes a second answer, N, and the small u belongs to C2.
  EXPECT_EQ(r.out, banner("x") + skipped("C0", true) + question("C1") +
                       "\nRemoving [C1]\n"
                       "Internal Error: trying to uninstall non-installed mod component [X.TP2] 1\n"
                       "ERROR: uninstallation error\n"
                       "PLEASE email the file SETUP-X.DEBUG to x@example.com\n" +
                       skipped("C1") + installed_question("C2") + "\nRemoving [C2]\n" +
                       restored_nothing("X.TP2", "x/backup", 2) +
                       "\n\nSUCCESSFULLY REMOVED [C2]\n\n" + pause);
  // The comment about the old C0 from the run before has gone: a run reads the components from the
  // log and writes comments for its own removals only.
  EXPECT_EQ(dir.read("Orvex.log"),
            log_with("~X.TP2~ #0 #0\n// Recently Uninstalled: ~X.TP2~ #0 #2 \n"));
}

// The end of the input counts as Q here and the status is 0, whereas at the language question it
// is an error. C0, already installed, stays and is reported.
TEST(Answers, TheEndOfTheInputAtAComponentQuestionQuits) {
  TempDir dir;
  write_install_game(dir);
  write_mod_x(dir, 2);
  RunResult r = run_setup(dir, "x", "Y\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner("x") + question("C0") + x_installing(0) + question("C1") + success("C0") +
                       pause);
  EXPECT_EQ(dir.read("Orvex.log"), x_log({0}));
}

// `count` is the number of components of the whole mod and does not depend on how many are
// installed.
std::string menu(int count) {
  return format(
      "\nThis mod has %d distinct optional components.\nTo save time, you can choose what to do "
      "with them at a high level rather\nthan being asked about each one.\n",
      count);
}

// Asked only if at least one component is not installed, and before the question about installed
// ones when both apply. Like the component questions it ends in a space, without a newline.
const char* const not_yet_question =
    "\nWhat should be done with all components that are NOT YET installed?\n"
    "[I]nstall them, [S]kip them, [A]sk about each one? ";
// Asked only if at least one component is installed, so a first run with a mod never shows it.
const char* const already_question =
    "\nWhat should be done with all components that are ALREADY installed?\n"
    "[R]e-install them, [U]ninstall them, [S]kip them, [A]sk about each one? ";

// Four components are the most that are asked about without the menu; the next test has five and
// gets it.
TEST(Menu, FourComponentsAreAskedAboutOneByOne) {
  TempDir dir;
  write_install_game(dir);
  write_mod_x(dir, 4);
  RunResult r = run_setup(dir, "x", "N\nN\nN\nN\n");
  EXPECT_EQ(r.out,
            banner("x") + skipped("C0") + skipped("C1") + skipped("C2") + skipped("C3") + pause);
}

TEST(Menu, FiveComponentsAreDecidedAtOnce) {
  TempDir dir;
  write_install_game(dir);
  write_mod_x(dir, 5);
  // "?" is refused and the question repeated; the small i then installs all five without a
  // question for any of them.
  RunResult r = run_setup(dir, "x", "?\ni\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner("x") + menu(5) + not_yet_question + not_yet_question + x_installing(0) +
                       x_installing(1) + x_installing(2) + x_installing(3) + x_installing(4) +
                       success("C4") + success("C3") + success("C2") + success("C1") +
                       success("C0") + pause);
  EXPECT_EQ(dir.read("Orvex.log"), x_log({0, 1, 2, 3, 4}));

  // All installed: only the second question.
  r = run_setup(dir, "x", "s\n");
  // Skipping all from the menu prints nothing per component, unlike an N to a component's own
  // question.
  EXPECT_EQ(r.out, banner("x") + menu(5) + already_question + pause);

  // One of them uninstalled: both questions; R installs the new one, A asks about the rest.
  r = run_setup(dir, "x", "A\nN\nN\nN\nU\nN\n");
  // A leads to the five single questions, where C3 gets the U. C4 is newer than C3, so it was
  // taken off for the removal and put back; it still stands after C3's comment.
  EXPECT_EQ(dir.read("Orvex.log"),
            log_with("~X.TP2~ #0 #0\n~X.TP2~ #0 #1\n~X.TP2~ #0 #2\n// Recently Uninstalled: "
                     "~X.TP2~ #0 #3 \n~X.TP2~ #0 #4\n"));
  // R answers the first question and A the second. Only the four installed components are then
  // asked about, so four times N is enough.
  r = run_setup(dir, "x", "R\nA\nN\nN\nN\nN\n");
  // C3 is installed at its place in the order, between the questions about C2 and C4, and not
  // ahead of them.
  EXPECT_EQ(r.out, banner("x") + menu(5) + not_yet_question + already_question +
                       skipped("C0", true) + skipped("C1", true) + skipped("C2", true) +
                       x_installing(3) + skipped("C4", true) + success("C3") + pause);
}

// Five components would bring up the menu, so each case has a reason of its own to leave it out:
// the flag in the TP2 file, --yes or --uninstall.
TEST(Menu, IsNotOfferedWhenEveryComponentIsToBeAskedOrAnswered) {
  struct Case {
    std::string header;
    std::vector<std::string> args;
  } cases[] = {
      {"ASK_EVERY_COMPONENT\n", {}}, {"", {"--yes", "x.tp2"}}, {"", {"--uninstall", "x.tp2"}}};
  for (const Case& c : cases) {
    TempDir dir;
    write_install_game(dir);
    write_mod_x(dir, 5, c.header);
    // The input has enough lines for five single questions; the cases that ask nothing leave it
    // unread. The runs differ in everything else, so only the missing menu is checked.
    RunResult r = run_setup(dir, "x", "N\nN\nN\nN\nN\n", c.args);
    EXPECT_THAT(r.out, Not(HasSubstr("distinct optional components"))) << c.header;
  }
}

TEST(Menu, TheEndOfTheInputSkips) {
  TempDir dir;
  write_install_game(dir);
  write_mod_x(dir, 5);
  // With no answer at the first question nothing is installed, and the end of the input is no
  // error.
  RunResult r = run_setup(dir, "x", "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner("x") + menu(5) + not_yet_question + pause);
  // A run that installs nothing still writes the log, with its heading and no component.
  EXPECT_EQ(dir.read("Orvex.log"), log_with(""));
}

// ---- Component flags ---------------------------------------------------------------------

TEST(ComponentFlags, DeprecatedComponentsAreSkippedOrTakenOff) {
  TempDir dir;
  write_install_game(dir);
  dir.write("x.tp2",
            "BACKUP ~x/backup~ AUTHOR ~x~\n"
            "BEGIN ~Old~ DEPRECATED ~Use New instead.~ PRINT ~old~\n"
            "BEGIN ~New~ PRINT ~new~\n");
  dir.make_dir("x/backup");
  // On a new installation a deprecated component is passed over without a word, also with --yes;
  // its notice appears only when there is something to remove.
  RunResult r = run_setup(dir, "x", "", {"--yes", "x.tp2"});
  EXPECT_EQ(r.out, banner("x") + "\nInstalling [New]\n\nnew\n\n\n" + success("New") + pause);

  // A state as if Old had been installed earlier, after New. As the last in the log it can come
  // off without New being touched. Its list names a file without a backup copy, so removing Old
  // has to delete that file.
  dir.write("Orvex.log", log_with("~X.TP2~ #0 #1\n~X.TP2~ #0 #0\n"));
  dir.write("x/backup/0/UNINSTALL.0", "old.txt\n");
  dir.write("old.txt", "left by Old");
  // The one answer is for New. Old is removed without being asked about, so it must not use up a
  // line of the input.
  r = run_setup(dir, "x", "N\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner("x") +
                       "\nNOTE: [Old] is deprecated. Uninstalling!\n\tUse New instead.\n"
                       "\nRemoving [Old]\n" +
                       restored("X.TP2", 0, 1) + "\n\nSUCCESSFULLY REMOVED [Old]\n\n" +
                       skipped("New", true) + pause);
  EXPECT_FALSE(dir.exists("old.txt"));
  EXPECT_EQ(dir.read("Orvex.log"),
            log_with("~X.TP2~ #0 #1\n// Recently Uninstalled: ~X.TP2~ #0 #0 \n"));
}

TEST(ComponentFlags, AMissingRequirementSkipsTheComponent) {
  // The requirement is on component 3 of another mod, of which this folder has nothing but, later
  // on, a line in the log.
  TempDir dir;
  write_install_game(dir);
  dir.write("x.tp2",
            "BACKUP ~x/backup~ AUTHOR ~x~\n"
            "BEGIN ~Needs~ REQUIRE_COMPONENT ~other/OTHER.TP2~ ~3~ ~Install Other first.~\n"
            "  PRINT ~needs~\n");
  dir.make_dir("x/backup");
  // Skipping for a requirement has its own text with the TP2 file's message, different from the
  // one that follows an N.
  std::string skipping = "\nSKIPPING: [Needs]\n\tInstall Other first.\n";
  // The notice is the same with --yes and with questions, and no answer is taken for the
  // component. An uninstalling run does not mention it, because there is nothing to remove.
  EXPECT_EQ(run_setup(dir, "x", "", {"--yes", "x.tp2"}).out, banner("x") + skipping + pause);
  EXPECT_EQ(run_setup(dir, "x", "").out, banner("x") + skipping + pause);
  EXPECT_EQ(run_setup(dir, "x", "", {"--uninstall", "x.tp2"}).out, banner("x") + pause);

  // The line in the log is enough to meet the requirement. It names the file without the folder,
  // while the TP2 file says other/OTHER.TP2: the two match by file name.
  dir.write("Orvex.log", log_with("~OTHER.TP2~ #0 #3\n"));
  EXPECT_EQ(run_setup(dir, "x", "Y\n").out, banner("x") + question("Needs") +
                                                "\nInstalling [Needs]\n\nneeds\n\n\n" +
                                                success("Needs") + pause);
}

// ---- Failures -----------------------------------------------------------------------------

// Mod F: "Breaks" compiles B's guard over the game's and then fails; "Fine" prints.
void write_mod_f(const TempDir& dir) {
  // The script of B has to exist, so this needs the folder that the fixture made. COMPILE stands
  // before FAIL so that the failure comes after a file has been overwritten and there is something
  // to roll back.
  dir.write("f.tp2",
            "BACKUP ~f/backup~ AUTHOR ~f@example.com~\n"
            "BEGIN ~Breaks~\n"
            "  COMPILE ~b/guard.baf~\n"
            "  FAIL ~It breaks.~\n"
            "BEGIN ~Fine~ PRINT ~fine~\n");
  dir.make_dir("f/backup");
}

// The failure of Breaks, with the TP2 named as the run names it.
std::string breaking(const std::string& tp2_file) {
  // The count of 1 is the script written before the failure. The debug log is named after the
  // setup program and the contact comes from AUTHOR.
  return "\nInstalling [Breaks]\n" + compiled(1) +
         "FAILURE:\nIt breaks.\n"
         "\nERROR Installing [Breaks], rolling back to previous state\n"
         "Will uninstall 1 files for [" +
         tp2_file + "] component 0.\nUninstalled    1 files for [" + tp2_file +
         "] component 0.\n"
         "ERROR: It breaks.\n"
         "PLEASE email the file SETUP-F.DEBUG to f@example.com\n";
}

// The failed component is asked about again, so the three answers are Y and N for Breaks and Y for
// Fine. Fine is installed, but the status stays 1.
TEST_F(Installing, AFailingComponentIsRolledBackAndAskedAboutAgain) {
  write_mod_f(dir);
  before = folder_files(dir.path());
  RunResult r = run_setup(dir, "f", "Y\nN\nY\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner("f") + question("Breaks") + breaking("F.TP2") + skipped("Breaks") +
                       question("Fine") + "\nInstalling [Fine]\n\nfine\n\n\n" + success("Fine") +
                       pause);
  // override/guard.bcs is not in the list, so it must hold the game's bytes again, and nothing of
  // component 0 may be left in the log or the backup folder.
  EXPECT_EQ(unexpected_in_folder(
                {{"Orvex.log", log_with("~F.TP2~ #0 #1\n")}, {"f/backup/1/UNINSTALL.1", ""}}),
            "");
  EXPECT_EQ(dir.list("f/backup/0"), std::vector<std::string>{});
  // The script came back from its backup copy and was not simply deleted.
  EXPECT_THAT(dir.read("SETUP-F.DEBUG"),
              HasSubstr("  Restoring backed-up [f/backup/0/guard.bcs]\n"));
}

// With --yes there is nobody to ask again, so the component is passed over at once and the run
// goes on with the next. Messages name the TP2 file f.tp2, as the command line spells it.
TEST_F(Installing, WithYesAFailingComponentIsSkippedAfterTheReport) {
  write_mod_f(dir);
  RunResult r = run_setup(dir, "f", "", {"--yes", "f.tp2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner("f") + breaking("f.tp2") +
                       "Automatically Skipping [Breaks] because of error.\n" +
                       "\nInstalling [Fine]\n\nfine\n\n\n" + success("Fine") + pause);
  EXPECT_EQ(dir.read("override/guard.bcs"), game_guard_bcs);
}

TEST_F(Installing, ABackupFolderThatCannotBeMadeInstallsNothing) {
  write_mod_f(dir);
  // A plain file in place of the folder makes every path below it fail with "Not a directory".
  // Unlike taking away permissions, this also works when the tests run as root.
  std::filesystem::remove(dir.file("f/backup"));
  dir.write("f/backup", "a file where the backup folder belongs");
  before = folder_files(dir.path());
  RunResult r = run_setup(dir, "f", "", {"--yes", "f.tp2"});
  EXPECT_EQ(r.status, 1);
  // The same text appears twice in the expected output, as the compile error and again as the
  // reason in the final report.
  const char* const list_error =
      "cannot write [override/guard.bcs]: its uninstall list [f/backup/0/UNINSTALL.0] could not "
      "be opened\n";
  // A list that cannot be opened is only a warning at first. The component fails when it wants to
  // write a file, since that could not be undone later. The rollback finds no list either and
  // reports it, but the game's script had not been touched.
  EXPECT_EQ(r.out, banner("f") +
                       "WARNING: unable to open [f/backup/0/UNINSTALL.0]: Not a directory"
                       "\nWill be unable to UNINSTALL later.\n"
                       "\nInstalling [Breaks]\n"
                       "Compiling 1 dialogues/scripts ...\n"
                       "ERROR: error compiling [b/guard.baf]: " +
                       list_error +
                       "\nERROR Installing [Breaks], rolling back to previous state\n"
                       "ERROR: error loading [f/backup/0/UNINSTALL.0]\n"
                       "Error Uninstalling [f.tp2] component 0:\n"
                       "f/backup/0/UNINSTALL.0: Not a directory\n"
                       "ERROR: " +
                       list_error +
                       "PLEASE email the file SETUP-F.DEBUG to f@example.com\n"
                       "Automatically Skipping [Breaks] because of error.\n"
                       "WARNING: unable to open [f/backup/1/UNINSTALL.1]: Not a directory"
                       "\nWill be unable to UNINSTALL later.\n"
                       "\nInstalling [Fine]\n\nfine\n\n\n" +
                       success("Fine") + pause);
  // The component that writes no file installs all the same.
  EXPECT_EQ(unexpected_in_folder({{"Orvex.log", log_with("~F.TP2~ #0 #1\n")}}), "");
}

// ---- Actions --------------------------------------------------------------------------------

TEST_F(Installing, UninstallActionsAndCommands) {
  // The command texts are chosen for the checks below: the third exit command repeats the first
  // one's text, although one is queued with AT_INTERACTIVE_EXIT and the other with AT_EXIT.
  dir.write("c.tp2",
            "BACKUP ~c/backup~ AUTHOR ~c~\n"
            "BEGIN ~Replaces B~\n"
            "  UNINSTALL ~b.tp2~ ~0~\n"
            "  AT_INTERACTIVE_EXIT ~echo interactive >> exit.txt~\n"
            "  AT_EXIT ~echo always >> exit.txt~\n"
            "  AT_EXIT ~echo interactive >> exit.txt~\n"
            "  AT_UNINSTALL ~echo uninstalled >> uninstall.txt~\n"
            "  AT_INTERACTIVE_UNINSTALL ~echo by hand >> uninstall.txt~\n");
  dir.make_dir("c/backup");
  ASSERT_EQ(run_setup(dir, "b", "Y\n").status, 0);
  RunResult r = run_setup(dir, "c", "Y\n");
  EXPECT_EQ(r.status, 0);
  // B is removed as part of C's installation, so its restored lines stand inside it, without a
  // question and without a "SUCCESSFULLY REMOVED" line.
  EXPECT_EQ(r.out, banner("c") + question("Replaces B") + "\nInstalling [Replaces B]\n" +
                       restored("B.TP2", 0, 1) + "\n\n" + success("Replaces B") + pause);
  EXPECT_EQ(dir.read("override/guard.bcs"), game_guard_bcs);
  EXPECT_EQ(dir.read("Orvex.log"),
            log_with("// Recently Uninstalled: ~B.TP2~ #0 #0 \n~C.TP2~ #0 #0\n"));
  // The most recently queued command runs first, each once.
  EXPECT_EQ(dir.read("exit.txt"), "always\ninteractive\n");
  // Queued are "interactive", "always" and "interactive" again. The repeated text adds nothing and
  // the first keeps its place, so going backwards gives "always" and then "interactive".
  EXPECT_THAT(dir.read("SETUP-C.DEBUG"), HasSubstr("Executing: [echo always >> exit.txt]\n"
                                                   "Executing: [echo interactive >> exit.txt]\n"));

  r = run_setup(dir, "c", "U\n");
  EXPECT_EQ(r.status, 0);
  // Removing C by hand runs both uninstall commands, in the order in which the TP2 file has them.
  EXPECT_EQ(dir.read("uninstall.txt"), "uninstalled\nby hand\n");
  // A removal queues no exit command, so the file still has the two lines of the installation.
  EXPECT_EQ(dir.read("exit.txt"), "always\ninteractive\n");

  r = run_setup(dir, "c", "Y\n");
  // B has been gone since the first installation. UNINSTALL for a component that is not there is a
  // note in the debug log and no failure.
  EXPECT_THAT(dir.read("SETUP-C.DEBUG"), HasSubstr("b.tp2 component #0 not present, good.\n"));
}

TEST_F(Installing, ChecksOfFilesDecideWhatIsDone) {
  // One component whose checks should all pass and three that fail, each in its own way. A missing
  // file makes FILE_SIZE, FILE_EXISTS and FILE_MD5 false, but it is an error for FILE_CONTAINS.
  // Names are found whatever their case, as GUARD.BCS is, and the digest's letters may be
  // capitals.
  dir.write("p.tp2",
            "BACKUP ~p/backup~ AUTHOR ~p~\n"
            "BEGIN ~Checks~\n"
            "  REQUIRE_FILE ~override/guard.bcs~ ~The guard is needed.~\n"
            "  FORBID_FILE ~override/nothing.bcs~ ~Nothing is not wanted.~\n"
            "  ACTION_IF FILE_SIZE ~override/guard.bcs~ ~28~ AND FILE_CONTAINS "
            "~override/GUARD.BCS~ ~OWN *guard~\n"
            "    THEN BEGIN PRINT ~size and text~ END\n"
            "  ACTION_IF FILE_MD5 ~override/guard.bcs~ ~5EEF5985F052CBB13104F1AEE8799801~\n"
            "    THEN BEGIN PRINT ~digest~ END\n"
            "  ACTION_IF FILE_MD5 ~override/gone.bcs~ ~5EEF5985F052CBB13104F1AEE8799801~\n"
            "    THEN BEGIN PRINT ~wrong~ END\n"
            "  ACTION_IF FILE_EXISTS_IN_GAME ~trigger.ids~ AND NOT FILE_EXISTS_IN_GAME ~nope.itm~\n"
            "    THEN BEGIN PRINT ~in the game~ END\n"
            "  ACTION_IF FILE_EXISTS ~gone~ OR FILE_SIZE ~gone~ ~0~ THEN BEGIN PRINT ~gone~ END\n"
            "    ELSE BEGIN PRINT ~wrong~ END\n"
            "  ACTION_IF NOT FILE_EXISTS ~p.tp2~ THEN BEGIN PRINT ~wrong~ END\n"
            "BEGIN ~Required~ REQUIRE_FILE ~nothing.txt~ ~Put nothing.txt in place.~\n"
            "BEGIN ~Forbidden~ FORBID_FILE ~override/guard.bcs~ ~Remove the guard.~\n"
            "BEGIN ~Unreadable~ ACTION_IF FILE_CONTAINS ~gone~ ~x~ THEN BEGIN END\n");
  dir.make_dir("p/backup");
  RunResult r = run_setup(dir, "p", "", {"--yes", "p.tp2"});
  // The failures do not stop the run: each component after a failed one still gets its turn, and
  // the status is 1 at the end.
  EXPECT_EQ(r.status, 1);
  // None of the failing components had written a file, so each rollback meets an empty list.
  // "wrong" is printed by each branch that must not be taken, so it may not appear anywhere here.
  EXPECT_EQ(r.out, banner("p") +
                       "\nInstalling [Checks]\n"
                       "Checking for required files ...\n"
                       "Checking for forbidden files ...\n"
                       "\nsize and text\n"
                       "\ndigest\n"
                       "\nin the game\n"
                       "\ngone\n"
                       "\n\n"
                       "\nInstalling [Required]\n"
                       "Checking for required files ...\n"
                       "[nothing.txt] not found\n"
                       "\nPut nothing.txt in place.\n"
                       "\nERROR Installing [Required], rolling back to previous state\n" +
                       restored_nothing("p.tp2", "p/backup", 1) +
                       "ERROR: nothing.txt\n"
                       "PLEASE email the file SETUP-P.DEBUG to p\n"
                       "Automatically Skipping [Required] because of error.\n"
                       "\nInstalling [Forbidden]\n"
                       "Checking for forbidden files ...\n"
                       "[override/guard.bcs] found: 28 bytes\n"
                       "\nRemove the guard.\n"
                       "\nERROR Installing [Forbidden], rolling back to previous state\n" +
                       restored_nothing("p.tp2", "p/backup", 2) +
                       "ERROR: override/guard.bcs\n"
                       "PLEASE email the file SETUP-P.DEBUG to p\n"
                       "Automatically Skipping [Forbidden] because of error.\n"
                       "\nInstalling [Unreadable]\n"
                       "ERROR: error loading [gone]\n"
                       "\nERROR Installing [Unreadable], rolling back to previous state\n" +
                       restored_nothing("p.tp2", "p/backup", 3) +
                       "ERROR: gone: No such file or directory\n"
                       "PLEASE email the file SETUP-P.DEBUG to p\n"
                       "Automatically Skipping [Unreadable] because of error.\n" +
                       success("Checks") + pause);
  std::string debug = dir.read("SETUP-P.DEBUG");
  // The size is logged without a newline after it, so the next message continues on the same line
  // and the expected text runs straight on.
  EXPECT_THAT(debug, HasSubstr("[override/guard.bcs] 28 bytes"
                               "Checking for forbidden files ...\n"
                               "[override/nothing.bcs] not found (as desired)\n"));
  // The digest is logged in small letters, while the TP2 file gives it in capitals; the comparison
  // still holds.
  EXPECT_THAT(debug, HasSubstr("File [override/guard.bcs] has MD5 checksum "
                               "[5eef5985f052cbb13104f1aee8799801]\nIF evaluates to true\n"));
  EXPECT_THAT(debug, HasSubstr("WARNING: File [override/gone.bcs] not found for MD5 checksum.\n"
                               "IF evaluates to false\n"));
}

TEST_F(Installing, CompileTakesTranslationsFromAutoTraAndUsing) {
  // %s in both paths stands for the language's folder, here english. The same number @5 is defined
  // in both translation files with different texts, so the compiled index tells which file a
  // script used.
  dir.write("t.tp2",
            "BACKUP ~t/backup~ AUTHOR ~t~\n"
            "AUTO_TRA ~t/%s/auto~\n"
            "ALWAYS PRINT ~before every component~ END\n"
            "LANGUAGE ~English~ ~english~\n"
            "BEGIN ~Scripts~\n"
            "  COMPILE ~t/guard.baf~ ~t/scripts~ USING ~t/%s/using.tra~\n");
  dir.make_dir("t/backup");
  dir.write("t/guard.baf", dir.read("a/guard.baf"));
  // "Halt!" is new to the table and gets index 3. The file's name in capitals still belongs to
  // guard.baf.
  dir.write("t/english/auto/GUARD.tra", "@5 = ~Halt!~\n");
  // "Hello" is in the table already and keeps index 2.
  dir.write("t/english/using.tra", "@5 = ~Hello~\n");
  dir.write("t/scripts/other.baf", dir.read("a/guard.baf"));
  // A folder whose name ends like a script: it must not be compiled, which is why two scripts are
  // expected and not three.
  dir.make_dir("t/scripts/sub.baf");
  before = folder_files(dir.path());
  RunResult r = run_setup(dir, "t", "Y\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner("t") + "Using Language [English]\n" + question("Scripts") +
                       "\nInstalling [Scripts]\n"
                       "\nbefore every component\n" +
                       compiled(2) +
                       "\n\n"
                       "[dialog.tlk] created, 4 string entries\n" +
                       success("Scripts") + pause);
  // guard.baf takes @5 from its own AUTO_TRA file, other.baf from USING.
  EXPECT_EQ(
      unexpected_in_folder({{"Orvex.log", log_with("~T.TP2~ #0 #0\n")},
                            {"t/backup/0/UNINSTALL.0", "override/guard.bcs\noverride/other.bcs\n"},
                            {"t/backup/0/guard.bcs", game_guard_bcs},
                            {"override/guard.bcs", guard_bcs(3)},
                            {"override/other.bcs", guard_bcs(2)},
                            {"dialog.tlk", table_with_halt()}}),
      "");
}

TEST_F(Installing, CompileWithEvaluateBufferSubstitutesTheInstallersVariables) {
  // The COPY of the seed file onto itself is only there to set a variable within a patch; the
  // later COMPILE has to see it.
  dir.write("v.tp2",
            "BACKUP ~v/backup~ AUTHOR ~v~\n"
            "BEGIN ~Vars~\n"
            "  COPY ~v/seed.txt~ ~v/seed.txt~ SET halt = 3\n"
            "  COMPILE EVALUATE_BUFFER ~v/guard.baf~ ~v/talk.d~\n");
  dir.make_dir("v/backup");
  dir.write("v/seed.txt", "seed");
  // %halt% becomes 3, so the result has to be the same bytes as the guard that refers to string 3.
  dir.write("v/guard.baf", "IF\n  True()\nTHEN\n  RESPONSE #100\n    DisplayString(Myself,%halt%)\nEND\n");
  // %True()% names no variable: it stays, a string in percent signs.
  dir.write("v/talk.d", "BEGIN ~TALK~\nIF %True()% THEN BEGIN start SAY #%halt% IF ~~ THEN EXIT END\n");
  // The same dialogue with the substitution done by hand, compiled directly by orvex. Its output
  // is what the installer's TALK.DLG is compared with.
  dir.write("ref/talk.d", "BEGIN ~TALK~\nIF ~True()~ THEN BEGIN start SAY #3 IF ~~ THEN EXIT END\n");
  dir.make_dir("out");
  ASSERT_EQ(run_orvex(dir, {"--out", "out", "ref/talk.d"}).status, 0);
  RunResult r = run_setup(dir, "v", "Y\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.read("override/guard.bcs"), guard_bcs(3));
  EXPECT_EQ(dir.read("override/TALK.DLG"), dir.read("out/TALK.DLG"));
}

TEST(Details, WithoutADebugLogTheyGoToTheConsole) {
  TempDir dir;
  // C1 is the newer component, so removing C0 takes it off and puts it back, which would run its
  // exit command a second time if the re-installation queued it.
  dir.write("x.tp2",
            "BACKUP ~x/backup~ AUTHOR ~x~\n"
            "BEGIN ~C0~ PRINT ~printing C0~\n"
            "BEGIN ~C1~ PRINT ~printing C1~\n"
            "  AT_INTERACTIVE_EXIT ~echo by hand >> exit.txt~\n");
  dir.make_dir("x/backup");
  RunOptions install;
  install.args = {"--nogame", "--yes", "x.tp2"};
  // This run only prepares the state: both components installed, and the exit command run once
  // because the installation was interactive.
  ASSERT_EQ(run_orvex(dir, install).status, 0);
  ASSERT_EQ(dir.read("exit.txt"), "by hand\n");
  RunOptions options;
  options.args = {"--nogame", "x.tp2"};
  options.stdin_text = "U\nN\n";
  RunResult r = run_orvex(dir, options);
  EXPECT_EQ(r.status, 0);
  // Here the details that setup programs keep in their debug log stand between the usual messages.
  // The list of components is printed before the questions and again after the removal, when C0 is
  // permanently uninstalled and C1 only temporarily; C1 is therefore still asked about as
  // installed.
  EXPECT_EQ(r.out, "[" + orvex_binary() + "] Orvex version 139\n" +
                       "[Orvex.log] parsed\n"
                       "[x.tp2] parsed\n"
                       "X.TP2 0 0  Installed\n"
                       "X.TP2 0 1  Installed\n" +
                       installed_question("C0") +
                       "\nRemoving [C0]\n"
                       "uninstall: x.tp2 0\n"
                       "We must temporarily uninstall [X.TP2] component 1\n"
                       "[X.TP2] parsed\n" +
                       restored_nothing("X.TP2", "x/backup", 1) + "[X.TP2] parsed\n" +
                       restored_nothing("X.TP2", "x/backup", 0) +
                       "\n\nSUCCESSFULLY REMOVED [C0]\n\n"
                       "X.TP2 0 0  Permanently_Uninstalled\n"
                       "X.TP2 0 1  Temporarily_Uninstalled\n" +
                       skipped("C1", true) +
                       "\nRe-Installing [X.TP2] component 1 \n"
                       "[X.TP2] parsed\n"
                       "\nInstalling [C1]\n\nprinting C1\n\n\n" +
                       success("C1") + pause);
  // The re-install pass is not interactive: no command was queued again.
  EXPECT_EQ(dir.read("exit.txt"), "by hand\n");
}

// ---- Recovering a stopped run ----------------------------------------------------------

std::string journal_digest(const std::string& text) { return md5_hex(text); }

// Printed right after the banner whenever a journal is found, before it is read, so it also
// precedes the error about a file that is no journal.
const char* const recovery_note =
    "NOTE: an earlier run in this game folder was stopped; finishing or taking back what "
    "[Orvex.journal] records\n";

// Since version 2 of the journal an install's new files wait beside their targets
// until its commit: stopped before it, the targets are as they were, whatever the
// backup copies hold (a power cut may leave one empty), and only the copies and the
// waiting files go. With the commit written, the backups are whole and put back.
TEST_F(Installing, AStoppedInstallWhoseFilesWaitedLeavesTheTargetsAlone) {
  // Both rounds share one folder. The first leaves it as it was, apart from a log without
  // components, so the second starts from the same files.
  for (bool committed : {false, true}) {
    SCOPED_TRACE(committed);
    std::string journal = std::string(journal::header) + "\ninstall A.TP2 a/backup 0\n";
    // The digest belongs to a log that was not saved, so it does not match the one in the folder.
    // The installation then counts as unfinished and is taken back although its commit is written.
    if (committed) journal += "commit " + journal_digest("a log never saved") + " 0 -1\n";
    dir.write("Orvex.journal", journal);
    dir.write("a/backup/0/UNINSTALL.0", "override/guard.bcs\noverride/new.bcs\n");
    // Without the commit the copy is empty: if recovery put it back, the game's script would end
    // up empty and the comparison below would fail.
    dir.write("a/backup/0/guard.bcs", committed ? game_guard_bcs : "");
    dir.write("override/guard.bcs", committed ? "new" : game_guard_bcs);
    // Files waiting beside their targets under a hidden name. They are leftovers in both rounds
    // and have to go.
    dir.write("override/.guard.bcs.orvex-Ab12Cd", "new");
    dir.write("override/.new.bcs.orvex-Ab12Cd", "new");
    // Once committed, the new file has reached its place. It is listed without a backup copy, so
    // taking the installation back means deleting it.
    if (committed) dir.write("override/new.bcs", "new");
    RunResult r = run_setup(dir, "a", "N\nN\nN\n");
    EXPECT_EQ(r.status, 0);
    // The console text is the same in both rounds, with the count of the two listed names. The
    // components are then offered as not installed.
    EXPECT_EQ(r.out, banner("a") + recovery_note + restored("A.TP2", 0, 2) +
                         "Using Language [English]\n" + skipped("Guard") + skipped("Talk") +
                         skipped("Notes") + pause);
    EXPECT_EQ(unexpected_in_folder({{"Orvex.log", log_with("")}}), "");
    EXPECT_EQ(dir.list("a/backup/0"), std::vector<std::string>{});
  }
}

// A journal of version 1 (its installs changed files in place) keeps its meaning.
TEST_F(Installing, AnInstallThatWasStoppedIsTakenBackBeforeAnythingIsAsked) {
  // A's Guard was being installed: guard.bcs backed up and half written.
  dir.write("Orvex.journal", "Orvex journal 1\ninstall A.TP2 a/backup 0\n");
  // In this version the file itself was being changed, so the backup copy is the only whole one
  // and has to be put back over it.
  dir.write("a/backup/0/UNINSTALL.0", "override/guard.bcs\n");
  dir.write("a/backup/0/guard.bcs", game_guard_bcs);
  dir.write("override/guard.bcs", "half");
  // A waiting file that never replaced its target; recovery removes it as well.
  dir.write("override/.guard.bcs.orvex-Ab12Cd", "half of the next");
  RunResult r = run_setup(dir, "a", "N\nN\nN\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner("a") + recovery_note + restored("A.TP2", 0, 1) +
                       "Using Language [English]\n" + skipped("Guard") + skipped("Talk") +
                       skipped("Notes") + pause);
  EXPECT_EQ(unexpected_in_folder({{"Orvex.log", log_with("")}}), "");
  EXPECT_EQ(dir.list("a/backup/0"), std::vector<std::string>{});
}

TEST_F(Installing, AComponentThatCannotBePutBackIsReported) {
  std::string log = log_with("");
  dir.write("Orvex.log", log);
  // Unlike in the test of the waiting files, the digest here is that of the log in the folder, so
  // the interrupted run counts as saved. What is left to do is to put back the component that it
  // had temporarily taken off, and that one's TP2 file does not exist.
  dir.write("Orvex.journal", "Orvex journal 1\ntemporary GONE.TP2 0 0 =Gone 0\ncommit " +
                                 journal_digest(log) + " 1 -1\n");
  RunResult r = run_setup(dir, "a", "N\nN\nN\n");
  // The failed recovery sets the status to 1, but the run goes on to its own questions.
  EXPECT_EQ(r.status, 1);
  // The component's name comes from the journal, as there is no TP2 file to read it from.
  EXPECT_EQ(r.out, banner("a") + recovery_note +
                       "\nRe-Installing [GONE.TP2] component 0 ~Gone~\n"
                       "ERROR Re-Installing [GONE.TP2] component 0 ~Gone~\n"
                       "Try to re-install it manually.\n"
                       "GONE.TP2: No such file or directory\n"
                       "Using Language [English]\n" +
                       skipped("Guard") + skipped("Talk") + skipped("Notes") + pause);
  // The installer's own run reads the log again, without the comment that recovery wrote.
  EXPECT_EQ(unexpected_in_folder({{"Orvex.log", log_with("")}}), "");
}

TEST_F(Installing, AJournalThatIsNotOneStopsTheRunAndStays) {
  // The first line is no journal heading, so nothing in the file can be taken as a record of what
  // was done.
  dir.write("Orvex.journal", "something else\n");
  // Each component would be installed if the run got as far as asking; the answers are never read.
  RunResult r = run_setup(dir, "a", "Y\nY\nY\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner("a") + recovery_note +
                       "\nERROR: [Orvex.journal] cannot be read: it is not an installer journal; "
                       "remove it if no installation was stopped in this folder\n" +
                       pause);
  // The file stays for the user to decide about, and there is not even a new log.
  EXPECT_EQ(unexpected_in_folder({{"Orvex.journal", "something else\n"}}), "");
}

// ---- Bad input --------------------------------------------------------------------------

TEST(BadInput, AVeryLongAnswerIsAnotherAnswerThatIsNotAccepted) {
  TempDir dir;
  write_install_game(dir);
  write_mod_x(dir, 1, "LANGUAGE ~One~ ~one~\nLANGUAGE ~Two~ ~two~\n");
  std::string long_line(300000, '1');
  // Each long line is read as a single answer: the many digits are one number out of range, and
  // the many Ys are refused although they begin with a valid letter. Had either been cut into
  // pieces, more questions would appear.
  RunResult r = run_setup(dir, "x", long_line + "\n1\n" + std::string(100000, 'Y') + "\nY\n");
  EXPECT_EQ(r.status, 0);
  std::string languages = "\nChoose your language:\n 0 [One]\n 1 [Two]\n";
  EXPECT_EQ(r.out, banner("x") + languages + languages + "Using Language [Two]\n" + question("C0") +
                       question("C0") + x_installing(0) + success("C0") + pause);
  EXPECT_EQ(dir.read("Orvex.log"), log_with("~X.TP2~ #1 #0\n"));
}

TEST_F(Installing, UninstallingWhenListedFilesAreGoneTakesOffTheRest) {
  install_a_guard();
  std::filesystem::remove(dir.file("override/guard.bcs"));
  // The list now names two files, and neither is in place: the script was deleted but has a backup
  // copy, and gone.itm never existed and has none.
  dir.write("a/backup/0/UNINSTALL.0", "override/guard.bcs\noverride/gone.itm\n");
  RunResult r = run_setup(dir, "a", "U\nN\nN\n");
  EXPECT_EQ(r.status, 0);
  // Both names are counted, and the removal succeeds with status 0 although one of them could not
  // be deleted.
  EXPECT_THAT(r.out, HasSubstr("\nRemoving [Guard]\n" + restored("A.TP2", 0, 2) +
                               "\n\nSUCCESSFULLY REMOVED [Guard]\n\n"));
  // A name with a backup copy is restored, and one without is deleted. That the file was already
  // missing is mentioned here and not on the console.
  EXPECT_THAT(dir.read("SETUP-A.DEBUG"),
              HasSubstr("  Restoring backed-up [a/backup/0/guard.bcs]\n"
                        "  Deleting [override/gone.itm] (to restore original game condition)\n"
                        "Unable to Unlink [override/gone.itm]: No such file or directory\n"));
  EXPECT_EQ(
      unexpected_in_folder({{"Orvex.log", log_with("// Recently Uninstalled: ~A.TP2~ #0 #0 \n")},
                            {"dialog.tlk", table_with_halt()}}),
      "");
}

}  // namespace
}  // namespace orvex::test

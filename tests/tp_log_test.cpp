/*
 * Checks how the mod log is written and read back, and how installed components are taken off
 * again, inside a temporary game directory. install() leaves real backups and a listing on disk,
 * restore_component_files() undoes them, and the messages printed on the way are compared whole.
 * The second fixture stacks three installations that overwrite one shared file, so the bytes left
 * in that file tell how far an uninstall went. The log itself is global state in
 * tp::installed_log(), which a test fills before it calls the code.
 */
#include "tp_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "arch.h"
#include "support.h"
#include "support_state.h"
#include "tp_journal.h"
#include "tp_uninstall.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {
namespace {

using test::InDirectory;
using test::TempDir;
using testing::internal::CaptureStdout;

// Ends a capture begun with CaptureStdout(). Console output is buffered, so it has to be flushed
// first; otherwise the last messages would be missing here and could turn up in a later capture.
std::string captured_stdout() {
  console_flush();
  return testing::internal::GetCapturedStdout();
}

// Fills in language 0 and the name "c", so a test spells out only what it checks. entry("B.TP2",
// 4) is printed as [B.TP2] 0 4 ~c~.
LogEntry entry(std::string file, int32_t component, LogStatus status = LogStatus::Installed,
               std::optional<std::string> name = "c") {
  return {std::move(file), 0, component, std::move(name), status};
}

TpAction uninstall_command(std::string command, bool interactive_only) {
  if (interactive_only) return {tp2::AtInteractiveUninstall{std::move(command)}};
  return {tp2::AtUninstall{std::move(command)}};
}

// The components are default-constructed and have no actions. Restoring needs no more than the
// backup directory and a component that exists: with a count of 1, number 0 is the one valid
// number.
TpFile mod(std::string backup, size_t components) {
  TpFile tp;
  tp.backup = std::move(backup);
  tp.components.resize(components);
  return tp;
}

// Works in its own game directory, as the installer does.
class TpLog : public test::RunStateTest {
 protected:
  void SetUp() override {
    RunStateTest::SetUp();
    // The journal and the listing cache live outside the fixture. Left over from an earlier test,
    // they would describe files of another directory.
    reset_journal();
    arch::reset_listing_cache();
  }
  void TearDown() override {
    reset_journal();
    // install() clears the backup directory itself, but does not reach that call if a write
    // throws.
    clear_backup_dir();
    RunStateTest::TearDown();
  }

  // What an installation of the component leaves: each file backed up and written.
  void install(const TpFile& tp, int32_t component,
               const std::vector<std::pair<std::string, std::string>>& writes) {
    dir.make_dir(tp.backup);
    CaptureStdout();
    // Backups are active just for these writes. Opening a path saves the bytes it had, or records
    // the file as new if there was none, and that record decides later whether a restore copies
    // back or deletes.
    set_backup_dir(tp.backup, component);
    for (const auto& [path, bytes] : writes) {
      OutFile out = open_for_writing(Backup::First, path);
      out.write(bytes);
      out.close();
    }
    clear_backup_dir();
    captured_stdout();
  }

  TempDir dir;
  // Must stay declared after dir. Members are built in order and destroyed in reverse, so the
  // directory exists before it is entered and outlives this object.
  InDirectory here{dir.path()};
};

// An installed entry is written without its name, and a permanently uninstalled one becomes a
// comment line that keeps it. C.TP2 has no name, which leaves a space at the end of its line, and
// the temporarily uninstalled D.TP2 gets no line.
TEST_F(TpLog, LogTextHasItsHeadingsAndALinePerEntryLeftInTheLog) {
  std::vector<LogEntry> entries{
      {"MYMOD/SETUP-MYMOD.TP2", 1, 0, "One", LogStatus::Installed},
      {"B.TP2", 0, 2, "Two", LogStatus::Permanently_Uninstalled},
      {"C.TP2", 0, 3, std::nullopt, LogStatus::Permanently_Uninstalled},
      {"D.TP2", 0, 0, "Later", LogStatus::Temporarily_Uninstalled},
  };
  EXPECT_EQ(log_text(entries),
            "// Log of Currently Installed Orvex Mods\n"
            "// The top of the file is the 'oldest' mod\n"
            "// ~TP2_File~ #language_number #component_number\n"
            "~MYMOD/SETUP-MYMOD.TP2~ #1 #0\n"
            "// Recently Uninstalled: ~B.TP2~ #0 #2 ~Two~\n"
            "// Recently Uninstalled: ~C.TP2~ #0 #3 \n");
}

// The log is saved in spite of the error: B.TP2 is reported and left out, while A.TP2 replaces the
// old contents. The final listing shows that no journal or temporary file stays beside the log.
TEST_F(TpLog, SavingReportsEntriesStillTemporarilyUninstalled) {
  tp::installed_log() = {entry("A.TP2", 0), entry("B.TP2", 4, LogStatus::Temporarily_Uninstalled)};
  dir.write("Orvex.log", "old");
  CaptureStdout();
  save_log();
  EXPECT_EQ(captured_stdout(),
            "Internal Error: saving a log with temporarily uninstalled module [B.TP2] 0 4 ~c~\n");
  EXPECT_EQ(dir.read("Orvex.log"), log_text({entry("A.TP2", 0)}));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"Orvex.log"});
}

TEST_F(TpLog, EntriesReadBackAreInstalledWithTheirFileUpperCased) {
  std::vector<LogLine> lines{{"mymod/Setup-Mine.tp2", 1, 2, "name"}, {"x.tp2", 0, 0, std::nullopt}};
  EXPECT_EQ(log_entries(lines),
            (std::vector<LogEntry>{{"MYMOD/SETUP-MINE.TP2", 1, 2, "name", LogStatus::Installed},
                                   {"X.TP2", 0, 0, std::nullopt, LogStatus::Installed}}));
}

// Case and directories are ignored, and both kinds of slash separate directories, so A\B\X.TP2 and
// c/x.tp2 are the same file. The number must match as well.
TEST_F(TpLog, OneComponentIsTheBaseNameOfItsFileAndItsNumber) {
  struct Case {
    const char* logged;
    const char* asked;
    int32_t component;
    bool same;
  } cases[] = {
      {"MYMOD/SETUP-X.TP2", "setup-x.tp2", 0, true},
      {"A\\B\\X.TP2", "c/x.tp2", 0, true},
      {"X.TP2", "x.tp2", 1, false},
      {"X.TP2", "y.tp2", 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(same_component(entry(c.logged, 0), c.asked, c.component), c.same) << c.asked;
}

// A temporarily uninstalled component still counts as installed, so one that came off only to
// reach an older component is not taken for missing.
TEST_F(TpLog, InstalledMeansInstalledOrTemporarilyUninstalled) {
  tp::installed_log() = {entry("A.TP2", 0), entry("A.TP2", 1, LogStatus::Temporarily_Uninstalled),
                         entry("A.TP2", 2, LogStatus::Permanently_Uninstalled)};
  EXPECT_TRUE(is_installed("a.tp2", 0));
  EXPECT_TRUE(is_installed("a.tp2", 1));
  EXPECT_FALSE(is_installed("a.tp2", 2));
  EXPECT_FALSE(is_installed("b.tp2", 0));
}

// old.itm existed before the installation, so it has a copy in bak/0 and is put back. new.itm has
// no copy and is deleted. bak/0 ends up empty because the used copy and the listing are removed
// too.
TEST_F(TpLog, RestorePutsCopiesBackAndDeletesCreatedFiles) {
  dir.write("override/old.itm", "orig");
  TpFile tp = mod("bak", 1);
  install(tp, 0, {{"override/old.itm", "new"}, {"override/new.itm", "created"}});
  CaptureStdout();
  restore_component_files(tp, "mod.tp2", 0, true);
  EXPECT_EQ(captured_stdout(),
            "Will uninstall 2 files for [mod.tp2] component 0.\n"
            "  Restoring backed-up [bak/0/old.itm]\n"
            "  Deleting [override/new.itm] (to restore original game condition)\n"
            "Uninstalled    2 files for [mod.tp2] component 0.\n");
  EXPECT_EQ(dir.read("override/old.itm"), "orig");
  EXPECT_EQ(dir.list("override"), std::vector<std::string>{"old.itm"});
  EXPECT_EQ(dir.list("bak/0"), std::vector<std::string>{});
}

// With case ignored, both files have the base name a.2da. If both were saved under that name, one
// copy would replace the other and the two files would come back with the same bytes.
TEST_F(TpLog, FilesSharingABaseNameAreRestoredFromTheirOwnCopies) {
  dir.write("x/a.2da", "first");
  dir.write("y/A.2DA", "second");
  TpFile tp = mod("bak", 1);
  install(tp, 0, {{"x/a.2da", "over"}, {"y/A.2DA", "over"}});
  CaptureStdout();
  restore_component_files(tp, "mod.tp2", 0, false);
  captured_stdout();
  EXPECT_EQ(dir.read("x/a.2da"), "first");
  EXPECT_EQ(dir.read("y/A.2DA"), "second");
  EXPECT_EQ(dir.list("bak/0"), std::vector<std::string>{});
}

// The listing and the copy are written by hand here. The listed path has a backslash and capitals
// while the copy on disk is a.itm, so it must be found without regard to case; the message keeps
// the listed spelling. The blank line at the end is not counted, hence 2 files.
TEST_F(TpLog, BackupsOfThePlainBaseNameLayoutStayReadable) {
  dir.write("bak/0/UNINSTALL.0", "override\\A.ITM\nnew.txt\n\n");
  dir.write("bak/0/a.itm", "orig");
  dir.write("override/a.itm", "changed");
  dir.write("new.txt", "made by the mod");
  CaptureStdout();
  restore_component_files(mod("bak", 1), "mod.tp2", 0, false);
  EXPECT_EQ(captured_stdout(),
            "Will uninstall 2 files for [mod.tp2] component 0.\n"
            "  Restoring backed-up [bak/0/A.ITM]\n"
            "  Deleting [new.txt] (to restore original game condition)\n"
            "Uninstalled    2 files for [mod.tp2] component 0.\n");
  EXPECT_EQ(dir.read("override/a.itm"), "orig");
  EXPECT_FALSE(dir.exists("new.txt"));
  EXPECT_EQ(dir.list("bak/0"), std::vector<std::string>{});
}

// Neither file has a copy, so both are treated as created by the mod. The failed unlink is printed
// and gone.itm still counts among the 2 files; here.itm and the listing are deleted after it.
TEST_F(TpLog, AListedFileThatIsGoneIsNotedAndTheRestoreGoesOn) {
  dir.write("bak/0/UNINSTALL.0", "gone.itm\nhere.itm\n");
  dir.write("here.itm", "x");
  CaptureStdout();
  restore_component_files(mod("bak", 1), "mod.tp2", 0, false);
  EXPECT_EQ(captured_stdout(),
            "Will uninstall 2 files for [mod.tp2] component 0.\n"
            "  Deleting [gone.itm] (to restore original game condition)\n"
            "Unable to Unlink [gone.itm]: No such file or directory\n"
            "  Deleting [here.itm] (to restore original game condition)\n"
            "Uninstalled    2 files for [mod.tp2] component 0.\n");
  EXPECT_FALSE(dir.exists("here.itm"));
  EXPECT_FALSE(dir.exists("bak/0/UNINSTALL.0"));
}

TEST_F(TpLog, UninstallCommandsRunAndInteractiveOnesOnlyWhenInteractive) {
  TpFile tp = mod("bak", 1);
  tp.components[0].actions = {uninstall_command("echo plain >> commands", false),
                              uninstall_command("echo interactive >> commands", true),
                              uninstall_command("echo second >> commands", false)};
  // A restore uses up the listing, so the component is installed again for each pass. The first
  // pass appends "plain" and "second", the other one "plain", "interactive" and "second", in the
  // order of the actions.
  for (bool interactive : {false, true}) {
    install(tp, 0, {});
    CaptureStdout();
    restore_component_files(tp, "mod.tp2", 0, interactive);
    captured_stdout();
  }
  EXPECT_EQ(dir.read("commands"), "plain\nsecond\nplain\ninteractive\nsecond\n");
}

// Neither failure leaves the call as an exception; the reason is printed and the call returns.
TEST_F(TpLog, RestoreFailuresAreReportedAndEndTheRestoreOnly) {
  CaptureStdout();
  restore_component_files(mod("bak", 1), "mod.tp2", 0, false);
  EXPECT_EQ(captured_stdout(),
            "ERROR: error loading [bak/0/UNINSTALL.0]\n"
            "Error Uninstalling [mod.tp2] component 0:\n"
            "bak/0/UNINSTALL.0: No such file or directory\n");

  // Component 3 has a listing, but the mod has only component 0. Files are undone before the
  // component's actions are looked up, so a.txt is already gone when the error is reported.
  dir.write("bak/3/UNINSTALL.3", "a.txt\n");
  dir.write("a.txt", "x");
  CaptureStdout();
  restore_component_files(mod("bak", 1), "mod.tp2", 3, false);
  EXPECT_EQ(captured_stdout(),
            "Will uninstall 1 files for [mod.tp2] component 3.\n"
            "  Deleting [a.txt] (to restore original game condition)\n"
            "Error Uninstalling [mod.tp2] component 3:\n"
            "[mod.tp2] has no component 3\n");
  EXPECT_FALSE(dir.exists("a.txt"));
}

// Mods A (components 0 and 1) and B (component 0), installed A0, B0, A1, each
// creating a file of its own and overwriting one game file.
class Uninstalling : public TpLog {
 protected:
  void SetUp() override {
    TpLog::SetUp();
    dir.write("a.tp2", "BACKUP ~bak_a~ AUTHOR ~a~");
    dir.write("b.tp2", "BACKUP ~bak_b~ AUTHOR ~b~");
    dir.write("shared.txt", "game");
    // The order matters, because each installation backs up shared.txt as the one before left it:
    // bak_a/0 holds "game", bak_b/0 holds "by a0" and bak_a/1 holds "by b0". Only undoing them in
    // reverse brings "game" back.
    install(mods["A.TP2"], 0, {{"a0.txt", "a0"}, {"shared.txt", "by a0"}});
    install(mods["B.TP2"], 0, {{"b0.txt", "b0"}, {"shared.txt", "by b0"}});
    install(mods["A.TP2"], 1, {{"a1.txt", "a1"}, {"shared.txt", "by a1"}});
    tp::installed_log() = {entry("A.TP2", 0), entry("B.TP2", 0), entry("A.TP2", 1)};
  }

  // Stands in for the parser with a lookup in mods by upper-case name, so the tp2 files on disk
  // need only exist. Paths are noted in parsed, and at() throws for a name that is not in the map
  // instead of handing out an empty mod.
  bool uninstall(const std::string& tp2_file, int32_t component) {
    return uninstall_component(
        [this](const std::string& path) {
          parsed.push_back(path);
          return mods.at(upcase(path));
        },
        tp2_file, component, true);
  }

  // The messages of restoring one of the fixture's components.
  static std::string removal(const std::string& mod, int32_t component) {
    // The texts follow the order in which SetUp() writes the files, the component's own file
    // before shared.txt. For "b" and 0 they name B.TP2, b0.txt and bak_b/0/shared.txt.
    std::string file = upcase(mod) + ".TP2";
    int n = static_cast<int>(component);
    return format(
        "Will uninstall 2 files for [%s] component %d.\n"
        "  Deleting [%s%d.txt] (to restore original game condition)\n"
        "  Restoring backed-up [bak_%s/%d/shared.txt]\n"
        "Uninstalled    2 files for [%s] component %d.\n",
        file.c_str(), n, mod.c_str(), n, mod.c_str(), n, file.c_str(), n);
  }

  // Statuses come in log order, oldest first: A0, B0, A1 in the usual setup.
  std::vector<LogStatus> statuses() const {
    std::vector<LogStatus> s;
    for (const LogEntry& e : tp::installed_log()) s.push_back(e.status);
    return s;
  }

  std::map<std::string, TpFile> mods{{"A.TP2", mod("bak_a", 2)}, {"B.TP2", mod("bak_b", 1)}};
  std::vector<std::string> parsed;
};

// shared.txt passes from "by a1" through "by b0" and "by a0" to "game". Only A0 was asked for, so
// it alone becomes permanently uninstalled.
TEST_F(Uninstalling, NewerComponentsComeOffFirstNewestFirst) {
  CaptureStdout();
  EXPECT_TRUE(uninstall("a.tp2", 0));
  EXPECT_EQ(captured_stdout(),
            "uninstall: a.tp2 0\n"
            "We must temporarily uninstall [A.TP2] component 1\n" +
                removal("a", 1) + "We must temporarily uninstall [B.TP2] component 0\n" +
                removal("b", 0) + removal("a", 0));
  EXPECT_EQ(statuses(), (std::vector<LogStatus>{LogStatus::Permanently_Uninstalled,
                                                LogStatus::Temporarily_Uninstalled,
                                                LogStatus::Temporarily_Uninstalled}));
  EXPECT_EQ(dir.read("shared.txt"), "game");
  // What was restored is in the journal until the log that says so is saved.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"Orvex.journal", "a.tp2", "b.tp2", "bak_a",
                                                  "bak_b", "shared.txt"}));
}

TEST_F(Uninstalling, TheNewestComponentComesOffAlone) {
  CaptureStdout();
  EXPECT_TRUE(uninstall("A.TP2", 1));
  captured_stdout();
  EXPECT_EQ(statuses(), (std::vector<LogStatus>{LogStatus::Installed, LogStatus::Installed,
                                                LogStatus::Permanently_Uninstalled}));
  EXPECT_EQ(dir.read("shared.txt"), "by b0");
  EXPECT_EQ(parsed, std::vector<std::string>{"A.TP2"});
}

// Only the status was set by hand, so the files of A1 are still there. That a1.txt survives and
// nothing is parsed shows that the entry alone changes.
TEST_F(Uninstalling, ATemporarilyUninstalledComponentIsMarkedWithoutTouchingFiles) {
  tp::installed_log()[2].status = LogStatus::Temporarily_Uninstalled;
  CaptureStdout();
  EXPECT_TRUE(uninstall("a.tp2", 1));
  EXPECT_EQ(captured_stdout(),
            "uninstall: a.tp2 1\nuninstall: a.tp2 1 already temporarily uninstalled\n");
  EXPECT_EQ(statuses()[2], LogStatus::Permanently_Uninstalled);
  EXPECT_EQ(dir.read("a1.txt"), "a1");
  EXPECT_TRUE(parsed.empty());
}

TEST_F(Uninstalling, AComponentNotInstalledIsAnInternalError) {
  CaptureStdout();
  EXPECT_FALSE(uninstall("b.tp2", 1));
  EXPECT_EQ(captured_stdout(),
            "uninstall: b.tp2 1\n"
            "Internal Error: trying to uninstall non-installed mod component [b.tp2] 1\n");
}

// A1 has already been undone when b.tp2 turns out to be missing, and it is not put back: it stays
// temporarily uninstalled and shared.txt reads "by b0". B0 and A0 keep their files and status.
TEST_F(Uninstalling, ANewerComponentWhoseTp2IsGoneStopsTheWalk) {
  ::unlink("b.tp2");
  CaptureStdout();
  EXPECT_FALSE(uninstall("a.tp2", 0));
  EXPECT_EQ(captured_stdout(),
            "uninstall: a.tp2 0\n"
            "We must temporarily uninstall [A.TP2] component 1\n" +
                removal("a", 1) +
                "We must temporarily uninstall [B.TP2] component 0\n"
                "ERROR: This Mod is too old (or too new) to uninstall that component for you.\n"
                "Upgrade to the newest versions of this mod and that one and try again.\n"
                "[TP2 not found!]\n");
  EXPECT_EQ(statuses(), (std::vector<LogStatus>{LogStatus::Installed, LogStatus::Installed,
                                                LogStatus::Temporarily_Uninstalled}));
  EXPECT_EQ(dir.read("a0.txt"), "a0");
  EXPECT_EQ(dir.read("shared.txt"), "by b0");
}

TEST_F(Uninstalling, TheTargetsTp2IsLookedForByTheNameAskedAndByBaseName) {
  // Neither GONE nor elsewhere exists in the game directory, so the tp2 is found by base name
  // alone, and A.TP2 matches a.tp2 on disk without regard to case.
  tp::installed_log() = {entry("GONE/A.TP2", 0)};
  CaptureStdout();
  EXPECT_TRUE(uninstall("elsewhere/a.tp2", 0));
  captured_stdout();
  EXPECT_EQ(parsed, std::vector<std::string>{"A.TP2"});
  EXPECT_EQ(statuses(), std::vector<LogStatus>{LogStatus::Permanently_Uninstalled});

  ::unlink("a.tp2");
  // The target's own tp2 is now gone. The message lacks the "[TP2 not found!]" line that a newer
  // component gives, and neither the entry nor the files change.
  tp::installed_log() = {entry("A.TP2", 1)};
  CaptureStdout();
  EXPECT_FALSE(uninstall("a.tp2", 1));
  EXPECT_EQ(captured_stdout(),
            "uninstall: a.tp2 1\n"
            "ERROR: This Mod is too old (or too new) to uninstall that component for you.\n"
            "Upgrade to the newest versions of this mod and that one and try again.\n");
  EXPECT_EQ(statuses(), std::vector<LogStatus>{LogStatus::Installed});
  EXPECT_EQ(dir.read("a1.txt"), "a1");
}

}  // namespace
}  // namespace orvex

/*
 * Checks the journal that lets a stopped run be recovered, from its text form up to the files on
 * disk. The first tests turn records into lines and read them back. The plan tests pass record
 * lists and the text of a log straight to plan_recovery, so they need no files: the log's digest
 * picks the commit that counts, and what that commit does not cover becomes the steps. The last
 * tests run commit_log and finish_journal in a temporary folder and read Orvex.log and
 * Orvex.journal there.
 */
#include "tp_journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dc.h"
#include "support.h"
#include "support_state.h"
#include "tp.h"
#include "util.h"
#include "util_files.h"

namespace orvex {
namespace {

using journal::Committed;
using journal::FileRestored;
using journal::FilesRestored;
using journal::InstallBegun;
using journal::Record;
using journal::RecoveryPlan;
using journal::RestoreBegun;
using journal::RestoreEnded;
using journal::ResumedRestore;
using journal::StringQueued;
using journal::StringTables;
using journal::Temporary;
using journal::UndoneInstall;
using test::InDirectory;
using test::TempDir;

std::string text_of(const std::vector<Record>& records) {
  std::string text = std::string(journal::header) + "\n";
  // record_line ends its line itself, whereas the header needs its newline added.
  for (const Record& r : records) text += journal::record_line(r);
  return text;
}

// The status is fixed because a temporary line has no field for it: an entry with another status
// could not read back equal.
LogEntry temporary_entry(std::string file, int32_t component) {
  return {std::move(file), 1, component, "Its name", LogStatus::Temporarily_Uninstalled};
}

TEST(JournalRecords, EveryRecordReadsBackAsWritten) {
  // The values are picked for the escaping: spaces, line breaks, a literal %20, a name that is
  // just a dash, empty strings, and an optional name that is absent in one record and empty in
  // another.
  std::vector<Record> records{
      InstallBegun{"mods/My Mod/setup-x.tp2", "x/backup", 3},
      RestoreBegun{RestoreKind::Temporary, "B.TP2", "b/bak", 0, 2, "100% done - ok"},
      RestoreBegun{RestoreKind::Target, "-", "", -1, 0, std::nullopt},
      RestoreBegun{RestoreKind::Rollback, "a\nb", "%20", 7, 0, ""},
      FileRestored{12},
      FilesRestored{},
      RestoreEnded{},
      StringTables{"dialog.tlk", ""},
      StringQueued{42, {"Line one\r\nline two", "SND", "", "=x"}},
      Temporary{temporary_entry("A.TP2", 1), 4},
      Committed{"0123456789abcdef0123456789abcdef", 1, -1},
      journal::FilesPlacing{},
  };
  std::string text = text_of(records);
  // A space becomes %20 and a percent sign %25, so fields can be split at spaces. The equals sign
  // marks a name that is present, which keeps an empty name apart from none.
  EXPECT_EQ(journal::record_line(records[1]),
            "restore temporary B.TP2 b/bak 0 2 =100%25%20done%20-%20ok\n");
  // A bare dash stands for an empty or absent field, so a file really named with a dash has to be
  // written as %2D.
  EXPECT_EQ(journal::record_line(records[2]), "restore target %2D - -1 0 -\n");
  journal::ReadJournal read = journal::read_journal(text);
  EXPECT_FALSE(read.damaged);
  EXPECT_EQ(read.records, records);
}

TEST(JournalRecords, ALineCutShortIsLeftOutAndADamagedOneEndsTheReading) {
  std::string text = text_of({FilesRestored{}, RestoreEnded{}});
  // Without its newline, "restored 1" could be the beginning of "restored 12", so the number
  // cannot be relied on. A stop in the middle of a write is expected and does not count as damage.
  journal::ReadJournal read = journal::read_journal(text + "restored 1");
  EXPECT_EQ(read.records, (std::vector<Record>{FilesRestored{}, RestoreEnded{}}));
  EXPECT_FALSE(read.damaged);
  // In turn: a number that is none, a missing field, two lines with a field too many, an unknown
  // word, an unknown restore kind, an install with an extra field, a name without its equals sign,
  // a cut escape, an escape that is not hex, and an empty line.
  for (const char* bad :
       {"restored x\n", "restored\n", "files 1\n", "what\n", "restore odd a b 0 0 -\n",
        "install a b 1 extra\n", "restore target a b 0 0 name\n", "install a%2 b 1\n",
        "install a%zz b 1\n", "\n"}) {
    // The valid line after the bad one would make three records if reading went on; two show that
    // it stopped.
    read = journal::read_journal(text + bad + "ended\n");
    EXPECT_TRUE(read.damaged) << bad;
    EXPECT_EQ(read.records.size(), 2u) << bad;
  }
  // A header of an unknown version, or none at all, throws instead of being reported as damage.
  EXPECT_THROW(journal::read_journal("Orvex journal 3\n"), Failure);
  EXPECT_THROW(journal::read_journal(""), Failure);
}

// The digest of the log texts the plans are made against.
const std::string old_log = "old log\n";
const std::string new_log = "new log\n";

// By default the commit announces no Temporary records before it and, with -1, covers no queued
// string. commit_of(new_log, 1, 6) announces one and covers the strings up to index 6.
Committed commit_of(const std::string& log, uint64_t temporaries = 0, Strref through = -1) {
  return {md5_hex(log), temporaries, through};
}

TEST(RecoveryPlans, AnInstallNotCommittedIsTakenBack) {
  InstallBegun install{"A.TP2", "a/bak", 2};
  // No commit matches the log, so planning starts at the first record. The FileRestored belongs to
  // no restore here and adds nothing to the step.
  RecoveryPlan plan = journal::plan_recovery({install, FileRestored{0}}, old_log);
  EXPECT_EQ(plan.steps, std::vector<journal::RecoveryStep>{UndoneInstall{install}});
  EXPECT_TRUE(plan.temporaries.empty());

  // A rollback begun for it takes its place, with the progress it made; its new files
  // never went into place.
  RestoreBegun rollback{RestoreKind::Rollback, "a.tp2", "a/bak", 2, 0, "x"};
  // The names differ in case and still mean the same component, so there is one step and not two.
  // Files 0 and 1 are done, so the restore goes on at 2.
  plan = journal::plan_recovery({install, rollback, FileRestored{0}, FileRestored{1}}, old_log);
  EXPECT_EQ(plan.steps, (std::vector<journal::RecoveryStep>{
                            ResumedRestore{rollback, {2, false}, false, false}}));
}

// The install's commit is written once its backups are on the disk and before its new
// files go into place: with that commit in the journal but not in the log, its files
// are put back from the backups, also by a rollback begun after it.
TEST(RecoveryPlans, AnInstallWhoseCommitDidNotReachTheLogIsPutBackFromItsBackups) {
  InstallBegun a2{"A.TP2", "a/bak", 2};
  InstallBegun b0{"B.TP2", "b/bak", 0};
  RestoreBegun inner{RestoreKind::Target, "C.TP2", "c/bak", 1, 0, std::nullopt};
  RestoreBegun rollback{RestoreKind::Rollback, "A.TP2", "a/bak", 2, 0, std::nullopt};
  // The steps keep the order of the records. The unmatched commit comes after A.TP2, whose files
  // may therefore be in place (true), but before B.TP2, which stays false. The inner restore has
  // ended, which its last flag tells.
  RecoveryPlan plan = journal::plan_recovery(
      {a2, inner, RestoreEnded{}, commit_of(new_log), b0}, old_log);
  EXPECT_EQ(plan.steps, (std::vector<journal::RecoveryStep>{
                            UndoneInstall{a2, true}, ResumedRestore{inner, {}, true},
                            UndoneInstall{b0, false}}));
  // The rollback replaces the install's step and takes over its mark that files may be in place.
  plan = journal::plan_recovery({a2, commit_of(new_log), rollback}, old_log);
  EXPECT_EQ(plan.steps,
            (std::vector<journal::RecoveryStep>{ResumedRestore{rollback, {}, false, true}}));
  // A step that changed the folder itself put the files in place before the commit.
  plan = journal::plan_recovery({b0, journal::FilesPlacing{}}, old_log);
  EXPECT_EQ(plan.steps, (std::vector<journal::RecoveryStep>{UndoneInstall{b0, true}}));

  // A journal of version 1 changed files in place: every install may have.
  EXPECT_TRUE(journal::read_journal(std::string(journal::header) + "\n").files_waited);
  EXPECT_FALSE(journal::read_journal("Orvex journal 1\n").files_waited);
  // The last argument is files_waited. The rollback is for A.TP2 and not for B.TP2, so it does not
  // replace the install and both remain as steps.
  plan = journal::plan_recovery({b0, rollback}, old_log, false);
  EXPECT_EQ(plan.steps, (std::vector<journal::RecoveryStep>{UndoneInstall{b0, true},
                                                            ResumedRestore{rollback, {}, false}}));
}

TEST(RecoveryPlans, OnlyWhatTheCommitOfTheLogOnDiskDoesNotCoverIsRedone) {
  RestoreBegun a1{RestoreKind::Temporary, "A.TP2", "a/bak", 1, 0, std::nullopt};
  RestoreBegun a0{RestoreKind::Target, "A.TP2", "a/bak", 0, 0, std::nullopt};
  InstallBegun b0{"B.TP2", "b/bak", 0};
  std::vector<Record> records{
      StringTables{"dialog.tlk", "dialogf.tlk"},
      StringQueued{5, {"five", "", "five", ""}},
      StringQueued{6, {"six", "", "six", ""}},
      commit_of(old_log, 0, 5),
      a1,
      FileRestored{0},
      FilesRestored{},
      RestoreEnded{},
      a0,
      FileRestored{0},
      Temporary{temporary_entry("A.TP2", 1), 2},
      commit_of(new_log, 1, 6),
      b0,
  };
  // The log on disk is the old one: the second commit did not happen.
  RecoveryPlan plan = journal::plan_recovery(records, old_log);
  // Planning starts after the first commit. A1 restored file 0, so its progress is 1, with all
  // files restored and the restore ended; A0 got equally far but without those two marks. String 5
  // is within the commit's range, while 6 was queued for the commit that did not happen.
  EXPECT_EQ(plan.steps, (std::vector<journal::RecoveryStep>{ResumedRestore{a1, {1, true}, true},
                                                            ResumedRestore{a0, {1, false}, false},
                                                            UndoneInstall{b0}}));
  EXPECT_TRUE(plan.temporaries.empty());
  EXPECT_EQ(plan.strings, (std::vector<StringQueued>{StringQueued{5, {"five", "", "five", ""}}}));
  EXPECT_EQ(plan.tables, (StringTables{"dialog.tlk", "dialogf.tlk"}));

  // The new log was saved: only B0 is left, with A1 temporarily uninstalled.
  plan = journal::plan_recovery(records, new_log);
  // A0 has no RestoreEnded, yet the second commit comes after it and so covers it.
  EXPECT_EQ(plan.steps, std::vector<journal::RecoveryStep>{UndoneInstall{b0}});
  EXPECT_EQ(plan.temporaries, (std::vector<Temporary>{Temporary{temporary_entry("A.TP2", 1), 2}}));
  EXPECT_EQ(plan.strings.size(), 2u);

  // A log that no commit wrote: everything is redone.
  plan = journal::plan_recovery(records, "another log\n");
  EXPECT_EQ(plan.steps.size(), 3u);
  // Strings count only through a matching commit, so none are kept here.
  EXPECT_TRUE(plan.strings.empty());
}

TEST(RecoveryPlans, ACommitWithoutItsTemporariesDoesNotCount) {
  // The digest matches, but the commit announces one Temporary record and the record before it is
  // another kind.
  RecoveryPlan plan = journal::plan_recovery({FilesRestored{}, commit_of(new_log, 1, -1)}, new_log);
  EXPECT_TRUE(plan.temporaries.empty());
  // Here three are announced and nothing precedes the commit, so counting back must not run past
  // the start of the list.
  plan = journal::plan_recovery({commit_of(new_log, 3, -1)}, new_log);
  EXPECT_TRUE(plan.temporaries.empty());
}

TEST(RecoveryPlans, ARestoreBegunAgainKeepsItsPlaceWithTheNewProgress) {
  RestoreBegun b0{RestoreKind::Temporary, "B.TP2", "b/bak", 0, 0, std::nullopt};
  InstallBegun c0{"C.TP2", "c/bak", 0};
  RestoreBegun c0_rollback{RestoreKind::Rollback, "C.TP2", "c/bak", 0, 0, std::nullopt};
  std::vector<Record> records{c0, b0, FileRestored{0},
                              // a recovery resumes both, then is stopped in turn
                              b0, FileRestored{0}, FileRestored{3}, c0_rollback};
  // The rollback was recorded last but stands first, in the place of C.TP2's install. B.TP2
  // appears once, and its highest restored index, 3, gives progress 4.
  RecoveryPlan plan = journal::plan_recovery(records, old_log);
  EXPECT_EQ(plan.steps,
            (std::vector<journal::RecoveryStep>{ResumedRestore{c0_rollback, {}, false, false},
                                                ResumedRestore{b0, {4, false}, false}}));
}

// A recovery stopped between beginning a restore again and noting its progress again:
// the files restored before stay restored (their copies may be gone).
TEST(RecoveryPlans, ARestoreBegunAgainNeverGoesBackBehindTheEarlierProgress) {
  RestoreBegun b0{RestoreKind::Temporary, "B.TP2", "b/bak", 0, 0, std::nullopt};
  RecoveryPlan plan =
      journal::plan_recovery({b0, FileRestored{0}, FileRestored{1}, FilesRestored{}, b0}, old_log);
  EXPECT_EQ(plan.steps,
            (std::vector<journal::RecoveryStep>{ResumedRestore{b0, {2, true}, false}}));
}

TEST(RecoveryPlans, ForEveryIndexTheLastStringBeforeTheCommitCounts) {
  std::vector<Record> records{StringQueued{3, {"first", "", "", ""}},
                              StringQueued{4, {"rolled back", "", "", ""}},
                              StringQueued{4, {"four", "", "", ""}},
                              StringQueued{5, {"after", "", "", ""}},
                              commit_of(new_log, 0, 4),
                              StringQueued{5, {"later", "", "", ""}}};
  // Index 4 was queued twice and the later text wins. The first text for 5 stands before the
  // commit but beyond its limit of 4, and the second comes after it, so 5 is left out.
  RecoveryPlan plan = journal::plan_recovery(records, new_log);
  EXPECT_EQ(plan.strings, (std::vector<StringQueued>{StringQueued{3, {"first", "", "", ""}},
                                                     StringQueued{4, {"four", "", "", ""}}}));
}

TEST(Md5, DigestsAreLowerCaseHex) {
  // Commits are matched to the log by comparing this text, so the case of the digits matters.
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("the game's own guard script\n"), "5eef5985f052cbb13104f1aee8799801");
}

class Committing : public test::RunStateTest {
 protected:
  void SetUp() override {
    RunStateTest::SetUp();
    // The journal's state outlives a single test, so it is cleared before and after each one.
    reset_journal();
  }
  void TearDown() override {
    reset_journal();
    RunStateTest::TearDown();
  }
  TempDir dir;
  // Must stay below dir, whose path it takes: members are built in the order of declaration and
  // destroyed in reverse. The log and the journal are written to the current folder.
  InDirectory here{dir.path()};
  Game game;
};

TEST_F(Committing, WithoutAJournalTheLogIsSavedWhenItChanges) {
  tp::installed_log() = {{"A.TP2", 0, 0, "a", LogStatus::Installed}};
  commit_log();
  EXPECT_EQ(dir.read("Orvex.log"), log_text(tp::installed_log()));
  dir.write("Orvex.log", "touched");
  // The log is compared with what was last saved and not with the file, so the changed file stays
  // until a save is forced with true.
  commit_log();
  EXPECT_EQ(dir.read("Orvex.log"), "touched");
  commit_log(true);
  EXPECT_EQ(dir.read("Orvex.log"), log_text(tp::installed_log()));
  EXPECT_FALSE(dir.exists("Orvex.journal"));
}

TEST_F(Committing, AJournalGetsTheStringsTheTemporariesAndTheCommitBeforeTheLog) {
  tp::state().male_table_out = "dialog.tlk";
  journal_install("a.tp2", "a/bak", 0);
  // The next new string gets this index, which comes back in the string line and as the last
  // number of the commit line.
  dc::state().next_strref = 7;
  resolve_string(game, StringRef{LiteralString{{"new", "", "new", ""}}});
  tp::installed_log() = {{"B.TP2", 0, 0, std::nullopt, LogStatus::Temporarily_Uninstalled},
                         {"A.TP2", 0, 0, "a", LogStatus::Installed}};
  commit_log();
  std::string log = log_text(tp::installed_log());
  EXPECT_EQ(dir.read("Orvex.log"), log);
  EXPECT_EQ(dir.read("Orvex.journal"),
            "Orvex journal 2\n"
            "install a.tp2 a/bak 0\n"
            "tables dialog.tlk -\n"
            "string 7 new - new -\n"
            "temporary B.TP2 0 0 - 0\n"
            "commit " +
                md5_hex(log) + " 1 7\n");
  // Nothing changed: no commit.
  commit_log();
  // The five are install, tables, string, temporary and commit; a second commit would add to them.
  EXPECT_EQ(journal::read_journal(dir.read("Orvex.journal")).records.size(), 5u);
  // The journal stays while a component is only temporarily uninstalled.
  finish_journal();
  EXPECT_TRUE(dir.exists("Orvex.journal"));
  // The first entry is B.TP2, the one temporarily uninstalled. With it gone nothing is left to
  // bring back, and the journal can be removed.
  tp::installed_log().erase(tp::installed_log().begin());
  finish_journal();
  EXPECT_FALSE(dir.exists("Orvex.journal"));
}

}  // namespace
}  // namespace orvex

// Whole-program runs of mods that copy and patch files, extend scripts and randomize:
// the console, the files written, the uninstall lists and the game folder after
// uninstalling, byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <sys/stat.h>

#include "support.h"
#include "support_game.h"
#include "support_scripts.h"
#include "tp_copy.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// The same first line as the program prints, needed wherever the whole output is compared.
std::string banner() { return "[" + orvex_binary() + "] Orvex version 139\n"; }

// The size is 8 + 12 = 20 bytes, so offsets 0 to 0x13 exist. The patches below write at 8, 0x0c
// and 0x10, and the failing one aims past the end on purpose.
const std::string item = "ITM V1  " + std::string(12, '\0');

// Every file of the folder by relative path, the ones named left out.
std::map<std::string, std::string> files_of(const TempDir& dir, const std::vector<std::string>& left_out) {
  // Links shape this map. The iterator does not enter linked folders, so a link back to the top
  // causes no endless walk. A link to a file counts as a regular file, and fs::relative resolves
  // it, so it is entered under the path of its target. A dangling link is skipped.
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    std::string relative = fs::relative(entry.path(), dir.path()).string();
    bool skipped = false;
    // The names are compared as prefixes, not as whole paths. "mymod/" leaves out the mod's folder
    // but keeps mymod.tp2, while "a/b/mymod" leaves out both.
    for (const std::string& prefix : left_out) skipped = skipped || relative.rfind(prefix, 0) == 0;
    if (!skipped) out[relative] = test::read_bytes(entry.path().string());
  }
  return out;
}

// Gives each test a fresh game with three identical items in its archive and two strings in its
// table. As override starts empty, a file found there later was put there by the test or by the
// run.
class CopyRun : public testing::Test {
 protected:
  void SetUp() override {
    test::write_script_game(dir_.path(), test::ids_fixture("bg"),
                                    {{"AITEM", "ITM", item}, {"BRAVO", "ITM", item}, {"CHARLIE", "ITM", item}},
                                    {"zero", "one"});
    dir_.make_dir("override");
    dir_.make_dir("mymod/backup");
  }

  // The default answer is one line end, for the prompt to press ENTER that closes an installation.
  // Tests that install without --yes pass their own answers.
  RunResult run(const std::vector<std::string>& args, const std::string& answers = "\n") {
    RunOptions options;
    options.args = args;
    options.stdin_text = answers;
    return run_orvex(dir_, options);
  }

  TempDir dir_;
};

TEST_F(CopyRun, CopiesPatchesAndUninstalls) {
  dir_.write("mymod/new.itm", item);
  // Each action covers another way a copy can end: written with a new string, written with
  // patches, held back by a condition, held back because nothing changed, and written without a
  // backup.
  dir_.write("mymod.tp2",
             "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
             "BEGIN ~Items~\n"
             "COPY ~mymod/new.itm~ ~override~\n"
             "  SAY NAME1 ~A new item~\n"
             "COPY_EXISTING ~aitem.itm~ ~override~\n"
             "  READ_LONG 0x08 name\n"
             "  WRITE_LONG 0x0c ~%name%~ + 1\n"
             "  WRITE_ASCII 0x10 ~AB~\n"
             "COPY_EXISTING ~aitem.itm~ ~override/skipped.itm~\n"
             "  IF ~not in it~\n"
             "COPY_EXISTING ~bravo.itm~ ~override~ ~charlie.itm~ ~override~\n"
             "  WRITE_ASCII 0 ~ITM~\n"
             "  BUT_ONLY_IF_IT_CHANGES\n"
             "COPY + ~mymod/new.itm~ ~override/kept.itm~\n");
  // Taken after the mod was written and before the run, so that it shows the state uninstalling
  // must return to.
  const auto before = files_of(dir_, {"mymod/", "Orvex.log"});
  RunResult r = run({"--yes", "--tlkout", "dialog.tlk", "mymod.tp2"});
  EXPECT_EQ(r.status, 0);
  // Without a debug log the messages meant for it are printed.
  EXPECT_EQ(r.out, banner() +
                       "[./chitin.key] 1 BIFFs, 16 resources\n"
                       "[./dialog.tlk] 2 string entries\n"
                       "[dialog.tlk] claims to be writeable.\n"
                       "[dialog.tlk] claims to be a regular file.\n"
                       "WARNING: parsing log [Orvex.log]: Orvex.log: No such file or directory\n"
                       "[mymod.tp2] parsed\n"
                       "\nInstalling [Items]\n"
                       "Copying 1 file(s) ...\n"
                       "Copying 1 file(s) ...\n"
                       "[./data/scripts.bif] 3745 bytes, 16 files, 0 tilesets\n"
                       "Copying 1 file(s) ...\n"
                       "Copying 2 file(s) ...\n"
                       "Copying 1 file(s) ...\n"
                       "\n\n"
                       "10 characters, 1 entries added to DIALOG.TLK\n"
                       "[dialog.tlk] created, 3 string entries\n"
                       "\nSUCCESSFULLY INSTALLED [Items]\n"
                       "\nPress ENTER to exit.\n");
  std::string new_item = item;
  // The table had entries 0 and 1, so the new name becomes string 2, stored at offset 8 with the
  // lowest byte first.
  new_item.replace(8, 4, std::string("\2\0\0\0", 4));
  EXPECT_EQ(dir_.read("override/new.itm"), new_item);
  std::string patched = item;
  // The item holds zero at offset 8, which READ_LONG puts into name, so 0 + 1 = 1 is written at
  // offset 12.
  patched.replace(12, 4, std::string("\1\0\0\0", 4)).replace(0x10, 2, "AB");
  EXPECT_EQ(dir_.read("override/aitem.itm"), patched);
  EXPECT_FALSE(dir_.exists("override/skipped.itm"));
  // The patch writes ITM over the ITM already there, so the bytes are unchanged and
  // BUT_ONLY_IF_IT_CHANGES prevents the copy.
  EXPECT_FALSE(dir_.exists("override/bravo.itm"));
  EXPECT_EQ(dir_.read("override/kept.itm"), item);
  // The list names just the files that uninstalling must undo. The copy made with COPY + is
  // missing from it, and so are the copies that were held back.
  EXPECT_EQ(dir_.read("mymod/backup/0/UNINSTALL.0"), "override/new.itm\noverride/aitem.itm\n");

  RunResult u = run({"--uninstall", "mymod.tp2"});
  EXPECT_EQ(u.status, 0) << u.out;
  auto after = files_of(dir_, {"mymod/", "Orvex.log", "dialog.tlk"});
  EXPECT_EQ(after.erase("override/kept.itm"), 1u);  // written without backup: it stays
  // The string table is taken out on both sides, so the comparison covers the other files of the
  // game. Since mymod.tp2 is still in the map, a changed installer would be noticed too.
  auto expected = before;
  expected.erase("dialog.tlk");
  EXPECT_EQ(after, expected);
}

TEST_F(CopyRun, TheVersionIsLoggedAndTheFirstReadmeThatExistsNamed) {
  dir_.write("mymod/readme2.txt", "read me");
  // The first readme is missing and the second exists, so the search must go on after a miss and
  // stop at the first hit.
  dir_.write("mymod.tp2",
             "BACKUP ~mymod/backup~ AUTHOR ~me~ VERSION ~v5~\n"
             "README ~mymod/readme1.txt~ ~mymod/readme2.txt~ ~mymod/readme3.txt~\n"
             "BEGIN ~Nothing~\n");
  RunResult r = run({"--yes", "--log", "run.debug", "mymod.tp2"});
  // With a debug log the loading and parsing lines no longer reach the console. The version line
  // is looked for in the log instead.
  EXPECT_EQ(r.out, banner() + "The readme of this mod is [mymod/readme2.txt]\n"
                               "\nInstalling [Nothing]\n\n\n"
                               "\nSUCCESSFULLY INSTALLED [Nothing]\n\nPress ENTER to exit.\n");
  EXPECT_THAT(dir_.read("run.debug"), HasSubstr("[mymod.tp2] version [v5]\n"));
}

TEST_F(CopyRun, TheTimingsShowTheCopiesWithTheirBackupsAndWrites) {
  // A file must already be in override, or the copy would have nothing to back up and that timing
  // would have no cause to appear.
  dir_.write("override/aitem.itm", "OLD");
  dir_.write("mymod.tp2",
             "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
             "BEGIN ~Copy~\n"
             "COPY_EXISTING ~aitem.itm~ ~override~\n");
  RunResult r = run({"--yes", "--log", "run.debug", "mymod.tp2"});
  EXPECT_EQ(r.status, 0);
  const std::string log = dir_.read("run.debug");
  // The deeper indentation of the two lines checked next shows that backups and writes are counted
  // as parts of the copying.
  EXPECT_THAT(log, HasSubstr("\n  copying files "));
  EXPECT_THAT(log, HasSubstr("\n    backing up files "));
  EXPECT_THAT(log, HasSubstr("\n    writing files "));
}

TEST_F(CopyRun, AFailedPatchRollsTheComponentBack) {
  // The first COPY replaces this file before the second action fails, so the rollback has
  // something real to restore.
  dir_.write("override/aitem.itm", "OLD");
  dir_.write("mymod/new.itm", item);
  dir_.write("mymod.tp2",
             "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
             "BEGIN ~Broken~\n"
             "COPY ~mymod/new.itm~ ~override/aitem.itm~\n"
             "COPY_EXISTING ~bravo.itm~ ~override~\n"
             "  WRITE_LONG 0x1c 0\n");
  // Offset 0x1c is 28, beyond the 20 bytes of the item, so the patch fails. The messages must come
  // in this order: failure, rollback, restored file.
  RunResult r = run({"--yes", "mymod.tp2"});
  EXPECT_THAT(r.out,
              HasSubstr("Copying 1 file(s) ...\n"
                        "[override/aitem.itm] backed up to [mymod/backup/0/aitem.itm]\n"
                        "Copying 1 file(s) ...\n"
                        "[./data/scripts.bif] 3745 bytes, 16 files, 0 tilesets\n"
                        "ERROR: [bravo.itm] -> [override] Patching Failed (COPY) (WRITE_LONG at 0x1c "
                        "(4 bytes) is outside the 20-byte file [bravo.itm])\n"
                        "\nERROR Installing [Broken], rolling back to previous state\n"
                        "Will uninstall 1 files for [mymod.tp2] component 0.\n"
                        "  Restoring backed-up [mymod/backup/0/aitem.itm]\n"
                        "Uninstalled    1 files for [mymod.tp2] component 0.\n"));
  EXPECT_THAT(r.out, HasSubstr("ERROR: WRITE_LONG at 0x1c (4 bytes) is outside the 20-byte file [bravo.itm]\n"));
  EXPECT_EQ(dir_.read("override/aitem.itm"), "OLD");
  // The patch fails before its result is written, so not even an unpatched copy may appear.
  EXPECT_FALSE(dir_.exists("override/bravo.itm"));
}

// Installing adds the owner's write permission where it is missing and keeps the rest
// of a replaced file's mode; a new file gets 0666 less the umask; uninstalling and
// rolling back put the modes back.
TEST_F(CopyRun, ModesAreKeptAndPutBack) {
  ::umask(027);
  dir_.write("mymod/new.itm", item);
  dir_.write("override/ro.itm", "old");
  dir_.write("override/shared.itm", "old");
  // The modes are set explicitly after writing, so the umask has no part in them. 0444 lacks the
  // owner's write permission and 0606 has it, which gives one file for each branch of the rule.
  fs::permissions(dir_.file("override/ro.itm"), fs::perms(0444));
  fs::permissions(dir_.file("override/shared.itm"), fs::perms(0606));
  dir_.write("mymod.tp2",
             "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
             "BEGIN ~Items~\n"
             "COPY ~mymod/new.itm~ ~override/ro.itm~\n"
             "COPY ~mymod/new.itm~ ~override/shared.itm~\n"
             "COPY ~mymod/new.itm~ ~override/fresh.itm~\n"
             "BEGIN ~Failing~\n"
             "COPY ~mymod/new.itm~ ~override/ro.itm~\n"
             "FAIL ~no~\n");
  auto mode = [&](const std::string& file) {
    // The mask keeps the permission bits together with the set-id and sticky bits, so a stray
    // special bit would fail the comparison as well.
    return static_cast<unsigned>(fs::status(dir_.file(file)).permissions()) & 07777;
  };
  // One answer is read for each component: the first is installed and the failing one declined.
  run({"--tlkout", "dialog.tlk", "mymod.tp2"}, "Y\nN\n");
  EXPECT_EQ(mode("override/ro.itm"), 0644u);
  EXPECT_EQ(mode("override/shared.itm"), 0606u);
  // 0666 without the bits of 027 leaves 0640.
  EXPECT_EQ(mode("override/fresh.itm"), 0640u);
  // Now the first component is uninstalled and the failing one installed. That one copies over
  // ro.itm again before FAIL, so the checks below cover both uninstalling and rolling back.
  run({"--tlkout", "dialog.tlk", "mymod.tp2"}, "U\nY\n");
  EXPECT_EQ(mode("override/ro.itm"), 0444u);
  EXPECT_EQ(dir_.read("override/ro.itm"), "old");
  EXPECT_EQ(mode("override/shared.itm"), 0606u);
  EXPECT_FALSE(dir_.exists("override/fresh.itm"));
}

// A game two folders down a temporary folder, so that "../../x" names a file of the
// temporary folder.
class OutsideTargets : public testing::Test {
 protected:
  void SetUp() override {
    test::write_script_game(outer_.file("a/b"), test::ids_fixture("bg"),
                                    {{"AITEM", "ITM", item}}, {"zero", "one"});
    outer_.make_dir("a/b/override");
    outer_.make_dir("a/b/mymod/backup");
    outer_.write("a/b/mymod/a.txt", "from the mod");
    // This file lies outside the game and is the usual goal of the escaping paths. Its content
    // tells whether one of them got through.
    outer_.write("x", "outside");
  }

  // Puts a harmless copy before the tested action. When the action is refused, that copy has
  // already been made, so an unchanged folder proves that the whole component was rolled back.
  RunResult install(const std::string& action, std::vector<std::string> options = {}) {
    outer_.write("a/b/mymod.tp2", "BACKUP ~mymod/backup~ AUTHOR ~me~\nBEGIN ~Out~\n"
                                  "COPY ~mymod/a.txt~ ~override/a.txt~\n" + action + "\n");
    RunOptions run;
    run.args = std::move(options);
    for (const char* arg : {"--tlkout", "dialog.tlk", "mymod.tp2"}) run.args.push_back(arg);
    run.stdin_text = "Y\n";
    // The program starts inside the game, so ../../x leads from a/b up to x in the temporary
    // folder.
    run.cwd = "a/b";
    return run_orvex(outer_, run);
  }

  TempDir outer_;
};

TEST_F(OutsideTargets, EveryTargetOutsideTheGameIsRefusedAndTheComponentRolledBack) {
  struct Case {
    std::string action;
    std::string shown;  // the target as the message names it
  };
  // The ways out are relative paths, one through a folder name in capitals, an absolute path,
  // backslashes as separators, and links to a file, to nothing and to a folder. MKDIR must obey
  // the same rule as the copies. The message repeats the target as the mod spelled it.
  const std::vector<Case> cases = {
      {"COPY ~mymod/a.txt~ ~../../x~", "../../x"},
      {"COPY ~mymod/a.txt~ ~OVERRIDE/../../../x~", "OVERRIDE/../../../x"},
      {"COPY ~mymod/a.txt~ ~" + outer_.file("x") + "~", outer_.file("x")},
      {"COPY_EXISTING ~aitem.itm~ ~..\\..\\x~", "..\\..\\x"},
      {"COPY ~mymod/a.txt~ ~override/link.txt~", "override/link.txt"},
      {"COPY ~mymod/a.txt~ ~override/dangling.txt~", "override/dangling.txt"},
      {"COPY ~mymod/a.txt~ ~override/up/x~", "override/up/x"},
      {"MKDIR ~../../made~", "../../made"},
  };
  fs::create_symlink(outer_.file("x"), outer_.file("a/b/override/link.txt"));
  // The target does not exist, so a check that looks only at existing files would miss it, and
  // writing through the link would create the file outside.
  fs::create_symlink(outer_.file("new"), outer_.file("a/b/override/dangling.txt"));
  fs::create_directory_symlink(outer_.file("."), outer_.file("a/b/override/up"));
  // Taken after the links were made. The mod's folder and installer are left out, since each call
  // of install rewrites mymod.tp2.
  const auto before = files_of(outer_, {"a/b/mymod", "a/b/Orvex.log"});
  for (const Case& c : cases) {
    RunResult r = install(c.action);
    EXPECT_EQ(r.status, 1) << c.action;
    EXPECT_THAT(r.out, HasSubstr("ERROR: [" + c.shown + "] is outside the game folder\n"))
        << c.action;
    EXPECT_THAT(r.out, HasSubstr("\nERROR Installing [Out], rolling back to previous state\n"))
        << c.action;
    EXPECT_EQ(files_of(outer_, {"a/b/mymod", "a/b/Orvex.log"}), before) << c.action;
    // A folder does not show in files_of, which lists regular files, so the result of MKDIR needs
    // a check of its own.
    EXPECT_FALSE(outer_.exists("made")) << c.action;
    EXPECT_FALSE(outer_.exists("new")) << c.action;
  }
}

TEST_F(OutsideTargets, ALinkInsideTheGameIsWrittenThroughAndTheOptionAllowsOutside) {
  outer_.write("a/b/real.txt", "inside");
  // A relative link is resolved from the folder it lies in, so from override it leads to
  // a/b/real.txt, still inside the game.
  fs::create_symlink("../real.txt", outer_.file("a/b/override/inside.txt"));
  EXPECT_EQ(install("COPY ~mymod/a.txt~ ~override/inside.txt~").status, 0);
  EXPECT_EQ(outer_.read("a/b/real.txt"), "from the mod");
  // The copy must change the file behind the link and not put a plain file in the link's place.
  EXPECT_TRUE(fs::is_symlink(outer_.file("a/b/override/inside.txt")));

  // The same action is refused in the test above, so the option alone makes the difference.
  RunResult r = install("COPY ~mymod/a.txt~ ~../../x~", {"--allow-outside"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(outer_.read("x"), "from the mod");
}

TEST_F(CopyRun, ExtendBottomAppendsACompiledScript) {
  dir_.write("mymod/old.baf", "IF\n  True()\nTHEN\n  RESPONSE #100\n    SmallWait(1)\nEND\n");
  dir_.write("mymod/add.baf", "IF\n  See([PC])\nTHEN\n  RESPONSE #100\n    SmallWait(2)\nEND\n");
  // Both blocks in one source, compiled by the same program, give the exact bytes that extending
  // old with add must produce.
  dir_.write("mymod/both.baf", dir_.read("mymod/old.baf") + dir_.read("mymod/add.baf"));
  // An ASSERT, because the steps below copy and compare the compiled files and mean nothing
  // without them.
  ASSERT_EQ(run({"--out", "mymod", "mymod/old.baf", "mymod/both.baf"}).status, 0);
  fs::copy_file(dir_.file("mymod/old.bcs"), dir_.file("override/ascript.bcs"));
  dir_.write("mymod.tp2",
             "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
             "BEGIN ~Script~\n"
             "EXTEND_BOTTOM ~ascript.bcs~ ~mymod/add.baf~\n");
  RunResult r = run({"--yes", "mymod.tp2"});
  EXPECT_THAT(r.out, HasSubstr("\nInstalling [Script]\nExtending game scripts ...\n"));
  EXPECT_EQ(dir_.read("override/ascript.bcs"), dir_.read("mymod/both.bcs"));
  // The backup must hold the script as it was before the extension, because uninstalling puts it
  // back.
  EXPECT_EQ(dir_.read("mymod/backup/0/ascript.bcs"), dir_.read("mymod/old.bcs"));
  run({"--uninstall", "mymod.tp2"});
  EXPECT_EQ(dir_.read("override/ascript.bcs"), dir_.read("mymod/old.bcs"));
}

TEST_F(CopyRun, ASeedGivesTheSamePermutationInEveryRun) {
  dir_.write("mymod.tp2",
             "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
             "BEGIN ~Random~\n"
             "RANDOM_SEED 7\n"
             "COPY_RANDOM ~aitem.itm~ ~bravo.itm~ ~charlie.itm~\n"
             "  WRITE_ASCII 0x10 ~R~\n");
  // The order must match that of COPY_RANDOM, since the permutation works with positions in this
  // list.
  const std::vector<std::string> names = {"aitem.itm", "bravo.itm", "charlie.itm"};
  // The expected order comes from the program's own generator, called in the test process. It has
  // to be seeded directly before the draw, with the same 7 as in the installer. The file at
  // position i goes to the name at position order[i].
  random_seed(7);
  const std::vector<size_t> order = copy::random_permutation(3);
  for (int pass = 0; pass < 2; ++pass) {
    RunResult r = run({"--yes", "--log", "run.debug", "mymod.tp2"});
    EXPECT_THAT(r.out, HasSubstr("Randomizing 3 file(s) ...\n"));
    const std::string log = dir_.read("run.debug");
    for (size_t i = 0; i < 3; ++i)
      EXPECT_THAT(log, HasSubstr("Copied [" + names[i] + "] to [override/" + names[order[i]] + "]\n"));
    // Uninstalling clears the copies, so the second pass starts from the archive's items again and
    // a repeated order can come only from the seed.
    run({"--uninstall", "mymod.tp2"});
  }
}

}  // namespace
}  // namespace orvex::test

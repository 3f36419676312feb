// Whole-program runs of a mod of the later language that moves, deletes, creates and
// appends to files, takes resources out of the index, builds an archive, runs
// commands and copies only what exists: the files after installing, and the game
// folder after uninstalling, byte for byte as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.h"
#include "support_game.h"
#include "support_install.h"
#include "support_scripts.h"

namespace orvex::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// Builds a game folder with files to delete, move and patch, runs small mods against it and
// compares the results byte for byte. install() records the folder in before_ after writing the
// mod and before running it, and the tests that use it compare that record with the folder after
// an uninstall or a rollback. The index test answers the program's questions over two runs instead
// and checks single files. This item is 8 + 24 = 32 bytes and serves both indexed resources and a
// loose file.
const std::string item = "ITM V1  " + std::string(24, 'i');

// GoogleTest constructs a new fixture for each test, so every test gets its own folder and no
// mod's changes carry over.
class FileActions : public testing::Test {
 protected:
  void SetUp() override {
    // Neither resource gets a file in override, so once BRAVO leaves the index a mod cannot find
    // it there instead.
    write_script_game(dir_.path(), ids_fixture("bg"), {{"AITEM", "ITM", item}, {"BRAVO", "ITM", item}},
                      {"zero", "one"});
    // The mods name this file and moved.ITM in a different case, and this one with a backslash as
    // well, so they are found only if names are matched regardless of both.
    dir_.write("override/Old.itm", "a game file to delete");
    dir_.write("override/moved.ITM", "a game file to move");
    dir_.write("override/zzloose.itm", item);
    dir_.write("override/gone/a.txt", "one file of a folder");
    dir_.write("override/gone/deeper/b.txt", "another");
    dir_.write("notes.txt", "first\nsecond\n");
    dir_.make_dir("mymod/backup");
    dir_.write("mymod/biff/NEW1.ITM", "ITM V1  new one");
    dir_.write("mymod/biff/skip.txt", "not matched");
    dir_.write("mymod/tail.baf", "IF True() THEN RESPONSE #100 NoAction() END\n");
  }

  RunResult run(const std::vector<std::string>& args) {
    RunOptions options;
    options.args = args;
    // One empty line is all the input, so a run started here cannot answer questions about
    // components: install() passes --yes, and the index test builds its own options.
    options.stdin_text = "\n";
    return run_orvex(dir_, options);
  }
  // Writes the mod and installs it with --yes, noting the game folder as it was.
  RunResult install(const std::string& tp2) {
    // The mod lies beside its folder, not in it, so game_files() includes it. It must be written
    // before the record is taken, or it would count as a difference later.
    dir_.write("mymod.tp2", tp2);
    before_ = game_files();
    return run({"--yes", "mymod.tp2"});
  }
  // Leaves out what an uninstall need not restore: the mod's own folder, where the backup is kept
  // and a command leaves at_now.txt, and the log.
  FolderFiles game_files() const { return folder_files(dir_.path(), {"mymod/", "Orvex.log"}); }

  TempDir dir_;
  // Filled by install() only; a test that starts its runs another way has nothing to compare with
  // here.
  FolderFiles before_;
};

TEST_F(FileActions, InstallChangesTheFolderAndUninstallPutsItBackByteForByte) {
  // Later actions depend on earlier ones. NEW1.ITM can be copied as an existing resource only
  // after MAKE_BIFF has indexed it, and unpacked.itm is made from packed.itm. The first AT_NOW
  // stores the exit code 3 in status, and the second runs only if that value arrived.
  RunResult r = install(
             "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
             "BEGIN ~Files~\n"
             "OUTER_SPRINT where ~override~\n"
             "DELETE ~OVERRIDE\\old.itm~ ~override/gone~\n"
             "MOVE ~%where%/Moved.itm~ ~override/renamed.itm~\n"
             "CREATE spl ~newspl~ WRITE_LONG 0x34 7\n"
             "APPEND_OUTER ~notes.txt~ ~third~\n"
             "DISABLE_FROM_KEY ~bravo.itm~\n"
             "MAKE_BIFF ~mymodb~ BEGIN ~mymod/biff~ ~^.*\\.itm$~ END\n"
             "COPY_EXISTING ~new1.itm~ ~override/frombiff.itm~\n"
             "COPY_EXISTING_REGEXP GLOB ~^zz.*\\.itm$~ ~override~ WRITE_ASCII 0x10 ~G~\n"
             "COPY_EXISTING ~missing.itm~ ~override~ IF_EXISTS\n"
             "COPY_EXISTING ~aitem.itm~ ~override/packed.itm~\n"
             "  COMPRESS_REPLACE_FILE 0 BUFFER_LENGTH 9\n"
             "  INSERT_BYTES 0 4 WRITE_LONG 0 SOURCE_SIZE\n"
             "COPY_EXISTING ~packed.itm~ ~override/unpacked.itm~\n"
             "  READ_LONG 0 size DECOMPRESS_REPLACE_FILE 4 (BUFFER_LENGTH - 4) size\n"
             "COPY ~mymod/tail.baf~ ~override/joined.baf~ APPEND_FILE TEXT ~mymod/tail.baf~\n"
             "AT_NOW status ~exit 3~\n"
             "ACTION_IF status = 3 BEGIN AT_NOW ~echo ran > mymod/at_now.txt~ END\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("\nSUCCESSFULLY INSTALLED [Files]\n"));

  EXPECT_FALSE(dir_.exists("override/Old.itm"));
  EXPECT_FALSE(dir_.exists("override/gone/a.txt"));
  EXPECT_FALSE(dir_.exists("override/gone/deeper/b.txt"));
  EXPECT_FALSE(dir_.exists("override/moved.ITM"));
  EXPECT_EQ(dir_.read("override/renamed.itm"), "a game file to move");
  // A created spell is a bare header of 8 + 0x6a = 0x72 bytes. The fields at 0x64 and 0x6a both
  // hold 0x72, the end of the file, and the 7 at 0x34 comes from the mod's WRITE_LONG.
  std::string spell = "SPL V1  " + std::string(0x6a, '\0');
  spell.replace(0x34, 4, le32(7)).replace(0x64, 4, le32(0x72)).replace(0x6a, 4, le32(0x72));
  EXPECT_EQ(dir_.read("override/newspl.spl"), spell);
  // Appending one line turns the LF endings of the lines already there into CR LF too.
  EXPECT_EQ(dir_.read("notes.txt"), "first\r\nsecond\r\nthird\r\n");
  const std::string key = dir_.read("chitin.key");
  EXPECT_EQ(key.find("BRAVO"), std::string::npos);
  EXPECT_NE(key.find("data\\mymodb.bif"), std::string::npos);
  EXPECT_NE(key.find("NEW1"), std::string::npos);
  EXPECT_THAT(dir_.read("data/mymodb.bif"), HasSubstr("ITM V1  new one"));
  EXPECT_THAT(dir_.read("data/mymodb.bif"), Not(HasSubstr("not matched")));
  EXPECT_EQ(dir_.read("override/frombiff.itm"), "ITM V1  new one");
  // zzloose.itm is not in the index, so GLOB must find it in override. Offset 0x10 is 16, past the
  // 8-byte signature, so one of the i's becomes G.
  std::string loose = item;
  loose.replace(0x10, 1, "G");
  EXPECT_EQ(dir_.read("override/zzloose.itm"), loose);
  EXPECT_FALSE(dir_.exists("override/missing.itm"));
  // packed.itm is the original size, 32, in 4 bytes followed by the compressed data. Unpacking
  // reads that size, then expands the BUFFER_LENGTH - 4 bytes from offset 4, and must give the
  // item back exactly.
  EXPECT_EQ(dir_.read("override/unpacked.itm"), item);
  EXPECT_NE(dir_.read("override/packed.itm"), item);
  EXPECT_EQ(dir_.read("override/joined.baf"),
            "IF True() THEN RESPONSE #100 NoAction() END\n"
            "IF True() THEN RESPONSE #100 NoAction() END\n");
  EXPECT_EQ(dir_.read("mymod/at_now.txt"), "ran\n");

  RunResult u = run({"--uninstall", "mymod.tp2"});
  ASSERT_EQ(u.status, 0) << u.out;
  EXPECT_EQ(folder_difference(before_, game_files()), "");
}

// Uninstalling a component that changed the index puts the old index back for the
// rest of the run: a later component of the same run reads what it lists again.
TEST_F(FileActions, TheRunReadsTheIndexThatUninstallingPutBack) {
  dir_.write("mymod.tp2",
             "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
             "BEGIN ~Index~\n"
             "DISABLE_FROM_KEY ~bravo.itm~\n"
             "MAKE_BIFF ~mymodb~ BEGIN ~mymod/biff~ ~^.*\\.itm$~ END\n"
             "BEGIN ~Reads~\n"
             "COPY_EXISTING ~bravo.itm~ ~override/bravo_copy.itm~\n");
  RunOptions first;
  first.args = {"mymod.tp2"};
  // Without --yes each component is asked about: Y installs Index, N skips Reads, so BRAVO is out
  // of the index when this run ends.
  first.stdin_text = "Y\nN\n";
  ASSERT_EQ(run_orvex(dir_, first).status, 0);
  EXPECT_TRUE(dir_.exists("data/mymodb.bif"));
  RunOptions second;
  second.args = {"mymod.tp2"};
  // U uninstalls Index and Y installs Reads in the same run. If the program kept the index it
  // loaded at the start, bravo.itm would not be found and the copy would fail.
  second.stdin_text = "U\nY\n";
  RunResult r = run_orvex(dir_, second);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir_.read("override/bravo_copy.itm"), item);
  EXPECT_FALSE(dir_.exists("data/mymodb.bif"));
}

// A Windows program stops the component, which is rolled back; the mods' Linux
// commands run.
TEST_F(FileActions, AWindowsProgramStopsTheComponentWithItsCommand) {
  // The DELETE comes first so that there is a change to roll back when the command is refused. No
  // install.bat exists in the folder, so the refusal rests on the command's text alone.
  RunResult r = install(
      "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
      "BEGIN ~Audio~\n"
      "DELETE ~override/old.itm~\n"
      "AT_NOW ~mymod\\audio\\install.bat~\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("ERROR: [mymod/audio/install.bat] runs a Windows program, which "
                               "Orvex does not run\n"));
  EXPECT_THAT(r.out, HasSubstr("\nERROR Installing [Audio], rolling back to previous state\n"));
  // No uninstall is run here: the failed install must itself have put old.itm back.
  EXPECT_EQ(folder_difference(before_, game_files()), "");
}

}  // namespace
}  // namespace orvex::test

// The file actions and whole-file patches of the later language on small game
// folders: what each writes, what it lists for uninstall, and how it fails; and the
// lines of real mods that show each form.
#include "tp_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "dc.h"
#include "key.h"
#include "support.h"
#include "support_corpus.h"
#include "support_game.h"
#include "support_scripts.h"
#include "support_state.h"
#include "tp_lang.h"
#include "var.h"

namespace orvex {
namespace {

using testing::HasSubstr;

const std::string item = "ITM V1  " + std::string(24, 'i');

// A game folder with AITEM.ITM and BRAVO.ITM in its archive; the actions of a TP2
// text's first component run in it with the backup of component 0 started, as the
// engine runs them for a mod in mod/.
class TpFilesTest : public testing::Test {
 protected:
  // The order matters: run state is cleared first, the game is written through the temporary
  // folder's full path, and only after chdir do the relative paths of the override folder, the
  // backup and the loaded game mean that folder.
  void SetUp() override {
    test::reset_run_state();
    lang::reset();
    clear_inlined_files();
    // With a null buffer getcwd allocates the string itself, so TearDown must release it with free
    // and not delete.
    old_dir_ = ::getcwd(nullptr, 0);
    test::write_script_game(dir_.path(), test::ids_fixture("bg"),
                            {{"AITEM", "ITM", item}, {"BRAVO", "ITM", item}}, {"zero"});
    // FAIL is fatal and returns from SetUp, and gtest then skips the test body, so no action runs
    // in the folder the tests were started from.
    if (::chdir(dir_.path().c_str()) != 0) FAIL() << "chdir";
    arch::reset_listing_cache();
    dir_.make_dir("override");
    dir_.make_dir("mod/backup");
    mute_console(true);
    game_ = std::make_unique<Game>(test::load_script_game("."));
    mute_console(false);
  }
  // gtest calls this even when SetUp failed or threw, so it also turns the console back on if
  // loading the game threw between the two mute_console calls.
  void TearDown() override {
    clear_backup_dir();
    mute_console(false);
    clear_inlined_files();
    lang::reset();
    // ADD_FAILURE only records the failure and goes on; a fatal FAIL would return here and skip
    // the free and the last reset of the run state.
    if (::chdir(old_dir_) != 0) ADD_FAILURE() << "chdir back";
    std::free(old_dir_);
    test::reset_run_state();
  }

  // Runs the actions as component 0 of a later TP2; returns what was printed.
  std::string run(const std::string& actions) {
    // The text is parsed before stdout is captured, so a parse error leaves no capture open. The
    // given actions follow OUTER_SET later = 1 in the same component, so that action also runs,
    // first, in every call.
    ContextScope context("mod/setup-mod.tp2");
    tp_ = dparser::parse_tp2_text("BACKUP ~mod/backup~ AUTHOR ~a~ BEGIN ~c~ OUTER_SET later = 1 " +
                                      actions,
                                  dc::text_hooks());
    // Component 0 of this folder is what puts the copies and the UNINSTALL.0 list under
    // mod/backup/0, where the assertions read them.
    set_backup_dir("mod/backup", 0);
    testing::internal::CaptureStdout();
    try {
      TpRun run{*game_, callbacks_, "mod/setup-mod.tp2", tp_, std::nullopt, 0, interactive_};
      start_later_run(run);
      // An action that throws ends the loop, so the later actions do not run and
      // put_pending_files_in_place is not reached.
      for (const TpAction& a : tp_.components.at(0).actions) run_action(run, a);
      // The component's files go into place, as its commit puts them.
      put_pending_files_in_place();
    } catch (...) {
      // A failed component leaves no pending files for the next run. The capture has to end here
      // too, since gtest allows one stdout capture at a time and a test may call failure several
      // times in a row.
      discard_pending_files();
      testing::internal::GetCapturedStdout();
      throw;
    }
    return testing::internal::GetCapturedStdout();
  }
  // Gives the message of the exception that ended the run; what was printed before it is dropped.
  // The text "no failure" makes an action that unexpectedly succeeds show up as a readable
  // mismatch.
  std::string failure(const std::string& actions) {
    try {
      run(actions);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }
  // The list has one path on each line, with a slash between folders, in the order in which the
  // actions first touched the files.
  std::string uninstall_list() { return dir_.read("mod/backup/0/UNINSTALL.0"); }
  // Variables outlive the run, so a test can read them after run returns. The "<unset>" text tells
  // a variable that was never set from one that holds an empty string.
  static std::string var(const std::string& name) { return find_var(name).value_or("<unset>"); }

  // Declared first and so destroyed last: the folder outlives the game loaded from it.
  test::TempDir dir_;
  char* old_dir_ = nullptr;
  std::unique_ptr<Game> game_;
  EngineCallbacks callbacks_;
  TpFile tp_;
  // Read when run builds its TpRun, so a test has to change it before it calls run.
  bool interactive_ = true;
};

// ---- MOVE and DELETE ----------------------------------------------------------------------

TEST_F(TpFilesTest, MoveRenamesIntoAFolderOrToANameAndListsBothPaths) {
  dir_.write("override/A.itm", "a");
  dir_.write("override/b.itm", "b");
  dir_.write("override/old.itm", "replaced");
  dir_.make_dir("mod/into");
  // The first target is an existing folder, so the file keeps its disk name in it: a.ITM in the
  // action becomes mod/into/A.itm. The second target is a file name, so b.itm takes that name and
  // replaces old.itm. Case and backslashes in the sources do not matter.
  run("MOVE ~override\\a.ITM~ ~mod/into~ ~OVERRIDE/b.itm~ ~override/old.itm~");
  EXPECT_EQ(dir_.read("mod/into/A.itm"), "a");
  EXPECT_EQ(dir_.read("override/old.itm"), "b");
  EXPECT_FALSE(dir_.exists("override/A.itm"));
  EXPECT_FALSE(dir_.exists("override/b.itm"));
  // The paths as spelled on disk; the file moved over has its copy.
  EXPECT_EQ(uninstall_list(), "override/A.itm\nmod/into/A.itm\noverride/b.itm\noverride/old.itm\n");
  // Two kinds of copy are kept: the file that was overwritten at the target, and the moved file as
  // it was at its source. Uninstalling needs both to restore the folder.
  EXPECT_EQ(dir_.read("mod/backup/0/old.itm"), "replaced");
  EXPECT_EQ(dir_.read("mod/backup/0/A.itm"), "a");
}

TEST_F(TpFilesTest, MoveAndDeleteWithoutBackupListNothing) {
  dir_.write("override/a.itm", "a");
  dir_.write("override/b.itm", "b");
  // The plus after the action's name turns off its backup, and neither the vanished sources nor
  // the new c.itm reach the list.
  run("MOVE + ~override/a.itm~ ~override/c.itm~ DELETE + ~override/b.itm~");
  EXPECT_EQ(dir_.read("override/c.itm"), "a");
  EXPECT_FALSE(dir_.exists("override/b.itm"));
  EXPECT_EQ(uninstall_list(), "");
}

TEST_F(TpFilesTest, MoveOfAFolderMovesItsFilesAndDeleteOfAFolderRemovesItWhole) {
  dir_.write("mod/work/a.txt", "a");
  dir_.write("mod/work/sub/b.txt", "b");
  dir_.write("mod/gone/c.txt", "c");
  dir_.write("mod/gone/sub/d.txt", "d");
  // The target mod/moved does not exist beforehand; the move creates it together with its sub
  // folder.
  run("MOVE ~mod/work~ ~mod/moved~ DELETE ~mod/gone~");
  EXPECT_EQ(dir_.read("mod/moved/a.txt"), "a");
  EXPECT_EQ(dir_.read("mod/moved/sub/b.txt"), "b");
  // The folders stay, emptied when the component's files go into place.
  EXPECT_EQ(dir_.list("mod/work"), (std::vector<std::string>{"sub"}));
  EXPECT_FALSE(dir_.exists("mod/gone/c.txt"));
  EXPECT_FALSE(dir_.exists("mod/gone/sub/d.txt"));
  // An action on a folder is listed file by file, down through its subfolders, so the list names
  // d.txt and not just mod/gone.
  EXPECT_THAT(uninstall_list(), HasSubstr("mod/gone/sub/d.txt\n"));
}

// Until the component's files go into place, its later steps see the folder as its
// earlier ones left it: a moved file at its new name only, a deleted one nowhere.
TEST_F(TpFilesTest, LaterStepsSeeWhatMovesAndDeletesDid) {
  dir_.write("override/a.itm", "a");
  dir_.write("override/b.itm", "b");
  // The sum is 0 only if both names are gone. The copy can read c.itm only through the pending
  // move, since nothing has reached the disk yet. The loop puts a space before each name it finds,
  // which is why the expected text starts with one.
  run("MOVE ~override/a.itm~ ~override/c.itm~ DELETE ~override/b.itm~ "
      "OUTER_SET seen = FILE_EXISTS ~override/a.itm~ + FILE_EXISTS ~override/b.itm~ "
      "COPY ~override/c.itm~ ~override/d.itm~ "
      "OUTER_SPRINT listed ~~ ACTION_BASH_FOR ~override~ ~.*~ BEGIN "
      "OUTER_SPRINT listed ~%listed% %BASH_FOR_FILE%~ END");
  EXPECT_EQ(var("seen"), "0");
  EXPECT_EQ(dir_.read("override/d.itm"), "a");
  EXPECT_EQ(var("listed"), " c.itm d.itm");
  // Once the component has ended, the disk holds what its own steps had already seen.
  EXPECT_EQ(dir_.list("override"), (std::vector<std::string>{"c.itm", "d.itm"}));
}

TEST_F(TpFilesTest, AMissingSourceFailsMoveAndIsANoteForDelete) {
  // A missing source makes MOVE throw and end the component, while DELETE prints a line and lets
  // the run go on.
  EXPECT_EQ(failure("MOVE ~override/none.itm~ ~override/x.itm~"),
            "MOVE: [override/none.itm] does not exist");
  EXPECT_THAT(run("DELETE ~override/none.itm~"),
              HasSubstr("Not deleting [override/none.itm]: it is not there\n"));
}

TEST_F(TpFilesTest, FilesOutsideTheGameFolderAreRefused) {
  dir_.write("override/a.itm", "a");
  // The three actions reach the parent folder in different ways: as a move's target, as the folder
  // to delete, and as a file to append to. The same message has to come from each.
  for (const char* action : {"MOVE ~override/a.itm~ ~../a.itm~", "DELETE ~..~",
                             "APPEND_OUTER ~../list.txt~ ~x~"})
    EXPECT_THAT(failure(action), HasSubstr("is outside the game folder")) << action;
  // The target is checked before the source is touched, so a refused move loses nothing.
  EXPECT_EQ(dir_.read("override/a.itm"), "a");
}

// ---- CREATE -------------------------------------------------------------------------------

TEST_F(TpFilesTest, CreateMakesANewResourceOfItsTypeAndVersion) {
  struct Case {
    const char* type_and_version;
    std::string bytes;
  };
  // The result is 8 + 0x6a = 114 bytes, which is 0x72. The 32-bit values at 0x64 and 0x6a both
  // hold 0x72, so they point just past the end of the header, where nothing follows yet.
  std::string spell = "SPL V1  " + std::string(0x6a, '\0');
  spell.replace(0x64, 4, test::le32(0x72)).replace(0x6a, 4, test::le32(0x72));
  std::string itm = spell;
  itm.replace(0, 3, "ITM");
  // Signature and version stand twice at the start, followed by 0x100 zero bytes: 16 + 256 = 272
  // bytes.
  std::string eff = "EFF V2.0EFF V2.0" + std::string(0x100, '\0');
  // The type may be in either case and quoted or not, a version left out takes the type's default,
  // and V1 means the same with or without its padding spaces.
  const Case cases[] = {
      {"spl", spell}, {"SPL VERSION ~V1~", spell}, {"~ITM~ VERSION ~V1  ~", itm},
      {"EFF VERSION \"V2.0\"", eff}, {"eff", eff},
  };
  for (const Case& c : cases) {
    run(std::string("CREATE ") + c.type_and_version + " ~made~");
    // The file is looked for by its name in any case and with any extension, so it stays empty,
    // and the comparison fails, if nothing was made.
    std::string written;
    for (const std::string& f : dir_.list("override"))
      if (upcase(f).starts_with("MADE.")) written = dir_.read("override/" + f);
    EXPECT_EQ(written, c.bytes) << c.type_and_version;
    // Each case creates the same name, so the file is removed before the next case could find it.
    // The relative path works because the game folder is the working folder.
    for (const std::string& f : dir_.list("override")) ::unlink(("override/" + f).c_str());
  }
}

TEST_F(TpFilesTest, CreatedResourcesArePatchedAndBackedUp) {
  dir_.write("override/made.spl", "old");
  // The patches run on the new header and not on the old file of that name. BUFFER_LENGTH is
  // therefore 114, the size of an empty SPL, where the three bytes of "old" would have given 3.
  run("CREATE spl made WRITE_LONG 0x34 7 SET size = BUFFER_LENGTH");
  EXPECT_EQ(dir_.read("override/made.spl").substr(0x34, 4), test::le32(7));
  EXPECT_EQ(var("size"), "114");
  EXPECT_EQ(dir_.read("mod/backup/0/made.spl"), "old");
}

TEST_F(TpFilesTest, CreateRefusesTypesAndVersionsItHasNoHeaderFor) {
  // The first message names only the type, as no version of CRE can be made; the second adds the
  // version, since SPL itself is known. A name that leads out of the folder fails as well.
  EXPECT_EQ(failure("CREATE CRE ~x~"), "CREATE cannot make a new CRE");
  EXPECT_EQ(failure("CREATE SPL VERSION ~V2.0~ ~x~"), "CREATE cannot make a new SPL of version V2.0");
  EXPECT_THAT(failure("CREATE SPL ~../x~"), HasSubstr("../x"));
}

// ---- APPEND_OUTER -------------------------------------------------------------------------

TEST_F(TpFilesTest, AppendOuterAddsALineToAFileOfTheFolder) {
  // Each case gives the file before the action, the text after the file name in the action, and
  // the whole file afterwards.
  struct Case {
    const char* old;  // nullptr: no file
    const char* action_tail;
    const char* result;
  };
  // Without KEEP_CRLF the old text is rewritten with CRLF line ends, and blank lines and stray
  // carriage returns go. With it the old bytes stay, and a CRLF is put in only if the text does
  // not already end a line: "a\nb" gets one, "a\n\nb\n" does not. The added line ends in CRLF in
  // both forms.
  const Case cases[] = {
      {nullptr, "~x~", "x\r\n"},
      {"", "~x~", "x\r\n"},
      {"a\nb", "~x~", "a\r\nb\r\nx\r\n"},
      {"a\n\n\rb\r\n", "~x~", "a\r\nb\r\nx\r\n"},
      {"a\nb", "~x~ KEEP_CRLF", "a\nb\r\nx\r\n"},
      {"a\n\nb\n", "~x~ KEEP_CRLF", "a\n\nb\nx\r\n"},
  };
  // The file of the case before is removed first, so that a null old text really means there is no
  // file.
  for (const Case& c : cases) {
    ::unlink("mod/list.txt");
    if (c.old) dir_.write("mod/list.txt", c.old);
    run(std::string("APPEND_OUTER ~mod/list.txt~ ") + c.action_tail);
    EXPECT_EQ(dir_.read("mod/list.txt"), c.result) << c.action_tail;
  }
}

TEST_F(TpFilesTest, AppendOuterWithPlusTakesNoBackup) {
  dir_.write("mod/log.txt", "a");
  // The plus holds only for its own action: the second append has none, so the file it creates is
  // listed.
  run("APPEND_OUTER + ~mod/log.txt~ ~b~ APPEND_OUTER ~mod/other.txt~ ~c~");
  EXPECT_EQ(uninstall_list(), "mod/other.txt\n");
}

// ---- The index ----------------------------------------------------------------------------

TEST_F(TpFilesTest, DisableFromKeyTakesTheResourcesOutOfTheIndexOnDiskAndInTheRun) {
  // Names match the index in any case. One that is missing, or has an unknown extension, gets a
  // printed note and does not stop the others, so bravo.itm still goes. The check in the same run
  // then finds nothing and leaves the variable unset.
  const std::string printed = run(
      "DISABLE_FROM_KEY ~bravo.itm~ ~NONE.ITM~ ~aitem.xyz~ "
      "ACTION_IF FILE_EXISTS_IN_GAME ~bravo.itm~ BEGIN OUTER_SET found = 1 END");
  EXPECT_THAT(printed, HasSubstr("[NONE.ITM] is not in the index\n"));
  EXPECT_THAT(printed, HasSubstr("[aitem.xyz] is not in the index\n"));
  EXPECT_EQ(var("found"), "<unset>");
  // Reading the file again tests the index on disk, apart from the one the run keeps in memory.
  // AITEM must survive there, although its name was given with another extension.
  const KeyIndex key = key::read_key("chitin.key", dir_.read("chitin.key"));
  EXPECT_FALSE(key::find_resource(key, "BRAVO", "ITM"));
  EXPECT_TRUE(key::find_resource(key, "AITEM", "ITM"));
  EXPECT_EQ(uninstall_list(), "chitin.key\n");
  // The backup is the index from before the change, so it still names BRAVO.
  EXPECT_NE(dir_.read("mod/backup/0/chitin.key").find("BRAVO"), std::string::npos);
}

TEST_F(TpFilesTest, MakeBiffArchivesTheMatchingFilesAndListsThemInTheIndex) {
  dir_.write("mod/biff/ONE.ITM", "ITM V1  one");
  dir_.write("mod/biff/two.spl", "SPL V1  two");
  dir_.write("mod/biff/note.txt", "left out");
  dir_.write("mod/more/three.itm", "ITM V1  three");
  // Each folder comes with its own regular expression: the first takes .itm and .spl files and
  // leaves out note.txt, and the second needs only part of the name. The copies follow in the same
  // run, so they work only if the run already knows the new archive.
  run("MAKE_BIFF ~mymod~ BEGIN ~mod/biff~ ~^.*\\.\\(itm\\|spl\\)$~ ~mod/more~ ~three~ END "
      "COPY_EXISTING ~two.spl~ ~override/two.spl~ ~three.itm~ ~override/three.itm~");
  EXPECT_EQ(dir_.read("override/two.spl"), "SPL V1  two");
  EXPECT_EQ(dir_.read("override/three.itm"), "ITM V1  three");
  const KeyIndex key = key::read_key("chitin.key", dir_.read("chitin.key"));
  ASSERT_TRUE(key::find_resource(key, "ONE", "ITM"));
  // The index spells the archive's path with a backslash, while the uninstall list below uses a
  // slash for the same file.
  EXPECT_EQ(key.archives.at(key::find_resource(key, "ONE", "ITM")->archive_index).name,
            "data\\mymod.bif");
  EXPECT_FALSE(key::find_resource(key, "NOTE", "TXT"));
  // The archive comes before the index, and both come before the files copied out of it, in the
  // order of the steps that wrote them.
  EXPECT_EQ(uninstall_list(), "data/mymod.bif\nchitin.key\noverride/two.spl\noverride/three.itm\n");
}

// A second archive of a name replaces the first: the index stops listing what the old
// file held, and the run reads the new one.
TEST_F(TpFilesTest, MakeBiffOfANameMadeBeforeReplacesItsResources) {
  dir_.write("mod/first/ONE.ITM", "ITM V1  one");
  dir_.write("mod/second/TWO.ITM", "ITM V1  two");
  // Each archive is read right after it is made. The second copy would fail if the run went on
  // reading the first archive under the shared name.
  run("MAKE_BIFF ~again~ BEGIN ~mod/first~ ~.*~ END "
      "COPY_EXISTING ~one.itm~ ~override/one.itm~ "
      "MAKE_BIFF ~again~ BEGIN ~mod/second~ ~.*~ END "
      "COPY_EXISTING ~two.itm~ ~override/two.itm~ "
      "ACTION_IF FILE_EXISTS_IN_GAME ~one.itm~ BEGIN OUTER_SET one = 1 END");
  EXPECT_EQ(dir_.read("override/one.itm"), "ITM V1  one");
  EXPECT_EQ(dir_.read("override/two.itm"), "ITM V1  two");
  EXPECT_EQ(var("one"), "1");  // from override now
  // The variable above cannot show that ONE left the index, because its copy in override answers
  // for it; the index on disk can.
  const KeyIndex key = key::read_key("chitin.key", dir_.read("chitin.key"));
  EXPECT_FALSE(key::find_resource(key, "ONE", "ITM"));
  EXPECT_TRUE(key::find_resource(key, "TWO", "ITM"));
}

// ---- The copy family ----------------------------------------------------------------------

TEST_F(TpFilesTest, IfExistsSkipsASourceThatIsNotThere) {
  // Only the last copy writes a file. The first two sources are missing, so they are skipped and
  // their patches do not run. The third has no change for BUT_ONLY to keep. The fourth turns the
  // first byte from I (73) to B (66). IF_EXISTS may stand before or after BUT_ONLY.
  run("COPY ~mod/none.itm~ ~override~ IF_EXISTS "
      "COPY_EXISTING ~none.itm~ ~override~ WRITE_BYTE 0 1 BUT_ONLY IF_EXISTS "
      "COPY_EXISTING ~aitem.itm~ ~override/a.itm~ IF_EXISTS BUT_ONLY "
      "COPY_EXISTING ~bravo.itm~ ~override/b.itm~ WRITE_BYTE 0 66 IF_EXISTS BUT_ONLY");
  EXPECT_EQ(dir_.list("override"), (std::vector<std::string>{"b.itm"}));
  // Without IF_EXISTS the same missing source is an error.
  EXPECT_THAT(failure("COPY_EXISTING ~none.itm~ ~override~"), HasSubstr("[none.itm] not found"));
}

// AITEM is both in the index and in override and must come up once, zz1 is only in override, and
// zzfolder.itm matches the pattern but is a folder and must not count as a file.
TEST_F(TpFilesTest, RegexpGlobAlsoFindsTheFilesOfOverrideOnce) {
  dir_.write("override/zz1.itm", item);
  dir_.write("override/AITEM.ITM", item);
  dir_.make_dir("override/zzfolder.itm");
  // The patches only collect names, so BUT_ONLY writes nothing and the second search sees the same
  // folder as the first. Without GLOB only the names of the index are searched, which leaves
  // AITEM.
  run("OUTER_SPRINT seen ~~ "
      "COPY_EXISTING_REGEXP GLOB ~^\\(zz\\|ai\\).*\\.itm$~ ~override~ "
      "  SPRINT seen ~%seen% %SOURCE_FILE%~ BUT_ONLY "
      "OUTER_SPRINT plain ~~ "
      "COPY_EXISTING_REGEXP ~^\\(zz\\|ai\\).*\\.itm$~ ~override~ "
      "  SPRINT plain ~%plain% %SOURCE_FILE%~ BUT_ONLY");
  EXPECT_EQ(var("seen"), " zz1.itm AITEM.ITM");
  EXPECT_EQ(var("plain"), " AITEM.ITM");
}

// ---- Whole-file patches -------------------------------------------------------------------

TEST_F(TpFilesTest, AppendFileAddsAFileOptionallyOnItsOwnLineAndEvaluated) {
  struct Case {
    const char* start;
    const char* patch;
    const char* result;
  };
  // TEXT puts a CRLF between the two texts only if the first is not empty and does not already end
  // a line. EVALUATE_BUFFER replaces the variable in the added text; without it %v% stays as
  // written.
  const Case cases[] = {
      {"ab", "APPEND_FILE ~mod/tail.txt~", "abt %v%"},
      {"ab", "APPEND_FILE TEXT ~mod/tail.txt~", "ab\r\nt %v%"},
      {"ab\n", "APPEND_FILE TEXT ~mod/tail.txt~", "ab\nt %v%"},
      {"", "APPEND_FILE TEXT ~mod/tail.txt~", "t %v%"},
      {"ab", "APPEND_FILE ~mod/tail.txt~ EVALUATE_BUFFER", "abt 5"},
  };
  dir_.write("mod/tail.txt", "t %v%");
  for (const Case& c : cases) {
    dir_.write("mod/start.txt", c.start);
    // The variable is set in every case, so an unreplaced %v% in the result means the text was not
    // evaluated, not that the value was missing.
    run(std::string("OUTER_SET v = 5 COPY ~mod/start.txt~ ~override/out.txt~ ") + c.patch);
    EXPECT_EQ(dir_.read("override/out.txt"), c.result) << c.patch;
  }
}

// The file becomes the zlib form of the region, or what the stream in the region
// inflates to: a compressed file's header goes, and a mod writes it again.
TEST_F(TpFilesTest, CompressAndDecompressReplaceTheFileByARegionsZlibForm) {
  const std::string data = "head" + std::string(300, 'x') + "tail";
  dir_.write("mod/data.bin", data);
  // The region starts at 4 and is 300 bytes long, so it is exactly the run of x between head and
  // tail, and both of those are dropped. The second copy reads the packed file from the same run
  // and has to state the inflated size, 300.
  run("COPY ~mod/data.bin~ ~override/packed.bin~ COMPRESS_REPLACE_FILE 4 300 9 "
      "COPY ~override/packed.bin~ ~override/unpacked.bin~ "
      "  DECOMPRESS_REPLACE_FILE 0 BUFFER_LENGTH 300");
  EXPECT_EQ(dir_.read("override/packed.bin"), zlib_compress(std::string(300, 'x'), 9));
  EXPECT_EQ(dir_.read("override/unpacked.bin"), std::string(300, 'x'));
}

// A source folder named through variables is copied file by file (Beyond_the_Law's
// COPY ~%MOD_FOLDER%/lang/%LANGUAGE%~ ~%ext_lang_loc%/%LANGUAGE%~).
TEST_F(TpFilesTest, ACopiedFolderMayBeNamedThroughVariables) {
  dir_.write("mod/lang/english/setup.tra", "@1 = ~a~\n");
  dir_.write("mod/lang/english/game.tra", "@2 = ~b~\n");
  // The files land directly in work/english, with no second english folder inside it.
  run("OUTER_SPRINT lang ~english~ MKDIR ~work~ ~work/english~ "
      "COPY ~mod/lang/%lang%~ ~work/%lang%~");
  EXPECT_EQ(dir_.read("work/english/setup.tra"), "@1 = ~a~\n");
  EXPECT_EQ(dir_.read("work/english/game.tra"), "@2 = ~b~\n");
}

// As gw_convert_inventory_bam_to_ee.tpa reads a compressed BAM (BAMC): the header's
// size, then the stream after the 12-byte header into a variable; the file stays.
TEST_F(TpFilesTest, DecompressIntoVarGivesAVariableTheInflatedBytes) {
  // The length of 12 is given because the literal holds zero bytes, at which the string would
  // otherwise end. The header is 8 bytes of signature and version and then the size 5 as four
  // little-endian bytes.
  const std::string bamc = std::string("BAMCV1  \x05\0\0\0", 12) + zlib_compress("hello", 9);
  dir_.write("mod/x.bam", bamc);
  run("COPY ~mod/x.bam~ ~override~ READ_LONG 0x8 dl "
      "  DECOMPRESS_INTO_VAR 0xc (SOURCE_SIZE - 0xc) dl contents");
  EXPECT_EQ(var("contents"), "hello");
  EXPECT_EQ(dir_.read("override/x.bam"), bamc);
  // The region would end at 12 + 100 = 112, far past the end of this small file. The message gives
  // the offset in decimal even though the action wrote it in hex.
  EXPECT_THAT(failure("COPY ~mod/x.bam~ ~override~ DECOMPRESS_INTO_VAR 0xc 100 5 v"),
              HasSubstr("DECOMPRESS_INTO_VAR of 100 bytes at 12 is outside"));
  EXPECT_THAT(failure("COPY ~mod/x.bam~ ~override~ DECOMPRESS_INTO_VAR 0xc (SOURCE_SIZE - 0xc) 4 v"),
              HasSubstr("inflate to 5 bytes, not 4"));
}

TEST_F(TpFilesTest, ZlibPatchesFailOutsideTheFileAndOnDamagedOrMisSizedData) {
  // The four bytes in front are no zlib stream, so offset 0 gives damaged data and offset 4 a good
  // stream that inflates to 5 bytes.
  dir_.write("mod/data.bin", "abcd" + zlib_compress("hello", 6));
  struct Case {
    const char* patch;
    const char* message;
  };
  // A stream one byte longer than the stated size is reported with its exact length (5, not 4),
  // while one that is longer still is only said to exceed it (more than 3). A stated size of -1 or
  // 0x7fffffff is turned down as a size, whatever the stream holds.
  const Case cases[] = {
      {"COMPRESS_REPLACE_FILE 2 100 9", "COMPRESS_REPLACE_FILE of 100 bytes at 2 is outside the"},
      {"COMPRESS_REPLACE_FILE (0 - 1) 2 9", "COMPRESS_REPLACE_FILE of 2 bytes at -1 is outside"},
      {"COMPRESS_REPLACE_FILE 0 4 10", "COMPRESS_REPLACE_FILE: level 10 is not 0 to 9"},
      {"DECOMPRESS_REPLACE_FILE 0 4 5", "the compressed data are damaged"},
      {"DECOMPRESS_REPLACE_FILE 4 (BUFFER_LENGTH - 4) 4", "inflate to 5 bytes, not 4"},
      {"DECOMPRESS_REPLACE_FILE 4 (BUFFER_LENGTH - 4) 3", "inflate to more than 3 bytes"},
      {"DECOMPRESS_REPLACE_FILE 4 (BUFFER_LENGTH - 4) 6", "inflate to 5 bytes, not 6"},
      {"DECOMPRESS_REPLACE_FILE 4 (BUFFER_LENGTH - 4) (0 - 1)", "cannot inflate to -1 bytes"},
      {"DECOMPRESS_REPLACE_FILE 4 (BUFFER_LENGTH - 4) 0x7fffffff", "cannot inflate to 2147483647"},
  };
  for (const Case& c : cases)
    EXPECT_THAT(failure(std::string("COPY ~mod/data.bin~ ~override~ ") + c.patch), HasSubstr(c.message))
        << c.patch;
  // The same file and region work with the right size, so the failures above come from the
  // arguments and not from the data.
  run("COPY ~mod/data.bin~ ~override~ DECOMPRESS_REPLACE_FILE 4 (BUFFER_LENGTH - 4) 5");
  EXPECT_EQ(dir_.read("override/data.bin"), "hello");
}

// ---- AT_NOW -------------------------------------------------------------------------------

TEST_F(TpFilesTest, AtNowRunsTheCommandAndKeepsItsStatus) {
  // Without EXACT both texts would read a/b.
  run("AT_NOW ~echo made > mod\\made.txt~ AT_NOW rc ~exit 4~ AT_NOW exact ~test 'a\\b' != 'a/b'~ EXACT");
  EXPECT_EQ(dir_.read("mod/made.txt"), "made\n");
  EXPECT_EQ(var("rc"), "4");
  EXPECT_EQ(var("exact"), "0");
}

TEST_F(TpFilesTest, AtInteractiveNowRunsOnlyInteractively) {
  interactive_ = false;
  run("AT_INTERACTIVE_NOW ~echo x > mod/x.txt~");
  EXPECT_FALSE(dir_.exists("mod/x.txt"));
}

// A Windows program that no built-in step stands for is not run.
TEST_F(TpFilesTest, AWindowsProgramFails) {
  // The message shows the command with its backslash already turned into a slash.
  EXPECT_THAT(failure("AT_NOW ~tools\\wavc.exe x.wav~"), HasSubstr("tools/wavc.exe x.wav"));
}

TEST(WindowsPrograms, AreTheirFirstWordsExtensionOrTheInterpretersCallAndStart) {
  struct Case {
    const char* command;
    bool windows;
  };
  // Only the first word counts, in any case, after leading blanks and with its quotes taken off,
  // so echo x.exe is no Windows program. The words call and start count whatever follows them. An
  // empty command or an unclosed quote gives false.
  const Case cases[] = {
      {"mod/audio/install.bat", true}, {"  MOD/TOOL.EXE -x", true}, {"\"a b/c.cmd\" x", true},
      {"call override/a7arch.bat", true}, {"START notepad", true}, {"x.com", true},
      {"sh mod/install.sh", false}, {"echo x.exe", false}, {"WINEDEBUG=-all wine t.exe", false},
      {"", false}, {"   ", false}, {"rm -rf cache/data", false}, {"\"unclosed", false},
  };
  for (const Case& c : cases) EXPECT_EQ(runs_windows_program(c.command), c.windows) << c.command;
}

// ---- Real mods ----------------------------------------------------------------------------

// A line of a real mod, run as written in the fixture's game; skipped without the mods.
class RealModFileLine : public TpFilesTest {
 protected:
  // False means the file is absent or empty, and the caller skips its test. A file that is there
  // but lacks the line fails the test, yet still gives true, so a changed mod is reported and not
  // silently skipped.
  bool has_line(const std::string& file, const std::string& line) {
    const std::filesystem::path path = test::corpus_dir().parent_path() / "mods-later" / file;
    if (file_size(path.string()) <= 0) return false;
    std::string text = load_file(path.string());
    // The expected lines are written with plain line feeds, so a mod's CRLF line ends would keep
    // those of several lines from matching.
    std::erase(text, '\r');
    EXPECT_NE(text.find(line), std::string::npos) << path << " lacks " << line;
    return true;
  }
};

// Murneth and The Fields of the Dead take the broken resources of BGT and Tutu out of
// the index, one name at a time.
TEST_F(RealModFileLine, DisableFromKeyOfOneNameAtATime) {
  const std::string murneth =
      "ACTION_FOR_EACH file IN iplot01k.itm iplot04g.itm iplot04h.itm iplot04i.itm xr2400.are "
      "xr2600.are BEGIN\n        DISABLE_FROM_KEY \"%file%\"\n      END";
  const std::string fotd = "DISABLE_FROM_KEY ~xr2400.are~";
  if (!has_line("Murneth/mur'neth/mur'neth.tp2", murneth) ||
      !has_line("TheFieldsOfTheDead/setup-FotD.tp2", fotd))
    GTEST_SKIP() << "no mods-later";
  // The mods' own resources are not in this small index, so the loop is run with one name that is
  // there and one that is not; the missing one must not end the loop.
  run("ACTION_FOR_EACH file IN bravo.itm iplot04g.itm BEGIN DISABLE_FROM_KEY \"%file%\" END");
  EXPECT_FALSE(key::find_resource(key::read_key("k", dir_.read("chitin.key")), "BRAVO", "ITM"));
  // This second run works on the index as the first one left it, and takes out the last of the two
  // items.
  run("DISABLE_FROM_KEY ~aitem.itm~");
  EXPECT_FALSE(key::find_resource(key::read_key("k", dir_.read("chitin.key")), "AITEM", "ITM"));
}

// Crossmod Banter Pack notes the mods it did not find in its log, without a backup:
// the log is the mod's report and stays; its lines are kept as they are.
TEST_F(RealModFileLine, AppendOuterOfALogWithoutBackup) {
  const std::string line =
      "APPEND_OUTER + ~%logfile%~ ~ == %primary_params_0% (%primary_params_1%)%prime_not_found%~ "
      "KEEP_CRLF";
  if (!has_line("Crossmod_Banter_Pack_for_Baldurs_Gate_II/crossmodbg2/lib/common.tpa", line))
    GTEST_SKIP() << "no mods-later";
  // The log ends in a plain line feed. KEEP_CRLF leaves that as it is, and the new line follows
  // without an extra break.
  dir_.write("mod/cbp.log", "found:\n");
  run("OUTER_SPRINT logfile ~mod/cbp.log~ OUTER_SPRINT primary_params_0 ~Kelsey~ "
      "OUTER_SPRINT primary_params_1 ~kelsey.tp2~ OUTER_SPRINT prime_not_found ~ not found~ " + line);
  EXPECT_EQ(dir_.read("mod/cbp.log"), "found:\n == Kelsey (kelsey.tp2) not found\r\n");
  EXPECT_EQ(uninstall_list(), "");
}

// Full Plate and RPG Dungeon Kit Pack patch every item, or every Anomen creature,
// whether the index or override holds it.
TEST_F(RealModFileLine, RegexpGlobOverEveryItemAndOneCreatureFamily) {
  const std::string fullplate = "COPY_EXISTING_REGEXP GLOB ~^.+\\.itm$~ ~override~";
  const std::string kitpack = "COPY_EXISTING_REGEXP GLOB ~^anomen[0-9]*\\.cre~ ~override~";
  if (!has_line("Full_Plate_and_Packing_Steel/fullplate/setup-fullplate.tp2", fullplate) ||
      !has_line("RPG_Dungeon_Kit_Pack/Setup-RPG-KP.tp2", kitpack))
    GTEST_SKIP() << "no mods-later";
  // The digits in the pattern may be absent, but nothing else may stand before the extension, so
  // anomen12 and anomen2 match and anomenx does not.
  dir_.write("override/anomen12.cre", "CRE");
  dir_.write("override/anomen2.cre", "CRE");
  dir_.write("override/anomenx.cre", "CRE");
  dir_.write("override/mod.itm", item);
  // The line of each mod is followed by a patch that collects the names; since it changes no
  // bytes, BUT_ONLY writes no file.
  run("OUTER_SPRINT items ~~ " + fullplate + " SPRINT items ~%items% %SOURCE_RES%~ BUT_ONLY " +
      "OUTER_SPRINT cres ~~ " + kitpack + " SPRINT cres ~%cres% %SOURCE_RES%~ BUT_ONLY");
  // In reverse order, as COPY_EXISTING_REGEXP takes the names it finds.
  EXPECT_EQ(var("items"), " mod BRAVO AITEM");
  EXPECT_EQ(var("cres"), " anomen2 anomen12");
}

// Haldamir and the portrait template read a portrait's height only if the game has it.
TEST_F(RealModFileLine, IfExistsAfterButOnly) {
  const std::string lines =
      "      COPY_EXISTING ~%source%%suffix_source%.bmp~ ~override~ // check height, if file exists\n"
      "\t    READ_LONG 0x16 height\n"
      "\t    BUT_ONLY IF_EXISTS";
  if (!has_line("Haldamir/haldamir/lib/cd_portrait_copy.tph", lines) ||
      !has_line("david-resources/dw_portrait_template/lib/cd_portrait_copy.tph", lines))
    GTEST_SKIP() << "no mods-later";
  // The height has to lie at 0x16, which is 22: two bytes of signature and 20 zero bytes come
  // before it.
  dir_.write("override/porl.bmp", "BM" + std::string(20, '\0') + test::le32(38));
  // Only porl.bmp exists. For the suffix m the copy is skipped together with its READ_LONG, so
  // height keeps the 0 set just before.
  for (const char* suffix : {"l", "m"}) {
    run(std::string("OUTER_SPRINT source ~por~ OUTER_SPRINT suffix_source ~") + suffix +
        "~ OUTER_SET height = 0\n" + lines);
    EXPECT_EQ(var("height"), suffix == std::string("l") ? "38" : "0") << suffix;
  }
}

// AurenAseph gives its sounds names with "&" and "^", which Windows archives cannot
// hold, by moving them in override.
TEST_F(RealModFileLine, MoveToNamesWithSignsInThem) {
  const std::string lines =
      "ACTION_FOR_EACH ext IN ogg wav BEGIN \n"
      "  ACTION_IF FILE_EXISTS ~override/k#aurepand.%ext%~   THEN BEGIN MOVE "
      "~override/k#aurepand.%ext%~   ~override/k#aurep&.%ext%~ END\n"
      "  ACTION_IF FILE_EXISTS ~override/k#aurepcaret.%ext%~ THEN BEGIN MOVE "
      "~override/k#aurepcaret.%ext%~ ~override/k#aurep^.%ext%~ END\n"
      "END";
  if (!has_line("AurenAseph/aurenaseph/setup-aurenaseph.tp2", lines)) GTEST_SKIP() << "no mods-later";
  // Of the four moves in the loop only two find their source, one for each extension. The second
  // file is in upper case on disk, so both FILE_EXISTS and MOVE have to match it in any case, and
  // the result takes the spelling of the action.
  dir_.write("override/k#aurepand.wav", "and");
  dir_.write("override/K#AUREPCARET.OGG", "caret");
  run(lines);
  EXPECT_EQ(dir_.list("override"), (std::vector<std::string>{"k#aurep&.wav", "k#aurep^.ogg"}));
  EXPECT_EQ(dir_.read("override/k#aurep^.ogg"), "caret");
}

// The Jerry Zinger Show archives its movie, as the original games play movies only
// from archives.
TEST_F(RealModFileLine, MakeBiffOfOneMovie) {
  const std::string line = "MAKE_BIFF jzintro BEGIN ~jz/movies/vanilla~ ~jzintro.mve~ END";
  if (!has_line("The_Jerry_Zinger_Show/jz/lib/main_component.tpa", line)) GTEST_SKIP() << "no mods-later";
  // The pattern names one movie, so the other file in the same folder must stay out of the
  // archive.
  dir_.write("jz/movies/vanilla/jzintro.mve", "MVE movie");
  dir_.write("jz/movies/vanilla/other.mve", "not this one");
  run(line);
  const KeyIndex key = key::read_key("k", dir_.read("chitin.key"));
  const std::optional<KeyResourceEntry> movie = key::find_resource(key, "JZINTRO", "MVE");
  ASSERT_TRUE(movie);
  EXPECT_EQ(key.archives.at(movie->archive_index).name, "data\\jzintro.bif");
  EXPECT_FALSE(key::find_resource(key, "OTHER", "MVE"));
}

// Check the Bodies asks the system for its processor, the Linux way.
TEST_F(RealModFileLine, AtNowOfTheModsLinuxCommand) {
  const std::string line = "AT_NOW ~echo $(uname -m) >override/a7arch.txt~";
  if (!has_line("Check_the_Bodies/CtB/lib/a7_tools.tpa", line)) GTEST_SKIP() << "no mods-later";
  run(line);
  const std::string arch = dir_.read("override/a7arch.txt");
  // A size of 1 would be only the line feed of echo, which means that $(uname -m) gave nothing.
  EXPECT_GT(arch.size(), 1u);
  EXPECT_EQ(arch.back(), '\n');
}

// BG2-Fixpack inflates a compressed BAM, patches it and compresses it again with the
// size the header gave.
TEST_F(RealModFileLine, DecompressAndCompressABamc) {
  const std::string inflate =
      "  READ_ASCII 0x0 sg (4) //Signature\n"
      "  PATCH_IF (~%sg%~ STRING_EQUAL_CASE ~BAMC~ = 1) BEGIN //If compressed\n"
      "    READ_LONG 0x8 dl //Uncompressed data length\n"
      "    DECOMPRESS_REPLACE_FILE 0xc (SOURCE_SIZE - 0xc) dl\n"
      "    sz = dl\n"
      "  END ELSE BEGIN\n"
      "    sz = SOURCE_SIZE\n"
      "  END\n";
  const std::string deflate =
      "  COMPRESS_REPLACE_FILE 0 sz 9\n"
      "  INSERT_BYTES 0x0 0xc\n"
      "  WRITE_ASCII 0x0 ~BAMCV1  ~\n"
      "  WRITE_LONG 0x8 dl\n";
  if (!has_line("BG2-Fixpack/bg2fixpack/lib/core_other_files.tph", inflate) ||
      !has_line("BG2-Fixpack/bg2fixpack/lib/core_other_files.tph", deflate))
    GTEST_SKIP() << "no mods-later";
  // The file is 8 + 40 = 48 bytes, and offset 0x10 lies in the filler, so the patch changes one
  // byte without touching the signature.
  const std::string plain = "BAM V1  " + std::string(40, '\x07');
  std::string patched = plain;
  patched[0x10] = 'P';
  // Builds the expected form: signature and version, the inflated size in four bytes, then the
  // stream. The level must be the 9 that the mod uses, or the bytes would not compare equal.
  const auto bamc = [](const std::string& bam) {
    return "BAMCV1  " + test::le32(static_cast<int64_t>(bam.size())) + zlib_compress(bam, 9);
  };
  dir_.write("override/mwyvg23.bam", bamc(plain));
  // The patch has to stand between the two halves, while the data are inflated. The first half
  // leaves 48 in both dl and sz; the second packs sz bytes, makes room for 12 in front and writes
  // dl back into the header. Byte 80 is the P of the expected file.
  run("COPY_EXISTING ~mwyvg23.bam~ ~override~\n" + inflate + "  WRITE_BYTE 0x10 80\n" + deflate);
  EXPECT_EQ(dir_.read("override/mwyvg23.bam"), bamc(patched));
}

}  // namespace
}  // namespace orvex

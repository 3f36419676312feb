#include "tp_copy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "arch.h"
#include "bafparser.h"
#include "bcsparser.h"
#include "dc.h"
#include "lexing.h"
#include "support_scripts.h"
#include "support_state.h"
#include "tp.h"
#include "util_files.h"
#include "util_output.h"
#include "var.h"

namespace orvex {
namespace {

using testing::HasSubstr;

// Reads a script as the driver's callback does: BAF or BCS by the name's extension.
Script read_script(const std::string& name, std::string_view text) {
  push_context(name);
  Script script;
  // The extension is upcased because scripts found by a pattern come with upper-case names such as
  // BSCRIPT.BCS, while tests write names in lower case.
  if (upcase(split_resource_name(name).second) == "BAF") {
    // The hooks go in before the parse, since strings and references such as @1 are met while the
    // text is being read.
    dc::install_baf_string_hooks(the_game());
    script = parse_baf_script(the_game(), text);
  } else {
    script = parse_bcs(text);
  }
  pop_context();
  return script;
}

// The name test.baf only selects the BAF branch of read_script; no such file is read.
std::string compiled(Game& game, const std::string& baf) {
  std::string bytes;
  save_bcs(game, ToBuffer{&bytes}, read_script("test.baf", baf));
  return bytes;
}

// 8 signature bytes and 12 zeros make 20 bytes. Tests depend on that size: IF_SIZE_IS 20 holds,
// offsets 8 and 12 are free for 4-byte writes, and a write at 0x1c (28) falls outside.
const std::string item_bytes = "ITM V1  " + std::string(12, '\0');

// A small game of the first kind in a temporary folder that the test runs in; the
// actions run as the engine runs them, with a backup of component 0.
class TpCopyTest : public test::RunStateTest {
 protected:
  void SetUp() override {
    RunStateTest::SetUp();
    copy::reset();
    // The order matters to the pattern tests, which expect matches in a set order. The two BCS
    // resources hold a script without blocks, so extending one gives just the added blocks.
    std::vector<test::FixtureResource> resources = {
        {"AITEM", "ITM", item_bytes},
        {"AR0001", "ARE", "AREA"},
        {"ARMOR", "ITM", item_bytes},
        {"BRAVO", "ITM", item_bytes},
        {"CHARLIE", "ITM", item_bytes},
        {"BSCRIPT", "BCS", "SC\nSC\n"},
        {"BSCRIPU", "BCS", "SC\nSC\n"},
    };
    test::write_script_game(dir_.path(), test::ids_fixture("bg"), resources,
                                    {"zero", "one"});
    dir_.make_dir("override");
    dir_.make_dir("mod");
    dir_.make_dir("backup");
    // With a null buffer getcwd allocates the path itself, and TearDown frees it.
    old_dir_ = ::getcwd(nullptr, 0);
    // From here on relative paths such as override/ and test.log lie in the temporary folder, so
    // the change comes before the log is opened and the game is loaded.
    if (::chdir(dir_.path().c_str()) != 0) FAIL() << "chdir";
    arch::reset_listing_cache();
    open_log("test.log", {});
    // Swallows what loading prints. The capture has to end before run() starts its own, because
    // gtest allows one stdout capture at a time.
    testing::internal::CaptureStdout();
    Game& game = set_the_game(test::load_script_game("."));
    testing::internal::GetCapturedStdout();
    // New strings are numbered after the existing ones: with "zero" and "one" in the dialog, the
    // first new string gets 2.
    dc::state().next_strref = static_cast<Strref>(game.dialog.size());
    // The script game: the blocks of the one installed below come first.
    test::write_bytes(".", "override/ascript.bcs",
                         compiled(game, "IF True() THEN RESPONSE #100 SmallWait(1) END"));
    // Only notes the path, so a test that needs actual translations puts its own callback here.
    callbacks_.load_tra = [this](const std::string& path) { loaded_tra_.push_back(path); };
    callbacks_.read_script = read_script;
    // Backups of component 0 go to backup/0, with the list of written files in UNINSTALL.0.
    set_backup_dir("backup", 0);
  }
  void TearDown() override {
    clear_backup_dir();
    close_log();
    // old_dir_ is null if SetUp stopped before getcwd. The old folder is restored here because
    // dir_ is destroyed later, together with the fixture.
    if (old_dir_ && ::chdir(old_dir_) != 0) std::perror("chdir back");
    std::free(old_dir_);
    copy::reset();
    RunStateTest::TearDown();
  }

  // Runs the actions of "BEGIN ~c~ TEXT"; returns the console output.
  std::string run(const std::string& text) {
    // Variables, the log and the backup carry over from one call to the next within a test; tp_
    // and console_ are replaced.
    push_context("test.tp2");
    tp_ = dparser::parse_tp2_text("BACKUP ~backup~ AUTHOR ~a~ BEGIN ~c~ " + text, dc::text_hooks());
    pop_context();
    TpRun run{the_game(), callbacks_, "test.tp2", tp_, language_, 0, true};
    testing::internal::CaptureStdout();
    try {
      for (const TpAction& action : tp_.components.at(0).actions) run_action(run, action);
    } catch (...) {
      // A failing action still gets its earlier files put in place, and the capture is ended
      // before the rethrow. Tests can thus check both the files and console_ after a failure, and
      // a later run can capture again.
      put_pending_files_in_place();
      console_ = testing::internal::GetCapturedStdout();
      throw;
    }
    // As the component's commit does: the files written so far go into place.
    put_pending_files_in_place();
    console_ = testing::internal::GetCapturedStdout();
    return console_;
  }

  // The message of the failure the actions give.
  std::string failure(const std::string& text) {
    // A run that succeeds gives the text "no failure", so a test expecting an error shows a plain
    // mismatch.
    try {
      run(text);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }

  std::string read(const std::string& path) { return test::read_bytes(dir_.file(path)); }
  bool exists(const std::string& path) { return dir_.exists(path); }
  std::string uninstall_list() {
    // The backup folder is let go of for the read and set again afterwards, so the test can go on
    // running actions.
    clear_backup_dir();
    std::string list = read("backup/0/UNINSTALL.0");
    set_backup_dir("backup", 0);
    return list;
  }
  // The log lines that start with the prefix, in order.
  std::vector<std::string> logged(const std::string& prefix) {
    // Log text may still be buffered, so it is flushed before the file is read.
    flush_all_output();
    std::vector<std::string> out;
    std::string log = read("test.log");
    size_t at = 0;
    while (at < log.size()) {
      size_t end = log.find('\n', at);
      // For a last line without a newline, end is npos and the length is huge; substr cuts it at
      // the end of the text.
      std::string line = log.substr(at, end - at);
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
      // Without this break, npos + 1 would wrap to 0 and the loop would start over from the first
      // line.
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return out;
  }

  test::TempDir dir_;
  // Allocated by getcwd and owned by the fixture.
  char* old_dir_ = nullptr;
  EngineCallbacks callbacks_;
  TpFile tp_;
  // Empty unless a test sets it; USING paths take their %s from it.
  std::optional<TpLanguage> language_;
  std::vector<std::string> loaded_tra_;
  std::string console_;
};

TEST_F(TpCopyTest, CopyExistingWritesIntoTheDestination) {
  // The first destination is a folder, so the source's name is kept; the second is a file name, so
  // bravo.itm is written only as b.itm. The count is of source and destination pairs.
  EXPECT_EQ(run("COPY_EXISTING ~aitem.itm~ ~override~ ~bravo.itm~ ~override/b.itm~"),
            "Copying 2 file(s) ...\n");
  EXPECT_EQ(read("override/aitem.itm"), item_bytes);
  EXPECT_EQ(read("override/b.itm"), item_bytes);
  EXPECT_FALSE(exists("override/bravo.itm"));
  EXPECT_EQ(uninstall_list(), "override/aitem.itm\noverride/b.itm\n");
  EXPECT_THAT(logged("Copied"), testing::ElementsAre("Copied [aitem.itm] to [override/aitem.itm]",
                                                     "Copied [bravo.itm] to [override/b.itm]"));
}

TEST_F(TpCopyTest, CopyExistingReadsOverrideFirstAndBacksItUp) {
  // The same name now exists in the game's archive and in override. The backup holding OLD shows
  // that the override copy is the one saved.
  test::write_bytes(".", "override/aitem.itm", "OLD");
  run("COPY_EXISTING ~aitem.itm~ ~override~ WRITE_ASCII 0 ~NEW~");
  EXPECT_EQ(read("override/aitem.itm"), "NEW");
  EXPECT_EQ(read("backup/0/aitem.itm"), "OLD");
}

TEST_F(TpCopyTest, PatchesWorkOnTheWay) {
  // 0x01020304 is stored low byte first as 04 03 02 01, and SAY stores the new string's number, 2.
  // READ_LONG comes after the write to the same offset and still gives 0, so reads see the source
  // bytes, not the patched ones.
  run("COPY_EXISTING ~aitem.itm~ ~override~ WRITE_LONG 8 0x01020304 SAY 12 ~a new string~ "
      "READ_LONG 8 old");
  std::string expected = item_bytes;
  // The length 8 is given because the literal contains zero bytes, at which it would otherwise
  // end.
  expected.replace(8, 8, std::string("\4\3\2\1\2\0\0\0", 8));
  EXPECT_EQ(read("override/aitem.itm"), expected);
  EXPECT_EQ(find_var("old"), "0");
  EXPECT_EQ(dc::state().pending_strings.at(0).text, "a new string");
}

TEST_F(TpCopyTest, DestinationsTakeVariables) {
  dir_.make_dir("mod/sub");
  test::write_bytes(".", "mod/sub/x.itm", "X");
  set_var("name", "y");
  run("COPY ~mod/sub/x.itm~ ~override/%name%.itm~ ~mod/sub/x.itm~ ~%SOURCE_DIRECTORY%/copy.itm~");
  EXPECT_EQ(read("override/y.itm"), "X");
  EXPECT_EQ(read("mod/sub/copy.itm"), "X");
  EXPECT_EQ(find_var("SOURCE_DIRECTORY"), "mod/sub");
  // The variable is set anew for this copy: with mod/sub still in it, the file would land in
  // mod/sub/override rather than override.
  run("COPY_EXISTING ~aitem.itm~ ~%SOURCE_DIRECTORY%/override/z.itm~");
  EXPECT_EQ(read("override/z.itm"), item_bytes);
}

TEST_F(TpCopyTest, CopyExistingRegexpMatchesFromTheStartInReverseKeyOrder) {
  // CHARLIE also contains AR, but not at its start, so it is not copied. The names in the log are
  // the upper-case ones of the key.
  run("COPY_EXISTING_REGEXP ~AR~ ~override~");
  EXPECT_THAT(logged("Copied"),
              testing::ElementsAre("Copied [ARMOR.ITM] to [override/ARMOR.ITM]",
                                   "Copied [AR0001.ARE] to [override/AR0001.ARE]"));
  EXPECT_EQ(read("override/AR0001.ARE"), "AREA");
}

TEST_F(TpCopyTest, CopyExistingRegexpIsCaseInsensitiveAndMatchesOnlyAtTheStart) {
  // RMOR occurs inside ARMOR but not at its start, so it matches nothing and is tried as a plain
  // name; having no extension, it is reported as "RMOR.". The files of the first pattern are in
  // place despite the failure.
  EXPECT_EQ(failure("COPY_EXISTING_REGEXP ~[bc].*\\.itm~ ~override~ ~RMOR~ ~override~"),
            "resource [RMOR.] not found");
  EXPECT_TRUE(exists("override/BRAVO.ITM"));
  EXPECT_TRUE(exists("override/CHARLIE.ITM"));
  EXPECT_FALSE(exists("override/ARMOR.ITM"));
  EXPECT_THAT(console_, HasSubstr("Resource [RMOR.] not found in KEY file"));
}

TEST_F(TpCopyTest, APatternMatchingNothingIsUsedAsAName) {
  EXPECT_EQ(failure("COPY_EXISTING_REGEXP ~nothing.itm~ ~override~"),
            "resource [nothing.itm] not found");
}

TEST_F(TpCopyTest, GlobMatchesAreCopiedLastFirst) {
  // Each file contains its own name, so a mix-up of sources would show in the content.
  for (const char* name : {"a1.itm", "a2.itm", "b1.itm"}) test::write_bytes(".", std::string("mod/") + name, name);
  // The log shows the patterns expanded in the order written, while the copies run backwards over
  // the whole list: b1, then a2, then a1.
  run("COPY GLOB ~mod/a*.itm~ ~override~ ~mod/b*~ ~override~");
  EXPECT_THAT(logged("Copied"), testing::ElementsAre("Copied [mod/b1.itm] to [override/b1.itm]",
                                                     "Copied [mod/a2.itm] to [override/a2.itm]",
                                                     "Copied [mod/a1.itm] to [override/a1.itm]"));
  EXPECT_THAT(logged("Calling Arch.glob"),
              testing::ElementsAre("Calling Arch.glob: mod/a*.itm", "Calling Arch.glob: mod/b*"));
  EXPECT_EQ(read("override/a2.itm"), "a2.itm");
}

TEST_F(TpCopyTest, ADirectorySourceCopiesItsFiles) {
  dir_.make_dir("mod/files");
  dir_.make_dir("mod/files/inner");
  test::write_bytes(".", "mod/files/one.itm", "1");
  test::write_bytes(".", "mod/files/two.itm", "2");
  test::write_bytes(".", "mod/files/inner/three.itm", "3");
  // The folder counts as one file in the message although two are copied, and its subfolder is not
  // entered.
  EXPECT_EQ(run("COPY ~mod/files~ ~override~"), "Copying 1 file(s) ...\n");
  EXPECT_EQ(read("override/one.itm"), "1");
  EXPECT_EQ(read("override/two.itm"), "2");
  EXPECT_FALSE(exists("override/three.itm"));
  EXPECT_FALSE(exists("override/inner"));
}

TEST_F(TpCopyTest, PlusWritesWithoutBackup) {
  test::write_bytes(".", "mod/a", "A");
  test::write_bytes(".", "override/b", "OLD");
  run("COPY + ~mod/a~ ~override/b~");
  EXPECT_EQ(read("override/b"), "A");
  EXPECT_EQ(uninstall_list(), "");
  EXPECT_FALSE(exists("backup/0/b"));
  EXPECT_THAT(logged("Copied"), testing::ElementsAre("Copied [mod/a] to [override/b] (NO BACKUP MADE!)"));
}

TEST_F(TpCopyTest, ButOnlyIfItChangesWritesOnlyChangedFiles) {
  run("COPY_EXISTING ~aitem.itm~ ~override~ ~bravo.itm~ ~override~ "
      "READ_ASCII 0 sig WRITE_EVALUATED_ASCII 0 ~%sig%~ BUT_ONLY_IF_IT_CHANGES "
      "COPY_EXISTING ~charlie.itm~ ~override~ WRITE_BYTE 0 0 BUT_ONLY");
  EXPECT_FALSE(exists("override/aitem.itm"));
  EXPECT_FALSE(exists("override/bravo.itm"));
  EXPECT_TRUE(exists("override/charlie.itm"));
  EXPECT_EQ(uninstall_list(), "override/charlie.itm\n");
  EXPECT_THAT(logged("Not copying"),
              testing::ElementsAre(
                  "Not copying [aitem.itm] to [override] because it did not change",
                  "Not copying [bravo.itm] to [override] because it did not change"));
}

TEST_F(TpCopyTest, AConditionThatDoesNotHoldSkipsTheFile) {
  // The size condition holds and ~x~ is the one that fails, so the log names x. The patch writes
  // XX: a test of the patched bytes that ignored case would find x and copy the file.
  run("COPY_EXISTING ~aitem.itm~ ~override~ ~bravo.itm~ ~override~ WRITE_ASCII 0 ~XX~ "
      "IF_SIZE_IS 20 IF ~x~ UNLESS ~y~");
  EXPECT_FALSE(exists("override/aitem.itm"));
  EXPECT_EQ(uninstall_list(), "");
  EXPECT_THAT(logged("Not copying"),
              testing::ElementsAre(
                  "Not copying [aitem.itm] to [override] because it does NOT contain [x]",
                  "Not copying [bravo.itm] to [override] because it does NOT contain [x]"));
}

TEST_F(TpCopyTest, APatchFailureNamesBothFiles) {
  // 0x1c is 28, past the end of the 20 bytes. The exception carries the patch's own message, and
  // the console wraps it with the source and the destination.
  EXPECT_EQ(failure("COPY_EXISTING ~aitem.itm~ ~override~ WRITE_LONG 0x1c 0"),
            "WRITE_LONG at 0x1c (4 bytes) is outside the 20-byte file [aitem.itm]");
  EXPECT_EQ(console_,
            "Copying 1 file(s) ...\nERROR: [aitem.itm] -> [override] Patching Failed (COPY) "
            "(WRITE_LONG at 0x1c (4 bytes) is outside the 20-byte file [aitem.itm])\n");
  EXPECT_FALSE(exists("override/aitem.itm"));
}

TEST_F(TpCopyTest, AMissingSourceFails) {
  EXPECT_THAT(failure("COPY ~mod/none~ ~override~"), HasSubstr("mod/none"));
  EXPECT_THAT(console_, HasSubstr("ERROR: error loading [mod/none]\n"));
}

TEST_F(TpCopyTest, ATargetThatCannotBeWrittenFailsTheAction) {
  // The source exists, so the failure can only come from the target, whose folder nodir was not
  // made.
  test::write_bytes(".", "mod/a", "A");
  EXPECT_THAT(failure("COPY ~mod/a~ ~nodir/a~"), HasSubstr("nodir/a"));
  EXPECT_THAT(console_, HasSubstr("ERROR: COPY ~mod/a~ ~nodir/a~ FAILED: cannot open target\n"));
}

TEST(CopyRandomGenerator, IsTheSameOnEveryPlatform) {
  copy::reset();
  random_seed(0);
  // SplitMix64's first outputs from state 0.
  EXPECT_EQ(copy::next_random(), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(copy::next_random(), 0x6E789E6AA1B965F4ull);
  random_seed(42);
  // Seeding twice with 42 must give the same order, and the literal list pins the shuffle itself:
  // std::shuffle may differ between standard libraries. The sorted copy shows that each index
  // occurs once.
  const std::vector<size_t> first = copy::random_permutation(10);
  random_seed(42);
  EXPECT_EQ(copy::random_permutation(10), first);
  EXPECT_EQ(first, (std::vector<size_t>{0, 9, 5, 8, 6, 4, 7, 2, 1, 3}));
  std::vector<size_t> sorted = first;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Clears the seeded state, as this test has no fixture to do it.
  copy::reset();
}

TEST_F(TpCopyTest, CopyRandomWritesEachFileToAPermutedName) {
  run("RANDOM_SEED 7 COPY_RANDOM ~aitem.itm~ ~bravo.itm~ ~charlie.itm~ WRITE_ASCII 0 ~%~");
  EXPECT_EQ(console_, "Randomizing 3 file(s) ...\n");
  // Seeding again with 7 rebuilds the order the action used, which works only if the action draws
  // nothing else before its permutation. Source i goes to names[order[i]].
  random_seed(7);
  const std::vector<size_t> order = copy::random_permutation(3);
  const std::vector<std::string> names = {"aitem.itm", "bravo.itm", "charlie.itm"};
  std::vector<std::string> expected;
  for (size_t i = 0; i < 3; ++i)
    expected.push_back("Copied [" + names[i] + "] to [override/" + names[order[i]] + "]");
  EXPECT_EQ(logged("Copied"), expected);
  EXPECT_EQ(read("override/bravo.itm").substr(0, 1), "%");
  // The list's order depends on the permutation, so only its total length is compared.
  EXPECT_EQ(uninstall_list().size(), std::string("override/aitem.itm\noverride/bravo.itm\noverride/charlie.itm\n").size());
}

TEST_F(TpCopyTest, ExtendBottomAppendsTheNewBlocks) {
  test::write_bytes(".", "mod/add.baf", "IF Global(\"x\",\"GLOBAL\",1) THEN RESPONSE #100 SmallWait(2) END");
  EXPECT_EQ(run("EXTEND_BOTTOM ~ascript.bcs~ ~mod/add.baf~"), "Extending game scripts ...\n");
  EXPECT_EQ(read("override/ascript.bcs"),
            compiled(the_game(), "IF True() THEN RESPONSE #100 SmallWait(1) END "
                                 "IF Global(\"x\",\"GLOBAL\",1) THEN RESPONSE #100 SmallWait(2) END"));
  EXPECT_THAT(logged("Extended"), testing::ElementsAre("Extended script [ascript.bcs] with [mod/add.baf]"));
  EXPECT_EQ(read("backup/0/ascript.bcs"), compiled(the_game(), "IF True() THEN RESPONSE #100 SmallWait(1) END"));
}

TEST_F(TpCopyTest, ExtendTopPutsThemFirstAfterPatches) {
  test::write_bytes(".", "mod/add.baf", "IF True() THEN RESPONSE #100 SmallWait(NUMBER) END");
  // The patch works on the BAF text before it is parsed: NUMBER becomes 3 and only then is the
  // block compiled.
  run("EXTEND_TOP ~ascript.bcs~ ~mod/add.baf~ REPLACE_TEXTUALLY ~NUMBER~ ~3~");
  EXPECT_EQ(read("override/ascript.bcs"),
            compiled(the_game(), "IF True() THEN RESPONSE #100 SmallWait(3) END "
                                 "IF True() THEN RESPONSE #100 SmallWait(1) END"));
}

TEST_F(TpCopyTest, EvaluateBufferSubstitutesVariablesAndLeavesOtherPercentTextAlone) {
  set_var("wait", "4");
  set_var("mazzy", "MAZZY");
  test::write_bytes(".", "mod/add.baf", "IF True() THEN RESPONSE #100 SmallWait(%wait%) END");
  run("EXTEND_TOP ~ascript.bcs~ ~mod/add.baf~ EVALUATE_BUFFER");
  EXPECT_EQ(read("override/ascript.bcs"),
            compiled(the_game(), "IF True() THEN RESPONSE #100 SmallWait(4) END "
                                 "IF True() THEN RESPONSE #100 SmallWait(1) END"));
  // The percent signs around InParty(...) do not form a variable name and stay, while %mazzy%
  // between them is replaced. %unset% has no value and stays, and the adjacent pair %wait%%wait%
  // gives 44.
  test::write_bytes(".", "mod/x.d", "IF %InParty(\"%mazzy%\")% THEN ~%unset% %wait%%wait%~");
  run("COPY ~mod/x.d~ ~mod/y.d~ EVALUATE_BUFFER");
  EXPECT_EQ(read("mod/y.d"), "IF %InParty(\"MAZZY\")% THEN ~%unset% 44~");
}

TEST_F(TpCopyTest, CompileHandsTheEvaluationToTheCompilers) {
  std::vector<std::pair<std::string, SourceVariables>> compiled_files;
  // The callbacks only record path and mode, so none of the named files has to exist.
  auto note = [&](const std::string& path, SourceVariables v) { compiled_files.emplace_back(path, v); };
  callbacks_.queue_d = note;
  callbacks_.compile_baf = note;
  // An empty std::function throws when called, so this one gets a body that does nothing.
  callbacks_.process_d = [](const std::string&) {};
  // EVALUATE_BUFFER stands between two files and covers both a.d and b.baf, but not the next
  // COMPILE.
  run("COMPILE ~mod/a.d~ EVALUATE_BUFFER ~mod/b.baf~ COMPILE ~mod/c.d~");
  using Compiled = std::vector<std::pair<std::string, SourceVariables>>;
  EXPECT_EQ(compiled_files, (Compiled{{"mod/a.d", SourceVariables::Substituted},
                                      {"mod/b.baf", SourceVariables::Substituted},
                                      {"mod/c.d", SourceVariables::AsWritten}}));
}

TEST_F(TpCopyTest, ExtendLoadsItsTranslationsInAScopeOfItsOwn) {
  language_ = TpLanguage{"English", "english", {}};
  // Translation 1 exists outside with other text, to show that the action's own translations hide
  // it only while the action runs.
  dc::add_translations({{1, LiteralString{LiteralText{"outer", "", "outer", ""}}}});
  callbacks_.load_tra = [this](const std::string& path) {
    loaded_tra_.push_back(path);
    dc::add_translations({{1, LiteralString{LiteralText{"one", "", "one", ""}}}});
  };
  test::write_bytes(".", "mod/add.baf", "IF True() THEN RESPONSE #100 DisplayString(Myself,@1) END");
  // %s becomes the language's folder, english. @1 then resolves to "one", which the dialog already
  // has as string 1, so the compiled script holds 1 and no new number.
  run("EXTEND_BOTTOM ~ascript.bcs~ ~mod/add.baf~ USING ~mod/%s/a.tra~");
  EXPECT_EQ(loaded_tra_, std::vector<std::string>{"mod/english/a.tra"});
  EXPECT_EQ(read("override/ascript.bcs"),
            compiled(the_game(), "IF True() THEN RESPONSE #100 SmallWait(1) END "
                                 "IF True() THEN RESPONSE #100 DisplayString(Myself,1) END"));
  EXPECT_EQ(std::get<LiteralString>(dc::get_translation(1)).text.text, "outer");
}

TEST_F(TpCopyTest, ExtendRegexpExtendsEveryMatchingScript) {
  test::write_bytes(".", "mod/add.baf", "IF True() THEN RESPONSE #100 SmallWait(2) END");
  // The lower-case pattern matches both upper-case names, and they are extended in forward order,
  // unlike the reversed order of COPY_EXISTING_REGEXP.
  run("EXTEND_BOTTOM_REGEXP ~bsc~ ~mod/add.baf~");
  EXPECT_THAT(logged("Extended"),
              testing::ElementsAre("Extended script [BSCRIPT.BCS] with [mod/add.baf]",
                                   "Extended script [BSCRIPU.BCS] with [mod/add.baf]"));
  const std::string added = compiled(the_game(), "IF True() THEN RESPONSE #100 SmallWait(2) END");
  EXPECT_EQ(read("override/BSCRIPT.BCS"), added);
  EXPECT_EQ(read("override/BSCRIPU.BCS"), added);
}

TEST_F(TpCopyTest, ExtendPatchFailureNamesTheTarget) {
  test::write_bytes(".", "mod/add.baf", "IF");
  // The 2-byte text cannot take a 4-byte write, so the action fails in the patch, before the
  // incomplete IF is parsed. Unlike the message for COPY, the console line leaves out the patch's
  // own error.
  EXPECT_THAT(failure("EXTEND_TOP ~ascript.bcs~ ~mod/add.baf~ WRITE_LONG 0 0"),
              HasSubstr("outside the 2-byte file [mod/add.baf]"));
  EXPECT_EQ(console_, "Extending game scripts ...\nERROR: [mod/add.baf] -> [ascript.bcs] Patching Failed (EXTEND_TOP/BOTTOM)\n");
}

}  // namespace
}  // namespace orvex

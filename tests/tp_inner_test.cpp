// Patching inside a patch (INNER_PATCH and its forms, INNER_ACTION, COPY -), the text
// patches with patterns (REPLACE_TEXTUALLY's later form, REPLACE_EVALUATE,
// COUNT_REGEXP_INSTANCES) and scripts inside a patch (DECOMPILE_AND_PATCH and the
// conversions), on small fixtures and on the real lines of ../shared/mods-later.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bafparser.h"
#include "bcs.h"
#include "bcsparser.h"
#include "dc.h"
#include "dc_compile.h"
#include "dlg.h"
#include "dparser_d.h"
#include "support.h"
#include "support_corpus.h"
#include "support_state.h"
#include "tp.h"
#include "tp_lang.h"
#include "util_files.h"
#include "var.h"

namespace orvex {
namespace {

using testing::HasSubstr;

const std::string ids_dir = std::string(ORVEX_TEST_DATA) + "/baf/ids";

// Runs the actions of a later TP2's first component in a temporary game folder whose
// search folder holds the fixture IDS files, as the engine runs them for a mod in mod/.
class TpInnerTest : public testing::Test {
 protected:
  void SetUp() override {
    test::reset_run_state();
    lang::reset();
    clear_inlined_files();
    old_dir_ = ::getcwd(nullptr, 0);
    if (::chdir(dir_.path().c_str()) != 0) FAIL() << "chdir";
    arch::reset_listing_cache();
    dir_.make_dir("override");
    dir_.make_dir("mod");
    game_ = std::make_unique<Game>(load_null_game({}));
    game_->search_dirs = {ids_dir, "override"};
  }
  void TearDown() override {
    mute_console(false);
    clear_inlined_files();
    lang::reset();
    if (::chdir(old_dir_) != 0) ADD_FAILURE() << "chdir back";
    std::free(old_dir_);
    test::reset_run_state();
  }

  // The component's actions (OUTER_SET marks the file as of the later language).
  void run(const std::string& actions) {
    ContextScope context("mod/setup-mod.tp2");
    tp_ = dparser::parse_tp2_text("BACKUP ~mod/backup~ AUTHOR ~a~ BEGIN ~c~ OUTER_SET later = 1 " + actions,
                                  dc::text_hooks());
    ASSERT_TRUE(tp_.later);
    testing::internal::CaptureStdout();
    try {
      TpRun run{*game_, callbacks_, "mod/setup-mod.tp2", tp_, std::nullopt, 0, true};
      start_later_run(run);
      for (const TpAction& a : tp_.components.at(0).actions) run_action(run, a);
    } catch (...) {
      testing::internal::GetCapturedStdout();
      throw;
    }
    testing::internal::GetCapturedStdout();
  }
  std::string failure(const std::string& actions) {
    try {
      run(actions);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }
  // The text after the patches ran on it.
  std::string patched(const std::string& text, const std::string& patches) {
    dir_.write("mod/t.txt", text);
    run("COPY ~mod/t.txt~ ~override/t.txt~ " + patches);
    return dir_.read("override/t.txt");
  }
  static std::string var(const std::string& name) { return find_var(name).value_or("<unset>"); }

  // BAF text compiled as the installer's COMPILE would, in BCS form.
  std::string bcs_of(const std::string& baf) {
    GameLink link(*game_);
    dc::install_baf_string_hooks(*game_);
    ContextScope context("fixture.baf");
    std::string bytes;
    save_bcs(*game_, ToBuffer{&bytes}, parse_baf_script(*game_, baf));
    return bytes;
  }

  test::TempDir dir_;
  char* old_dir_ = nullptr;
  std::unique_ptr<Game> game_;
  EngineCallbacks callbacks_;
  TpFile tp_;
};

// ---- Inner buffers ----------------------------------------------------------------------

TEST_F(TpInnerTest, InnerPatchesWorkOnATextOfTheirOwn) {
  dir_.write("mod/t.txt", "file");
  run("OUTER_SPRINT name ~Sword~ "
      "OUTER_PATCH ~%name%~ BEGIN READ_BYTE 0 first SET length = BUFFER_LENGTH END "
      "OUTER_PATCH_SAVE upper ~%name%~ BEGIN WRITE_BYTE 1 0x57 INSERT_BYTES 0 1 WRITE_ASCII 0 ~_~ END "
      "OUTER_INNER_PATCH_SAVE $arr(k) ~ab~ BEGIN REPLACE_TEXTUALLY ~b~ ~c~ END "
      "OUTER_SPRINT slot ~saved~ OUTER_PATCH_SAVE ~%slot%~ ~x~ BEGIN WRITE_ASCII 0 ~y~ END "
      "COPY ~mod/t.txt~ ~override/t.txt~ "
      "  INNER_PATCH ~%name%~ BEGIN READ_ASCII 1 inner (2) WRITE_BYTE 0 0 END "
      "  INNER_PATCH_SAVE copy ~%SOURCE_RES%~ BEGIN WRITE_ASCII 0 ~T~ END "
      "  WRITE_ASCII 0 ~F~");
  EXPECT_EQ(var("first"), std::to_string('S'));
  EXPECT_EQ(var("length"), "5");
  EXPECT_EQ(var("upper"), "_SWord");
  EXPECT_EQ(var("arr_k"), "ac");
  EXPECT_EQ(var("saved"), "y");
  EXPECT_EQ(var("inner"), "wo");
  EXPECT_EQ(var("copy"), "T");
  EXPECT_EQ(var("name"), "Sword");  // INNER_PATCH changes a copy of the text
  EXPECT_EQ(dir_.read("override/t.txt"), "File");
}

TEST_F(TpInnerTest, InnerBuffersAreBoundedAndNamedInErrors) {
  EXPECT_EQ(failure("OUTER_PATCH ~abc~ BEGIN WRITE_LONG 1 0 END"),
            "WRITE_LONG at 0x1 (4 bytes) is outside the 3-byte file [the text of an inner patch]");
  EXPECT_EQ(failure("OUTER_PATCH ~a~ BEGIN INSERT_BYTES 0 0x10000000 END"),
            "INSERT_BYTES would grow the 1-byte file past 256 MiB [the text of an inner patch]");
  EXPECT_THAT(failure("OUTER_PATCH ~a~ BEGIN INNER_ACTION BEGIN END END"), "no failure");
}

TEST_F(TpInnerTest, InnerPatchFileReadsAResourceAndWritesNothing) {
  dir_.write("override/sw1h01.itm", "ITM V1  ");
  run("OUTER_PATCH ~~ BEGIN INNER_PATCH_FILE ~sw1h01.itm~ BEGIN READ_ASCII 0 sig (4) WRITE_ASCII 0 ~XXXX~ END END");
  EXPECT_EQ(var("sig"), "ITM ");
  EXPECT_EQ(dir_.read("override/sw1h01.itm"), "ITM V1  ");
  EXPECT_THAT(failure("OUTER_PATCH ~~ BEGIN INNER_PATCH_FILE ~none.itm~ BEGIN END END"), HasSubstr("[none.itm] not found"));
}

// The file being patched is written when its patches end: an inner COPY of the same
// file reads it as it was, and the outer write replaces what the inner one wrote. The
// copy variables are the outer file's again after the inner actions.
TEST_F(TpInnerTest, InnerActionsSeeTheFileAsItWasBeforeThePatch) {
  dir_.write("override/a.itm", "AAAA");
  dir_.write("mod/b.txt", "b");
  run("COPY_EXISTING ~a.itm~ ~override~ WRITE_BYTE 0 0x42 "
      "  INNER_ACTION BEGIN "
      "    COPY_EXISTING ~a.itm~ ~override~ READ_BYTE 0 seen WRITE_BYTE 1 0x43 "
      "    COPY ~mod/b.txt~ ~override/b.txt~ "
      "  END "
      "  SPRINT after ~%SOURCE_FILE% %DEST_FILESPEC%~");
  EXPECT_EQ(var("seen"), std::to_string('A'));
  EXPECT_EQ(dir_.read("override/a.itm"), "BAAA");
  EXPECT_EQ(dir_.read("override/b.txt"), "b");
  EXPECT_EQ(var("after"), "a.itm override/a.itm");
}

TEST_F(TpInnerTest, CopyMinusPatchesForItsVariablesAndWritesNothing) {
  dir_.write("mod/list.txt", "three words here");
  dir_.write("override/x.2da", "2DA");
  run("COPY - ~mod/list.txt~ ~override/list.txt~ COUNT_REGEXP_INSTANCES ~[a-z]+~ words "
      "COPY_EXISTING - ~x.2da~ ~override~ READ_ASCII 0 sig (3) WRITE_ASCII 0 ~XYZ~");
  EXPECT_EQ(var("words"), "3");
  EXPECT_EQ(var("sig"), "2DA");
  EXPECT_FALSE(dir_.exists("override/list.txt"));
  EXPECT_EQ(dir_.read("override/x.2da"), "2DA");
}

// ---- Text patches with patterns -----------------------------------------------------

TEST_F(TpInnerTest, ReplaceTextuallyTakesAPatternUnlessExactMatch) {
  struct Case {
    const char* text;
    const char* patch;
    const char* result;
  } cases[] = {
      {"a.b axb", "REPLACE_TEXTUALLY ~a.b~ ~x~", "x x"},
      {"a.b axb", "REPLACE_TEXTUALLY EXACT_MATCH ~a.b~ ~x~", "x axb"},
      {"Ab ab", "REPLACE_TEXTUALLY ~ab~ ~x~", "Ab x"},
      {"Ab ab", "REPLACE_TEXTUALLY CASE_INSENSITIVE ~ab~ ~x~", "x x"},
      {"Ab ab", "REPLACE_TEXTUALLY CASE_INSENSITIVE EXACT_MATCH ~AB~ ~x~", "x x"},
      {"Ab ab", "REPLACE_TEXTUALLY CASE_SENSITIVE ~ab~ ~x~", "Ab x"},
      {"k=v", R"(REPLACE_TEXTUALLY ~\([a-z]\)=\([a-z]\)~ ~\2=\1 %n%\\~)", R"(v=k 5\)"},
      // A variable's value is not read as a template, a group's text not substituted.
      {"%n%", R"(OUTER_SET dummy = 0 REPLACE_TEXTUALLY ~\(.*\)~ ~\1%m%~)", R"(%n%\1)"},
      {"x\ny", "REPLACE_TEXTUALLY ~^~ ~-~", "-x\n-y"},
      // No empty match where the match before it ended.
      {"abc", "REPLACE_TEXTUALLY ~[a-z]*~ ~X~", "X"},
      {"a,b", "REPLACE_TEXTUALLY ~[a-z]*~ ~X~", "X,X"},
  };
  for (const Case& c : cases) {
    set_var("n", "5");
    set_var("m", "\\1");
    std::string patch = c.patch;
    if (patch.starts_with("OUTER_SET")) patch = patch.substr(patch.find("REPLACE"));
    EXPECT_EQ(patched(c.text, patch), c.result) << c.patch;
  }
  dir_.write("mod/t.txt", "a");
  EXPECT_THAT(failure("COPY ~mod/t.txt~ ~override~ REPLACE_TEXTUALLY ~a~ ~\\1~"),
              HasSubstr("refers to group 1"));
}

TEST_F(TpInnerTest, ReplaceEvaluateRunsItsPatchesForEachMatch) {
  EXPECT_EQ(patched("[10.20] [1.2]",
                    "SET width = 100 SET count = 0 "
                    "REPLACE_EVALUATE ~\\[\\([0-9]+\\)\\.\\([0-9]+\\)\\]~ BEGIN "
                    "  SET \"RESULT\" = (width - %MATCH1%) SET count += 1 "
                    "END ~[%RESULT%.%MATCH2%]~"),
            "[90.20] [99.2]");
  EXPECT_EQ(var("count"), "2");
  EXPECT_EQ(var("MATCH0"), "[1.2]");
  // The body runs on a copy of the file, which its writes change from match to match
  // and which is dropped at the end.
  EXPECT_EQ(patched("ab AB", "REPLACE_EVALUATE CASE_INSENSITIVE ~b~ BEGIN READ_BYTE 0 c WRITE_BYTE 0 0x7a END "
                             "~%c%~"),
            "a97 A122");
  EXPECT_EQ(patched("x1 y2", "REPLACE_EVALUATE ~\\([a-z]\\)\\([0-9]\\)~ BEGIN END ~\\2\\1~"), "1x 2y");
}

TEST_F(TpInnerTest, EvaluateBufferBeforeAStringIsARoundMore) {
  run("OUTER_SPRINT p ~spell~ OUTER_SET spell_x = 7 OUTER_SPRINT res ~SPWI~ OUTER_SPRINT tutu_var ~_~ "
      "OUTER_SET v = EVALUATE_BUFFER ~%%p%_x%~ "
      "DEFINE_ACTION_FUNCTION f STR_VAR r = ~~ RET out BEGIN OUTER_SPRINT out ~%r%~ END "
      "LAF f STR_VAR r = EVALUATE_BUFFER ~%tutu_var%%res%~ RET out END");
  EXPECT_EQ(var("v"), "7");
  EXPECT_EQ(var("out"), "_SPWI");
}

// ---- Scripts inside a patch -----------------------------------------------------------

const char* const guard_baf =
    "IF\n  See([PC])\n  !Global(\"GuardWarned\",\"GLOBAL\",1)\nTHEN\n  RESPONSE #100\n"
    "    SetGlobal(\"GuardWarned\",\"GLOBAL\",1)\n    Attack(NearestEnemyOf(Myself))\nEND\n\n"
    "IF\n  Dead(\"Boss\")\nTHEN\n  RESPONSE #100\n    MoveToPoint([120.45])\nEND\n";

TEST_F(TpInnerTest, DecompileAndPatchGivesTheScriptBackWithoutPatches) {
  const std::string bcs = bcs_of(guard_baf);
  dir_.write("override/guard.bcs", bcs);
  run("COPY_EXISTING ~guard.bcs~ ~override/same.bcs~ DECOMPILE_AND_PATCH BEGIN END "
      "COPY_EXISTING ~guard.bcs~ ~override/both.bcs~ DECOMPILE_BCS_TO_BAF COMPILE_BAF_TO_BCS");
  EXPECT_EQ(dir_.read("override/same.bcs"), bcs);
  EXPECT_EQ(dir_.read("override/both.bcs"), bcs);
}

TEST_F(TpInnerTest, DecompileAndPatchChangesTheScriptAsText) {
  std::string changed = guard_baf;
  changed.replace(changed.find("[120.45]"), 8, "[45.120]");
  dir_.write("override/guard.bcs", bcs_of(guard_baf));
  dir_.write("mod/guard.baf", guard_baf);
  run("COPY_EXISTING ~guard.bcs~ ~override~ DECOMPILE_AND_PATCH BEGIN "
      "  REPLACE_EVALUATE ~\\[\\([0-9]+\\)\\.\\([0-9]+\\)\\]~ BEGIN END ~[%MATCH2%.%MATCH1%]~ "
      "  COUNT_REGEXP_INSTANCES ~GuardWarned~ warned "
      "END "
      "COPY ~mod/guard.baf~ ~override/from_baf.bcs~ COMPILE_BAF_TO_BCS "
      "COPY_EXISTING ~guard.bcs~ ~override/guard.baf~ DECOMPILE_BCS_TO_BAF");
  EXPECT_EQ(var("warned"), "2");
  EXPECT_EQ(dir_.read("override/guard.bcs"), bcs_of(changed));
  EXPECT_EQ(dir_.read("override/from_baf.bcs"), bcs_of(changed.replace(changed.find("[45.120]"), 8, "[120.45]")));
  EXPECT_THAT(dir_.read("override/guard.baf"), HasSubstr("MoveToPoint([45.120])"));
  EXPECT_THAT(failure("COPY ~mod/guard.baf~ ~override/x~ DECOMPILE_AND_PATCH BEGIN END"),
              HasSubstr("takes a compiled script (BCS) or a dialogue (DLG)"));
}

// REPLACE_BCS_BLOCK of the later language compiles BAF sources first (247 of the 252
// uses in the later mods name BAF files).
TEST_F(TpInnerTest, ReplaceBcsBlockCompilesItsBafFiles) {
  const std::string boss = "IF\n  Dead(\"Boss\")\nTHEN\n  RESPONSE #100\n    MoveToPoint([120.45])\nEND\n";
  std::string changed = guard_baf;
  changed.replace(changed.find("[120.45]"), 8, "[7.8]");
  dir_.write("override/guard.bcs", bcs_of(guard_baf));
  dir_.write("mod/old.baf", boss);
  dir_.write("mod/OLD_CASE.BAF", "IF\n  Dead(\"BOSS\")\nTHEN\n  RESPONSE #100\n    MoveToPoint([120.45])\nEND\n");
  dir_.write("mod/new.baf", "IF\n  Dead(\"Boss\")\nTHEN\n  RESPONSE #100\n    MoveToPoint([%x%.8])\nEND\n");
  run("OUTER_SET x = 7 "
      "COPY_EXISTING ~guard.bcs~ ~override/a.bcs~ R_B_B EVALUATE_BUFFER ~mod/old.baf~ ~mod/new.baf~ "
      "COPY_EXISTING ~guard.bcs~ ~override/b.bcs~ REPLACE_BCS_BLOCK EVALUATE_BUFFER CASE_SENSITIVE "
      "  ~mod/OLD_CASE.BAF~ ~mod/new.baf~ "
      "COPY_EXISTING ~guard.bcs~ ~override/c.bcs~ "
      "  REPLACE_BCS_BLOCK CASE_INSENSITIVE EVALUATE_BUFFER ~mod/OLD_CASE.BAF~ ~mod/new.baf~");
  EXPECT_EQ(dir_.read("override/a.bcs"), bcs_of(changed));
  EXPECT_EQ(dir_.read("override/b.bcs"), bcs_of(guard_baf));  // the case differs: no block
  EXPECT_EQ(dir_.read("override/c.bcs"), bcs_of(changed));
}

TEST_F(TpInnerTest, DialoguesGoToDTextAndBack) {
  std::string dlg;
  {
    GameLink link(*game_);
    ContextScope context("fixture.d");
    CompilerState aside = std::exchange(compiler_state(), CompilerState{});
    process_d_actions(*game_, parse_d_text(*game_,
                                           "BEGIN ~HELLO~ IF ~True()~ THEN BEGIN first SAY #1 "
                                           "IF ~~ THEN REPLY #2 DO ~SetGlobal(\"Met\",\"GLOBAL\",1)~ GOTO second END "
                                           "IF ~~ THEN BEGIN second SAY #3 IF ~~ THEN EXIT END",
                                           dc::text_hooks()));
    dlg = marshal_dlg(compiler_state().dialogue_table.dialogues.at(0));
    compiler_state() = std::move(aside);
  }
  dir_.write("override/hello.dlg", dlg);
  run("COPY_EXISTING ~hello.dlg~ ~override/same.dlg~ DECOMPILE_AND_PATCH BEGIN END "
      "COPY_EXISTING ~hello.dlg~ ~override/changed.dlg~ DECOMPILE_DLG_TO_D "
      "  REPLACE_TEXTUALLY ~\"Met\"~ ~\"Greeted\"~ COMPILE_D_TO_DLG "
      "COPY_EXISTING ~hello.dlg~ ~override/hello.d~ DECOMPILE_DLG_TO_D");
  EXPECT_EQ(dir_.read("override/same.dlg"), dlg);
  EXPECT_THAT(dir_.read("override/hello.d"), HasSubstr("SetGlobal(\"Met\",\"GLOBAL\",1)"));
  EXPECT_THAT(dir_.read("override/changed.dlg"), HasSubstr("\"Greeted\""));
}

// ---- Real mods --------------------------------------------------------------------------------

// The line of a real mod, when the mods are there.
std::optional<std::string> mod_line(const std::string& file, const std::string& line) {
  const std::string path = "/work/shared/mods-later/" + file;
  if (file_size(path) <= 0) return std::nullopt;
  EXPECT_NE(load_file(path).find(line), std::string::npos) << path << " lacks " << line;
  return line;
}

// Bardic_Appraisal lists the premade party's creatures of howparty.2da: the body of
// REPLACE_EVALUATE fills an array, the replacement puts the match back as it was.
TEST_F(TpInnerTest, RealReplaceEvaluateFillsAnArray) {
  auto line = mod_line("Bardic_Appraisal/cd_appraiser/cd_appraiser.tp2",
                       "      REPLACE_EVALUATE ~^\\([0-5][ %TAB%]+\\)\\([^ %TAB%%LNL%%MNL%%WNL%]+\\)~ BEGIN\n"
                       "        DEFINE_ASSOCIATIVE_ARRAY cd_iwd_premade BEGIN \"%MATCH2%\" => 0 END\n"
                       "      END ~%MATCH1%%MATCH2%~");
  if (!line) GTEST_SKIP() << "no mods-later";
  const std::string table = "2DA V1.0\n*\n   NAME\n0  KIERAN\n1\tHEBER\n7  NOTME\n";
  EXPECT_EQ(patched(table, *line), table);
  run("OUTER_SPRINT seen ~~ ACTION_PHP_EACH cd_iwd_premade AS file => foo BEGIN OUTER_SPRINT seen ~%seen% %file%~ END");
  EXPECT_EQ(var("seen"), " KIERAN HEBER");
}

// Indira_NPC marks the items of a creature whose name does not start with J.
TEST_F(TpInnerTest, RealInnerPatchSaveChangesAVariable) {
  auto line = mod_line("Indira_NPC/IndiNPC/Lib/er_lib.tpa",
                       "      INNER_PATCH_SAVE er_imod ~%er_item%~ BEGIN\n"
                       "        REPLACE_TEXTUALLY ~^\\([^J]\\)~ ~_\\1~\n"
                       "      END");
  if (!line) GTEST_SKIP() << "no mods-later";
  for (const auto& [item, marked] : {std::pair{"SW1H01", "_SW1H01"}, std::pair{"JEWEL", "JEWEL"}}) {
    set_var("er_item", item);
    patched("x", *line);
    EXPECT_EQ(var("er_imod"), marked);
  }
}

// david-resources renames a sound set's files: OUTER_PATCH_SAVE among actions.
TEST_F(TpInnerTest, RealOuterPatchSaveRenames) {
  auto line = mod_line("david-resources/dw_port_snd/lib/get_external_sounds.tpa",
                       "\t\t\tOUTER_PATCH_SAVE new_res \"%BASH_FOR_RES%\" BEGIN\n"
                       "\t\t\t\tREPLACE_TEXTUALLY \"%old%\" \"%new%\"\n"
                       "\t\t\tEND");
  if (!line) GTEST_SKIP() << "no mods-later";
  run("OUTER_SPRINT BASH_FOR_RES ~OLDSND01~ OUTER_SPRINT old ~OLDSND~ OUTER_SPRINT new ~NEW~ " + *line);
  EXPECT_EQ(var("new_res"), "NEW01");
}

// iwdfixpack's fix of cleric1.bs: a compiled script patched as BAF text.
TEST_F(TpInnerTest, RealDecompileAndPatchReplacesAnAction) {
  auto line = mod_line("iwdfixpack/iwdfixpack/setup-iwdfixpack.tp2",
                       "REPLACE_TEXTUALLY ~HaveSpell(0)~                    ~HaveSpell(CLERIC_MAGICAL_STONE)~");
  if (!line) GTEST_SKIP() << "no mods-later";
  dir_.write("ids/SPELL.IDS", "SPELL\n1101 CLERIC_BLESS\n1608 CLERIC_MAGICAL_STONE\n");
  game_->search_dirs = {dir_.file("ids"), ids_dir, "override"};
  dir_.write("override/cleric1.bs", bcs_of("IF\n  HaveSpell(0)\nTHEN\n  RESPONSE #100\n    Wait(1)\nEND\n"));
  run("COPY_EXISTING ~cleric1.bs~ ~override~ DECOMPILE_AND_PATCH BEGIN " + *line + " END");
  EXPECT_EQ(dir_.read("override/cleric1.bs"),
            bcs_of("IF\n  HaveSpell(CLERIC_MAGICAL_STONE)\nTHEN\n  RESPONSE #100\n    Wait(1)\nEND\n"));
}

// The real scripts of the corpus, against the second game's IDS files: DECOMPILE_AND_PATCH
// without patches gives each one back as the BCS writer writes it, which for these
// scripts is the file byte for byte.
TEST_F(TpInnerTest, RealScriptsComeBackFromDecompileAndPatch) {
  const std::filesystem::path corpus = test::corpus_dir();
  if (!std::filesystem::is_directory(corpus / "ids" / "bg2")) GTEST_SKIP() << "no corpus";
  game_->search_dirs = {(corpus / "ids" / "bg2").string(), "override"};
  const std::vector<std::filesystem::path> files = test::files_with_extensions(corpus / "bin", {".BCS"});
  ASSERT_FALSE(files.empty());
  for (const std::filesystem::path& file : files) {
    const std::string bytes = load_file(file.string());
    std::string rewritten;
    {
      ContextScope context(file.string());
      save_bcs(*game_, ToBuffer{&rewritten}, parse_bcs(bytes));
    }
    dir_.write("override/real.bcs", bytes);
    run("COPY_EXISTING ~real.bcs~ ~override/back.bcs~ DECOMPILE_AND_PATCH BEGIN END");
    EXPECT_EQ(dir_.read("override/back.bcs"), rewritten) << file;
    EXPECT_EQ(rewritten, bytes) << file;
  }
}

}  // namespace
}  // namespace orvex

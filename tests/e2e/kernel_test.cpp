// Forms of the later language's kernel that need a whole run (the chosen language's
// translations, the game's resources), installed with the built orvex on a fixture
// game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support.h"
#include "support_corpus.h"
#include "support_install.h"
#include "util_bytes.h"
#include "util_files.h"

namespace orvex::test {
namespace {

using testing::HasSubstr;

// A mod k whose one component runs the actions given, with the translations
// @1 Greeting, @2 Hello, @3 Extra and the file k/en/w.tra (@2 Hi, @3 Other).
void write_mod(const TempDir& dir, const std::string& actions) {
  write_install_game(dir);
  dir.write("k.tp2",
            "BACKUP ~k/backup~ AUTHOR ~k~\nLANGUAGE ~English~ ~en~ ~k/en.tra~\nBEGIN @1\n" + actions);
  dir.make_dir("k/backup");
  dir.make_dir("k/en");
  dir.write("k/en.tra", "@1 = ~Greeting~ @2 = ~Hello~ @3 = ~Extra~");
  dir.write("k/en/w.tra", "@2 = ~Hi~ @3 = ~Other~");
}

// WITH_TRA joins its files' translations to those in force for its actions only.
TEST(KernelRun, WithTraHoldsForItsActions) {
  TempDir dir;
  write_mod(dir,
            "WITH_TRA ~k/%LANGUAGE%/w.tra~ ~k/missing.tra~ BEGIN PRINT @2 OUTER_SPRINT s @3 END\n"
            "PRINT @2 PRINT ~%s%~\n");
  RunResult r = run_setup(dir, "k", "", {"--yes"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("\nHi\n\nHello\n\nOther\n"));
}

// (AT n) stands for translation n, n being a number or "@" and a number: SPRINT takes
// its text, SAY its string-table index; anything else fails the component.
TEST(KernelRun, AtNamesATranslationByAValue) {
  TempDir dir;
  write_mod(dir,
            "OUTER_SET n = 1 + 1 OUTER_SPRINT r ~@3~\n"
            "OUTER_SPRINT a (AT n) OUTER_SPRINT b ( AT %r% ) PRINT ~%a% %b%~\n"
            "COPY ~k/x.bin~ ~override~ SAY 0 (AT n) SAY 4 (AT \"@2\")\n");
  dir.write("k/x.bin", std::string(8, '\0'));
  RunResult r = run_setup(dir, "k", "", {"--yes"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("\nHello Extra\n"));
  const std::string written = dir.read("override/x.bin");
  ASSERT_EQ(written.size(), 8u);
  EXPECT_EQ(read_int(written, 0), 2);  // "Hello" is entry 2 of the fixture's table
  EXPECT_EQ(read_int(written, 4), 2);

  TempDir bad;
  write_mod(bad, "OUTER_SPRINT t x OUTER_SPRINT a (AT t)\n");
  r = run_setup(bad, "k", "", {"--yes"});
  EXPECT_THAT(r.out, HasSubstr("AT ~x~: not a translation number"));
}

// FILE_CONTAINS_EVALUATED names a game resource where no file of that path is there.
TEST(KernelRun, FileContainsEvaluatedReadsAGameResource) {
  TempDir dir;
  write_mod(dir,
            "ACTION_IF FILE_CONTAINS_EVALUATED (guard.bcs ~SC~) BEGIN PRINT ~in override~ END\n"
            "ACTION_IF !FILE_CONTAINS_EVALUATED (nothing.2da ~x~) BEGIN PRINT ~absent~ END\n");
  RunResult r = run_setup(dir, "k", "", {"--yes"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("\nin override\n\nabsent\n"));
}

// HaerDalis_Swords names its items with (AT name), name a number it computed.
TEST(KernelRun, RealModSaysATranslationItComputed) {
  const std::string path =
      (corpus_dir().parent_path() / "mods-later" / "HaerDalis_Swords/swordap/swordap.tp2").string();
  if (file_size(path) <= 0) GTEST_SKIP() << "no mods-later";
  const std::string text = load_file(path);
  ASSERT_THAT(text, HasSubstr("\tname = 101 + ee_name\n\tSAY NAME1 (AT name)\n"));
  TempDir dir;
  write_mod(dir,
            "OUTER_SET ee_name = 0 - 98 COPY ~k/x.bin~ ~override~\n"
            "\tname = 101 + ee_name\n\tSAY NAME1 (AT name)\n");
  dir.write("k/x.bin", std::string(12, '\0'));
  RunResult r = run_setup(dir, "k", "", {"--yes"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_int(dir.read("override/x.bin"), 8), 3);  // @3, "Extra", a new entry
}

}  // namespace
}  // namespace orvex::test

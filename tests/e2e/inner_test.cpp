// Whole-program runs of a mod that patches a game script as BAF text, runs actions in
// the middle of a patch and patches for variables only: the files written and the game
// folder after uninstalling, byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.h"
#include "support_install.h"

namespace orvex::test {
namespace {

using testing::HasSubstr;

// The game folder without what the installer keeps for itself and the mod's folder.
FolderFiles game_files(const TempDir& dir) {
  FolderFiles files = folder_files(dir.path(), {"m/"});
  std::erase_if(files, [](const auto& file) {
    return file.first == "Orvex.log" || file.first.ends_with(".DEBUG") || file.first.ends_with(".journal");
  });
  return files;
}

TEST(InnerPatching, AScriptPatchedAsTextInstallsAndUninstalls) {
  TempDir dir;
  write_install_game(dir);
  dir.write("override/guard.bcs", guard_bcs(1));
  dir.make_dir("m/backup");
  dir.write("m/setup-m.tp2",
            "BACKUP ~m/backup~ AUTHOR ~me~\n"
            "BEGIN ~Patch~\n"
            "OUTER_SET n = 0\n"
            "COPY_EXISTING ~guard.bcs~ ~override~\n"
            "  DECOMPILE_AND_PATCH BEGIN\n"
            "    REPLACE_EVALUATE ~DisplayString(Myself,\\([0-9]+\\))~ BEGIN SET n = %MATCH1% + 1 END\n"
            "      ~DisplayString(Myself,%n%)~\n"
            "  END\n"
            "  INNER_ACTION BEGIN COPY_EXISTING ~guard.bcs~ ~override/before.bcs~ END\n"
            "COPY - ~override/before.bcs~ ~override/nothing.bcs~ COUNT_REGEXP_INSTANCES ~^RS~ responses\n"
            "OUTER_PATCH_SAVE shown ~%responses%~ BEGIN INSERT_BYTES 0 1 WRITE_ASCII 0 ~#~ END\n"
            "PRINT ~responses: %shown%~\n");
  const FolderFiles before = game_files(dir);
  RunResult r = run_setup(dir, "m", "Y\n\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("\nresponses: #2\n"));  // RS opens and closes the response
  EXPECT_EQ(dir.read("override/guard.bcs"), guard_bcs(2));
  EXPECT_EQ(dir.read("override/before.bcs"), guard_bcs(1));
  EXPECT_FALSE(dir.exists("override/nothing.bcs"));

  RunResult removed = run_setup(dir, "m", "U\n\n");
  EXPECT_EQ(removed.status, 0) << removed.out;
  EXPECT_EQ(folder_difference(before, game_files(dir)), "");
}

}  // namespace
}  // namespace orvex::test

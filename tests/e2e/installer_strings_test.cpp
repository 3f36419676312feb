// The strings a TP2 run adds reach the game's string table even when the command line
// names no output table: the installed files refer to them by index.
#include <gtest/gtest.h>

#include <string>

#include "support.h"
#include "support_game.h"
#include "support_install.h"

namespace orvex::test {
namespace {

TEST(InstallerStrings, ARunWithoutOutputTablesWritesTheTablesItLoaded) {
  TempDir dir;
  write_install_game(dir);
  write_mod_a(dir);
  RunResult r = run_orvex(dir, {"--yes", "a.tp2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("strings were not saved"), std::string::npos);
  EXPECT_EQ(dir.read("dialog.tlk"),
            test::tlk_of_texts({"<NO TEXT>", "Welcome, traveller.", "Hello", "Halt!"}));
  EXPECT_EQ(dir.read("override/guard.bcs"), guard_bcs(3));
}

TEST(InstallerStrings, AnOutputTableOfTheCommandLineIsTheOneWritten) {
  TempDir dir;
  write_install_game(dir);
  write_mod_a(dir);
  std::string table = dir.read("dialog.tlk");
  RunResult r = run_orvex(dir, {"--yes", "--tlkout", "new.tlk", "a.tp2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("dialog.tlk"), table);
  EXPECT_EQ(dir.read("new.tlk"),
            test::tlk_of_texts({"<NO TEXT>", "Welcome, traveller.", "Hello", "Halt!"}));
}

}  // namespace
}  // namespace orvex::test

// Whole-program runs of a mod of the later language that adds journal texts, resolves
// and reads strings, writes them into a file and asks an IDS file: the string table and
// the file after installing, and the game folder after uninstalling (the string table
// keeps the strings the mod added, as it keeps every appended string).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.h"
#include "support_game.h"
#include "support_install.h"
#include "support_scripts.h"

namespace orvex::test {
namespace {

using testing::HasSubstr;

const std::string item = "ITM V1  " + std::string(16, '\0');

TEST(LaterStrings, JournalTextsAndResolvedStringsReachTheTableAndUninstallingPutsTheFilesBack) {
  TempDir dir;
  write_script_game(dir.path(), ids_fixture("bg"), {{"AITEM", "ITM", item}}, {"zero", "Hello"});
  dir.make_dir("override");
  dir.make_dir("j/backup");
  dir.write("j/english/setup.tra", "@1 = ~Journal~ @5 = ~fifth~");
  dir.write("j/english/journal.tra",
            "@2 = ~A quest~ @3 = ~A quest\n\nfirst~ @4 = ~A quest\n\nsecond~");
  dir.write("j.tp2",
            "BACKUP ~j/backup~ AUTHOR ~j~\n"
            "LANGUAGE ~English~ ~english~ ~j/english/setup.tra~\n"
            "BEGIN @1\n"
            "OUTER_SET hello = RESOLVE_STR_REF (~Hello~)\n"
            "ADD_JOURNAL TITLE (@2) @3 @4 USING ~j/%s/journal.tra~\n"
            "OUTER_SET five = 5\n"
            "OUTER_SET mage = IDS_OF_SYMBOL (class MAGE)\n"
            "COPY_EXISTING ~aitem.itm~ ~override/note.itm~\n"
            "  SAY 0x08 (AT five)\n"
            "  SAY_EVALUATED 0x0c ~%hello% said~\n"
            "  READ_STRREF 0x08 fifth\n"
            "  WRITE_LONG 0x10 hello\n"
            "  WRITE_BYTE 0x14 mage\n"
            "PRINT ~%fifth%~\n");
  const FolderFiles before = folder_files(dir.path(), {"j/", "Orvex.log"});
  RunOptions options;
  options.args = {"--yes", "j.tp2"};
  options.stdin_text = "\n";
  RunResult r = run_orvex(dir, options);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("\nfifth\n"));
  const std::string table = tlk_of_texts(
      {"zero", "Hello", "A quest", "A quest\n\nfirst", "A quest\n\nsecond", "fifth", "1 said"});
  EXPECT_EQ(dir.read("dialog.tlk"), table);
  std::string note = item;
  note.replace(0x08, 4, le32(5));
  note.replace(0x0c, 4, le32(6));
  note.replace(0x10, 4, le32(1));
  note[0x14] = 1;  // MAGE in the fixture's CLASS.IDS
  EXPECT_EQ(dir.read("override/note.itm"), note);

  options.args = {"--uninstall", "j.tp2"};
  RunResult u = run_orvex(dir, options);
  ASSERT_EQ(u.status, 0) << u.out;
  FolderFiles after = folder_files(dir.path(), {"j/", "Orvex.log"});
  EXPECT_EQ(after.at("dialog.tlk"), table);
  after["dialog.tlk"] = before.at("dialog.tlk");
  EXPECT_EQ(folder_difference(before, after), "");
}

}  // namespace
}  // namespace orvex::test

// Enhanced Edition folders as the games people own today lay them out: chitin.key,
// data/*.bif, override/ and the string tables in lang/CODE/. Mods install into the
// tables of the chosen language, in UTF-8 whatever code page their translations were
// written in, and uninstall leaves the folder as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support.h"
#include "support_game.h"
#include "support_install.h"
#include "support_tables.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

fs::path demo_dir() { return fs::path(ORVEX_TEST_DATA).parent_path().parent_path() / "demo"; }

std::vector<std::string> demo_sources(const std::string& extension) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(demo_dir() / "src"))
    if (entry.path().extension() == extension) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

uint32_t le32_at(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes.at(at + k))) << (8 * k);
  return v;
}

// The texts of a TLK V1 table, read from its layout: the entry count at 10, the
// start of the texts at 14, and each 26-byte entry's offset and length at 18 and 22.
std::vector<std::string> texts_of(const std::string& table) {
  std::vector<std::string> texts;
  uint32_t count = le32_at(table, 10);
  uint32_t data = le32_at(table, 14);
  for (uint32_t i = 0; i < count; ++i) {
    size_t entry = 18 + 26 * static_cast<size_t>(i);
    texts.push_back(table.substr(data + le32_at(table, entry + 18), le32_at(table, entry + 22)));
  }
  return texts;
}

std::vector<std::string> prefixed(const std::string& prefix, std::vector<std::string> texts) {
  for (std::string& text : texts) text = prefix + text;
  return texts;
}

// UTF-8 prefixes of the German tables' texts.
const std::string german = "Gr\xC3\xBC\xC3\x9F Gott: ";
const std::string german_female = "Gr\xC3\xBC\xC3\x9F Gott (weiblich): ";

// The demo game built from its sources with orvex as demo/run builds it, then laid
// out as an Enhanced Edition: the built table becomes lang/en_US/dialog.tlk, and
// lang/de_DE holds a male and a female table with the same entries in UTF-8
// German. No dialog.tlk of its own.
void write_enhanced_demo_game(const TempDir& dir) {
  dir.make_dir("demo");
  std::vector<std::string> build = {"--nogame",  "--search", (demo_dir() / "src/ids").string(),
                                    "--out",     "demo",     "--tlkout",
                                    "dialog.tlk"};
  for (const char* extension : {".baf", ".d"})
    for (const std::string& file : demo_sources(extension)) build.push_back(file);
  RunResult built = run_orvex(dir, build);
  ASSERT_EQ(built.status, 0) << built.out;
  for (const auto& entry : fs::directory_iterator(demo_dir() / "src/ids"))
    fs::copy_file(entry.path(), dir.file("demo/" + entry.path().filename().string()));
  RunResult packed = run_orvex(dir, {"--nogame", "--make-biff", "demo"});
  ASSERT_EQ(packed.status, 0) << packed.out;
  fs::remove_all(dir.file("demo"));
  fs::rename(dir.file("CHITIN.KEY"), dir.file("chitin.key"));
  std::vector<std::string> english = texts_of(dir.read("dialog.tlk"));
  fs::remove(dir.file("dialog.tlk"));
  dir.write("lang/en_US/dialog.tlk", test::tlk_of_texts(english));
  dir.write("lang/de_DE/dialog.tlk", test::tlk_of_texts(prefixed(german, english)));
  dir.write("lang/de_DE/dialogF.tlk", test::tlk_of_texts(prefixed(german_female, english)));
  dir.make_dir("override");
}

void copy_demo_mod(const TempDir& dir) {
  fs::copy(demo_dir() / "mod", dir.path(), fs::copy_options::recursive);
}

// The files of the folder that an uninstall must leave as they were: all but the
// log of installed components, the debug logs, the mod's folder and the string tables.
FolderFiles game_files(const TempDir& dir, const std::string& mod_folder) {
  FolderFiles files = folder_files(dir.path());
  std::erase_if(files, [&](const auto& file) {
    const std::string& path = file.first;
    return path == "Orvex.log" || path.ends_with(".DEBUG") ||
           path.rfind(mod_folder + "/", 0) == 0 ||
           (path.rfind("lang/", 0) == 0 && path.ends_with(".tlk"));
  });
  return files;
}

// Where the game's own setting says German, as Baldur's Gate II: Enhanced Edition
// keeps it in the user's data folder.
void write_german_setting(const TempDir& dir) {
  dir.write("BaldursGateII", "\x7f\x45LF");
  dir.write("user/Baldur's Gate II - Enhanced Edition/Baldur.lua",
            "SetPrivateProfileString('Program Options','Volume Music','40')\r\n"
            "SetPrivateProfileString('Language','Text','de_DE')\r\n");
}

struct GermanBy {
  const char* name;
  std::vector<std::string> args;
  bool game_setting;
};

const GermanBy german_by[] = {
    {"the option", {"--game-language", "de_DE"}, false},
    {"the game's setting", {}, true},
};

RunOptions in_user_data(const TempDir& dir, RunOptions options) {
  options.env["XDG_DATA_HOME"] = dir.file("user");
  return options;
}

TEST(EnhancedFolders, TheDemoModInstallsIntoTheGermanTablesInUtf8AndUninstalls) {
  for (const GermanBy& by : german_by) {
    SCOPED_TRACE(by.name);
    TempDir dir;
    write_enhanced_demo_game(dir);
    if (by.game_setting) write_german_setting(dir);
    copy_demo_mod(dir);
    std::string english_table = dir.read("lang/en_US/dialog.tlk");
    std::vector<std::string> male_before = texts_of(dir.read("lang/de_DE/dialog.tlk"));
    std::vector<std::string> female_before = texts_of(dir.read("lang/de_DE/dialogF.tlk"));
    FolderFiles before = game_files(dir, "lantern");

    // German, then Y for each component; the fifth fails and is asked again: N.
    RunOptions setup;
    setup.program_name = "setup-lantern.exe";
    setup.args = by.args;
    setup.stdin_text = "1\nY\nY\nY\nY\nY\nN\n\n";
    RunResult installed = run_orvex(dir, in_user_data(dir, setup));
    EXPECT_EQ(installed.status, 1) << installed.out;  // a component failed
    EXPECT_THAT(installed.out,
                HasSubstr("Enhanced Edition: the string tables of [./lang/de_DE] ("));
    EXPECT_THAT(installed.out, HasSubstr("SUCCESSFULLY INSTALLED [Marta bemerkt die Laterne]"));
    EXPECT_FALSE(dir.exists("dialog.tlk"));
    EXPECT_FALSE(dir.exists("dialogf.tlk"));
    EXPECT_EQ(dir.read("lang/en_US/dialog.tlk"), english_table);

    std::vector<std::string> male = texts_of(dir.read("lang/de_DE/dialog.tlk"));
    std::vector<std::string> female = texts_of(dir.read("lang/de_DE/dialogF.tlk"));
    ASSERT_GT(male.size(), male_before.size());
    EXPECT_EQ(std::vector<std::string>(male.begin(), male.begin() + male_before.size()),
              male_before);
    EXPECT_EQ(std::vector<std::string>(female.begin(), female.begin() + female_before.size()),
              female_before);
    std::vector<std::string> added(male.begin() + male_before.size(), male.end());
    // The translations are in CP1252: their umlauts reach the table in UTF-8.
    EXPECT_THAT(added,
                testing::Contains("Pass auf die Laterne auf. Sie bei\xC3\x9Ft, wie die Treppe."));
    EXPECT_THAT(added, testing::Contains("Messinglaterne"));
    for (const std::string& text : added) EXPECT_EQ(text.find('\xDF'), std::string::npos) << text;
    EXPECT_EQ(female.size(), male.size());

    RunOptions uninstall;
    uninstall.program_name = "setup-lantern.exe";
    uninstall.args = by.args;
    uninstall.args.push_back("--uninstall");
    uninstall.stdin_text = "1\n\n";
    RunResult removed = run_orvex(dir, in_user_data(dir, uninstall));
    EXPECT_EQ(removed.status, 0) << removed.out;
    EXPECT_EQ(folder_difference(before, game_files(dir, "lantern")), "");
    EXPECT_FALSE(dir.exists("dialog.tlk"));
  }
}

// Three texts: the chosen language's (German in CP1252), an explicit USING of the
// Polish translation (CP1250, the folder's code page whatever the language chosen),
// and a text of the TP2 itself (CP1252, as the German language's).
void write_code_page_mod(const TempDir& dir) {
  dir.write("pages.tp2",
            "BACKUP ~pages/backup~\n"
            "AUTHOR ~pages~\n"
            "LANGUAGE ~Deutsch~ ~german~ ~pages/german/setup.tra~\n"
            "LANGUAGE ~Polski~ ~polish~ ~pages/polish/setup.tra~\n"
            "BEGIN ~Seiten~\n"
            "COPY ~pages/x.itm~ ~override/x.itm~\n"
            "  SAY NAME1 @1\n"
            "  SAY NAME2 ~Gr\xF6\xDF"
            "e~\n"
            "COMPILE ~pages/x.baf~ USING ~pages/polish/game.tra~\n");
  dir.make_dir("pages/backup");
  dir.write("pages/x.itm", "ITM V1  " + std::string(16, '\0'));
  dir.write("pages/german/setup.tra",
            "@1 = ~Gr\xFC\xDF"
            "e aus K\xF6ln~\n");
  dir.write("pages/polish/setup.tra", "@1 = ~Pozdrowienia~\n");
  dir.write("pages/polish/game.tra", "@5 = ~Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1~\n");
  dir.write("pages/x.baf",
            "IF\n  True()\nTHEN\n  RESPONSE #100\n    DisplayString(Myself,@5)\nEND\n");
}

RunResult run_pages(const TempDir& dir, const GermanBy& by, const std::string& answers,
                    const std::string& extra = "") {
  RunOptions options;
  options.args = by.args;
  if (!extra.empty()) options.args.push_back(extra);
  options.args.push_back("pages.tp2");
  options.stdin_text = answers;
  return run_orvex(dir, in_user_data(dir, options));
}

TEST(EnhancedFolders, TextsInCodePagesReachTheTablesInUtf8) {
  for (const GermanBy& by : german_by) {
    SCOPED_TRACE(by.name);
    TempDir dir;
    write_enhanced_demo_game(dir);
    if (by.game_setting) write_german_setting(dir);
    write_code_page_mod(dir);
    size_t entries = texts_of(dir.read("lang/de_DE/dialog.tlk")).size();
    FolderFiles before = game_files(dir, "pages");
    RunResult r = run_pages(dir, by, "0\n\n", "--yes");
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> male = texts_of(dir.read("lang/de_DE/dialog.tlk"));
    std::vector<std::string> added(male.begin() + static_cast<std::ptrdiff_t>(entries), male.end());
    EXPECT_EQ(added, (std::vector<std::string>{
                         "Gr\xC3\xBC\xC3\x9F"
                         "e aus K\xC3\xB6ln",
                         "Gr\xC3\xB6\xC3\x9F"
                         "e",
                         "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 "
                         "ja\xC5\xBA\xC5\x84",
                     }));
    EXPECT_EQ(texts_of(dir.read("lang/de_DE/dialogF.tlk")).size(), male.size());
    EXPECT_FALSE(dir.exists("dialog.tlk"));

    RunResult removed = run_pages(dir, by, "0\n\n", "--uninstall");
    EXPECT_EQ(removed.status, 0) << removed.out;
    EXPECT_EQ(folder_difference(before, game_files(dir, "pages")), "");
    EXPECT_FALSE(dir.exists("dialog.tlk"));
  }
}

TEST(EnhancedFolders, ATextThatIsNoTextOfItsCodePageFailsNamingItsTraFileAndEntry) {
  TempDir dir;
  write_enhanced_demo_game(dir);
  write_code_page_mod(dir);
  // 0x98 is no character of CP1250.
  dir.write("pages/polish/game.tra", "@5 = ~Za\x98~\n");
  RunOptions options;
  options.args = {"--game-language", "de_DE", "--yes", "pages.tp2"};
  options.stdin_text = "0\n\n";
  RunResult r = run_orvex(dir, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("cannot put @5 of [pages/polish/game.tra] into the UTF-8 string "
                               "tables: it is not UTF-8, and byte 0x98 at offset 2 is no "
                               "character of CP1250"));
  EXPECT_FALSE(dir.exists("override/x.itm"));
}

TEST(EnhancedFolders, ARunThatWouldWriteStringsElsewhereFailsBeforeInstalling) {
  TempDir dir;
  write_enhanced_demo_game(dir);
  write_code_page_mod(dir);
  FolderFiles before = folder_files(dir.path());
  RunResult r =
      run_orvex(dir, {"--game-language", "de_DE", "--tlkout", "dialog.tlk", "--yes", "pages.tp2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("ERROR: the game reads its strings from [./lang/de_DE/dialog.tlk], "
                               "but this run would write them to [dialog.tlk]."));
  EXPECT_EQ(r.out.find("SUCCESSFULLY"), std::string::npos);
  EXPECT_EQ(folder_difference(before, folder_files(dir.path())), "");
}

// A setup program given --tlkin writes the table it read, as in the original games'
// folders; when the game reads another language's table, the run stops first.
TEST(EnhancedFolders, ASetupProgramWithTlkinWritesThatTableOnlyWhenTheGameReadsIt) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool installs;
  };
  const Case cases[] = {
      {"the game reads en_US", {"--tlkin", "lang/en_US/dialog.tlk"}, true},
      {"the game reads de_DE",
       {"--game-language", "de_DE", "--tlkin", "lang/en_US/dialog.tlk"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_enhanced_demo_game(dir);
    write_code_page_mod(dir);
    size_t entries = texts_of(dir.read("lang/en_US/dialog.tlk")).size();
    FolderFiles before = folder_files(dir.path());
    RunOptions setup;
    setup.program_name = "setup-pages.exe";
    setup.args = c.args;
    setup.stdin_text = "0\nY\n\n";
    RunResult r = run_orvex(dir, setup);
    EXPECT_FALSE(dir.exists("dialog.tlk"));
    EXPECT_EQ(dir.read("lang/de_DE/dialog.tlk"), before["lang/de_DE/dialog.tlk"]);
    if (c.installs) {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [Seiten]"));
      EXPECT_EQ(texts_of(dir.read("lang/en_US/dialog.tlk")).size(), entries + 3);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_THAT(r.out,
                  HasSubstr("ERROR: the game reads its strings from [./lang/de_DE/dialog.tlk], "
                            "but this run would write them to [lang/en_US/dialog.tlk]."));
      EXPECT_EQ(r.out.find("SUCCESSFULLY"), std::string::npos);
      FolderFiles after = folder_files(dir.path());
      std::erase_if(after, [](const auto& file) { return file.first.ends_with(".DEBUG"); });
      EXPECT_EQ(folder_difference(before, after), "");
    }
  }
}

// Decompiles DMINN.DLG of the game in German into FOLDER/DMINN.D and .TRA, and
// compiles them back into FOLDER/DMINN.DLG.
RunResult decompile_and_compile(const TempDir& dir, const std::string& folder) {
  dir.make_dir(folder);
  RunResult decompiled =
      run_orvex(dir, {"--game-language", "de_DE", "--out", folder, "--trans", "DMINN.DLG"});
  if (decompiled.status != 0) return decompiled;
  return run_orvex(dir, {"--game-language", "de_DE", "--out", folder, folder + "/DMINN.D",
                         folder + "/DMINN.TRA"});
}

// The game's own dialogue was compiled from text whose action lines lack the CR LF
// that compiling adds: the second round trip, from a dialogue compiled by orvex,
// must give the very same bytes and texts.
TEST(EnhancedFolders, DecompiledDialoguesAreUtf8AndCompileBackToTheSameBytes) {
  TempDir dir;
  write_enhanced_demo_game(dir);
  RunResult first = decompile_and_compile(dir, "first");
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_THAT(dir.read("first/DMINN.TRA"), HasSubstr("~" + german));
  EXPECT_THAT(dir.read("first/DMINN.TRA"), HasSubstr("~" + german_female));
  EXPECT_EQ(first.out.find("strings were not saved"), std::string::npos) << first.out;
  dir.write("override/DMINN.DLG", dir.read("first/DMINN.DLG"));
  RunResult second = decompile_and_compile(dir, "second");
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(second.out.find("strings were not saved"), std::string::npos) << second.out;
  EXPECT_TRUE(dir.read("second/DMINN.DLG") == dir.read("first/DMINN.DLG"));
  EXPECT_EQ(dir.read("second/DMINN.TRA"), dir.read("first/DMINN.TRA"));
}

// The table game of the table tests laid out as Baldur's Gate II: Enhanced Edition
// in dir/game, with a mod whose creature PATCH_GAM adds to the saved games. The
// user's data folder is dir/user, outside the game folder as in a real home.
void write_enhanced_table_game(const TempDir& dir) {
  test::FixtureGame game = test::tables_game({"zero"});
  game.male_file = "lang/en_US/dialog.tlk";
  test::write_game(dir.file("game"), game);
  dir.make_dir("game/override");
  dir.write("game/BaldursGateII", "\x7f\x45LF");
  dir.write("game/npc.tp2",
            "BACKUP ~npc/backup~\nAUTHOR ~npc~\nBEGIN ~NPC~\n"
            "COPY ~npc/mynpc.cre~ ~override/mynpc.cre~ PATCH_GAM ~mynpc~ ~AR0100~ #300 #400\n");
  dir.make_dir("game/npc/backup");
  dir.write("game/npc/mynpc.cre", "CRE V1.0 of mynpc");
}

RunResult install_npc(const TempDir& dir) {
  RunOptions options;
  options.args = {"--yes", "npc.tp2"};
  options.cwd = "game";
  return run_orvex(dir, in_user_data(dir, options));
}

const std::string user_saves = "user/Baldur's Gate II - Enhanced Edition/save";

TEST(EnhancedFolders, PatchGamPatchesTheSavedGamesOfTheUserFolder) {
  const std::string save = test::game_bytes({}, "", "VARS", "JOURNAL");
  struct Case {
    const char* name;
    std::vector<std::string> game_saves;  // below the temporary folder
    std::vector<std::string> patched;     // whose BALDUR.gam changes
    std::string said;
  };
  const Case cases[] = {
      {"the user folder's",
       {},
       {user_saves + "/000000001-Quick-Save"},
       "Patching baldur.gam in directory %U/save/000000001-Quick-Save\n"
       "Patching starting baldur.gam"},
      {"the game folder's own",
       {"game/save/000000003-Mine"},
       {"game/save/000000003-Mine"},
       "Patching baldur.gam in directory save/000000003-Mine\nPatching starting baldur.gam"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_enhanced_table_game(dir);
    dir.write(user_saves + "/000000001-Quick-Save/BALDUR.gam", save);
    for (const std::string& folder : c.game_saves) dir.write(folder + "/BALDUR.gam", save);
    FolderFiles before = folder_files(dir.path());
    RunResult r = install_npc(dir);
    EXPECT_EQ(r.status, 0) << r.out;
    std::string said = c.said;
    if (size_t at = said.find("%U"); at != std::string::npos)
      said.replace(at, 2, dir.file("user/Baldur's Gate II - Enhanced Edition"));
    EXPECT_THAT(r.out, HasSubstr(said));
    for (const auto& [path, bytes] : before) {
      bool patched = path.ends_with("/BALDUR.gam") &&
                     std::find(c.patched.begin(), c.patched.end(),
                               path.substr(0, path.size() - 11)) != c.patched.end();
      if (path.ends_with(".gam") || path.ends_with(".GAM")) {
        EXPECT_EQ(dir.read(path) != bytes, patched) << path;
      }
    }
  }
}

TEST(EnhancedFolders, NoSavedGamesAnywhereIsANote) {
  TempDir dir;
  write_enhanced_table_game(dir);
  dir.make_dir("user/Baldur's Gate II - Enhanced Edition");
  RunResult r = install_npc(dir);
  EXPECT_EQ(r.status, 0) << r.out;
  std::string user = dir.file("user/Baldur's Gate II - Enhanced Edition");
  EXPECT_THAT(r.out, HasSubstr("No saved games in [" + user + "/save] or [" + user +
                               "/mpsave]\nPatching starting baldur.gam (for new games)...\n"));
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [NPC]"));
}

}  // namespace
}  // namespace orvex::test

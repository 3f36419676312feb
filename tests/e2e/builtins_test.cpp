// The installer's own steps in whole runs: a mod converts its Polish translations for
// an Enhanced Edition with HANDLE_CHARSETS in ALWAYS (its LANGUAGE line names the
// converted copy, loaded once ALWAYS has run), decodes its sounds with HANDLE_AUDIO
// and with the oggdec line of a .bat file; uninstalling leaves the folder as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support.h"
#include "support_audio.h"
#include "support_game.h"
#include "support_install.h"
#include "support_tables.h"

namespace orvex::test {
namespace {

using testing::HasSubstr;

std::string seed(const std::string& name) {
  return read_bytes(std::string(ORVEX_FUZZ_CORPUS) + "/audio/" + name);
}

// An Enhanced Edition of the table game (its only language folder en_US), with mod m.
void write_game_and_mod(const TempDir& dir) {
  FixtureGame game = tables_game({"zero"});
  game.male_file = "lang/en_US/dialog.tlk";
  write_game(dir.path(), game);
  dir.make_dir("override");
  dir.write("m/setup-m.tp2",
            "BACKUP ~m/backup~ AUTHOR ~m~\n"
            "ALWAYS\n"
            "  ACTION_DEFINE_ARRAY m#no BEGIN setup END\n"
            "  ACTION_DEFINE_ARRAY m#reload BEGIN game END\n"
            "  LAF HANDLE_CHARSETS INT_VAR infer_charsets = 1 STR_VAR tra_path = ~m/lang~\n"
            "    noconvert_array = m#no reload_array = m#reload END\n"
            "END\n"
            "LANGUAGE ~Polski~ ~polish~ ~m/lang/polish/setup.tra~\n"
            "  ~orvex_external/lang/m/polish/strings.tra~\n"
            "BEGIN @1\n"
            "  PRINT @2 PRINT @3\n"
            "  COPY ~m/x.itm~ ~override~ SAY NAME1 @2\n"
            "  LAF HANDLE_AUDIO END\n"
            "BEGIN ~Two~\n"
            "  COPY ~m/sounds~ ~override~\n"
            "  COPY ~m/m_install.bat~ ~m_install.bat~\n"
            "  AT_INTERACTIVE_EXIT ~m_install.bat~\n");
  dir.make_dir("m/backup");
  dir.write("m/x.itm", "ITM V1  " + std::string(16, '\0'));
  dir.write("m/lang/polish/setup.tra", "@1 = ~Pierwszy~\n");
  dir.write("m/lang/polish/strings.tra", "@2 = ~Za\xBF\xF3\xB3\xE6~\n");
  dir.write("m/lang/polish/game.tra", "@3 = ~g\xEA\x9Cl\xB9~\n");
  dir.write("m/audio/m#tone.ogg", seed("tone.ogg"));
  dir.write("m/sounds/m#a.ogg", seed("mono.ogg"));
  dir.write("m/m_install.bat", "@echo off\r\ncd override\r\noggdec m#*.ogg\r\ndel m#*.ogg\r\n");
}

// What an uninstall must leave as it was: all but the log, the debug logs, the mod's
// folder and the string tables.
FolderFiles game_files(const TempDir& dir) {
  FolderFiles files = folder_files(dir.path());
  std::erase_if(files, [](const auto& file) {
    const std::string& path = file.first;
    return path == "Orvex.log" || path.ends_with(".DEBUG") || path.rfind("m/", 0) == 0 ||
           path.ends_with(".tlk");
  });
  return files;
}

RunResult run_m(const TempDir& dir, const std::string& option) {
  RunOptions options;
  options.args = {option, "m/setup-m.tp2"};
  options.env["XDG_DATA_HOME"] = dir.file("user");
  return run_orvex(dir, options);
}

TEST(BuiltinSteps, ConvertedTranslationsAndDecodedSoundsInstallAndUninstall) {
  TempDir dir;
  write_game_and_mod(dir);
  const FolderFiles before = game_files(dir);
  RunResult r = run_m(dir, "--yes");
  ASSERT_EQ(r.status, 0) << r.out;
  // @2 comes from the converted copy the LANGUAGE line names, @3 from the reloaded file.
  EXPECT_THAT(r.out, HasSubstr("\nZa\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\n\ng\xC4\x99\xC5\x9Bl\xC4\x85\n"));
  EXPECT_EQ(dir.read("orvex_external/lang/m/polish/strings.tra"),
            "@2 = ~Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87~\n");
  EXPECT_FALSE(dir.exists("orvex_external/lang/m/polish/setup.tra"));
  EXPECT_EQ(wav_sound(dir.read("override/m#tone.wav")).frames, ogg_sound(seed("tone.ogg")).frames);
  EXPECT_EQ(wav_sound(dir.read("override/m#a.wav")).frames, ogg_sound(seed("mono.ogg")).frames);
  EXPECT_FALSE(dir.exists("override/m#a.ogg"));

  RunResult removed = run_m(dir, "--uninstall");
  EXPECT_EQ(removed.status, 0) << removed.out;
  EXPECT_EQ(folder_difference(before, game_files(dir)), "");
}

TEST(BuiltinSteps, AWindowsProgramStopsItsComponentAndIsRolledBack) {
  TempDir dir;
  write_game_and_mod(dir);
  dir.write("m/m_install.bat", "@echo off\r\nsox.exe a.ogg a.wav\r\n");
  const FolderFiles before = game_files(dir);
  RunResult r = run_m(dir, "--yes");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("[m_install.bat]: its line [sox.exe a.ogg a.wav] is "
                               "not one of the steps Orvex does itself"));
  EXPECT_THAT(r.out, HasSubstr("ERROR Installing [Two], rolling back to previous state"));
  EXPECT_TRUE(dir.exists("override/m#tone.wav"));
  EXPECT_FALSE(dir.exists("override/m#a.ogg"));

  RunResult removed = run_m(dir, "--uninstall");
  EXPECT_EQ(removed.status, 0) << removed.out;
  EXPECT_EQ(folder_difference(before, game_files(dir)), "");
}

}  // namespace
}  // namespace orvex::test

// Enhanced Edition folders: the language folder of the string tables that game
// loading chooses, the game's own setting in its user folder, and the real index of
// an Enhanced Edition.
#include "enhanced.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "load.h"
#include "support_corpus.h"
#include "support_game.h"
#include "util_output.h"

namespace orvex {
namespace {

using testing::HasSubstr;

// The name must match as a whole word, so engine_mode_x is passed over, and tabs or no spaces
// around the sign are fine. An assignment whose number does not fit an int is skipped, not
// clamped: after the 20-digit value the 2 of the next line counts. Mode 0 is a real answer,
// distinct from nullopt.
TEST(Enhanced, TheEngineModeIsTheNumberOfTheFirstAssignment) {
  struct Case {
    const char* text;
    std::optional<int> mode;
  };
  const Case cases[] = {
      {"engine_mode = 1\n", 1},
      {"-- which game\r\nengine_mode=0\r\nengine_mode = 2\r\n", 0},
      {"engine_mode_x\nengine_mode\t=\t3", 3},
      {"engine_mode == \nengine_mode = x\n", std::nullopt},
      {"engine_mode = 99999999999999999999\nengine_mode = 2", 2},
      {"engine_mode", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(enhanced::engine_mode(c.text), c.mode) << c.text;
}

// A later call overrides an earlier one, but a line commented out with -- does not: de_DE stays
// although fr_FR follows it. The call has to start its line, leading spaces aside, and be
// complete; without the closing parenthesis even a fully quoted de_DE is ignored. Single and
// double quotes both work.
TEST(Enhanced, TheLanguageSettingIsTheLastUncommentedTextLanguage) {
  struct Case {
    const char* text;
    std::optional<std::string> language;
  };
  const Case cases[] = {
      {"SetPrivateProfileString('Language','Text','de_DE')\n", "de_DE"},
      {"SetPrivateProfileString('Program Options','Volume Music','40')\r\n"
       "  SetPrivateProfileString( 'Language' , 'Text' , \"pl_PL\" )\r\n"
       "SetPrivateProfileString('Language','Voice','en_US')\r\n",
       "pl_PL"},
      {"SetPrivateProfileString('language','TEXT','fr_FR')\n"
       "SetPrivateProfileString('Language','Text','ru_RU')\n",
       "ru_RU"},
      {"SetPrivateProfileString('Language','Text','de_DE')\n"
       "-- SetPrivateProfileString('Language','Text','fr_FR')\n",
       "de_DE"},
      {"x = 1 SetPrivateProfileString('Language','Text','fr_FR')\n", std::nullopt},
      {"SetPrivateProfileString('Language','Voice','de_DE')\n", std::nullopt},
      {"SetPrivateProfileString('Language','Text','de_DE'", std::nullopt},
      {"SetPrivateProfileString('Language','Text','de_DE", std::nullopt},
      {"SetPrivateProfileString('Language','Text')", std::nullopt},
      {"SetPrivateProfileString", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(enhanced::language_setting(c.text), c.language) << c.text;
}

// A folder of the user's data for the time of a test.
class UserData {
 public:
  UserData() {
    const char* old = std::getenv("XDG_DATA_HOME");
    // The value is copied before setenv, which may invalidate the pointer that getenv returned.
    if (old) old_ = old;
    ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
  }
  // An unset variable and an empty one are different states, so old_ is an optional and a variable
  // that was not set is removed again. The environment belongs to the whole process; without this
  // step later tests would look in a folder of this object.
  ~UserData() {
    if (old_)
      ::setenv("XDG_DATA_HOME", old_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }
  void write(const std::string& relative, const std::string& bytes) const {
    dir_.write(relative, bytes);
  }
  std::string file(const std::string& relative) const { return dir_.file(relative); }

 private:
  test::TempDir dir_;
  std::optional<std::string> old_;
};

// The folder of user data whose setting counts when the game folder holds the program
// BaldursGateII or its engine.lua sets mode 1.
constexpr const char* bg2ee = "Baldur's Gate II - Enhanced Edition";

std::string language_line(const std::string& code) {
  return "SetPrivateProfileString('Language','Text','" + code + "')\n";
}

// A game folder whose index is empty and whose language folders hold a table each,
// entry 0 naming its language.
void write_enhanced_game(const test::TempDir& dir, const std::vector<std::string>& codes) {
  // No dialog.tlk goes into the game folder itself, because one there would make the loader ignore
  // the language folders.
  test::write_bytes(dir.path(), "chitin.key", test::key_bytes({}, {}));
  for (const std::string& code : codes)
    test::write_bytes(dir.path(), "lang/" + code + "/dialog.tlk",
                         test::tlk_of_texts({"text of " + code}));
}

// After a load that threw Failure, game is empty and error has the message; output is filled in
// both cases.
struct Loaded {
  std::optional<Game> game;
  std::string output;
  std::string error;
};

// Loads the game in dir as a fresh start would, with nullopt standing for no language option. The
// state is reset first because one test may load several times in the same process.
Loaded load(const test::TempDir& dir, std::optional<std::string> language) {
  reset_load_state();
  GameSettings settings;
  settings.candidate_dirs = {dir.path()};
  settings.language = std::move(language);
  Loaded loaded;
  testing::internal::CaptureStdout();
  try {
    loaded.game = load_game(settings);
  } catch (const Failure& e) {
    loaded.error = e.what();
  }
  // Flushed before the capture ends, or text still buffered would be missing from output. This
  // stands after the try block so that a failed load keeps its messages too.
  console_flush();
  loaded.output = testing::internal::GetCapturedStdout();
  return loaded;
}

// The cases fix the order of choice: the option, then the game's own setting, then en_US, then the
// only language there is; otherwise the load fails. The setting is looked up by engine mode before
// program name. A missing folder is fatal for the option, but for the setting it only brings a
// message and the choice goes on to en_US.
TEST(Enhanced, GameLoadingChoosesTheLanguageFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> codes;
    std::optional<std::string> option;
    std::string program;  // a file in the game folder
    std::vector<std::pair<std::string, std::string>> user_files;
    std::string chosen;  // "" when the load fails
    std::string said;
    // Last and with a default, so that cases without an engine.lua can leave it out.
    std::string engine_lua = "";  // the game folder's, when not ""
  };
  const std::string settings = std::string(bg2ee) + "/Baldur.lua";
  // With two user folders and no program both settings say de_DE, yet en_US is expected; this
  // shows that the settings were not used, not merely that they disagreed. The unreadable settings
  // file is made by writing a file below Baldur.lua, which turns that name into a folder.
  const Case cases[] = {
      {"the option", {"de_DE", "en_US"}, "de_DE", "", {}, "de_DE", "(--game-language de_DE)"},
      {"the option in another case", {"de_DE", "en_US"}, "DE_de", "", {}, "de_DE", ""},
      {"the option over the setting",
       {"de_DE", "en_US", "fr_FR"},
       "fr_FR",
       "BaldursGateII",
       {{settings, language_line("de_DE")}},
       "fr_FR",
       ""},
      {"the setting of the game whose program is there",
       {"de_DE", "en_US"},
       std::nullopt,
       "BaldursGateII",
       {{settings, language_line("de_DE")},
        {"Baldur's Gate - Enhanced Edition/Baldur.lua", language_line("en_US")}},
       "de_DE",
       "(the game's setting in ["},
      {"the setting of the only user folder",
       {"de_DE", "en_US"},
       std::nullopt,
       "",
       {{settings, language_line("de_DE")}},
       "de_DE",
       ""},
      {"two user folders and no program: no setting",
       {"de_DE", "en_US"},
       std::nullopt,
       "",
       {{settings, language_line("de_DE")},
        {"Baldur's Gate - Enhanced Edition/Baldur.lua", language_line("de_DE")}},
       "en_US",
       "(the default language)"},
      {"a setting without its folder",
       {"de_DE", "en_US"},
       std::nullopt,
       "BaldursGateII64",
       {{settings, language_line("fr_FR")}},
       "en_US",
       "names the language fr_FR"},
      {"a settings file that cannot be read",
       {"de_DE", "en_US"},
       std::nullopt,
       "BaldursGateII",
       {{settings + "/not a file", language_line("de_DE")}},
       "en_US",
       "(the default language)"},
      {"the game of the engine mode",
       {"de_DE", "en_US"},
       std::nullopt,
       "",
       {{settings, language_line("de_DE")},
        {"Baldur's Gate - Enhanced Edition/Baldur.lua", language_line("en_US")}},
       "de_DE",
       "(the game's setting in [",
       "engine_mode = 1\n"},
      {"the engine mode over the program",
       {"de_DE", "en_US"},
       std::nullopt,
       "BaldursGate",
       {{settings, language_line("de_DE")},
        {"Baldur's Gate - Enhanced Edition/Baldur.lua", language_line("en_US")}},
       "de_DE",
       "",
       "-- the game\nengine_mode=1\n"},
      {"an engine mode of no game: the program",
       {"de_DE", "en_US"},
       std::nullopt,
       "BaldursGateII",
       {{settings, language_line("de_DE")}},
       "de_DE",
       "",
       "engine_mode = 7\n"},
      {"en_US", {"de_DE", "en_US", "pl_PL"}, std::nullopt, "", {}, "en_US", ""},
      {"the only one", {"pl_PL"}, std::nullopt, "", {}, "pl_PL", "(the only language)"},
      {"nothing to choose by",
       {"pl_PL", "de_DE"},
       std::nullopt,
       "",
       {},
       "",
       "holds the string tables of several languages: de_DE, pl_PL\nChoose one with "
       "--game-language CODE."},
      {"an option without its folder",
       {"de_DE", "en_US"},
       "fr_FR",
       "",
       {},
       "",
       "holds no string tables of the language fr_FR; its languages: de_DE, en_US"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both folders are new for each case, so files of one case cannot influence the next.
    test::TempDir dir;
    UserData user;
    write_enhanced_game(dir, c.codes);
    // The bytes that begin an ELF program. The E is written as \x45 because a plain E is a hex
    // digit and would be read as part of the \x7f escape.
    if (!c.program.empty()) dir.write(c.program, "\x7f\x45LF");
    if (!c.engine_lua.empty()) dir.write("engine.lua", c.engine_lua);
    for (const auto& [path, text] : c.user_files) user.write(path, text);
    Loaded loaded = load(dir, c.option);
    // Checked before the branch below, since failed loads are judged by what they print. An empty
    // said matches any output.
    EXPECT_THAT(loaded.output, HasSubstr(c.said));
    if (c.chosen.empty()) {
      EXPECT_FALSE(loaded.game);
      continue;
    }
    // The lines below dereference the game, so a failed load ends the whole test here, with the
    // remaining cases not run.
    ASSERT_TRUE(loaded.game) << loaded.error;
    EXPECT_EQ(loaded.game->language, c.chosen);
    EXPECT_EQ(loaded.game->dialog.text(0), "text of " + c.chosen);
    EXPECT_EQ(loaded.game->dialog_path, dir.path() + "/lang/" + c.chosen + "/dialog.tlk");
    EXPECT_THAT(loaded.output, HasSubstr("Enhanced Edition: the string tables of [" + dir.path() +
                                         "/lang/" + c.chosen + "]"));
  }
}

TEST(Enhanced, TheFemaleTableIsTheLanguageFoldersDialogF) {
  test::TempDir dir;
  // Looks unused, but it keeps the settings of whoever runs the tests from choosing the language.
  UserData user;
  write_enhanced_game(dir, {"de_DE", "en_US"});
  test::write_bytes(dir.path(), "lang/de_DE/DIALOGF.TLK", test::tlk_of_texts({"weiblich"}));
  Loaded german = load(dir, "de_DE");
  ASSERT_TRUE(german.game) << german.error;
  ASSERT_TRUE(german.game->dialogf);
  EXPECT_EQ(german.game->dialogf->text(0), "weiblich");
  // Without an option en_US is taken, and its folder has no female table. The one of de_DE must
  // not be borrowed.
  Loaded english = load(dir, std::nullopt);
  ASSERT_TRUE(english.game) << english.error;
  EXPECT_FALSE(english.game->dialogf);
  EXPECT_EQ(english.game->dialogf_path, "(none)");
}

// A dialog.tlk in the game folder outweighs the language folders, even with de_DE present. Asking
// for a language then gives a warning and the same table, not a failed load.
TEST(Enhanced, AFolderWithATableOfItsOwnIsAnOriginalGame) {
  test::TempDir dir;
  UserData user;
  write_enhanced_game(dir, {"de_DE"});
  test::write_bytes(dir.path(), "dialog.tlk", test::tlk_of_texts({"classic"}));
  Loaded loaded = load(dir, std::nullopt);
  ASSERT_TRUE(loaded.game) << loaded.error;
  EXPECT_FALSE(is_enhanced_edition(*loaded.game));
  EXPECT_EQ(loaded.game->dialog.text(0), "classic");
  EXPECT_EQ(loaded.output.find("Enhanced"), std::string::npos);
  Loaded asked = load(dir, "de_DE");
  ASSERT_TRUE(asked.game) << asked.error;
  EXPECT_EQ(asked.game->dialog.text(0), "classic");
  EXPECT_THAT(asked.output, HasSubstr("WARNING: --game-language de_DE: [" + dir.path() +
                                      "] has a dialog.tlk of its own, no language folders\n"));
}

TEST(Enhanced, LoadsTheRealIndexOfAnEnhancedEdition) {
  std::filesystem::path key =
      test::corpus_dir() / "bin/post_infinity/models/fixtures/chitin.key";
  // The index comes from the test corpus; where that is absent the test is skipped, not failed.
  if (!std::filesystem::exists(key)) GTEST_SKIP() << "no corpus index at " << key;
  test::TempDir dir;
  UserData user;
  // Only the index is copied and the two tables are made up, so the load has to succeed without
  // the data files that the index lists.
  std::filesystem::copy_file(key, dir.file("chitin.key"));
  test::write_bytes(dir.path(), "lang/en_US/dialog.tlk", test::tlk_of_texts({"en"}));
  test::write_bytes(dir.path(), "lang/de_DE/dialog.tlk", test::tlk_of_texts({"de"}));
  Loaded loaded = load(dir, std::nullopt);
  ASSERT_TRUE(loaded.game) << loaded.error;
  EXPECT_EQ(loaded.game->key.resources.size(), 62570u);
  EXPECT_EQ(loaded.game->language, "en_US");
  EXPECT_EQ(loaded.game->dialog.text(0), "en");
  // A table of Baldur's Gate II: Enhanced Edition's new characters.
  EXPECT_TRUE(key::find_resource(loaded.game->key, "OHTYR", "2DA").has_value());
}

}  // namespace
}  // namespace orvex

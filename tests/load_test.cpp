/*
 * Writes small games into temporary directories, loads them and checks what the Game holds and how
 * resources, archives and dialog strings are found or changed. small_game describes the usual
 * game, test::write_game puts it on disk, and quiet_load and quiet_resource run the loader with
 * its output captured. Tests that check printed text open the capture themselves and end it with
 * captured_stdout. Many tests change files between writing and loading, or between loading and
 * looking up, so the order of these steps is part of what they check.
 */
#include "load.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support_game.h"
#include "support_state.h"
#include "util_output.h"

namespace orvex {
namespace {

using testing::HasSubstr;

// Ends a capture that the caller has opened. The flush comes first so that text still buffered by
// the program lands in this capture and not in later output.
std::string captured_stdout() {
  console_flush();
  return testing::internal::GetCapturedStdout();
}

using test::InDirectory;

class LoadTest : public test::RunStateTest {
 protected:
  // Names one candidate directory, so a test cannot pick up a game from anywhere else.
  GameSettings settings_for(const std::string& dir) {
    GameSettings s;
    s.candidate_dirs = {dir};
    return s;
  }
  // Loads with the output hidden. The capture is closed on the failing path too, because an open
  // one would make the next CaptureStdout fail; the exception is then rethrown unchanged for tests
  // that check its message. It must not be called while a capture is already open.
  Game quiet_load(const GameSettings& s) {
    testing::internal::CaptureStdout();
    try {
      Game g = load_game(s);
      captured_stdout();
      return g;
    } catch (...) {
      captured_stdout();
      throw;
    }
  }
  // Does the same for a single lookup. The Game is passed by non-const reference because a lookup
  // can add an opened archive to archive_cache.
  LoadedResource quiet_resource(Game& g, SearchDirs search, const std::string& name,
                                const std::string& ext) {
    testing::internal::CaptureStdout();
    try {
      LoadedResource r = load_resource(g, search, name, ext);
      captured_stdout();
      return r;
    } catch (...) {
      captured_stdout();
      throw;
    }
  }
  test::TempDir dir_;
};

// SWORD exists in the archive and in the override directory with different contents, so the text
// returned tells which place was used. TABLE and SCRIPT are scrambled the same way but differ in
// type. SHORT consists of just two 0xFF bytes.
test::FixtureGame small_game(bool compressed) {
  test::FixtureGame g;
  test::FixtureArchive a;
  a.key_name = "data\\main.bif";
  a.compressed = compressed;
  a.block_size = 16;
  a.resources = {{"SWORD", "ITM", "archived sword"},
                 {"TILES", "TIS", std::string(64, 'x') + std::string(64, 'y')},
                 {"TABLE", "2DA", test::scrambled("2DA V1.0\n" + std::string(60, 'z'))},
                 {"SCRIPT", "BCS", test::scrambled("SC\n")},
                 {"SHORT", "IDS", "\xFF\xFF"}};
  g.archives = {a};
  g.tile_size = 64;
  g.male = {{7, "", 0, 0, "one"}, {7, "", 0, 0, "two"}};
  g.files = {{"override/SWORD.ITM", "override sword"}};
  return g;
}

TEST_F(LoadTest, LoadsTheFixtureGame) {
  test::write_game(dir_.path(), small_game(false));
  Game g = quiet_load(settings_for(dir_.path()));
  EXPECT_EQ(g.game_dir, dir_.path());
  EXPECT_EQ(g.dialog.size(), 2u);
  EXPECT_EQ(g.dialog_path, dir_.path() + "/dialog.tlk");
  // Without a female table the path holds the text "(none)" instead of staying empty, and dialogf
  // itself has no value.
  EXPECT_EQ(g.dialogf_path, "(none)");
  EXPECT_FALSE(g.dialogf);
  EXPECT_EQ(g.search_dirs, std::vector<std::string>{dir_.path() + "/override"});
  EXPECT_FALSE(g.has_subrace_ids);
  // The string index is available right after loading; "two" is the second entry, so its number is
  // 1.
  EXPECT_EQ(tlk::indexed_entries(current_string_index(g), "two"), std::vector<Strref>{1});
}

TEST_F(LoadTest, LaterGameOptionWins) {
  test::write_game(dir_.path() + "/a", small_game(false));
  test::write_game(dir_.path() + "/b", small_game(false));
  GameSettings s;
  // Candidates are tried from front to back and the first directory with a key file is taken. A
  // later option therefore wins only because it stands further forward in this list.
  s.candidate_dirs = {dir_.path() + "/b", dir_.path() + "/a", "."};
  EXPECT_EQ(quiet_load(s).game_dir, dir_.path() + "/b");
}

TEST_F(LoadTest, MissingKeyListsEveryCandidate) {
  GameSettings s;
  s.candidate_dirs = {dir_.path() + "/x", dir_.path() + "/y"};
  testing::internal::CaptureStdout();
  EXPECT_THAT([&] { load_game(s); },
              testing::ThrowsMessage<Failure>(
                  "Unable to find CHITIN.KEY: run me in an Infinity Engine game directory"));
  // The list of directories goes to standard output, while the exception carries only the short
  // message, so the two are checked separately.
  EXPECT_EQ(captured_stdout(), "\nERROR: Unable to find CHITIN.KEY in:\n\t" + dir_.path() +
                                   "/x\n\t" + dir_.path() + "/y\n");
}

TEST_F(LoadTest, DamagedKeyEndsTheSearch) {
  // The key file exists in a but is damaged. The search stops there with an error and does not
  // move on to the intact game in b.
  test::write_bytes(dir_.path(), "a/chitin.key", "garbage!");
  test::write_game(dir_.path() + "/b", small_game(false));
  GameSettings s;
  s.candidate_dirs = {dir_.path() + "/a", dir_.path() + "/b"};
  EXPECT_THAT([&] { quiet_load(s); },
              testing::ThrowsMessage<Failure>("[" + dir_.path() +
                                              "/a/chitin.key] is not a valid KEY file (wrong sig)"));
}

TEST_F(LoadTest, MissingMaleTable) {
  test::write_game(dir_.path(), small_game(false));
  GameSettings s = settings_for(dir_.path());
  // An explicit table path replaces the default. The game directory does contain a dialog.tlk, but
  // it is not used as a fallback.
  s.male_table = dir_.path() + "/none.tlk";
  testing::internal::CaptureStdout();
  EXPECT_THAT([&] { load_game(s); }, testing::ThrowsMessage<Failure>("Unable to find DIALOG.TLK"));
  EXPECT_THAT(
      captured_stdout(),
      HasSubstr("\nERROR: Unable to find DIALOG.TLK in:\n\t" + dir_.path() +
                "/none.tlk\n\nPlease run this program in your Infinity Engine game directory.\n"));
}

TEST_F(LoadTest, MixedCaseGameFromWindows) {
  test::write_game(dir_.path(), test::mixed_case_game());
  Game g = quiet_load(settings_for(dir_.path()));
  EXPECT_TRUE(g.has_subrace_ids);
  // Skip leaves out the search directories, so the archived copy is returned; Include finds the
  // override file before it. The second field gives the path the data came from.
  EXPECT_EQ(quiet_resource(g, SearchDirs::Skip, "SWORD", "ITM"),
            (LoadedResource{"archived sword", dir_.path() + "/data/area.bif"}));
  EXPECT_EQ(quiet_resource(g, SearchDirs::Include, "SWORD", "ITM"),
            (LoadedResource{"override sword", dir_.path() + "/override/SWORD.ITM"}));
  EXPECT_EQ(quiet_resource(g, SearchDirs::Include, "baldur", "bcs").contents, std::string(300, 'b'));
  EXPECT_EQ(quiet_resource(g, SearchDirs::Skip, "TILES", "TIS").contents, std::string(10240, 't'));
}

TEST_F(LoadTest, ResourceOrderAndTilesets) {
  for (bool compressed : {false, true}) {
    // Each pass needs a directory of its own, so that nothing written for the plain archive is
    // left for the compressed one.
    test::TempDir dir;
    test::write_game(dir.path(), small_game(compressed));
    Game g = quiet_load(settings_for(dir.path()));
    EXPECT_EQ(quiet_resource(g, SearchDirs::Include, "SWORD", "ITM").contents, "override sword");
    EXPECT_EQ(quiet_resource(g, SearchDirs::Skip, "SWORD", "ITM").contents, "archived sword");
    EXPECT_EQ(quiet_resource(g, SearchDirs::Skip, "TILES", "TIS").contents,
              std::string(64, 'x') + std::string(64, 'y'));
    // Both lookups with Skip read from the same archive, which was opened once and kept.
    EXPECT_EQ(g.archive_cache.size(), 1u);
  }
}

TEST_F(LoadTest, DescramblesOnlyIdsAnd2da) {
  test::write_game(dir_.path(), small_game(false));
  Game g = quiet_load(settings_for(dir_.path()));
  EXPECT_EQ(quiet_resource(g, SearchDirs::Skip, "TABLE", "2DA").contents, "2DA V1.0\n" + std::string(60, 'z'));
  // The contents are scrambled like those of TABLE but come back as stored, because the type
  // decides whether descrambling is tried. The two bytes of SHORT are also returned unchanged
  // although its type qualifies.
  EXPECT_EQ(quiet_resource(g, SearchDirs::Skip, "SCRIPT", "BCS").contents, test::scrambled("SC\n"));
  EXPECT_EQ(quiet_resource(g, SearchDirs::Skip, "SHORT", "IDS").contents, "\xFF\xFF");
}

TEST_F(LoadTest, ExplicitAndCurrentDirectoryNames) {
  test::write_game(dir_.path() + "/game", small_game(false));
  test::write_bytes(dir_.path(), "X.ITM", "local x");
  test::write_bytes(dir_.path(), "SWORD.ITM", "local sword");
  Game g = quiet_load(settings_for(dir_.path() + "/game"));
  // Lookups below depend on the current directory, so this object has to live until the last of
  // them.
  InDirectory here(dir_.path());
  EXPECT_EQ(quiet_resource(g, SearchDirs::Skip, "./X", "ITM"), (LoadedResource{"local x", "./X.ITM"}));
  // X is not in the key, so the current directory is tried and the reported path has no "./".
  // SWORD is in the key, so its archived copy wins over the local file unless the name itself
  // contains a directory, as in "./SWORD".
  EXPECT_EQ(quiet_resource(g, SearchDirs::Skip, "X", "ITM"), (LoadedResource{"local x", "X.ITM"}));
  EXPECT_EQ(quiet_resource(g, SearchDirs::Skip, "./SWORD", "ITM").contents, "local sword");
  EXPECT_EQ(quiet_resource(g, SearchDirs::Skip, "SWORD", "ITM").contents, "archived sword");
}

TEST_F(LoadTest, MissingResourceReportsUnlessLookedForQuietly) {
  test::write_game(dir_.path(), small_game(false));
  Game g = quiet_load(settings_for(dir_.path()));
  InDirectory here(dir_.path());
  testing::internal::CaptureStdout();
  // find_resource reports absence through an empty result and prints nothing; load_resource prints
  // the key path and throws for the same name.
  EXPECT_EQ(find_resource(g, SearchDirs::Include, "NONE", "ITM"), std::nullopt);
  EXPECT_EQ(captured_stdout(), "");
  testing::internal::CaptureStdout();
  EXPECT_THROW(load_resource(g, SearchDirs::Include, "NONE", "ITM"), NotFound);
  EXPECT_EQ(captured_stdout(),
            "\nERROR locating resource:\nResource [NONE.ITM] not found in KEY file:\n\t[" +
                dir_.path() + "/chitin.key]\n");
  // The list holds the name in upper case and the request below is in lower case, yet they match.
  // The result is then empty contents with a note in place of the path.
  g.allowed_missing = {"NONE.ITM"};
  EXPECT_EQ(quiet_resource(g, SearchDirs::Include, "none", "itm"), (LoadedResource{"", "(resource not found)"}));
}

TEST_F(LoadTest, BrokenArchiveIsNotCachedAndHasNoFallback) {
  test::FixtureGame fg = small_game(false);
  test::write_game(dir_.path(), fg);
  // Overwrites the archive after the game is written, so the key still points to it. The local
  // SWORD.ITM gives the lookup something to fall back on, which it must not do.
  test::write_bytes(dir_.path(), "data/main.bif", "BIFFV2  and more bytes here");
  test::write_bytes(dir_.path(), "SWORD.ITM", "local");
  Game g = quiet_load(settings_for(dir_.path()));
  InDirectory here(dir_.path());
  // The second pass shows that the failure is not remembered: the archive is opened again and the
  // same report is printed again.
  for (int i = 0; i < 2; ++i) {
    testing::internal::CaptureStdout();
    EXPECT_THROW(load_resource(g, SearchDirs::Skip, "SWORD", "ITM"), Failure);
    EXPECT_THAT(captured_stdout(), HasSubstr("cannot be loaded: BIFF file signature unsupported"));
  }
  EXPECT_TRUE(g.archive_cache.empty());
}

TEST_F(LoadTest, KeyNamingAMissingArchive) {
  test::write_game(dir_.path(), small_game(false));
  std::filesystem::remove(dir_.path() + "/data/main.bif");
  // Loading succeeds although the archive is gone, because archives are opened only when a
  // resource in them is asked for.
  Game g = quiet_load(settings_for(dir_.path()));
  testing::internal::CaptureStdout();
  EXPECT_THROW(load_resource(g, SearchDirs::Skip, "SWORD", "ITM"), Failure);
  EXPECT_EQ(captured_stdout(), "ERROR: BIFF [" + dir_.path() +
                                   "/data/main.bif] cannot be loaded: " + dir_.path() +
                                   "/data/main.bif: No such file or directory\n");
}

TEST_F(LoadTest, ArchivesAreLookedForInCdPathsFirst) {
  test::FixtureGame fg = small_game(false);
  test::write_game(dir_.path() + "/cdsource", fg);
  // The game's own directory gets no archive, so the data can only come from the CD path.
  fg.archives.clear();
  test::write_game(dir_.path() + "/game", fg);
  // The index of the game still names data\main.bif, found below the CD path only.
  test::write_bytes(dir_.path() + "/game", "chitin.key",
                       test::read_bytes(dir_.path() + "/cdsource/chitin.key"));
  test::write_bytes(dir_.path() + "/game", "baldur.ini",
                       "[Alias]\r\nCD1:=" + dir_.path() + "/cdsource\r\n");
  Game g = quiet_load(settings_for(dir_.path() + "/game"));
  EXPECT_EQ(g.cd_paths, std::vector<std::string>{dir_.path() + "/cdsource"});
  // The contents come from the copy below cdsource, but the reported path is the one the archive
  // would have in the game directory.
  EXPECT_EQ(quiet_resource(g, SearchDirs::Skip, "SWORD", "ITM"),
            (LoadedResource{"archived sword", dir_.path() + "/game/data/main.bif"}));
}

TEST_F(LoadTest, CdPathsFromIniLines) {
  test::FixtureGame fg = small_game(false);
  // A semicolon separates two paths within one value, and the colon before the equals sign is
  // optional. CDX has no number and the last line starts with a semicolon, so neither gives a
  // path.
  fg.files.push_back(
      {"Baldur.INI", "x\nCD2=C:\\A;C:\\B\\\nnothing\nCD3:=D:\\\r\nCDX=no\n;CD=no\n"});
  test::write_game(dir_.path(), fg);
  std::string log = dir_.path() + "/log";
  open_log(log, {});
  Game g = quiet_load(settings_for(dir_.path()));
  // The log has to be closed before the file is read back below.
  close_log();
  // Each path found goes to the front of the list: A, then B, then D gives D, B, A. The log keeps
  // the order of discovery.
  EXPECT_EQ(g.cd_paths, (std::vector<std::string>{"D:\\", "C:\\B\\", "C:\\A"}));
  EXPECT_THAT(
      test::read_bytes(log),
      HasSubstr(
          "Possible CD Path: [C:\\A]\nPossible CD Path: [C:\\B\\]\nPossible CD Path: [D:\\]\n"));
}

TEST_F(LoadTest, FemaleTablePadsTheMaleTable) {
  test::FixtureGame fg = small_game(false);
  // Sets the optional to an empty table first, which makes the push_back calls in the loop valid.
  fg.female = std::vector<test::TlkEntryLayout>{};
  for (int i = 0; i < 12; ++i) fg.female->push_back({7, "", 0, 0, "f" + std::to_string(i)});
  test::write_game(dir_.path(), fg);
  testing::internal::CaptureStdout();
  Game g = load_game(settings_for(dir_.path()));
  EXPECT_THAT(captured_stdout(),
              HasSubstr("*** " + dir_.path() + "/dialog.tlk has 10 too few entries, padding.\n"));
  EXPECT_EQ(g.dialog.size(), 12u);
  EXPECT_EQ(g.dialog.entry(11).text, "f11");
  EXPECT_EQ(g.dialog.entry(1).text, "two");
  // Only the male table grew, so only that one is marked as changed.
  EXPECT_TRUE(g.dialog_modified);
  EXPECT_FALSE(g.dialogf_modified);
  EXPECT_EQ(tlk::indexed_entries(current_string_index(g), "f11"), std::vector<Strref>{11});
}

TEST_F(LoadTest, SetStringAndAppendedStrings) {
  test::FixtureGame fg = small_game(false);
  fg.female = std::vector<test::TlkEntryLayout>{{7, "", 0, 0, "une"}, {7, "", 0, 0, "deux"}};
  test::write_game(dir_.path(), fg);
  Game g = quiet_load(settings_for(dir_.path()));
  testing::internal::CaptureStdout();
  // Two entries have the numbers 0 and 1. Number 2 is refused; set_string replaces strings and
  // does not append them.
  EXPECT_THAT([&] { set_string(g, 2, {}, {}); },
              testing::ThrowsMessage<Failure>("SET_STRING out of range"));
  EXPECT_EQ(captured_stdout(), "SET_STRING 2 out of range 0 -- 2\n");
  set_string(g, 1, {0, "", 0, 0, "TWO"}, {0, "", 0, 0, "DEUX"});
  EXPECT_EQ(g.dialog.entry(1).text, "TWO");
  EXPECT_EQ((*g.dialogf).entry(1).text, "DEUX");
  EXPECT_TRUE(g.dialog_modified && g.dialogf_modified);
  // The index keeps the texts it was built from until strings are appended.
  const LiteralText replaced{"TWO", "", "DEUX", ""};
  // Both tables already hold the new texts, but the search goes through the index, where they are
  // not yet entered.
  EXPECT_FALSE(tlk::find_matching(replaced, g.dialog, g.dialogf, current_string_index(g)));

  std::vector<LiteralText> queue = {{"abc", "S", "fabc", ""}, {"de", "", "fde", ""}};
  testing::internal::CaptureStdout();
  add_strings_to_tlk(g, queue);
  // Only the male texts count: abc and de make 5 characters. The female texts fabc and fde are
  // stored but not included in the number.
  EXPECT_EQ(captured_stdout(), "5 characters, 2 entries added to DIALOG.TLK\n");
  // The queue is emptied by the call, so passing it again would not add the strings twice.
  EXPECT_TRUE(queue.empty());
  ASSERT_EQ(g.dialog.size(), 4u);
  EXPECT_EQ(g.dialog.entry(2), (TlkEntry{7, "S", 0, 0, "abc"}));
  EXPECT_EQ((*g.dialogf).entry(3), (TlkEntry{7, "", 0, 0, "fde"}));
  EXPECT_EQ(tlk::find_matching_strref({"de", "", "fde", ""}, g.dialog, g.dialogf, current_string_index(g)),
            3);
  // Appending has refreshed the index, so the text set earlier at number 1 can now be found.
  EXPECT_EQ(tlk::find_matching(replaced, g.dialog, g.dialogf, current_string_index(g)), 1);
}

TEST_F(LoadTest, KeyWithoutArchivesFindsEverythingInOverride) {
  // The key lists A with archive index 0 but has no archives, so only the override directory can
  // supply the contents. A dialog.tlk is still needed, since loading fails without one.
  test::write_bytes(dir_.path(), "chitin.key", test::key_bytes({}, {{"A", 1005, 0, 0, 0}}));
  test::write_bytes(dir_.path(), "dialog.tlk", test::tlk_of_texts({"x"}));
  test::write_bytes(dir_.path(), "override/A.ITM", "a");
  Game g = quiet_load(settings_for(dir_.path()));
  EXPECT_EQ(quiet_resource(g, SearchDirs::Include, "A", "ITM").contents, "a");
}

TEST_F(LoadTest, NullGame) {
  GameSettings s;
  s.search_dirs = {"s1"};
  // No directory is searched here. The paths hold placeholder texts, and the search directories
  // are taken from the settings as given.
  Game g = load_null_game(s);
  EXPECT_EQ(g.game_dir, " -- NO GAME -- ");
  EXPECT_EQ(g.dialog_path, " -- NO DIALOG.TLK -- ");
  EXPECT_EQ(g.dialogf_path, " -- NO DIALOGF.TLK -- ");
  EXPECT_TRUE(g.dialog.empty());
  EXPECT_EQ(g.search_dirs, std::vector<std::string>{"s1"});
  // A male table that is named explicitly has to exist even without a game. The capture below only
  // keeps the error text out of the test output.
  s.male_table = dir_.path() + "/missing.tlk";
  testing::internal::CaptureStdout();
  EXPECT_THROW(load_null_game(s), Failure);
  captured_stdout();
}

TEST_F(LoadTest, TheGameSlot) {
  // These checks have to come before set_the_game, which fills the slot for later calls. Asking an
  // empty slot throws ParseFailure and not the general Failure.
  EXPECT_FALSE(game_loaded());
  EXPECT_THAT([] { the_game(); }, testing::ThrowsMessage<ParseFailure>("no game loaded"));
  set_the_game(load_null_game({}));
  EXPECT_EQ(the_game().game_dir, " -- NO GAME -- ");
}

}  // namespace
}  // namespace orvex

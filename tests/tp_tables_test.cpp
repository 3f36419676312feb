/*
 * Runs the actions that change tables, strings, saved games, kits and music on a small game
 * written to a temporary directory, and compares the console text, the log and the files left
 * behind. The fixture loads that game and opens the log before each test; the actions then run
 * inside quietly, which captures their output even when they throw. The loaded game lives as long
 * as the test, so a changed string, an allowed missing resource or a table in override is seen by
 * the following calls. The log is read piece by piece from a moving mark, so the order of the
 * checks matters.
 */
#include "tp_tables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "dc.h"
#include "support_game.h"
#include "support_state.h"
#include "tp_patch.h"
#include "tp_store.h"
#include "util_files.h"
#include "util_output.h"
#include "var.h"

namespace orvex {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::ThrowsMessage;

// The blank line in the middle and the missing line end at the bottom are there on purpose: an
// append has to drop the one and supply the other.
const std::string interdia =
    "2DA V1.0\r\n***\r\n        FILE\r\n\r\nIMOEN   IMOEN2\r\nJAHEIRA JAHEIR2";

// A header of 0xB4 bytes whose five offsets all point just past it, to the four bytes "vars".
const std::string starting_gam = [] {
  std::string g = "GAMEV1.1" + std::string(0xB4 - 8, '\0');
  for (int field : {0x20, 0x28, 0x30, 0x38, 0x50}) g.replace(field, 4, test::le32(0xB4));
  return g + "vars";
}();

// Laid out like the starting game, but ending in four fill characters, so that each save can be
// told from the others after patching.
std::string saved_gam(char fill) {
  std::string g = "GAMEV1.1" + std::string(0xB4 - 8, '\0');
  for (int field : {0x20, 0x28, 0x30, 0x38, 0x50}) g.replace(field, 4, test::le32(0xB4));
  return g + std::string(4, fill);
}

// The tables differ in form so that each test has its case: SCRAMBLE is stored scrambled, FOURLINE
// has bare line feeds, WEAPPROF has three rows for a kit's three values, and SONGLIST has no
// numbered row at all.
test::FixtureGame table_game() {
  test::FixtureArchive tables;
  tables.key_name = "data\\tables.bif";
  tables.resources = {
      {"INTERDIA", "2DA", interdia},
      {"SCRAMBLE", "2DA", test::scrambled("2DA V1.0\r\n0\r\nA\r\n")},
      {"FOURLINE", "2DA", "2DA V1.0\n0\n   A B\nX 1 2\n"},
      {"KITLIST", "2DA", "2DA V1.0\r\n0\r\nROWNAME LOWER\r\n1 TRUECLASS 1\r\n"},
      {"WEAPPROF", "2DA", "2DA V1.0\r\n0\r\nID A B\r\nP1 1 0 0\r\nP2 2 0 0\r\nP3 3 0 0\r\n"},
      {"SONGLIST", "2DA", "2DA V1.0\r\nNONE\r\nRESOURCE\r\n"},
      {"BALDUR", "GAM", starting_gam},
  };
  test::FixtureGame g;
  g.archives = {tables};
  // Four strings, indices 0 to 3. "same" occurs twice, and the second time with a sound and
  // different numbers, so that a change can be seen to replace more than the text.
  g.male = {{7, "", 0, 0, "zero"},
            {7, "", 0, 0, "same"},
            {7, "", 0, 0, "other"},
            {0, "SND", 5, 6, "same"}};
  return g;
}

class TableActionsTest : public test::RunStateTest {
 protected:
  // The steps depend on each other: the game must be on disk before the test moves into its
  // directory, and the settings look for it in ".", which is that directory only after the move.
  void SetUp() override {
    RunStateTest::SetUp();
    test::write_game(dir_.path(), table_game());
    dir_.make_dir("override");
    here_.emplace(dir_.path());
    GameSettings settings;
    settings.candidate_dirs = {"."};
    testing::internal::CaptureStdout();
    game_.emplace(load_game(settings));
    // The archive is opened before the log starts, so that its note is not in it.
    load_resource(*game_, SearchDirs::Skip, "INTERDIA", "2DA");
    // Ends the capture begun before loading and drops its text, so that quietly can start its own.
    console();
    open_log("test.debug", {});
    // Whatever the log holds at this point is left out of the first new_log.
    log_mark_ = log_text().size();
  }
  // Closes the log and clears the backup directory so that neither carries over into the next
  // test, and leaves the temporary directory before it is removed.
  void TearDown() override {
    close_log();
    clear_backup_dir();
    here_.reset();
    RunStateTest::TearDown();
  }

  // Builds a new run on every call, around the same game. A reference from an earlier call is no
  // longer valid after the next one.
  TpRun& run() {
    run_.emplace(TpRun{*game_, callbacks_, "mod.tp2", tp_, std::nullopt});
    return *run_;
  }
  // Runs the action, keeping what it printed on the console.
  template <class F>
  void quietly(F action) {
    // googletest allows one stdout capture at a time, so the capture must also be ended when the
    // action throws, or the next one would abort the program. The exception is passed on once
    // console_ is filled, so a test can check both the message and what was printed before it.
    testing::internal::CaptureStdout();
    try {
      action();
    } catch (...) {
      console_ = console();
      throw;
    }
    console_ = console();
  }
  // Can be called only while a capture is running, and ends it.
  static std::string console() {
    console_flush();
    return testing::internal::GetCapturedStdout();
  }
  std::string log_text() const { return test::read_bytes(dir_.file("test.debug")); }
  // What was logged since the last call (console messages are logged too).
  std::string new_log() {
    // Moves the mark to the end of the log, so a second call returns just what was added in
    // between. A test that skips a check will find the skipped text in its next one.
    std::string all = log_text();
    std::string since = all.substr(log_mark_);
    log_mark_ = all.size();
    return since;
  }
  std::string file(const std::string& relative) const {
    return test::read_bytes(dir_.file(relative));
  }

  // Declared first and so destroyed last, after the members that work inside the directory.
  test::TempDir dir_;
  std::optional<test::InDirectory> here_;
  std::optional<Game> game_;
  EngineCallbacks callbacks_;
  TpFile tp_;
  std::optional<TpRun> run_;
  std::string console_;
  // Position in the log, in bytes, up to which the tests have read.
  size_t log_mark_ = 0;
};

// A text as TP2 text writes it, without sounds or a female variant of its own.
LiteralString literal(std::string text) { return {{text, "", text, ""}}; }

tp2::Append append(std::string file, std::string text, std::vector<TpCondition> conditions = {}) {
  return {std::move(file), std::move(text), std::move(conditions)};
}

TEST_F(TableActionsTest, AppendWritesTheNormalisedTableToOverrideUnderTheNameAsWritten) {
  // The name in override and in the messages keeps the case of the statement, although the archive
  // has the table as INTERDIA.
  quietly([&] { append_lines(run(), append("Interdia.2da", "MYNPC   MYNPC2")); });
  EXPECT_EQ(console_, "Appending game text ...\n");
  EXPECT_EQ(new_log(), "Appending game text ...\nAppended text to [Interdia.2da]\n");
  EXPECT_THAT(dir_.list("override"), ElementsAre("Interdia.2da"));
  // Compared with the archive's table, the blank line is gone and the last row has gained a line
  // end before the new line.
  std::string once =
      "2DA V1.0\r\n***\r\n        FILE\r\nIMOEN   IMOEN2\r\nJAHEIRA JAHEIR2\r\nMYNPC   MYNPC2\r\n";
  EXPECT_EQ(file("override/Interdia.2da"), once);
  // The next reading of the table finds override's copy, in whatever case it is asked.
  quietly([&] { append_lines(run(), append("INTERDIA.2DA", "OTHER")); });
  // The second append extends the file under its existing name; a copy named INTERDIA.2DA would
  // show up here.
  EXPECT_THAT(dir_.list("override"), ElementsAre("Interdia.2da"));
  EXPECT_EQ(file("override/Interdia.2da"), once + "OTHER\r\n");
}

TEST_F(TableActionsTest, AppendDescramblesAndWritesPlainText) {
  quietly([&] { append_lines(run(), append("scramble.2da", "B")); });
  EXPECT_EQ(file("override/scramble.2da"), "2DA V1.0\r\n0\r\nA\r\nB\r\n");
}

// One append with its conditions; log is what must follow the opening "Appending game text ..."
// line, and it is empty when the append is refused without a note.
struct AppendConditionCase {
  std::vector<TpCondition> conditions;
  bool appended;
  std::string log;
};

TEST_F(TableActionsTest, AppendConditionsStopAtTheFirstThatFailsAndNoteWhy) {
  const std::string text = "MYNPC   MYNPC2";
  // The notes quote the first ten characters of the text. Those for contained text add "...",
  // while those for an evaluated condition do not, hence the two subjects.
  const std::string subject = "[MYNPC   MY...] to [interdia.2da]";
  const std::string eval_subject = "[MYNPC   MY] to [interdia.2da]";
  const std::string appended = "Appended text to [interdia.2da]\n";
  // A searched text may run across a line end, and its case counts: "imoen" is not found, and the
  // Unless behind it leaves no note because it is never reached. Unless looks in the table and not
  // in the text to be added, so MYNPC passes. The size is that of the table as stored, before it
  // is normalised, and a wrong size is not noted. Any value other than 0 holds, -2 included.
  const std::vector<AppendConditionCase> cases = {
      {{tp2::If{"IMOEN2\r\nJAH"}},
       true,
       "May append " + subject + " because it DOES contain [IMOEN2\r\nJAH]\n" + appended},
      {{tp2::If{"imoen"}, tp2::Unless{"X"}},
       false,
       "Not appending " + subject + " because it does NOT contain [imoen]\n"},
      {{tp2::Unless{"JAHEIRA"}},
       false,
       "Not appending " + subject + " because it DOES contains [JAHEIRA]\n"},
      {{tp2::Unless{"MYNPC"}},
       true,
       "May append " + subject + " because it does NOT contain [MYNPC]\n" + appended},
      {{tp2::IfSizeIs{static_cast<int32_t>(interdia.size()) + 1}}, false, ""},
      {{tp2::IfSizeIs{static_cast<int32_t>(interdia.size())}}, true, appended},
      {{tp2::IfEval{value_expr("0")}},
       false,
       "Not appending " + eval_subject + " because condition evaluates to 0\n"},
      {{tp2::IfEval{value_expr("-2")}},
       true,
       "May appending " + eval_subject + " because condition evaluates to -2\n" + appended},
  };
  for (const AppendConditionCase& c : cases) {
    // Override is emptied for every case. A table written by an earlier one would be read instead
    // of the archive's, and its size and contents would change the outcome.
    std::filesystem::remove_all(dir_.file("override"));
    std::filesystem::create_directory(dir_.file("override"));
    quietly([&] { append_lines(run(), append("interdia.2da", text, c.conditions)); });
    EXPECT_EQ(console_, "Appending game text ...\n");
    EXPECT_EQ(new_log(), "Appending game text ...\n" + c.log);
    EXPECT_EQ(dir_.exists("override/interdia.2da"), c.appended) << c.log;
  }
}

TEST_F(TableActionsTest, AMissingTableFailsUnlessItMayBeMissing) {
  // The resource is named in upper case in the message, however the statement wrote it.
  EXPECT_THAT([&] { quietly([&] { append_lines(run(), append("nope.2da", "X")); }); },
              ThrowsMessage<NotFound>("resource [NOPE.2DA] not found"));
  EXPECT_THAT(console_, HasSubstr("Resource [NOPE.2DA] not found in KEY file"));
  EXPECT_FALSE(dir_.exists("override/nope.2da"));
  // Once allowed to be missing, the table reads as empty, and the result is an empty line followed
  // by the new one.
  game_->allowed_missing = {"NOPE.2DA"};
  quietly([&] { append_lines(run(), append("nope.2da", "X")); });
  EXPECT_EQ(file("override/nope.2da"), "\r\nX\r\n");
}

TEST_F(TableActionsTest, AppendRecordsTheTableInTheUninstallList) {
  dir_.make_dir("backup");
  // The 3 names both the folder and the list in it, backup/3/UNINSTALL.3.
  set_backup_dir("backup", 3);
  quietly([&] { append_lines(run(), append("interdia.2da", "A")); });
  quietly([&] { append_lines(run(), append("interdia.2da", "B")); });
  clear_backup_dir();
  // As the component's commit does: its new file goes into place.
  put_pending_files_in_place();
  // Two appends to one table leave one line in the list.
  EXPECT_EQ(file("backup/3/UNINSTALL.3"), "override/interdia.2da\n");
  // The first write found no file in override: there is nothing to keep.
  EXPECT_THAT(dir_.list("backup/3"), ElementsAre("UNINSTALL.3"));
}

TEST_F(TableActionsTest, AppendColumnsGivesEachLineItsValue) {
  quietly([&] {
    // Five values for five lines, since the blank line of the table does not count. A line with an
    // empty value still gets the separating space, which is why "2DA V1.0 " ends in one.
    append_columns(run(), {"interdia.2da", {"", "", "KIT", "1", ""}, {tp2::If{"IMOEN"}}});
  });
  EXPECT_EQ(console_, "Appending game text column-wise ...\n");
  EXPECT_EQ(new_log(),
            "Appending game text column-wise ...\n"
            "May append cols to [interdia.2da] because it DOES contain [IMOEN]\n"
            "Appended text to [interdia.2da] column-wise\n");
  EXPECT_EQ(file("override/interdia.2da"),
            "2DA V1.0 \r\n*** \r\n        FILE KIT\r\nIMOEN   IMOEN2 1\r\nJAHEIRA JAHEIR2 \r\n");
}

TEST_F(TableActionsTest, AppendColumnsWithThreeValuesOnFourLinesFailsAndWritesNothing) {
  // The number of values is checked before anything is written, and the messages keep the spelling
  // FourLine from the statement.
  EXPECT_THAT(
      [&] { quietly([&] {
              append_columns(run(), {"FourLine.2da", {"a", "b", "c"}, {}});
            }); },
      ThrowsMessage<Failure>("cannot append column-wise to FourLine.2da"));
  EXPECT_EQ(console_,
            "Appending game text column-wise ...\n"
            "Cannot append column-wise because there are 4 lines in FourLine.2da but I was only "
            "given 3 things to append\n");
  EXPECT_FALSE(dir_.exists("override/FourLine.2da"));
}

TEST_F(TableActionsTest, AppendColumnsToAnEmptyOrMissingTableDoesNothing) {
  game_->allowed_missing = {"NOPE.2DA"};
  // One value is given, yet there is no complaint about the count: an empty table ends the action
  // first, and without a failure. The reason goes to the log alone, which is why it is missing
  // from console_.
  quietly([&] { append_columns(run(), {"nope.2da", {"a"}, {}}); });
  EXPECT_EQ(console_, "Appending game text column-wise ...\n");
  EXPECT_EQ(new_log(), console_ + "[nope.2da]: empty or does not exist\n");
  test::write_bytes(dir_.path(), "override/EMPTY.2DA", "");
  game_->allowed_missing = {"EMPTY.2DA"};
  quietly([&] { append_columns(run(), {"empty.2da", {"a"}, {}}); });
  EXPECT_EQ(new_log(), console_ + "[empty.2da]: empty or does not exist\n");
  // The empty table that was already there stays the only file; nothing is written beside it under
  // the lower-case name.
  EXPECT_THAT(dir_.list("override"), ElementsAre("EMPTY.2DA"));
}

TEST_F(TableActionsTest, AppendColumnsConditions) {
  // A single value would be too few for the four lines, but a condition that does not hold ends
  // the action before the count is looked at, so nothing is thrown.
  quietly([&] { append_columns(run(), {"FourLine.2da", {"a"}, {tp2::Unless{"X 1"}}}); });
  const std::string start = "Appending game text column-wise ...\n";
  EXPECT_EQ(new_log(),
            start + "Not appending cols to [FourLine.2da] because it DOES contains [X 1]\n");
  quietly([&] { append_columns(run(), {"FourLine.2da", {"a"}, {tp2::If{"Z"}}}); });
  EXPECT_EQ(new_log(),
            start + "Not appending cols to [FourLine.2da] because it does NOT contain [Z]\n");
  quietly([&] { append_columns(run(), {"FourLine.2da", {"a"}, {tp2::IfEval{value_expr("0")}}}); });
  EXPECT_EQ(new_log(),
            start + "Not appending cols to [FourLine.2da] because condition evaluates to 0\n");
  // Here both conditions hold and each leaves its note; only then does the count make the action
  // fail.
  EXPECT_THAT(
      [&] {
        quietly([&] {
          append_columns(run(),
                         {"FourLine.2da", {"a"}, {tp2::Unless{"Z"}, tp2::IfEval{value_expr("1")}}});
        });
      },
      ThrowsMessage<Failure>("cannot append column-wise to FourLine.2da"));
  EXPECT_EQ(new_log(),
            start + "May append cols to [FourLine.2da] because it does NOT contain [Z]\n" +
                "May append cols to [FourLine.2da] because condition evaluates to 1\n" +
                "Cannot append column-wise because there are 4 lines in FourLine.2da but I was "
                "only given 1 things to append\n");
}

TEST_F(TableActionsTest, SetColumnPadsTheItemsAndPlacesTheValues) {
  // Columns count from 0: in the row "X 1 2" the 9 replaces the 2, and in the heading "A B" KIT
  // becomes the third item.
  quietly([&] { set_column(run(), {"FourLine.2da", {"", "", "KIT", "9"}, 2}); });
  EXPECT_EQ(console_, "Setting game text column-wise ...\n");
  EXPECT_EQ(new_log(), console_ + "Set text in [FourLine.2da] column-wise\n");
  // Every item is padded with spaces to 20 characters.
  auto p = [](std::string s) { return s.append(20 - s.size(), ' '); };
  // The spaces before A do not count as an item. The line "0" has a single item and comes out with
  // two cells, not three.
  EXPECT_EQ(file("override/FourLine.2da"), p("2DA") + p("V1.0") + p("") + "\r\n" + p("0") + p("") +
                                               "\r\n" + p("A") + p("B") + p("KIT") + "\r\n" +
                                               p("X") + p("1") + p("9") + "\r\n");
  // As when appending columns, too few values are an error, but the message speaks of setting.
  EXPECT_THAT([&] { quietly([&] {
                      set_column(run(), {"FourLine.2da", {"a"}, 0});
                    }); },
              ThrowsMessage<Failure>("cannot set column-wise to FourLine.2da"));
  EXPECT_EQ(console_,
            "Setting game text column-wise ...\n"
            "Cannot set column-wise because there are 4 lines in FourLine.2da but I was only "
            "given 1 things to append\n");
}

TEST_F(TableActionsTest, StringSetChangesEveryIndexHoldingTheText) {
  // The old string is given by its text, so both entries that hold it change, and "other" between
  // them does not.
  quietly([&] { string_set(run(), {"same", LiteralString{{"new", "SOUND", "newf", "SF"}}}); });
  EXPECT_EQ(console_, "Changing string #1\nChanging string #3\n");
  // Entry 3 began with 0, SND, 5 and 6. It must end up equal to entry 1, so the change replaces
  // the whole entry. The second text and sound of the literal do not appear in it.
  for (size_t i : {1u, 3u}) EXPECT_EQ(game_->dialog.entry(i), (TlkEntry{7, "SOUND", 0, 0, "new"}));
  EXPECT_EQ(game_->dialog.text(2), "other");
  EXPECT_TRUE(game_->dialog_modified);
}

TEST_F(TableActionsTest, StringSetByIndexAndThroughTheTranslationScope) {
  // Reference 5 leads to 6 and only that one holds a text, so references have to be followed until
  // something else is found.
  dc::add_translations({{5, TraRef{6}}, {6, LiteralString{{"translated", "", "", ""}}}});
  // "2" is a number and is taken as an index, not searched for as a text.
  quietly([&] { string_set(run(), {"2", TraRef{5}}); });
  EXPECT_EQ(console_, "Changing string #2\n");
  EXPECT_EQ(game_->dialog.entry(2), (TlkEntry{7, "", 0, 0, "translated"}));
}

TEST_F(TableActionsTest, StringSetFailures) {
  EXPECT_THAT([&] { quietly([&] {
                      string_set(run(), {"absent", literal("x")});
                    }); },
              ThrowsMessage<Failure>("ERROR: STRING_SET"));
  EXPECT_EQ(console_, "ERROR: Cannot find string [absent]\n");
  EXPECT_THAT([&] { quietly([&] {
                      // The new string has to be a text. An index is refused when written directly
                      // and, below, also when a translation leads to one.
                      string_set(run(), {"zero", TlkIndex{2}});
                    }); },
              ThrowsMessage<Failure>("SET_STRING does not allow #strrefs"));
  dc::add_translations({{1, TlkIndex{2}}});
  EXPECT_THAT([&] { quietly([&] {
                      string_set(run(), {"zero", TraRef{1}});
                    }); },
              ThrowsMessage<Failure>("SET_STRING does not allow #strrefs"));
  EXPECT_THAT([&] { quietly([&] {
                      string_set(run(), {"zero", TraRef{7}});
                    }); },
              ThrowsMessage<NotFound>("No translation provided for @7"));
  EXPECT_EQ(console_, "ERROR: No translation provided for @7\n");
  EXPECT_THAT([&] { quietly([&] {
                      // The game has strings 0 to 3, so 4 is the first index out of range; the 4
                      // in the message is the number of strings. "Changing string" is printed
                      // before the range is checked.
                      string_set(run(), {"4", literal("x")});
                    }); },
              ThrowsMessage<Failure>("SET_STRING out of range"));
  EXPECT_EQ(console_, "Changing string #4\nSET_STRING 4 out of range 0 -- 4\n");
  // None of the five failures may mark the strings as modified.
  EXPECT_FALSE(game_->dialog_modified);
}

const tp2::PatchGam npc{"mynpc", "AR0100", 30, 40};

TEST_F(TableActionsTest, PatchGamAddsTheCreatureToEverySaveAndToTheStartingGame) {
  // The saves are created out of order and with baldur.gam in different cases. The console text
  // below shows that the folders are visited by name, those of save before those of mpsave.
  test::write_bytes(dir_.path(), "save/000000002-Auto/baldur.gam", saved_gam('a'));
  test::write_bytes(dir_.path(), "save/000000001-Quick/BALDUR.GAM", saved_gam('q'));
  // A plain file beside the save folders must be passed over.
  test::write_bytes(dir_.path(), "save/notes.txt", "not a save");
  test::write_bytes(dir_.path(), "mpsave/000000001-Multi/Baldur.gam", saved_gam('m'));
  dir_.make_dir("backup");
  // A backup directory is set so that the empty uninstall list at the end means something.
  set_backup_dir("backup", 0);
  std::string creature = "CRE V1.0 creature bytes";
  std::string out;
  quietly([&] { out = patch_gam(*game_, creature, npc); });
  clear_backup_dir();
  // The creature passes through unchanged; only the games are altered.
  EXPECT_EQ(out, creature);
  EXPECT_EQ(console_,
            "Patching baldur.gam in directory save/000000001-Quick\n"
            "Patching baldur.gam in directory save/000000002-Auto\n"
            "Patching baldur.gam in directory mpsave/000000001-Multi\n"
            "Patching starting baldur.gam (for new games)...\n");
  // The expected bytes come from the same functions that do the patching, so this test checks
  // which file gets which result and not the layout of the result.
  for (auto [path, fill] : {std::pair{"save/000000001-Quick/BALDUR.GAM", 'q'},
                            std::pair{"save/000000002-Auto/baldur.gam", 'a'},
                            std::pair{"mpsave/000000001-Multi/Baldur.gam", 'm'}})
    EXPECT_EQ(file(path), tables::saved_game_with_creature(saved_gam(fill), creature, npc)) << path;
  // The save is rewritten under the name it had, without a second file in another case.
  EXPECT_THAT(dir_.list("save/000000001-Quick"), ElementsAre("BALDUR.GAM"));
  // The starting game comes from the archive, so its changed copy is written to override.
  EXPECT_EQ(file("override/baldur.gam"), tables::starting_game_with_creature(starting_gam, npc));
  // Nothing of it is the component's to take back.
  EXPECT_EQ(file("backup/0/UNINSTALL.0"), "");
}

TEST_F(TableActionsTest, PatchGamChangesNoGameWhenOneIsDamaged) {
  // The good save comes first by name. That it is unchanged after the failure shows that all games
  // are read and patched before the first is written.
  test::write_bytes(dir_.path(), "save/000000001-Good/baldur.gam", saved_gam('g'));
  test::write_bytes(dir_.path(), "save/000000002-Bad/baldur.gam", "GAMEV2.0 and more");
  EXPECT_THAT([&] { quietly([&] { patch_gam(*game_, "creature", npc); }); },
              ThrowsMessage<Failure>("[save/000000002-Bad/baldur.gam] is damaged: not a valid "
                                     "GAME V1.1 file (wrong sig)"));
  EXPECT_EQ(file("save/000000001-Good/baldur.gam"), saved_gam('g'));
  EXPECT_FALSE(dir_.exists("override/baldur.gam"));
  std::filesystem::remove_all(dir_.file("save/000000002-Bad"));
  // A save folder without a baldur.gam fails the action in the same way, again before the good
  // save is touched.
  test::write_bytes(dir_.path(), "save/000000003-NoGame/other.txt", "x");
  EXPECT_THROW(quietly([&] { patch_gam(*game_, "creature", npc); }), Failure);
  EXPECT_EQ(file("save/000000001-Good/baldur.gam"), saved_gam('g'));
}

// A kit whose strings resolve but whose ability table does not exist, so a test that gets past the
// first tables ends in a failure there. The three numbers behind the name in weapprof_values match
// the three rows of WEAPPROF.
KitSpec kit(std::string name) {
  KitSpec k;
  k.name = std::move(name);
  k.claswep_line = k.name + " 1 1";
  k.weapprof_values = k.name + " 1 2 3";
  k.clab_file = "mod/missing.2da";
  k.lower = literal("lower");
  k.mixed = literal("Mixed");
  k.help = literal("Help");
  return k;
}

TEST_F(TableActionsTest, AKitWhoseNameOccursAnywhereInOverridesKitListIsPresent) {
  // "starhl" is found inside BIGSTARHL, in another case and as part of a longer name, and that is
  // enough to count as present.
  test::write_bytes(dir_.path(), "override/KITLIST.2DA", "2DA V1.0\r\n0\r\n1 BIGSTARHL 1\r\n");
  quietly([&] { add_kit(run(), {kit("starhl")}); });
  EXPECT_EQ(console_,
            "Adding starhl Kit ...\n\n\nERROR: Kit [starhl] already present! Skipping!\n\n");
  // A kit that is present is skipped without a failure: no table is written and no variable is set
  // for it.
  EXPECT_THAT(dir_.list("override"), ElementsAre("KITLIST.2DA"));
  EXPECT_FALSE(find_var("starhl"));
}

TEST_F(TableActionsTest, AKitNameIsAPattern) {
  test::write_bytes(dir_.path(), "override/kitlist.2da", "2DA V1.0\r\n0\r\n1 STAR 1\r\n");
  // The dot stands for any character, so ST.R finds STAR.
  quietly([&] { add_kit(run(), {kit("ST.R")}); });
  EXPECT_THAT(console_, HasSubstr("ERROR: Kit [ST.R] already present!"));
  // A name that is not a valid pattern fails the kit instead of being searched for literally, so
  // names with such characters cannot be added.
  EXPECT_THAT([&] { quietly([&] { add_kit(run(), {kit("KIT\\(")}); }); },
              ThrowsMessage<Failure>(HasSubstr("invalid regular expression [KIT\\(]")));
  EXPECT_THAT([&] { quietly([&] { add_kit(run(), {kit("[KIT")}); }); },
              ThrowsMessage<Failure>(HasSubstr("invalid regular expression [[KIT]")));
}

TEST_F(TableActionsTest, AKitStringThatCannotBeResolvedFailsTheKit) {
  KitSpec k = kit("NEWKIT");
  // Only the mixed name is broken, so the message has to say which of the strings it was.
  k.mixed = TraRef{99};
  EXPECT_THAT([&] { quietly([&] { add_kit(run(), {k}); }); }, ThrowsMessage<Failure>("resolve"));
  EXPECT_EQ(console_,
            "Adding NEWKIT Kit ...\n"
            "ERROR: No translation provided for @99\n"
            "ERROR: cannot resolve KIT mixed string\n");
  // The strings are resolved before the kit list is written, so the failure leaves no entry
  // behind.
  EXPECT_FALSE(dir_.exists("override/KITLIST.2DA"));
}

TEST_F(TableActionsTest, AFailingKitRestoresTheResourcesThatMayBeMissing) {
  // The game of the fixture lacks these five tables; without this the kit would fail on the first
  // of them instead of at the ability table.
  game_->allowed_missing = {"CLASWEAP.2DA", "ABCLASRQ.2DA", "ABDCDSRQ.2DA", "ABDCSCRQ.2DA",
                            "ALIGNMNT.2DA"};
  std::vector<std::string> before = game_->allowed_missing;
  // The kit's ability table is missing: the copy fails after the first tables.
  EXPECT_THROW(quietly([&] { add_kit(run(), {kit("NEWKIT")}); }), Failure);
  // Holds although add_kit was left by an exception. A list that stayed changed would let later
  // actions accept tables that should be reported as missing.
  EXPECT_EQ(game_->allowed_missing, before);
  // The tables written before the failure stay in override. CLASWEAP was missing and so read as
  // empty, which gives the empty first line.
  EXPECT_EQ(file("override/CLASWEAP.2DA"), "\r\nNEWKIT 1 1\r\n");
  // The two lines above the heading get an empty value, the heading gets the kit's name, and P1 to
  // P3 get 1, 2 and 3.
  EXPECT_EQ(file("override/WEAPPROF.2DA"),
            "2DA V1.0 \r\n0 \r\nID A B NEWKIT\r\nP1 1 0 0 1\r\nP2 2 0 0 2\r\nP3 3 0 0 3\r\n");
  EXPECT_FALSE(dir_.exists("override/KITLIST.2DA"));
}

TEST_F(TableActionsTest, MusicNeedsNumberedSongs) {
  // The music file does not exist either, but the song list is examined first, so the failure is
  // about its line numbers.
  EXPECT_THAT([&] { quietly([&] {
                      add_music(run(), {"mysong", "mod/song.mus"});
                    }); },
              ThrowsMessage<Failure>("cannot find line numbers in SONGLIST.2DA"));
  EXPECT_EQ(console_, "Adding mysong Music ...\nERROR: cannot find line numbers in SONGLIST.2DA\n");
  // The failure comes before the list is written.
  EXPECT_FALSE(dir_.exists("override/SONGLIST.2DA"));
}

}  // namespace
}  // namespace orvex

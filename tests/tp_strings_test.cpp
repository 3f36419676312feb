// The strings and symbols of the later installer language, on a small game of the
// first kind: RESOLVE_STR_REF, SAY (AT n), SAY_EVALUATED, STRING_SET_EVALUATE and the
// STRING_SET list, WITH_TRA, GET_STRREF, READ_STRREF, IDS_OF_SYMBOL,
// LOOKUP_IDS_SYMBOL_OF_INT, CLEAR_IDS_MAP, STATE_WHICH_SAYS and ADD_JOURNAL; then the
// real mods' statements (skipped without ../shared/mods-later).

#include "tp_strings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "arch.h"
#include "dc.h"
#include "latin1.h"
#include "support_corpus.h"
#include "support_dlg.h"
#include "support_scripts.h"
#include "support_state.h"
#include "tp.h"
#include "tp_lang.h"
#include "util_bytes.h"
#include "util_files.h"
#include "util_output.h"
#include "var.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

const std::string item_bytes = "ITM V1  " + std::string(12, '\0');

// A dialogue whose states say those entries, one after the other, and end.
std::string dialogue_saying(const std::vector<Strref>& says) {
  test::DlgLayout layout;
  for (Strref say : says) {
    test::DlgStateLayout state;
    state.say = say;
    layout.states.push_back(state);
  }
  return test::dlg_bytes(layout);
}

// Entries of the game's string table.
enum : Strref { Zero, One, Title, Speech, Journal };

class TpStringsTest : public test::RunStateTest {
 protected:
  void SetUp() override {
    RunStateTest::SetUp();
    old_dir_ = ::getcwd(nullptr, 0);
    if (::chdir(dir_.path().c_str()) != 0) FAIL() << "chdir";
    open_log("test.log", {});
    make_game({"zero", "one", "The Final Battle", "Bodhi speaks", "A quest\n\nbody"});
    callbacks_.load_tra = [](const std::string& path) {
      if (file_size(path) <= 0) return;
      dc::add_translations(dparser::parse_tra_text(load_file(path), dc::text_hooks()));
    };
  }
  // The game the test runs on, in the test's folder, its string table of these texts
  // (entry One with the sound SND1).
  void make_game(const std::vector<std::string>& strings) {
    std::vector<test::FixtureResource> resources = {
        {"AITEM", "ITM", item_bytes + test::le32(Speech)},
        {"KIT", "IDS", "IDS V1.0\n0x4000 SC#VDrd\n0x4001 Blade\n"},
        // States 0 and 2 say entry Speech, state 1 entry One.
        {"TALK", "DLG", dialogue_saying({Speech, One, Speech})},
    };
    test::write_script_game(".", test::ids_fixture("bg"), resources, strings);
    test::write_bytes(".", "dialog.tlk", tlk_with_sound(strings));
    dir_.make_dir("override");
    dir_.make_dir("mod/english");
    arch::reset_listing_cache();
    testing::internal::CaptureStdout();
    Game& game = set_the_game(test::load_script_game("."));
    testing::internal::GetCapturedStdout();
    dc::state().next_strref = static_cast<Strref>(game.dialog.size());
  }
  static std::string tlk_with_sound(const std::vector<std::string>& strings) {
    std::vector<test::TlkEntryLayout> entries;
    for (const std::string& text : strings) entries.push_back(test::TlkEntryLayout{7, "", 0, 0, text});
    entries.at(One).sound = "SND1";
    return test::tlk_bytes(entries);
  }
  void TearDown() override {
    tp::state().current_run = nullptr;
    close_log();
    if (old_dir_ && ::chdir(old_dir_) != 0) std::perror("chdir back");
    std::free(old_dir_);
    RunStateTest::TearDown();
  }

  // Runs the actions of a component of a TP2 of the later language; returns the
  // console output.
  std::string run(const std::string& actions) {
    push_context("mod/setup-mod.tp2");
    tp_ = dparser::parse_tp2_text("BACKUP ~mod/backup~ AUTHOR ~a~ BEGIN ~c~ OUTER_SET later = 1\n" + actions,
                                  dc::text_hooks());
    pop_context();
    TpRun run{the_game(), callbacks_, "mod/setup-mod.tp2", tp_, language_, 0, true};
    tp::state().current_run = &run;
    start_later_run(run);
    testing::internal::CaptureStdout();
    try {
      for (const TpAction& action : tp_.components.at(0).actions) run_action(run, action);
    } catch (...) {
      tp::state().current_run = nullptr;
      console_ = testing::internal::GetCapturedStdout();
      throw;
    }
    tp::state().current_run = nullptr;
    return console_ = testing::internal::GetCapturedStdout();
  }
  std::string failure(const std::string& actions) {
    try {
      run(actions);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }
  static std::string var(const std::string& name) { return find_var(name).value_or("<unset>"); }
  void write(const std::string& path, const std::string& text) { test::write_bytes(".", path, text); }
  std::vector<std::string> pending() {
    std::vector<std::string> texts;
    for (const LiteralText& t : dc::state().pending_strings) texts.push_back(t.text);
    return texts;
  }
  // The string index the patched item holds at offset.
  Strref item_strref(size_t offset) { return read_int(load_file("override/aitem.itm"), offset); }

  test::TempDir dir_;
  char* old_dir_ = nullptr;
  EngineCallbacks callbacks_;
  TpFile tp_;
  std::optional<TpLanguage> language_ = TpLanguage{"English", "english", {}};
  std::string console_;
};

const Strref first_new = Journal + 1;

// ---- RESOLVE_STR_REF, SAY (AT n), SAY_EVALUATED ------------------------------------------

TEST_F(TpStringsTest, ResolveStrRefReusesOrQueuesTheText) {
  write("mod/english/a.tra", "@1 = ~one~ [SND1] @2 = ~brand new~ @3 = ~brand new~");
  run("LOAD_TRA ~mod/%LANGUAGE%/a.tra~\n"
      "OUTER_SPRINT word ~speaks~\n"
      "OUTER_SET old = RESOLVE_STR_REF (@1)\n"
      "OUTER_SET new = RESOLVE_STR_REF(@2)\n"
      "OUTER_SET again = RESOLVE_STR_REF ((AT 3))\n"
      "OUTER_SET n = 2 OUTER_SET by_number = RESOLVE_STR_REF ( (AT n) )\n"
      "OUTER_SET text = RESOLVE_STR_REF (~Bodhi %word%~)\n"
      "OUTER_SET index = RESOLVE_STR_REF (#3)");
  EXPECT_EQ(var("old"), std::to_string(One));
  EXPECT_EQ(var("new"), std::to_string(first_new));
  EXPECT_EQ(var("again"), std::to_string(first_new));
  EXPECT_EQ(var("by_number"), std::to_string(first_new));
  EXPECT_EQ(var("text"), std::to_string(Speech));
  EXPECT_EQ(var("index"), "3");
  EXPECT_EQ(pending(), std::vector<std::string>{"brand new"});
  EXPECT_EQ(failure("OUTER_SET x = RESOLVE_STR_REF (@99)"), "resolve");
}

TEST_F(TpStringsTest, SayTakesATranslationByNumberAndSayEvaluatedSubstitutes) {
  write("mod/english/a.tra", "@7 = ~seventh~");
  run("LOAD_TRA ~mod/english/a.tra~\n"
      "OUTER_SET n = 7 OUTER_SPRINT who ~Bodhi~\n"
      "COPY_EXISTING ~aitem.itm~ ~override~\n"
      "  SAY 0x08 (AT n)\n"
      "  SAY_EVALUATED 0x0c ~%who% speaks~\n"
      "  SAY 0x10 ~%who% speaks~");
  EXPECT_EQ(item_strref(0x08), first_new);
  EXPECT_EQ(item_strref(0x0c), Speech);
  EXPECT_EQ(item_strref(0x10), first_new + 1);
  EXPECT_EQ(pending(), (std::vector<std::string>{"seventh", "%who% speaks"}));
}

TEST_F(TpStringsTest, SprintTakesATranslationByNumber) {
  write("mod/english/a.tra", "@910 = ~nine ten~");
  run("LOAD_TRA ~mod/english/a.tra~ OUTER_SET line = 910 OUTER_SPRINT t (AT line)");
  EXPECT_EQ(var("t"), "nine ten");
}

// ---- STRING_SET_EVALUATE and the STRING_SET list -----------------------------------------

TEST_F(TpStringsTest, StringSetEvaluateSetsTheEntryTheValueNames) {
  write("mod/english/a.tra", "@15 = ~from the tra~ @16 = ~sixteen~");
  write("mod/english/b.tra", "@21 = ~from b~");
  run("LOAD_TRA ~mod/english/a.tra~\n"
      "OUTER_SET strref = 2 OUTER_SPRINT desc ~new %strref%~\n"
      "STRING_SET_EVALUATE strref \"%desc%\"\n"
      "STRING_SET_EVALUATE (strref + 1) @15\n"
      "STRING_SET 0 @16 1 ~set one~\n"
      "STRING_SET 4 @21 USING ~mod/english/b.tra~");
  const Game& game = the_game();
  EXPECT_EQ(game.dialog.text(Title), "new 2");
  EXPECT_EQ(game.dialog.text(Speech), "from the tra");
  EXPECT_EQ(game.dialog.text(Zero), "sixteen");
  EXPECT_EQ(game.dialog.text(One), "set one");
  EXPECT_EQ(game.dialog.text(Journal), "from b");
  EXPECT_THAT(console_, HasSubstr("Changing string #2\n"));
  EXPECT_EQ(failure("STRING_SET_EVALUATE 99 ~x~"), "ERROR: STRING_SET_EVALUATE");
  EXPECT_EQ(failure("STRING_SET_EVALUATE 1 #2"),
            "STRING_SET_EVALUATE takes a text or a translation, not a #strref");
}

// ---- WITH_TRA -------------------------------------------------------------------------------

TEST_F(TpStringsTest, WithTraTranslationsHoldInsideItsBodyOnly) {
  write("mod/english/a.tra", "@1 = ~outer~");
  write("mod/english/b.tra", "@1 = ~inner~ @2 = ~two~");
  run("LOAD_TRA ~mod/english/a.tra~\n"
      "WITH_TRA ~mod/%s/b.tra~ ~mod/%s/missing.tra~ BEGIN OUTER_SPRINT in @1 OUTER_SPRINT two @2 END\n"
      "OUTER_SPRINT out @1\n"
      "COPY_EXISTING ~aitem.itm~ ~override~ PATCH_WITH_TRA ~mod/english/b.tra~ BEGIN SAY 8 @2 END");
  EXPECT_EQ(var("in"), "inner");
  EXPECT_EQ(var("two"), "two");
  EXPECT_EQ(var("out"), "outer");
  EXPECT_EQ(item_strref(8), first_new);
  EXPECT_EQ(failure("WITH_TRA ~mod/english/b.tra~ BEGIN END OUTER_SPRINT x @2"),
            "No translation provided for @2");
}

// ---- GET_STRREF and READ_STRREF ---------------------------------------------------------------

TEST_F(TpStringsTest, GetStrrefAndReadStrrefGiveTheEntrysTextOrSound) {
  run("ACTION_GET_STRREF 2 title\n"
      "OUTER_SET queued = RESOLVE_STR_REF (~not yet saved~)\n"
      "ACTION_GET_STRREF queued queued_text\n"
      "ACTION_GET_STRREF 9999 none\n"
      "COPY_EXISTING ~aitem.itm~ ~override~\n"
      "  WRITE_LONG 0x0c 1 WRITE_LONG 0x10 (0 - 1)\n"
      "  READ_STRREF 0x14 said\n"
      "  READ_STRREF (0x08 + 4) one\n"
      "  READ_STRREF_S 0x0c sound\n"
      "  READ_STRREF 0x10 missing ELSE ~nope~\n"
      "  READ_STRREF 0x10 empty\n"
      "  READ_STRREF 0x100 outside ELSE ~past the end~\n"
      "  GET_STRREF 0 zero");
  EXPECT_EQ(var("title"), "The Final Battle");
  EXPECT_EQ(var("queued_text"), "not yet saved");
  EXPECT_EQ(var("none"), "");
  EXPECT_EQ(var("said"), "Bodhi speaks");
  EXPECT_EQ(var("one"), "one");
  EXPECT_EQ(var("sound"), "SND1");
  EXPECT_EQ(var("missing"), "nope");
  EXPECT_EQ(var("empty"), "");
  EXPECT_EQ(var("outside"), "past the end");
  EXPECT_EQ(var("zero"), "zero");
  EXPECT_THAT(failure("COPY_EXISTING ~aitem.itm~ ~override~ READ_STRREF 0x100 x"),
              HasSubstr("READ_STRREF at 256 (4 bytes) is outside the 24-byte file"));
}

// ---- IDS symbols ------------------------------------------------------------------------------

TEST_F(TpStringsTest, IdsOfSymbolGivesTheNumberOrMinusOne) {
  run("OUTER_SPRINT kit ~not the file~ OUTER_SPRINT name ~Blade~\n"
      "OUTER_SET kit_id = IDS_OF_SYMBOL(~kit~ ~SC#VDrd~)\n"
      "OUTER_SET bare = IDS_OF_SYMBOL (kit BLADE)\n"
      "OUTER_SET quoted = IDS_OF_SYMBOL (\"kit\" \"%name%\")\n"
      "OUTER_SET unknown = IDS_OF_SYMBOL (kit nothing)\n"
      "OUTER_SET no_file = IDS_OF_SYMBOL (~get_unique_filename_xyz~ ~a~)\n"
      "OUTER_SET sum = 1 + IDS_OF_SYMBOL (kit Blade)");
  EXPECT_EQ(var("kit_id"), std::to_string(0x4000));
  EXPECT_EQ(var("bare"), std::to_string(0x4001));
  EXPECT_EQ(var("quoted"), std::to_string(0x4001));
  EXPECT_EQ(var("unknown"), "-1");
  EXPECT_EQ(var("no_file"), "-1");
  EXPECT_EQ(var("sum"), std::to_string(0x4002));
}

TEST_F(TpStringsTest, LookupIdsSymbolOfIntAndClearIdsMap) {
  run("OUTER_SET before = IDS_OF_SYMBOL (kit Mage)\n"
      "APPEND ~kit.ids~ ~0x4002 Mage~\n"
      "OUTER_SET cached = IDS_OF_SYMBOL (kit Mage)\n"
      "CLEAR_IDS_MAP\n"
      "OUTER_SET after = IDS_OF_SYMBOL (kit Mage)\n"
      "COPY_EXISTING ~aitem.itm~ ~override~\n"
      "  WRITE_BYTE 0 2\n"
      "  LOOKUP_IDS_SYMBOL_OF_INT name kit (0x4000 + BYTE_AT 0)\n"
      "  LOOKUP_IDS_SYMBOL_OF_INT $names(\"k\") \"kit\" 0x4001\n"
      "  LOOKUP_IDS_SYMBOL_OF_INT none kit 7");
  EXPECT_EQ(var("before"), "-1");
  EXPECT_EQ(var("cached"), "-1");
  EXPECT_EQ(var("after"), std::to_string(0x4002));
  EXPECT_EQ(var("name"), "Mage");
  EXPECT_EQ(var("names_k"), "Blade");
  EXPECT_EQ(var("none"), "7");
}

// ---- STATE_WHICH_SAYS -------------------------------------------------------------------------

TEST_F(TpStringsTest, StateWhichSaysFindsTheFirstStateSayingTheText) {
  write("mod/english/talk.tra", "@456 = ~Bodhi speaks~ @457 = ~one~ [SND1] @458 = ~never said~");
  run("OUTER_SET first = STATE_WHICH_SAYS 456 IN ~mod/%s/talk.tra~ FROM ~TALK~\n"
      "OUTER_SET second = (STATE_WHICH_SAYS 457 IN ~mod/english/talk.tra~ FROM ~talk.dlg~)\n"
      "OUTER_SET by_strref = STATE_WHICH_SAYS 1 FROM TALK\n"
      "OUTER_SET unsaid = STATE_WHICH_SAYS 458 IN ~mod/english/talk.tra~ FROM ~TALK~\n"
      "OUTER_SET not_in_tra = STATE_WHICH_SAYS 999 IN ~mod/english/talk.tra~ FROM ~TALK~\n"
      "OUTER_SET no_dialogue = STATE_WHICH_SAYS 1 FROM ~NOBODY~");
  EXPECT_EQ(var("first"), "0");
  EXPECT_EQ(var("second"), "1");
  EXPECT_EQ(var("by_strref"), "1");
  EXPECT_EQ(var("unsaid"), "-1");
  EXPECT_EQ(var("not_in_tra"), "-1");
  EXPECT_EQ(var("no_dialogue"), "-1");
  EXPECT_EQ(pending(), std::vector<std::string>{}) << "the TRA's texts are looked up, not added";
  EXPECT_EQ(failure("OUTER_SPRINT after @456"), "No translation provided for @456")
      << "the TRA file is read for the value only";
}

// ---- ADD_JOURNAL ------------------------------------------------------------------------------

TEST_F(TpStringsTest, AddJournalPutsItsTextsIntoTheStringTable) {
  write("mod/english/j.tra", "@1 = ~A quest\n\nbody~ @2 = ~A quest\n\nmore~ @3 = ~New quest~ @4 = ~Lost~");
  run("ADD_JOURNAL EXISTING TITLE (#2) @1 @2 USING ~mod/%s/j.tra~\n"
      "ADD_JOURNAL TITLE (@3) QUEST @2 DONE_QUEST @1 USING ~mod/english/j.tra~\n"
      "ADD_JOURNAL EXISTING TITLE (@4) INFO @2 USING ~mod/english/j.tra~\n"
      "OUTER_SET j = 1 ADD_JOURNAL USER (AT j) ~literal entry~ USING ~mod/english/j.tra~");
  EXPECT_EQ(pending(), (std::vector<std::string>{"A quest\n\nmore", "New quest", "literal entry"}))
      << "an EXISTING title is looked up, any other title and every entry added when new";
  EXPECT_THAT(console_, HasSubstr("WARNING: ADD_JOURNAL: the quest title [Lost] is not in the string table\n"));
  EXPECT_EQ(failure("ADD_JOURNAL @1"), "resolve") << "the USING files hold for the statement only";
  EXPECT_THAT(failure("ADD_JOURNAL USING ~mod/english/j.tra~"), HasSubstr("names no journal entry"));
}

// On an Enhanced Edition (its tables in lang/CODE) the strings are written all the same,
// and the user is told that the game's list of quests is left as it is.
TEST_F(TpStringsTest, AddJournalOnAnEnhancedEditionSaysWhatItLeaves) {
  the_game().language = "en_US";
  run("ADD_JOURNAL ~A quest\n\nnew~");
  EXPECT_EQ(pending(), std::vector<std::string>{"A quest\n\nnew"});
  EXPECT_THAT(console_, HasSubstr("WARNING: ADD_JOURNAL: the journal texts are in the string table; "
                                  "the Enhanced Edition's list of quests is left as it is\n"));
  the_game().language.clear();
  run("ADD_JOURNAL ~A quest\n\nnew~");
  EXPECT_THAT(console_, testing::Not(HasSubstr("WARNING")));
}

// ---- The real mods -------------------------------------------------------------------------

fs::path mods_later_dir() { return test::corpus_dir().parent_path() / "mods-later"; }

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every statement of the real mods that is one of strings and symbols parses, alone in
// a component: the actions as they stand, the patches in a COPY_EXISTING, and the
// statements whose values use RESOLVE_STR_REF, IDS_OF_SYMBOL, STATE_WHICH_SAYS or
// (AT n).
TEST_F(TpStringsTest, RealModsStatementsParse) {
  if (!fs::is_directory(mods_later_dir())) GTEST_SKIP() << "no " << mods_later_dir();
  // The first word of a line, and whether the line uses a value word of strings.
  auto first_word = [](const std::string& line) { return line.substr(0, line.find_first_of(" \t(")); };
  auto uses_value_word = [](const std::string& line) {
    for (const char* word : {"RESOLVE_STR_REF", "IDS_OF_SYMBOL", "STATE_WHICH_SAYS", "(AT ", "( AT "})
      if (line.find(word) != std::string::npos) return true;
    return false;
  };
  static const std::set<std::string> actions = {"ADD_JOURNAL", "STRING_SET_EVALUATE",
                                                "ACTION_GET_STRREF", "CLEAR_IDS_MAP", "STRING_SET"};
  static const std::set<std::string> actions_with_values = {"OUTER_SET", "OUTER_SPRINT"};
  static const std::set<std::string> patches = {"SAY_EVALUATED", "READ_STRREF", "READ_STRREF_S",
                                                "GET_STRREF", "LOOKUP_IDS_SYMBOL_OF_INT"};
  static const std::set<std::string> patches_with_values = {"SET", "SPRINT", "SAY", "WRITE_LONG",
                                                            "WRITE_SHORT", "WRITE_BYTE"};
  std::map<std::string, int> parsed;
  for (const auto& path : test::files_with_extensions(mods_later_dir(), {".TP2", ".TPA", ".TPH"})) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (size_t k = 0; k < lines.size(); ++k) {
      std::string line = lines[k];
      line.erase(0, line.find_first_not_of(" \t"));
      const std::string word = first_word(line);
      const bool values = uses_value_word(line);
      const bool is_action = actions.contains(word) || (values && actions_with_values.contains(word));
      if (!is_action && !patches.contains(word) && !(values && patches_with_values.contains(word)))
        continue;
      // Texts that other statements evaluate before they are read (@%type%,
      // #%strref%), statements that go on in a block or over lines, and lines inside
      // a string.
      auto odd = [&](char c) { return std::count(line.begin(), line.end(), c) % 2 == 1; };
      if (line.find("@%") != std::string::npos || line.find("#%") != std::string::npos ||
          line.find("BEGIN") != std::string::npos || line == "STRING_SET" || odd('~') || odd('"'))
        continue;
      // An ADD_JOURNAL may go on over the next line (Alternatives).
      if (line.rfind("ADD_JOURNAL", 0) == 0 && k + 1 < lines.size() && lines[k + 1].rfind("@", 0) == 0)
        line += "\n" + lines[k + 1];
      const std::string body = is_action ? line : "COPY_EXISTING ~a.itm~ ~override~\n" + line;
      const std::string text = "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ OUTER_SET later = 1\n" + body + "\n";
      push_context(path.string());
      try {
        dparser::parse_tp2_text(text, dc::text_hooks());
        ++parsed[word];
      } catch (const std::exception& e) {
        ADD_FAILURE() << path << ":" << k + 1 << "\n" << line << "\n" << e.what();
      }
      pop_context();
    }
  }
  for (const char* word : {"ADD_JOURNAL", "STRING_SET_EVALUATE", "ACTION_GET_STRREF", "CLEAR_IDS_MAP",
                           "READ_STRREF", "GET_STRREF", "LOOKUP_IDS_SYMBOL_OF_INT", "SAY_EVALUATED"})
    EXPECT_GT(parsed[word], 0) << word;
  EXPECT_GT(parsed["SET"] + parsed["OUTER_SET"], 100);
}

// Iylos_NPC line 79 asks which state of IRENIC2 says Ascension's @456; the TP2 quotes
// that translation in a comment above the line, which makes the TRA file here, and a
// stand-in of IRENIC2 says the text in its state 3.
TEST_F(TpStringsTest, RealIylosStateWhichSays) {
  const fs::path iylos = mods_later_dir() / "Iylos_NPC/iylos/iylos.tp2";
  if (!fs::exists(iylos)) GTEST_SKIP() << "no " << iylos;
  const std::string tp2 = file_text(iylos);
  const size_t at = tp2.find("OUTER_SET iylos_irenic2 = STATE_WHICH_SAYS 456");
  ASSERT_NE(at, std::string::npos);
  const std::string line = tp2.substr(at, tp2.find('\n', at) - at);
  const size_t quoted = tp2.find("/* @456 = ~");
  ASSERT_NE(quoted, std::string::npos);
  const size_t text_start = quoted + std::string("/* @456 = ~").size();
  const std::string said = tp2.substr(text_start, tp2.find('~', text_start) - text_start);
  write("ascension/lang/english/iren_bodhi.tra", "@456 = ~" + said + "~");
  make_game({"zero", "one", "The Final Battle", "Bodhi speaks", said});
  write("override/irenic2.dlg", dialogue_saying({Zero, One, Title, Journal}));
  arch::reset_listing_cache();
  run(line);
  EXPECT_EQ(var("iylos_irenic2"), "3");
}

// Back_to_Brynnlaw's ADD_JOURNAL, with the mod's own translations (the language's
// file, then the one its LOAD_TRA adds): every entry becomes a string of the table.
TEST_F(TpStringsTest, RealBackToBrynnlawJournal) {
  const fs::path mod = mods_later_dir() / "Back_to_Brynnlaw/BackBrynnlaw";
  if (!fs::exists(mod / "backbrynnlaw.tp2")) GTEST_SKIP() << "no " << mod;
  const std::string tp2 = file_text(mod / "backbrynnlaw.tp2");
  const size_t load = tp2.find("LOAD_TRA ~BackBrynnlaw/%LANGUAGE%/Setup-BackBrynnlaw-EE.tra~");
  const size_t journal = tp2.find("ADD_JOURNAL", load);
  ASSERT_NE(journal, std::string::npos);
  const std::string statements = tp2.substr(load, tp2.find('\n', journal) - load);
  for (const auto& entry : fs::directory_iterator(mod / "English"))
    write("BackBrynnlaw/english/" + lowercase(entry.path().filename().string()), file_text(entry.path()));
  callbacks_.load_tra("BackBrynnlaw/english/setup-backbrynnlaw.tra");
  run(statements);
  EXPECT_EQ(pending().size(), 35u);
  EXPECT_EQ(pending().front(), std::get<LiteralString>(dc::get_translation(10012)).text.text);
  flush_all_output();
  EXPECT_THAT(test::read_bytes("test.log"), HasSubstr("ADD_JOURNAL: quest none, entries #5 #6 #7"));
}

}  // namespace
}  // namespace orvex

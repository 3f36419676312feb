/*
 * Follows texts and translation references on their way to numbers in the game's string table. The
 * fixture builds a five-entry table and its index, then sets the next free number to 5, so a text
 * not found there is queued and numbered from 5 upward. Translations are loaded from TRA text into
 * the current scope and resolved later, or during parsing while a game is linked. The scopes, the
 * queue, the game link and the text language are shared state outside the fixture, so the order of
 * steps within a test matters. The last tests cover conversion to UTF-8 and its error messages.
 */
#include "dc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bafparser.h"
#include "charset.h"
#include "dparser.h"
#include "load.h"
#include "support_state.h"
#include "tlk.h"
#include "util.h"
#include "lexing.h"

namespace orvex {
namespace {

TlkEntry entry(const std::string& text, const std::string& sound = "") {
  TlkEntry e;
  e.flags = 7;
  e.text = text;
  e.sound = sound;
  return e;
}

// The fields run male text, male sound, female text, female sound; here both halves are the same.
LiteralText literal(const std::string& text, const std::string& sound = "") {
  return LiteralText{text, sound, text, sound};
}

class DcTest : public test::RunStateTest {
 protected:
  void SetUp() override {
    RunStateTest::SetUp();
    // Entries 1 and 2 are equal in text and sound, and 4 has their text without the sound. The
    // lookups below depend on these positions.
    game_.dialog = {entry("zero"), entry("same", "S"), entry("same", "S"), entry("other"),
                    entry("same")};
    index_game();
    dc::state().next_strref = static_cast<Strref>(game_.dialog.size());
  }
  // The index reflects the table at the time of the call, so a test that changes entries and then
  // looks up texts has to call this again.
  void index_game() { game_.string_index = tlk::build_string_index(game_.dialog); }

  // Parses TRA text inside a context and adds it to the current scope.
  void load_tra(const std::string& text) {
    ContextScope context("test.tra");
    dc::add_translations(dparser::parse_tra_text(text, dc::text_hooks()));
  }

  Strref resolve(const StringRef& r) { return resolve_string(game_, r).index; }

  Game game_;
};

TEST_F(DcTest, LiteralsReuseTheHighestMatchingEntry) {
  // Entries 1 and 2 both match and the higher wins. Without the sound just entry 4 matches, as
  // sound takes part in the comparison. A plain number such as 99 passes through even beyond the
  // end of the table.
  EXPECT_EQ(resolve(LiteralString{literal("same", "S")}), 2);
  EXPECT_EQ(resolve(LiteralString{literal("same")}), 4);
  EXPECT_EQ(resolve(TlkIndex{99}), 99);
  EXPECT_TRUE(dc::state().pending_strings.empty());
}

TEST_F(DcTest, NewTextsAreQueuedOnceAndKeepTheirIndex) {
  EXPECT_EQ(resolve(LiteralString{literal("new one")}), 5);
  EXPECT_EQ(resolve(LiteralString{literal("new two")}), 6);
  EXPECT_EQ(resolve(LiteralString{literal("new one")}), 5);
  // The same text with a sound is a different string and takes a number of its own.
  EXPECT_EQ(resolve(LiteralString{literal("new one", "SND")}), 7);
  ASSERT_EQ(dc::state().pending_strings.size(), 3u);
  // Writing the queue out must put the texts at the numbers already handed out, 5 to 7. Later
  // lookups then find them in the table, and the next free number stays 8.
  add_strings_to_tlk(game_, dc::state().pending_strings);
  EXPECT_TRUE(dc::state().pending_strings.empty());
  EXPECT_EQ(resolve(LiteralString{literal("new one")}), 5);
  EXPECT_EQ(resolve(LiteralString{literal("new two")}), 6);
  EXPECT_EQ(dc::state().next_strref, 8);
}

TEST_F(DcTest, FemaleTextsTakePartInMatching) {
  game_.dialogf = TlkTable{entry("zero"), entry("a"), entry("b"), entry("c"), entry("d")};
  game_.dialog.set(1, entry("a"));
  game_.dialog.set(2, entry("a"));
  index_game();
  // The male text a stands at 1 and 2, so the female text decides: a gives 1 although 2 is higher,
  // and b gives 2. The female c stands beside another male text, which makes that pair new, number
  // 5.
  EXPECT_EQ(resolve(LiteralString{literal("a")}), 1);
  EXPECT_EQ(resolve(LiteralString{LiteralText{"a", "", "b", ""}}), 2);
  EXPECT_EQ(resolve(LiteralString{LiteralText{"a", "", "c", ""}}), 5);
}

TEST_F(DcTest, LaterTranslationsHideEarlierOnes) {
  load_tra("@1 = ~x~\n@1 = ~y~\n@2 = #3 // comment\n/* c */ @3 = ~m~ [MS] ~f~ [FS]");
  EXPECT_EQ(dc::get_translation(1), StringRef(LiteralString{literal("y")}));
  EXPECT_EQ(resolve(TraRef{2}), 3);
  EXPECT_EQ(dc::get_translation(3), StringRef(LiteralString{LiteralText{"m", "MS", "f", "FS"}}));
  load_tra("@2 = ~other~");
  // @2 is now a literal instead of #3, but its text is that of entry 3, so the number is the same.
  EXPECT_EQ(resolve(TraRef{2}), 3);
}

TEST_F(DcTest, LinkedGameResolvesTranslationReferencesWhileParsing) {
  load_tra("@1 = ~zero~");
  dc::set_game_link(game_);
  load_tra("@2 = @1");
  EXPECT_EQ(dc::get_translation(2), StringRef(TlkIndex{0}));
  ::testing::internal::CaptureStdout();
  // While a game is linked, a reference is resolved as soon as it is read, and @4 is defined after
  // its use. Without the link the same order works, because @5 keeps its reference to @6 until it
  // is resolved.
  EXPECT_THROW(load_tra("@3 = @4\n@4 = ~later~"), NotFound);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              ::testing::HasSubstr("ERROR: No translation provided for @4\n"));
  dc::clear_game_link();
  load_tra("@5 = @6\n@6 = ~later~");
  EXPECT_EQ(dc::get_translation(5), StringRef(TraRef{6}));
  EXPECT_EQ(resolve(TraRef{5}), 5);
}

TEST_F(DcTest, TranslationsThatReferToThemselvesFail) {
  load_tra("@1 = @2\n@2 = @1\n@3 = @3");
  for (int32_t n : {1, 2, 3}) {
    ::testing::internal::CaptureStdout();
    // A chain that comes back to itself has to end in an error instead of running on forever, both
    // when resolving and when displaying.
    EXPECT_THROW(resolve(TraRef{n}), NotFound);
    EXPECT_THROW(display_string(game_, TraRef{n}), NotFound);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                ::testing::HasSubstr("ERROR: No translation provided for @"));
  }
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(resolve(TraRef{9}), NotFound);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR: No translation provided for @9\n");
}

TEST_F(DcTest, ForcedStringsOverwriteEntries) {
  // Adds 595 fillers to the five entries, so that 500 and 501 exist and 600 is the first number
  // past the end.
  game_.dialog.append(TlkTable(600 - game_.dialog.size(), entry("filler")), 0);
  TlkEntry twelve = entry("twelve", "S12");
  twelve.volume = 3;
  game_.dialog.set(12, twelve);
  index_game();
  dc::set_game_link(game_);
  ContextScope context("force.tra");
  // The forced entries are written during parsing, which needs the link set above. The
  // translations themselves become plain numbers, #500 and #501.
  dparser::Translations t = dparser::parse_tra_text("@1 = !500 #12\n@2 = !501 ~new~ [NS]", dc::text_hooks());
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].second, StringRef(TlkIndex{500}));
  EXPECT_EQ(t[1].second, StringRef(TlkIndex{501}));
  EXPECT_EQ(game_.dialog.entry(500), game_.dialog.entry(12));
  EXPECT_EQ(game_.dialog.entry(501).text, "new");
  EXPECT_EQ(game_.dialog.entry(501).sound, "NS");
  EXPECT_TRUE(game_.dialog_modified);
  // Entry 500 was a copy of 12, so 12 must not change. A forced text replaces the words but keeps
  // the volume 3 that came with the copy.
  force_string(500, LiteralString{literal("changed")});
  EXPECT_EQ(game_.dialog.entry(12).text, "twelve");
  EXPECT_EQ(game_.dialog.entry(500).text, "changed");
  EXPECT_EQ(game_.dialog.entry(500).volume, 3);
  EXPECT_THROW(force_string(600, TlkIndex{1}), Failure);

  // The chain works from right to left: 21 receives the text, then 20 receives what 21 holds, and
  // @3 ends as #20.
  t = dparser::parse_tra_text("@3 = !20 !21 ~chained~", dc::text_hooks());
  EXPECT_EQ(t.at(0).second, StringRef(TlkIndex{20}));
  EXPECT_EQ(game_.dialog.entry(21).text, "chained");
  EXPECT_EQ(game_.dialog.entry(20).text, "chained");
  dc::clear_game_link();
  EXPECT_THAT(
      [&] { force_string(500, TlkIndex{1}); },
      ::testing::ThrowsMessage<Failure>("cannot set strings at this point: no game loaded"));
}

TEST_F(DcTest, DisplayForms) {
  game_.dialog.set(3, entry("three", "S"));
  load_tra("@1 = ~Hello~ [S1]\n@2 = #3\n@3 = #0");
  // A literal shows its bare text and drops the sound. A number shows the entry in tildes, with
  // the sound in brackets if there is one.
  EXPECT_EQ(display_string(game_, TraRef{1}), "Hello");
  EXPECT_EQ(display_string(game_, TraRef{2}), "~three~ [S]");
  EXPECT_EQ(display_string(game_, TraRef{3}), "~zero~");
  EXPECT_EQ(display_string(game_, LiteralString{literal("lit")}), "lit");
}

TEST_F(DcTest, TestTranslationsReportsExistingEntries) {
  load_tra("@2 = ~other~\n@1 = #0\n@3 = ~brand new~\n@4 = #1000");
  // The report is sorted by translation number, not by order of loading. @3 is new and @4 lies
  // past the table, so neither is listed, though the lookup does queue the text of @3.
  EXPECT_EQ(test_translations(game_), "@1 is #0\n@2 is #3\n");
  EXPECT_EQ(dc::state().pending_strings.size(), 1u);
}

TEST_F(DcTest, ScopesHideAndRestore) {
  load_tra("@1 = ~base~");
  dc::push_copy_scope();
  load_tra("@1 = ~inner~");
  EXPECT_EQ(dc::get_translation(1), StringRef(LiteralString{literal("inner")}));
  dc::pop_scope();
  EXPECT_EQ(dc::get_translation(1), StringRef(LiteralString{literal("base")}));
  dc::push_empty_scope();
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(dc::get_translation(1), NotFound);
  ::testing::internal::GetCapturedStdout();
  dc::pop_scope();
  // The first pop ends the empty scope and this one removes the scope that held ~base~, so the
  // copy pushed next has nothing to take over.
  dc::pop_scope();
  dc::push_copy_scope();
  EXPECT_TRUE(dc::current_translations().empty());
}

TEST_F(DcTest, CollectorKeepsEachLiteralOnceNewestFirst) {
  dc::start_literal_collector();
  // @3 repeats @1 and is not added again, so ~a~ keeps its first place, behind ~b~ in the
  // newest-first order. @4 is a number and is not collected; @5 counts as new because its female
  // text differs.
  load_tra("@1 = ~a~\n@2 = ~b~\n@3 = ~a~\n@4 = #5\n@5 = ~a~ ~fem~");
  const std::vector<StringRef> got = dc::stop_literal_collector();
  const std::vector<StringRef> expected = {LiteralString{LiteralText{"a", "", "fem", ""}},
                                           LiteralString{literal("b")},
                                           LiteralString{literal("a")}};
  EXPECT_EQ(got, expected);
  load_tra("@6 = ~c~");
  EXPECT_TRUE(dc::stop_literal_collector().empty());

  dc::start_literal_collector();
  // Starting the collector also installs the hook of the script parser, so texts from scripts land
  // in the same list.
  ASSERT_TRUE(baf::string_hooks().collector);
  baf::string_hooks().collector(literal("from a script"));
  EXPECT_EQ(dc::stop_literal_collector(),
            std::vector<StringRef>{LiteralString{literal("from a script")}});
}

TEST_F(DcTest, AnEnhancedEditionsTextsAreConvertedFromTheirLanguagesCodePage) {
  struct Case {
    const char* tra_path;
    const char* installer_language;
    std::string text;
    std::string in_table;
  };
  const std::string polish = "\xB9";                 // ą in CP1250, ¹ in CP1252
  const std::string utf8 = "\xC3\xA4 \xE2\x82\xAC";  // ä € in UTF-8
  // A language directory in the path wins over the installer's language, in either slash style and
  // letter case. Without one the installer's language decides, and with neither CP1252 applies:
  // byte B9 then becomes C2 B9 instead of C4 85. Text that is already valid UTF-8 is kept.
  const Case cases[] = {
      {"mod/tra/polish/setup.tra", "german", polish, "\xC4\x85"},
      {"mod\\tra\\Polish\\setup.tra", "", polish, "\xC4\x85"},
      {"mod/tra/english/setup.tra", "polish", polish, "\xC2\xB9"},
      {"mod/tra/setup.tra", "polish", polish, "\xC4\x85"},
      {"mod/tra/setup.tra", "", polish, "\xC2\xB9"},
      {"setup.tra", "russian", "\xCF", "\xD0\x9F"},
      {"mod/tra/polish/setup.tra", "", utf8, utf8},
  };
  // Setting a language on the game is what switches conversion on; the next test leaves it unset
  // and expects the bytes unchanged.
  game_.language = "de_DE";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tra_path);
    dc::state().text_language = c.installer_language;
    dparser::Translations translations = {{1, LiteralString{literal(c.text)}}, {2, TlkIndex{3}}};
    dc::convert_translations_for_tables(game_, c.tra_path, translations);
    EXPECT_EQ(translations,
              (dparser::Translations{{1, LiteralString{literal(c.in_table)}}, {2, TlkIndex{3}}}));
  }
  dc::state().text_language = "polish";
  EXPECT_EQ(dc::text_for_tables(game_, polish), "\xC4\x85");
  EXPECT_EQ(dc::literal_for_tables(game_, literal(polish)), literal("\xC4\x85"));
  // Conversion comes before lookup and queueing, so the queue holds the UTF-8 form.
  EXPECT_EQ(resolve(LiteralString{literal(polish)}), 5);
  EXPECT_EQ(dc::state().pending_strings, std::vector<LiteralText>{literal("\xC4\x85")});
}

TEST_F(DcTest, AnOriginalGamesTextsStayAsTheyAre) {
  // Byte 0x81 has no character in CP1252 and would fail if converted, so it also shows that
  // nothing is converted here.
  const std::string cp1252 = "K\xF6ln \x81";
  dc::state().text_language = "polish";
  dparser::Translations translations = {{1, LiteralString{literal(cp1252)}}};
  dc::convert_translations_for_tables(game_, "mod/polish/x.tra", translations);
  EXPECT_EQ(translations, (dparser::Translations{{1, LiteralString{literal(cp1252)}}}));
  EXPECT_EQ(dc::text_for_tables(game_, cp1252), cp1252);
  EXPECT_EQ(resolve(LiteralString{literal(cp1252)}), 5);
}

TEST_F(DcTest, ATextThatDoesNotConvertNamesItsTraFileAndNumber) {
  game_.language = "en_US";
  // The bad byte sits in the female half of @12, behind a good male half and a good @7, so both
  // halves have to be checked.
  dparser::Translations translations = {{7, LiteralString{literal("fine")}},
                                        {12, LiteralString{LiteralText{"ok", "", "x\x81", ""}}}};
  try {
    dc::convert_translations_for_tables(game_, "mod/english/setup.tra", translations);
    FAIL();
  } catch (const charset::ConversionFailure& e) {
    EXPECT_STREQ(e.what(),
                 "cannot put @12 of [mod/english/setup.tra] into the UTF-8 string tables: it is "
                 "not UTF-8, and byte 0x81 at offset 1 is no character of CP1252");
  }
  try {
    resolve(LiteralString{literal("say \x81")});
    FAIL();
  } catch (const charset::ConversionFailure& e) {
    EXPECT_STREQ(e.what(),
                 "cannot put ~say \x81~ into the UTF-8 string tables: it is not UTF-8, and byte "
                 "0x81 at offset 4 is no character of CP1252");
  }
  // The text failed before it was queued, so no number was used up for it.
  EXPECT_TRUE(dc::state().pending_strings.empty());
}

}  // namespace
}  // namespace orvex

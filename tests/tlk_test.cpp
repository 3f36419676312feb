/*
 * Checks reading, writing, displaying and searching of TLK string tables against tables built byte
 * by byte. The sizes behind the numbers in these tests are an 18-byte header and 26 bytes per
 * record, so the texts of a two-entry table start at byte 70. Damaged input is made by cutting a
 * good table or by replacing its second record. The search tests pair a table with an index built
 * from it, and both must describe the same entries.
 */
#include "tlk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support_game.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {
namespace {

using test::le16;
using test::le32;
using test::padded;

// The console is flushed first, because text still in its own buffer would be missing from the
// capture.
std::string captured_stdout() {
  console_flush();
  return testing::internal::GetCapturedStdout();
}

// A table whose texts lie in reverse order before the records' end would put them.
std::string scattered_tlk() {
  std::string texts = "worldhello";
  // The text start is 18 + 52 + 5 = 75, which skips the 5 bytes of junk. Entry 0 has offset 5 and
  // so reads hello, entry 1 has offset 0 and reads world. The language number 9 is there to show
  // that writing does not keep it.
  std::string out = "TLK V1  " + le16(9) + le32(2) + le32(18 + 52 + 5);
  out += le16(1) + padded("SNDA", 8) + le32(3) + le32(4) + le32(5) + le32(5);
  out += le16(2) + padded("", 8) + le32(0) + le32(0) + le32(0) + le32(5);
  out += "junk!" + texts;
  return out;
}

TEST(Tlk, ReadsEntriesWhereverTheirTextsLie) {
  TlkTable t = tlk::load_tlk("x.tlk", scattered_tlk());
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t.entry(0), (TlkEntry{1, "SNDA", 3, 4, "hello"}));
  EXPECT_EQ(t.entry(1), (TlkEntry{2, "", 0, 0, "world"}));
}

// The result must equal a table packed from scratch, without the junk and with the texts in index
// order. Reading it again must give an equal table, although offsets and language have changed.
TEST(Tlk, WritingPacksTextsInIndexOrderWithLanguageZero) {
  TlkTable t = tlk::load_tlk("x.tlk", scattered_tlk());
  std::string expected = test::tlk_bytes({{1, "SNDA", 3, 4, "hello"}, {2, "", 0, 0, "world"}});
  EXPECT_EQ(tlk::marshal_tlk(t), expected);
  EXPECT_EQ(tlk::load_tlk("y.tlk", tlk::marshal_tlk(t)), t);
}

// Entries taken from other tables, replaced and appended mix records of several
// files with made entries; each reads and writes as itself.
TEST(Tlk, TablesMixLoadedAndMadeEntries) {
  TlkTable game = tlk::load_tlk("g.tlk", test::tlk_bytes({{1, "G0", 0, 0, "g0"},
                                                             {1, "", 0, 0, "g1"},
                                                             {1, "", 0, 0, "g2"}}));
  TlkTable other = tlk::load_tlk("o.tlk", scattered_tlk());
  other.push_back({7, "MADE", 0, 0, "made"});
  // The first entry of game becomes hello. Appending from index 1 then adds world and made as
  // entries 3 and 4, and the last push makes six entries.
  game.replace_front(other, 1);
  game.append(other, 1);
  // Set twice on purpose: the second value has to replace an entry that is already a made one.
  game.set(2, {5, "S", 1, 2, "set"});
  game.set(2, {6, "S", 1, 2, "set again"});
  game.push_back({7, "", 0, 0, "new"});
  std::vector<test::TlkEntryLayout> expected = {
      {1, "SNDA", 3, 4, "hello"}, {1, "", 0, 0, "g1"},   {6, "S", 1, 2, "set again"},
      {2, "", 0, 0, "world"},     {7, "MADE", 0, 0, "made"}, {7, "", 0, 0, "new"}};
  EXPECT_EQ(tlk::marshal_tlk(game), test::tlk_bytes(expected));
  EXPECT_EQ(game.text(3), "world");
  EXPECT_EQ(game.sound(0), "SNDA");
  // The source table must be unchanged after its entries were taken over.
  EXPECT_EQ(other.entry(0), (TlkEntry{1, "SNDA", 3, 4, "hello"}));
}

TEST(Tlk, SaveWritesTheFileAndReports) {
  test::TempDir dir;
  std::string path = dir.path() + "/out.tlk";
  OutFile out = open_for_writing(Backup::Skip, path);
  testing::internal::CaptureStdout();
  tlk::save_tlk("out.tlk", {{7, "", 0, 0, "a"}}, out);
  EXPECT_EQ(captured_stdout(), "[out.tlk] created, 1 string entries\n");
  // The file is read while out is still in scope, so save_tlk itself must have brought the bytes
  // to disk by the time it returns.
  EXPECT_EQ(test::read_bytes(path), test::tlk_bytes({{7, "", 0, 0, "a"}}));
}

std::shared_ptr<const SharedBytes> shared(std::string bytes) {
  return std::make_shared<const SharedBytes>(std::move(bytes));
}

// read_tlk hands its messages back as notes, while load_tlk prints the same texts. The count
// reported is that of the file, 0, although the table then holds one entry.
TEST(Tlk, EmptyFileGivesThePlaceholderEntry) {
  tlk::TlkRead loaded = tlk::read_tlk("e.tlk", shared(test::tlk_bytes({})));
  EXPECT_EQ(loaded.notes, (std::vector<Note>{
                            {Channel::LogOrConsole, "[e.tlk] 0 string entries\n"},
                            {Channel::LogOrConsole, "[e.tlk] creating default entry #0\n"},
                        }));
  EXPECT_EQ(loaded.table, TlkTable{tlk::placeholder_entry()});
  EXPECT_EQ(loaded.table.entry(0).text, "<NO TEXT>");
  testing::internal::CaptureStdout();
  tlk::load_tlk("e.tlk", test::tlk_bytes({}));
  EXPECT_EQ(captured_stdout(), "[e.tlk] 0 string entries\n[e.tlk] creating default entry #0\n");
}

TEST(Tlk, TextBeforeTheDataCostsOnlyThatEntry) {
  std::string bytes = test::tlk_bytes({{7, "", 0, 0, "ab"}, {7, "", 0, 0, "cd"}});
  // Keeps the header and the first record, 44 bytes, and gives the second record a text offset of
  // -100.
  std::string bad = bytes.substr(0, 18 + 26) + le16(7) + padded("", 8) + le32(0) + le32(0) +
                    le32(-100) + le32(2) + "abcd";
  tlk::TlkRead loaded = tlk::read_tlk("b.tlk", shared(bad));
  // The numbers in the message are the text start 70, the offset -100, the length 2 and the file
  // size 74. The sum is negative, so the entry gets an empty text and reading goes on.
  EXPECT_EQ(loaded.notes, (std::vector<Note>{
                            {Channel::LogOrConsole, "[b.tlk] error with string entry 1: 70 + -100 2 74\n"},
                            {Channel::LogOrConsole, "[b.tlk] 2 string entries\n"},
                        }));
  EXPECT_EQ(loaded.table.entry(0).text, "ab");
  EXPECT_EQ(loaded.table.entry(1).text, "");
}

// A table cut anywhere after its header: its records or its texts run past its end.
TEST(Tlk, EveryCutIntoTheStructureIsADamagedFile) {
  std::string bytes = test::tlk_bytes({{7, "", 0, 0, "ab"}, {7, "S", 0, 0, "cd"}});
  // Offset 1 and length 50 would end at 70 + 1 + 50 = 121, beyond the 74 bytes of the file. Unlike
  // a text before the data, this fails the whole table.
  std::string bad = bytes.substr(0, 18 + 26) + le16(7) + padded("", 8) + le32(0) + le32(0) +
                    le32(1) + le32(50) + "abcd";
  EXPECT_THAT([&] { tlk::read_tlk("b.tlk", shared(bad)); },
              testing::ThrowsMessage<Failure>(
                  "[b.tlk] is damaged: the text of string entry 1 runs past its end (74 bytes)"));
  // Starts at 8, where the signature is complete; shorter pieces fail as a wrong signature. The
  // last round drops a single byte of the last text.
  for (size_t size = 8; size < bytes.size(); ++size)
    EXPECT_THAT([&] { tlk::load_tlk("c.tlk", bytes.substr(0, size)); },
                testing::ThrowsMessage<Failure>(testing::HasSubstr("c.tlk")))
        << size;
}

TEST(Tlk, WrongSignatureFails) {
  EXPECT_THAT([] { tlk::load_tlk("x", "TLK V2  xxxxxxxxxxxxxxxx"); },
              testing::ThrowsMessage<Failure>("[x] is not a valid TLK file (wrong sig)"));
  // A file shorter than the signature gives the same message as one with another signature.
  EXPECT_THAT([] { tlk::load_tlk("x", "TLK"); },
              testing::ThrowsMessage<Failure>("[x] is not a valid TLK file (wrong sig)"));
}

// Any exception other than Failure escapes and fails the test. The capture is collected after the
// catch, so it is closed in each round whether or not loading failed.
TEST(Tlk, EveryTruncationFailsCleanlyOrLoses) {
  std::string bytes = test::tlk_bytes({{7, "S1", 1, 2, "first"}, {0, "", 0, 0, "second text"}});
  for (size_t n = 0; n < bytes.size(); ++n) {
    testing::internal::CaptureStdout();
    try {
      TlkTable t = tlk::load_tlk("t.tlk", bytes.substr(0, n));
      EXPECT_EQ(t.size(), 2u) << n;  // only texts may be cut; records are complete
    } catch (const Failure&) {
    }
    std::string out = captured_stdout();
    // From 8 to 69 bytes the signature is whole but the header or the records are not, and the
    // error must also have been printed. For other lengths nothing is asked of the output.
    if (n >= 8 && n < 18 + 52) {
      EXPECT_THAT(out, testing::HasSubstr("ERROR unmarshaling TLK file [t.tlk]")) << n;
    }
  }
}

// The records would need 2147483647 * 26 = 55834574822 bytes. The exact number in the message
// shows that the product is computed in more than 32 bits and checked against the file size before
// the records are read.
TEST(Tlk, HugeEntryCountFailsWithoutAllocating) {
  std::string bytes = "TLK V1  " + le16(0) + le32(0x7FFFFFFF) + le32(18);
  EXPECT_THAT([&] { tlk::read_tlk("h.tlk", shared(bytes)); },
              testing::ThrowsMessage<Failure>("read of 55834574822 bytes at offset 18 is outside the "
                                              "18 bytes of [h.tlk]"));
}

TEST(Tlk, DisplayForms) {
  TlkTable t = {{0, "FOO", 0, 0, "hello"}, {0, "", 0, 0, "hello"}, {0, "", 0, 0, "a\r\n\nb\rc"}};
  EXPECT_EQ(tlk::display_entry(t, 0), "~hello~ [FOO]");
  EXPECT_EQ(tlk::display_entry(t, 1), "~hello~");
  // Both ends of the range are checked: -1, and 3, the first index past the three entries. These
  // give a text and do not throw.
  EXPECT_EQ(tlk::display_entry(t, -1), "<Invalid Strref -1>");
  EXPECT_EQ(tlk::display_entry(t, 3), "<Invalid Strref 3>");
  // Each CR and LF is dropped without a blank in its place, so the parts run together.
  EXPECT_EQ(tlk::display_entry_one_line(t, 2), "~abc~");
  EXPECT_EQ(tlk::display_female(std::nullopt, 0), "");
  EXPECT_EQ(tlk::display_female(t, 0), "~hello~ [FOO]");
}

TEST(Tlk, MatchingFindsTheHighestEqualEntry) {
  TlkTable t = {
      {0, "S", 0, 0, "hi"}, {0, "", 0, 0, "hi"}, {0, "S", 0, 0, "hi"}, {0, "", 0, 0, "x"}};
  StringIndex index = tlk::build_string_index(t);
  // Text and sound must both match. The text hi with sound S is at 0 and 2, and the higher one
  // wins; without a sound only entry 1 fits.
  EXPECT_EQ(tlk::find_matching_strref({"hi", "S", "", ""}, t, std::nullopt, index), 2);
  EXPECT_EQ(tlk::find_matching_strref({"hi", "", "", ""}, t, std::nullopt, index), 1);
  EXPECT_THROW(tlk::find_matching_strref({"hi", "T", "", ""}, t, std::nullopt, index), NotFound);
  EXPECT_THROW(tlk::find_matching_strref({"none", "", "", ""}, t, std::nullopt, index), NotFound);
}

TEST(Tlk, MatchingWithAFemaleTableComparesBoth) {
  TlkTable male = {{0, "", 0, 0, "hi"}, {0, "", 0, 0, "hi"}};
  TlkTable female = {{0, "", 0, 0, "hers"}, {0, "", 0, 0, "other"}};
  StringIndex index = tlk::build_string_index(male);
  // The index knows the male texts alone. Entry 1 is the higher match for hi, but its female text
  // is other, so the search has to go on down to entry 0.
  EXPECT_EQ(tlk::find_matching_strref({"hi", "", "hers", ""}, male, female, index), 0);
  // find_matching reports a miss as an empty result, where find_matching_strref throws NotFound.
  EXPECT_FALSE(tlk::find_matching({"hi", "", "nope", ""}, male, female, index));
}

TEST(Tlk, NewEntries) {
  // The literal's order is male text, male sound, female text, female sound; the entries made from
  // it have flags 7 and zero volume and pitch.
  auto [m, f] = tlk::make_entries({"he", "HS", "she", "SS"});
  EXPECT_EQ(m, (TlkEntry{7, "HS", 0, 0, "he"}));
  EXPECT_EQ(f, (TlkEntry{7, "SS", 0, 0, "she"}));
}

// The index must find what a scan from the highest entry down finds, also after the
// table has grown past several resizes and been extended.
TEST(TlkIndex, AgreesWithAScanOfTheTable) {
  TlkTable table;
  // Each text occurs four or five times, with and without a sound. The text for 0 is at 0, 700,
  // 1400, 2100 and 2800; those at 0 and 2100 have the sound S, so the expected answers are 2100
  // with it and 2800 without.
  for (int i = 0; i < 3000; ++i)
    table.push_back({0, i % 3 == 0 ? "S" : "", 0, 0, "text " + std::to_string(i % 700)});
  TlkTable first_part;
  for (size_t i = 0; i < 1000; ++i) first_part.push_back(table.entry(i));
  // The index covers the first 1000 entries and is then extended with the whole table, whose first
  // 1000 entries are the same ones; answers above 999 can only come from the extension.
  StringIndex index = tlk::build_string_index(first_part);
  tlk::extend_string_index(index, table);
  for (int probe = 0; probe < 700; probe += 13) {
    for (const char* sound : {"", "S"}) {
      LiteralText literal{"text " + std::to_string(probe), sound, "", ""};
      std::optional<Strref> expected;
      for (int i = static_cast<int>(table.size()) - 1; i >= 0 && !expected; --i)
        if (table.entry(static_cast<size_t>(i)).text == literal.text &&
            table.entry(static_cast<size_t>(i)).sound == sound)
          expected = i;
      EXPECT_EQ(tlk::find_matching(literal, table, std::nullopt, index), expected)
          << probe << sound;
    }
  }
  // The numbers in the texts stop at 699, so this one is missing from the table. An index of an
  // empty table must answer as well, with no entries.
  EXPECT_FALSE(tlk::find_matching({"text 700", "", "", ""}, table, std::nullopt, index));
  EXPECT_TRUE(tlk::indexed_entries(tlk::build_string_index({}), "x").empty());
}

}  // namespace
}  // namespace orvex

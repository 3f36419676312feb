/*
 * Builds store and saved-game files in memory, adds an item or a character to them, and compares
 * the whole result byte by byte. The builders take a map from header offset to 32-bit value and a
 * body made of sections, so an expected file is put together the same way as its input, with moved
 * offsets and raised counts. Sections are filled with a letter of their own, which shows at once
 * if an insertion lands in the wrong place. Each half ends its checks with files whose header does
 * not fit their size.
 */
#include "tp_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "support_game.h"
#include "util_output.h"

namespace orvex::tables {
namespace {

using test::le16;
using test::le32;
using test::padded;
using testing::ThrowsMessage;

// Flushes the buffered console first, so that the capture holds the messages printed so far.
std::string captured_stdout() {
  console_flush();
  return testing::internal::GetCapturedStdout();
}

// ---- Stores -----------------------------------------------------------------

constexpr int store_header = 0x9C;

// A store: the 156-byte header with the given 32-bit fields, then the body.
std::string store(const std::map<int, int32_t>& fields, const std::string& body) {
  std::string s = "STORV1.0" + std::string(store_header - 8, '\0');
  // Fields are set before the body is appended, so they can only change the header. Fields that
  // are not given stay zero.
  for (const auto& [offset, value] : fields) s.replace(offset, 4, le32(value));
  return s + body;
}

// One 28-byte entry: 8 for the name, four 16-bit values and three 32-bit ones. Its numbers differ
// from those of new_entry(), so an overwritten entry can be told from an old one.
std::string sale(std::string_view name, int flags = 1) {
  return padded(name, 8) + le16(0) + le16(1) + le16(0) + le16(0) + le32(flags) + le32(2) + le32(0);
}

// The fixed values 10, 20, 30 and 40 are all different, so new_entry() would reveal two fields
// that had been swapped.
tp2::AddStoreItem item(std::string name, std::string flags = "identified", bool overwrite = false) {
  return {overwrite, std::move(name), 10, 20, 30, std::move(flags), 40};
}

// The entry expected for item(). The name keeps the case it was given, and the flags are the
// number that the flag names stand for.
std::string new_entry(std::string_view name, int flags) {
  return padded(name, 8) + le16(0) + le16(10) + le16(20) + le16(30) + le32(flags) + le32(40) +
         le32(0);
}

// Returns the new bytes and sets *console to just the messages of this call, so one variable can
// serve several calls.
std::string patched(std::string bytes, const tp2::AddStoreItem& patch, std::string* console) {
  testing::internal::CaptureStdout();
  std::string out = store_with_item(std::move(bytes), patch);
  *console = captured_stdout();
  return out;
}

// Combined names are the sums of the single ones, 1 + 2 = 3 and 1 + 4 = 5, but they are known only
// in this order: "stolen&identified" is not recognised and gives 0. The message shows the name in
// upper case.
TEST(StoreItemFlags, TheFiveNamesInAnyCaseAndZeroWithAMessageForOthers) {
  const std::vector<std::pair<std::string, int32_t>> cases = {{"identified", 1},
                                                              {"UNSTEALABLE", 2},
                                                              {"Identified&Unstealable", 3},
                                                              {"stolen", 4},
                                                              {"IDENTIFIED&STOLEN", 5}};
  for (const auto& [name, value] : cases) EXPECT_EQ(store_item_flags(name), value) << name;
  testing::internal::CaptureStdout();
  EXPECT_EQ(store_item_flags("stolen&identified"), 0);
  EXPECT_EQ(captured_stdout(), "Unknown flag STOLEN&IDENTIFIED.  Defaulting to 0 for flags.\n");
}

// The third number, 0x10003, does not fit its 16 bits and keeps only the low half, 3. The flags
// come from the second argument and not from the name in the patch. The length 28 is given because
// the literal contains zero bytes.
TEST(StoreItemEntry, TwentyEightBytesWithTheNameAsWritten) {
  tp2::AddStoreItem patch{false, "Sw1h01", 1, 2, 0x10003, "stolen", 5};
  EXPECT_EQ(store_item_entry(patch, 4), std::string("Sw1h01\0\0"
                                                    "\0\0"
                                                    "\1\0"
                                                    "\2\0"
                                                    "\3\0"
                                                    "\4\0\0\0"
                                                    "\5\0\0\0"
                                                    "\0\0\0\0",
                                                    28));
}

// The usual order: drinks, items for sale, the bought item types, cures.
std::string usual_store(const std::vector<std::string>& items) {
  std::string for_sale;
  for (const std::string& s : items) for_sale += s;
  // The sections follow one another without gaps. Drinks start at 0x9C and take 20 bytes, so the
  // items start at 0xB0; with two items of 28 bytes the bought types are at 0xE8 and the cures 8
  // bytes later at 0xF0.
  int32_t drinks = store_header, sale_at = drinks + 20;
  int32_t bought = sale_at + static_cast<int32_t>(for_sale.size()), cures = bought + 8;
  return store({{0x2C, bought},
                {0x30, 2},
                {0x34, sale_at},
                {0x38, static_cast<int32_t>(items.size())},
                {0x4C, drinks},
                {0x50, 1},
                {0x70, cures},
                {0x74, 1}},
               std::string(20, 'D') + for_sale + std::string(8, 'B') + std::string(12, 'C'));
}

TEST(StoreWithItem, InTheUsualOrderTheEntryGoesBeforeTheBoughtTypesAndTheTwoLaterOffsetsMove) {
  std::string console;
  std::string out =
      patched(usual_store({sale("RING01"), sale("SW1H01")}), item("misc01", "stolen"), &console);
  EXPECT_EQ(console, "Patching MISC01.ITM into store...\n");
  // The header is written out in numbers here. The bought types and cures move by one entry, 28
  // bytes, while the drinks and the start of the items stay, and the count rises from 2 to 3.
  EXPECT_EQ(out, store({{0x2C, 0xE8 + 28},
                        {0x30, 2},
                        {0x34, 0xB0},
                        {0x38, 3},
                        {0x4C, 0x9C},
                        {0x50, 1},
                        {0x70, 0xF0 + 28},
                        {0x74, 1}},
                       std::string(20, 'D') + sale("RING01") + sale("SW1H01") +
                           new_entry("misc01", 4) + std::string(8, 'B') + std::string(12, 'C')));
  // The same result built by the helper, which confirms that its offsets agree with the numbers
  // above; the later tests rely on it.
  EXPECT_EQ(out, usual_store({sale("RING01"), sale("SW1H01"), new_entry("misc01", 4)}));
}

// With no items, the items for sale and the bought types both start at 0xB0. The entry goes in
// there and only the bought types may move, to 0xCC, although the two offsets were equal.
TEST(StoreWithItem, AnEmptyListOfItemsForSaleGetsItsFirstEntryWhereItStarts) {
  std::string console;
  EXPECT_EQ(patched(usual_store({}), item("misc01"), &console),
            usual_store({new_entry("misc01", 1)}));
}

TEST(StoreWithItem, InAnyOtherOrderOnlyTheSectionsAfterTheItemsForSaleMove) {
  // Bought types first, then the items for sale, cures, drinks.
  auto other = [](const std::string& for_sale, int count) {
    int32_t sale_at = store_header + 8, cures = sale_at + static_cast<int32_t>(for_sale.size());
    return store({{0x2C, store_header},
                  {0x30, 2},
                  {0x34, sale_at},
                  {0x38, count},
                  {0x4C, cures + 12},
                  {0x50, 1},
                  {0x70, cures},
                  {0x74, 1}},
                 std::string(8, 'B') + for_sale + std::string(12, 'C') + std::string(20, 'D'));
  };
  std::string console;
  EXPECT_EQ(patched(other(sale("RING01"), 1), item("MISC01"), &console),
            other(sale("RING01") + new_entry("MISC01", 1), 2));
}

// Names are compared without regard to case. Neither the count nor the entry changes, even though
// the patch has other values.
TEST(StoreWithItem, AnItemAlreadySoldIsSkippedWithoutPlus) {
  std::string before = usual_store({sale("RING01"), sale("SW1H01")});
  std::string console;
  EXPECT_EQ(patched(before, item("sw1h01"), &console), before);
  EXPECT_EQ(console, "SW1H01.ITM is already in the store.  Skipping...\n");
}

// The item is sold twice, and only the later entry is replaced, with no change of size or count
// and no message. If the item is not there, overwriting falls back to adding it as usual.
TEST(StoreWithItem, WithPlusTheLastEntryOfTheItemIsOverwrittenInPlace) {
  std::string console;
  EXPECT_EQ(patched(usual_store({sale("SW1H01"), sale("RING01"), sale("SW1H01")}),
                    item("sw1h01", "STOLEN", true), &console),
            usual_store({sale("SW1H01"), sale("RING01"), new_entry("sw1h01", 4)}));
  EXPECT_EQ(console, "");
  EXPECT_EQ(patched(usual_store({sale("RING01")}), item("SW1H01", "stolen", true), &console),
            usual_store({sale("RING01"), new_entry("SW1H01", 4)}));
  EXPECT_EQ(console, "Patching SW1H01.ITM into store...\n");
}

// The sound store has 224 bytes: 156 of header, 20 of drinks, 28 for the item, 8 and 12. The
// shortest header accepted is 116 bytes, which is where the 32-bit offset at 0x70 ends.
TEST(StoreWithItem, AStoreTooShortOrWithItsListOutsideFails) {
  std::string good = usual_store({sale("RING01")});
  auto with_field = [&](int offset, int32_t value) {
    std::string s = good;
    s.replace(offset, 4, le32(value));
    return s;
  };
  EXPECT_THAT(
      [&] { store_with_item(good.substr(0, 0x73), item("X")); },
      ThrowsMessage<Failure>("store file of 115 bytes is shorter than its header (116 bytes)"));
  // At offset 197 the one entry would end at 225, a single byte too far. The count 0x7FFFFFFF
  // needs arithmetic wider than 32 bits: times 28 it would wrap to -28, and the list would seem to
  // end inside the file.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {with_field(0x34, static_cast<int32_t>(good.size()) - 27),
       "the store's 1 items for sale at offset 197 lie outside its 224 bytes"},
      {with_field(0x38, 4), "the store's 4 items for sale at offset 176 lie outside its 224 bytes"},
      {with_field(0x38, -1),
       "the store's -1 items for sale at offset 176 lie outside its 224 bytes"},
      {with_field(0x34, -4), "the store's 1 items for sale at offset -4 lie outside its 224 bytes"},
      {with_field(0x38, 0x7FFFFFFF),
       "the store's 2147483647 items for sale at offset 176 lie outside its 224 bytes"},
  };
  for (const auto& [bytes, message] : cases)
    EXPECT_THAT([&] { store_with_item(bytes, item("X")); }, ThrowsMessage<Failure>(message));
}

// ---- Games ------------------------------------------------------------------

constexpr int game_header = 0xB4;

// Works like store(), with a signature that can be changed. The header is filled up to 180 bytes
// whatever the length of the signature.
std::string game(const std::map<int, int32_t>& fields, const std::string& body,
                 std::string_view signature = "GAMEV1.1") {
  std::string g = std::string(signature) + std::string(game_header - signature.size(), '\0');
  for (const auto& [offset, value] : fields) g.replace(offset, 4, le32(value));
  return g + body;
}

// A character record holding its creature data at `offset`.
std::string stored_record(int32_t offset, int32_t size, std::string_view area) {
  // Records are 352 bytes long. The creature's offset counts from the start of the file, so it has
  // to change when something is inserted before the data.
  std::string r(352, '\0');
  r.replace(2, 2, "\xFF\xFF");
  r.replace(4, 4, le32(offset));
  r.replace(8, 4, le32(size));
  r.replace(24, 8, padded(area, 8));
  return r;
}

// The last number is larger than 16 bits, so records hold only its low half, 0x190.
const tp2::PatchGam npc{"mynpc", "AR0100", 300, 0x10190};

// Two insertions take place: a record of 352 bytes at 532 and a creature of 20 bytes before the
// variables. The variables move from 542 to 914, by 372.
TEST(SavedGameWithCreature, TheRecordFollowsTheOthersAndTheCreatureGoesBeforeTheVariables) {
  // Header, one character record, its creature data (10 bytes), variables, journal.
  int32_t records = game_header, creatures = records + 352, variables = creatures + 10,
          journal = variables + 40;
  std::string before = game({{0x20, records},
                             {0x30, records},
                             {0x34, 1},
                             {0x38, variables},
                             {0x3C, 1},
                             {0x50, journal},
                             {0x4C, 1}},
                            stored_record(creatures, 10, "AR2600") + std::string(10, 'c') +
                                std::string(40, 'v') + std::string(12, 'j'));
  std::string creature(20, 'N');

  // The creature is placed where the variables would be after the first insertion, 542 + 352 =
  // 894, and its record must point there.
  std::string record = stored_record(variables + 352, 20, "AR0100");
  record.replace(32, 4, le16(300) + le16(0x190));
  // The old record's creature lies after the new record but before the new creature, so its offset
  // grows by 352 and not by 372. The records themselves still start at 180, and only their count
  // changes.
  EXPECT_EQ(saved_game_with_creature(before, creature, npc),
            game({{0x20, records},
                  {0x30, records},
                  {0x34, 2},
                  {0x38, variables + 372},
                  {0x3C, 1},
                  {0x50, journal + 372},
                  {0x4C, 1}},
                 stored_record(creatures + 352, 10, "AR2600") + record + std::string(10, 'c') +
                     creature + std::string(40, 'v') + std::string(12, 'j')));
}

// The sound file has 184 bytes, no characters, and its variables right after the header. The
// creature passed in does not matter, as the call fails before using it.
TEST(SavedGameWithCreature, ADamagedGameFails) {
  std::string good = game({{0x30, game_header}, {0x34, 0}, {0x38, game_header}}, "vars");
  auto with_field = [&](int offset, int32_t value) {
    std::string s = good;
    s.replace(offset, 4, le32(value));
    return s;
  };
  // The signature is checked before the length: 7 bytes give the signature message, 83 bytes with
  // a good signature the length one. One character at 180 would end at 532, past the variables at
  // 180. A negative offset is refused even with no characters.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"GAMEV1.", "not a valid GAME V1.1 file (wrong sig)"},
      {game({}, "", "GAMEV2.0"), "not a valid GAME V1.1 file (wrong sig)"},
      {good.substr(0, 0x53), "game file of 83 bytes is shorter than its header (84 bytes)"},
      {with_field(0x38, 185),
       "the game's 0 characters at offset 180 and its variables at offset 185 do not lie in this "
       "order inside its 184 bytes"},
      {with_field(0x34, 1),
       "the game's 1 characters at offset 180 and its variables at offset 180 do not lie in this "
       "order inside its 184 bytes"},
      {with_field(0x34, -1),
       "the game's -1 characters at offset 180 and its variables at offset 180 do not lie in this "
       "order inside its 184 bytes"},
      {with_field(0x30, -352),
       "the game's 0 characters at offset -352 and its variables at offset 180 do not lie in this "
       "order inside its 184 bytes"},
  };
  for (const auto& [bytes, message] : cases)
    EXPECT_THAT([&] { saved_game_with_creature(bytes, "cre", npc); },
                ThrowsMessage<Failure>(message));
}

// The new record goes in at the offset stored at 0x20, which then moves 352 bytes on, past the
// record. The fields at 0x28 and 0x50 move by the same amount, and the count at 0x34 goes from 2
// to 3.
TEST(StartingGameWithCreature, TheNamedRecordIsInsertedWhereThePartyStarts) {
  std::string before = game({{0x20, game_header},
                             {0x24, 0},
                             {0x28, game_header},
                             {0x30, 0x40},
                             {0x34, 2},
                             {0x38, game_header},
                             {0x50, game_header + 4}},
                            "varsjour");
  // Here the record refers to its creature by name, in upper case at byte 12, and has no creature
  // data, so the offset and size at bytes 4 and 8 stay zero. The runs of 0xFF bytes at 140 and 180
  // are part of the expected record.
  std::string record(352, '\0');
  record.replace(12, 8, padded("MYNPC", 8));
  record.replace(24, 8, padded("AR0100", 8));
  record.replace(32, 4, le16(300) + le16(0x190));
  record.replace(140, 8, std::string(8, '\xFF'));
  record.replace(180, 6, std::string(6, '\xFF'));
  EXPECT_EQ(starting_game_with_creature(before, npc), game({{0x20, game_header + 352},
                                                            {0x24, 0},
                                                            {0x28, game_header + 352},
                                                            {0x30, 0x40},
                                                            {0x34, 3},
                                                            {0x38, game_header},
                                                            {0x50, game_header + 356}},
                                                           record + "varsjour"));
}

// The signature is again checked before the length. The party's offset must lie inside the file:
// 181 is one past the end of the 180 bytes, and -1 is before the start.
TEST(StartingGameWithCreature, ADamagedGameFails) {
  EXPECT_THAT([] { starting_game_with_creature("GAMEV1.0" + std::string(200, '\0'), npc); },
              ThrowsMessage<Failure>("not a valid GAME V1.1 file (wrong sig)"));
  EXPECT_THAT([] { starting_game_with_creature("GAMEV1.1", npc); },
              ThrowsMessage<Failure>("game file of 8 bytes is shorter than its header (84 bytes)"));
  EXPECT_THAT(
      [] {
        starting_game_with_creature(game({{0x20, 181}}, ""), npc);
      },
      ThrowsMessage<Failure>("the game's party at offset 181 lies outside its 180 bytes"));
  EXPECT_THAT(
      [] {
        starting_game_with_creature(game({{0x20, -1}}, ""), npc);
      },
      ThrowsMessage<Failure>("the game's party at offset -1 lies outside its 180 bytes"));
}

}  // namespace
}  // namespace orvex::tables

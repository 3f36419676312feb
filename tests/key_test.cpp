/*
 * Checks that KEY bytes become an index that can be searched, listed and written back. Most tests
 * build their bytes with test::key_bytes, read them through quiet_load and query the result;
 * sample_key is the input several of them share. The last test applies the same round trip to real
 * files when a corpus directory is present, and covers TLK tables and archives there too.
 */
#include "key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "biff.h"
#include "support_corpus.h"
#include "support_game.h"
#include "tlk.h"
#include "util_output.h"

namespace orvex {
namespace {

using test::KeyArchiveLayout;
using test::KeyResourceLayout;

// Goes through read_key, not load_key, whose summary line on standard output has a test of its
// own.
KeyIndex quiet_load(std::string_view bytes) { return key::read_key("chitin.key", bytes); }

// Each resource lists name, type, file index, tileset index and archive index. The three swords
// differ in file index, 1 to 3, so a lookup shows which one it picked. Type 0x0FFF has no known
// extension. The location count of an archive is stored data: items.bif says 1 although three
// resources point to it.
std::string sample_key() {
  return test::key_bytes({{"data\\AREA000A.bif", 1234, 3}, {"data\\items.bif", 99, 1}},
                            {{"SWORD", 1005, 1, 0, 1},
                             {"sword", 1005, 2, 0, 1},
                             {"SWORD", 1005, 3, 0, 1},
                             {"ODD", 0x0FFF, 4, 0, 0},
                             {"AR0100", 1003, 0, 1, 0}});
}

TEST(Key, ReadsArchivesAndResourcesAndReports) {
  testing::internal::CaptureStdout();
  KeyIndex k = key::load_key("chitin.key", sample_key());
  // The program's own output buffer has to be emptied before the capture ends, or the line could
  // be missing from the captured text.
  console_flush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[chitin.key] 2 BIFFs, 5 resources\n");
  ASSERT_EQ(k.archives.size(), 2u);
  EXPECT_EQ(k.archives[0], (KeyBiffEntry{1234, "data\\AREA000A.bif", 3}));
  EXPECT_EQ(k.resources[4], (KeyResourceEntry{"AR0100", 1003, 0, 1, 0}));
}

TEST(Key, LocatorSplitsIntoItsThreeIndices) {
  // These are the largest values of 14, 6 and 12 bits. Together they fill all 32 bits of the
  // locator, so a wrong shift or mask would change at least one of them.
  KeyIndex k = quiet_load(test::key_bytes({{"a.bif", 1, 1}}, {{"T", 1003, 16383, 63, 4095}}));
  EXPECT_EQ(k.resources[0], (KeyResourceEntry{"T", 1003, 16383, 63, 4095}));
  EXPECT_EQ(key::compose_locator(16383, 63, 4095), 0xFFFFFFFFu);
}

TEST(Key, LaterDuplicateIsFoundAndCaseRulesHold) {
  KeyIndex k = quiet_load(sample_key());
  EXPECT_EQ(key::get_resource(k, "SWORD", "ITM").file_index, 3);
  EXPECT_EQ(key::get_resource(k, "sword", "itm").file_index, 3);  // upper-cased retry
  EXPECT_EQ(key::get_resource(k, "sword", "ITM").file_index, 2);  // stored spelling wins
  // Only the requested name is upper-cased for the retry, not the stored one. A resource stored as
  // sword is therefore out of reach for a request that says SWORD.
  KeyIndex lower = quiet_load(test::key_bytes({{"a.bif", 1, 1}}, {{"sword", 1005, 7, 0, 0}}));
  EXPECT_TRUE(key::find_resource(lower, "sword", "ITM"));
  EXPECT_FALSE(key::find_resource(lower, "SWORD", "ITM"));
  EXPECT_THROW(key::get_resource(lower, "SWORD", "ITM"), NotFound);
}

TEST(Key, LocationTurnsSeparatorsIntoSlashes) {
  KeyIndex k =
      quiet_load(test::key_bytes({{"hd0:\\data\\x.bif", 1, 1}}, {{"X", 1011, 5, 0, 0}}));
  // The colon and the backslash after it are each replaced by a slash, which gives the double
  // slash after hd0.
  EXPECT_EQ(key::resource_location(k, "X", "DLG"), (ResourceLocation{"hd0//data/x.bif", 5, 0}));
}

TEST(Key, TypeTableBothWays) {
  EXPECT_EQ(key::ext_of_type(1012), "2DA");
  // A type without an extension is shown as its hexadecimal number, so listings can still name the
  // resource.
  EXPECT_EQ(key::ext_of_type(0x0FFF), "0xFFF");
  EXPECT_EQ(key::type_of_ext("tis"), 1003);
  testing::internal::CaptureStdout();
  EXPECT_THROW(key::type_of_ext("xyz"), NotFound);
  console_flush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: unknown resource extension [XYZ]\n");
}

TEST(Key, Listings) {
  KeyIndex k = quiet_load(sample_key());
  EXPECT_EQ(key::list_archives(k),
            "[data\\AREA000A.bif]\t     1234 bytes,   3 locations\n"
            "[data\\items.bif]\t       99 bytes,   1 locations\n");
  EXPECT_EQ(key::list_resources(k), "SWORD.ITM\nsword.ITM\nSWORD.ITM\nODD.0xFFF\nAR0100.TIS\n");
  // ODD has file index 4 and tileset index 0, AR0100 the reverse with tileset index 1, and the
  // listing prints the index that applies to each.
  EXPECT_EQ(key::list_archive_contents(k, {"DATA\\AREA000A.BIF"}),
            "[data\\AREA000A.bif] contains      ODD.0xFFF at index 4\n"
            "[data\\AREA000A.bif] contains   AR0100.TIS at index 1\n");
  // Case is ignored, but the archive name has to match whole, directory included.
  EXPECT_EQ(key::list_archive_contents(k, {"AREA000A.BIF"}), "");
  EXPECT_EQ(key::all_resource_names(k).back(), "AR0100.TIS");
}

TEST(Key, SaveUsesTheCompactLayoutAndReadsBack) {
  KeyIndex k = quiet_load(sample_key());
  std::string saved = key::marshal_key(k);
  std::string names = std::string("data\\AREA000A.bif") + '\0' + "data\\items.bif" + '\0';
  // The header takes 8 + 4 * 4 = 24 bytes and two archive entries take 2 * 12 = 24, so the names
  // start at 48. The first name has 17 characters and a terminator, 18 bytes, which puts the
  // second at 66. Both names take 18 + 15 = 33 bytes, so the resources start at 81.
  std::string expected = "KEY V1  " + test::le32(2) + test::le32(5) + test::le32(24) +
                         test::le32(24 + 24 + static_cast<int64_t>(names.size()));
  expected += test::le32(1234) + test::le32(48) + test::le16(18) + test::le16(3);
  expected += test::le32(99) + test::le32(48 + 18) + test::le16(15) + test::le16(1);
  expected += names;
  EXPECT_EQ(saved.substr(0, expected.size()), expected);
  // A resource takes 14 bytes: 8 for the name, 2 for the type and 4 for the locator.
  EXPECT_EQ(saved.size(), expected.size() + 5 * 14);
  EXPECT_EQ(quiet_load(saved), k);
}

TEST(Key, NoArchivesStillListsResources) {
  KeyIndex k = quiet_load(test::key_bytes({}, {{"A", 1005, 0, 0, 0}}));
  EXPECT_TRUE(key::find_resource(k, "A", "ITM"));
  // Finding the entry needs no archive, but its archive index 0 points into an empty list, so
  // asking for the location fails.
  EXPECT_THROW(key::resource_location(k, "A", "ITM"), Failure);
  EXPECT_EQ(key::list_archive_contents(k, {"A"}), "");
}

TEST(Key, DamagedFilesFailNamingTheFile) {
  EXPECT_THAT([] { quiet_load("KEY V2  "); },
              testing::ThrowsMessage<Failure>("[chitin.key] is not a valid KEY file (wrong sig)"));
  // The signature and one count make 12 bytes, so reading the second count at offset 12 is the
  // first read past the end.
  EXPECT_THAT([] { quiet_load("KEY V1  " + test::le32(0)); },
              testing::ThrowsMessage<Failure>(
                  "read of 4 bytes at offset 12 is outside the 12 bytes of [chitin.key]"));
  // Both counts are huge while the data ends at byte 24, where both tables are said to start. The
  // reader has to report this as a Failure like other damage.
  std::string huge = "KEY V1  " + test::le32(0x7FFFFFFF) + test::le32(0x7FFFFFFF) +
                     test::le32(24) + test::le32(24);
  EXPECT_THROW(quiet_load(huge), Failure);
  std::string bad_name = test::key_bytes({{"a.bif", 1, 1}}, {});
  // The first archive entry starts at 24 with its 4-byte size, so byte 28 is the low byte of the
  // name offset.
  bad_name[24 + 4] = '\x7F';  // name offset far past the end
  EXPECT_THROW(quiet_load(bad_name), Failure);
}

TEST(Key, EveryTruncationFails) {
  std::string bytes = sample_key();
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_THROW(quiet_load(bytes.substr(0, n)), Failure) << n;
  // The loop stops one byte short of the full length. Reading the whole input shows that the
  // failures come from the cuts and not from the sample.
  EXPECT_NO_THROW(quiet_load(bytes));
}

// Every KEY, TLK and archive among the real binary files reads, or fails with the
// reader's own message; every other binary file is refused by its signature.
TEST(RealFiles, ReadEveryKeyTableAndArchive) {
  std::filesystem::path bin = test::corpus_dir() / "bin";
  if (!std::filesystem::is_directory(bin)) GTEST_SKIP() << "no corpus at " << bin;
  int keys = 0, tables = 0, archives = 0, others = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(bin)) {
    if (!e.is_regular_file()) continue;
    std::string path = e.path().string();
    std::string bytes = test::read_bytes(path);
    std::string ext = upcase(e.path().extension().string());
    // Opened for each file because load_key prints a summary. It has to be closed at the end of
    // the same pass, since googletest allows one stdout capture at a time; a continue added in
    // between would break the next file.
    testing::internal::CaptureStdout();
    if (ext == ".KEY") {
      KeyIndex k = key::load_key(path, bytes);
      // Compares the parsed indexes instead of the bytes, because saving uses the compact layout,
      // which a real file need not share.
      EXPECT_EQ(key::load_key(path, key::marshal_key(k)), k) << path;
      for (const KeyResourceEntry& r : k.resources)
        EXPECT_EQ(key::resource_location(k, r.name, key::ext_of_type(r.type)).archive.empty(),
                  false);
      ++keys;
    } else if (ext == ".TLK") {
      TlkTable t = tlk::load_tlk(path, bytes);
      EXPECT_EQ(tlk::load_tlk(path, tlk::marshal_tlk(t)), t) << path;
      ++tables;
    } else if (ext == ".BIF" || ext == ".CBF") {
      BiffArchive a = biff::open_biff(path);
      // The contents are dropped; what counts is that each file and tileset can be extracted
      // without an exception.
      for (size_t i = 0; i < a.files.size(); ++i) biff::get_file(a, static_cast<int>(i));
      for (size_t i = 0; i < a.tilesets.size(); ++i) biff::get_tileset(a, static_cast<int>(i));
      ++archives;
    } else {
      EXPECT_THROW(key::load_key(path, bytes), Failure) << path;
      EXPECT_THROW(tlk::load_tlk(path, bytes), Failure) << path;
      ++others;
    }
    testing::internal::GetCapturedStdout();
  }
  // Printed after the last capture has been closed, so the counts reach the real output.
  std::printf("corpus: %d KEY, %d TLK, %d archives, %d other binary files\n", keys, tables,
              archives, others);
}

}  // namespace
}  // namespace orvex

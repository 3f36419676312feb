/*
 * Exercises the biff:: functions end to end. Most tests build archive bytes in memory with the
 * test:: helpers, write them to a temporary directory, open the file, and compare extracted data
 * or printed text with the input. Compressed cases wrap the same plain archive in blocks, so both
 * forms must yield identical bytes. Later tests damage or shorten the bytes before opening, and
 * the last group runs make_biff on loose files and checks the archive and the KeyIndex it returns.
 * Tests that check or discard console text start a capture before the call and must end it with
 * captured_stdout.
 */
#include "biff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "support_game.h"
#include "util_bytes.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {
namespace {

using test::le32;
using testing::HasSubstr;

// Flushes the console first so that text still buffered lands in the capture. GoogleTest allows
// one stdout capture at a time, so tests that ignore the text still call this to end theirs.
std::string captured_stdout() {
  console_flush();
  return testing::internal::GetCapturedStdout();
}

// Deterministic filler that exposes misplaced bytes. i * 131 alone repeats every 256 bytes; adding
// i / 97 breaks that period, so data shifted by 256 does not compare equal. The seed moves the
// starting value: seed 1 begins at byte 7, seed 2 at byte 14.
std::string pattern_bytes(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed) * 7 + i / 97) & 255);
  return s;
}

class BiffTest : public testing::Test {
 protected:
  // Returns the full path for opening. Writing the same name again replaces the earlier content,
  // which the looping tests rely on.
  std::string write(const std::string& name, const std::string& bytes) {
    test::write_bytes(dir_.path(), name, bytes);
    return dir_.path() + "/" + name;
  }
  // Goes through read_biff; tests that check what opening prints or throws call biff::open_biff
  // instead.
  BiffArchive open(const std::string& path) { return biff::read_biff(path); }
  test::TempDir dir_;
};

// Includes an empty file in the middle, so a zero-length entry must not disturb the ones after it,
// and a 20000-byte file that spans many blocks when compressed.
std::vector<test::BiffFileLayout> sample_files() {
  return {{pattern_bytes(100, 1), 1005},
          {"", 1011},
          {pattern_bytes(3000, 2), 1007},
          {pattern_bytes(20000, 3), 1009}};
}
// Each entry gives data, tile count and tile size: 2 tiles of 64 bytes, then a single tile of
// 5121.
std::vector<test::BiffTilesetLayout> sample_tilesets() {
  return {{pattern_bytes(2 * 64, 4), 2, 64}, {pattern_bytes(5121, 5), 1, 5121}};
}
std::string sample_plain() { return test::biff_bytes(sample_files(), sample_tilesets()); }

TEST_F(BiffTest, PlainArchiveOpensAndExtracts) {
  std::string path = write("a.bif", sample_plain());
  testing::internal::CaptureStdout();
  BiffArchive a = biff::open_biff(path);
  EXPECT_EQ(captured_stdout(), "[" + path + "] " + std::to_string(sample_plain().size()) +
                                   " bytes, 4 files, 2 tilesets\n");
  for (size_t i = 0; i < sample_files().size(); ++i)
    EXPECT_EQ(biff::get_file(a, static_cast<int>(i)), sample_files()[i].data) << i;
  EXPECT_EQ(biff::get_tileset(a, 0), sample_tilesets()[0].data);
  EXPECT_EQ(biff::get_tileset(a, 1), sample_tilesets()[1].data);
}

TEST_F(BiffTest, CompressedArchiveGivesTheSameBytesForEveryBlockSize) {
  // The plain archive is 28473 bytes, so the sizes range from 4068 tiny blocks, where even the
  // header is split, to one block holding everything.
  for (size_t block : {7u, 64u, 1000u, 4096u, 1u << 20}) {
    std::string path = write("c.bif", test::bifc_bytes(sample_plain(), block));
    BiffArchive a = open(path);
    EXPECT_TRUE(a.compressed);
    // Out of order on purpose: the block cache must not depend on the order of reads.
    for (int i : {3, 0, 2, 1, 3, 0})
      EXPECT_EQ(biff::get_file(a, i), sample_files()[static_cast<size_t>(i)].data)
          << block << " " << i;
    EXPECT_EQ(biff::get_tileset(a, 1), sample_tilesets()[1].data) << block;
    EXPECT_EQ(biff::get_tileset(a, 0), sample_tilesets()[0].data) << block;
  }
}

TEST_F(BiffTest, CompressedOpenReportsTheCompressedSize) {
  std::string bytes = test::bifc_bytes(sample_plain(), 512);
  std::string path = write("c.bif", bytes);
  testing::internal::CaptureStdout();
  biff::open_biff(path);
  EXPECT_EQ(captured_stdout(), "[" + path + "] " + std::to_string(bytes.size()) +
                                   " bytes (compressed), 4 files, 2 tilesets\n");
}

// Walks every block header from offset 12 and inflates every overlapping block.
std::string naive_range(const std::string& file, int64_t start, int64_t length) {
  std::string out;
  size_t p = 12;
  int64_t u = 0;
  while (u < start + length) {
    // A block header is the uncompressed size, then the compressed size, 4 bytes each; the zlib
    // stream follows at p + 8.
    uint32_t usize = read_uint(file, p);
    uint32_t csize = read_uint(file, p + 4);
    if (u + usize > start && u < start + length) {
      std::string block(usize, '\0');
      uLongf n = usize;
      ::uncompress(reinterpret_cast<Bytef*>(block.data()), &n,
                   reinterpret_cast<const Bytef*>(file.data() + p + 8), csize);
      // Clips the wanted range to this block and makes it relative to the block's start, u.
      int64_t from = std::max(start, u) - u;
      int64_t to = std::min(start + length, u + usize) - u;
      out += block.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    }
    u += usize;
    p += 8 + csize;
  }
  return out;
}

TEST_F(BiffTest, IndexedRangeReadsEqualTheNaiveWalk) {
  std::string plain = sample_plain();
  std::string file = test::bifc_bytes(plain, 333);
  BiffArchive a = open(write("c.bif", file));
  for (auto [start, length] :
       std::vector<std::pair<int64_t, int64_t>>{{0, 20},
                                                {0, 1},
                                                {332, 2},
                                                {333, 333},
                                                {100, 5000},
                                                {7000, 1},
                                                {0, static_cast<int64_t>(plain.size())},
                                                {static_cast<int64_t>(plain.size()) - 1, 1},
                                                {5000, 100},
                                                {10, 10}}) {
    // The ranges cover the boundaries of 333-byte blocks: 332+2 straddles one, 333+333 is exactly
    // block 1, 100+5000 runs from block 0 to block 15, and the last byte sits in a partly filled
    // block.
    std::string got;
    biff::read_range(a, start, length, [&](std::string_view piece) { got += piece; });
    EXPECT_EQ(got, naive_range(file, start, length)) << start << "+" << length;
    // Also compares with the source bytes, so an error shared by both readers would still show.
    EXPECT_EQ(got, plain.substr(static_cast<size_t>(start), static_cast<size_t>(length)));
  }
}

TEST_F(BiffTest, ReadingEveryFileInOrderInflatesEachBlockOnce) {
  std::vector<test::BiffFileLayout> files;
  // Sizes run from 50 to 1443 bytes, so some files share a block and others cross a boundary.
  for (int i = 0; i < 200; ++i)
    files.push_back({pattern_bytes(static_cast<size_t>(50 + i * 7), i), 1005});
  std::string file = test::bifc_bytes(test::biff_bytes(files, {}), 1024);
  BiffArchive a = open(write("c.bif", file));
  for (size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(biff::get_file(a, static_cast<int>(i)), files[i].data);
  size_t blocks = 0;
  // Counts blocks straight from the file, stepping over each 8-byte header and its compressed
  // data.
  for (size_t p = 12; p < file.size(); p += 8 + read_uint(file, p + 4)) ++blocks;
  EXPECT_EQ(a.blocks.blocks.size(), blocks);
  // Holds only if a block shared by neighbouring files is inflated once. The header and tables
  // take 20 + 200 * 16 = 3220 bytes, so blocks 0 to 2 hold no file data and their inflation has to
  // come from opening the archive.
  EXPECT_EQ(a.blocks.inflations, blocks);
}

TEST_F(BiffTest, FileSpanningThreeBlocksComesInThreePieces) {
  std::string plain = test::biff_bytes({{pattern_bytes(40, 9), 1005}}, {});
  // Header and table take 36 bytes; 25-byte blocks put the file in blocks 1 to 3.
  BiffArchive a = open(write("c.bif", test::bifc_bytes(plain, 25)));
  std::vector<std::string> pieces;
  // The range is bytes 36 to 75. Block 1 covers 25 to 49 and gives 14 bytes, block 2 gives all 25,
  // and block 3 starts at 75 and gives 1. Each piece is copied into a string, so the checks do not
  // depend on the views outliving the callback.
  biff::read_range(a, 36, 40, [&](std::string_view p) { pieces.emplace_back(p); });
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].size(), 14u);
  EXPECT_EQ(pieces[1].size(), 25u);
  EXPECT_EQ(pieces[2].size(), 1u);
  EXPECT_EQ(pieces[0] + pieces[1] + pieces[2], pattern_bytes(40, 9));
}

TEST_F(BiffTest, OutOfRangeMessages) {
  // With no entries the last valid index is -1, which is why the messages below show the range as
  // "0--" followed by "-1".
  BiffArchive a = open(write("e.bif", test::biff_bytes({}, {})));
  testing::internal::CaptureStdout();
  EXPECT_THROW(biff::get_file(a, 0), Failure);
  EXPECT_THAT([&] { biff::get_tileset(a, -1); },
              testing::ThrowsMessage<Failure>("invalid biff tileset entry"));
  EXPECT_EQ(captured_stdout(), "ERROR: BIFF [" + a.path +
                                   "] has file entries 0---1, cannot extract file at entry 0 (this "
                                   "BIFF and your KEY file don't match)\n"
                                   "ERROR: BIFF [" +
                                   a.path +
                                   "] has tileset entries 0---1, cannot extract tileset at entry "
                                   "-1 (this BIFF and your KEY file don't match)\n");
}

TEST_F(BiffTest, CopyToOutputStreamsBothKinds) {
  for (bool compressed : {false, true}) {
    std::string bytes = compressed ? test::bifc_bytes(sample_plain(), 1000) : sample_plain();
    BiffArchive a = open(write("a.bif", bytes));
    std::string out_path = dir_.path() + "/out";
    {
      // The inner scope destroys out before the file is read back and before the same path is
      // opened again.
      OutFile out = open_for_writing(Backup::Skip, out_path);
      biff::copy_to_output(a, 3, out, biff::EntryKind::File);
    }
    EXPECT_EQ(test::read_bytes(out_path), sample_files()[3].data);
    {
      OutFile out = open_for_writing(Backup::Skip, out_path);
      biff::copy_to_output(a, 1, out, biff::EntryKind::Tileset);
    }
    // The 5121-byte tileset follows a 20000-byte file at the same path, so this also fails if old
    // content is left behind.
    EXPECT_EQ(test::read_bytes(out_path), sample_tilesets()[1].data);
  }
}

TEST_F(BiffTest, UnknownSignature) {
  // The 40 extra bytes make the file longer than a 20-byte header, so the failure comes from the
  // signature and not from a short read.
  std::string path = write("x.bif", "BIFFV2  " + std::string(40, '\0'));
  testing::internal::CaptureStdout();
  EXPECT_THAT([&] { biff::open_biff(path); },
              testing::ThrowsMessage<Failure>("BIFF file signature unsupported in [" + path +
                                              "]: BIFFV2  "));
  EXPECT_EQ(captured_stdout(), "ERROR: BIFF [" + path +
                                   "] cannot be loaded: BIFF file signature unsupported in [" +
                                   path + "]: BIFFV2  \n");
}

TEST_F(BiffTest, EntryPastTheEndFailsWithTheShortReadText) {
  std::string bytes = test::biff_bytes({{"abcd", 1005}}, {});
  // Offset 20 is the first file entry and 8 is its size field. Opening still succeeds; the bad
  // size surfaces only when get_file reads the data, where 4 bytes remain.
  bytes.replace(20 + 8, 4, le32(1000000));  // size far past the end
  BiffArchive a = open(write("s.bif", bytes));
  testing::internal::CaptureStdout();
  EXPECT_THAT([&] { biff::get_file(a, 0); },
              testing::ThrowsMessage<Failure>("read 4 of 1000000 bytes from [" + a.path + "]"));
  EXPECT_EQ(captured_stdout(), "ERROR: BIFF [" + a.path + "]: unable to extract file 0\n");
}

TEST_F(BiffTest, TablesPastTheEndPrintTheirWholeSize) {
  // 2^31 - 1 file entries of 16 bytes after the 20-byte header: far past 32 bits.
  std::string bytes = test::biff_bytes({{"abcd", 1005}}, {});
  // Offset 8 holds the file count. The expected total is 20 + 16 * 2147483647 = 34359738372, which
  // a 32-bit sum could not hold.
  bytes.replace(8, 4, le32(0x7FFFFFFF));
  const std::string path = write("h.bif", bytes);
  testing::internal::CaptureStdout();
  EXPECT_THAT([&] { biff::open_biff(path); },
              testing::ThrowsMessage<Failure>("read " + std::to_string(bytes.size()) +
                                              " of 34359738372 bytes from [" + path + "]"));
  captured_stdout();
}

TEST_F(BiffTest, DamagedBlockWarnsAndKeepsItsSize) {
  std::string plain = test::biff_bytes({{pattern_bytes(200, 1), 1005}}, {});
  std::string file = test::bifc_bytes(plain, 100);
  // Damage the second block's stream after its zlib header.
  size_t second = 12 + 8 + read_uint(file, 16);
  file[second + 8 + 5] ^= 0x55;
  file[second + 8 + 6] ^= 0x55;
  BiffArchive a = open(write("d.bif", file));
  testing::internal::CaptureStdout();
  std::string got = biff::get_file(a, 0);
  std::string out = captured_stdout();
  // The 200 bytes are 64 from block 0, 100 from the damaged block and 36 from the last. Only the
  // length is checked, as the damaged part has no defined content.
  EXPECT_EQ(got.size(), 200u);
  EXPECT_THAT(out, HasSubstr("Orvex: ZLIB: Warning! Problem decompressing block.\n"));
}

TEST_F(BiffTest, BlockOfTheWrongSizeFails) {
  std::string plain = test::biff_bytes({{pattern_bytes(50, 1), 1005}}, {});
  std::string file = test::bifc_bytes(plain, 1000);
  // The 86-byte archive fits in one block, which also holds the header, so a bad size already
  // fails at opening. Here 96 is declared but the stream yields 86.
  file.replace(12, 4, le32(static_cast<int64_t>(plain.size()) + 10));  // U larger than the stream
  std::string path = write("w.bif", file);
  testing::internal::CaptureStdout();
  EXPECT_THAT([&] { biff::open_biff(path); },
              testing::ThrowsMessage<Failure>("wrong uncompressed size"));
  captured_stdout();
  file = test::bifc_bytes(plain, 1000);
  // Now the declared 10 bytes cannot hold the 86 that the stream produces, so inflating itself
  // fails, with a different message from the case above.
  file.replace(12, 4, le32(10));  // U smaller than the stream
  path = write("w.bif", file);
  testing::internal::CaptureStdout();
  EXPECT_THAT([&] { biff::open_biff(path); }, testing::ThrowsMessage<Failure>("uncompress"));
  EXPECT_THAT(captured_stdout(), HasSubstr("uncompress 1\n"));
}

TEST_F(BiffTest, EveryTruncationFailsOrStillServesWhatIsThere) {
  std::vector<test::BiffFileLayout> files = {
      {pattern_bytes(100, 1), 1005}, {"", 1011}, {pattern_bytes(300, 2), 1007}};
  std::vector<test::BiffTilesetLayout> tilesets = {{pattern_bytes(128, 3), 2, 64}};
  std::string plain = test::biff_bytes(files, tilesets);
  for (bool compressed : {false, true}) {
    std::string bytes = compressed ? test::bifc_bytes(plain, 100) : plain;
    // Tries every proper prefix. A Failure is acceptable at opening or at any entry, but data that
    // is returned must be complete and correct, and any other exception fails the test.
    for (size_t n = 0; n < bytes.size(); ++n) {
      std::string path = write("t.bif", bytes.substr(0, n));
      testing::internal::CaptureStdout();
      try {
        BiffArchive a = biff::open_biff(path);
        for (size_t i = 0; i < a.files.size(); ++i) {
          // Caught per entry so that one failure does not hide the rest. In the plain form file
          // data ends at byte 488, so a cut at 500 can still serve the files while the tileset is
          // short.
          try {
            EXPECT_EQ(biff::get_file(a, static_cast<int>(i)), files[i].data) << n;
          } catch (const Failure&) {
          }
        }
        try {
          EXPECT_EQ(biff::get_tileset(a, 0), tilesets[0].data) << n;
        } catch (const Failure&) {
        }
      } catch (const Failure&) {
      }
      // Sits after the outer try so that the capture ends even when opening throws; otherwise the
      // next pass could not start one.
      captured_stdout();
    }
  }
}

// Adds nothing to the fixture; it groups the make_biff tests under their own suite name.
class MakeBiffTest : public BiffTest {};

TEST_F(MakeBiffTest, BuildsTheArchiveAndTheIndex) {
  write("src/A.ITM", std::string(100, 'a'));
  write("src/B.TIS", std::string(10240, 'b'));
  write("src/C.XYZ", "c");
  // An empty source is left out without a message: it appears in neither the printed text, the
  // archive nor the index.
  write("src/D.BAM", "");
  std::vector<std::string> sources;
  for (const char* n : {"A.ITM", "B.TIS", "C.XYZ", "D.BAM"})
    sources.push_back(dir_.path() + "/src/" + n);
  std::string archive = dir_.path() + "/data/src.bif";
  // Puts the data directory in place before make_biff writes the archive there.
  test::write_bytes(dir_.path(), "data/.keep", "");
  testing::internal::CaptureStdout();
  KeyIndex k = biff::make_biff(key::empty_key(), archive, sources);
  std::string out = captured_stdout();
  EXPECT_EQ(out,
            "ERROR: unknown resource extension [XYZ]\n"
            "WARNING: Not including [" +
                sources[2] +
                "]: unknown resource type\n"
                "[" +
                archive +
                "] will contain 2 resources totalling 10340 bytes\n"
                "[" +
                archive + "] incorporating [" + sources[0] +
                "]\n"
                "[" +
                archive + "] incorporating [" + sources[1] + "]\n");
  std::string expected =
      test::biff_bytes({{std::string(100, 'a'), 1005}}, {{std::string(10240, 'b'), 2, 5120}});
  EXPECT_EQ(test::read_bytes(archive), expected);
  // Data offset of the file entry: 20 header bytes, one 16-byte file entry and one 20-byte tileset
  // entry make 56. The tileset's data follows the 100 file bytes, at 156.
  EXPECT_EQ(read_int(expected, 24), 56);
  EXPECT_EQ(read_int(expected, 40), 156);
  ASSERT_EQ(k.archives.size(), 1u);
  std::string stored = archive;
  // The index stores archive paths with backslashes, whatever separator the caller used.
  std::replace(stored.begin(), stored.end(), '/', '\\');
  EXPECT_EQ(k.archives[0], (KeyBiffEntry{static_cast<int32_t>(expected.size()), stored, 1}));
  // B is the first tileset yet carries 1 in its fourth value, whereas biff::get_tileset counts
  // from 0.
  EXPECT_EQ(k.resources,
            (std::vector<KeyResourceEntry>{{"A", 1005, 0, 0, 0}, {"B", 1003, 0, 1, 0}}));
}

TEST_F(MakeBiffTest, TileCountDropsTheRemainderButKeepsEveryByte) {
  write("src/T.TIS", std::string(5121, 't'));
  std::string archive = dir_.path() + "/t.bif";
  testing::internal::CaptureStdout();
  biff::make_biff(key::empty_key(), archive, {dir_.path() + "/src/T.TIS"});
  captured_stdout();
  std::string bytes = test::read_bytes(archive);
  // With no file entries the tileset entry starts at 20, and its tile count is 8 bytes in. 5121 /
  // 5120 gives 1, while the size check below shows the odd byte is still stored.
  EXPECT_EQ(read_int(bytes, 20 + 8), 1);
  EXPECT_EQ(bytes.size(), 20u + 20u + 5121u);
}

TEST_F(MakeBiffTest, NewFileReplacesAnIndexedResourceOfTheSameName) {
  KeyIndex old = key::make_key_index({{10, "data\\old.bif", 1}},
                                     {{"SWORD", 1005, 4, 0, 0}, {"OTHER", 1005, 5, 0, 0}});
  write("src/sword.itm", "new");
  std::string archive = dir_.path() + "/n.bif";
  std::string log = dir_.path() + "/log";
  // The duplicate notice is looked for in the log, so the log must be open before make_biff runs
  // and closed before it is read back.
  open_log(log, {});
  testing::internal::CaptureStdout();
  KeyIndex k = biff::make_biff(old, archive, {dir_.path() + "/src/sword.itm"});
  captured_stdout();
  close_log();
  EXPECT_EQ(k.resources,
            (std::vector<KeyResourceEntry>{{"OTHER", 1005, 5, 0, 0}, {"SWORD", 1005, 0, 0, 1}}));
  // The suffix is the resource type in hexadecimal: 1005 is 3ed.
  EXPECT_THAT(test::read_bytes(log), HasSubstr("KEY: Duplicate: SWORD.3ed\n"));
  EXPECT_EQ(key::get_resource(k, "SWORD", "ITM").archive_index, 1);
}

}  // namespace
}  // namespace orvex

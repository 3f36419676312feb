/*
 * Checks the shared helpers for bytes, names, integers, files, backups, parsing contexts, timings
 * and command-line options. Much of that code keeps process-wide state (the log, the backup
 * folder, the context stack, the timing tree), so fixtures or the tests themselves clear it, or
 * one test would leak into the next. Messages are part of the contract: many tests compare
 * captured stdout exactly. A capture must be ended with GetCapturedStdout before another one
 * starts.
 */
#include "util.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lexing.h"
#include "stats.h"
#include "support.h"
#include "support_state.h"
#include "util_bytes.h"
#include "util_files.h"
#include "util_options.h"
#include "util_output.h"

namespace orvex {
namespace {

using test::TempDir;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(LittleEndian, ReadsAndWritesAreBoundsChecked) {
  // Six bytes in all: FE FF FF FF, then EF BE. A 4-byte read at offset 3 would need byte 6, one
  // past the end, and so would a 2-byte read at offset 5.
  std::string s = int_bytes(-2) + short_bytes(0xBEEF);
  EXPECT_EQ(read_int(s, 0), -2);
  EXPECT_EQ(read_uint(s, 0), 0xFFFFFFFEu);
  EXPECT_EQ(read_short(s, 4), 0xBEEF);
  EXPECT_THROW(read_int(s, 3), Failure);
  EXPECT_THROW(read_short(s, 5), Failure);
  // An offset of the largest size_t makes offset plus length wrap round to a small number, so a
  // check that simply adds the two would let it through. The next line does the same with a huge
  // length: 2 plus the maximum wraps to 1.
  EXPECT_THROW(read_byte(s, static_cast<size_t>(-1)), Failure);
  EXPECT_THROW(read_cstring(s, 2, static_cast<size_t>(-1)), Failure);
  EXPECT_THROW(write_int(s, 4, 1), Failure);
  // A resref field takes eight bytes however short the name is, and s has six.
  EXPECT_THROW(write_resref(s, 0, "x"), Failure);
  // The low eight bits are kept, so -1 is stored as 255, and signed_byte turns 255 back into -1.
  write_byte(s, 0, -1);
  EXPECT_EQ(read_byte(s, 0), 255);
  EXPECT_EQ(signed_byte(255), -1);
  EXPECT_EQ(signed_byte(127), 127);
  EXPECT_EQ(int_bytes(0x01020304), "\x04\x03\x02\x01");
  write_short(s, 4, -1);
  EXPECT_EQ(read_short(s, 4), 0xFFFF);
  // The result has exactly the given width: longer text is cut, with no room kept for a
  // terminator, and shorter text is filled up with zero bytes.
  EXPECT_EQ(pad_string("abcdefghij", 8), "abcdefgh");
  EXPECT_EQ(pad_string("ab", 4), std::string("ab\0\0", 4));
  EXPECT_EQ(read_cstring(std::string("ab\0cd", 5), 0, 5), "ab");
  std::string r(10, 'x');
  // The eight bytes from offset 1 are overwritten, two letters and six zeros. The x on either side
  // shows that the write stays inside its field.
  write_resref(r, 1, "AB");
  EXPECT_EQ(r, std::string("xAB\0\0\0\0\0\0x", 10));
}

// A dot counts only after the last slash or backslash, so a folder such as dir.x gives no
// extension. The dot itself lands in neither half, which makes "x." and "x" split alike.
TEST(SplitResourceName, LastDotOfFinalComponent) {
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(split_resource_name("foo.bar.baf"), P("foo.bar", "baf"));
  EXPECT_EQ(split_resource_name("dir.x/file"), P("dir.x/file", ""));
  EXPECT_EQ(split_resource_name("dir.x\\file"), P("dir.x\\file", ""));
  EXPECT_EQ(split_resource_name("a/b.d"), P("a/b", "d"));
  EXPECT_EQ(split_resource_name("x."), P("x", ""));
}

// Letters E0 to FE lie 0x20 above their capitals, so F6 becomes D6. The exceptions stay as they
// are: F7 and D7 are the division and multiplication signs, and the capital of FF is not in
// Latin-1.
TEST(Upcase, Latin1) {
  EXPECT_EQ(upcase("abz\xe0\xf6\xf7\xf8\xfe\xff"), "ABZ\xc0\xd6\xf7\xd8\xde\xff");
  EXPECT_EQ(lowercase("ABZ\xc0\xd6\xd7\xd8\xde"), "abz\xe0\xf6\xd7\xf8\xfe");
  EXPECT_TRUE(iequals("Chitin.Key", "CHITIN.KEY"));
}

// An empty value means that the text must be rejected.
struct IntegerCase {
  const char* text;
  std::optional<int32_t> value;
};

// GoogleTest finds this by argument-dependent lookup. Without it, a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const IntegerCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Integers : public testing::TestWithParam<IntegerCase> {};

TEST_P(Integers, OptionSyntax) {
  EXPECT_EQ(parse_integer(GetParam().text), GetParam().value) << GetParam().text;
}

// Prefixed numbers may use all 32 bits, so 0xFFFFFFFF is -1, but a 33rd bit is refused. A leading
// zero does not mean octal: 017 is 17. An underscore may stand between digits but not before the
// first one. parse_tp_integer follows other rules: it refuses a plus sign and wraps large numbers.
INSTANTIATE_TEST_SUITE_P(
    Syntax, Integers,
    testing::Values(IntegerCase{"0", 0}, IntegerCase{"42", 42}, IntegerCase{"-42", -42},
                    IntegerCase{"+7", 7}, IntegerCase{"0x1F", 31}, IntegerCase{"0X1f", 31},
                    IntegerCase{"-0x10", -16}, IntegerCase{"0o17", 15}, IntegerCase{"0b101", 5},
                    IntegerCase{"1_000", 1000}, IntegerCase{"0xFFFFFFFF", -1},
                    IntegerCase{"2147483647", 2147483647}, IntegerCase{"-2147483648", INT32_MIN},
                    IntegerCase{"017", 17}, IntegerCase{"", std::nullopt},
                    IntegerCase{"-", std::nullopt}, IntegerCase{"0x", std::nullopt},
                    IntegerCase{"_1", std::nullopt}, IntegerCase{"0x_1", std::nullopt},
                    IntegerCase{"12a", std::nullopt}, IntegerCase{"0b2", std::nullopt},
                    IntegerCase{" 1", std::nullopt}, IntegerCase{"0x100000000", std::nullopt}));

TEST(ByteReader, ReadsInOrderAndNamesTheFileOfARead) {
  // The fields take 4, 2, 4 and 1 bytes, 11 in all, and begin at offsets 0, 4, 6 and 10.
  const std::string bytes =
      int_bytes(-2) + short_bytes(0xBEEF) + std::string("ab\0c", 4) + std::string(1, '\x81');
  ByteReader in(bytes, "X.BIN");
  EXPECT_EQ(in.read_int(), -2);
  EXPECT_EQ(in.read_short(), 0xBEEF);
  // The whole 4-byte field is consumed although the text ends at its zero byte, which is why the
  // offset is then 10 and not 8 or 9.
  EXPECT_EQ(in.read_cstring(4), "ab");
  EXPECT_EQ(in.offset(), 10u);
  EXPECT_EQ(in.read_byte(), 0x81);
  in.seek(0);
  EXPECT_EQ(in.read_uint(), 0xFFFFFFFEu);
  EXPECT_EQ(in.read_view(2), bytes.substr(4, 2));
  // One byte is left at offset 10, so a 2-byte read has to fail, and the message must name the
  // file given to the constructor.
  in.seek(10);
  EXPECT_THAT([&] { in.read_short(); },
              testing::ThrowsMessage<Failure>(
                  testing::StrEq("read of 2 bytes at offset 10 is outside the 11 bytes of [X.BIN]")));
  // The sum of offset and length wraps to 1 here, so the range check must not rely on that sum.
  EXPECT_THAT([&] { in.require(static_cast<size_t>(-1), 2); },
              testing::ThrowsMessage<Failure>(testing::HasSubstr("of [X.BIN]")));
  // An empty range right at the end is allowed: the offset may equal the size as long as nothing
  // is read.
  EXPECT_NO_THROW(in.require(11, 0));
}

TEST(IntegerOrParseError, ReportsNotAnInteger) {
  // This test has no fixture that resets the run state, so the context pushed here has to be
  // dropped by reset_contexts at the end.
  push_context("x.tp2");
  TextPosition at;
  at.step_over("abc");
  CaptureStdout();
  EXPECT_THAT([&] { integer_or_parse_error("abc", at); },
              testing::ThrowsMessage<ParseFailure>(testing::StrEq("Not An Integer")));
  EXPECT_EQ(GetCapturedStdout(),
            "\n[x.tp2] PARSE ERROR at line 1 column 0-2\nNear Text: abc\n\tNot An Integer\n");
  // The position matters only for a report; a valid number comes back without one.
  EXPECT_EQ(integer_or_parse_error("0x10", at), 16);
  reset_contexts();
}

// ---- Files ----------------------------------------------------------------------

class Files : public testing::Test {
 protected:
  // Runs before the members are destroyed, so the uninstall list and the log are let go while the
  // temporary folder still exists.
  void TearDown() override {
    clear_backup_dir();
    close_log();
  }
  TempDir dir;
};

// An empty file is worth a warning but is not an error, unlike a missing one.
TEST_F(Files, ZeroByteFileLoadsEmptyAfterAWarning) {
  dir.write("empty.txt", "");
  CaptureStdout();
  EXPECT_EQ(load_file(dir.file("empty.txt")), "");
  EXPECT_EQ(GetCapturedStdout(), "WARNING: [" + dir.file("empty.txt") + "] is a 0 byte file\n");
}

TEST_F(Files, LargestFileLoadsAndOneByteMoreIsTooBig) {
  std::string path = dir.file("big.bif");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Growing the file by ftruncate fills it with zeros without writing 16 MB from the test.
  ASSERT_EQ(::ftruncate(fd, max_file_size), 0);
  ::close(fd);
  EXPECT_EQ(load_file(path).size(), 16777211u);
  // One byte over the limit. The size check prints its own line before the general loading error,
  // while the exception carries the general message only.
  ASSERT_EQ(::truncate(path.c_str(), max_file_size + 1), 0);
  CaptureStdout();
  EXPECT_THAT([&] { load_file(path); },
              testing::ThrowsMessage<Failure>(testing::StrEq("error loading " + path)));
  EXPECT_EQ(GetCapturedStdout(), "ERROR: [" + path +
                                     "] has size 16777212: TOO BIG FOR ORVEX (max 16777211)\n"
                                     "ERROR: error loading [" +
                                     path + "]\n");
}

TEST_F(Files, MissingFileReportsAndFails) {
  CaptureStdout();
  EXPECT_THROW(load_file(dir.file("none")), Failure);
  EXPECT_EQ(GetCapturedStdout(), "ERROR: error loading [" + dir.file("none") + "]\n");
  // A missing file has size 0 and is not a directory, neither of which throws. A size of 0
  // therefore cannot tell a missing file from an empty one.
  EXPECT_EQ(file_size(dir.file("none")), 0);
  EXPECT_FALSE(is_directory(dir.file("none")));
}

TEST_F(Files, LoadedFileIsLoggedOnly) {
  dir.write("a.txt", "abc");
  // The arguments are joined with spaces to form the command line at the top of the log.
  open_log(dir.file("x.log"), {"orvex", "--log", "x.log"});
  CaptureStdout();
  EXPECT_EQ(load_file(dir.file("a.txt")), "abc");
  EXPECT_EQ(GetCapturedStdout(), "");
  // The log is closed before it is read back, so the comparison sees the finished file.
  close_log();
  EXPECT_EQ(dir.read("x.log"),
            "Orvex v 139 Log\n\n orvex --log x.log\n[" + dir.file("a.txt") + "] loaded, 3 bytes\n");
}

// The stored spelling differs from each requested one in case, and in one request also in the kind
// of slash. Loading, size, directory test and listing must all find the same entry.
TEST_F(Files, PathsResolveIgnoringCase) {
  dir.write("Override/SPWI101.SPL", "spell");
  EXPECT_EQ(load_file(dir.file("override\\spwi101.spl")), "spell");
  EXPECT_EQ(file_size(dir.file("OVERRIDE/spwi101.spl")), 5);
  EXPECT_TRUE(is_directory(dir.file("override")));
  // Writing under another spelling has to hit the existing file. On a case-sensitive file system a
  // plain open would create a second file beside it, which the listing below rules out.
  write_file(dir.file("override/spwi101.spl"), "new");
  EXPECT_EQ(dir.read("Override/SPWI101.SPL"), "new");
  EXPECT_EQ(dir.list("Override"), std::vector<std::string>{"SPWI101.SPL"});
  auto names = list_directory(dir.file("OVERRIDE"));
  EXPECT_THAT(names, testing::Contains("SPWI101.SPL"));
  // A folder that does not exist lists as empty instead of failing.
  EXPECT_TRUE(list_directory(dir.file("nothing")).empty());
}

TEST_F(Files, OpenForWritingMakesTheFileWritable) {
  dir.write("ro.txt", "old");
  ::chmod(dir.file("ro.txt").c_str(), 0444);
  // Mode 0444 denies writing to the owner too, so an ordinary user's plain open would be refused;
  // open_for_writing has to lift that first.
  OutFile out = open_for_writing(Backup::Skip, dir.file("ro.txt"));
  out.write("new");
  out.close();
  EXPECT_EQ(dir.read("ro.txt"), "new");
}

// Pieces are gathered in memory: a small file reaches the disk when closed (or when
// dropped), a large one as soon as a spill's worth is gathered.
TEST_F(Files, WrittenPiecesReachTheFileWhole) {
  {
    OutFile out = open_for_writing(Backup::Skip, dir.file("small.txt"));
    out.write("one ");
    out.write("two");
    // The file already exists at this point but is still empty, because both pieces are in memory.
    EXPECT_EQ(dir.read("small.txt"), "");
    out.flush();
    EXPECT_EQ(dir.read("small.txt"), "one two");
    // Never flushed by hand: the end of the block destroys out, and that must write the rest.
    out.write(" three");
  }
  EXPECT_EQ(dir.read("small.txt"), "one two three");
  OutFile big = open_for_writing(Backup::Skip, dir.file("big.bin"));
  // Two halves add up to exactly spill_size, so reaching the limit is enough to trigger the write;
  // it need not be exceeded.
  std::string half(OutFile::spill_size / 2, 'x');
  big.write(half);
  big.write(half);
  EXPECT_EQ(dir.read("big.bin").size(), OutFile::spill_size);
  big.write("end");
  big.close();
  EXPECT_EQ(dir.read("big.bin"), half + half + "end");
}

// A replacement lands only when it is closed: until then, and when it is abandoned,
// the old file stays whole, and views into its mapped bytes stay valid throughout.
TEST_F(Files, ReplacingKeepsTheOldFileUntilClosed) {
  dir.write("Dialog.TLK", "old bytes");
  // Held across both replacements below. Writing into the old file in place could change the bytes
  // under this mapping.
  std::shared_ptr<const SharedBytes> mapped = load_shared_file(dir.file("dialog.tlk"));
  {
    // Goes out of scope without close, which counts as giving up: the half-written text must not
    // reach the real name.
    OutFile abandoned = open_for_replacing(dir.file("DIALOG.tlk"));
    abandoned.write("half");
  }
  EXPECT_EQ(dir.read("Dialog.TLK"), "old bytes");
  OutFile out = open_for_replacing(dir.file("dialog.tlk"));
  out.write("new bytes, longer");
  EXPECT_EQ(dir.read("Dialog.TLK"), "old bytes");
  out.close();
  EXPECT_EQ(mapped->view(), "old bytes");
  EXPECT_EQ(dir.read("Dialog.TLK"), "new bytes, longer");
  // A single entry under its old spelling shows that no temporary file is left over and that the
  // lower-case request made no second file.
  EXPECT_EQ(dir.list(), std::vector<std::string>{"Dialog.TLK"});
  EXPECT_EQ(load_file(dir.file("DIALOG.TLK")), "new bytes, longer");
}

TEST_F(Files, ReplacingWritesThroughALinkAndCreatesNewFiles) {
  dir.write("real/dialog.tlk", "old");
  // The target of the link is relative to the folder that holds the link.
  ASSERT_EQ(::symlink("real/dialog.tlk", dir.file("dialog.tlk").c_str()), 0);
  OutFile out = open_for_replacing(dir.file("dialog.tlk"));
  out.write("new");
  out.close();
  struct stat st {};
  // lstat describes the link itself, where stat would follow it. The check fails if the
  // replacement had put a plain file in the place of the link.
  ASSERT_EQ(::lstat(dir.file("dialog.tlk").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(dir.read("real/dialog.tlk"), "new");
  OutFile fresh = open_for_replacing(dir.file("real/new.tlk"));
  // Closing without a single write still creates the file, empty. A missing parent folder, in
  // contrast, is a failure and is not made.
  fresh.close();
  EXPECT_EQ(dir.read("real/new.tlk"), "");
  EXPECT_THROW(open_for_replacing(dir.file("no/such/dir/x.tlk")), Failure);
}

TEST_F(Files, SharedLoadingChecksAndLogsAsLoadFileDoes) {
  dir.write("a.tlk", "abc");
  // load_shared_file hands out a view instead of a string but resolves case and reports empty and
  // missing files just as load_file does.
  EXPECT_EQ(load_shared_file(dir.file("A.TLK"))->view(), "abc");
  dir.write("empty.tlk", "");
  CaptureStdout();
  EXPECT_EQ(load_shared_file(dir.file("empty.tlk"))->view(), "");
  EXPECT_THROW(load_shared_file(dir.file("none.tlk")), Failure);
  EXPECT_EQ(GetCapturedStdout(), "WARNING: [" + dir.file("empty.tlk") +
                                     "] is a 0 byte file\nERROR: error loading [" +
                                     dir.file("none.tlk") + "]\n");
}

TEST_F(Files, AppendingCreatesAndAppends) {
  {
    TextChannel channel(open_for_appending(dir.file("t.txt")));
    channel.print("%d\n", 1);
  }
  {
    // Opened under another spelling, yet the line must land in the same file. The end of each
    // block destroys its channel and so gets the text written before the next step.
    TextChannel channel(open_for_appending(dir.file("T.TXT")));
    channel.write("2\n");
  }
  EXPECT_EQ(dir.read("t.txt"), "1\n2\n");
  EXPECT_THROW(open_for_appending(dir.file("no/such/dir/x")), Failure);
}

TEST_F(Files, WriteErrorsShowWhenTheFileIsClosed) {
  // On Linux this device can be opened, but each write to it fails for lack of space. The text is
  // buffered first, so the error can only surface on close and must not be lost there.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  TextChannel channel{OutFile(full, "/dev/full")};
  channel.write("listing\n");
  EXPECT_THAT([&] { channel.close(); },
              testing::ThrowsMessage<Failure>(testing::StartsWith("error writing [/dev/full]: ")));
  // Even a close that fails lets go of the file: the channel is back on the console afterwards.
  EXPECT_TRUE(channel.is_console());
}

TEST_F(Files, ReadExactReportsShortReads) {
  dir.write("a", "abc");
  int fd = ::open(dir.file("a").c_str(), O_RDONLY);
  std::string buf(5, '\0');
  // The file ends after three bytes, so the message gives both the count reached and the count
  // asked for.
  EXPECT_THAT([&] { read_exact(5, fd, buf.data(), "a"); },
              testing::ThrowsMessage<Failure>(testing::StrEq("read 3 of 5 bytes from [a]")));
  ::close(fd);
}

TEST_F(Files, WriteExactNamesTheFileWrittenTo) {
  int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  // Only the start of the message is compared; what follows it is left open.
  EXPECT_THAT([&] { write_exact(5, fd, "abcde", "Orvex.journal"); },
              testing::ThrowsMessage<Failure>(
                  testing::StartsWith("write 0 of 5 bytes to [Orvex.journal]")));
  ::close(fd);
}

TEST_F(Files, OpenLogFailureWarnsAndGoesOn) {
  CaptureStdout();
  // The folder is missing, so the log cannot be created. A run can do without its log, hence a
  // warning and no exception.
  open_log(dir.file("no/such/x.log"), {"orvex"});
  EXPECT_THAT(GetCapturedStdout(), testing::StartsWith("WARNING: unable to open log file [" +
                                                       dir.file("no/such/x.log") + "]: "));
  EXPECT_FALSE(log_is_open());
}

// log_only writes to the log and is silent without one, log_or_print uses the console only when no
// log is open, and log_and_print writes to both. So the console gets "bc" without a log and "c"
// with one, while the log receives all three.
TEST_F(Files, OutputOperationsChooseTheirChannels) {
  CaptureStdout();
  log_only("a");
  log_or_print("b");
  log_and_print("c");
  EXPECT_EQ(GetCapturedStdout(), "bc");
  open_log(dir.file("l.log"), {});
  CaptureStdout();
  log_only("a");
  log_or_print("b");
  log_and_print("c");
  EXPECT_EQ(GetCapturedStdout(), "c");
  close_log();
  EXPECT_EQ(dir.read("l.log"), "Orvex v 139 Log\n\n\nabc");
}

// ---- Backups ----------------------------------------------------------------------

class Backups : public Files {};

TEST_F(Backups, SetBackupDirCreatesTheComponentFolderAndList) {
  dir.make_dir("bak");
  // The number names both the folder and the list inside it. backup_dir then returns that inner
  // folder, not the path passed in.
  set_backup_dir(dir.file("bak"), 3);
  EXPECT_TRUE(is_directory(dir.file("bak/3")));
  EXPECT_TRUE(dir.exists("bak/3/UNINSTALL.3"));
  EXPECT_EQ(backup_dir(), dir.file("bak/3"));
}

TEST_F(Backups, OneFileInTwoSpellingsIsBackedUpOnce) {
  dir.make_dir("bak");
  dir.write("game/a/B.txt", "orig");
  set_backup_dir(dir.file("bak"), 0);
  std::string first = dir.file("game/a/B.txt");
  // The same file with a backslash and other letter case. If it were taken for a new file, the
  // list would hold two lines.
  std::string second = dir.file("game") + "\\A\\b.TXT";
  backup_file(first);
  // Changed between the two calls, so a second copy made by mistake would replace "orig" with
  // "changed".
  write_file(first, "changed");
  backup_file(second);
  clear_backup_dir();
  EXPECT_EQ(dir.read("bak/0/UNINSTALL.0"), first + "\n");
  EXPECT_EQ(dir.read("bak/0/B.txt"), "orig");
}

TEST_F(Backups, MissingFileIsListedButNotCopied) {
  dir.make_dir("bak");
  set_backup_dir(dir.file("bak"), 1);
  backup_file(dir.file("new.itm"));
  clear_backup_dir();
  // A name in the list with no copy beside it marks a file that did not exist before.
  EXPECT_EQ(dir.read("bak/1/UNINSTALL.1"), dir.file("new.itm") + "\n");
  EXPECT_EQ(dir.list("bak/1"), std::vector<std::string>{"UNINSTALL.1"});
}

TEST_F(Backups, FilesSharingABaseNameKeepTheirOwnCopies) {
  dir.make_dir("bak");
  dir.write("x/a.2da", "first");
  dir.write("y/A.2DA", "second");
  set_backup_dir(dir.file("bak"), 2);
  // The base names differ only in case, so one copy would overwrite the other if both were stored
  // under names that ignore it.
  std::vector<std::string> paths{dir.file("x/a.2da"), dir.file("y/A.2DA")};
  CaptureStdout();
  // Each temporary OutFile is destroyed at the end of its statement, which writes the text. The
  // backup was taken earlier, when the file was opened.
  for (const auto& p : paths) open_for_writing(Backup::First, p).write("over");
  std::string out = GetCapturedStdout();
  clear_backup_dir();
  // Works out the copy names from the folder and the listed paths in order. The first file keeps
  // its plain name; the second name is not fixed here, only that it leads to the right contents.
  auto copies = backup_copy_names(dir.file("bak/2"), paths);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0], dir.file("bak/2/a.2da"));
  EXPECT_EQ(load_file(copies[0]), "first");
  EXPECT_EQ(load_file(copies[1]), "second");
  EXPECT_EQ(out, "[" + paths[0] + "] backed up to [" + copies[0] + "]\n[" + paths[1] +
                     "] backed up to [" + copies[1] + "]\n");
}

TEST_F(Backups, UnwritableListWarns) {
  dir.write("blocked", "a file where a folder belongs");
  CaptureStdout();
  // The parent is a plain file, so no folder can be made below it. set_backup_dir only warns; the
  // refusal comes later, when a file is about to be written.
  set_backup_dir(dir.file("blocked/backup"), 4);
  EXPECT_EQ(GetCapturedStdout(), "WARNING: unable to open [" + dir.file("blocked/backup") +
                                     "/4/UNINSTALL.4]: Not a directory\nWill be "
                                     "unable to UNINSTALL later.\n");
}

TEST_F(Backups, AMissingBackupFolderIsMade) {
  dir.write("game.itm", "orig");
  // Neither mod nor mod/backup exists, so every level of the path has to be created.
  set_backup_dir(dir.file("mod/backup"), 2);
  open_for_writing(Backup::First, dir.file("game.itm")).write("new");
  clear_backup_dir();
  EXPECT_EQ(dir.read("mod/backup/2/UNINSTALL.2"), dir.file("game.itm") + "\n");
  EXPECT_EQ(dir.read("mod/backup/2/game.itm"), "orig");
}

TEST_F(Backups, NothingIsWrittenThatCouldNotBeTakenOffAgain) {
  dir.write("game.itm", "orig");
  dir.write("blocked", "a file where a folder belongs");
  CaptureStdout();
  set_backup_dir(dir.file("blocked/backup"), 4);
  GetCapturedStdout();
  // Opening throws before the file is touched, since a change without an uninstall record could
  // not be undone. The check below confirms that the old contents remain.
  EXPECT_THAT([&] { open_for_writing(Backup::First, dir.file("game.itm")); },
              testing::ThrowsMessage<Failure>(testing::StrEq(
                  "cannot write [" + dir.file("game.itm") + "]: its uninstall list [" +
                  dir.file("blocked/backup") + "/4/UNINSTALL.4] could not be opened")));
  EXPECT_EQ(dir.read("game.itm"), "orig");
  dir.make_dir("bak");
  // A working folder clears the earlier failure, and the same write now succeeds with its backup.
  set_backup_dir(dir.file("bak"), 4);
  open_for_writing(Backup::First, dir.file("game.itm")).write("new");
  EXPECT_EQ(dir.read("bak/4/game.itm"), "orig");
}

// ---- Parsing contexts ---------------------------------------------------------------

class Contexts : public test::RunStateTest {};

TEST_F(Contexts, FirstTokenOfTheFileStartsAtColumnZero) {
  push_context("a.d");
  // Columns on the first line count from 0, so the five letters of BEGIN cover 0 to 4. On later
  // lines they count from 1.
  TextPosition at = start_position();
  at.step_over("BEGIN");
  CaptureStdout();
  EXPECT_THROW(lex_error("bad", at), ParseFailure);
  EXPECT_EQ(GetCapturedStdout(),
            "\n[a.d] LEXER ERROR at line 1 column 0-4\nNear Text: BEGIN\n\tbad\n");
}

TEST_F(Contexts, FirstTokenOfTheSecondLineStartsAtColumnOne) {
  push_context("a.d");
  TextPosition at = start_position();
  at.step_over("X");
  at.next_line();
  at.step_over("IF");
  CaptureStdout();
  EXPECT_THROW(parse_error("oops", at), ParseFailure);
  EXPECT_EQ(GetCapturedStdout(),
            "\n[a.d] PARSE ERROR at line 2 column 1-2\nNear Text: IF\n\toops\n");
}

TEST_F(Contexts, TabsAndMultiLineTokens) {
  TextPosition at;
  at.step_over("ab");
  // Moves to the next multiple of 8: from column 2 to 8, and from 8 on to 16, so a tab that starts
  // on a stop still advances.
  at.next_tab_stop();
  EXPECT_EQ(at.column, 8);
  at.next_tab_stop();
  EXPECT_EQ(at.column, 16);
  // One line break raises the line to 2. The part after it, yz~, has three characters: counting
  // starts at 1, so the column becomes 4 and delta is 3.
  at.step_over_lines("~x\nyz~");
  EXPECT_EQ(at.line, 2);
  EXPECT_EQ(at.column, 4);
  EXPECT_EQ(at.delta, 3);
  EXPECT_EQ(lexing::between_delimiters("~abc~"), "abc");
}

TEST_F(Contexts, InternalStringsReportWarningsAtTheOuterPosition) {
  push_context("outer.d");
  TextPosition outer = start_position();
  outer.step_over("SAY");
  outer.step_over("~text~");
  // SAY covers columns 0 to 2 and ~text~ covers 3 to 8. The inner text starts at the beginning of
  // the string, column 3, not behind it at 9. Errors inside it are labelled as warnings but still
  // throw.
  push_inner_context("inner", outer);
  TextPosition inner = start_position();
  EXPECT_EQ(inner.line, 1);
  EXPECT_EQ(inner.column, 3);
  inner.step_over("x");
  CaptureStdout();
  EXPECT_THROW(parse_error("m", inner), ParseFailure);
  EXPECT_EQ(GetCapturedStdout(),
            "\n[inner] PARSE WARNING at line 1 column 3-3\nNear Text: x\n\tm\n");
}

TEST_F(Contexts, EmptyStackReports) {
  CaptureStdout();
  // Popping an empty stack only prints an error, whereas asking for the current context prints one
  // and throws.
  pop_context();
  EXPECT_THAT([] { current_context(); },
              testing::ThrowsMessage<Failure>(testing::StrEq("no current parsing context")));
  EXPECT_EQ(GetCapturedStdout(),
            "ERROR: no current parsing context to pop!\nERROR: no current parsing context\n");
}

TEST_F(Contexts, ParseFileReportsSuccess) {
  TempDir dir;
  dir.write("a.tra", "@1 = ~x~");
  CaptureStdout();
  auto n = parse_file(dir.file("a.tra"), "parsing .tra files",
                      [](std::string_view text) { return text.size(); });
  // The result of the callback is passed through; here it is the length of the eight characters in
  // the file.
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(GetCapturedStdout(), "[" + dir.file("a.tra") + "] parsed\n");
  EXPECT_EQ(context_depth(), 0u);
}

TEST_F(Contexts, ParseFileFailureReportsTwiceAndUnwinds) {
  TempDir dir;
  dir.write("b.d", "BEGIN foo");
  CaptureStdout();
  auto parse = [](std::string_view) -> int {
    TextPosition outer = start_position();
    outer.step_over("BEGIN");
    // Left on the stack by the throw, so parse_file has to drop this context as well as its own to
    // bring the depth back to 0.
    push_inner_context("inner", outer);
    throw Failure("boom");
  };
  EXPECT_THAT([&] { parse_file(dir.file("b.d"), "parsing .d files", parse); },
              testing::ThrowsMessage<Failure>(testing::StrEq("boom")));
  // The first report comes from the innermost context. No token was read there, so the length is 0
  // and the last column is 0 + 0 - 1 = -1, with no text nearby. The second names the file being
  // parsed.
  EXPECT_EQ(GetCapturedStdout(),
            "\n[inner]  WARNING at line 1 column 0--1\nNear Text: \n\tboom\n"
            "ERROR: parsing [" +
                dir.file("b.d") + "]: boom\n");
  EXPECT_EQ(context_depth(), 0u);
}

// ---- Timings ----------------------------------------------------------------------

TEST(Timings, LoadingIsTimedUnderTheParseThatLoads) {
  // The timing tree is shared by the whole process, and any earlier load_file may have left nodes
  // in it.
  reset_timings();
  TempDir dir;
  dir.write("x", "1");
  time_section("parsing .tp2 files", [&] { return load_file(dir.file("x")); });
  // A second run under the same name adds to the existing node, so the root still has one child.
  time_section("parsing .tp2 files", [] { return 0; });
  const TimingNode& root = timing_root();
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].name, "parsing .tp2 files");
  ASSERT_EQ(root.children[0].children.size(), 1u);
  EXPECT_EQ(root.children[0].children[0].name, "loading files");
  std::string report = timings_text("\n\t\tOrvex Timings\n");
  // The heading is printed as given, and each level of the tree is indented by two more spaces.
  // The times vary, so only their form is matched.
  EXPECT_THAT(report,
              testing::MatchesRegex("\n\t\tOrvex Timings\n"
                                    "TOTAL                                   +[0-9.]+ s\n"
                                    "  parsing .tp2 files                    +[0-9.]+ s\n"
                                    "    loading files                       +[0-9.]+ s\n"));
  reset_timings();
}

TEST(Timings, ChildrenAreSortedByTimeLargestFirst) {
  reset_timings();
  time_section("quick", [] { return 0; });
  time_section("slow", [] {
    // Twenty milliseconds make this section clearly the longer one. It was added second, so the
    // report can list it first only by sorting on time.
    usleep(20000);
    return 0;
  });
  std::string report = timings_text("");
  EXPECT_LT(report.find("slow"), report.find("quick"));
  reset_timings();
}

TEST(Timings, FailureRestoresTheCurrentNode) {
  reset_timings();
  // If the failed section stayed current, "b" would be hung below "a" and the root would have one
  // child instead of two.
  EXPECT_THROW(time_section("a", []() -> int { throw Failure("x"); }), Failure);
  time_section("b", [] { return 0; });
  EXPECT_EQ(timing_root().children.size(), 2u);
  reset_timings();
}

// ---- Command-line options --------------------------------------------------------------

struct Parsed {
  // Handlers append here in the order they are called, so the order of processing is tested along
  // with the values.
  std::vector<std::string> events;
  OptionOutcome outcome;
};

// Builds a table with every kind of argument and a heading row with an empty name. The handlers
// write into p by reference, so the table must not outlive this call.
Parsed parse(const std::vector<std::string>& args) {
  Parsed p;
  auto& ev = p.events;
  std::vector<CommandOption> table{
      {"--flag", NoArgument{[&] { ev.push_back("flag"); }}, "\tflag"},
      {"--name", StringArgument{[&](const std::string& v) { ev.push_back("name=" + v); }}, "X\tn"},
      {"--num", IntegerArgument{[&](int32_t v) { ev.push_back("num=" + std::to_string(v)); }},
       "X\tn"},
      {"--picky", StringArgument{[&](const std::string&) { throw Failure("not that one"); }}, ""},
      {"--rest", RestArguments{[&](const std::string& v) { ev.push_back("rest=" + v); }}, ""},
      {"", NoArgument{[] {}}, "\nHeading:\n"},
  };
  // Receives arguments that are not options. Returning false, as for "bad", stops parsing and
  // makes that argument the outcome.
  p.outcome = parse_options(table, args, "prog", [&](const std::string& a) {
    ev.push_back("plain=" + a);
    return a != "bad";
  });
  return p;
}

TEST(Options, TakeArgumentsByKind) {
  // --name takes the next argument even if it looks like an option, an empty string is a plain
  // argument, and --rest takes everything after it, so the last --flag is never run as an option.
  Parsed p =
      parse({"x.d", "--flag", "--name", "--flag", "--num", "0x10", "", "--rest", "-a", "--flag"});
  EXPECT_EQ(p.outcome, OptionOutcome(OptionsParsed{}));
  EXPECT_EQ(p.events, (std::vector<std::string>{"plain=x.d", "flag", "name=--flag", "num=16",
                                                "plain=", "rest=-a", "rest=--flag"}));
}

struct OptionErrorCase {
  std::vector<std::string> args;
  OptionOutcome outcome;
};

// Names a failing case by its arguments instead of dumping the bytes of the struct.
void PrintTo(const OptionErrorCase& c, std::ostream* os) {
  for (const auto& a : c.args) *os << a << ' ';
}

class OptionErrors : public testing::TestWithParam<OptionErrorCase> {};

TEST_P(OptionErrors, Messages) { EXPECT_EQ(parse(GetParam().args).outcome, GetParam().outcome); }

// Parsing ends at the first thing that decides the outcome: -help and "bad" both win over a later
// --bogus. A lone dash counts as an unknown option. A Failure thrown by a handler becomes an error
// with the program name in front and a full stop behind. --rest is content with no arguments at
// all.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionErrors,
    testing::Values(
        OptionErrorCase{{"--bogus"}, OptionError{"prog: unknown option `--bogus'.\n"}},
        OptionErrorCase{{"-"}, OptionError{"prog: unknown option `-'.\n"}},
        OptionErrorCase{{"--num", "x1"},
                        OptionError{"prog: wrong argument `x1'; option `--num' expects an "
                                    "integer.\n"}},
        OptionErrorCase{{"--name"}, OptionError{"prog: option `--name' needs an argument.\n"}},
        OptionErrorCase{{"--num"}, OptionError{"prog: option `--num' needs an argument.\n"}},
        OptionErrorCase{{"--picky", "x"}, OptionError{"prog: not that one.\n"}},
        OptionErrorCase{{"--flag", "-help", "--bogus"}, HelpRequested{}},
        OptionErrorCase{{"--help"}, HelpRequested{}},
        OptionErrorCase{{"bad", "--bogus"}, UnknownArgument{"bad"}},
        OptionErrorCase{{"--rest"}, OptionsParsed{}}));

TEST(Options, UsageRowsEndWithTheHelpLines) {
  std::vector<CommandOption> table{{"--a", NoArgument{[] {}}, "\tdo a"},
                                   {"", NoArgument{[] {}}, "\nSection:\n"}};
  // A row is two spaces, the name, a space, the description and a line end. The heading goes
  // through the same pattern with an empty name, hence its three leading spaces.
  EXPECT_EQ(usage_rows(table),
            (std::vector<std::string>{"  --a \tdo a\n", "   \nSection:\n\n",
                                      "  -help\t\tdisplay this list of options\n",
                                      "  --help\tdisplay this list of options\n"}));
  // A table with its own --help suppresses the built-in line for it: three rows plus the -help
  // line make 4, where a duplicate would make 5.
  table.push_back({"--help", NoArgument{[] {}}, "\tmine"});
  EXPECT_EQ(usage_rows(table).size(), 4u);
}

}  // namespace
}  // namespace orvex

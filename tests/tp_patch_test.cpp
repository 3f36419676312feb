/*
 * Runs patch texts on small byte strings and checks the resulting bytes, the variables set and the
 * console output. spec_of() turns a text into patches and conditions with the real parser,
 * patched() applies the patches, and failure() wraps patched() to return the message of a Failure.
 * Both leave the console output in console_, even when the patches throw. A derived fixture adds a
 * directory for the patches that read other files, and the last test runs the read pass before it
 * evaluates conditions, since conditions may use the variables it sets.
 */
#include "tp_patch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dc.h"
#include "diff.h"
#include "lexing.h"
#include "support.h"
#include "support_lang.h"
#include "support_state.h"
#include "util_output.h"
#include "var.h"

namespace orvex {
namespace {

using testing::HasSubstr;

// The patches and conditions of "COPY ~src~ ~dst~ TEXT", as the TP2 parser builds them.
CopySpec spec_of(const std::string& text) {
  push_context("test.tp2");
  // The text is wrapped in the smallest TP2 that has one component with one COPY, so anything that
  // may follow a COPY can be tested. std::get throws if the first action is something else.
  TpFile f = dparser::parse_tp2_text("BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY ~src~ ~dst~ " + text, dc::text_hooks());
  pop_context();
  return std::get<tp2::Copy>(f.components.at(0).actions.at(0).node).spec;
}

class TpPatchTest : public test::RunStateTest {
 protected:
  void SetUp() override {
    RunStateTest::SetUp();
    // The string table holds index 0 "zero" and index 1 "one", so the first new string a test adds
    // gets index 2.
    test::use_strings(game_, {"zero", "one"});
    open_log(log_.file("test.log"), {});
  }
  void TearDown() override {
    // Closes the log while its directory still exists, as log_ is destroyed only after TearDown().
    close_log();
    RunStateTest::TearDown();
  }

  // The bytes after the patches of the text.
  std::string patched(std::string bytes, const std::string& patches) {
    testing::internal::CaptureStdout();
    try {
      std::string out = patch_bytes(game_, "x.itm", std::move(bytes), spec_of(patches).patches);
      console_ = testing::internal::GetCapturedStdout();
      return out;
    } catch (...) {
      // The capture has to end on this path too: Google Test allows one stdout capture at a time,
      // so the next call would abort. Storing the text lets a test look at console_ after a
      // failure.
      console_ = testing::internal::GetCapturedStdout();
      throw;
    }
  }

  // The message of the failure the patches give.
  std::string failure(std::string bytes, const std::string& patches) {
    try {
      patched(std::move(bytes), patches);
    } catch (const Failure& e) {
      return e.what();
    }
    // Returned when nothing was thrown, so a comparison with an expected message fails. Exceptions
    // other than Failure pass through and fail the test.
    return "no failure";
  }

  std::string var(const std::string& name) { return find_var(name).value_or("(unset)"); }

  std::string log_text() {
    // The log is buffered and must be flushed before the file is read back.
    flush_all_output();
    return log_.read("test.log");
  }

  test::TempDir log_;
  Game game_;
  std::string console_;
};

// Builds a string from numbers, which may include zeros and values above 127 that a plain literal
// handles badly.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// Top-level reads are done on the original bytes before anything is written: y is 5 although the
// buffer holds 6 by then.
TEST_F(TpPatchTest, TopLevelReadsSeeTheBytesAsRead) {
  patched(bytes({5, 0, 0, 0}), "READ_LONG 0 x WRITE_LONG 0 (~%x%~ + 1) READ_LONG 0 y");
  EXPECT_EQ(var("x"), "5");
  EXPECT_EQ(var("y"), "5");
}

// Inside WHILE, reads and writes run in the order written, so y sees the 6. Setting n to 0 ends
// the loop after one pass.
TEST_F(TpPatchTest, ReadsInsideWhileSeeEarlierWrites) {
  std::string out = patched(bytes({5, 0, 0, 0}),
                            "SET n = 1 WHILE ~%n%~ BEGIN READ_LONG 0 x WRITE_LONG 0 (~%x%~ + 1) "
                            "READ_LONG 0 y SET n = 0 END");
  EXPECT_EQ(var("x"), "5");
  EXPECT_EQ(var("y"), "6");
  EXPECT_EQ(out, bytes({6, 0, 0, 0}));
}

// Each pass inserts at the front, so the buffer grows as 3, then 2 3, then 1 2 3, and i = 0 stops
// the loop. The insert must come before the write because the buffer starts empty.
TEST_F(TpPatchTest, WhileRunsUntilItsConditionIsZero) {
  std::string out =
      patched("", "SET i = 3 WHILE ~%i%~ BEGIN INSERT_BYTES 0 1 WRITE_BYTE 0 ~%i%~ SET i = ~%i%~ - 1 END");
  EXPECT_EQ(out, bytes({1, 2, 3}));
}

// A long is read as signed, while shorts and bytes are unsigned: the same 0xFF bytes give -1,
// 65535 and 255. READ_ASCII takes 8 bytes and cuts them at the first zero byte. Offset 5 is the
// last that fits the 13 bytes, and "ABCDEFGHIJ" from 2 has no zero, so its 8 bytes are kept whole.
TEST_F(TpPatchTest, ReadValues) {
  patched(bytes({0xFF, 0xFF, 0xFF, 0xFF, 'A', 'B', 0, 'C', 'D', 'E', 'F', 'G', 'H'}),
          "READ_LONG 0 l READ_SHORT 0 s READ_BYTE 0 b READ_ASCII 4 a READ_ASCII 5 full");
  EXPECT_EQ(var("l"), "-1");
  EXPECT_EQ(var("s"), "65535");
  EXPECT_EQ(var("b"), "255");
  EXPECT_EQ(var("a"), "AB");
  EXPECT_EQ(var("full"), "B");
  patched("ABCDEFGHIJ", "READ_ASCII 2 all");
  EXPECT_EQ(var("all"), "CDEFGHIJ");
}

// Values are stored little-endian. A short keeps its low 16 bits, so 0x12345 is written as 45 23,
// but a byte outside 0 to 255 is an error and not cut. In a value, NAME1 stands for 8.
TEST_F(TpPatchTest, WriteValues) {
  const std::string zeros(4, '\0');
  EXPECT_EQ(patched(zeros, "WRITE_SHORT 0 (0 - 1)"), bytes({0xFF, 0xFF, 0, 0}));
  EXPECT_EQ(patched(zeros, "WRITE_LONG 0 0xFFFFFFFF"), bytes({0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(patched(zeros, "WRITE_SHORT 1 0x12345"), bytes({0, 0x45, 0x23, 0}));
  EXPECT_EQ(patched(zeros, "WRITE_BYTE 3 255"), bytes({0, 0, 0, 0xFF}));
  EXPECT_EQ(patched(zeros, "WRITE_LONG 0 NAME1"), bytes({8, 0, 0, 0}));
  EXPECT_EQ(failure(zeros, "WRITE_BYTE 0 256"), "WRITE_BYTE at 0x0: the value 256 is not between 0 and 255");
  EXPECT_EQ(failure(zeros, "WRITE_BYTE 0 (0 - 1)"),
            "WRITE_BYTE at 0x0: the value -1 is not between 0 and 255");
}

// No terminating zero is written and the length does not change. With v set to QR, the evaluated
// form writes the 2 bytes QR where the plain form writes the 3 bytes %v%.
TEST_F(TpPatchTest, WriteAsciiChangesExactlyItsBytes) {
  std::string before(20, 'x');
  std::string expected = before;
  expected[0x10] = 'A';
  expected[0x11] = 'B';
  EXPECT_EQ(patched(before, "WRITE_ASCII 0x10 ~AB~"), expected);
  set_var("v", "QR");
  EXPECT_EQ(patched("abcdef", "WRITE_EVALUATED_ASCII 1 ~%v%~"), "aQRdef");
  EXPECT_EQ(patched("abcdef", "WRITE_ASCII 1 ~%v%~"), "a%v%ef");
  // Variables only: a predefined name stays as written.
  EXPECT_EQ(patched("abcdefgh", "WRITE_EVALUATED_ASCII 0 ~NAME1~"), "NAME1fgh");
}

// Inserted bytes are zeros. The end of the buffer is a valid offset for inserting, which appends,
// and for deleting 0 bytes. The expected strings are given lengths because they contain zero
// bytes, where a plain literal would end.
TEST_F(TpPatchTest, InsertAndDeleteBytes) {
  EXPECT_EQ(patched("abcdefgh", "INSERT_BYTES 4 2"), std::string("abcd\0\0efgh", 10));
  EXPECT_EQ(patched("abcdefgh", "DELETE_BYTES 0 2"), "cdefgh");
  EXPECT_EQ(patched("abcdefgh", "INSERT_BYTES 8 1"), std::string("abcdefgh\0", 9));
  EXPECT_EQ(patched("abcdefgh", "DELETE_BYTES 6 2"), "abcdef");
  EXPECT_EQ(patched("abcdefgh", "DELETE_BYTES 8 0"), "abcdefgh");
  EXPECT_EQ(failure("abcdefgh", "INSERT_BYTES 2 (0 - 1)"), "INSERT_BYTES at 0x2 cannot insert -1 bytes");
  EXPECT_EQ(failure("abcdefgh", "DELETE_BYTES 2 (0 - 1)"),
            "DELETE_BYTES at 0x2 (-1 bytes) is outside the 8-byte file [x.itm]");
}

// Every patch that reads or writes at an offset, at the first offset before the buffer,
// the first one whose bytes pass its end, and its length.
TEST_F(TpPatchTest, EveryRangeIsChecked) {
  struct Case {
    std::string patch;  // "%" stands for the offset
    int width;
  };
  const std::vector<Case> cases = {
      {"WRITE_BYTE % 1", 1},       {"WRITE_SHORT % 1", 2},  {"WRITE_LONG % 1", 4},
      {"READ_BYTE % v", 1},        {"READ_SHORT % v", 2},   {"READ_LONG % v", 4},
      {"READ_ASCII % v", 8},       {"WRITE_ASCII % ~abc~", 3}, {"WRITE_EVALUATED_ASCII % ~ab~", 2},
      {"DELETE_BYTES % 3", 3},     {"SAY % ~text~", 4},
  };
  const std::string buffer(20, 'z');
  for (const Case& c : cases) {
    const std::string name = c.patch.substr(0, c.patch.find(' '));
    // For a width of 4 the middle offset is 17, as 17 + 4 = 21 passes the 20 bytes. For a width of
    // 1 it is 20, the same as the last one. A negative offset is written as an expression, (0 -
    // 1), and reported as -0x1.
    for (int offset : {-1, 20 - c.width + 1, 20}) {
      std::string patch = c.patch;
      patch.replace(patch.find('%'), 1, offset < 0 ? "(0 - 1)" : std::to_string(offset));
      const std::string where = offset < 0 ? "-0x1" : format("0x%x", offset);
      EXPECT_EQ(failure(buffer, patch),
                format("%s at %s (%d %s) is outside the 20-byte file [x.itm]", name.c_str(),
                       where.c_str(), c.width, c.width == 1 ? "byte" : "bytes"))
          << patch;
    }
    // The last offset that fits, 16 for a width of 4, must be accepted; this catches a check that
    // is off by one.
    std::string at_end = c.patch;
    at_end.replace(at_end.find('%'), 1, std::to_string(20 - c.width));
    EXPECT_NO_THROW(patched(buffer, at_end)) << at_end;
  }
  // INSERT_BYTES is checked apart because it needs no bytes at its offset: 20 is allowed, and 21,
  // or 0x15, is the first one outside.
  EXPECT_EQ(failure(buffer, "INSERT_BYTES 21 1"), "INSERT_BYTES at 0x15 is outside the 20-byte file [x.itm]");
  EXPECT_EQ(failure(buffer, "INSERT_BYTES (0 - 1) 1"),
            "INSERT_BYTES at -0x1 is outside the 20-byte file [x.itm]");
  EXPECT_EQ(failure(buffer, "WRITE_LONG 0x1c 0"),
            "WRITE_LONG at 0x1c (4 bytes) is outside the 20-byte file [x.itm]");
}

// The cap is 0x10000000 bytes and counts the bytes already there, so 2 + 0x10000000 is too many.
TEST_F(TpPatchTest, GrowthStopsAtTheCap) {
  EXPECT_EQ(failure("ab", "INSERT_BYTES 0 0x10000000"),
            "INSERT_BYTES would grow the 2-byte file past 256 MiB [x.itm]");
  // A loop that never ends on its own, growing the file each pass.
  EXPECT_EQ(failure("ab", "WHILE 1 BEGIN INSERT_BYTES 0 0x4000000 END"),
            "INSERT_BYTES would grow the 201326594-byte file past 256 MiB [x.itm]");
  // 1048576 matches of 300 bytes each would make 314572800 bytes.
  EXPECT_EQ(failure(std::string(size_t{1} << 20, 'a'),
                    "REPLACE_TEXTUALLY ~a~ ~" + std::string(300, 'b') + "~"),
            "REPLACE_TEXTUALLY would grow the 1048576-byte file past 256 MiB [x.itm]");
}

// The dot is not a wildcard and case counts. Matches are taken from the left without overlap, so
// "aaa" becomes "ba". An empty pattern matches before each byte and at the end.
TEST_F(TpPatchTest, ReplaceTextuallyIsLiteral) {
  EXPECT_EQ(patched("a.b axb", "REPLACE_TEXTUALLY ~a.b~ ~x~"), "x axb");
  EXPECT_EQ(patched("Ab ab", "REPLACE_TEXTUALLY ~ab~ ~x~"), "Ab x");
  EXPECT_EQ(patched("aaa", "REPLACE_TEXTUALLY ~aa~ ~b~"), "ba");
  EXPECT_EQ(patched("ab", "REPLACE_TEXTUALLY ~~ ~-~"), "-a-b-");
}

// In the replacement, \0 is the matched text and a doubled backslash gives one. A backslash before
// another letter is kept, so \q and \n stay two characters each. Group 1 is an error because a
// literal pattern has no groups.
TEST_F(TpPatchTest, ReplacementTemplates) {
  EXPECT_EQ(patched("xaby", R"(REPLACE_TEXTUALLY ~ab~ ~[\0]~)"), "x[ab]y");
  EXPECT_EQ(patched("ab", R"(REPLACE_TEXTUALLY ~ab~ ~\\\q\n~)"), R"(\\q\n)");
  EXPECT_THAT(failure("ab", R"(REPLACE_TEXTUALLY ~ab~ ~x\~)"), HasSubstr("ends in a single backslash"));
  EXPECT_THAT(failure("ab", R"(REPLACE_TEXTUALLY ~ab~ ~\1~)"), HasSubstr("refers to group 1"));
  // A template that no occurrence uses is never expanded.
  EXPECT_EQ(patched("cd", R"(REPLACE_TEXTUALLY ~ab~ ~\1~)"), "cd");
}

// Variables and predefined names are both replaced here, unlike in WRITE_EVALUATED_ASCII, and a
// variable that is not set stays as written.
TEST_F(TpPatchTest, ReplaceTextuallySubstitutesItsReplacement) {
  set_var("x", "five");
  EXPECT_EQ(patched("[a]", "REPLACE_TEXTUALLY ~a~ ~%x% NAME1 %unset%~"), "[five 8 %unset%]");
}

// A text already in the table gives its index and a new one is added at 2. Saying it again finds
// the pending string, so still only one is pending. @7 goes through its translation "zero" to
// index 0.
TEST_F(TpPatchTest, SayWritesTheStringIndex) {
  EXPECT_EQ(patched(std::string(8, '\0'), "SAY 4 ~one~"), bytes({0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(patched(std::string(4, '\0'), "SAY 0 ~a new text~"), bytes({2, 0, 0, 0}));
  EXPECT_EQ(patched(std::string(4, '\0'), "SAY 0 ~a new text~"), bytes({2, 0, 0, 0}));
  EXPECT_EQ(dc::state().pending_strings.size(), 1u);
  dc::add_translations({{7, LiteralString{LiteralText{"zero", "", "zero", ""}}}});
  EXPECT_EQ(patched(std::string(4, 'x'), "SAY 0 @7"), bytes({0, 0, 0, 0}));
}

// The exception carries only "resolve"; the details are on the console, with the kind of patch in
// the second line.
TEST_F(TpPatchTest, SayWithoutTranslationFails) {
  EXPECT_EQ(failure(std::string(4, '\0'), "SAY 0 @5"), "resolve");
  EXPECT_EQ(console_, "ERROR: No translation provided for @5\nERROR: cannot resolve SAY patch\n");
  EXPECT_EQ(failure("a", "REPLACE ~a~ @5"), "resolve");
  EXPECT_EQ(console_, "ERROR: No translation provided for @5\nERROR: cannot resolve REPLACE patch\n");
}

// The index is written as decimal text at each match, so the length can change. #12 names an index
// directly, while ~one~ is looked up and gives 1.
TEST_F(TpPatchTest, ReplaceWritesTheIndexInDecimal) {
  EXPECT_EQ(patched("say foo, foo.", "REPLACE ~foo~ #12"), "say 12, 12.");
  EXPECT_EQ(patched("say foo", "REPLACE ~foo~ ~one~"), "say 1");
}

// Values are signed 32-bit numbers, so 0xFFFFFFFF is stored as "-1", and twice that is -2.
TEST_F(TpPatchTest, SetStoresTheValueInSignedDecimal) {
  patched("", "SET x = 0xFFFFFFFF SET y = ~%x%~ * 2");
  EXPECT_EQ(var("x"), "-1");
  EXPECT_EQ(var("y"), "-2");
}

class BcsBlockTest : public TpPatchTest {
 protected:
  std::string file(const std::string& name, const std::string& text) {
    dir_.write(name, text);
    return dir_.file(name);
  }
  test::TempDir dir_;
};

// The first line and the closing SC are cut along with the newline before that SC, so a block has
// no newline at its end. With CRLF lines the carriage return before it remains. A text of one
// line, or one that does not start like a script, throws.
TEST(BcsBlockText, CutsTheScriptLines) {
  EXPECT_EQ(bcs_block_text(""), "");
  EXPECT_EQ(bcs_block_text("SC\nSC\n"), "");
  EXPECT_EQ(bcs_block_text("SC\nCR\nCO\nCS\nSC\n"), "CR\nCO\nCS");
  EXPECT_EQ(bcs_block_text("SC\r\nCR\r\nSC\r\n"), "CR\r");
  EXPECT_EQ(bcs_block_text("SC\nCR\nSC"), "CR");
  EXPECT_EQ(bcs_block_text("S\nX"), "");
  testing::internal::CaptureStdout();
  EXPECT_THROW(bcs_block_text("SC SC"), Failure);
  EXPECT_THROW(bcs_block_text("abc\ndef"), Failure);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: not a BCS script\nERROR: not a BCS script\n");
}

// The old block becomes "CR\nA\nRC" and replaces at both places, leaving the C block alone. The
// new block is a template: its \0 puts the whole old block back in after the B.
TEST_F(BcsBlockTest, ReplacesTheOldBlockByTheNew) {
  const std::string old_file = file("old.bcs", "SC\nCR\nA\nRC\nSC\n");
  const std::string new_file = file("new.bcs", "SC\nCR\nB\\0\nRC\nSC\n");
  const std::string script = "SC\nCR\nA\nRC\nCR\nC\nRC\nCR\nA\nRC\nSC\n";
  EXPECT_EQ(patched(script, "REPLACE_BCS_BLOCK ~" + old_file + "~ ~" + new_file + "~"),
            "SC\nCR\nBCR\nA\nRC\nRC\nCR\nC\nRC\nCR\nBCR\nA\nRC\nRC\nSC\n");
}

// A block that is not found is a warning and not a failure, and the script comes back unchanged.
TEST_F(BcsBlockTest, MissingBlockWarnsAndKeepsTheScript) {
  const std::string old_file = file("old.bcs", "SC\nCR\nZ\nRC\nSC\n");
  const std::string empty_script = file("empty.bcs", "SC\nSC\n");
  const std::string new_file = file("new.bcs", "SC\nCR\nB\nRC\nSC\n");
  const std::string script = "SC\nCR\nA\nRC\nSC\n";
  EXPECT_EQ(patched(script, "R_B_B ~" + old_file + "~ ~" + new_file + "~"), script);
  EXPECT_EQ(console_, "WARNING: cannot find block matching [" + old_file + "]\n");
  // An empty old block would match between every two bytes: it is not found either.
  EXPECT_EQ(patched(script, "R_B_B ~" + empty_script + "~ ~" + new_file + "~"), script);
  EXPECT_EQ(console_, "WARNING: cannot find block matching [" + empty_script + "]\n");
}

// Here the files are used whole, without cutting SC lines. The first is a regular expression with
// \( \) groups, and \1 in the second inserts the group: A12 gives B1212.
TEST_F(BcsBlockTest, RegexpFormReplacesEveryMatch) {
  const std::string pattern = file("old.txt", "A\\([0-9]+\\)");
  const std::string replacement = file("new.txt", "B\\1\\1");
  EXPECT_EQ(patched("A12 x A3", "R_B_B_RE ~" + pattern + "~ ~" + replacement + "~"), "B1212 x B33");
  EXPECT_EQ(patched("none", "R_B_B_RE ~" + pattern + "~ ~" + replacement + "~"), "none");
  EXPECT_EQ(console_, "WARNING: cannot find block matching [" + pattern + "]\n");
}

// Applying the patch a second time finds the new text in place and only warns. A script that fits
// neither the old nor the new text fails, with the number of bad chunks on the console.
TEST_F(BcsBlockTest, ApplyBcsPatchAppliesTheHunks) {
  const std::string old_text = "IF\n  True()\nTHEN\n  RESPONSE #100\n    Wait(1)\nEND\n";
  const std::string new_text = "IF\n  True()\nTHEN\n  RESPONSE #100\n    Wait(2)\nEND\n";
  create_patch(old_text, new_text, dir_.file("p.patch"), 2);
  const std::string patch = "APPLY_BCS_PATCH ~" + dir_.file("p.patch") + "~";
  EXPECT_EQ(patched(old_text, patch), new_text);
  EXPECT_EQ(console_, "");
  EXPECT_EQ(patched(new_text, patch), new_text);
  EXPECT_EQ(console_, "*** CHUNK ALREADY APPLIED:\nWARNING: 1 chunks in patch file " +
                          dir_.file("p.patch") + " already applied.\n");
  EXPECT_EQ(failure("IF\nFalse()\n", patch), "Cannot Apply Patch");
  EXPECT_EQ(console_, "!!! FAILED PATCH CHUNK:\nERROR: Cannot apply patch " + dir_.file("p.patch") +
                          " (1 bad chunks).\n");
}

// ---- Conditions ---------------------------------------------------------------------

struct ConditionCase {
  std::string conditions;
  std::string buffer;
  bool holds;
  std::string logged;  // the reason logged when it does not hold
};

// IF and UNLESS look for literal text: "x." is not found in "axb". When several conditions are
// given, one that fails is enough to skip the file, and its reason is logged.
TEST_F(TpPatchTest, ConditionsSkipWithTheirReason) {
  const std::vector<ConditionCase> cases = {
      {"IF ~x~", "axb", true, ""},
      {"IF ~x.~", "axb", false, "Not copying [src] to [dst] because it does NOT contain [x.]\n"},
      {"IF ~x~ UNLESS ~y~", "xy", false, "Not copying [src] to [dst] because it DOES contain [y]\n"},
      {"UNLESS ~y~", "x", true, ""},
      {"IF_SIZE_IS 3", "abc", true, ""},
      {"IF_SIZE_IS 2", "abc", false, "Not copying [src] to [dst] because size is 3, NOT 2\n"},
      {"IF_EVAL 1 = 2", "abc", false,
       "Not copying [src] to [dst] because condition evaluates to 0\n"},
      {"IF_EVAL ~%b%~ = 0x61", "abc", true, ""},
  };
  for (const ConditionCase& c : cases) {
    const CopySpec spec = spec_of("READ_BYTE 0 b " + c.conditions);
    // Sets %b% from the first byte before the conditions are evaluated; for "abc" that is 0x61.
    // The buffers must therefore have at least one byte.
    read_pass(c.buffer, spec.patches);
    // The log grows through the loop, so only the part added by this case is compared.
    const size_t logged_before = log_text().size();
    EXPECT_EQ(conditions_hold(c.buffer, spec.conditions, "src", "dst"), c.holds) << c.conditions;
    EXPECT_EQ(log_text().substr(logged_before), c.logged) << c.conditions;
  }
}

}  // namespace
}  // namespace orvex

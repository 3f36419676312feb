/*
 * Checks the functions that split, extend and rewrite the text of 2DA tables, each fed literal
 * text and compared with the exact text, number or error expected. The tests run from splitting
 * lines and items, through appending a line or a column, to reading numbers out of a table and
 * replacing one entry. Line endings are spelled out in both inputs and results because the
 * functions differ in them: some write CR LF, while setting an entry writes line feeds. The
 * failure tests look at two texts, the exception's message and what went to the console, which
 * need not be the same.
 */
#include "tp_2da.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util.h"
#include "util_output.h"

namespace orvex::tables {
namespace {

using testing::ElementsAre;
using testing::ThrowsMessage;

// Flushes before the capture ends, since text still held back by the console would otherwise be
// missing from the result.
std::string captured_stdout() {
  console_flush();
  return testing::internal::GetCapturedStdout();
}

// Pads to 20 characters but never cuts: the larger of 20 and the item's own length is used, so a
// 25-character item comes back unchanged.
std::string padded20(std::string_view item) {
  std::string s(item);
  s.resize(std::max<size_t>(20, s.size()), ' ');
  return s;
}

TEST(TableLines, RunsOfLineBreaksOfAnyKindSeparateLinesAndBlankLinesVanish) {
  // The run "\n\n\r" is a single separator although it mixes kinds, and blanks at the end of "x\t
  // y  " stay part of the line.
  EXPECT_THAT(split_lines("\r\n2DA V1.0\r\n\r\n0\rA B\n\n\rx\t y  "),
              ElementsAre("2DA V1.0", "0", "A B", "x\t y  "));
  EXPECT_THAT(split_lines(""), ElementsAre());
  EXPECT_THAT(split_lines("\r\n\n"), ElementsAre());
  // A line of blanks is a line (with no items).
  EXPECT_THAT(split_lines("a\r\n   \r\nb"), ElementsAre("a", "   ", "b"));
}

TEST(TableLines, RunsOfBlanksAndTabsSeparateItems) {
  // Blanks at either end produce no empty items.
  EXPECT_THAT(split_items(" \tA  B\t\tC \t"), ElementsAre("A", "B", "C"));
  EXPECT_THAT(split_items("   "), ElementsAre());
}

struct AppendCase {
  std::string table;
  std::string expected;
};

TEST(AppendedText, EveryRunOfLineBreaksBecomesOneCrLfAndTheLastLineIsEnded) {
  // Unlike split_lines, a leading run of breaks is kept as one CR LF, so that result starts with
  // an empty line. An empty table likewise gets a CR LF before the new line.
  const std::vector<AppendCase> cases = {
      {"2DA V1.0\r\nA B\r\n", "2DA V1.0\r\nA B\r\nNEW 1\r\n"},
      {"2DA V1.0\r\nA B", "2DA V1.0\r\nA B\r\nNEW 1\r\n"},  // no final break
      {"a\r\n\r\n\r\nb\r\n\r\n", "a\r\nb\r\nNEW 1\r\n"},    // blank lines
      {"a\nb\n", "a\r\nb\r\nNEW 1\r\n"},                    // LF only
      {"a\rb", "a\r\nb\r\nNEW 1\r\n"},                      // CR only
      {"a\n\rb\r\n\nc\r", "a\r\nb\r\nc\r\nNEW 1\r\n"},      // mixed
      {"a \t b\t\r\n", "a \t b\t\r\nNEW 1\r\n"},            // blanks kept
      {"\r\n\na\r\n", "\r\na\r\nNEW 1\r\n"},                // leading breaks
      {"", "\r\nNEW 1\r\n"},                                // empty or missing
  };
  // PrintToString shows the line breaks of the failing table as escapes, which tells the cases
  // apart.
  for (const AppendCase& c : cases)
    EXPECT_EQ(appended_text(c.table, "NEW 1"), c.expected) << testing::PrintToString(c.table);
}

TEST(AppendedText, TheNewTextIsWrittenAsGiven) {
  // Line feeds inside the new text are not turned into CR LF, and the closing CR LF is added even
  // after text that already ends in a break.
  EXPECT_EQ(appended_text("a\r\n", "x\ny\n\n"), "a\r\nx\ny\n\n\r\n");
}

TEST(ColumnAppended, EachLineGetsABlankAndItsValue) {
  // An empty value still gets its separating blank, giving "0 ", and the two blanks inside "A  B"
  // survive.
  EXPECT_EQ(with_column_appended({"2DA V1.0", "0", "A  B"}, {"x", "", "KIT"}),
            "2DA V1.0 x\r\n0 \r\nA  B KIT\r\n");
}

TEST(ColumnSet, ItemsArePaddedAndTheValueReplacesTheItemOrFollowsTheLast) {
  // Five characters over the column width, so this item is followed by no padding at all.
  std::string long_item(25, 'L');
  // Index 1 is the second item. "2DA V1.0" loses V1.0 to an empty value, which still fills 20
  // blanks, while "0" has no second item and gets the value added.
  EXPECT_EQ(with_column_set({"2DA V1.0", "0", "A\tB  C", "ROW 2 " + long_item},
                            {"", "", "NEWKIT", "1"}, 1),
            padded20("2DA") + padded20("") + "\r\n" +                          //
                padded20("0") + padded20("") + "\r\n" +                        //
                padded20("A") + padded20("NEWKIT") + padded20("C") + "\r\n" +  //
                padded20("ROW") + padded20("1") + long_item + "\r\n");
}

TEST(ColumnSet, ALineWithNoMoreThanTheIndexItemsGetsTheValueAfterItsLast) {
  // With index 2, "A B" has the value added as its third item and "A B C" has C replaced, so both
  // lines end up with three columns.
  EXPECT_EQ(with_column_set({"A B", "A B C"}, {"x", "y"}, 2),
            padded20("A") + padded20("B") + padded20("x") + "\r\n" + padded20("A") + padded20("B") +
                padded20("y") + "\r\n");
}

TEST(NextRowNumber, TheNumberAfterTheLastLineBreakThatADigitFollowsPlusOne) {
  EXPECT_EQ(next_row_number("2DA V1.0\r\n0\r\n   NAME\r\n0 A\r\n1 B\r\n", "T.2DA"), 2);
  EXPECT_EQ(next_row_number("2DA V1.0\r\n0\r\nNAME\r\n0 A\r\n41\tB", "T.2DA"), 42);
  // Lines that do not start with a digit do not count.
  EXPECT_EQ(next_row_number("x\n7 A\nRES B\n\n  9 C\n", "T.2DA"), 8);
  // A lone CR counts as a line break, and the number may end the text: 12 gives 13.
  EXPECT_EQ(next_row_number("x\r12", "T.2DA"), 13);
}

TEST(NextRowNumber, FailsWithItsMessageWithoutANumberedLine) {
  for (std::string table : {"", "12 first line only", "2DA V1.0\r\nA B\r\n", "x\r\n12abc y"}) {
    // Started anew for each table, because captured_stdout ends the capture and only one can be
    // active at a time.
    testing::internal::CaptureStdout();
    EXPECT_THAT([&] { next_row_number(table, "KITLIST.2DA"); },
                ThrowsMessage<Failure>("cannot find line numbers in KITLIST.2DA"));
    EXPECT_EQ(captured_stdout(), "ERROR: cannot find line numbers in KITLIST.2DA\n");
  }
}

TEST(ColumnCount, TheItemsOfTheSixthLineLessOne) {
  // The blank line does not count: the sixth line is R3's.
  EXPECT_EQ(column_count("2DA V1.0\r\n0\r\n\r\nA B C\r\nR1 1 2 3\r\nR2 1 2 3\r\nR3 1 2 3 4 5\r\n",
                         "WEAPPROF.2DA"),
            5);
  testing::internal::CaptureStdout();
  // Five lines followed by two breaks are still five lines, so there is no sixth to count.
  EXPECT_THAT([] { column_count("1\n2\n3\n4\n5\n\n", "WEAPPROF.2DA"); },
              ThrowsMessage<Failure>("cannot find col numbers in WEAPPROF.2DA"));
  EXPECT_EQ(captured_stdout(), "ERROR: cannot find col numbers in WEAPPROF.2DA\n");
}

// Its lines hold 2, 1, 2, 3 and 3 items, with an indented header, a blank line and a tabbed row,
// so the required item count decides which line is row 0.
const std::string kit_table =
    "2DA V1.0\r\n"
    "0\r\n"
    "    A  B\r\n"
    "X 1 2\r\n"
    "\r\n"
    "Y\t3\t4\r\n";

TEST(EntrySet, RowsWithFewerItemsThanRequiredAreNotCounted) {
  // Rows 0 and 1 of the counted ones are X and Y; the header lines have fewer than 3.
  EXPECT_EQ(with_entry_set(kit_table, 0, 1, 3, "v"),
            "2DA\tV1.0\t\n0\t\nA\tB\t\nX\tv\t2\t\nY\t3\t4\t\n");
  EXPECT_EQ(with_entry_set(kit_table, 1, 2, 3, "v"),
            "2DA\tV1.0\t\n0\t\nA\tB\t\nX\t1\t2\t\nY\t3\tv\t\n");
  // Required 2: the header line "A B" is row 1.
  EXPECT_EQ(with_entry_set(kit_table, 1, 0, 2, "Z"),
            "2DA\tV1.0\t\n0\t\nZ\tB\t\nX\t1\t2\t\nY\t3\t4\t\n");
}

TEST(EntrySet, TheWholeTextIsRebuiltWithTabsAndLineFeeds) {
  // The line of blanks has no items, so it is not counted when one is required, yet it leaves an
  // empty line in the result; "e f" is therefore row 2.
  EXPECT_EQ(with_entry_set("a  b\rc\td\n   \n\ne f", 2, 0, 1, "E"), "a\tb\t\nc\td\t\n\nE\tf\t\n");
  // With no items required, a line of blanks is a row too.
  EXPECT_EQ(with_entry_set("a\n  \nb", 2, 0, 0, "E"), "a\t\n\nE\t\n");
}

TEST(EntrySet, TooFewRowsFailsWithItsMessage) {
  testing::internal::CaptureStdout();
  // Only X and Y have three items, so row 2 is one past the end. The number printed is the row
  // index asked for.
  EXPECT_THAT([] { with_entry_set(kit_table, 2, 0, 3, "v"); },
              ThrowsMessage<Failure>("Cannot Set 2DA Entry"));
  EXPECT_EQ(captured_stdout(), "ERROR: Cannot find 2 rows with at least 3 columns.");
  testing::internal::CaptureStdout();
  // Empty text has no lines at all, so even row 0 with nothing required is not found.
  EXPECT_THAT([] { with_entry_set("", 0, 0, 0, "v"); },
              ThrowsMessage<Failure>("Cannot Set 2DA Entry"));
  EXPECT_EQ(captured_stdout(), "ERROR: Cannot find 0 rows with at least 0 columns.");
}

TEST(EntrySet, AColumnOutsideTheChosenRowFails) {
  // Row 1 is "Y 3 4", whose valid columns are 0 to 2; 3 is the first one past them.
  for (int32_t column : {3, -1, 1000}) {
    EXPECT_THAT([&] { with_entry_set(kit_table, 1, column, 3, "v"); },
                ThrowsMessage<Failure>(format(
                    "Cannot Set 2DA Entry: row 1 has 3 items, column %d requested", column)));
  }
}

}  // namespace
}  // namespace orvex::tables

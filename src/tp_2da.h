#pragma once
// The text of 2DA game tables as the table actions see it: lines are the pieces
// between runs of carriage returns and line feeds (so blank lines do not count),
// items the pieces of a line between runs of blanks and tabs. Each function here
// takes a table's text and gives the new text or a number read from it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::tables {

std::vector<std::string_view> split_lines(std::string_view text);
std::vector<std::string_view> split_items(std::string_view line);

// APPEND: the old text with every run of line breaks made one CR LF and its last
// line ended, then the new text and CR LF.
std::string appended_text(std::string_view table, std::string_view text);

// APPEND_COL: every line followed by a blank, its value and CR LF. There must be one
// value per line.
std::string with_column_appended(const std::vector<std::string_view>& lines,
                                 const std::vector<std::string>& values);

// The column setting of ADD_KIT: every line rewritten as its items padded to 20
// characters, the item at `column` replaced by the line's value (or the value added
// after the last item when the line is shorter), then CR LF. One value per line.
std::string with_column_set(const std::vector<std::string_view>& lines,
                            const std::vector<std::string>& values, size_t column);

// The number after the last line break that a digit follows, plus 1. Prints
// "ERROR: cannot find line numbers in %s\n" (console and log) and fails when there
// is none.
int32_t next_row_number(std::string_view table, const std::string& name);

// The number of items on the sixth line, minus 1. Prints "ERROR: cannot find col
// numbers in %s\n" (console and log) and fails when there is no sixth line.
int32_t column_count(std::string_view table, const std::string& name);

// SET_2DA_ENTRY on a table's text: among the lines with at least `required` items,
// counted from 0, line `row` gets item `column` replaced by the value, and the whole
// text is rebuilt with every item followed by a tab and every line by a line feed.
// Fails, changing nothing, when there are not enough such lines (after printing
// "ERROR: Cannot find %d rows with at least %d columns.") or when the chosen line
// has no item `column`.
std::string with_entry_set(std::string_view table, int32_t row, int32_t column, int32_t required,
                           std::string_view value);

// ---- The later language's table patches ----
// Rows are counted as SET_2DA_ENTRY counts them: among the lines with at least
// `required` items (every line when `required` is 0 or less), from 0.

// The number of such rows.
int32_t count_rows(std::string_view table, int32_t required);
// The number of columns: the most items any line has.
int32_t count_columns(std::string_view table);

// The lines that are rows, in order (views into the table).
std::vector<std::string_view> rows(std::string_view table, int32_t required);
// Item `column` of a row's line; fails naming `patch` when there is none.
std::string_view item_of(std::string_view line, int32_t row, int32_t column, const char* patch);
// Item `column` of row `row`; fails naming `patch` when there is none.
std::string_view entry(std::string_view table, int32_t row, int32_t column, int32_t required,
                       const char* patch);

struct EntrySet {
  int32_t row = 0;
  int32_t column = 0;
  std::string value;
};
// Every set applied (a later one on the same entry wins), the text rebuilt as
// SET_2DA_ENTRY rebuilds it. Fails, changing nothing, when a row or an entry is
// missing.
std::string with_entries_set(std::string_view table, int32_t required,
                             const std::vector<EntrySet>& sets);

// The line inserted as a new line before row `row` (after the last row when `row`
// is their number), ended by the table's line break; the other bytes kept.
std::string with_row_inserted(std::string_view table, int32_t row, int32_t required,
                              std::string_view line);
// The table without the line of row `row` and its line break.
std::string with_row_removed(std::string_view table, int32_t row, int32_t required);

// The table with its columns aligned: every line its items, each but the last
// padded with blanks to the width of its column's widest item plus one, the line
// ended by CR LF. A 2DA's signature and default lines ("2DA V1.0", "*") keep their
// items one blank apart; its third line, the column names, starts one column to the
// right when it has fewer items than the widest row, so that every name stands over
// its column. Fails when the text would be longer than max_size.
std::string pretty_printed(std::string_view table, size_t max_size);

}  // namespace orvex::tables

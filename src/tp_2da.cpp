/*
 * Reads and rewrites 2DA tables held as plain text, keeping no state between calls. A table is cut
 * into lines and items that are views into the caller's text, so that text must outlive them, and
 * the edited table is built as a new string. Because the views keep their place in the table, a
 * row found by rows() can be turned back into a byte offset, which the row insertion and removal
 * use to leave the other bytes alone. Bad rows, columns or counts end in a Failure before a new
 * text is returned, and the caller's table is never written to.
 */
#include "tp_2da.h"

#include <algorithm>

#include "latin1.h"
#include "util.h"
#include "util_output.h"
#include "var.h"

namespace orvex::tables {

namespace {

bool is_line_break(char c) { return c == '\r' || c == '\n'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_separator(char c) { return is_blank(c) || is_line_break(c); }

// Calls take(piece) for every non-empty piece of text between runs of separators.
template <class IsSeparator, class Take>
void for_each_piece(std::string_view text, IsSeparator is_separator, Take take) {
  // In this body is_separator is the parameter, which hides the function of the same name above.
  // It lets one loop cut text into lines or lines into items.
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_separator(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !is_separator(text[i])) ++i;
    // The piece is empty only when the text ends in separators, so "a b " yields "a" and "b" and
    // no third piece.
    if (i > start) take(text.substr(start, i - start));
  }
}

// Items of a line into `items`, which keeps its capacity from line to line.
void split_items_into(std::string_view line, std::vector<std::string_view>& items) {
  items.clear();
  for_each_piece(line, is_blank, [&](std::string_view item) { items.push_back(item); });
}

// Values are matched to lines by index alone, so both column writers call this before they read
// values[i]; a shorter list would otherwise be read past its end.
void check_one_value_per_line(const std::vector<std::string_view>& lines,
                              const std::vector<std::string>& values) {
  if (lines.size() != values.size())
    throw Failure(format("%zu lines but %zu values", lines.size(), values.size()));
}

constexpr size_t column_width = 20;

void append_padded(std::string& out, std::string_view item) {
  out += item;
  if (item.size() < column_width) out.append(column_width - item.size(), ' ');
}

// The first item of text (up to a blank or a line break) as a TP2 integer.
std::optional<int32_t> leading_number(std::string_view text) {
  size_t end = 0;
  while (end < text.size() && !is_blank(text[end]) && !is_line_break(text[end])) ++end;
  return parse_tp_integer(text.substr(0, end));
}

}  // namespace

// The views point into `text` and hold no copy. Their data pointers are also relied on as
// positions, by position_in and with_entries_set.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for_each_piece(text, is_line_break, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

std::vector<std::string_view> split_items(std::string_view line) {
  std::vector<std::string_view> items;
  split_items_into(line, items);
  return items;
}

std::string appended_text(std::string_view table, std::string_view text) {
  std::string out;
  // The four extra bytes are for the two CR LF pairs added below; lone line feeds that grow to CR
  // LF may still make the string grow.
  out.reserve(table.size() + text.size() + 4);
  size_t i = 0;
  while (i < table.size()) {
    if (is_line_break(table[i])) {
      while (i < table.size() && is_line_break(table[i])) ++i;
      out += "\r\n";
    } else {
      size_t start = i;
      while (i < table.size() && !is_line_break(table[i])) ++i;
      out.append(table.substr(start, i - start));
    }
  }
  // The CR LF that ends the old text joins a break that already ends it.
  if (!out.ends_with("\r\n")) out += "\r\n";
  out += text;
  out += "\r\n";
  return out;
}

std::string with_column_appended(const std::vector<std::string_view>& lines,
                                 const std::vector<std::string>& values) {
  check_one_value_per_line(lines, values);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    out += ' ';
    out += values[i];
    out += "\r\n";
  }
  return out;
}

std::string with_column_set(const std::vector<std::string_view>& lines,
                            const std::vector<std::string>& values, size_t column) {
  check_one_value_per_line(lines, values);
  std::string out;
  std::vector<std::string_view> items;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The items mix views into the table with views of values[i]; both outlive the loop pass, so
    // nothing is copied until append_padded.
    split_items_into(lines[i], items);
    if (items.size() <= column)
      items.push_back(values[i]);
    else
      items[column] = values[i];
    for (std::string_view item : items) append_padded(out, item);
    out += "\r\n";
  }
  return out;
}

int32_t next_row_number(std::string_view table, const std::string& name) {
  // The scan runs from the end and stops at index 1, since a digit needs a line break before it; a
  // number on a first line with no break above it is therefore not found. A text ending in "\r\n12
  // abc" gives 13.
  for (size_t i = table.size(); i-- > 1;) {
    if (!is_ascii_digit(table[i]) || !is_line_break(table[i - 1])) continue;
    // The addition is done unsigned, so the largest int32_t wraps to the smallest instead of
    // overflowing a signed value.
    if (std::optional<int32_t> n = leading_number(table.substr(i)))
      return static_cast<int32_t>(static_cast<uint32_t>(*n) + 1u);
    // Only the last line that starts with a digit is tried: if its first item is not a number, the
    // search ends in the error below and does not go on to earlier lines.
    break;
  }
  log_and_print("ERROR: cannot find line numbers in %s\n", name.c_str());
  throw Failure(format("cannot find line numbers in %s", name.c_str()));
}

int32_t column_count(std::string_view table, const std::string& name) {
  std::vector<std::string_view> lines = split_lines(table);
  if (lines.size() < 6) {
    log_and_print("ERROR: cannot find col numbers in %s\n", name.c_str());
    throw Failure(format("cannot find col numbers in %s", name.c_str()));
  }
  // Index 5 is the sixth line that is not empty. Seven items on it give 6.
  return static_cast<int32_t>(split_items(lines[5]).size()) - 1;
}

std::string with_entry_set(std::string_view table, int32_t row, int32_t column, int32_t required,
                           std::string_view value) {
  // Every item of the new text is followed by a tab and every line by a line feed,
  // and every item has a byte: the text is at most twice as long as the table, plus
  // the value and the last line's feed.
  std::string out(table.size() * 2 + value.size() + 2, '\0');
  // The text is written through this raw cursor, so `out` must not be resized before the end.
  // copy_item captures the cursor by reference and moves it on.
  char* o = out.data();
  const char* p = table.data();
  const char* const end = p + table.size();
  auto copy_item = [&o](const char* from, const char* to) {
    o = std::copy(from, to, o);
    *o++ = '\t';
  };
  // Counts only the lines with enough items. With `required` 3 and lines of 1, 3 and 3 items, row
  // 0 is the second line and row 1 the third.
  int64_t counted = 0;
  bool set = false;
  while (p < end) {
    if (is_line_break(*p)) {
      ++p;
      continue;
    }
    const char* line = p;
    // Remembers where this line's output begins: its item count is known only after it has been
    // copied, so the chosen line is rewound to here and written over.
    char* line_out = o;
    int64_t items = 0;
    while (p < end && !is_line_break(*p)) {
      if (is_blank(*p)) {
        ++p;
        continue;
      }
      const char* item = p;
      while (p < end && !is_separator(*p)) ++p;
      copy_item(item, p);
      ++items;
    }
    *o++ = '\n';
    // The order of the tests matters: counted goes up only for a line with enough items, and no
    // longer once the entry is set. A negative row matches no line and ends in the error after the
    // loop.
    if (set || items < required || counted++ != row) continue;
    if (column < 0 || column >= items)
      throw Failure(format("Cannot Set 2DA Entry: row %d has %lld items, column %d requested", row,
                           static_cast<long long>(items), column));
    // The chosen line is written again with its item replaced.
    o = line_out;
    int64_t i = 0;
    for_each_piece(std::string_view(line, static_cast<size_t>(p - line)), is_blank,
                   [&](std::string_view item) {
                     std::string_view written = i++ == column ? value : item;
                     copy_item(written.data(), written.data() + written.size());
                   });
    *o++ = '\n';
    set = true;
  }
  if (!set) {
    log_and_print("ERROR: Cannot find %d rows with at least %d columns.", row, required);
    throw Failure("Cannot Set 2DA Entry");
  }
  // Cuts off the unused tail of the buffer, including bytes left by the first copy of the chosen
  // line when the new value is shorter.
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

// ---- The later language's table patches ----

namespace {

size_t item_count(std::string_view line) {
  size_t n = 0;
  for_each_piece(line, is_blank, [&](std::string_view) { ++n; });
  return n;
}

bool is_row(std::string_view line, int32_t required) {
  // The first test also keeps a negative `required` from the cast to size_t, where it would become
  // a huge number that no line reaches.
  return required <= 0 || item_count(line) >= static_cast<size_t>(required);
}

[[noreturn]] void no_row(const char* patch, int32_t row, int32_t required, size_t rows) {
  throw Failure(format("%s: there is no row %d among the %zu rows with at least %d items", patch,
                       row, rows, required));
}

// `line` must be a view into `table` itself; for a copy of the line the pointer difference would
// mean nothing.
size_t position_in(std::string_view table, std::string_view line) {
  return static_cast<size_t>(line.data() - table.data());
}

// The line break the table's lines end with: CR LF unless it has only line feeds.
std::string_view line_break_of(std::string_view table) {
  // One CR LF anywhere is enough to choose CR LF in a mixed table, and a table without any line
  // feed gets it too.
  if (table.find("\r\n") == std::string_view::npos && table.find('\n') != std::string_view::npos)
    return "\n";
  return "\r\n";
}

// Returns the view by value, so it stays good after a temporary `rows` vector is gone, as long as
// the table's text lives. entry and with_row_removed depend on this.
std::string_view row_line(const std::vector<std::string_view>& rows, int32_t row,
                          int32_t required, const char* patch) {
  if (row < 0 || static_cast<size_t>(row) >= rows.size()) no_row(patch, row, required, rows.size());
  return rows[static_cast<size_t>(row)];
}

void append_line_items(std::string& out, const std::vector<std::string_view>& items) {
  for (std::string_view item : items) {
    out += item;
    out += '\t';
  }
  out += '\n';
}

bool is_2da_signature(const std::vector<std::string_view>& items) {
  return !items.empty() && upcase(std::string(items[0])) == "2DA";
}

}  // namespace

int32_t count_rows(std::string_view table, int32_t required) {
  int32_t n = 0;
  for (std::string_view line : split_lines(table))
    if (is_row(line, required)) ++n;
  return n;
}

int32_t count_columns(std::string_view table) {
  size_t most = 0;
  for (std::string_view line : split_lines(table)) most = std::max(most, item_count(line));
  return static_cast<int32_t>(most);
}

std::vector<std::string_view> rows(std::string_view table, int32_t required) {
  std::vector<std::string_view> out;
  for (std::string_view line : split_lines(table))
    if (is_row(line, required)) out.push_back(line);
  return out;
}

// `row` serves only the error message; the item is looked up in `line` alone.
std::string_view item_of(std::string_view line, int32_t row, int32_t column, const char* patch) {
  std::vector<std::string_view> items = split_items(line);
  if (column < 0 || static_cast<size_t>(column) >= items.size())
    throw Failure(format("%s: row %d has %zu items, none at column %d", patch, row, items.size(),
                         column));
  return items[static_cast<size_t>(column)];
}

std::string_view entry(std::string_view table, int32_t row, int32_t column, int32_t required,
                       const char* patch) {
  return item_of(row_line(rows(table, required), row, required, patch), row, column, patch);
}

std::string with_entries_set(std::string_view table, int32_t required,
                             const std::vector<EntrySet>& sets) {
  // Without sets the text comes back byte for byte, not rebuilt with tabs and line feeds.
  if (sets.empty()) return std::string(table);
  const char* patch = "SET_2DA_ENTRIES_NOW";
  const std::vector<std::string_view> found = rows(table, required);
  // Checks every set against the original lines before anything is built, so the unchecked
  // indexing below stays in range.
  for (const EntrySet& set : sets) item_of(row_line(found, set.row, required, patch), set.row, set.column, patch);
  // Groups the sets by row in their given order, which is what makes the later of two sets on one
  // entry win.
  std::vector<std::vector<const EntrySet*>> by_row(found.size());
  for (const EntrySet& set : sets) by_row[static_cast<size_t>(set.row)].push_back(&set);
  std::string out;
  out.reserve(table.size() * 2);
  std::vector<std::string_view> items;
  size_t row = 0;
  for (std::string_view line : split_lines(table)) {
    split_items_into(line, items);
    // Rows are recognised by address, not by content, so equal lines are not confused. Both passes
    // split the same text in the same order, so a single cursor into `found` is enough.
    if (row < found.size() && line.data() == found[row].data()) {
      for (const EntrySet* set : by_row[row]) items[static_cast<size_t>(set->column)] = set->value;
      ++row;
    }
    append_line_items(out, items);
  }
  return out;
}

std::string with_row_inserted(std::string_view table, int32_t row, int32_t required,
                              std::string_view line) {
  const std::vector<std::string_view> found = rows(table, required);
  if (row < 0 || static_cast<size_t>(row) > found.size())
    no_row("INSERT_2DA_ROW", row, required, found.size());
  const std::string_view brk = line_break_of(table);
  std::string out;
  out.reserve(table.size() + line.size() + 4);
  if (static_cast<size_t>(row) < found.size()) {
    const size_t at = position_in(table, found[static_cast<size_t>(row)]);
    out.append(table.substr(0, at)).append(line).append(brk).append(table.substr(at));
  } else if (found.empty()) {
    out.append(table);
    if (!table.empty() && !is_line_break(table.back())) out.append(brk);
    out.append(line).append(brk);
  } else {
    // The new line goes straight after the last row's text and takes over the break that followed
    // it; shorter lines below stay below. Inserting "x y" as row 2 of "a b\nc d\n" cuts at byte 7
    // and gives "a b\nc d\nx y\n".
    const size_t at = position_in(table, found.back()) + found.back().size();
    out.append(table.substr(0, at)).append(brk).append(line).append(table.substr(at));
  }
  return out;
}

std::string with_row_removed(std::string_view table, int32_t row, int32_t required) {
  const std::string_view line = row_line(rows(table, required), row, required, "REMOVE_2DA_ROW");
  const size_t start = position_in(table, line);
  size_t end = start + line.size();
  // Takes exactly one break: a CR LF pair as two bytes, otherwise one byte, and nothing when the
  // line ends the text. Removing row 1 of "a\r\nb\r\nc" drops bytes 3 to 5 and leaves "a\r\nc".
  if (table.substr(end).starts_with("\r\n"))
    end += 2;
  else if (end < table.size())
    ++end;
  std::string out(table.substr(0, start));
  out.append(table.substr(end));
  return out;
}

std::string pretty_printed(std::string_view table, size_t max_size) {
  const std::vector<std::string_view> lines = split_lines(table);
  std::vector<std::vector<std::string_view>> items(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) items[i] = split_items(lines[i]);
  // A 2DA's first two lines are not columns; its third may be the column names.
  const bool is_2da = !items.empty() && is_2da_signature(items[0]);
  const size_t first_row = is_2da ? std::min<size_t>(3, lines.size()) : 0;
  size_t widest_row = 0;
  for (size_t i = first_row; i < lines.size(); ++i) widest_row = std::max(widest_row, items[i].size());
  // With names "A B" over the row "r1 10 200", 2 items are fewer than 3, so A is lined up with 10
  // and B with 200, and the widths become 2, 2 and 3.
  const bool names_shifted = is_2da && lines.size() > 2 && items[2].size() < widest_row;
  auto first_column = [&](size_t line) -> size_t { return line == 2 && names_shifted ? 1 : 0; };
  std::vector<size_t> widths;
  // The signature and default lines are left out, so a long item there does not widen a column.
  for (size_t i = is_2da ? 2 : 0; i < lines.size(); ++i) {
    for (size_t k = 0; k < items[i].size(); ++k) {
      const size_t column = first_column(i) + k;
      if (widths.size() <= column) widths.resize(column + 1, 0);
      widths[column] = std::max(widths[column], items[i][k].size());
    }
  }
  // One long item pads every line of its column: the size is known before the text
  // is made.
  size_t size = 0;
  // The sum counts a blank after the last item too, which is not written, so it is an upper bound
  // and the reserve below suffices.
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t shift = first_column(i);
    size += 2 + (shift ? widths[0] + 1 : 0);
    for (size_t k = 0; k < items[i].size(); ++k)
      size += k + 1 < items[i].size() && !(is_2da && i < 2) ? widths[shift + k] + 1 : items[i][k].size() + 1;
  }
  if (size > max_size)
    throw Failure(format("PRETTY_PRINT_2DA would make the %zu-byte table %zu bytes long",
                         table.size(), size));
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string_view>& line = items[i];
    if (is_2da && i < 2) {
      for (size_t k = 0; k < line.size(); ++k) out.append(k ? " " : "").append(line[k]);
    } else {
      const size_t shift = first_column(i);
      // widths[0] exists here: a shift means some row has more items than the names line, hence at
      // least one.
      if (shift) out.append(widths[0] + 1, ' ');
      for (size_t k = 0; k < line.size(); ++k) {
        out += line[k];
        // The width is the maximum over the column, so the subtraction cannot go below zero and at
        // least one blank follows the item.
        if (k + 1 < line.size()) out.append(widths[shift + k] + 1 - line[k].size(), ' ');
      }
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace orvex::tables

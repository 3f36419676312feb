#include "tp_2da.h"

#include <algorithm>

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
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_separator(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !is_separator(text[i])) ++i;
    if (i > start) take(text.substr(start, i - start));
  }
}

// Items of a line into `items`, which keeps its capacity from line to line.
void split_items_into(std::string_view line, std::vector<std::string_view>& items) {
  items.clear();
  for_each_piece(line, is_blank, [&](std::string_view item) { items.push_back(item); });
}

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
  for (size_t i = table.size(); i-- > 1;) {
    if (!is_ascii_digit(table[i]) || !is_line_break(table[i - 1])) continue;
    if (std::optional<int32_t> n = leading_number(table.substr(i)))
      return static_cast<int32_t>(static_cast<uint32_t>(*n) + 1u);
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
  return static_cast<int32_t>(split_items(lines[5]).size()) - 1;
}

std::string with_entry_set(std::string_view table, int32_t row, int32_t column, int32_t required,
                           std::string_view value) {
  // Every item of the new text is followed by a tab and every line by a line feed,
  // and every item has a byte: the text is at most twice as long as the table, plus
  // the value and the last line's feed.
  std::string out(table.size() * 2 + value.size() + 2, '\0');
  char* o = out.data();
  const char* p = table.data();
  const char* const end = p + table.size();
  auto copy_item = [&o](const char* from, const char* to) {
    o = std::copy(from, to, o);
    *o++ = '\t';
  };
  int64_t counted = 0;
  bool set = false;
  while (p < end) {
    if (is_line_break(*p)) {
      ++p;
      continue;
    }
    const char* line = p;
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
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

}  // namespace orvex::tables

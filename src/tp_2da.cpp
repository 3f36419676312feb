#include "tp_2da.h"

#include "util.h"
#include "var.h"

namespace orvex::tables {

namespace {

bool is_line_break(char c) { return c == '\r' || c == '\n'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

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
  std::string out;
  out.reserve(table.size() + value.size() + 64);
  std::vector<std::string_view> items;
  int64_t counted = 0;
  bool set = false;
  for_each_piece(table, is_line_break, [&](std::string_view line) {
    split_items_into(line, items);
    if (!set && static_cast<int64_t>(items.size()) >= required) {
      if (counted == row) {
        if (column < 0 || static_cast<size_t>(column) >= items.size())
          throw Failure(format("Cannot Set 2DA Entry: row %d has %zu items, column %d requested",
                               row, items.size(), column));
        items[static_cast<size_t>(column)] = value;
        set = true;
      }
      ++counted;
    }
    for (std::string_view item : items) {
      out += item;
      out += '\t';
    }
    out += '\n';
  });
  if (!set) {
    log_and_print("ERROR: Cannot find %d rows with at least %d columns.", row, required);
    throw Failure("Cannot Set 2DA Entry");
  }
  return out;
}

}  // namespace orvex::tables

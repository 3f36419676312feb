// Fuzz target for the rows of 2DA tables as the later language's table patches see
// them: the first four input bytes choose a row, a column, the required items and a
// limit, the rest is the table. Counting, reading, setting, inserting, removing and
// aligning either work or fail with a Failure; what they build keeps its promises: an
// inserted line is there once more, a removed row is gone, an aligned table is its
// items in CR LF lines and never longer than the limit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tp_2da.h"
#include "util.h"

namespace {

size_t count_of(std::string_view text, std::string_view piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The items of every line, in order: what alignment must keep.
std::vector<std::string_view> all_items(std::string_view text) {
  std::vector<std::string_view> items;
  for (std::string_view line : orvex::tables::split_lines(text))
    for (std::string_view item : orvex::tables::split_items(line)) items.push_back(item);
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  using namespace orvex::tables;
  const std::string_view table(reinterpret_cast<const char*>(data) + 4, size - 4);
  const int32_t row = data[0] % 32 - 1;
  const int32_t column = data[1] % 16 - 1;
  const int32_t required = data[2] % 8;
  const size_t limit = size_t{data[3]} * 64;

  const int32_t rows_found = count_rows(table, required);
  if (rows_found != static_cast<int32_t>(rows(table, required).size())) std::abort();
  if (count_columns(table) < 0) std::abort();
  try {
    std::string_view item = entry(table, row, column, required, "READ_2DA_ENTRY");
    if (item.empty() || table.find(item) == std::string_view::npos) std::abort();
  } catch (const orvex::Failure&) {
  }
  try {
    std::string set = with_entries_set(table, required, {{row, column, "V1"}, {row, column, "V2"}});
    if (set.find("V2") == std::string::npos) std::abort();
  } catch (const orvex::Failure&) {
  }
  try {
    const std::string line = "NEWROW 1";
    std::string inserted = with_row_inserted(table, row, required, line);
    if (count_of(inserted, line) != count_of(table, line) + 1) std::abort();
  } catch (const orvex::Failure&) {
  }
  try {
    std::string removed = with_row_removed(table, row, required);
    if (removed.size() >= table.size() || count_rows(removed, required) != rows_found - 1) std::abort();
  } catch (const orvex::Failure&) {
  }
  try {
    std::string aligned = pretty_printed(table, limit);
    if (aligned.size() > limit || all_items(aligned) != all_items(table)) std::abort();
    if (!aligned.empty() && !aligned.ends_with("\r\n")) std::abort();
  } catch (const orvex::Failure&) {
  }
  return 0;
}

// Fuzz target for the 2DA table texts of the table actions: the first three input
// bytes are SET_2DA_ENTRY's row, column and required items, the rest is the table.
// Every function ends or fails with a Failure, and the texts it builds are made of
// the table's lines in the line ends it promises.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tp_2da.h"
#include "util.h"

namespace {
const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;

// Every carriage return is followed by a line feed and every line feed follows one.
bool only_crlf(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)quiet;
  if (size < 3) return 0;
  std::string_view table(reinterpret_cast<const char*>(data) + 3, size - 3);
  using namespace orvex::tables;
  std::string appended = appended_text(table, "NEW");
  if (!appended.ends_with("\r\nNEW\r\n") || !only_crlf(appended) ||
      appended.find("\r\n\r\n") != std::string::npos)
    std::abort();
  std::vector<std::string_view> lines = split_lines(table);
  std::vector<std::string> values(lines.size(), "v");
  if (!only_crlf(with_column_appended(lines, values))) std::abort();
  if (!only_crlf(with_column_set(lines, values, data[1] % 8))) std::abort();
  try {
    std::string set = with_entry_set(table, data[0] % 16, data[1] % 8, data[2] % 8, "v");
    if (set.find('\r') != std::string::npos) std::abort();
  } catch (const orvex::Failure&) {
  }
  try {
    next_row_number(table, "T.2DA");
  } catch (const orvex::Failure&) {
  }
  try {
    column_count(table, "T.2DA");
  } catch (const orvex::Failure&) {
  }
  return 0;
}

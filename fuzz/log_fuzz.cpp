// The installed-components log as the driver reads it at start-up: any file reads
// or fails with a Failure (which the driver turns into its warning and an empty log),
// and what reads is written out as Orvex.log again and reads back as the same
// components. A file name holding a tilde or a zero byte is left out of that check:
// the log's format cannot carry either.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dparser_tp2.h"
#include "fuzz_input.h"
#include "lexing.h"
#include "tp_log.h"
#include "util.h"

namespace {

// Parse reports go to the console.
const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;

const orvex::fuzz::MemoryFile& log_file() {
  static const orvex::fuzz::MemoryFile file("log_fuzz");
  return file;
}

std::vector<orvex::LogEntry> read_log(std::string_view text) {
  log_file().set(text);
  return orvex::log_entries(orvex::parse_file(log_file().path(), "parsing .log files",
                                              orvex::dparser::parse_log_text));
}

bool same_components(const std::vector<orvex::LogEntry>& a, const std::vector<orvex::LogEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].tp2_file != b[i].tp2_file || a[i].language != b[i].language ||
        a[i].component != b[i].component)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)quiet;
  std::vector<orvex::LogEntry> entries;
  try {
    entries = read_log(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const orvex::Failure&) {
    return 0;
  }
  for (const orvex::LogEntry& e : entries)
    if (e.tp2_file.find_first_of(std::string_view("~\0", 2)) != std::string::npos) return 0;
  if (!same_components(read_log(orvex::log_text(entries)), entries)) std::abort();
  return 0;
}

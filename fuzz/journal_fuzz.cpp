// Fuzz target for the installer's journal and the recovery it plans: a journal text
// and a log text (separated by a zero byte) either read or fail with the reader's
// failure; every record read writes back to the same line; the plan and the
// recovered log are made without crashing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dparser_tp2.h"
#include "fuzz_input.h"
#include "lexing.h"
#include "tp_journal.h"
#include "tp_log.h"
#include "util.h"

namespace orvex {
namespace {

std::vector<LogEntry> log_of(std::string_view text) {
  reset_contexts();
  push_context("fuzz.log");
  std::vector<LogEntry> entries;
  try {
    entries = log_entries(dparser::parse_log_text(text));
  } catch (const Failure&) {
  }
  reset_contexts();
  return entries;
}

void check_round_trip(const journal::Record& record) {
  std::string text = std::string(journal::header) + "\n" + journal::record_line(record);
  journal::ReadJournal again = journal::read_journal(text);
  if (again.damaged || again.records.size() != 1 || !(again.records[0] == record)) __builtin_trap();
}

}  // namespace
}  // namespace orvex

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvex::fuzz::ZeroSeparatedParts parts(
      std::string_view(reinterpret_cast<const char*>(data), size));
  std::string_view journal_text = parts.next();
  std::string_view log_text = parts.next();
  try {
    orvex::journal::ReadJournal read = orvex::journal::read_journal(journal_text);
    for (const orvex::journal::Record& record : read.records) orvex::check_round_trip(record);
    orvex::journal::RecoveryPlan plan = orvex::journal::plan_recovery(read.records, log_text);
    orvex::log_text(orvex::journal::recovered_log(orvex::log_of(log_text), plan));
  } catch (const orvex::Failure&) {
  }
  return 0;
}

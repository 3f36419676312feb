// Fuzz target for the TLK reader: any input loads or fails with a Failure, and what
// loads writes back to a table that reads the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tlk.h"

namespace {
const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)quiet;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    orvex::TlkTable table = orvex::tlk::load_tlk("fuzz.tlk", bytes);
    if (orvex::tlk::load_tlk("again.tlk", orvex::tlk::marshal_tlk(table)) != table) std::abort();
    orvex::StringIndex index = orvex::tlk::build_string_index(table);
    orvex::TlkEntry first = table.entry(0);
    orvex::tlk::find_matching({first.text, first.sound, "", ""}, table, std::nullopt, index);
    orvex::tlk::display_entry_one_line(table, static_cast<orvex::Strref>(table.size()) - 1);
  } catch (const orvex::Failure&) {
  }
  return 0;
}

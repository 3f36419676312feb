// The field visitor of automatic TP2 generation on arbitrary contents of each file
// type: it writes only whole SAY lines (or the comment on an unknown area) and fails,
// if at all, with a Failure.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "automate.h"
#include "tlk.h"

namespace {
// Unreadable effect lists are reported on the console.
const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;

const char* const types[] = {"ARE", "CRE", "ITM", "SPL", "STO"};

const orvex::TlkTable& table() {
  static const orvex::TlkTable t = [] {
    orvex::TlkTable made;
    for (int i = 0; i < 300; ++i) made.push_back({7, i % 3 ? "" : "SND", 0, 0, std::to_string(i)});
    return made;
  }();
  return t;
}
}  // namespace

// The first byte picks the type, the minimum and whether there is a female table; the
// rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)quiet;
  if (size == 0) return 0;
  std::string_view type = types[data[0] % 5];
  int32_t minimum = data[0] / 5 - 10;
  std::string_view contents(reinterpret_cast<const char*>(data) + 1, size - 1);
  static const std::optional<orvex::TlkTable> female = table();
  static const std::optional<orvex::TlkTable> no_female;
  orvex::SayTables tables{table(), data[0] & 1 ? female : no_female, minimum};
  auto check = [](std::string_view line) {
    bool say = line.substr(0, 6) == "  SAY ";
    bool comment = line.substr(0, 5) == "  // ";
    if ((!say && !comment) || line.back() != '\n') __builtin_trap();
  };
  try {
    orvex::write_say_lines(type, contents, tables, check);
  } catch (const orvex::Failure&) {
  }
  return 0;
}

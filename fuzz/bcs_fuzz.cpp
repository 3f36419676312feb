// BCS text through the reader; what reads is written in both object forms, and the
// 13-number form must read back as the same script (when no string holds a quote,
// which the format cannot carry).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "bcs.h"
#include "bcsparser.h"
#include "lexing.h"
#include "util.h"

namespace {

bool has_quote(const orvex::ScriptObject& o) { return o.name.find('"') != std::string::npos; }

bool carries_quotes(const orvex::Script& s) {
  for (const auto& block : s.blocks) {
    for (const auto& t : block.triggers)
      if (t.str1.find('"') != std::string::npos || t.str2.find('"') != std::string::npos || has_quote(t.object))
        return true;
    for (const auto& r : block.responses)
      for (const auto& a : r.actions)
        if (a.str1.find('"') != std::string::npos || a.str2.find('"') != std::string::npos ||
            has_quote(a.actor) || has_quote(a.object1) || has_quote(a.object2))
          return true;
  }
  return false;
}

orvex::Script read(std::string_view text) {
  orvex::ContextScope context("FUZZ.BCS");
  return orvex::parse_bcs(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvex::Script script;
  try {
    script = read(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const orvex::Failure&) {
    return 0;
  }
  std::string twelve;
  orvex::write_bcs(orvex::ToBuffer{&twelve}, script, false);
  std::string thirteen;
  orvex::write_bcs(orvex::ToBuffer{&thirteen}, script, true);
  if (!carries_quotes(script) && !(read(thirteen) == script)) std::terminate();
  return 0;
}

// The effect readers on arbitrary bytes: the item and spell reader never fails and
// gives only whole 48-byte blocks inside the contents, in file order; the effect-file
// reader reads or fails with a Failure; every opcode has a name or fails as one.
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "eff_table.h"

namespace {
// The item reader reports unreadable contents on the console.
const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;

void name_of(int opcode) {
  try {
    if (orvex::effect_name(opcode).empty()) __builtin_trap();
  } catch (const orvex::Failure&) {
    if (opcode >= 0 && opcode < orvex::effect_name_count) __builtin_trap();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)quiet;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<orvex::EffectRecord> effects = orvex::read_item_effects(bytes);
  int64_t next = effects.empty() ? 0 : effects.front().offset;
  for (const orvex::EffectRecord& e : effects) {
    if (e.offset != next || e.offset < 0 || e.offset + 48 > static_cast<int64_t>(size))
      __builtin_trap();
    next += 48;
    name_of(e.opcode);
    name_of(e.param2);
  }
  try {
    orvex::EffectRecord e = orvex::read_eff_effect(bytes);
    name_of(e.opcode);
  } catch (const orvex::Failure&) {
  }
  return 0;
}

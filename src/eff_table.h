#pragma once
// Effects of items (ITM V1), spells (SPL V1) and effect files (EFF V2.0): the fixed
// table of effect names, the two effect readers and the listing of a resource's
// effects by name.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "load.h"
#include "util.h"
#include "util_files.h"

namespace orvex {

// One effect. Items and spells keep their effects in 48-byte blocks running to the
// end of the file; an effect file holds a single effect in its header.
struct EffectRecord {
  int opcode = 0;      // ITM/SPL: unsigned 16-bit at block offset 0; EFF: 32-bit at 16
  int target = 0;      // ITM/SPL: unsigned byte at block offset 2; EFF: 32-bit at 20
  int32_t param1 = 0;  // ITM/SPL: block offset 4; EFF: file offset 28
  int32_t param2 = 0;  // ITM/SPL: block offset 8; EFF: file offset 32
  int byte13 = 0;      // ITM/SPL: unsigned byte at block offset 13; EFF: 0
  int64_t offset = 0;  // ITM/SPL: file offset of the block; EFF: 0
  bool operator==(const EffectRecord&) const = default;
};

// Number of opcodes with a name: 0 to 319.
constexpr int effect_name_count = 320;

// The name of an opcode; an opcode outside 0 to 319 is a Failure.
const std::string& effect_name(int opcode);

// The effects of an ITM V1 or SPL V1 resource in file order. Never fails: contents it
// cannot read are reported on the console (two ERROR lines) and give no effects.
std::vector<EffectRecord> read_item_effects(std::string_view contents);

// The one effect of an EFF V2.0 resource; a Failure when the signature is wrong or
// the header is cut short.
EffectRecord read_eff_effect(std::string_view contents);

// Writes "[NAME] has effects:" and one line per effect of resource NAME.EXT (an ITM,
// SPL or EFF resource of the game) to out. A missing resource, an unreadable effect
// file and an opcode without a name are Failures; the lines before them stay written.
void list_effects(Game& game, const std::string& name, TextChannel& out);

}  // namespace orvex

// Fuzz target for the creature and area edits over any bytes: the first input byte
// picks the edit (an item added or replaced in a slot, items, known or memorised
// spells removed, a spell known or memorised, a proficiency, a map note), the rest is
// the file. Each edit fails with a Failure or gives a file whose size changed by
// whole entries; a file that an edit grows is read again by the next edit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tp_cre.h"
#include "util.h"

namespace {
const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;

constexpr const char* slots[] = {"INV", "WEAPON1", "SHIELD", "WEAPON", "QUIVER", "RING", "INV16", "CLOAK"};

std::string edited(unsigned pick, const std::string& file) {
  using namespace orvex::cre;
  switch (pick % 8) {
    case 0:
    case 1: {
      ItemToAdd item;
      item.item = "FUZZITM";
      item.slots = {slots[(pick >> 3) & 7]};
      item.equip = (pick & 0x40) != 0;
      item.two_handed = (pick & 0x80) != 0;
      item.replace = pick % 8 == 1;
      return with_item(file, item);
    }
    case 2: return without_items(file, (pick & 8) ? std::vector<std::string>{} : std::vector<std::string>{"SW1H01"});
    case 3: return with_known_spell(file, "SPWI113", (pick >> 3) & 7, SpellType::Wizard);
    case 4: return with_memorized_spell(file, "SPPR101", (pick >> 3) & 7, SpellType::Priest, 2);
    case 5: return without_memorized_spells(file, (pick & 8) ? std::vector<std::string>{} : std::vector<std::string>{"SPPR101"});
    case 6: return with_proficiency(file, 89 + ((pick >> 3) & 3), (pick >> 5) & 3);
    default: return with_map_note(file, 10, 20, (pick >> 3) & 7, 5);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)quiet;
  if (size < 1) return 0;
  std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    std::string out = edited(data[0], file);
    // Every edit adds or takes whole entries (4 bytes at least), the memorised copies
    // and a proficiency's replaced effects included.
    const size_t change = out.size() > file.size() ? out.size() - file.size() : file.size() - out.size();
    if (change % 4 != 0) std::abort();
    edited(data[0] + 1u, out);
  } catch (const orvex::Failure&) {
  }
  return 0;
}

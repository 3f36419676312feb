#pragma once
// The binary edits of creatures (CRE) and areas (ARE) that installer patches make:
// items given, replaced and taken away, spells known and memorised, weapon
// proficiencies, and the notes of an area's map. Each function takes the file's bytes
// and gives the new bytes. A section that grows or shrinks moves every section that
// lies after it, whatever order the sections lie in, and every index into it (the
// item slots into the items, the memorisation levels into the memorised spells) is
// kept pointing at the same entries. A file too short for its header, of a version
// these edits do not know, or whose sections lie outside it fails naming the fault,
// and nothing is changed.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::cre {

// The three lists of spells: the type field of known spells and memorisation levels.
enum class SpellType { Priest = 0, Wizard = 1, Innate = 2 };

// PRIEST, WIZARD or INNATE in any case; anything else fails.
SpellType spell_type(std::string_view text);

// The flags of a creature's item: NONE, IDENTIFIED, UNSTEALABLE, STOLEN and
// UNDROPPABLE in any case, joined with "&", or a number. An unknown name prints
// "Unknown flag %s.  Defaulting to 0 for flags.\n" (console and log) and counts 0.
uint32_t item_flags(std::string_view text);

struct ItemToAdd {
  std::string item;  // the resource name as written
  std::array<int32_t, 3> charges = {0, 0, 0};
  uint32_t flags = 0;
  // The slots tried in order (INV, WEAPON1, ...), as written; a group name (INV,
  // WEAPON, QUIVER, QITEM, RING) stands for its slots in their order.
  std::vector<std::string> slots;
  bool equip = false;       // a weapon becomes the creature's selected weapon
  bool two_handed = false;  // equipped, it leaves no hand for a shield
  bool replace = false;     // REPLACE_CRE_ITEM: the slot's item is taken away
};

// ADD_CRE_ITEM and REPLACE_CRE_ITEM (messages to console and log).
//
// ADD: the item goes into the first free slot of those named. When all are taken, the
// item of the first one moves to the first free inventory slot and the new item takes
// its place; with no free inventory slot either, nothing changes and a warning says
// so. REPLACE: the item of the first named slot (for a group, its first free slot,
// else its first) is taken away and the new item takes the slot. EQUIP in a weapon
// slot makes it the selected weapon; TWOHANDED then moves a shield to the inventory.
std::string with_item(std::string cre, const ItemToAdd& item);

// REMOVE_CRE_ITEM names (every entry of each name) and REMOVE_CRE_ITEMS (all: an
// empty list); the slots that held them become empty.
std::string without_items(std::string cre, const std::vector<std::string>& names);

// ADD_KNOWN_SPELL spell level type, level counted from 0; a spell already known at
// that level and type is not added again.
std::string with_known_spell(std::string cre, std::string_view spell, int32_t level,
                             SpellType type);
// REMOVE_KNOWN_SPELL names and REMOVE_KNOWN_SPELLS (all: an empty list).
std::string without_known_spells(std::string cre, const std::vector<std::string>& names);

// ADD_MEMORIZED_SPELL spell level type (count): count more memorised copies at the end
// of the level's list, the level's entry made when the creature has none.
std::string with_memorized_spell(std::string cre, std::string_view spell, int32_t level,
                                 SpellType type, int32_t count);
// REMOVE_MEMORIZED_SPELL names and REMOVE_MEMORIZED_SPELLS (all: an empty list).
std::string without_memorized_spells(std::string cre, const std::vector<std::string>& names);

// SET_BG2_PROFICIENCY proficiency stars: the creature's proficiency effects (opcode
// 233) for that proficiency are taken away and, for stars above 0, one is added.
std::string with_proficiency(std::string cre, int32_t proficiency, int32_t stars);

// The colours of map notes, in the order of the field's values (GRAY 0 ... LIGHT_GRAY
// 7), any case; anything else fails.
int32_t map_note_colour(std::string_view text);

// ADD_MAP_NOTE x y colour text: a note (its text a string-table index) at the end of
// the area's map notes. A note at the same place with the same text is not added
// again.
std::string with_map_note(std::string are, int32_t x, int32_t y, int32_t colour, int32_t strref);

}  // namespace orvex::cre

/*
 * Decodes the effects stored in item, spell and effect resources and prints them by name.
 * list_effects loads a resource, chooses a reader by its extension and writes a line for each
 * record. Item and spell contents are cut into fixed-size blocks, counted from the first block's
 * offset to the end of the file, while an effect file gives one record from its header. Opcodes
 * are not checked while reading, only when a name is looked up, so a record with an unnamed opcode
 * causes a Failure at printing. The table of names is the only lasting state and is never changed
 * once built.
 */
#include "eff_table.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tlk.h"
#include "util_bytes.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

namespace {

// The names of opcodes 0 to 319, in opcode order.
const std::array<std::string, effect_name_count>& effect_names() {
  // The position in the list is the opcode, so an entry added or dropped in the middle renames all
  // that follow. The compiler rejects too many entries but fills missing ones with empty strings.
  // The hexadecimal numbers help to check the place: Unknown (3D) is entry 61. Names are not
  // unique (THAC0 bonus is both 54 and 278), so a name cannot be turned back into an opcode.
  static const std::array<std::string, effect_name_count> names = {
      // 0 to 15
      "Bonus to AC", "Attacks per 2 round bonus", "Awaken", "Berserk", "Calm", "Charm creature",
      "Charisma bonus", "Set item color", "Set colorglow solid", "Set colorglow pulse",
      "Constitution bonus", "Cure poison", "Damage", "Death", "Defrost", "Dexterity bonus",
      // 16 to 31
      "Haste", "Current HP bonus", "Max HP bonus", "Intelligence bonus", "Invisibility",
      "Lore bonus", "Luck bonus", "Remove fear", "Panic", "Poison", "Remove curse",
      "Acid resistance bonus", "Cold resistance bonus", "Electricity resistance bonus",
      "Fire resistance bonus", "Magic damage resistance bonus",
      // 32 to 47
      "Raise dead", "Save vs death bonus", "Save vs wands bonus", "Save vs polymorph bonus",
      "Save vs breath bonus", "Save vs spell bonus", "Silence", "Sleep", "Slow", "Sparkle",
      "Bonus wizard spells", "Stone to flesh", "Strength bonus", "Stun", "Unstun", "Visible",
      // 48 to 63
      "Vocalize", "Wisdom bonus", "Character color 1", "Character color 2", "Character color 3",
      "Animation change", "THAC0 bonus", "Slay", "Reverse alignment", "Change alignment",
      "Dispel effects", "Stealth bonus", "Casting failure", "Unknown (3D)", "Bonus priest spells",
      "Infravision",
      // 64 to 79
      "Remove infravision", "Blur", "Translucent", "Summon creature", "Unsummon creature",
      "Non-detection", "Remove non-detection", "Change sex", "Set reaction", "Attack damage bonus",
      "Blindness", "Cure blindness", "Feeblemindedness", "Cure feeblemindedness", "Disease",
      "Cure disease",
      // 80 to 95
      "Deafness", "Cure deafness", "Set AI script", "Immunity to projectile",
      "Magical fire resistance bonus", "Magical cold resistance bonus", "Slashing resistance bonus",
      "Crushing resistance bonus", "Piercing resistance bonus", "Missile resistance bonus",
      "Lockpicking bonus", "Find traps bonus", "Pick pockets bonus", "Fatigue bonus",
      "Intoxification bonus", "Tracking bonus",
      // 96 to 111
      "Change level", "Exceptional strength bonus", "Regeneration", "Modify duration",
      "Protection from creature type", "Immunity to effect", "Immunity to spell level",
      "Change name", "XP bonus", "Gold bonus", "Break morale", "Change portrait", "Reputation",
      "Hold creature", "Retreat from", "Create item",
      // 112 to 127
      "Remove item", "Equip weapon", "Disallow spellcasting", "Detect alignment",
      "Detect invisible", "Clairvoyance", "Show creatures", "Mirror image", "Immunity to weapons",
      "Visual animation effect", "Create inventory item", "Remove inventory item", "Teleport",
      "Unlock", "Movementrate bonus", "Summon monsters",
      // 128 to 143
      "Confusion", "Aid (non-cumulative)", "Bless (non-cumulative)", "Chant (non-cumulative)",
      "Draw upon holy might (non-cumulative)", "Luck (non-cumulative)", "Petrification",
      "Polymorph", "Force visible", "Bad chant (non-cumulative)", "Character animation change",
      "Display string", "Casting glow", "Lighting effects", "Display portrait icon",
      "Create item in slot",
      // 144 to 159
      "Disable button", "Disable spellcasting", "Cast spell", "Learn spell", "Cast spell (scroll)",
      "Identify", "Find traps", "Summon hostile creature", "Play movie", "Sanctuary",
      "Entangle overlay", "Minor globe overlay", "Protection from normal missiles overlay",
      "Web effect overlay", "Grease effect overlay", "Mirror image effect",
      // 160 to 175
      "Unknown (A0)", "Remove fear 2", "Remove paralysis", "Free action", "Slow poison",
      "Burning hands overlay", "Magic resistance bonus", "Missile THAC0 bonus", "Remove creature",
      "Remove portrait icon", "Play damage animation", "Give innate ability", "Remove spell",
      "Reduced damage from poison", "Play sound", "Hold creature type",
      // 176 to 191
      "Unknown (B0)", "Use EFF file", "THAC0 vs. type bonus", "Damage vs. type bonus",
      "Disallow item", "Unknown (B5)", "Unknown (B6)", "Unknown (B7)", "No collision detection",
      "Hold creature 2", "Increase critical hits", "Set local variable",
      "Increase spells cast pr. round", "Increase casting speed factor",
      "Increase attack speed factor", "Unknown (BF)",
      // 192 to 207
      "Find familiar", "Invisible detection by script", "Unknown (C2)", "Unknown (C3)",
      "Unknown (C4)", "Physical mirror", "Unknown (C6)", "Reflect spells", "Spell turning",
      "Spell deflection", "Unknown (CA)", "Damage turning", "Protection from spell school",
      "Spell type deflection", "Protection from spell", "Reflect specified spell",
      // 208 to 223
      "Minimum HP", "Power word: Kill", "Power word: Stun", "Imprisonment", "Freedom", "Maze",
      "Select Spell", "Play 3D Effect", "Level drain", "Power word: Sleep", "Stoneskin effect",
      "Attack roll penalty", "True sight", "Remove spell protections", "Teleport field",
      "Random attack sequence",
      // 224 to 239
      "Restoration", "Unknown (E1)", "Spell shield", "Unknown (E3)", "Unknown (E4)", "Unknown (E5)",
      "Remove magical protections", "Time stop", "Cast spell on condition", "Modify proficiencies",
      "Contingency", "Wing buffet", "Project image", "Unknown (ED)", "Disintegrate", "Farsight",
      // 240 to 255
      "Remove physical protections", "Control creature", "Cure confusion", "Drain item charges",
      "Drain wizard spells", "Unknown (F5)", "Unknown (F6)", "Attack nearest creature",
      "Give item effect", "Use EFF file 2", "Maximum damage each hit", "Change bard song effect",
      "Set trap", "Set map marker 1", "Set map marker 2", "Create item 2",
      // 256 to 271
      "Unknown (100)", "Create spell sequencer", "Activate spell sequencer", "Spell trap",
      "Unknown (104)", "Restore lost spell", "Unknown (106)", "Backstab bonus", "Drop weapons",
      "Set global variable", "Unknown (10A)", "Disable display string", "Clear fog of war",
      "Shake window", "Unpause caster", "Remove animation",
      // 272 to 287
      "Use EFF File on condition", "Zone of sweet air", "Remove zone of sweet air",
      "Hide in shadow bonus", "Detect illusions bonus", "Set traps bonus", "THAC0 bonus",
      "Reenable button", "Wild magic", "Restore normal spellcasting", "Modify script state",
      "Use EFF file 3", "THACO bonus", "Melee weapon damage bonus", "Missile weapon damage bonus",
      "Remove feet circle",
      // 288 to 303
      "Fist THAC0 bonus", "Fist damage bonus", "Change title", "Disable visual effect",
      "Immunity to backstab", "Unknown (125)", "Unknown (126)", "Play animation sequence",
      "Immunity to specific animation", "Creature uninterruptable", "Use 2DA file", "Unknown (12B)",
      "Unknown (12C)", "Die roll number", "Can use any item", "Backstab every hit",
      // 304 to 319
      "Mass raise dead", "Off-hand THACO bonus", "Unknown (132)", "Tracking bonus", "Unknown (134)",
      "Set local variable", "Immune to timestop", "Unknown (137)", "Unknown (138)", "Unknown (139)",
      "Stoneskin protection", "Unknown (13B)", "Rest (Wish)", "Double number of attacks",
      "Unknown (13E)", "Unknown (13F)"};
  return names;
}

// ITM V1 and SPL V1 headers keep the file offset of their first effect block at 0x6A;
// the blocks of the item's own effects and of its abilities follow one another to
// the end of the file.
constexpr size_t first_effect_field = 0x6A;
// Signed on purpose: effect_blocks divides a difference that may be negative, and an unsigned
// divisor of the same width would turn it into a huge count.
constexpr int64_t effect_block_size = 48;

// Expects a non-negative offset with a whole block behind it; effect_blocks makes sure of both
// before calling. Only the fields the record needs are decoded, and the rest of the 48 bytes is
// passed over.
EffectRecord read_effect_block(std::string_view contents, int64_t offset) {
  auto at = static_cast<size_t>(offset);
  EffectRecord e;
  e.opcode = read_short(contents, at);
  e.target = read_byte(contents, at + 2);
  e.param1 = read_int(contents, at + 4);
  e.param2 = read_int(contents, at + 8);
  e.byte13 = read_byte(contents, at + 13);
  // Keeps the place of the block in the file, so that a record can be traced back to its bytes.
  e.offset = offset;
  return e;
}

std::vector<EffectRecord> effect_blocks(std::string_view contents) {
  // For contents shorter than 8 bytes substr gives what there is, which then fails the comparison.
  // The two spaces at the end of each signature are part of it.
  std::string_view signature = contents.substr(0, 8);
  if (signature != "SPL V1  " && signature != "ITM V1  ")
    throw Failure("not a valid SPL/ITM file (wrong sig)");
  // The header field is a signed 32-bit number taken from the file, so it may be negative or point
  // past the end; the checks below deal with both. With 250 bytes and a first offset of 154, 96
  // bytes remain and give 2 blocks, at 154 and 202.
  int64_t first = read_int(contents, first_effect_field);
  // Rounded toward zero: an offset up to 47 bytes past the end still gives no blocks.
  int64_t count = (static_cast<int64_t>(contents.size()) - first) / effect_block_size;
  // Reached when the offset lies 48 bytes or more past the end: for 200 bytes, an offset of 248
  // gives -1 and fails, while 247 rounds to 0 and gives an empty list.
  if (count < 0)
    throw Failure(format("negative effect count %lld (effects at offset %lld of %zu bytes)",
                         static_cast<long long>(count), static_cast<long long>(first),
                         contents.size()));
  // A negative start would become an enormous position once read_effect_block converts it to
  // size_t. With a count of 0 no block is read, so the offset does not matter.
  if (first < 0 && count > 0)
    throw Failure(format("effects at negative offset %lld", static_cast<long long>(first)));
  std::vector<EffectRecord> effects;
  // Here count lies between 0 and the file size divided by 48, so a damaged header cannot ask for
  // more memory than the file's own length justifies.
  effects.reserve(static_cast<size_t>(count));
  // The last block ends at first + 48 * count, which is at most the file size; up to 47 bytes left
  // over at the end are ignored.
  for (int64_t i = 0; i < count; ++i)
    effects.push_back(read_effect_block(contents, first + effect_block_size * i));
  return effects;
}

// Looks up the name before building any text, so an opcode without one raises a Failure and no
// part of the line is produced.
std::string effect_line(const Game& game, const EffectRecord& e) {
  const std::string& name = effect_name(e.opcode);
  // These two opcodes are also positions in the name table, where they stand for the same effects;
  // the constants and the table have to agree.
  constexpr int display_string = 139;
  constexpr int immunity_to_effect = 101;
  // The first parameter of this effect is a string number. The line shows the entry from the
  // game's dialog and then the number itself, so a parameter of 1234 ends the line with #1234.
  if (e.opcode == display_string)
    return "\t" + name + " " + tlk::display_entry(game.dialog, e.param1) + " #" +
           std::to_string(e.param1) + "\n";
  // The second parameter is itself an opcode and goes through the same table: 12 prints Immunity
  // to effect (Damage). It is held to the same range too, so 400 there is a Failure even though
  // opcode 101 has a name.
  if (e.opcode == immunity_to_effect) return "\t" + name + " (" + effect_name(e.param2) + ")\n";
  return "\t" + name + "\n";
}

}  // namespace

const std::string& effect_name(int opcode) {
  // The check comes before the cast to size_t. Both ends can be hit: an effect file stores a
  // signed 32-bit opcode, and a block can hold numbers up to 65535.
  if (opcode < 0 || opcode >= effect_name_count)
    throw Failure(format("unknown effect opcode %d", opcode));
  // The reference points into the static table and stays valid for the rest of the run.
  return effect_names()[static_cast<size_t>(opcode)];
}

// The result is complete or empty, never partial, because a Failure in effect_blocks discards what
// was gathered. An empty result also comes from a file without effects; only the console output
// tells the two apart.
std::vector<EffectRecord> read_item_effects(std::string_view contents) {
  try {
    return effect_blocks(contents);
  } catch (const Failure& e) {
    // Only Failure is caught, and its message becomes the first of the two ERROR lines; other
    // exceptions pass through to the caller.
    console_write(format(
        "ERROR: %s\nERROR: Problem Listing Effects (perhaps not a BG2 resource?)\n", e.what()));
    return {};
  }
}

// Unlike read_item_effects, this lets its Failure reach the caller.
EffectRecord read_eff_effect(std::string_view contents) {
  if (contents.substr(0, 8) != "EFF V2.0") throw Failure("not a valid EFF v2.0 file (wrong sig)");
  // byte13 and offset keep their default 0, since the positions below count from the start of the
  // file and there is no block to point to.
  EffectRecord e;
  e.opcode = read_int(contents, 16);
  e.target = read_int(contents, 20);
  e.param1 = read_int(contents, 28);
  e.param2 = read_int(contents, 32);
  return e;
}

void list_effects(Game& game, const std::string& name, TextChannel& out) {
  // Upper case makes the comparison with EFF below work for names typed in any case; the heading
  // still prints the name as it was given.
  auto [base, ext] = split_resource_name(upcase(name));
  // Loaded before anything is written, so a missing resource leaves no heading in the output.
  LoadedResource resource = load_resource(game, SearchDirs::Include, base, ext);
  out.write("[" + name + "] has effects:\n");
  // Every extension but EFF goes to the block reader, where the signature decides whether the
  // contents are accepted. If they are not, the heading stands alone in out and the error appears
  // on the console.
  std::vector<EffectRecord> effects =
      ext == "EFF" ? std::vector<EffectRecord>{read_eff_effect(resource.contents)}
                   : read_item_effects(resource.contents);
  // Lines go out one at a time: if the third record has no name, the heading and the first two
  // lines are already written when the Failure leaves this function.
  for (const EffectRecord& e : effects) out.write(effect_line(game, e));
}

}  // namespace orvex

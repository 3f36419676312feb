// The binary edits of creatures and areas (tp_cre): small creatures built here with
// their sections in the orders real files use, read back by a reader of the test's
// own, and the real creatures and areas of ../shared/mods-later that the mods edit
// (skipped when the folder is absent).
#include "tp_cre.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support_corpus.h"
#include "support_game.h"
#include "util.h"
#include "util_bytes.h"
#include "util_output.h"

namespace orvex::cre {
namespace {

using test::le16;
using test::le32;
using test::padded;

namespace fs = std::filesystem;

// ---- A creature of parts ------------------------------------------------------------

enum Section { Known, Levels, Memorized, Slots, Items, Effects };

struct Parts {
  std::string version = "V1.0";
  int effect_version = 1;
  std::vector<std::string> known, levels, memorized, items, effects;
  std::vector<int> slots = std::vector<int>(40, -1);
  std::vector<Section> order = {Known, Levels, Memorized, Items, Effects, Slots};
};

size_t lists_at(const std::string& version) { return version == "V9.0" ? 0x308 : 0x2A0; }
size_t header_of(const std::string& version) { return version == "V9.0" ? 0x33C : 0x2D4; }

std::string build(const Parts& p) {
  std::string cre = "CRE " + p.version + std::string(header_of(p.version) - 8, '\0');
  cre[0x33] = static_cast<char>(p.effect_version);
  const size_t l = lists_at(p.version);
  auto joined = [](const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& e : v) s += e;
    return s;
  };
  std::string slots;
  for (int s : p.slots) slots += le16(s);
  for (Section s : p.order) {
    const int32_t at = static_cast<int32_t>(cre.size());
    switch (s) {
      case Known: write_int(cre, l, at); write_int(cre, l + 4, static_cast<int32_t>(p.known.size())); cre += joined(p.known); break;
      case Levels: write_int(cre, l + 8, at); write_int(cre, l + 12, static_cast<int32_t>(p.levels.size())); cre += joined(p.levels); break;
      case Memorized: write_int(cre, l + 16, at); write_int(cre, l + 20, static_cast<int32_t>(p.memorized.size())); cre += joined(p.memorized); break;
      case Slots: write_int(cre, l + 24, at); cre += slots; break;
      case Items: write_int(cre, l + 28, at); write_int(cre, l + 32, static_cast<int32_t>(p.items.size())); cre += joined(p.items); break;
      case Effects: write_int(cre, l + 36, at); write_int(cre, l + 40, static_cast<int32_t>(p.effects.size())); cre += joined(p.effects); break;
    }
  }
  return cre;
}

std::string item(std::string_view name, int flags = 0, int charges = 0) {
  return padded(name, 8) + le16(0) + le16(charges) + le16(0) + le16(0) + le32(flags);
}
std::string known(std::string_view name, int level, int type) {
  return padded(name, 8) + le16(level) + le16(type);
}
std::string level(int level, int type, int index, int count, int slots = 2) {
  return le16(level) + le16(slots) + le16(slots) + le16(type) + le32(index) + le32(count);
}
std::string memorized(std::string_view name) { return padded(name, 8) + le32(1); }
std::string effect_v2(int opcode, int p1, int p2) {
  std::string e(264, '\0');
  write_int(e, 8, opcode);
  write_int(e, 0x14, p1);
  write_int(e, 0x18, p2);
  write_short(e, 0x1C, 9);
  write_short(e, 0x24, 100);
  return e;
}
std::string effect_v1(int opcode, int p1, int p2) {
  std::string e(48, '\0');
  write_short(e, 0, opcode);
  write_int(e, 4, p1);
  write_int(e, 8, p2);
  e[0x0C] = 9;
  e[0x12] = 100;
  return e;
}

std::string quiet(const std::function<std::string()>& edit, std::string* console = nullptr) {
  testing::internal::CaptureStdout();
  std::string out;
  try {
    out = edit();
  } catch (...) {
    console_flush();
    testing::internal::GetCapturedStdout();
    throw;
  }
  console_flush();
  std::string printed = testing::internal::GetCapturedStdout();
  if (console) *console = printed;
  return out;
}

ItemToAdd to_add(std::string name, std::vector<std::string> slots, bool equip = false,
                 bool two_handed = false, bool replace = false) {
  ItemToAdd i;
  i.item = std::move(name);
  i.charges = {3, 0, 0};
  i.flags = 1;
  i.slots = std::move(slots);
  i.equip = equip;
  i.two_handed = two_handed;
  i.replace = replace;
  return i;
}

// The orders the sections of real creatures lie in (the three most common, and one
// with the items first).
const std::vector<std::vector<Section>> orders = {
    {Known, Levels, Memorized, Items, Effects, Slots},
    {Known, Levels, Memorized, Effects, Items, Slots},
    {Known, Levels, Memorized, Slots, Items, Effects},
    {Items, Known, Levels, Memorized, Slots, Effects},
};

constexpr int inv1 = 21, weapon1 = 9, weapon2 = 10, shield = 2, selected = 38;

// ---- Items ----------------------------------------------------------------------------

TEST(CreItem, TheItemGoesToTheFirstFreeSlotAndEveryLaterSectionMovesInEveryOrder) {
  for (const auto& order : orders) {
    Parts before;
    before.order = order;
    before.version = order == orders[1] ? "V9.0" : "V1.0";
    before.known = {known("SPWI101", 0, 1)};
    before.levels = {level(0, 1, 0, 1)};
    before.memorized = {memorized("SPWI101")};
    before.items = {item("POTN08")};
    before.slots[inv1] = 0;
    before.effects = {effect_v2(233, 2, 90)};
    Parts after = before;
    after.items.push_back(item("rndtre05", 1, 3));
    after.slots[inv1 + 1] = 1;
    EXPECT_EQ(quiet([&] { return with_item(build(before), to_add("rndtre05", {"INV"})); }),
              build(after));
  }
}

TEST(CreItem, ATakenSlotHandsItsItemToTheInventoryAndEquipSelectsTheWeapon) {
  Parts before;
  before.items = {item("SW1H01"), item("SHLD01")};
  before.slots[weapon1] = 0;
  before.slots[shield] = 1;
  before.slots[selected] = 1000;  // fist
  Parts after = before;
  after.items.push_back(item("FHSW1", 1, 3));
  after.slots[weapon1] = 2;
  after.slots[inv1] = 0;
  after.slots[selected] = 0;
  after.slots[39] = 0;
  std::string console;
  EXPECT_EQ(quiet([&] { return with_item(build(before), to_add("FHSW1", {"WEAPON1"}, true)); },
                  &console),
            build(after));
  EXPECT_EQ(console, "Adding FHSW1 to the creature's WEAPON1\n");

  // TWOHANDED in a free second weapon slot: the shield goes to the inventory too.
  Parts two = before;
  two.items.push_back(item("STAF01", 1, 3));
  two.slots[weapon2] = 2;
  two.slots[shield] = -1;
  two.slots[inv1] = 1;
  two.slots[selected] = 1;
  two.slots[39] = 0;
  EXPECT_EQ(quiet([&] {
              return with_item(build(before), to_add("STAF01", {"WEAPON"}, true, true));
            }),
            build(two));
}

TEST(CreItem, ReplaceTakesTheSlotsItemAwayAndTheOtherSlotsFollowTheIndices) {
  Parts before;
  before.items = {item("SW1H01"), item("POTN08"), item("RING01")};
  before.slots = std::vector<int>(40, -1);
  before.slots[weapon1] = 0;
  before.slots[inv1] = 1;
  before.slots[4] = 2;
  Parts after = before;
  after.items = {item("POTN08"), item("RING01"), item("s1-2", 1, 3)};
  after.slots[weapon1] = 2;
  after.slots[inv1] = 0;
  after.slots[4] = 1;
  EXPECT_EQ(quiet([&] {
              return with_item(build(before), to_add("s1-2", {"WEAPON1"}, false, false, true));
            }),
            build(after));
}

TEST(CreItem, AFullInventoryLeavesTheCreatureAsItWasWithAWarning) {
  Parts full;
  for (int k = 0; k < 16; ++k) {
    full.items.push_back(item("MISC" + std::to_string(k)));
    full.slots[inv1 + k] = k;
  }
  std::string console;
  EXPECT_EQ(quiet([&] { return with_item(build(full), to_add("POTN08", {"INV"})); }, &console),
            build(full));
  EXPECT_THAT(console, testing::HasSubstr("WARNING: no free slot"));
}

TEST(CreItem, SlotNamesAndFlags) {
  Parts p;
  auto slot_taken = [&](const std::vector<std::string>& slots) {
    std::string bytes = quiet([&] { return with_item(build(p), to_add("X", slots)); });
    uint32_t at = read_uint(bytes, 0x2A0 + 24);
    for (int s = 0; s < 38; ++s)
      if (read_short(bytes, at + 2 * s) == 0) return s;
    return -1;
  };
  EXPECT_EQ(slot_taken({"inv7"}), inv1 + 6);
  EXPECT_EQ(slot_taken({"QUIVER"}), 13);
  EXPECT_EQ(slot_taken({"RRING", "AMULET"}), 5);
  EXPECT_EQ(slot_taken({"qitem2"}), 19);
  EXPECT_EQ(slot_taken({"CLOAK"}), 17);
  EXPECT_THROW(quiet([&] { return with_item(build(p), to_add("X", {"POCKET"})); }), Failure);
  EXPECT_THROW(quiet([&] { return with_item(build(p), to_add("X", {"INV17"})); }), Failure);

  EXPECT_EQ(item_flags("NONE"), 0u);
  EXPECT_EQ(item_flags("identified"), 1u);
  EXPECT_EQ(item_flags("UNSTEALABLE&UNDROPPABLE"), 10u);
  EXPECT_EQ(item_flags("IDENTIFIED&STOLEN"), 5u);
  EXPECT_EQ(item_flags("12"), 12u);
}

TEST(CreItem, RemovingItemsEmptiesTheirSlotsAndMovesTheLaterIndices) {
  Parts before;
  before.items = {item("SW1H01"), item("POTN08"), item("potn08"), item("RING01")};
  before.slots[weapon1] = 0;
  before.slots[inv1] = 1;
  before.slots[inv1 + 1] = 2;
  before.slots[4] = 3;
  Parts after = before;
  after.items = {item("SW1H01"), item("RING01")};
  after.slots[inv1] = -1;
  after.slots[inv1 + 1] = -1;
  after.slots[4] = 1;
  EXPECT_EQ(without_items(build(before), {"Potn08"}), build(after));

  Parts none = before;
  none.items = {};
  none.slots = std::vector<int>(40, -1);
  EXPECT_EQ(without_items(build(before), {}), build(none));
}

// ---- Spells ---------------------------------------------------------------------------

TEST(CreSpells, KnownSpellsAreAddedOnceAndRemovedByName) {
  Parts before;
  before.known = {known("SPWI112", 0, 1)};
  before.items = {item("POTN08")};
  Parts after = before;
  after.known.push_back(known("SPWI113", 0, 1));
  std::string out = with_known_spell(build(before), "SPWI113", 0, SpellType::Wizard);
  EXPECT_EQ(out, build(after));
  EXPECT_EQ(with_known_spell(out, "spwi113", 0, SpellType::Wizard), out);
  EXPECT_EQ(without_known_spells(out, {"spwi112"}), [&] {
    Parts p = before;
    p.known = {known("SPWI113", 0, 1)};
    return build(p);
  }());
}

TEST(CreSpells, MemorisedSpellsJoinTheirLevelAndTheLevelsAfterMove) {
  // Priest level 1 holds two spells, wizard level 1 one; a third priest level has none.
  Parts before;
  before.levels = {level(0, 0, 0, 2), level(1, 0, 2, 0), level(0, 1, 2, 1)};
  before.memorized = {memorized("SPPR101"), memorized("SPPR102"), memorized("SPWI101")};
  Parts after = before;
  after.levels = {level(0, 0, 0, 4), level(1, 0, 4, 0), level(0, 1, 4, 1)};
  after.memorized = {memorized("SPPR101"), memorized("SPPR102"), memorized("sppr204"),
                     memorized("sppr204"), memorized("SPWI101")};
  const std::string out = with_memorized_spell(build(before), "sppr204", 0, SpellType::Priest, 2);
  EXPECT_EQ(out, build(after));

  // Kelsey's cleric: REMOVE_MEMORIZED_SPELL takes every copy, the levels follow.
  Parts removed = before;
  removed.levels = {level(0, 0, 0, 2), level(1, 0, 2, 0), level(0, 1, 2, 0)};
  removed.memorized = {memorized("SPPR101"), memorized("SPPR102")};
  EXPECT_EQ(without_memorized_spells(out, {"SPWI101", "sppr204"}), build(removed));

  // A level the creature lacks is made, with no slots of its own.
  Parts innate = before;
  innate.levels.push_back(level(0, 2, 3, 1, 0));
  innate.memorized.push_back(memorized("SPIN101"));
  EXPECT_EQ(with_memorized_spell(build(before), "SPIN101", 0, SpellType::Innate, 1), build(innate));
  EXPECT_EQ(spell_type("wizard"), SpellType::Wizard);
  EXPECT_THROW(spell_type("bard"), Failure);
}

// ---- Proficiencies --------------------------------------------------------------------

TEST(CreProficiency, TheProficiencysEffectsAreReplacedInBothEffectForms) {
  for (int version : {0, 1}) {
    auto eff = version ? effect_v2 : effect_v1;
    Parts before;
    before.effect_version = version;
    before.effects = {eff(233, 1, 90), eff(12, 5, 90), eff(233, 2, 91)};
    Parts after = before;
    after.effects = {eff(12, 5, 90), eff(233, 2, 91), eff(233, 2, 90)};
    EXPECT_EQ(with_proficiency(build(before), 90, 2), build(after)) << version;
    Parts gone = before;
    gone.effects = {eff(12, 5, 90), eff(233, 2, 91)};
    EXPECT_EQ(with_proficiency(build(before), 90, 0), build(gone)) << version;
  }
}

// ---- Damaged creatures ----------------------------------------------------------------

TEST(CreDamaged, ShortFilesListsOutsideOrSharingBytesAndOtherVersionsFailNamingTheFault) {
  Parts p;
  p.items = {item("POTN08")};
  const std::string good = build(p);
  auto fails = [](std::string bytes) {
    try {
      quiet([&] { return with_item(bytes, to_add("X", {"INV"})); });
    } catch (const Failure& e) {
      return std::string(e.what());
    }
    return std::string("no failure");
  };
  EXPECT_EQ(fails("CRE V1.0"), "creature file of 8 bytes is shorter than its header (724 bytes)");
  EXPECT_EQ(fails("ITM V1  " + good.substr(8)), "not a creature file (no CRE signature)");
  EXPECT_EQ(fails("CRE V2.2" + good.substr(8)),
            "a creature of version V2.2, whose layout these patches do not edit");
  std::string items_outside = good;
  write_int(items_outside, 0x2A0 + 32, 1000);
  EXPECT_THAT(fails(items_outside), testing::HasSubstr("its 1000 items at offset"));
  std::string slots_outside = good;
  write_int(slots_outside, 0x2A0 + 24, -4);
  EXPECT_THAT(fails(slots_outside), testing::HasSubstr("its item slots at offset"));
  std::string sharing = good;  // one memorised spell inside the items
  write_int(sharing, 0x2A0 + 16, static_cast<int32_t>(read_uint(good, 0x2A0 + 28)));
  write_int(sharing, 0x2A0 + 20, 1);
  EXPECT_EQ(fails(sharing), "creature file: two of its lists share the bytes from offset 724");
  Parts levels;
  levels.levels = {level(0, 0, 1, 5)};
  EXPECT_THAT(fails(build(levels)), testing::HasSubstr("memorisation level 0 names memorised spells"));
}

// ---- Areas ----------------------------------------------------------------------------

// An area with actors, then map notes, then a variable: the notes' growth moves what
// follows them.
std::string area(const std::vector<std::string>& notes) {
  std::string are = "AREAV1.0" + std::string(0x11C - 8, '\0');
  write_int(are, 0x54, 0x11C);
  write_short(are, 0x58, 1);
  std::string actor(0x110, 'a');
  write_int(actor, 0x88, 0);
  write_int(actor, 0x8C, 0);
  are += actor;
  write_int(are, 0xC4, static_cast<int32_t>(are.size()));
  write_int(are, 0xC8, static_cast<int32_t>(notes.size()));
  for (const std::string& n : notes) are += n;
  write_int(are, 0x88, static_cast<int32_t>(are.size()));
  write_int(are, 0x8C, 1);
  are += std::string(0x54, 'v');
  return are;
}

std::string note(int x, int y, int strref, int colour) {
  return le16(x) + le16(y) + le32(strref) + le16(1) + le16(colour) + std::string(40, '\0');
}

TEST(AreaMapNote, TheNoteFollowsTheOthersAndTheLaterSectionsMove) {
  const std::string before = area({note(1, 2, 3, 0)});
  const std::string after = area({note(1, 2, 3, 0), note(231, 517, 46216, 0)});
  EXPECT_EQ(with_map_note(before, 231, 517, map_note_colour("gray"), 46216), after);
  EXPECT_EQ(with_map_note(after, 231, 517, 0, 46216), after);  // already there
  EXPECT_EQ(map_note_colour("Blue"), 5);
  EXPECT_EQ(map_note_colour("LIGHT_GRAY"), 7);
  EXPECT_THROW(map_note_colour("pink"), Failure);
  EXPECT_THROW(with_map_note("AREAV9.1" + before.substr(8), 0, 0, 0, 0), Failure);
  std::string outside = before;
  write_int(outside, 0xC8, 100);
  EXPECT_THROW(with_map_note(outside, 0, 0, 0, 0), Failure);
}

// ---- Real files -------------------------------------------------------------------------

fs::path mods_later_dir() { return test::corpus_dir().parent_path() / "mods-later"; }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What the test reads back of a creature: every list inside the file and no two
// overlapping, with the names of each list.
struct View {
  std::vector<std::string> known, memorized, items;
  std::vector<std::pair<uint32_t, uint32_t>> levels;  // index, count
  std::vector<int> slots;
  uint32_t effects = 0;
};

View view(const std::string& b) {
  const size_t l = lists_at(b.substr(4, 4));
  const size_t effect_size = b[0x33] ? 264 : 48;
  struct Range { uint32_t at, size; };
  std::vector<Range> ranges = {{read_uint(b, l + 24), 80}};
  auto list = [&](size_t field, size_t size) {
    Range r{read_uint(b, field), static_cast<uint32_t>(read_uint(b, field + 4) * size)};
    ranges.push_back(r);
    return read_uint(b, field + 4);
  };
  View v;
  uint32_t n = list(l, 12);
  for (uint32_t i = 0; i < n; ++i) v.known.push_back(read_cstring(b, read_uint(b, l) + 12 * i, 8));
  n = list(l + 8, 16);
  for (uint32_t i = 0; i < n; ++i) {
    size_t at = read_uint(b, l + 8) + 16 * i;
    v.levels.emplace_back(read_uint(b, at + 8), read_uint(b, at + 12));
  }
  n = list(l + 16, 12);
  for (uint32_t i = 0; i < n; ++i) v.memorized.push_back(read_cstring(b, read_uint(b, l + 16) + 12 * i, 8));
  n = list(l + 28, 20);
  for (uint32_t i = 0; i < n; ++i) v.items.push_back(read_cstring(b, read_uint(b, l + 28) + 20 * i, 8));
  v.effects = list(l + 36, effect_size);
  for (int s = 0; s < 40; ++s) v.slots.push_back(static_cast<int16_t>(read_short(b, read_uint(b, l + 24) + 2 * s)));
  std::sort(ranges.begin(), ranges.end(), [](Range x, Range y) { return x.at < y.at; });
  uint64_t end = header_of(b.substr(4, 4));
  for (Range r : ranges) {
    if (r.size == 0) continue;
    EXPECT_GE(r.at, end) << "sections overlap";
    end = uint64_t{r.at} + r.size;
  }
  EXPECT_EQ(end, b.size());
  return v;
}

TEST(CreRealFiles, KelseysClericLosesAndGainsTheSpellsItsTp2Names) {
  fs::path file = mods_later_dir() / "Kelsey/kelsey/cre/j#clinn.cre";
  if (!fs::exists(file)) GTEST_SKIP() << "no " << file;
  std::string cre = read_file(file);
  View before = view(cre);
  cre = without_memorized_spells(cre, {"sppr214", "sppr211", "sppr411", "sppr412", "sppr511",
                                       "sppr604", "sppr711", "sppr718"});
  cre = with_memorized_spell(cre, "sppr204", 1, SpellType::Priest, 3);
  cre = with_memorized_spell(cre, "sppr403", 3, SpellType::Priest, 3);
  View after = view(cre);
  auto count = [](const std::vector<std::string>& v, const char* name) {
    return std::count_if(v.begin(), v.end(), [&](const std::string& s) { return iequals(s, name); });
  };
  EXPECT_EQ(count(after.memorized, "sppr214"), 0);
  EXPECT_EQ(count(after.memorized, "sppr204"), count(before.memorized, "sppr204") + 3);
  EXPECT_EQ(after.items, before.items);
  EXPECT_EQ(after.slots, before.slots);
  EXPECT_EQ(after.known, before.known);
  EXPECT_EQ(after.effects, before.effects);
  // Each level's run of memorised spells follows the one before, without gaps.
  uint32_t next = 0;
  for (auto [index, n] : after.levels) {
    if (n == 0) continue;
    EXPECT_EQ(index, next);
    next = index + n;
  }
  EXPECT_EQ(next, after.memorized.size());
}

// Every real creature of the folder takes an item, a spell and a proficiency and keeps
// what it had.
TEST(CreRealFiles, EveryRealCreatureTakesEachEditWholly) {
  if (!fs::is_directory(mods_later_dir())) GTEST_SKIP() << "no " << mods_later_dir();
  int edited = 0;
  for (const auto& path : test::files_with_extensions(mods_later_dir(), {".CRE"})) {
    std::string cre = read_file(path);
    if (!cre.starts_with("CRE V1.0") && !cre.starts_with("CRE V9.0")) continue;
    View before = view(cre);
    std::string out = quiet([&] {
      std::string c = with_item(cre, to_add("FHSW1", {"WEAPON1"}, true, false, true));
      c = with_known_spell(c, "SPWI113", 0, SpellType::Wizard);
      c = with_memorized_spell(c, "SPWI113", 0, SpellType::Wizard, 1);
      return with_proficiency(c, 90, 2);
    });
    View after = view(out);
    ASSERT_GE(after.slots[weapon1], 0) << path;
    ASSERT_LT(static_cast<size_t>(after.slots[weapon1]), after.items.size()) << path;
    EXPECT_EQ(after.items[static_cast<size_t>(after.slots[weapon1])], "FHSW1") << path;
    EXPECT_EQ(after.slots[selected], 0) << path;
    EXPECT_EQ(after.memorized.size(), before.memorized.size() + 1) << path;
    ++edited;
  }
  EXPECT_GT(edited, 100);
}


// Every real area of the folder takes a note; its lists stay inside the file.
TEST(AreaMapNote, EveryRealAreaTakesANote) {
  if (!fs::is_directory(mods_later_dir())) GTEST_SKIP() << "no " << mods_later_dir();
  int areas = 0;
  for (const auto& path : test::files_with_extensions(mods_later_dir(), {".ARE"})) {
    const std::string are = read_file(path);
    if (!are.starts_with("AREAV1.0")) continue;
    const std::string out = with_map_note(are, 231, 517, 0, 46216);
    ASSERT_EQ(out.size(), are.size() + 0x34) << path;
    EXPECT_EQ(read_uint(out, 0xC8), read_uint(are, 0xC8) + 1) << path;
    const size_t last = read_uint(out, 0xC4) + 0x34 * (read_uint(out, 0xC8) - 1);
    EXPECT_EQ(out.substr(last, 8), note(231, 517, 46216, 0).substr(0, 8)) << path;
    // The lists after the notes moved by one note, the ones before stayed.
    for (size_t field : {0x54, 0x5C, 0x68, 0x70, 0x78, 0x7C, 0x84, 0x88, 0xA8, 0xB0, 0xB8, 0xCC}) {
      const uint32_t was = read_uint(are, field);
      const uint32_t now = read_uint(out, field);
      EXPECT_TRUE(now == was || now == was + 0x34) << path << " " << field;
    }
    ++areas;
  }
  EXPECT_GT(areas, 100);
}

}  // namespace
}  // namespace orvex::cre

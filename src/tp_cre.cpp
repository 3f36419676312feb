#include "tp_cre.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "util.h"
#include "util_bytes.h"
#include "util_output.h"

namespace orvex::cre {

namespace {

// ---- Files of sections ----------------------------------------------------------

// A list of fixed-size entries: where the header holds its offset and its count.
struct ListField {
  size_t offset_field;
  size_t count_field;
  int count_width;  // 2 or 4 bytes
  size_t entry_size;
};

// A file's bytes with the places of every field that holds an offset into the file:
// inserting or erasing bytes moves every offset that lies after the change, and the
// fields that lie there themselves.
class Sections {
 public:
  Sections(std::string bytes, size_t header_size, const char* kind)
      : bytes_(std::move(bytes)), header_size_(header_size), kind_(kind) {
    if (bytes_.size() < header_size)
      throw Failure(format("%s file of %zu bytes is shorter than its header (%zu bytes)", kind,
                           bytes_.size(), header_size));
  }

  void add_offset_field(size_t field) { offset_fields_.push_back(field); }
  std::string& bytes() { return bytes_; }
  const std::string& bytes() const { return bytes_; }
  std::string take() { return std::move(bytes_); }

  uint32_t offset(size_t field) const { return read_uint(bytes_, field); }
  uint32_t count(const ListField& list) const {
    return list.count_width == 2 ? static_cast<uint32_t>(read_short(bytes_, list.count_field))
                                 : read_uint(bytes_, list.count_field);
  }
  // Where entry i of the list starts.
  size_t entry(const ListField& list, size_t i) const {
    return offset(list.offset_field) + i * list.entry_size;
  }

  // Fails unless every entry of the list lies inside the file, after its header. An
  // empty list's offset may point anywhere, past the end too.
  void check_list(const ListField& list, const char* what) const {
    uint64_t start = offset(list.offset_field);
    uint64_t end = start + uint64_t{count(list)} * list.entry_size;
    if (count(list) > 0 && (end > bytes_.size() || start < header_size_))
      throw Failure(format("%s file: its %u %s at offset %llu lie outside the %zu bytes after "
                           "its header",
                           kind_, count(list), what, static_cast<unsigned long long>(start),
                           bytes_.size() - header_size_));
  }
  // Fails unless `size` bytes at the offset that the field holds lie inside the file.
  void check_block(size_t field, size_t size, const char* what) const {
    uint64_t start = offset(field);
    if (start < header_size_ || start + size > bytes_.size())
      throw Failure(format("%s file: its %s at offset %llu lie outside the %zu bytes after its "
                           "header",
                           kind_, what, static_cast<unsigned long long>(start),
                           bytes_.size() - header_size_));
  }

  // Fails when two of the lists (non-empty) share bytes: an edit of one would change
  // the other.
  void check_apart(const std::vector<ListField>& lists, size_t block_field,
                   size_t block_size) const {
    struct Range {
      uint64_t start, end;
    };
    std::vector<Range> ranges = {{offset(block_field), offset(block_field) + uint64_t{block_size}}};
    for (const ListField& list : lists)
      if (count(list) > 0)
        ranges.push_back({offset(list.offset_field),
                          offset(list.offset_field) + uint64_t{count(list)} * list.entry_size});
    std::sort(ranges.begin(), ranges.end(), [](Range a, Range b) { return a.start < b.start; });
    for (size_t i = 1; i < ranges.size(); ++i)
      if (ranges[i].start < ranges[i - 1].end)
        throw Failure(format("%s file: two of its lists share the bytes from offset %llu", kind_,
                             static_cast<unsigned long long>(ranges[i].start)));
  }

  // Inserts data at the entry's place in the list (i up to its count). An empty list
  // starts at the end of the file: its offset may point anywhere (some tools leave 0,
  // others the start or the middle of another list), and nothing else lies there.
  void insert_entry(const ListField& list, size_t i, std::string_view data) {
    if (count(list) == 0) write_int(bytes_, list.offset_field, static_cast<int32_t>(bytes_.size()));
    const size_t at = entry(list, i);
    if (i > count(list) || at > bytes_.size())
      throw Failure(format("%s file: entry %zu of a list lies outside the file", kind_, i));
    set_count(list, count(list) + 1);
    insert(at, data, list.offset_field);
  }
  void erase_entry(const ListField& list, size_t i) {
    const size_t at = entry(list, i);
    set_count(list, count(list) - 1);
    erase(at, list.entry_size);
  }

 private:
  void set_count(const ListField& list, uint32_t n) {
    if (list.count_width == 2) {
      if (n > 0xFFFF) throw Failure(format("%s file: a list would hold more than 65535 entries", kind_));
      write_short(bytes_, list.count_field, static_cast<int>(n));
    } else {
      write_int(bytes_, list.count_field, static_cast<int32_t>(n));
    }
  }
  // Every offset at or after `at` moves, but the one of the list that grows: it
  // stays in place even when empty and starting right where the data goes.
  void insert(size_t at, std::string_view data, size_t own_field) {
    if (bytes_.size() + data.size() > uint64_t{INT32_MAX})
      throw Failure(format("%s file would grow past 2 GB", kind_));
    for (size_t field : offset_fields_)
      if (field != own_field && offset(field) >= at)
        write_int(bytes_, field, static_cast<int32_t>(offset(field) + data.size()));
    bytes_.insert(at, data);
    for (size_t& field : offset_fields_)
      if (field >= at) field += data.size();
  }
  void erase(size_t at, size_t n) {
    for (size_t field : offset_fields_)
      if (offset(field) > at)
        write_int(bytes_, field,
                  static_cast<int32_t>(offset(field) - std::min<uint64_t>(offset(field) - at, n)));
    bytes_.erase(at, n);
    for (size_t& field : offset_fields_)
      if (field >= at + n) field -= n;
  }

  std::string bytes_;
  size_t header_size_;
  const char* kind_;
  std::vector<size_t> offset_fields_;
};

// ---- Creatures ------------------------------------------------------------------

// Where a creature version keeps its lists: the header fields from the known spells'
// offset on lie in one order in every version these edits know.
struct CreLayout {
  std::string_view version;
  size_t lists;        // the offset of the known spells; the other fields follow
  size_t header_size;  // the first byte after the header
};
constexpr CreLayout cre_v1_0 = {"V1.0", 0x2A0, 0x2D4};  // the Baldur's Gates, their EE
constexpr CreLayout cre_v9_0 = {"V9.0", 0x308, 0x33C};  // Icewind Dale

constexpr size_t cre_effect_version = 0x33;  // 0: effects of 48 bytes, 1: of 264
constexpr size_t known_spell_size = 12;
constexpr size_t memorization_size = 16;
constexpr size_t memorized_spell_size = 12;
constexpr size_t item_size = 20;
constexpr size_t slot_count = 40;  // words: 38 slots, the selected weapon and its ability
constexpr size_t slots_size = slot_count * 2;
constexpr int empty_slot = -1;
constexpr int32_t max_memorized_copies = 1000;

// Item slots, by word of the slot table.
constexpr int slot_shield = 2;
constexpr int slot_weapon1 = 9;
constexpr int slot_weapons = 4;
constexpr int slot_inventory1 = 21;
constexpr int slot_inventory = 16;
constexpr int slot_selected_weapon = 38;
constexpr int slot_selected_ability = 39;

struct SlotName {
  std::string_view name;
  int first;
  int count;
};
// The slot names of ADD_CRE_ITEM: one slot, or a group of them tried in order.
constexpr SlotName slot_names[] = {
    {"HELMET", 0, 1},   {"ARMOR", 1, 1},    {"SHIELD", 2, 1},   {"GLOVES", 3, 1},
    {"LRING", 4, 1},    {"RRING", 5, 1},    {"RING", 4, 2},     {"AMULET", 6, 1},
    {"BELT", 7, 1},     {"BOOTS", 8, 1},    {"WEAPON", 9, 4},   {"WEAPON1", 9, 1},
    {"WEAPON2", 10, 1}, {"WEAPON3", 11, 1}, {"WEAPON4", 12, 1}, {"QUIVER", 13, 3},
    {"QUIVER1", 13, 1}, {"QUIVER2", 14, 1}, {"QUIVER3", 15, 1}, {"QUIVER4", 16, 1},
    {"CLOAK", 17, 1},   {"QITEM", 18, 3},   {"QITEM1", 18, 1},  {"QITEM2", 19, 1},
    {"QITEM3", 20, 1},  {"INV", 21, 16},
};

// The slots a name stands for, in the order they are tried.
std::vector<int> slots_of(std::string_view written) {
  std::string name = upcase(written);
  for (const SlotName& s : slot_names)
    if (s.name == name) {
      std::vector<int> out;
      for (int k = 0; k < s.count; ++k) out.push_back(s.first + k);
      return out;
    }
  if (name.starts_with("INV")) {
    std::optional<int32_t> n = parse_integer(name.substr(3));
    if (n && *n >= 1 && *n <= slot_inventory) return {slot_inventory1 + *n - 1};
  }
  throw Failure(format("unknown creature item slot %s", name.c_str()));
}

// The layout of a creature's version; other versions fail.
CreLayout creature_layout(std::string_view b) {
  if (b.size() < 8 || !b.starts_with("CRE ")) throw Failure("not a creature file (no CRE signature)");
  std::string_view version = b.substr(4, 4);
  for (const CreLayout& layout : {cre_v1_0, cre_v9_0})
    if (version == layout.version) return layout;
  throw Failure(format("a creature of version %.*s, whose layout these patches do not edit",
                       static_cast<int>(version.size()), version.data()));
}

// The name of one slot, as the mods write it.
std::string slot_label(int s) {
  if (s >= slot_inventory1 && s < slot_inventory1 + slot_inventory)
    return format("INV%d", s - slot_inventory1 + 1);
  for (const SlotName& n : slot_names)
    if (n.count == 1 && n.first == s) return std::string(n.name);
  return format("slot %d", s);
}

class Creature {
 public:
  explicit Creature(std::string bytes)
      : layout_(creature_layout(bytes)),
        file_(std::move(bytes), layout_.header_size, "creature") {
    std::string_view b = file_.bytes();
    const size_t l = layout_.lists;
    known_ = {l, l + 4, 4, known_spell_size};
    memorization_ = {l + 8, l + 12, 4, memorization_size};
    memorized_ = {l + 16, l + 20, 4, memorized_spell_size};
    items_ = {l + 28, l + 32, 4, item_size};
    const int effect_version = read_byte(b, cre_effect_version);
    effects_ = {l + 36, l + 40, 4, effect_version == 0 ? size_t{48} : size_t{264}};
    for (size_t field : {l, l + 8, l + 16, l + 24, l + 28, l + 36}) file_.add_offset_field(field);
    file_.check_list(known_, "known spells");
    file_.check_list(memorization_, "memorisation levels");
    file_.check_list(memorized_, "memorised spells");
    file_.check_list(items_, "items");
    file_.check_list(effects_, "effects");
    file_.check_block(layout_.lists + 24, slots_size, "item slots");
    file_.check_apart({known_, memorization_, memorized_, items_, effects_}, layout_.lists + 24,
                      slots_size);
    // An empty level's index may point anywhere (Solaufein's sola10.cre has 30 of 18).
    for (uint32_t i = 0; i < file_.count(memorization_); ++i) {
      uint64_t end = uint64_t{memorization_index(i)} + memorization_count(i);
      if (memorization_count(i) > 0 && end > file_.count(memorized_))
        throw Failure(format("creature file: memorisation level %u names memorised spells past "
                             "the %u there are",
                             i, file_.count(memorized_)));
    }
  }

  std::string take() { return file_.take(); }
  bool has_v1_effects() const { return effects_.entry_size == 48; }

  // ---- Items and slots ----

  uint32_t item_count() const { return file_.count(items_); }
  std::string item_name(size_t i) const { return read_cstring(file_.bytes(), file_.entry(items_, i), 8); }
  int slot(int s) const { return static_cast<int16_t>(read_short(file_.bytes(), slot_place(s))); }
  void set_slot(int s, int value) { write_short(file_.bytes(), slot_place(s), value & 0xFFFF); }
  // A slot that holds no item of the list counts as free.
  bool slot_free(int s) const { return slot(s) < 0 || static_cast<uint32_t>(slot(s)) >= item_count(); }

  uint32_t add_item(const std::string& entry) {
    const uint32_t index = item_count();
    file_.insert_entry(items_, index, entry);
    return index;
  }
  // The entry goes; the slots that held it become empty, later indices move down.
  void remove_item(uint32_t index) {
    file_.erase_entry(items_, index);
    for (int s = 0; s < slot_selected_weapon; ++s) {
      int v = slot(s);
      if (v == static_cast<int>(index))
        set_slot(s, empty_slot);
      else if (v > static_cast<int>(index))
        set_slot(s, v - 1);
    }
  }

  // ---- Spells ----

  uint32_t known_count() const { return file_.count(known_); }
  std::string known_name(size_t i) const { return read_cstring(file_.bytes(), file_.entry(known_, i), 8); }
  int known_field(size_t i, size_t at) const { return read_short(file_.bytes(), file_.entry(known_, i) + at); }
  void add_known(const std::string& entry) { file_.insert_entry(known_, known_count(), entry); }
  void remove_known(size_t i) { file_.erase_entry(known_, i); }

  uint32_t memorization_levels() const { return file_.count(memorization_); }
  int memorization_field(size_t i, size_t at) const {
    return read_short(file_.bytes(), file_.entry(memorization_, i) + at);
  }
  uint32_t memorization_index(size_t i) const {
    return read_uint(file_.bytes(), file_.entry(memorization_, i) + 8);
  }
  uint32_t memorization_count(size_t i) const {
    return read_uint(file_.bytes(), file_.entry(memorization_, i) + 12);
  }
  void set_memorization(size_t i, uint32_t index, uint32_t count) {
    write_int(file_.bytes(), file_.entry(memorization_, i) + 8, static_cast<int32_t>(index));
    write_int(file_.bytes(), file_.entry(memorization_, i) + 12, static_cast<int32_t>(count));
  }
  void add_memorization(const std::string& entry) {
    file_.insert_entry(memorization_, memorization_levels(), entry);
  }

  uint32_t memorized_count() const { return file_.count(memorized_); }
  std::string memorized_name(size_t i) const {
    return read_cstring(file_.bytes(), file_.entry(memorized_, i), 8);
  }
  // A memorised spell inserted at index `at` of the list, inside level `level`'s run.
  void insert_memorized(size_t level, uint32_t at, const std::string& entry) {
    file_.insert_entry(memorized_, at, entry);
    for (uint32_t i = 0; i < memorization_levels(); ++i) {
      if (i == level)
        set_memorization(i, memorization_index(i), memorization_count(i) + 1);
      else if (memorization_index(i) >= at)
        set_memorization(i, memorization_index(i) + 1, memorization_count(i));
    }
  }
  void erase_memorized(uint32_t at) {
    file_.erase_entry(memorized_, at);
    for (uint32_t i = 0; i < memorization_levels(); ++i) {
      uint32_t index = memorization_index(i);
      uint32_t count = memorization_count(i);
      if (index <= at && at < index + count)
        set_memorization(i, index, count - 1);
      else if (index > at)
        set_memorization(i, index - 1, count);
    }
  }

  // ---- Effects ----

  uint32_t effect_count() const { return file_.count(effects_); }
  // The opcode and second parameter of effect i.
  std::pair<uint32_t, int32_t> effect_kind(size_t i) const {
    size_t at = file_.entry(effects_, i);
    if (has_v1_effects())
      return {static_cast<uint32_t>(read_short(file_.bytes(), at)), read_int(file_.bytes(), at + 8)};
    return {read_uint(file_.bytes(), at + 8), read_int(file_.bytes(), at + 0x18)};
  }
  void add_effect(const std::string& entry) { file_.insert_entry(effects_, effect_count(), entry); }
  void remove_effect(size_t i) { file_.erase_entry(effects_, i); }

 private:
  size_t slots_at() const { return file_.offset(layout_.lists + 24); }
  size_t slot_place(int s) const { return slots_at() + static_cast<size_t>(s) * 2; }

  CreLayout layout_;
  Sections file_;
  ListField known_{}, memorization_{}, memorized_{}, items_{}, effects_{};
};

std::string resref_bytes(std::string_view name) {
  if (name.size() > 8)
    throw Failure(format("resource name %.*s is longer than 8 characters",
                         static_cast<int>(name.size()), name.data()));
  return pad_string(name, 8);
}

std::string item_entry(const ItemToAdd& item) {
  std::string entry = resref_bytes(item.item);
  entry += short_bytes(0);  // expiry
  for (int32_t charges : item.charges) entry += short_bytes(charges & 0xFFFF);
  entry += int_bytes(static_cast<int32_t>(item.flags));
  return entry;
}

bool is_weapon_slot(int s) { return s >= slot_weapon1 && s < slot_weapon1 + slot_weapons; }

std::optional<int> free_inventory_slot(const Creature& c) {
  for (int s = slot_inventory1; s < slot_inventory1 + slot_inventory; ++s)
    if (c.slot_free(s)) return s;
  return std::nullopt;
}

// The item of slot `from` moves to a free inventory slot; false when there is none.
bool move_to_inventory(Creature& c, int from) {
  std::optional<int> to = free_inventory_slot(c);
  if (!to) return false;
  c.set_slot(*to, c.slot(from));
  c.set_slot(from, empty_slot);
  return true;
}

std::vector<int> named_slots(const ItemToAdd& item) {
  std::vector<int> out;
  for (const std::string& name : item.slots)
    for (int s : slots_of(name)) out.push_back(s);
  if (out.empty()) throw Failure(format("no slot named for the item %s", item.item.c_str()));
  return out;
}

// The slot the new item takes, made free; none when there is no room.
std::optional<int> slot_for(Creature& c, const ItemToAdd& item, const std::string& name) {
  const std::vector<int> slots = named_slots(item);
  for (int s : slots)
    if (c.slot_free(s)) return s;
  const int taken = slots.front();
  if (item.replace) {
    log_and_print("Replacing %s in the creature with %s\n", c.item_name(static_cast<size_t>(c.slot(taken))).c_str(),
                  name.c_str());
    c.remove_item(static_cast<uint32_t>(c.slot(taken)));
    return taken;
  }
  if (!move_to_inventory(c, taken)) {
    log_and_print("WARNING: no free slot and no room in the inventory for %s: not added\n",
                  name.c_str());
    return std::nullopt;
  }
  return taken;
}

void equip(Creature& c, int s, const ItemToAdd& item) {
  if (!item.equip || !is_weapon_slot(s)) return;
  c.set_slot(slot_selected_weapon, s - slot_weapon1);
  c.set_slot(slot_selected_ability, 0);
  if (item.two_handed && !c.slot_free(slot_shield) && !move_to_inventory(c, slot_shield))
    log_and_print("WARNING: no room in the inventory for the shield of a creature given the "
                  "two-handed %s\n",
                  item.item.c_str());
}

bool listed(const std::vector<std::string>& names, std::string_view name) {
  if (names.empty()) return true;
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return iequals(n, name); });
}

// ---- Effects ----

constexpr uint32_t opcode_proficiency = 233;
constexpr int timing_permanent = 9;  // after death too, as the games' creatures hold them

std::string proficiency_effect(bool v1, int32_t proficiency, int32_t stars) {
  if (v1) {
    std::string e(48, '\0');
    write_short(e, 0, opcode_proficiency);
    write_int(e, 4, stars);
    write_int(e, 8, proficiency);
    write_byte(e, 0x0C, timing_permanent);
    write_byte(e, 0x12, 100);  // probability
    return e;
  }
  std::string e(264, '\0');
  write_int(e, 0x08, opcode_proficiency);
  write_int(e, 0x14, stars);
  write_int(e, 0x18, proficiency);
  write_short(e, 0x1C, timing_permanent);
  write_short(e, 0x24, 100);  // probability
  return e;
}

// ---- Areas ----

constexpr size_t are_header_size = 0x11C;
// The header fields of an area (V1.0) that hold offsets into the file.
constexpr size_t are_offset_fields[] = {0x54, 0x5C, 0x60, 0x68, 0x70, 0x78, 0x7C, 0x84, 0x88,
                                        0xA0, 0xA8, 0xB0, 0xB8, 0xBC, 0xC0, 0xC4, 0xCC};
constexpr ListField are_actors = {0x54, 0x58, 2, 0x110};
constexpr size_t actor_creature_offset = 0x88;  // and its size at 0x8C: an embedded creature
constexpr ListField are_tiled_objects = {0xB8, 0xB4, 4, 0x6C};
constexpr size_t tiled_open_squares = 0x2C;
constexpr size_t tiled_closed_squares = 0x34;
constexpr ListField are_map_notes = {0xC4, 0xC8, 4, 0x34};
constexpr int note_in_dialog_tlk = 1;

constexpr std::string_view colours[] = {"GRAY",  "VIOLET", "GREEN",     "ORANGE",
                                        "RED",   "BLUE",   "DARK_BLUE", "LIGHT_GRAY"};

}  // namespace

SpellType spell_type(std::string_view text) {
  std::string t = upcase(text);
  if (t == "PRIEST") return SpellType::Priest;
  if (t == "WIZARD") return SpellType::Wizard;
  if (t == "INNATE") return SpellType::Innate;
  throw Failure(format("unknown spell type %s (PRIEST, WIZARD or INNATE)", t.c_str()));
}

uint32_t item_flags(std::string_view text) {
  if (std::optional<int32_t> n = parse_integer(text)) return static_cast<uint32_t>(*n);
  uint32_t flags = 0;
  std::string all = upcase(text);
  size_t start = 0;
  for (;;) {
    size_t end = all.find('&', start);
    std::string name = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (name == "IDENTIFIED") flags |= 1;
    else if (name == "UNSTEALABLE") flags |= 2;
    else if (name == "STOLEN") flags |= 4;
    else if (name == "UNDROPPABLE") flags |= 8;
    else if (name != "NONE" && !name.empty())
      log_and_print("Unknown flag %s.  Defaulting to 0 for flags.\n", name.c_str());
    if (end == std::string::npos) return flags;
    start = end + 1;
  }
}

std::string with_item(std::string bytes, const ItemToAdd& item) {
  Creature c(std::move(bytes));
  const std::string entry = item_entry(item);
  const std::string name = upcase(item.item);
  std::optional<int> s = slot_for(c, item, name);
  if (!s) return c.take();
  log_and_print("Adding %s to the creature's %s\n", name.c_str(), slot_label(*s).c_str());
  c.set_slot(*s, static_cast<int>(c.add_item(entry)));
  equip(c, *s, item);
  return c.take();
}

std::string without_items(std::string bytes, const std::vector<std::string>& names) {
  Creature c(std::move(bytes));
  for (uint32_t i = c.item_count(); i-- > 0;)
    if (listed(names, c.item_name(i))) c.remove_item(i);
  return c.take();
}

std::string with_known_spell(std::string bytes, std::string_view spell, int32_t level,
                             SpellType type) {
  Creature c(std::move(bytes));
  for (uint32_t i = 0; i < c.known_count(); ++i)
    if (iequals(c.known_name(i), spell) && c.known_field(i, 8) == level &&
        c.known_field(i, 10) == static_cast<int>(type))
      return c.take();
  std::string entry = resref_bytes(spell);
  entry += short_bytes(level & 0xFFFF);
  entry += short_bytes(static_cast<int>(type));
  c.add_known(entry);
  return c.take();
}

std::string without_known_spells(std::string bytes, const std::vector<std::string>& names) {
  Creature c(std::move(bytes));
  for (uint32_t i = c.known_count(); i-- > 0;)
    if (listed(names, c.known_name(i))) c.remove_known(i);
  return c.take();
}

std::string with_memorized_spell(std::string bytes, std::string_view spell, int32_t level,
                                 SpellType type, int32_t count) {
  if (count < 0 || count > max_memorized_copies)
    throw Failure(format("%d memorised copies of %.*s: from 0 to %d are taken", count,
                         static_cast<int>(spell.size()), spell.data(), max_memorized_copies));
  Creature c(std::move(bytes));
  const std::string entry = resref_bytes(spell) + int_bytes(1);  // memorised, not used up
  std::optional<uint32_t> at_level;
  for (uint32_t i = 0; i < c.memorization_levels() && !at_level; ++i)
    if (c.memorization_field(i, 0) == level && c.memorization_field(i, 6) == static_cast<int>(type))
      at_level = i;
  if (!at_level) {
    std::string info = short_bytes(level & 0xFFFF) + short_bytes(0) + short_bytes(0) +
                       short_bytes(static_cast<int>(type)) +
                       int_bytes(static_cast<int32_t>(c.memorized_count())) + int_bytes(0);
    c.add_memorization(info);
    at_level = c.memorization_levels() - 1;
  }
  if (c.memorization_count(*at_level) == 0)
    c.set_memorization(*at_level, std::min(c.memorization_index(*at_level), c.memorized_count()), 0);
  for (int32_t k = 0; k < count; ++k)
    c.insert_memorized(*at_level,
                       c.memorization_index(*at_level) + c.memorization_count(*at_level), entry);
  return c.take();
}

std::string without_memorized_spells(std::string bytes, const std::vector<std::string>& names) {
  Creature c(std::move(bytes));
  for (uint32_t i = c.memorized_count(); i-- > 0;)
    if (listed(names, c.memorized_name(i))) c.erase_memorized(i);
  return c.take();
}

std::string with_proficiency(std::string bytes, int32_t proficiency, int32_t stars) {
  Creature c(std::move(bytes));
  for (uint32_t i = c.effect_count(); i-- > 0;) {
    auto [opcode, which] = c.effect_kind(i);
    if (opcode == opcode_proficiency && which == proficiency) c.remove_effect(i);
  }
  if (stars > 0) c.add_effect(proficiency_effect(c.has_v1_effects(), proficiency, stars));
  return c.take();
}

int32_t map_note_colour(std::string_view text) {
  std::string name = upcase(text);
  for (size_t i = 0; i < std::size(colours); ++i)
    if (colours[i] == name) return static_cast<int32_t>(i);
  throw Failure(format("unknown map note colour %s", name.c_str()));
}

std::string with_map_note(std::string bytes, int32_t x, int32_t y, int32_t colour, int32_t strref) {
  if (!std::string_view(bytes).starts_with("AREAV1.0"))
    throw Failure("not an area of version V1.0 (no AREAV1.0 signature)");
  Sections are(std::move(bytes), are_header_size, "area");
  for (size_t field : are_offset_fields) are.add_offset_field(field);
  are.check_list(are_actors, "actors");
  are.check_list(are_tiled_objects, "tiled objects");
  are.check_list(are_map_notes, "map notes");
  for (uint32_t i = 0; i < are.count(are_actors); ++i)
    if (read_uint(are.bytes(), are.entry(are_actors, i) + actor_creature_offset + 4) > 0)
      are.add_offset_field(are.entry(are_actors, i) + actor_creature_offset);
  for (uint32_t i = 0; i < are.count(are_tiled_objects); ++i) {
    are.add_offset_field(are.entry(are_tiled_objects, i) + tiled_open_squares);
    are.add_offset_field(are.entry(are_tiled_objects, i) + tiled_closed_squares);
  }
  std::string note(are_map_notes.entry_size, '\0');
  write_short(note, 0, x & 0xFFFF);
  write_short(note, 2, y & 0xFFFF);
  write_int(note, 4, strref);
  write_short(note, 8, note_in_dialog_tlk);
  write_short(note, 10, colour);
  const uint32_t notes = are.count(are_map_notes);
  for (uint32_t i = 0; i < notes; ++i)
    if (are.bytes().compare(are.entry(are_map_notes, i), 8, note, 0, 8) == 0) return are.take();
  are.insert_entry(are_map_notes, notes, note);
  return are.take();
}

}  // namespace orvex::cre

/*
 * Adds, overwrites or removes items for sale in a store, and adds a character record to a game,
 * all on the raw bytes of the file. An edit reads the header offsets it needs, checks them against
 * the file's size, and then corrects offsets and counts along with moving data. The offsets count
 * from the start of the file, so a block that goes in or out must be matched by a shift of the
 * fields that point behind it.
 */
#include "tp_store.h"

#include <algorithm>
#include <array>
#include <utility>

#include "tp_2da.h"
#include "util.h"
#include "util_bytes.h"
#include "util_output.h"

namespace orvex::tables {

namespace {

// Store header fields, 32-bit little-endian.
constexpr size_t sto_purchased_offset = 0x2C;  // the item types the store buys
constexpr size_t sto_for_sale_offset = 0x34;
constexpr size_t sto_for_sale_count = 0x38;
constexpr size_t sto_drinks_offset = 0x4C;
constexpr size_t sto_cures_offset = 0x70;
constexpr size_t sto_fields_end = 0x74;
constexpr int64_t sto_entry_size = 28;  // one item for sale

// Game header fields, 32-bit little-endian.
constexpr std::string_view gam_signature = "GAMEV1.1";
constexpr size_t gam_party_offset = 0x20;
constexpr size_t gam_party_inventory_offset = 0x28;
constexpr size_t gam_others_offset = 0x30;  // the characters outside the party
constexpr size_t gam_others_count = 0x34;
constexpr size_t gam_variables_offset = 0x38;
constexpr size_t gam_journal_offset = 0x50;
constexpr size_t gam_fields_end = 0x54;
constexpr int64_t gam_record_size = 352;  // one character record

// Character record fields.
constexpr size_t record_party_order = 2;  // FF FF: not in the party
constexpr size_t record_creature_offset = 4;
constexpr size_t record_creature_size = 8;
constexpr size_t record_creature_name = 12;
constexpr size_t record_area = 24;
constexpr size_t record_x = 32;
constexpr size_t record_y = 34;
// Quick slots that hold FF bytes when empty.
constexpr std::pair<size_t, size_t> record_empty_weapon_slots = {140, 8};
constexpr std::pair<size_t, size_t> record_empty_item_slots = {180, 6};

struct StoreFlag {
  std::string_view name;
  int32_t value;
};
// Whole names are matched, not parts joined by &, so a combination counts only in the order
// written here. Combined values are sums: 1 + 4 = 5.
constexpr std::array<StoreFlag, 5> store_flags = {{{"IDENTIFIED", 1},
                                                   {"UNSTEALABLE", 2},
                                                   {"IDENTIFIED&UNSTEALABLE", 3},
                                                   {"STOLEN", 4},
                                                   {"IDENTIFIED&STOLEN", 5}}};

// v + d in 32-bit two's complement.
int32_t plus(int32_t v, int64_t d) {
  // Unsigned addition wraps where signed overflow would be undefined. For v = 100 and d = -28 the
  // second operand is 4294967268 and the sum wraps to 72.
  return static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d));
}

void add_to_field(std::string& bytes, size_t field, int64_t d) {
  write_int(bytes, field, plus(read_int(bytes, field), d));
}

void check_header(std::string_view bytes, size_t fields_end, const char* kind) {
  if (bytes.size() < fields_end)
    throw Failure(format("%s file of %zu bytes is shorter than its header (%zu bytes)", kind,
                         bytes.size(), fields_end));
}

void check_game_signature(std::string_view game) {
  if (!game.starts_with(gam_signature)) throw Failure("not a valid GAME V1.1 file (wrong sig)");
  check_header(game, gam_fields_end, "game");
}

// The names of the items for sale, with the place where the list ends.
struct ItemsForSale {
  std::vector<std::string> names;
  int64_t end = 0;
};

ItemsForSale items_for_sale(std::string_view store) {
  check_header(store, sto_fields_end, "store");
  int64_t offset = read_int(store, sto_for_sale_offset);
  int64_t count = read_int(store, sto_for_sale_count);
  // In 64 bits the product stays exact: a count of 2147483647 gives about 60 billion, which would
  // wrap in 32 bits and could slip past the test below.
  int64_t end = offset + count * sto_entry_size;
  if (offset < 0 || count < 0 || end > static_cast<int64_t>(store.size()))
    throw Failure(format("the store's %lld items for sale at offset %lld lie outside its %zu bytes",
                         static_cast<long long>(count), static_cast<long long>(offset),
                         store.size()));
  ItemsForSale items;
  items.end = end;
  for (int64_t i = 0; i < count; ++i)
    items.names.push_back(read_cstring(store, static_cast<size_t>(offset + i * sto_entry_size), 8));
  return items;
}

// The last entry for the item, counted from 0.
std::optional<size_t> find_item(const std::vector<std::string>& names, std::string_view item) {
  // The decrement inside the test lets the unsigned index stop at 0 without wrapping. For A, B, A
  // a search for A gives 2, so an overwrite changes the last duplicate.
  for (size_t i = names.size(); i-- > 0;)
    if (iequals(names[i], item)) return i;
  return std::nullopt;
}

std::string store_with_entry_inserted(std::string store, const std::string& entry, int64_t at) {
  // Every section that starts at or after the new entry moves with it; the list of
  // items for sale itself grows in place, even when it is empty and starts right
  // where the entry goes.
  for (size_t field : {sto_purchased_offset, sto_drinks_offset, sto_cures_offset})
    if (static_cast<uint32_t>(read_int(store, field)) >= static_cast<uint64_t>(at))
      add_to_field(store, field, sto_entry_size);
  add_to_field(store, sto_for_sale_count, 1);
  store.insert(static_cast<size_t>(at), entry);
  return store;
}

// The entry at `at` goes; every section after it moves back.
std::string store_with_entry_erased(std::string store, int64_t at) {
  // Unlike the insertion, a section that starts exactly at the erased entry's place stays. With
  // `at` = 500, a section at 528 goes back to 500 and one at 500 is left alone.
  for (size_t field : {sto_purchased_offset, sto_drinks_offset, sto_cures_offset})
    if (static_cast<uint32_t>(read_int(store, field)) > static_cast<uint64_t>(at))
      add_to_field(store, field, -sto_entry_size);
  add_to_field(store, sto_for_sale_count, -1);
  store.erase(static_cast<size_t>(at), static_cast<size_t>(sto_entry_size));
  return store;
}

// The index the new entry takes among the items for sale: AFTER and BEFORE the first
// listed item the store sells (its first entry), else at the end as LAST.
size_t place_of_entry(const ItemsForSale& items, const tp2::AddStoreItem& item) {
  if (item.place == tp2::StorePlace::First) return 0;
  if (item.place == tp2::StorePlace::After || item.place == tp2::StorePlace::Before) {
    // The patch's list sets the order of the search, not the store's: with A, B, C for sale and C
    // then A listed, C is matched first, so AFTER gives 3 and BEFORE gives 2.
    for (std::string_view listed : split_items(item.place_items)) {
      for (size_t i = 0; i < items.names.size(); ++i)
        if (iequals(items.names[i], listed))
          return item.place == tp2::StorePlace::After ? i + 1 : i;
    }
  }
  return items.names.size();
}

// Fields the callers do not fill in stay 0. The length must remain 352 bytes, since the callers
// shift offsets by that amount. Coordinates keep their low 16 bits, so -1 is stored as FF FF.
std::string blank_record(const tp2::PatchGam& patch) {
  std::string record(gam_record_size, '\0');
  record.replace(record_area, 8, pad_string(patch.area, 8));
  write_short(record, record_x, patch.x & 0xFFFF);
  write_short(record, record_y, patch.y & 0xFFFF);
  return record;
}

void fill_ff(std::string& record, std::pair<size_t, size_t> slots) {
  record.replace(slots.first, slots.second, slots.second, '\xFF');
}

}  // namespace

int32_t store_item_flags(std::string_view flags) {
  std::string name = upcase(flags);
  for (const StoreFlag& flag : store_flags)
    if (flag.name == name) return flag.value;
  log_and_print("Unknown flag %s.  Defaulting to 0 for flags.\n", name.c_str());
  return 0;
}

// The parts add up to 8 + 4 * 2 + 3 * 4 = 28 bytes. This must equal sto_entry_size, because
// offsets are shifted by that constant and not by the length of the entry built here.
std::string store_item_entry(const tp2::AddStoreItem& item, int32_t flags) {
  std::string entry = pad_string(item.item, 8);
  entry += short_bytes(0);
  entry += short_bytes(item.a & 0xFFFF);
  entry += short_bytes(item.b & 0xFFFF);
  entry += short_bytes(item.c & 0xFFFF);
  entry += int_bytes(flags);
  entry += int_bytes(item.d);
  entry += int_bytes(item.unlimited ? 1 : 0);  // infinite supply
  return entry;
}

std::string store_with_item(std::string store, const tp2::AddStoreItem& item) {
  // The flags are looked up before the store is read, so an unknown flag is reported even when the
  // item is then skipped as already present.
  std::string entry = store_item_entry(item, store_item_flags(item.flags));
  ItemsForSale items = items_for_sale(store);
  std::string name = upcase(item.item);
  std::optional<size_t> present = find_item(items.names, item.item);
  if (present && !item.overwrite) {
    log_and_print("%s.ITM is already in the store.  Skipping...\n", name.c_str());
    return store;
  }
  // An overwrite swaps 28 bytes for 28, so offsets and the count stay valid, and the entry keeps
  // its position whatever place the patch asks for.
  if (present) {
    size_t at = static_cast<size_t>(read_int(store, sto_for_sale_offset)) +
                *present * static_cast<size_t>(sto_entry_size);
    store.replace(at, entry.size(), entry);
    return store;
  }
  log_and_print("Patching %s.ITM into store...\n", name.c_str());
  const int64_t at = read_int(store, sto_for_sale_offset) +
                     static_cast<int64_t>(place_of_entry(items, item)) * sto_entry_size;
  return store_with_entry_inserted(std::move(store), entry, at);
}

std::string store_without_items(std::string store, const std::vector<std::string>& names) {
  ItemsForSale items = items_for_sale(store);
  const int64_t offset = read_int(store, sto_for_sale_offset);
  // Going from last to first keeps the names read above in step with the shrinking list, as an
  // erasure moves only the entries behind it. To remove A and C from A, B, C, index 2 goes first
  // and A is still at 0.
  for (size_t i = items.names.size(); i-- > 0;) {
    bool listed = std::any_of(names.begin(), names.end(),
                              [&](const std::string& n) { return iequals(n, items.names[i]); });
    if (!listed) continue;
    log_and_print("Removing %s.ITM from the store\n", upcase(items.names[i]).c_str());
    store = store_with_entry_erased(std::move(store), offset + static_cast<int64_t>(i) * sto_entry_size);
  }
  return store;
}

// Two blocks go in: the record right after the last character outside the party, the creature's
// bytes right before the variables. With the list at 1000, 2 characters, variables at 3000 and a
// 500-byte creature, the record goes to 1704, the creature to 3352 and the variables to 3852.
std::string saved_game_with_creature(std::string_view game, std::string_view creature,
                                     const tp2::PatchGam& patch) {
  check_game_signature(game);
  int32_t others = read_int(game, gam_others_offset);
  int32_t count = read_int(game, gam_others_count);
  int32_t variables = read_int(game, gam_variables_offset);
  int64_t records_end = static_cast<int64_t>(others) + int64_t{count} * gam_record_size;
  // The output is cut first at records_end and then at the variables, so they must lie in this
  // order. The test also keeps the records updated in the loop below inside the file.
  if (others < 0 || count < 0 || records_end > variables ||
      variables > static_cast<int64_t>(game.size()))
    throw Failure(
        format("the game's %d characters at offset %d and its variables at offset %d "
               "do not lie in this order inside its %zu bytes",
               count, others, variables, game.size()));
  int64_t added = gam_record_size + static_cast<int64_t>(creature.size());

  std::string record = blank_record(patch);
  record.replace(record_party_order, 2, 2, '\xFF');
  write_int(record, record_creature_offset, plus(variables, gam_record_size));
  write_int(record, record_creature_size, static_cast<int32_t>(creature.size()));

  std::string header(game);
  write_int(header, gam_variables_offset, plus(variables, added));
  add_to_field(header, gam_journal_offset, added);
  write_int(header, gam_others_count, count + 1);
  // These offsets grow by the record alone, not by `added`: the new creature's bytes come behind
  // whatever lies between the list and the variables.
  for (int64_t i = 0; i < count; ++i)
    add_to_field(header, static_cast<size_t>(others + i * gam_record_size) + record_creature_offset,
                 gam_record_size);

  // The cuts use positions in the old layout, so the header's fields are edited in place first and
  // nothing is inserted into it. The header must not change while this view is in use.
  std::string_view edited = header;
  size_t split = static_cast<size_t>(records_end);
  size_t at = static_cast<size_t>(variables);
  std::string out;
  out.reserve(edited.size() + static_cast<size_t>(added));
  out += edited.substr(0, split);
  out += record;
  out += edited.substr(split, at - split);
  out += creature;
  out += edited.substr(at);
  return out;
}

// The record refers to its creature by name, so the file grows by 352 bytes and no creature offset
// or size is written. The record takes the old party offset: a party at 180 moves to 532.
std::string starting_game_with_creature(std::string_view game, const tp2::PatchGam& patch) {
  check_game_signature(game);
  int32_t party = read_int(game, gam_party_offset);
  if (party < 0 || party > static_cast<int64_t>(game.size()))
    throw Failure(
        format("the game's party at offset %d lies outside its %zu bytes", party, game.size()));

  std::string record = blank_record(patch);
  record.replace(record_creature_name, 8, pad_string(upcase(patch.creature), 8));
  fill_ff(record, record_empty_weapon_slots);
  fill_ff(record, record_empty_item_slots);

  std::string out(game);
  write_int(out, gam_party_offset, plus(party, gam_record_size));
  write_int(out, gam_party_inventory_offset, plus(party, gam_record_size));
  add_to_field(out, gam_journal_offset, gam_record_size);
  add_to_field(out, gam_others_count, 1);
  out.insert(static_cast<size_t>(party), record);
  return out;
}

}  // namespace orvex::tables

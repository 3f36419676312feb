#include "tlk.h"

#include <algorithm>
#include <functional>

namespace orvex::tlk {

namespace {

constexpr std::string_view signature = "TLK V1  ";
constexpr size_t header_size = 18;
constexpr size_t record_size = 26;

TlkEntry read_entry(const std::string& name, std::string_view bytes, size_t i,
                    int64_t data_offset) {
  size_t at = header_size + record_size * i;
  TlkEntry entry;
  entry.flags = read_short(bytes, at);
  entry.sound = read_cstring(bytes, at + 2, 8);
  entry.volume = read_int(bytes, at + 10);
  entry.pitch = read_int(bytes, at + 14);
  int32_t text_offset = read_int(bytes, at + 18);
  int32_t text_length = read_int(bytes, at + 22);
  if (text_length == 0) return entry;
  int64_t start = data_offset + text_offset;
  int64_t size = static_cast<int64_t>(bytes.size());
  if (text_offset < 0 || text_length < 0 || start < 0 || start > size ||
      text_length > size - start) {
    log_or_print("[%s] error with string entry %d: %d + %d %d %d\n", name.c_str(),
                 static_cast<int>(i), static_cast<int>(data_offset), text_offset, text_length,
                 static_cast<int>(size));
    return entry;
  }
  entry.text =
      std::string(bytes.substr(static_cast<size_t>(start), static_cast<size_t>(text_length)));
  return entry;
}

TlkTable unmarshal(const std::string& name, std::string_view bytes) {
  int32_t count = read_int(bytes, 10);
  int32_t data_offset = read_int(bytes, 14);
  // Every record must lie inside the data before anything is allocated for them.
  if (count < 0) throw Failure(format("entry count %d is negative", count));
  check_range(bytes.size(), header_size, record_size * static_cast<size_t>(count));
  TlkTable table;
  table.reserve(static_cast<size_t>(count));
  for (size_t i = 0; i < static_cast<size_t>(count); ++i)
    table.push_back(read_entry(name, bytes, i, data_offset));
  log_or_print("[%s] %d string entries\n", name.c_str(), count);
  if (count == 0) {
    log_or_print("[%s] creating default entry #0\n", name.c_str());
    table.push_back(placeholder_entry());
  }
  return table;
}

uint64_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

// The slot holding hash, or the empty slot where it would go (linear probing).
size_t find_slot(const StringIndex& index, uint64_t hash) {
  size_t mask = index.slot_head.size() - 1;
  size_t slot = static_cast<size_t>(hash) & mask;
  while (index.slot_head[slot] != StringIndex::no_entry && index.slot_hash[slot] != hash)
    slot = (slot + 1) & mask;
  return slot;
}

void grow_slots(StringIndex& index, size_t at_least) {
  size_t size = 16;
  while (size < at_least) size *= 2;
  StringIndex grown;
  grown.slot_hash.assign(size, 0);
  grown.slot_head.assign(size, StringIndex::no_entry);
  for (size_t s = 0; s < index.slot_head.size(); ++s) {
    if (index.slot_head[s] == StringIndex::no_entry) continue;
    size_t slot = find_slot(grown, index.slot_hash[s]);
    grown.slot_hash[slot] = index.slot_hash[s];
    grown.slot_head[slot] = index.slot_head[s];
  }
  index.slot_hash = std::move(grown.slot_hash);
  index.slot_head = std::move(grown.slot_head);
}

void append_short(std::string& out, int v) { out += short_bytes(v); }
void append_int(std::string& out, int64_t v) { out += int_bytes(static_cast<int32_t>(v)); }

}  // namespace

TlkEntry blank_entry() { return {}; }

TlkEntry placeholder_entry() {
  TlkEntry entry;
  entry.text = "<NO TEXT>";
  return entry;
}

TlkTable load_tlk(const std::string& name, std::string_view bytes) {
  if (bytes.size() < signature.size() || bytes.substr(0, signature.size()) != signature)
    throw Failure("not a valid TLK file (wrong sig)");
  return time_section("unmarshal TLK", [&] {
    try {
      return unmarshal(name, bytes);
    } catch (const Failure&) {
      log_and_print("ERROR unmarshaling TLK file [%s]", name.c_str());
      throw;
    }
  });
}

std::string marshal_tlk(const TlkTable& table) {
  size_t texts = 0;
  for (const TlkEntry& e : table) texts += e.text.size();
  std::string out;
  out.reserve(header_size + record_size * table.size() + texts);
  out += signature;
  append_short(out, 0);
  append_int(out, static_cast<int64_t>(table.size()));
  append_int(out, static_cast<int64_t>(header_size + record_size * table.size()));
  int64_t text_offset = 0;
  for (const TlkEntry& e : table) {
    append_short(out, e.flags);
    out += pad_string(e.sound, 8);
    append_int(out, e.volume);
    append_int(out, e.pitch);
    append_int(out, text_offset);
    append_int(out, static_cast<int64_t>(e.text.size()));
    text_offset += static_cast<int64_t>(e.text.size());
  }
  for (const TlkEntry& e : table) out += e.text;
  return out;
}

void save_tlk(const std::string& name, const TlkTable& table, OutFile& out) {
  std::string bytes = time_section("marshal TLK", [&] { return marshal_tlk(table); });
  time_section("saving files", [&] {
    out.write(bytes);
    out.close();
  });
  log_and_print("[%s] created, %d string entries\n", name.c_str(), static_cast<int>(table.size()));
}

std::string display_entry(const TlkTable& table, Strref index) {
  if (index < 0 || static_cast<size_t>(index) >= table.size())
    return format("<Invalid Strref %d>", index);
  const TlkEntry& e = table[static_cast<size_t>(index)];
  std::string out;
  out.reserve(e.text.size() + e.sound.size() + 5);
  out.append("~").append(e.text).append("~");
  if (!e.sound.empty()) out.append(" [").append(e.sound).append("]");
  return out;
}

std::string display_entry_one_line(const TlkTable& table, Strref index) {
  std::string out = display_entry(table, index);
  std::erase_if(out, [](char c) { return c == '\r' || c == '\n'; });
  return out;
}

std::string display_female(const std::optional<TlkTable>& female, Strref index) {
  return female ? display_entry(*female, index) : "";
}

StringIndex build_string_index(const TlkTable& table) {
  StringIndex index;
  extend_string_index(index, table, 0);
  return index;
}

void extend_string_index(StringIndex& index, const TlkTable& table, size_t first) {
  size_t wanted = index.used_slots + (table.size() - std::min(first, table.size()));
  if (wanted * 2 > index.slot_head.size()) grow_slots(index, wanted * 2);
  index.previous.resize(std::max(index.previous.size(), table.size()), StringIndex::no_entry);
  for (size_t i = first; i < table.size(); ++i) {
    uint64_t hash = text_hash(table[i].text);
    size_t slot = find_slot(index, hash);
    if (index.slot_head[slot] == StringIndex::no_entry) {
      index.slot_hash[slot] = hash;
      ++index.used_slots;
    }
    index.previous[i] = index.slot_head[slot];
    index.slot_head[slot] = static_cast<Strref>(i);
  }
}

std::vector<Strref> indexed_entries(const StringIndex& index, std::string_view text) {
  std::vector<Strref> entries;
  if (index.slot_head.empty()) return entries;
  size_t slot = find_slot(index, text_hash(text));
  for (Strref i = index.slot_head[slot]; i != StringIndex::no_entry;
       i = index.previous[static_cast<size_t>(i)])
    entries.push_back(i);
  return entries;
}

std::optional<Strref> find_matching(const LiteralText& literal, const TlkTable& male,
                                    const std::optional<TlkTable>& female,
                                    const StringIndex& index) {
  for (Strref candidate : indexed_entries(index, literal.text)) {
    auto i = static_cast<size_t>(candidate);
    if (i >= male.size()) continue;
    if (male[i].text != literal.text || male[i].sound != literal.sound) continue;
    if (female) {
      if (i >= female->size()) continue;
      const TlkEntry& f = (*female)[i];
      if (f.text != literal.female_text || f.sound != literal.female_sound) continue;
    }
    return candidate;
  }
  return std::nullopt;
}

Strref find_matching_strref(const LiteralText& literal, const TlkTable& male,
                            const std::optional<TlkTable>& female, const StringIndex& index) {
  if (auto found = find_matching(literal, male, female, index)) return *found;
  throw NotFound("no matching string");
}

std::pair<TlkEntry, TlkEntry> make_entries(const LiteralText& literal) {
  TlkEntry male{new_entry_flags, literal.sound, 0, 0, literal.text};
  TlkEntry female{new_entry_flags, literal.female_sound, 0, 0, literal.female_text};
  return {male, female};
}

}  // namespace orvex::tlk

/*
 * Reads, edits and writes TLK V1 string tables, and finds entries by their text. Loading checks
 * the signature, the record count and the text ranges, then leaves the strings in the shared file
 * bytes, so a TlkTable mixes slots that point at file records with slots that point at entries
 * held whole. Callers see no difference, because the accessors pick the right storage for each
 * slot. Saving writes header and records first, then the texts in the same index order, since the
 * record offsets are running sums of the text lengths. A StringIndex is built from a table
 * separately and must be extended after the table grows before it can find the new entries.
 */
#include "tlk.h"

#include <algorithm>
#include <functional>

#include "stats.h"
#include "util_bytes.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

namespace {

constexpr std::string_view signature = "TLK V1  ";
// Header: signature, language (16 bits), entry count, offset of the texts.
constexpr size_t header_size = 18;
// Record: flags (16 bits), sound name (8 bytes, NUL-padded), volume variance, pitch
// variance, text offset (from the texts' start), text length.
constexpr size_t record_size = 26;
// Byte offsets inside one record, each the end of the field before it: flags take 0-1, sound 2-9,
// volume 10-13, pitch 14-17, text offset 18-21 and text length 22-25, which adds up to
// record_size.
constexpr size_t sound_at = 2;
constexpr size_t sound_size = 8;
constexpr size_t volume_at = 10;
constexpr size_t pitch_at = 14;
constexpr size_t text_offset_at = 18;
constexpr size_t text_length_at = 22;

}  // namespace

TlkTable::TlkTable(std::initializer_list<TlkEntry> entries) {
  for (const TlkEntry& e : entries) push_back(e);
}

TlkTable::TlkTable(size_t count, const TlkEntry& entry) {
  for (size_t i = 0; i < count; ++i) push_back(entry);
}

// The table shares ownership of the bytes, so every view that text and sound return stays backed
// by them for as long as the source is held. Text ranges are not checked here; unmarshal does that
// right afterwards.
TlkTable TlkTable::of_records(std::shared_ptr<const SharedBytes> bytes, size_t count,
                              int64_t data_offset) {
  TlkTable table;
  table.sources_.push_back({std::move(bytes), data_offset});
  table.slots_.reserve(count);
  for (size_t i = 0; i < count; ++i) table.slots_.push_back({0, static_cast<uint32_t>(i)});
  return table;
}

// Only for slots of a file source: made_entry is no position in sources_. Record 2, for example,
// starts at 18 + 26 * 2 = 70.
std::string_view TlkTable::record(Slot slot) const {
  return sources_[slot.source].bytes->view().substr(header_size + record_size * slot.index,
                                                    record_size);
}

TlkEntry TlkTable::entry(size_t i) const {
  Slot slot = slots_[i];
  if (slot.source == made_entry) return made_[slot.index];
  return TlkEntry{flags(i), std::string(sound(i)), volume(i), pitch(i), std::string(text(i))};
}

// The view points into the file bytes or into a string of made_. In the second case a set,
// push_back or append on this table can invalidate it, so copy the text before changing the table.
std::string_view TlkTable::text(size_t i) const {
  Slot slot = slots_[i];
  if (slot.source == made_entry) return made_[slot.index].text;
  std::string_view r = record(slot);
  int32_t length = read_int(r, text_length_at);
  // An empty text returns before its offset is used. The range check at loading skips empty texts
  // too, so their offset may lie anywhere, and substr would throw on a start past the end.
  if (length == 0) return {};
  // Loading kept only records whose text lies inside the bytes.
  const Source& source = sources_[slot.source];
  auto start = static_cast<size_t>(source.data_offset + read_int(r, text_offset_at));
  return source.bytes->view().substr(start, static_cast<size_t>(length));
}

void TlkTable::prefetch_record(size_t i) const {
  Slot slot = slots_[i];
  if (slot.source != made_entry) __builtin_prefetch(record(slot).data());
}

// text(i) itself reads the record to find the address, which is why the record should be fetched
// first. An empty text can give a null pointer; prefetching one does not fault.
void TlkTable::prefetch_text(size_t i) const { __builtin_prefetch(text(i).data()); }

std::string_view TlkTable::sound(size_t i) const {
  Slot slot = slots_[i];
  if (slot.source == made_entry) return made_[slot.index].sound;
  std::string_view name = record(slot).substr(sound_at, sound_size);
  // A name of the full eight characters has no NUL: find then returns npos and substr keeps all
  // eight.
  return name.substr(0, name.find('\0'));
}

int TlkTable::flags(size_t i) const {
  Slot slot = slots_[i];
  return slot.source == made_entry ? made_[slot.index].flags : read_short(record(slot), 0);
}

int32_t TlkTable::volume(size_t i) const {
  Slot slot = slots_[i];
  return slot.source == made_entry ? made_[slot.index].volume : read_int(record(slot), volume_at);
}

int32_t TlkTable::pitch(size_t i) const {
  Slot slot = slots_[i];
  return slot.source == made_entry ? made_[slot.index].pitch : read_int(record(slot), pitch_at);
}

// A file record is never written to. The first set of such an entry moves its slot to a new made
// entry, while later ones overwrite that made entry in place.
void TlkTable::set(size_t i, TlkEntry entry) {
  Slot& slot = slots_[i];
  if (slot.source == made_entry) {
    made_[slot.index] = std::move(entry);
    return;
  }
  slot = {made_entry, static_cast<uint32_t>(made_.size())};
  made_.push_back(std::move(entry));
}

void TlkTable::push_back(TlkEntry entry) {
  slots_.push_back({made_entry, static_cast<uint32_t>(made_.size())});
  made_.push_back(std::move(entry));
}

// Gives a slot valid in this table for other's entry i, without touching slots_; the caller stores
// it. A made entry is copied into made_, a file record only needs its source to be known here.
TlkTable::Slot TlkTable::slot_of(const TlkTable& other, size_t i) {
  Slot theirs = other.slots_[i];
  if (theirs.source == made_entry) {
    made_.push_back(other.made_[theirs.index]);
    return {made_entry, static_cast<uint32_t>(made_.size() - 1)};
  }
  const Source& source = other.sources_[theirs.source];
  // Sources are the same when they share the same bytes object and text start, not when their
  // contents are equal. Appending a thousand records of one loaded table therefore adds at most
  // one source.
  for (size_t s = 0; s < sources_.size(); ++s)
    if (sources_[s].bytes == source.bytes && sources_[s].data_offset == source.data_offset)
      return {static_cast<uint32_t>(s), theirs.index};
  sources_.push_back(source);
  return {static_cast<uint32_t>(sources_.size() - 1), theirs.index};
}

void TlkTable::append(const TlkTable& other, size_t first) {
  // The end is read once before slots are added, so appending a table to itself stops at its old
  // size.
  size_t end = other.size();
  for (size_t i = first; i < end; ++i) {
    Slot slot = slot_of(other, i);
    slots_.push_back(slot);
  }
}

// Both tables must already hold at least count entries; nothing is resized here.
void TlkTable::replace_front(const TlkTable& other, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    Slot slot = slot_of(other, i);
    slots_[i] = slot;
  }
}

// Compares the strings by value, since equal tables may keep the same entry in different storage,
// one as a file record and the other as a made entry.
bool TlkTable::operator==(const TlkTable& other) const {
  if (size() != other.size()) return false;
  for (size_t i = 0; i < size(); ++i)
    if (entry(i) != other.entry(i)) return false;
  return true;
}

namespace tlk {

namespace {

// Checks every record's text range; one outside the bytes gets a note and no text,
// unless it runs past their end: then the file was cut short, and writing the table
// back would lose the texts, so it is damaged.
void drop_texts_outside(TlkRead& read, const std::string& name, std::string_view bytes,
                        int64_t data_offset) {
  TlkTable& table = read.table;
  auto size = static_cast<int64_t>(bytes.size());
  for (size_t i = 0; i < table.size(); ++i) {
    size_t at = header_size + record_size * i;
    int32_t text_offset = read_int(bytes, at + text_offset_at);
    int32_t text_length = read_int(bytes, at + text_length_at);
    if (text_length == 0) continue;
    // Added in 64 bits, because the sum of two 32-bit values from the file could overflow an
    // int32_t.
    int64_t start = data_offset + text_offset;
    // start <= size is tested before size - start is used, so the room left is never negative. A
    // negative text offset is refused even when start still falls inside the file.
    if (text_offset >= 0 && text_length >= 0 && start >= 0 && start <= size &&
        text_length <= size - start)
      continue;
    std::string note = format("[%s] error with string entry %d: %d + %d %d %d\n", name.c_str(),
                              static_cast<int>(i), static_cast<int>(data_offset), text_offset,
                              text_length, static_cast<int>(size));
    // With 1000 bytes, texts at 900, offset 50 and length 60, the text would end at 1010 and the
    // load fails. With offset -950 and length 10, start is -50, so the entry only loses its text
    // and gets a note.
    if (text_length > 0 && start >= 0 && start + text_length > size)
      throw Failure(format("[%s] is damaged: the text of string entry %d runs past its end (%d "
                           "bytes)",
                           name.c_str(), static_cast<int>(i), static_cast<int>(size)));
    read.notes.push_back({Channel::LogOrConsole, std::move(note)});
    // The fields are copied one by one because entry(i) would also read the text, whose range has
    // just been found bad.
    table.set(i, TlkEntry{table.flags(i), std::string(table.sound(i)), table.volume(i),
                          table.pitch(i), ""});
  }
}

TlkRead unmarshal(const std::string& name, std::shared_ptr<const SharedBytes> shared) {
  std::string_view bytes = shared->view();
  ByteReader in(bytes, name);
  // Skips the 8 signature bytes and the 16-bit language, which is not read.
  in.seek(10);
  int32_t count = in.read_int();
  int32_t data_offset = in.read_int();
  // Every record must lie inside the data before anything is allocated for them.
  if (count < 0) throw Failure(format("[%s] has a negative entry count, %d", name.c_str(), count));
  // The negative count is ruled out first, as the cast would turn it into a huge size. A count of
  // 3 needs 78 bytes from offset 18, so the data must reach 96.
  in.require(header_size, record_size * static_cast<size_t>(count));
  // Moving shared into the table leaves bytes valid: the table now keeps the same object alive,
  // and the view points into it.
  TlkRead read{TlkTable::of_records(std::move(shared), static_cast<size_t>(count), data_offset), {}};
  drop_texts_outside(read, name, bytes, data_offset);
  read.notes.push_back({Channel::LogOrConsole, format("[%s] %d string entries\n", name.c_str(), count)});
  if (count == 0) {
    read.notes.push_back(
        {Channel::LogOrConsole, format("[%s] creating default entry #0\n", name.c_str())});
    read.table.push_back(placeholder_entry());
  }
  return read;
}

uint64_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

// The slot holding hash, or the empty slot where it would go (linear probing).
size_t find_slot(const StringIndex& index, uint64_t hash) {
  // The mask replaces a modulo only because the size is a power of two, and the table must not be
  // empty. With 16 slots, hash 47 starts at 47 & 15 = 15 and, if another hash sits there, goes on
  // to slot 0.
  size_t mask = index.slot_head.size() - 1;
  size_t slot = static_cast<size_t>(hash) & mask;
  // Ends only because a free slot always exists; extend_string_index keeps at least half of them
  // free. The head decides whether a slot is used, since 0 is also a possible hash.
  while (index.slot_head[slot] != StringIndex::no_entry && index.slot_hash[slot] != hash)
    slot = (slot + 1) & mask;
  return slot;
}

// Doubles from 16 until at_least fits, so 40 gives 64. Only the heads move: the chains in previous
// link entry numbers, not slots, and used_slots stays the same.
void grow_slots(StringIndex& index, size_t at_least) {
  size_t size = 16;
  while (size < at_least) size *= 2;
  StringIndex grown;
  grown.slot_hash.assign(size, 0);
  grown.slot_head.assign(size, StringIndex::no_entry);
  for (size_t s = 0; s < index.slot_head.size(); ++s) {
    if (index.slot_head[s] == StringIndex::no_entry) continue;
    // Each hash occupies one slot in the old table, so this finds an empty slot and no head is
    // overwritten.
    size_t slot = find_slot(grown, index.slot_hash[s]);
    grown.slot_hash[slot] = index.slot_hash[s];
    grown.slot_head[slot] = index.slot_head[s];
  }
  index.slot_hash = std::move(grown.slot_hash);
  index.slot_head = std::move(grown.slot_head);
}

void append_short(std::string& out, int v) { out += short_bytes(v); }
void append_int(std::string& out, int64_t v) { out += int_bytes(static_cast<int32_t>(v)); }

// The header and the records of the table's TLK V1 bytes, its texts to follow packed
// in index order.
std::string header_and_records(const TlkTable& table) {
  std::string out;
  out.reserve(header_size + record_size * table.size());
  out += signature;
  append_short(out, 0);
  append_int(out, static_cast<int64_t>(table.size()));
  // The texts start right after the last record: with two entries, at 18 + 52 = 70.
  append_int(out, static_cast<int64_t>(header_size + record_size * table.size()));
  int64_t text_offset = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    auto text_size = static_cast<int64_t>(table.text(i).size());
    append_short(out, table.flags(i));
    out += pad_string(table.sound(i), sound_size);
    append_int(out, table.volume(i));
    append_int(out, table.pitch(i));
    // Relative to the start of the texts, so lengths 5, 0 and 3 give offsets 0, 5 and 5. This
    // holds only while the texts are written in this same order with nothing between them.
    append_int(out, text_offset);
    append_int(out, text_size);
    text_offset += text_size;
  }
  return out;
}

// Hands the texts in index order to write, texts that follow one another in memory
// (those of an unchanged loaded table) joined into one piece.
template <class F>
void for_each_text_run(const TlkTable& table, F&& write) {
  std::string_view run;
  for (size_t i = 0; i < table.size(); ++i) {
    std::string_view text = table.text(i);
    // An empty text adds no bytes, and its pointer need not lie next to its neighbours, so looking
    // at it could break a run for nothing.
    if (text.empty()) continue;
    if (!run.empty() && run.data() + run.size() == text.data()) {
      run = std::string_view(run.data(), run.size() + text.size());
      continue;
    }
    if (!run.empty()) write(run);
    run = text;
  }
  // The loop writes a run only when the next one begins, so the last is still pending here.
  if (!run.empty()) write(run);
}

}  // namespace

TlkEntry blank_entry() { return {}; }

TlkEntry placeholder_entry() {
  TlkEntry entry;
  entry.text = "<NO TEXT>";
  return entry;
}

namespace {

bool has_signature(std::string_view bytes) {
  return bytes.size() >= signature.size() && bytes.substr(0, signature.size()) == signature;
}

}  // namespace

TlkRead read_tlk(const std::string& name, std::shared_ptr<const SharedBytes> bytes) {
  if (!has_signature(bytes->view()))
    throw Failure(format("[%s] is not a valid TLK file (wrong sig)", name.c_str()));
  // The signature has been checked outside the timed section. Capturing by reference works because
  // time_section calls the lambda once, before it returns.
  return time_section("unmarshal TLK", [&] { return unmarshal(name, std::move(bytes)); });
}

TlkTable load_tlk(const std::string& name, std::shared_ptr<const SharedBytes> bytes) {
  // Looked up before bytes is moved away, as the handler below needs it. A file with the wrong
  // signature gets no extra message, only the failure itself.
  bool signed_file = has_signature(bytes->view());
  try {
    TlkRead read = read_tlk(name, std::move(bytes));
    print_notes(read.notes);
    // A member of a local is not moved implicitly on return; without std::move the whole table
    // would be copied.
    return std::move(read.table);
  } catch (const Failure&) {
    if (signed_file) log_and_print("ERROR unmarshaling TLK file [%s]", name.c_str());
    throw;
  }
}

TlkTable load_tlk(const std::string& name, std::string_view bytes) {
  return load_tlk(name, std::make_shared<const SharedBytes>(std::string(bytes)));
}

std::string marshal_tlk(const TlkTable& table) {
  std::string out = header_and_records(table);
  for_each_text_run(table, [&](std::string_view run) { out += run; });
  return out;
}

void save_tlk(const std::string& name, const TlkTable& table, OutFile& out) {
  std::string records = time_section("marshal TLK", [&] { return header_and_records(table); });
  time_section("saving files", [&] {
    out.write(records);
    // The runs go straight from the table's memory to the output, so the texts are never gathered
    // in one large string as marshal_tlk does.
    for_each_text_run(table, [&](std::string_view run) { out.write(run); });
    // The components installed name its strings: its bytes are on the disk before it
    // takes the place of the old table.
    out.sync();
    out.close();
  });
  log_and_print("[%s] created, %d string entries\n", name.c_str(), static_cast<int>(table.size()));
}

void append_display_entry(std::string& out, const TlkTable& table, Strref index) {
  if (index < 0 || static_cast<size_t>(index) >= table.size()) {
    out += format("<Invalid Strref %d>", index);
    return;
  }
  auto i = static_cast<size_t>(index);
  std::string_view text = table.text(i);
  std::string_view sound = table.sound(i);
  // Text Hello with sound GREET1 becomes "~Hello~ [GREET1]".
  out.append("~").append(text).append("~");
  if (!sound.empty()) out.append(" [").append(sound).append("]");
}

std::string display_entry(const TlkTable& table, Strref index) {
  std::string out;
  append_display_entry(out, table, index);
  return out;
}

std::string display_entry_one_line(const TlkTable& table, Strref index) {
  std::string out = display_entry(table, index);
  // Line breaks are dropped, not replaced by blanks: a text of "one", CR, LF, "two" shows as
  // "~onetwo~".
  std::erase_if(out, [](char c) { return c == '\r' || c == '\n'; });
  return out;
}

std::string display_female(const std::optional<TlkTable>& female, Strref index) {
  return female ? display_entry(*female, index) : "";
}

StringIndex build_string_index(const TlkTable& table) {
  StringIndex index;
  extend_string_index(index, table);
  return index;
}

size_t indexed_count(const StringIndex& index) { return index.previous.size(); }

// Entries already indexed are not read again, so the index follows a table that only grows; after
// a change to the text of an indexed entry it has to be built anew.
void extend_string_index(StringIndex& index, const TlkTable& table) {
  size_t first = indexed_count(index);
  if (first >= table.size()) return;
  // An upper bound that counts every new entry as a new hash. With 6 used slots and 5 new entries,
  // wanted is 11, and since 22 exceeds 16 slots the table grows to 32.
  size_t wanted = index.used_slots + (table.size() - first);
  if (wanted * 2 > index.slot_head.size()) grow_slots(index, wanted * 2);
  index.previous.resize(table.size(), StringIndex::no_entry);
  for (size_t i = first; i < table.size(); ++i) {
    uint64_t hash = text_hash(table.text(i));
    size_t slot = find_slot(index, hash);
    if (index.slot_head[slot] == StringIndex::no_entry) {
      index.slot_hash[slot] = hash;
      ++index.used_slots;
    }
    // The new entry goes in front of its chain. If entries 3 and 7 hold the same text, the head
    // ends up as 7, previous[7] as 3 and previous[3] as no_entry, which gives the highest-first
    // order.
    index.previous[i] = index.slot_head[slot];
    index.slot_head[slot] = static_cast<Strref>(i);
  }
}

std::vector<Strref> indexed_entries(const StringIndex& index, std::string_view text) {
  std::vector<Strref> entries;
  // An index that never received an entry has no slots, and find_slot cannot work on an empty
  // table.
  if (index.slot_head.empty()) return entries;
  size_t slot = find_slot(index, text_hash(text));
  for (Strref i = index.slot_head[slot]; i != StringIndex::no_entry;
       i = index.previous[static_cast<size_t>(i)])
    entries.push_back(i);
  return entries;
}

// The index must have been built from male, as it hashes neither sounds nor female texts; those
// are compared here for each candidate.
std::optional<Strref> find_matching(const LiteralText& literal, const TlkTable& male,
                                    const std::optional<TlkTable>& female,
                                    const StringIndex& index) {
  for (Strref candidate : indexed_entries(index, literal.text)) {
    auto i = static_cast<size_t>(candidate);
    // The index may cover more entries than the table passed in, so a candidate beyond its end is
    // passed over.
    if (i >= male.size()) continue;
    if (male.text(i) != literal.text || male.sound(i) != literal.sound) continue;
    if (female) {
      if (i >= female->size()) continue;
      if (female->text(i) != literal.female_text || female->sound(i) != literal.female_sound)
        continue;
    }
    // Candidates come highest first, so the first that passes is the answer. If 7 and 3 share the
    // text but only 3 has the wanted sound, 3 is returned.
    return candidate;
  }
  return std::nullopt;
}

Strref find_matching_strref(const LiteralText& literal, const TlkTable& male,
                            const std::optional<TlkTable>& female, const StringIndex& index) {
  if (auto found = find_matching(literal, male, female, index)) return *found;
  throw NotFound("no matching string");
}

// The female fields are taken as they stand: an empty female_text gives a female entry with no
// text, not a copy of the male one.
std::pair<TlkEntry, TlkEntry> make_entries(const LiteralText& literal) {
  TlkEntry male{new_entry_flags, literal.sound, 0, 0, literal.text};
  TlkEntry female{new_entry_flags, literal.female_sound, 0, 0, literal.female_text};
  return {male, female};
}

}  // namespace tlk
}  // namespace orvex

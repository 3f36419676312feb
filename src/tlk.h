#pragma once
// TLK V1 string tables: the in-memory table, reading and writing the file format,
// display forms, matching literal texts against existing entries, new entries.
// Also the string-reference types every later layer shares (their operations live
// in the dialogue-compiler unit).

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "util.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

// An index into the string tables.
using Strref = int32_t;

// One string of a table.
struct TlkEntry {
  int flags = 0;       // unsigned 16-bit, stored as read
  std::string sound;   // sound resource name, at most 8 characters, "" for none
  int32_t volume = 0;  // volume variance, stored as read
  int32_t pitch = 0;   // pitch variance, stored as read
  std::string text;    // raw bytes in the game's code page, no terminator
  bool operator==(const TlkEntry&) const = default;
};

// The table; the Strref of an entry is its position. Entries read from a file stay
// records of that file's bytes (shared, usually mapped) until they are replaced, so
// loading a table of a hundred thousand strings allocates nothing per string;
// entries the program makes are kept whole.
class TlkTable {
 public:
  TlkTable() = default;
  TlkTable(std::initializer_list<TlkEntry> entries);
  TlkTable(size_t count, const TlkEntry& entry);
  // Every record of a TLK V1 file, its texts at data_offset; the caller has checked
  // that the records lie inside the bytes.
  static TlkTable of_records(std::shared_ptr<const SharedBytes> bytes, size_t count,
                             int64_t data_offset);

  size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  // A copy of entry i (i < size()).
  TlkEntry entry(size_t i) const;
  // Entry i's text and sound without copying them.
  std::string_view text(size_t i) const;
  // Ask the memory for what text(i) and sound(i) read, without waiting for it: the
  // record (prefetch_record), then, once the record is near, the text it points at.
  // Callers about to read many scattered entries ask for all of them first.
  void prefetch_record(size_t i) const;
  void prefetch_text(size_t i) const;
  std::string_view sound(size_t i) const;
  int flags(size_t i) const;
  int32_t volume(size_t i) const;
  int32_t pitch(size_t i) const;

  void set(size_t i, TlkEntry entry);
  void push_back(TlkEntry entry);
  // Appends other's entries [first, other.size()).
  void append(const TlkTable& other, size_t first);
  // Entries [0, count) become other's entries [0, count).
  void replace_front(const TlkTable& other, size_t count);

  bool operator==(const TlkTable& other) const;

 private:
  struct Source {
    std::shared_ptr<const SharedBytes> bytes;
    int64_t data_offset = 0;  // where the texts start
  };
  // An entry: record `index` of source `source`, or made entry `index`.
  struct Slot {
    uint32_t source;
    uint32_t index;
  };
  static constexpr uint32_t made_entry = UINT32_MAX;
  std::string_view record(Slot slot) const;
  Slot slot_of(const TlkTable& other, size_t i);
  std::vector<Source> sources_;
  std::vector<TlkEntry> made_;
  std::vector<Slot> slots_;
};

// A text not yet placed in the tables (male and female variants).
struct LiteralText {
  std::string text;
  std::string sound;
  std::string female_text;
  std::string female_sound;
  bool operator==(const LiteralText&) const = default;
};

// A reference to a game string as written in D, TP2, BAF and TRA text.
struct TlkIndex {
  Strref index = 0;
  bool operator==(const TlkIndex&) const = default;
};
struct LiteralString {
  LiteralText text;
  bool operator==(const LiteralString&) const = default;
};
struct TraRef {
  int32_t number = 0;
  bool operator==(const TraRef&) const = default;
};
using StringRef = std::variant<TlkIndex, LiteralString, TraRef>;

// Text -> the entries holding it, most recently indexed first. Entries are chained
// by a 64-bit hash of their text in an open-addressing table, so building the index
// of a large table copies no text and allocates no node per entry; matching
// compares the texts themselves.
struct StringIndex {
  static constexpr Strref no_entry = -1;
  std::vector<uint64_t> slot_hash;  // power-of-two size; a slot is used when its head is set
  std::vector<Strref> slot_head;    // the highest indexed entry of the slot's hash
  std::vector<Strref> previous;     // per entry: the next lower entry of the same hash
  size_t used_slots = 0;
  bool operator==(const StringIndex&) const = default;
};

namespace tlk {

// Flags of every entry this program creates.
constexpr int new_entry_flags = 7;

// {flags 0, no sound, volume 0, pitch 0, text ""}: fills new positions before use.
TlkEntry blank_entry();
// The single entry of a table read from a file with no entries.
TlkEntry placeholder_entry();

// What reading a TLK file gives: the table, and the notes met for the caller to print
// (an entry whose text lies outside the file, the entry count, the entry made for a
// table without entries).
struct TlkRead {
  TlkTable table;
  std::vector<Note> notes;
};
// Parses a TLK V1 file without printing anything; failures name the file. Timed under
// "unmarshal TLK". The table keeps the bytes and reads its entries from them.
TlkRead read_tlk(const std::string& name, std::shared_ptr<const SharedBytes> bytes);
// read_tlk, then its notes printed; a failure after the signature also prints
// "ERROR unmarshaling TLK file [NAME]".
TlkTable load_tlk(const std::string& name, std::shared_ptr<const SharedBytes> bytes);
// The same over a copy of the bytes.
TlkTable load_tlk(const std::string& name, std::string_view bytes);
// The TLK V1 bytes of a table (language 0, texts packed in index order).
std::string marshal_tlk(const TlkTable& table);
// Writes the table to the open output, waits until its bytes are on the disk, and
// closes it.
void save_tlk(const std::string& name, const TlkTable& table, OutFile& out);

// "~text~" plus " [sound]" when there is a sound; "<Invalid Strref %d>" outside.
std::string display_entry(const TlkTable& table, Strref index);
// Appends display_entry's form to out.
void append_display_entry(std::string& out, const TlkTable& table, Strref index);
// display_entry with every carriage return and line feed removed.
std::string display_entry_one_line(const TlkTable& table, Strref index);
// "" without a female table, else display_entry on it.
std::string display_female(const std::optional<TlkTable>& female, Strref index);

// Every text of the table mapped to its indices, built in ascending order.
StringIndex build_string_index(const TlkTable& table);
// The number of entries the index holds (entries [0, n) of its table).
size_t indexed_count(const StringIndex& index);
// Adds entries [indexed_count, table.size()) of the table to the index.
void extend_string_index(StringIndex& index, const TlkTable& table);
// The indexed entries that may hold text, highest first (entries whose text merely
// shares the hash are included; callers compare the texts).
std::vector<Strref> indexed_entries(const StringIndex& index, std::string_view text);

// The highest-indexed entry whose text and sound (and, with a female table, whose
// female entry's text and sound) equal the literal's.
std::optional<Strref> find_matching(const LiteralText& literal, const TlkTable& male,
                                    const std::optional<TlkTable>& female,
                                    const StringIndex& index);
// As find_matching; the NotFound failure when there is no match.
Strref find_matching_strref(const LiteralText& literal, const TlkTable& male,
                            const std::optional<TlkTable>& female, const StringIndex& index);

// (male entry, female entry) for a literal: flags 7, volume and pitch 0.
std::pair<TlkEntry, TlkEntry> make_entries(const LiteralText& literal);

}  // namespace tlk
}  // namespace orvex

/*
 * Reads, writes and queries the KEY index, which lists a game's archives and says in which archive
 * and at which place each resource lies. read_key checks the signature, decodes both tables and
 * hands them to make_key_index, which adds the hash lookup that find_resource and its callers use.
 * marshal_key is the way back and lays the tables out anew from the two vectors. The remaining
 * functions translate type codes and print listings.
 */
#include "key.h"

#include <algorithm>
#include <array>
#include <utility>

#include "stats.h"
#include "util_bytes.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex::key {

namespace {

constexpr std::string_view signature = "KEY V1  ";
// Eight signature bytes and four 4-byte integers: two counts and two offsets.
constexpr size_t header_size = 24;
// Two 4-byte integers, length and name offset, and two 2-byte ones, name length and location.
constexpr size_t archive_entry_size = 12;
// Eight name bytes, a 2-byte type and a 4-byte locator.
constexpr size_t resource_entry_size = 14;

struct TypeName {
  int code;
  std::string_view ext;
};

// Extensions must be upper-case here, as find_type_of_ext compares them with upper-cased input.
constexpr std::array<TypeName, 31> type_table = {{
    {1, "BMP"},    {2, "MVE"},    {4, "WAV"},    {5, "WFX"},    {6, "PLT"},    {1000, "BAM"},
    {1001, "WED"}, {1002, "CHU"}, {1003, "TIS"}, {1004, "MOS"}, {1005, "ITM"}, {1006, "SPL"},
    {1007, "BCS"}, {1008, "IDS"}, {1009, "CRE"}, {1010, "ARE"}, {1011, "DLG"}, {1012, "2DA"},
    {1013, "GAM"}, {1014, "STO"}, {1015, "WMP"}, {1016, "EFF"}, {1017, "BS"},  {1018, "CHR"},
    {1019, "VVC"}, {1020, "VEF"}, {1021, "PRO"}, {1022, "BIO"}, {1100, "BAH"}, {2050, "INI"},
    {2051, "SRC"},
}};

// The zero byte keeps the parts distinct: without it name "AB" with "C" and name "A" with "BC"
// would share a key.
std::string lookup_key(std::string_view name, std::string_view ext) {
  std::string k(name);
  k += '\0';
  k += ext;
  return k;
}

// A count from the header, checked against the bytes its entries need.
size_t checked_count(const ByteReader& in, int32_t count, int32_t offset, size_t entry_size,
                     const char* what) {
  // Negative numbers are refused before the casts below, which would turn them into huge sizes.
  if (count < 0 || offset < 0)
    throw Failure(format("KEY %s table (%d entries at %d) is outside [%s]", what, count, offset,
                         in.name().c_str()));
  // Checking the whole table here also keeps a damaged count from making unmarshal reserve a huge
  // amount of memory.
  in.require(static_cast<size_t>(offset), entry_size * static_cast<size_t>(count));
  return static_cast<size_t>(count);
}

KeyResourceEntry read_resource(ByteReader& in, size_t at) {
  in.seek(at);
  KeyResourceEntry e;
  e.name = in.read_cstring(8);
  e.type = in.read_short();
  uint32_t locator = in.read_uint();
  // The locator packs 14 bits of file index, 6 bits of tileset index and 12 bits of archive index,
  // lowest first. 0x204003 gives file 3, tileset 1 and archive 2. compose_locator is the inverse.
  e.file_index = static_cast<int>(locator & 0x3FFF);
  e.tileset_index = static_cast<int>((locator >> 14) & 0x3F);
  e.archive_index = static_cast<int>(locator >> 20);
  return e;
}

KeyBiffEntry read_archive(ByteReader& in, size_t at) {
  in.seek(at);
  KeyBiffEntry e;
  e.length = in.read_int();
  int32_t name_offset = in.read_int();
  int name_length = in.read_short();
  e.location = in.read_short();
  if (name_offset < 0)
    throw Failure(format("KEY archive name at offset %d is outside [%s]", name_offset,
                         in.name().c_str()));
  // The name lies elsewhere in the file, so the reader does not end up at the next table entry.
  // unmarshal therefore computes the offset of every entry itself.
  in.seek(static_cast<size_t>(name_offset));
  e.name = in.read_cstring(static_cast<size_t>(name_length));
  return e;
}

KeyIndex unmarshal(const std::string& name, std::string_view bytes) {
  ByteReader in(bytes, name);
  // Skips the signature, which read_key has already compared.
  in.seek(8);
  int32_t archive_count = in.read_int();
  int32_t resource_count = in.read_int();
  int32_t archive_offset = in.read_int();
  int32_t resource_offset = in.read_int();
  size_t r = checked_count(in, resource_count, resource_offset, resource_entry_size, "resource");
  size_t b = checked_count(in, archive_count, archive_offset, archive_entry_size, "archive");
  std::vector<KeyResourceEntry> resources;
  resources.reserve(r);
  for (size_t i = 0; i < r; ++i)
    resources.push_back(
        read_resource(in, static_cast<size_t>(resource_offset) + resource_entry_size * i));
  std::vector<KeyBiffEntry> archives;
  archives.reserve(b);
  for (size_t i = 0; i < b; ++i)
    archives.push_back(
        read_archive(in, static_cast<size_t>(archive_offset) + archive_entry_size * i));
  return make_key_index(std::move(archives), std::move(resources));
}

void append_short(std::string& out, int v) { out += short_bytes(v); }
void append_int(std::string& out, int64_t v) { out += int_bytes(static_cast<int32_t>(v)); }

// Turns stored separators into slashes, so "data\x.bif" becomes "data/x.bif". Only
// resource_location uses this; the index keeps the stored spelling, and marshal_key writes it back
// unchanged.
std::string archive_path_of(std::string_view stored) {
  std::string out(stored);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == ':' || c == '\\'; }, '/');
  return out;
}

}  // namespace

// The factors are 2^14 and 2^20. Nothing is masked, so the indexes must stay within 0 to 16383, 0
// to 63 and 0 to 4095 or they spill into their neighbours. File 3, tileset 1 and archive 2 give 3
// + 16384 + 2097152 = 0x204003.
uint32_t compose_locator(int file_index, int tileset_index, int archive_index) {
  return static_cast<uint32_t>(file_index) + static_cast<uint32_t>(tileset_index) * 16384u +
         static_cast<uint32_t>(archive_index) * 1048576u;
}

KeyIndex read_key(const std::string& name, std::string_view bytes) {
  // The signature is tested before any field is read, and input shorter than it is refused as
  // well.
  if (bytes.size() < signature.size() || bytes.substr(0, signature.size()) != signature)
    throw Failure(format("[%s] is not a valid KEY file (wrong sig)", name.c_str()));
  return time_section("unmarshal KEY", [&] { return unmarshal(name, bytes); });
}

KeyIndex load_key(const std::string& name, std::string_view bytes) {
  KeyIndex index = read_key(name, bytes);
  log_or_print("[%s] %d BIFFs, %d resources\n", name.c_str(), static_cast<int>(index.archives.size()),
               static_cast<int>(index.resources.size()));
  return index;
}

// lookup stores positions in resources, so changing the order or number of resources afterwards
// calls for a new index.
KeyIndex make_key_index(std::vector<KeyBiffEntry> archives,
                        std::vector<KeyResourceEntry> resources) {
  KeyIndex index;
  index.archives = std::move(archives);
  index.resources = std::move(resources);
  index.lookup.reserve(index.resources.size());
  for (size_t i = 0; i < index.resources.size(); ++i) {
    const KeyResourceEntry& e = index.resources[i];
    // For a name and type listed twice the later entry wins the lookup; both stay in resources and
    // in the listings.
    index.lookup[lookup_key(e.name, ext_of_type(e.type))] = i;
  }
  return index;
}

// Writes header, archive table, archive names and resource table in that order. Two archives with
// names of 10 and 12 characters put the names at 24 + 24 = 48 and the resources at 48 + 11 + 13 =
// 72.
std::string marshal_key(const KeyIndex& index) {
  size_t b = index.archives.size();
  size_t names_size = 0;
  for (const KeyBiffEntry& a : index.archives) names_size += a.name.size() + 1;
  size_t names_offset = header_size + archive_entry_size * b;
  size_t resource_offset = names_offset + names_size;
  std::string out;
  out.reserve(resource_offset + resource_entry_size * index.resources.size());
  out += signature;
  append_int(out, static_cast<int64_t>(b));
  append_int(out, static_cast<int64_t>(index.resources.size()));
  // The archive table follows the header directly, so its offset equals the header size.
  append_int(out, header_size);
  append_int(out, static_cast<int64_t>(resource_offset));
  size_t name_at = names_offset;
  for (const KeyBiffEntry& a : index.archives) {
    append_int(out, a.length);
    append_int(out, static_cast<int64_t>(name_at));
    // The stored length includes the closing zero byte.
    append_short(out, static_cast<int>(a.name.size() + 1));
    append_short(out, a.location);
    // This must advance exactly as the next loop writes the names, in the same order and with one
    // extra byte each; otherwise the stored offsets point into the wrong name.
    name_at += a.name.size() + 1;
  }
  for (const KeyBiffEntry& a : index.archives) {
    out += a.name;
    out += '\0';
  }
  for (const KeyResourceEntry& e : index.resources) {
    // The name field has a fixed width of eight bytes, which the 14-byte entry size depends on.
    out += pad_string(e.name, 8);
    append_short(out, e.type);
    out += int_bytes(
        static_cast<int32_t>(compose_locator(e.file_index, e.tileset_index, e.archive_index)));
  }
  return out;
}

// The index is turned into bytes completely before the first write. The file is closed here, so
// the caller cannot add to it.
void save_key(const KeyIndex& index, OutFile& out) {
  std::string bytes = time_section("marshal KEY", [&] { return marshal_key(index); });
  time_section("saving files", [&] {
    out.write(bytes);
    out.close();
  });
  log_or_print("KEY saved (%d biffs, %d resources)\n", static_cast<int>(index.archives.size()),
               static_cast<int>(index.resources.size()));
}

KeyIndex empty_key() { return {}; }

std::string ext_of_type(int type) {
  for (const TypeName& t : type_table)
    if (t.code == type) return std::string(t.ext);
  // A code missing from the table still gets a printable form: 2000 becomes "0x7D0".
  // find_type_of_ext does not accept that form back.
  return format("0x%X", static_cast<unsigned>(type));
}

std::optional<int> find_type_of_ext(std::string_view ext) {
  std::string wanted = upcase(ext);
  for (const TypeName& t : type_table)
    if (t.ext == wanted) return t.code;
  return std::nullopt;
}

// For callers that cannot go on without a code: it prints the error and throws, where
// find_type_of_ext just returns nothing.
int type_of_ext(std::string_view ext) {
  if (auto code = find_type_of_ext(ext)) return *code;
  std::string wanted = upcase(ext);
  log_and_print("ERROR: unknown resource extension [%s]\n", wanted.c_str());
  throw NotFound(format("unknown resource extension [%s]", wanted.c_str()));
}

std::optional<KeyResourceEntry> find_resource(const KeyIndex& index, std::string_view name,
                                              std::string_view ext) {
  auto found = index.lookup.find(lookup_key(name, ext));
  // The spelling given is tried first, so an entry stored in lower case can be found by its exact
  // name. The second try serves input in mixed case for entries stored in upper case.
  if (found == index.lookup.end()) found = index.lookup.find(lookup_key(upcase(name), upcase(ext)));
  if (found == index.lookup.end()) return std::nullopt;
  return index.resources[found->second];
}

KeyResourceEntry get_resource(const KeyIndex& index, std::string_view name, std::string_view ext) {
  if (auto found = find_resource(index, name, ext)) return *found;
  // The views need not end in a zero byte, so their lengths are passed along with them.
  throw NotFound(format("resource [%.*s.%.*s] not in KEY", static_cast<int>(name.size()),
                        name.data(), static_cast<int>(ext.size()), ext.data()));
}

ResourceLocation resource_location(const KeyIndex& index, std::string_view name,
                                   std::string_view ext) {
  KeyResourceEntry e = get_resource(index, name, ext);
  // The locator can hold archive numbers up to 4095 whatever the length of the archive list, so
  // the number is checked before it is used as an index.
  if (e.archive_index < 0 || static_cast<size_t>(e.archive_index) >= index.archives.size())
    throw Failure(format("resource [%s.%.*s] lies in archive %d, but the KEY lists %d archives",
                         e.name.c_str(), static_cast<int>(ext.size()), ext.data(), e.archive_index,
                         static_cast<int>(index.archives.size())));
  return {archive_path_of(index.archives[static_cast<size_t>(e.archive_index)].name), e.file_index,
          e.tileset_index};
}

std::vector<std::string> all_resource_names(const KeyIndex& index) {
  std::vector<std::string> names;
  names.reserve(index.resources.size());
  for (const KeyResourceEntry& e : index.resources)
    names.push_back(e.name + "." + ext_of_type(e.type));
  return names;
}

std::string list_archives(const KeyIndex& index) {
  std::string out;
  for (const KeyBiffEntry& a : index.archives)
    out += format("[%s]\t%9d bytes, %3d locations\n", a.name.c_str(), a.length, a.location);
  return out;
}

std::string list_resources(const KeyIndex& index) {
  std::string out;
  // An eight-letter name, a dot, three letters and a line feed make 13 bytes, so 14 per resource
  // normally avoids regrowth.
  out.reserve(index.resources.size() * 14);
  for (const KeyResourceEntry& e : index.resources) {
    out += e.name;
    out += '.';
    out += ext_of_type(e.type);
    out += '\n';
  }
  return out;
}

std::string list_archive_contents(const KeyIndex& index,
                                  const std::vector<std::string>& upcased_names) {
  // One flag per archive position, so the archive names are compared once and not again for every
  // resource. The names passed in must already be upper-case and use the stored separators.
  std::vector<bool> wanted(index.archives.size());
  for (size_t a = 0; a < index.archives.size(); ++a)
    wanted[a] = std::find(upcased_names.begin(), upcased_names.end(),
                          upcase(index.archives[a].name)) != upcased_names.end();
  std::string out;
  for (const KeyResourceEntry& e : index.resources) {
    // An archive number outside the list is skipped here, while resource_location throws for it.
    if (e.archive_index < 0 || static_cast<size_t>(e.archive_index) >= wanted.size() ||
        !wanted[static_cast<size_t>(e.archive_index)])
      continue;
    const std::string& archive = index.archives[static_cast<size_t>(e.archive_index)].name;
    // Tilesets are numbered by their own locator field; the other types use the file index.
    int at = e.type == tileset_type ? e.tileset_index : e.file_index;
    out += format("[%s] contains %8s.%3s at index %d\n", archive.c_str(), e.name.c_str(),
                  ext_of_type(e.type).c_str(), at);
  }
  return out;
}

}  // namespace orvex::key

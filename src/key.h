#pragma once
// The KEY V1 resource index (CHITIN.KEY): archives, resources and where each
// resource lies; the fixed resource type table; lookup and the three listings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util.h"
#include "util_files.h"

namespace orvex {

// A resource name (1 to 8 characters) and a type extension, written NAME.EXT.
struct ResourceRef {
  std::string name;
  std::string ext;
  bool operator==(const ResourceRef&) const = default;
};

struct KeyBiffEntry {
  int32_t length = 0;  // size in bytes of the archive file
  std::string name;    // path relative to the game directory, as stored ("data\\x.bif")
  int location = 0;    // unsigned 16-bit media bits; 1 for archives this program builds
  bool operator==(const KeyBiffEntry&) const = default;
};

struct KeyResourceEntry {
  std::string name;       // as stored, cut before the first zero byte
  int type = 0;           // resource type code
  int file_index = 0;     // 0..16383: position in the archive's file table
  int tileset_index = 0;  // 0..63: tileset table position counted from 1; 0 for non-TIS
  int archive_index = 0;  // position of the archive in archives
  bool operator==(const KeyResourceEntry&) const = default;
};

struct KeyIndex {
  std::vector<KeyBiffEntry> archives;
  std::vector<KeyResourceEntry> resources;
  // (name as stored, extension) -> position in resources; a later duplicate wins.
  std::unordered_map<std::string, size_t> lookup;
  bool operator==(const KeyIndex&) const = default;
};

// Where a resource lies: archive name with ":" and "\\" turned into "/".
struct ResourceLocation {
  std::string archive;
  int file_index = 0;
  int tileset_index = 0;
  bool operator==(const ResourceLocation&) const = default;
};

namespace key {

constexpr int tileset_type = 1003;  // TIS: addressed by tileset index

// Bits 0-13 file index, 14-19 tileset index, 20-31 archive index.
uint32_t compose_locator(int file_index, int tileset_index, int archive_index);

// Parses a KEY V1 file without printing anything; failures name the file. Timed under
// "unmarshal KEY".
KeyIndex read_key(const std::string& name, std::string_view bytes);
// read_key, then "[NAME] %d BIFFs, %d resources\n" (log, or console without one).
KeyIndex load_key(const std::string& name, std::string_view bytes);
// The KEY V1 bytes in the compact layout (names packed after the archive entries).
std::string marshal_key(const KeyIndex& index);
// Writes the index to the open output, closes it and reports the counts.
void save_key(const KeyIndex& index, OutFile& out);
KeyIndex empty_key();
// Builds the lookup table from the resources (later duplicates win).
KeyIndex make_key_index(std::vector<KeyBiffEntry> archives,
                        std::vector<KeyResourceEntry> resources);

// The extension of a type code; an unknown code gives "0x%X".
std::string ext_of_type(int type);
// The code of an extension (any case), without any message.
std::optional<int> find_type_of_ext(std::string_view ext);
// As find_type_of_ext; an unknown extension prints
// "ERROR: unknown resource extension [%s]\n" and fails with NotFound.
int type_of_ext(std::string_view ext);

// Looks up (name, ext) as given, then upper-cased.
std::optional<KeyResourceEntry> find_resource(const KeyIndex& index, std::string_view name,
                                              std::string_view ext);
// As find_resource; NotFound when absent.
KeyResourceEntry get_resource(const KeyIndex& index, std::string_view name, std::string_view ext);
// The location of get_resource's entry; NotFound when absent.
ResourceLocation resource_location(const KeyIndex& index, std::string_view name,
                                   std::string_view ext);
// "%s.%s" of every resource in index order.
std::vector<std::string> all_resource_names(const KeyIndex& index);

// The --list-biffs, --list-files and --biff listings.
std::string list_archives(const KeyIndex& index);
std::string list_resources(const KeyIndex& index);
// Resources of the archives whose upper-cased stored name is one of upcased_names.
std::string list_archive_contents(const KeyIndex& index,
                                  const std::vector<std::string>& upcased_names);

}  // namespace key
}  // namespace orvex

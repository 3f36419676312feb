#pragma once
// Test fixtures for game folders: KEY files, plain and compressed archives and TLK
// tables written from explicit byte layouts (never through the writers under test),
// and a builder that lays out a whole game folder, mixed-case names included.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support.h"

namespace orvex::test {

// ---- Byte layouts ------------------------------------------------------------

std::string le16(int v);
std::string le32(int64_t v);
// s cut or zero-padded to n bytes.
std::string padded(std::string_view s, size_t n);

// The type code of an extension for fixtures (BMP..SRC; 0x0FFF for "XXX").
int type_code(std::string_view ext);

struct KeyArchiveLayout {
  std::string name;  // as stored, e.g. "data\\area.bif"
  int32_t length = 0;
  int location = 1;
};
struct KeyResourceLayout {
  std::string name;
  int type = 0;
  int file_index = 0;
  int tileset_index = 0;
  int archive_index = 0;
};
// KEY V1 bytes: header, resource entries, archive entries, then the names (a layout
// unlike the compact one the program writes, so saving is seen to rearrange it).
std::string key_bytes(const std::vector<KeyArchiveLayout>& archives,
                      const std::vector<KeyResourceLayout>& resources);

struct BiffFileLayout {
  std::string data;
  int type = 0;
};
struct BiffTilesetLayout {
  std::string data;  // tile_count * tile_size bytes
  int tile_count = 0;
  int tile_size = 5120;
};
// BIFF V1 bytes: header, file entries, tileset entries, then the data in order.
std::string biff_bytes(const std::vector<BiffFileLayout>& files,
                       const std::vector<BiffTilesetLayout>& tilesets);
// BIFC V1.0 bytes: the plain archive cut into blocks of block_size uncompressed
// bytes, each zlib-compressed.
std::string bifc_bytes(std::string_view plain, size_t block_size);

struct TlkEntryLayout {
  int flags = 7;
  std::string sound;
  int32_t volume = 0;
  int32_t pitch = 0;
  std::string text;
};
// TLK V1 bytes: header, records, texts back to back in index order.
std::string tlk_bytes(const std::vector<TlkEntryLayout>& entries);
// A table of plain texts (flags 7, no sound).
std::string tlk_of_texts(const std::vector<std::string>& texts);

// Scrambled form of a text file (two 0xFF bytes, then XOR with the games' key).
std::string scrambled(std::string_view text);

// ---- Folders -----------------------------------------------------------------

// Temporary folders of the tests.
using TempDir = orvex::test::TempDir;

// Writes bytes to dir/relative, creating the directories on the way.
void write_bytes(const std::string& dir, const std::string& relative, std::string_view bytes);
// The whole file ("" when absent).
std::string read_bytes(const std::string& path);

// ---- Whole game folders ------------------------------------------------------

struct FixtureResource {
  std::string name;  // as stored in the KEY
  std::string ext;   // upper case
  std::string data;
};

struct FixtureArchive {
  std::string key_name;   // as stored in the KEY, e.g. "data\\area.bif"
  std::string disk_name;  // path on disk below the game folder; "" = key_name with "/"
  std::vector<FixtureResource> resources;  // TIS resources become tilesets
  bool compressed = false;
  size_t block_size = 8192;
};

struct FixtureGame {
  std::vector<FixtureArchive> archives;
  std::vector<TlkEntryLayout> male;
  std::optional<std::vector<TlkEntryLayout>> female;
  // Other files below the game folder (override files, INI files ...).
  std::vector<std::pair<std::string, std::string>> files;
  std::string key_file = "chitin.key";
  std::string male_file = "dialog.tlk";
  std::string female_file = "dialogf.tlk";
  int tile_size = 5120;  // tile size of tilesets; a TIS resource is data.size() / tile_size tiles
};

// Writes the game: the KEY (archive lengths as written), every archive, the tables
// and the other files. The KEY lists the resources archive by archive.
void write_game(const std::string& dir, const FixtureGame& game);

// A small game in mixed case as copied from Windows: CHITIN.KEY, DIALOG.TLK,
// Override/, DATA/AREA.BIF for the index entry data\area.bif.
FixtureGame mixed_case_game();

}  // namespace orvex::test

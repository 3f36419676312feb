/*
 * Builds the files of a small game from explicit layouts and writes them into a folder. The byte
 * builders compute offsets from record sizes before appending, so a change to a record's fields
 * must be matched in those sums. write_game builds the archives first, because the key file needs
 * their final lengths and each resource's index, and then writes the key, the talk tables and the
 * loose files.
 */
#include "support_game.h"

#include <zlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "util.h"
#include "util_bytes.h"
#include "xor.h"

namespace orvex::test {

namespace {

constexpr std::array<std::pair<std::string_view, int>, 31> type_codes = {{
    {"BMP", 1},    {"MVE", 2},    {"WAV", 4},    {"WFX", 5},    {"PLT", 6},    {"BAM", 1000},
    {"WED", 1001}, {"CHU", 1002}, {"TIS", 1003}, {"MOS", 1004}, {"ITM", 1005}, {"SPL", 1006},
    {"BCS", 1007}, {"IDS", 1008}, {"CRE", 1009}, {"ARE", 1010}, {"DLG", 1011}, {"2DA", 1012},
    {"GAM", 1013}, {"STO", 1014}, {"WMP", 1015}, {"EFF", 1016}, {"BS", 1017},  {"CHR", 1018},
    {"VVC", 1019}, {"VEF", 1020}, {"PRO", 1021}, {"BIO", 1022}, {"BAH", 1100}, {"INI", 2050},
    {"SRC", 2051},
}};

std::string slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

}  // namespace

std::string le16(int v) { return short_bytes(v); }

// The value is reduced to 32 bits, so -1 and 0xFFFFFFFF come out the same.
std::string le32(int64_t v) { return int_bytes(static_cast<int32_t>(static_cast<uint32_t>(v))); }

// Longer text is cut and then has no terminator: "LONGNAME1" at 8 becomes "LONGNAME".
std::string padded(std::string_view s, size_t n) {
  std::string out(s.substr(0, std::min(n, s.size())));
  out.resize(n, '\0');
  return out;
}

// The comparison is exact, so extensions must be in upper case. XXX gives a code outside the
// table; other unknown extensions throw.
int type_code(std::string_view ext) {
  for (const auto& [e, code] : type_codes)
    if (e == ext) return code;
  if (ext == "XXX") return 0x0FFF;
  throw std::invalid_argument("fixture: unknown extension " + std::string(ext));
}

std::string key_bytes(const std::vector<KeyArchiveLayout>& archives,
                      const std::vector<KeyResourceLayout>& resources) {
  size_t resource_offset = 24;
  // Resource records take 14 bytes and archive records 12. With 5 resources and 2 archives, the
  // archive table starts at 24 + 70 = 94 and the names at 118.
  size_t archive_offset = resource_offset + 14 * resources.size();
  size_t names_offset = archive_offset + 12 * archives.size();
  std::string out = "KEY V1  " + le32(static_cast<int64_t>(archives.size())) +
                    le32(static_cast<int64_t>(resources.size())) +
                    le32(static_cast<int64_t>(archive_offset)) +
                    le32(static_cast<int64_t>(resource_offset));
  // The last field packs three indices: file from bit 0, tileset from bit 14, archive from bit 20.
  // File 1 of archive 1 gives 0x100001, and tileset 1 of archive 0 gives 0x4000. A file index
  // above 16383 or a tileset index above 63 would run into the next field.
  for (const KeyResourceLayout& r : resources)
    out += padded(r.name, 8) + le16(r.type) +
           le32(static_cast<int64_t>(r.file_index) | (static_cast<int64_t>(r.tileset_index) << 14) |
                (static_cast<int64_t>(r.archive_index) << 20));
  size_t name_at = names_offset;
  for (const KeyArchiveLayout& a : archives) {
    out += le32(a.length) + le32(static_cast<int64_t>(name_at)) +
           le16(static_cast<int>(a.name.size() + 1)) + le16(a.location);
    // The extra byte is the null written after each name below; it is counted in the stored length
    // as well.
    name_at += a.name.size() + 1;
  }
  for (const KeyArchiveLayout& a : archives) out += a.name + std::string(1, '\0');
  return out;
}

std::string biff_bytes(const std::vector<BiffFileLayout>& files,
                       const std::vector<BiffTilesetLayout>& tilesets) {
  std::string out = "BIFFV1  " + le32(static_cast<int64_t>(files.size())) +
                    le32(static_cast<int64_t>(tilesets.size())) + le32(20);
  // Data starts behind both tables. Two files and one tileset give 20 + 32 + 20 = 72; with files
  // of 8 and 14 bytes, the tileset's data is at 94. The data must be appended files first, in
  // table order, to agree with this.
  size_t data = 20 + 16 * files.size() + 20 * tilesets.size();
  for (const BiffFileLayout& f : files) {
    out += le32(1) + le32(static_cast<int64_t>(data)) + le32(static_cast<int64_t>(f.data.size())) +
           le16(f.type) + le16(0);
    data += f.data.size();
  }
  for (const BiffTilesetLayout& t : tilesets) {
    out += le32(1) + le32(static_cast<int64_t>(data)) + le32(t.tile_count) + le32(t.tile_size) +
           le16(1003) + le16(0);
    data += t.data.size();
  }
  for (const BiffFileLayout& f : files) out += f.data;
  for (const BiffTilesetLayout& t : tilesets) out += t.data;
  return out;
}

std::string bifc_bytes(std::string_view plain, size_t block_size) {
  std::string out = "BIFCV1.0" + le32(static_cast<int64_t>(plain.size()));
  // Each block is compressed by itself and preceded by its plain and its compressed length. 359
  // bytes in blocks of 64 make six blocks, the last of 39. block_size must be above zero, or the
  // loop would not advance.
  for (size_t at = 0; at < plain.size(); at += block_size) {
    std::string_view block = plain.substr(at, block_size);
    // compressBound gives the largest size the result can have; compress then sets length to the
    // real one, and the buffer is cut to it.
    uLongf length = compressBound(block.size());
    std::string compressed(length, '\0');
    if (compress(reinterpret_cast<Bytef*>(compressed.data()), &length,
                 reinterpret_cast<const Bytef*>(block.data()), block.size()) != Z_OK)
      throw std::runtime_error("fixture: compress failed");
    compressed.resize(length);
    out +=
        le32(static_cast<int64_t>(block.size())) + le32(static_cast<int64_t>(length)) + compressed;
  }
  return out;
}

std::string tlk_bytes(const std::vector<TlkEntryLayout>& entries) {
  std::string out = "TLK V1  " + le16(0) + le32(static_cast<int64_t>(entries.size())) +
                    le32(static_cast<int64_t>(18 + 26 * entries.size()));
  // Text offsets count from the start of the text area, not of the file: "Hello" and "World" get 0
  // and 5.
  size_t text_at = 0;
  for (const TlkEntryLayout& e : entries) {
    out += le16(e.flags) + padded(e.sound, 8) + le32(e.volume) + le32(e.pitch) +
           le32(static_cast<int64_t>(text_at)) + le32(static_cast<int64_t>(e.text.size()));
    text_at += e.text.size();
  }
  for (const TlkEntryLayout& e : entries) out += e.text;
  return out;
}

std::string tlk_of_texts(const std::vector<std::string>& texts) {
  std::vector<TlkEntryLayout> entries;
  for (const std::string& t : texts) entries.push_back({7, "", 0, 0, t});
  return tlk_bytes(entries);
}

std::string scrambled(std::string_view text) {
  std::string out = "\xFF\xFF";
  // The key repeats over the text and starts at its first byte, not at the two-byte prefix.
  for (size_t i = 0; i < text.size(); ++i)
    out += static_cast<char>(static_cast<uint8_t>(text[i]) ^ scramble_key[i % scramble_key.size()]);
  return out;
}

void write_bytes(const std::string& dir, const std::string& relative, std::string_view bytes) {
  // Backslashes become separators first, so that a name such as data\area.bif makes a folder and a
  // file on POSIX systems too.
  std::filesystem::path path = std::filesystem::path(dir) / slashes(relative);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("fixture: cannot write " + path.string());
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, as an empty file does.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_game(const std::string& dir, const FixtureGame& game) {
  std::vector<KeyArchiveLayout> archives;
  std::vector<KeyResourceLayout> resources;
  for (size_t a = 0; a < game.archives.size(); ++a) {
    const FixtureArchive& archive = game.archives[a];
    std::vector<BiffFileLayout> files;
    std::vector<BiffTilesetLayout> tilesets;
    for (const FixtureResource& r : archive.resources) {
      KeyResourceLayout entry{r.name, type_code(r.ext), 0, 0, static_cast<int>(a)};
      if (r.ext == "TIS") {
        tilesets.push_back(
            {r.data, static_cast<int>(r.data.size() / game.tile_size), game.tile_size});
        // Tilesets are numbered from 1 and files from 0, so the index is taken after the push here
        // and reduced by one below. An entry that is not a tileset keeps tileset index 0.
        entry.tileset_index = static_cast<int>(tilesets.size());
      } else {
        files.push_back({r.data, entry.type});
        entry.file_index = static_cast<int>(files.size()) - 1;
      }
      resources.push_back(entry);
    }
    std::string bytes = biff_bytes(files, tilesets);
    if (archive.compressed) bytes = bifc_bytes(bytes, archive.block_size);
    std::string disk = archive.disk_name.empty() ? slashes(archive.key_name) : archive.disk_name;
    write_bytes(dir, disk, bytes);
    // The length is that of the bytes on disk, after any compression.
    archives.push_back({archive.key_name, static_cast<int32_t>(bytes.size()), 1});
  }
  write_bytes(dir, game.key_file, key_bytes(archives, resources));
  write_bytes(dir, game.male_file, tlk_bytes(game.male));
  if (game.female) write_bytes(dir, game.female_file, tlk_bytes(*game.female));
  // Written last, so an entry here replaces a generated file at the same path.
  for (const auto& [relative, bytes] : game.files) write_bytes(dir, relative, bytes);
}

FixtureGame mixed_case_game() {
  FixtureGame g;
  FixtureArchive area;
  area.key_name = "data\\area.bif";
  // The key and the disk spell the path in different case, so on a case-sensitive file system the
  // archive is found only by a lookup that ignores case.
  area.disk_name = "DATA/AREA.BIF";
  area.resources = {{"AR0100", "ARE", "area one"},
                    {"SWORD", "ITM", "archived sword"},
                    {"TILES", "TIS", std::string(10240, 't')}};
  FixtureArchive packed;
  packed.key_name = "Data\\Packed.BIF";
  packed.disk_name = "DATA/packed.BIF";
  packed.compressed = true;
  packed.block_size = 64;
  // The 300-byte script is longer than a 64-byte block, so reading it means joining several
  // blocks.
  packed.resources = {{"SUBRACE", "IDS", "0 NONE\n"}, {"BALDUR", "BCS", std::string(300, 'b')}};
  g.archives = {area, packed};
  g.male = {{7, "", 0, 0, "Hello"}, {7, "SND", 0, 0, "World"}};
  g.key_file = "CHITIN.KEY";
  g.male_file = "DIALOG.TLK";
  // SWORD.ITM is also in the first archive with other contents, which shows a test which copy was
  // read.
  g.files = {{"Override/SWORD.ITM", "override sword"}};
  return g;
}

}  // namespace orvex::test

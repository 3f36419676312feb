#pragma once
// BIFF V1 (plain) and BIFC V1.0 (zlib-compressed) archives: opening, extracting a
// file or a tileset, streaming to an output, and building a new plain archive.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "key.h"
#include "util.h"
#include "util_files.h"

namespace orvex {

// An owned read-only file descriptor, closed when the owner goes away.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& o) noexcept;
  ~Descriptor();
  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct BiffFileEntry {
  int32_t locator = 0;
  int32_t offset = 0;  // into the (uncompressed) archive
  int32_t size = 0;
  bool operator==(const BiffFileEntry&) const = default;
};

struct BiffTilesetEntry {
  int32_t locator = 0;
  int32_t offset = 0;
  int32_t tile_count = 0;
  int32_t tile_size = 0;
  bool operator==(const BiffTilesetEntry&) const = default;
};

// One block of a compressed archive: U uncompressed bytes starting at
// uncompressed position `start`, from C compressed bytes at file offset `data_offset`.
struct BiffBlock {
  int64_t start = 0;
  int64_t data_offset = 0;
  uint32_t uncompressed_size = 0;
  uint32_t compressed_size = 0;
};

// The block index of a compressed archive, built as reads reach further into the
// file, and the most recently inflated block.
struct BlockCache {
  std::vector<BiffBlock> blocks;
  int64_t next_header = 12;  // file offset of the first header not yet indexed (blocks start at 12)
  std::optional<size_t> inflated_block;
  std::string inflated;
  size_t inflations = 0;  // blocks inflated so far (for statistics and tests)
};

struct BiffArchive {
  Descriptor descriptor;
  std::vector<BiffFileEntry> files;        // position = file index
  std::vector<BiffTilesetEntry> tilesets;  // position = tileset index - 1
  std::string path;                        // as opened; used in messages
  bool compressed = false;                 // "BIFCV1.0"
  int64_t file_size = 0;
  BlockCache blocks;  // compressed archives only
};

namespace biff {

// Largest piece moved at once when copying.
constexpr size_t copy_chunk = 10240;
// Tile size of the tilesets this program writes.
constexpr int written_tile_size = 5120;

// Opens the archive and reads its tables without printing anything.
BiffArchive read_biff(const std::string& path);
// read_biff, then "[PATH] %d bytes[ (compressed)], %d files, %d tilesets\n" (log, or
// console without one); a failure prints "ERROR: BIFF [PATH] cannot be loaded: %s\n".
BiffArchive open_biff(const std::string& path);
// The bytes of file entry i (from 0).
std::string get_file(BiffArchive& archive, int index);
// The raw tiles of tileset entry j (from 0), no header added.
std::string get_tileset(BiffArchive& archive, int index);
// The two tables of an archive.
enum class EntryKind { File, Tileset };
// Streams file or tileset entry `index` to the output in pieces.
void copy_to_output(BiffArchive& archive, int index, OutFile& out, EntryKind kind);
// The uncompressed bytes [start, start + length) of a compressed archive, handed to
// the sink in order.
void read_range(BiffArchive& archive, int64_t start, int64_t length,
                const std::function<void(std::string_view)>& sink);

// The archive path as the index stores it: every ":", "\\" and "/" written "\\"
// (data/X.bif becomes data\X.bif).
std::string stored_archive_name(const std::string& path);

// Writes a plain archive of the source files at archive_path and returns the index
// extended with the new archive and its resources.
// How the archive is opened for writing; by default beside its place, renamed there
// once whole.
using ArchiveOpener = std::function<OutFile(const std::string& path)>;
KeyIndex make_biff(const KeyIndex& index, const std::string& archive_path,
                   const std::vector<std::string>& sources, const ArchiveOpener& open_archive = {});

}  // namespace biff
}  // namespace orvex

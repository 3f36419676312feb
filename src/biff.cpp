#include "biff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "arch.h"
#include "stats.h"
#include "util_bytes.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

// Closes the descriptor held so far, then takes the other's and leaves -1 there, so that one
// number is never closed twice. Without the self-check, a self-move would close the descriptor and
// go on holding its stale number.
Descriptor& Descriptor::operator=(Descriptor&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

// A negative number means nothing is owned, as after a move.
Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

namespace biff {

namespace {

constexpr std::string_view plain_signature = "BIFFV1  ";
constexpr std::string_view compressed_signature = "BIFCV1.0";
// The header: the signature, then the file count, the tileset count and the offset
// of the file table (the tileset table follows it).
constexpr size_t header_size = 20;
constexpr size_t signature_size = 8;
constexpr size_t file_count_at = 8;
constexpr size_t tileset_count_at = 12;
constexpr size_t tables_offset_at = 16;
// A file entry: locator, offset and size; a tileset entry: locator, offset, tile
// count and tile size (both end with the type and two unused bytes).
constexpr size_t file_entry_size = 16;
constexpr size_t tileset_entry_size = 20;
constexpr size_t entry_locator_at = 0;
constexpr size_t entry_offset_at = 4;
constexpr size_t entry_size_at = 8;
constexpr size_t tile_count_at = 8;
constexpr size_t tile_size_at = 12;
// A block of a compressed archive: its uncompressed and its compressed size, then
// the compressed bytes.
constexpr size_t block_header_size = 8;
constexpr size_t block_uncompressed_size_at = 0;
constexpr size_t block_compressed_size_at = 4;
// Deflate never expands data by more than this factor; a block claiming more is
// damaged, and its size must not be allocated.
constexpr uint64_t max_inflate_ratio = 1032;

// The failure a read past the end of the file gives, raised before allocating.
[[noreturn]] void short_read(int64_t available, int64_t wanted, const std::string& name) {
  // Both counts may come from a damaged header: print them whole, never cut to int.
  throw Failure(format("read %lld of %lld bytes from [%s]",
                       static_cast<long long>(std::max<int64_t>(0, available)),
                       static_cast<long long>(wanted), name.c_str()));
}

// count bytes at offset of the archive file, checked against its size first. Read in
// place (one call for the whole range as a rule), leaving the file position alone.
std::string read_at(const BiffArchive& a, int64_t offset, int64_t count) {
  // The offset is checked first so that the subtraction in the next check cannot go negative;
  // comparing count with what is left also avoids overflow in offset + count. In a file of 100
  // bytes, 20 bytes at offset 90 fail as "read 10 of 20".
  if (offset < 0 || offset > a.file_size) short_read(0, count, a.path);
  if (count < 0 || count > a.file_size - offset) short_read(a.file_size - offset, count, a.path);
  std::string bytes(static_cast<size_t>(count), '\0');
  size_t done = 0;
  // pread may deliver less than asked, so the loop goes on from where it stopped. An interrupted
  // call is repeated; a result of 0 means the file ended earlier than its recorded size, and is
  // reported like any short read.
  while (done < bytes.size()) {
    ssize_t n = ::pread(a.descriptor.get(), bytes.data() + done, bytes.size() - done,
                        static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) short_read(static_cast<int64_t>(done), count, a.path);
    done += static_cast<size_t>(n);
  }
  return bytes;
}

// Uncompressed offset just past the last indexed block, which is where the next one will start; 0
// while nothing is indexed.
int64_t indexed_end(const BlockCache& c) {
  return c.blocks.empty() ? 0 : c.blocks.back().start + c.blocks.back().uncompressed_size;
}

// Reads the next block header and adds the block to the index.
void index_next_block(BiffArchive& a) {
  BlockCache& c = a.blocks;
  std::string header = read_at(a, c.next_header, block_header_size);
  BiffBlock b;
  b.start = indexed_end(c);
  b.uncompressed_size = read_uint(header, block_uncompressed_size_at);
  b.compressed_size = read_uint(header, block_compressed_size_at);
  b.data_offset = c.next_header + static_cast<int64_t>(block_header_size);
  c.next_header = b.data_offset + b.compressed_size;
  c.blocks.push_back(b);
}

// The damaged flag travels with the bytes so that block_bytes can hand them out without caching
// them.
struct Inflated {
  std::string bytes;
  bool damaged = false;
};

// Inflates a block: exactly U bytes, or the failures and warning of damaged data.
Inflated inflate_block(const BiffArchive& a, const BiffBlock& b) {
  std::string compressed = read_at(a, b.data_offset, b.compressed_size);
  // The limit is worked out in 64 bits, with 64 bytes of slack for tiny blocks: 10 compressed
  // bytes may claim at most 10384. The compressed bytes are read before this, so a compressed size
  // reaching past the file fails first as a short read.
  if (b.uncompressed_size > max_inflate_ratio * b.compressed_size + 64)
    throw Failure("wrong uncompressed size");
  std::string out(b.uncompressed_size, '\0');
  // In: the room in the output buffer. Out: the bytes uncompress really produced, which is why
  // success still needs the length check below.
  uLongf length = b.uncompressed_size;
  int rc = ::uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                        reinterpret_cast<const Bytef*>(compressed.data()), compressed.size());
  switch (rc) {
    case Z_OK:
      if (length != b.uncompressed_size) throw Failure("wrong uncompressed size");
      return {std::move(out), false};
    // The output buffer was too small: the stream holds more than the block header declares.
    case Z_BUF_ERROR:
      console_write("uncompress 1\n");
      throw Failure("uncompress");
    case Z_MEM_ERROR:
      console_write("uncompress 3\n");
      throw Failure("out of memory");
    default:
      // Damaged data: keep what zlib decoded, the rest of the U bytes stay zero.
      console_write("Orvex: ZLIB: Warning! Problem decompressing block.\n");
      return {std::move(out), true};
  }
}

// The inflated bytes of block i, from the one-block cache when possible. Damaged
// blocks are not cached, so each read reports them again.
const std::string& block_bytes(BiffArchive& a, size_t i) {
  // The returned reference points into the cache, so it holds only until the next call that
  // inflates another block.
  BlockCache& c = a.blocks;
  if (c.inflated_block == i) return c.inflated;
  // Forget the old block before its bytes are replaced. A damaged block overwrites the buffer
  // without being recorded, and a number left standing would then pass its bytes off as those of
  // the earlier block.
  c.inflated_block.reset();
  Inflated block = inflate_block(a, c.blocks[i]);
  ++c.inflations;
  c.inflated = std::move(block.bytes);
  if (!block.damaged) c.inflated_block = i;
  return c.inflated;
}

// Hands the sink the overlapping part of every block in order. Block headers are
// indexed once, as the reads first reach them, and a block is inflated before the
// header after it is read, as a walk of the blocks from the start would.
void read_range_blocks(BiffArchive& a, int64_t start, int64_t length,
                       const std::function<void(std::string_view)>& sink) {
  if (length <= 0) return;
  int64_t end = start + length;
  BlockCache& c = a.blocks;
  // Finds the first indexed block that ends after start; block ends never decrease, so a binary
  // search works. With blocks 0-100 and 100-200, start 100 gives the second. When no indexed block
  // reaches that far, the loop begins at the first header not yet read.
  auto first =
      std::upper_bound(c.blocks.begin(), c.blocks.end(), start, [](int64_t s, const BiffBlock& b) {
        return s < b.start + static_cast<int64_t>(b.uncompressed_size);
      });
  // Counts by position, not by iterator, because indexing a block may reallocate the vector.
  for (auto i = static_cast<size_t>(first - c.blocks.begin());; ++i) {
    if (i == c.blocks.size()) {
      // Stop once the indexed blocks cover the range: a range ending with the last block must not
      // look for a header past the end of the file.
      if (indexed_end(c) >= end) break;
      index_next_block(a);
    }
    const BiffBlock b = c.blocks[i];
    if (b.start >= end) break;
    int64_t block_end = b.start + static_cast<int64_t>(b.uncompressed_size);
    // Blocks wholly before the range are indexed on the way but not inflated.
    if (block_end <= start) continue;
    const std::string& bytes = block_bytes(a, i);
    // Clips the range to this block, relative to its start. For blocks of 100 bytes and the range
    // 150 to 250, the second block gives its bytes 50 to 100 and the third its bytes 0 to 50.
    int64_t from = std::max(start, b.start) - b.start;
    int64_t to = std::min(end, block_end) - b.start;
    sink(std::string_view(bytes).substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
  }
}

// A range of the archive in uncompressed bytes; for a plain archive these are also file positions.
struct Extent {
  int64_t offset = 0;
  int64_t size = 0;
};

// Table values are signed and come from the file, so negative ones are refused here, before either
// way of reading. The upper bound is left to read_at or to the block walk, which fails when it
// needs a header beyond the file.
std::string read_extent(BiffArchive& a, const Extent& e) {
  if (e.size < 0 || e.offset < 0)
    throw Failure(format("entry at offset %lld with size %lld is outside [%s]",
                         static_cast<long long>(e.offset), static_cast<long long>(e.size),
                         a.path.c_str()));
  if (!a.compressed) return read_at(a, e.offset, e.size);
  std::string out;
  // Reserve only for ranges the indexed blocks hold and the file can hold compressed.
  if (indexed_end(a.blocks) >= e.offset + e.size &&
      static_cast<uint64_t>(e.size) <= max_inflate_ratio * static_cast<uint64_t>(a.file_size))
    out.reserve(static_cast<size_t>(e.size));
  read_range_blocks(a, e.offset, e.size, [&](std::string_view piece) { out += piece; });
  return out;
}

// Unlike read_extent, this never holds the whole resource in memory. Pieces written before a
// failing read are not taken back from the output.
void copy_extent(BiffArchive& a, const Extent& e, OutFile& out) {
  if (e.size < 0 || e.offset < 0)
    throw Failure(format("entry at offset %lld with size %lld is outside [%s]",
                         static_cast<long long>(e.offset), static_cast<long long>(e.size),
                         a.path.c_str()));
  if (a.compressed) {
    read_range_blocks(a, e.offset, e.size, [&](std::string_view piece) { out.write(piece); });
    return;
  }
  // Read in place in pieces as large as the output hands on at once: one read for
  // most resources.
  for (int64_t done = 0; done < e.size;) {
    int64_t n = std::min<int64_t>(e.size - done, static_cast<int64_t>(OutFile::spill_size));
    out.write(read_at(a, e.offset + done, n));
    done += n;
  }
}

// A bad index is logged here with the valid range, before the exception; callers rely on this and
// do not log it again.
Extent file_extent(const BiffArchive& a, int index) {
  if (index < 0 || static_cast<size_t>(index) >= a.files.size()) {
    log_and_print(
        "ERROR: BIFF [%s] has file entries 0--%d, cannot extract file at entry %d (this BIFF and "
        "your KEY file don't match)\n",
        a.path.c_str(), static_cast<int>(a.files.size()) - 1, index);
    throw Failure("invalid biff file entry");
  }
  const BiffFileEntry& f = a.files[static_cast<size_t>(index)];
  return {f.offset, f.size};
}

Extent tileset_extent(const BiffArchive& a, int index) {
  if (index < 0 || static_cast<size_t>(index) >= a.tilesets.size()) {
    log_and_print(
        "ERROR: BIFF [%s] has tileset entries 0--%d, cannot extract tileset at entry %d (this BIFF "
        "and your KEY file don't match)\n",
        a.path.c_str(), static_cast<int>(a.tilesets.size()) - 1, index);
    throw Failure("invalid biff tileset entry");
  }
  const BiffTilesetEntry& t = a.tilesets[static_cast<size_t>(index)];
  // Widened before multiplying: 1000000 tiles of 5120 bytes are 5120000000, more than 32 bits
  // hold. If one factor is negative, so is the size, and the extent readers reject it.
  return {t.offset, static_cast<int64_t>(t.tile_count) * t.tile_size};
}

// Reads the uncompressed bytes [0, count) of the archive, whatever its kind.
std::string read_head(BiffArchive& a, int64_t count) { return read_extent(a, {0, count}); }

void read_tables(BiffArchive& a, std::string_view header) {
  int32_t files = read_int(header, file_count_at);
  int32_t tilesets = read_int(header, tileset_count_at);
  int32_t offset = read_int(header, tables_offset_at);
  if (files < 0 || tilesets < 0 || offset < 0)
    throw Failure(format("BIFF tables of [%s] (%d files, %d tilesets at %d) are invalid",
                         a.path.c_str(), files, tilesets, offset));
  int64_t table_end = static_cast<int64_t>(offset) + static_cast<int64_t>(file_entry_size) * files +
                      static_cast<int64_t>(tileset_entry_size) * tilesets;
  std::string tables = read_head(a, table_end);
  a.files.reserve(static_cast<size_t>(files));
  for (size_t i = 0; i < static_cast<size_t>(files); ++i) {
    size_t at = static_cast<size_t>(offset) + file_entry_size * i;
    a.files.push_back({read_int(tables, at + entry_locator_at),
                       read_int(tables, at + entry_offset_at),
                       read_int(tables, at + entry_size_at)});
  }
  size_t tiles_at = static_cast<size_t>(offset) + file_entry_size * static_cast<size_t>(files);
  a.tilesets.reserve(static_cast<size_t>(tilesets));
  for (size_t i = 0; i < static_cast<size_t>(tilesets); ++i) {
    size_t at = tiles_at + tileset_entry_size * i;
    a.tilesets.push_back(
        {read_int(tables, at + entry_locator_at), read_int(tables, at + entry_offset_at),
         read_int(tables, at + tile_count_at), read_int(tables, at + tile_size_at)});
  }
}

BiffArchive open_unreported(const std::string& path) {
  BiffArchive a;
  a.path = path;
  a.file_size = file_size(path);
  // An archive an installation is writing is read where it waits.
  int fd = ::open(arch::resolve_path(path_to_read(path)).c_str(), O_RDONLY);
  if (fd < 0) throw Failure(format("%s: %s", path.c_str(), std::strerror(errno)));
  a.descriptor = Descriptor(fd);
  std::string first = read_at(a, 0, std::min<int64_t>(a.file_size, header_size));
  if (first.size() < header_size) short_read(a.file_size, header_size, path);
  std::string_view sig = std::string_view(first).substr(0, signature_size);
  if (sig == compressed_signature) {
    a.compressed = true;
    time_section("unmarshal compressed BIFF", [&] { read_tables(a, read_head(a, header_size)); });
  } else if (sig == plain_signature) {
    time_section("unmarshal BIFF", [&] { read_tables(a, first); });
  } else {
    throw Failure(format("BIFF file signature unsupported in [%s]: %s", path.c_str(),
                         std::string(sig).c_str()));
  }
  return a;
}

}  // namespace

BiffArchive read_biff(const std::string& path) { return open_unreported(path); }

BiffArchive open_biff(const std::string& path) {
  try {
    BiffArchive a = read_biff(path);
    log_or_print("[%s] %d bytes%s, %d files, %d tilesets\n", path.c_str(),
                 static_cast<int>(a.file_size), a.compressed ? " (compressed)" : "",
                 static_cast<int>(a.files.size()), static_cast<int>(a.tilesets.size()));
    return a;
  } catch (const Failure& e) {
    // Logs and rethrows the same exception, so the caller still has to handle the failure.
    log_and_print("ERROR: BIFF [%s] cannot be loaded: %s\n", path.c_str(), e.what());
    throw;
  }
}

// Goes to the block walk without looking at archive.compressed, so it is meant for compressed
// archives. start and length count uncompressed bytes, and a length of 0 or less never calls the
// sink.
void read_range(BiffArchive& archive, int64_t start, int64_t length,
                const std::function<void(std::string_view)>& sink) {
  read_range_blocks(archive, start, length, sink);
}

std::string get_file(BiffArchive& archive, int index) {
  // Looked up outside the try block: an invalid index has already been logged and would otherwise
  // be reported twice.
  Extent e = file_extent(archive, index);
  try {
    return read_extent(archive, e);
  } catch (const Failure&) {
    log_and_print("ERROR: BIFF [%s]: unable to extract file %d\n", archive.path.c_str(), index);
    throw;
  }
}

std::string get_tileset(BiffArchive& archive, int index) {
  Extent e = tileset_extent(archive, index);
  try {
    return read_extent(archive, e);
  } catch (const Failure&) {
    log_and_print("ERROR: BIFF [%s]: unable to extract tileset %d\n", archive.path.c_str(), index);
    throw;
  }
}

void copy_to_output(BiffArchive& archive, int index, OutFile& out, EntryKind kind) {
  // The kind selects the table, so the same index names different data for a file and for a
  // tileset.
  Extent e = kind == EntryKind::Tileset ? tileset_extent(archive, index) : file_extent(archive, index);
  try {
    copy_extent(archive, e, out);
  } catch (const Failure&) {
    log_and_print("ERROR: BIFF [%s]: unable to extract-copy file %d\n", archive.path.c_str(),
                  index);
    throw;
  }
}

}  // namespace biff
}  // namespace orvex

namespace orvex::biff {

namespace {

// The size is measured once and then used for both the header offsets and the copying, so the two
// agree.
struct SourceFile {
  int64_t size = 0;
  std::string path;
  std::string name;  // upper-cased
  std::string ext;   // upper-cased
  int type = 0;
};

// Keeps the order of the sources. Empty files are dropped silently, those of unknown type with a
// warning; neither stops the build.
std::vector<SourceFile> kept_sources(const std::vector<std::string>& sources) {
  std::vector<SourceFile> kept;
  for (const std::string& path : sources) {
    int64_t size = file_size(path);
    if (size == 0) continue;
    auto [name, ext] = split_resource_name(base_name(path));
    std::optional<int> type;
    try {
      type = key::type_of_ext(ext);
    } catch (const NotFound&) {
      log_and_print("WARNING: Not including [%s]: unknown resource type\n", path.c_str());
      continue;
    }
    kept.push_back({size, path, upcase(name), upcase(ext), *type});
  }
  return kept;
}

void copy_source(const SourceFile& source, OutFile& out) {
  int fd = ::open(arch::resolve_path(path_to_read(source.path)).c_str(), O_RDONLY);
  if (fd < 0) throw Failure(format("%s: %s", source.path.c_str(), std::strerror(errno)));
  Descriptor in(fd);
  std::string chunk;
  for (int64_t left = source.size; left > 0;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(left, copy_chunk));
    chunk.resize(n);
    read_exact(n, in.get(), chunk.data(), source.path);
    out.write(chunk);
    left -= static_cast<int64_t>(n);
  }
}

std::string archive_header(const std::vector<SourceFile>& files,
                           const std::vector<SourceFile>& tilesets) {
  std::string out(plain_signature);
  out += int_bytes(static_cast<int32_t>(files.size()));
  out += int_bytes(static_cast<int32_t>(tilesets.size()));
  out += int_bytes(static_cast<int32_t>(header_size));
  // Offset of the next resource's data, beginning right after both tables. Two files of 100 and 50
  // bytes without tilesets start at 20 + 32 = 52 and at 152. The order of these loops must match
  // the order in which make_biff writes the data.
  int64_t data = static_cast<int64_t>(header_size + file_entry_size * files.size() +
                                      tileset_entry_size * tilesets.size());
  for (const SourceFile& f : files) {
    out += int_bytes(1);
    out += int_bytes(static_cast<int32_t>(data));
    out += int_bytes(static_cast<int32_t>(f.size));
    out += short_bytes(f.type);
    out += short_bytes(0);
    data += f.size;
  }
  for (const SourceFile& t : tilesets) {
    out += int_bytes(1);
    out += int_bytes(static_cast<int32_t>(data));
    out += int_bytes(static_cast<int32_t>(t.size / written_tile_size));
    out += int_bytes(written_tile_size);
    out += short_bytes(t.type);
    out += short_bytes(0);
    data += t.size;
  }
  return out;
}

// The zero byte keeps name and type apart: without it, "A" with type 12 and "A1" with type 2 would
// both give "A12". Upper-casing makes names differing only in case equal.
std::string duplicate_key(const KeyResourceEntry& e) {
  return upcase(e.name) + '\0' + std::to_string(e.type);
}

// Old resources, then the new files; of equal (name, type) the one met first from
// the end is kept, so a new file replaces an indexed resource of the same name.
std::vector<KeyResourceEntry> without_duplicates(std::vector<KeyResourceEntry> entries) {
  std::unordered_map<std::string, bool> seen;
  std::vector<KeyResourceEntry> kept;
  kept.reserve(entries.size());
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (!seen.emplace(duplicate_key(*it), true).second) {
      log_only("KEY: Duplicate: %s.%x\n", it->name.c_str(), static_cast<unsigned>(it->type));
      continue;
    }
    kept.push_back(std::move(*it));
  }
  // Restores the original order after the backward walk: old A, B, new A becomes B, new A.
  std::reverse(kept.begin(), kept.end());
  return kept;
}

}  // namespace

// Colons and slashes become backslashes: "data/new.bif" is stored as "data\new.bif".
std::string stored_archive_name(const std::string& path) {
  std::string out = path;
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == ':' || c == '\\' || c == '/'; }, '\\');
  return out;
}

KeyIndex make_biff(const KeyIndex& index, const std::string& archive_path,
                   const std::vector<std::string>& sources, const ArchiveOpener& open_archive) {
  std::vector<SourceFile> kept = kept_sources(sources);
  std::vector<SourceFile> files;
  std::vector<SourceFile> tilesets;
  int64_t total = 0;
  for (const SourceFile& s : kept) {
    (s.type == key::tileset_type ? tilesets : files).push_back(s);
    total += s.size;
  }
  log_and_print("[%s] will contain %d resources totalling %d bytes\n", archive_path.c_str(),
                static_cast<int>(kept.size()), static_cast<int>(total));
  {
    // Written beside its place and renamed there once whole: an archive the index
    // lists is never seen half-written.
    OutFile out = open_archive ? open_archive(archive_path) : open_for_replacing(archive_path);
    out.write(archive_header(files, tilesets));
    for (const std::vector<SourceFile>* part : {&files, &tilesets}) {
      for (const SourceFile& s : *part) {
        log_and_print("[%s] incorporating [%s]\n", archive_path.c_str(), s.path.c_str());
        copy_source(s, out);
      }
    }
    out.close();
  }
  std::vector<KeyBiffEntry> archives = index.archives;
  int archive_index = static_cast<int>(archives.size());
  archives.push_back(
      {static_cast<int32_t>(file_size(archive_path)), stored_archive_name(archive_path), 1});
  std::vector<KeyResourceEntry> resources = index.resources;
  for (size_t i = 0; i < files.size(); ++i)
    resources.push_back({files[i].name, files[i].type, static_cast<int>(i), 0, archive_index});
  resources = without_duplicates(std::move(resources));
  for (size_t i = 0; i < tilesets.size(); ++i)
    resources.push_back(
        {tilesets[i].name, tilesets[i].type, 0, static_cast<int>(i) + 1, archive_index});
  return key::make_key_index(std::move(archives), std::move(resources));
}

}  // namespace orvex::biff

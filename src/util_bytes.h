#pragma once
// The binary formats' fields: checked little-endian reads and writes in a byte
// string, and ByteReader, which reads a file's bytes in order and names the file
// when a read falls outside them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "util.h"

namespace orvex {

// ---- Little-endian fields --------------------------------------------------
// Every access is checked; an access outside the byte string throws Failure.

int read_byte(std::string_view s, size_t off);
int signed_byte(int v);
int read_short(std::string_view s, size_t off);
// The failure of check_range.
[[noreturn]] void range_failure(size_t size, size_t off, size_t len);
// Checks that [off, off+len) lies inside a string of size `size`.
inline void check_range(size_t size, size_t off, size_t len) {
  if (off > size || len > size - off) range_failure(size, off, len);
}
// Inline, as the readers of string tables and dialogues read millions of fields.
inline uint32_t read_uint(std::string_view s, size_t off) {
  check_range(s.size(), off, 4);
  const auto byte = [&](size_t k) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[off + k]));
  };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}
inline int32_t read_int(std::string_view s, size_t off) {
  return static_cast<int32_t>(read_uint(s, off));
}
std::string short_bytes(int v);
std::string int_bytes(int32_t v);
void write_byte(std::string& s, size_t off, int v);
void write_short(std::string& s, size_t off, int v);
void write_int(std::string& s, size_t off, int32_t v);
std::string pad_string(std::string_view s, size_t n);
void write_resref(std::string& s, size_t off, std::string_view name);
std::string read_cstring(std::string_view s, size_t off, size_t len);

// The reader of a file's bytes: the bytes, the offset reached and the file's name.
// Every read is checked, and one outside the bytes fails naming the file. Reads move
// the offset past what they read.
class ByteReader {
 public:
  ByteReader(std::string_view bytes, std::string name) : bytes_(bytes), name_(std::move(name)) {}
  std::string_view bytes() const { return bytes_; }
  const std::string& name() const { return name_; }
  size_t size() const { return bytes_.size(); }
  size_t offset() const { return offset_; }
  // Moves to the offset; reads from there fail when it is outside the bytes.
  void seek(size_t offset) { offset_ = offset; }
  // Fails unless the `length` bytes at `offset` lie inside the bytes.
  void require(size_t offset, size_t length) const;
  int read_byte();
  int read_short();
  int32_t read_int();
  uint32_t read_uint();
  // `length` bytes, cut before the first zero byte.
  std::string read_cstring(size_t length);
  std::string_view read_view(size_t length);

 private:
  // The view of the next `length` bytes, checked, and the offset moved past them.
  std::string_view take(size_t length);
  std::string_view bytes_;
  std::string name_;
  size_t offset_ = 0;
};

}  // namespace orvex

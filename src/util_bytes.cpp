/*
 * Turns fields of a byte string into integers and text and back, lowest byte first. The write
 * functions overwrite a field in place, so the string keeps its length. ByteReader sends its reads
 * through take, which checks the range, advances the offset and hands the bytes to the free
 * functions at offset 0.
 */
#include "util_bytes.h"

namespace orvex {

void range_failure(size_t size, size_t off, size_t len) {
  throw Failure(
      format("read of %zu bytes at offset %zu is outside the %zu bytes of data", len, off, size));
}

int read_byte(std::string_view s, size_t off) {
  check_range(s.size(), off, 1);
  return static_cast<unsigned char>(s[off]);
}

// Expects 0 to 255, as read_byte returns: 127 stays 127, 200 becomes -56.
int signed_byte(int v) { return v > 127 ? v - 256 : v; }

int read_short(std::string_view s, size_t off) {
  check_range(s.size(), off, 2);
  // Never negative: the bytes FE FF give 65534, so a -2 stored by write_short does not read back
  // as -2.
  return static_cast<unsigned char>(s[off]) | (static_cast<unsigned char>(s[off + 1]) << 8);
}


std::string short_bytes(int v) {
  return {static_cast<char>(v & 255), static_cast<char>((v >> 8) & 255)};
}

std::string int_bytes(int32_t v) {
  auto u = static_cast<uint32_t>(v);
  return {static_cast<char>(u & 255), static_cast<char>((u >> 8) & 255),
          static_cast<char>((u >> 16) & 255), static_cast<char>((u >> 24) & 255)};
}

void write_byte(std::string& s, size_t off, int v) {
  check_range(s.size(), off, 1);
  s[off] = static_cast<char>(v < 0 ? v + 256 : v);
}

void write_short(std::string& s, size_t off, int v) {
  check_range(s.size(), off, 2);
  s.replace(off, 2, short_bytes(v));
}

void write_int(std::string& s, size_t off, int32_t v) {
  check_range(s.size(), off, 4);
  s.replace(off, 4, int_bytes(v));
}

std::string pad_string(std::string_view s, size_t n) {
  // A longer string is cut to n bytes, and one of n bytes or more ends up with no zero terminator.
  std::string out(s.substr(0, std::min(s.size(), n)));
  out.resize(n, '\0');
  return out;
}

void write_resref(std::string& s, size_t off, std::string_view name) {
  check_range(s.size(), off, 8);
  s.replace(off, 8, pad_string(name, 8));
}

std::string read_cstring(std::string_view s, size_t off, size_t len) {
  // The whole field must lie inside the data, even when a zero byte would end the text earlier.
  check_range(s.size(), off, len);
  std::string_view v = s.substr(off, len);
  size_t z = v.find('\0');
  return std::string(z == std::string_view::npos ? v : v.substr(0, z));
}

void ByteReader::require(size_t offset, size_t length) const {
  // Subtracting after the first test avoids the overflow that offset + length could have; seek
  // accepts any offset.
  if (offset > bytes_.size() || length > bytes_.size() - offset)
    throw Failure(format("read of %zu bytes at offset %zu is outside the %zu bytes of [%s]", length,
                         offset, bytes_.size(), name_.c_str()));
}

std::string_view ByteReader::take(size_t length) {
  // Checked before the offset moves, so a failed read leaves the reader where it was.
  require(offset_, length);
  std::string_view taken = bytes_.substr(offset_, length);
  offset_ += length;
  return taken;
}

int ByteReader::read_byte() { return orvex::read_byte(take(1), 0); }
int ByteReader::read_short() { return orvex::read_short(take(2), 0); }
int32_t ByteReader::read_int() { return orvex::read_int(take(4), 0); }
uint32_t ByteReader::read_uint() { return orvex::read_uint(take(4), 0); }

std::string ByteReader::read_cstring(size_t length) {
  std::string_view v = take(length);
  return std::string(v.substr(0, v.find('\0')));
}

// The view points into the reader's underlying bytes and is valid only as long as they are.
std::string_view ByteReader::read_view(size_t length) { return take(length); }

}  // namespace orvex

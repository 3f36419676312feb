#pragma once
// Splitting a fuzz input into the several inputs a target feeds its code, and handing
// them to code that reads files.

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace orvex::fuzz {

// The parts of an input separated by zero bytes, taken one after the other.
class ZeroSeparatedParts {
 public:
  explicit ZeroSeparatedParts(std::string_view input) : rest_(input) {}

  // The next part; "" once the input is used up.
  std::string_view next() {
    size_t zero = rest_.find('\0');
    std::string_view part = rest_.substr(0, zero);
    rest_.remove_prefix(zero == std::string_view::npos ? rest_.size() : zero + 1);
    return part;
  }

 private:
  std::string_view rest_;
};

// The bytes of an input read as the values a target builds its case from; past the
// end every byte reads as 0.
class ByteDecoder {
 public:
  // Texts are up to text_limit - 1 bytes long.
  ByteDecoder(std::string_view data, size_t text_limit) : data_(data), text_limit_(text_limit) {}
  bool empty() const { return at_ >= data_.size(); }
  uint8_t byte() { return empty() ? 0 : static_cast<uint8_t>(data_[at_++]); }
  int32_t int32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
    return static_cast<int32_t>(v);
  }
  // A short text of the input.
  std::string text() {
    size_t n = byte() % text_limit_;
    std::string s(data_.substr(std::min(at_, data_.size()), n));
    at_ += n;
    return s;
  }
  std::string_view rest() const { return data_.substr(std::min(at_, data_.size())); }

 private:
  std::string_view data_;
  size_t text_limit_;
  size_t at_ = 0;
};

// A file in memory, reused for every input, for code that takes a path.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name)
      : path_("/proc/self/fd/" + std::to_string(::memfd_create(name, 0))) {}

  const std::string& path() const { return path_; }

  // Replaces the file's contents.
  void set(std::string_view contents) const {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (!f) return;
    if (!contents.empty()) std::fwrite(contents.data(), 1, contents.size(), f);
    std::fclose(f);
  }

 private:
  std::string path_;
};

// A folder of its own under /tmp, taken away when the process ends normally (the
// fuzzer's jobs each make one).
class TempFolder {
 public:
  explicit TempFolder(const char* name) {
    std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace orvex::fuzz

#pragma once
// Splitting a fuzz input into the several inputs a target feeds its code, and handing
// one to code that reads a file.

#include <sys/mman.h>

#include <cstdio>
#include <string>
#include <string_view>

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

}  // namespace orvex::fuzz

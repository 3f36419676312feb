// The version record of Orvex builds, read out of program files without running
// them: the ELF program headers that say what the system loads, and the record
// inside.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arch.h"
#include "support.h"
#include "util.h"
#include "util_version.h"

namespace orvex {
namespace {

// An integer of `size` bytes in the file's byte order.
std::string field(uint64_t value, int size, bool big_endian) {
  std::string bytes(static_cast<size_t>(size), '\0');
  for (int i = 0; i < size; ++i)
    bytes[static_cast<size_t>(big_endian ? size - 1 - i : i)] = static_cast<char>(value >> (8 * i));
  return bytes;
}

struct ElfLayout {
  ElfLayout(bool wide, bool big_endian, std::string loaded, std::string after = "",
            uint64_t loaded_size_told = 0, uint64_t headers_at = 0)
      : wide(wide),
        big_endian(big_endian),
        loaded(std::move(loaded)),
        after(std::move(after)),
        loaded_size_told(loaded_size_told),
        headers_at(headers_at) {}
  bool wide;                  // ELFCLASS64, else ELFCLASS32
  bool big_endian;            // ELFDATA2MSB, else ELFDATA2LSB
  std::string loaded;         // the one PT_LOAD segment
  std::string after;          // bytes after it that no segment covers
  uint64_t loaded_size_told;  // p_filesz when it should not be the segment's size
  uint64_t headers_at;        // e_phoff when it should not be right after the header
};

// An ELF executable: the header, a PT_NOTE header and a PT_LOAD header, the loaded
// bytes, then the rest. Written from the format's field layout, independently of the
// reader.
std::string elf_file(const ElfLayout& e) {
  bool be = e.big_endian;
  size_t header_size = e.wide ? 64 : 52;
  size_t entry_size = e.wide ? 56 : 32;
  uint64_t headers = e.headers_at ? e.headers_at : header_size;
  uint64_t loaded_at = header_size + 2 * entry_size;
  uint64_t told = e.loaded_size_told ? e.loaded_size_told : e.loaded.size();
  std::string out = std::string("\177ELF") + char(e.wide ? 2 : 1) + char(be ? 2 : 1) + '\1';
  out.resize(16, '\0');
  out += field(2, 2, be) + field(62, 2, be) + field(1, 4, be);  // ET_EXEC, machine, version
  int word = e.wide ? 8 : 4;
  out += field(0, word, be) + field(headers, word, be) + field(0, word, be);  // entry, phoff, shoff
  out += field(0, 4, be) + field(header_size, 2, be) + field(entry_size, 2, be) + field(2, 2, be);
  out += field(0, 2, be) + field(0, 2, be) + field(0, 2, be);  // section headers: none
  auto program_header = [&](uint32_t type, uint64_t offset, uint64_t size) {
    if (e.wide)
      return field(type, 4, be) + field(4, 4, be) + field(offset, 8, be) + field(0, 8, be) +
             field(0, 8, be) + field(size, 8, be) + field(size, 8, be) + field(0x1000, 8, be);
    return field(type, 4, be) + field(offset, 4, be) + field(0, 4, be) + field(0, 4, be) +
           field(size, 4, be) + field(size, 4, be) + field(4, 4, be) + field(0x1000, 4, be);
  };
  out += program_header(4, loaded_at + e.loaded.size(), e.after.size());  // PT_NOTE
  out += program_header(1, loaded_at, told);                              // PT_LOAD
  return out + e.loaded + e.after;
}

std::string record(const std::string& text) { return std::string(version_mark) + text; }

struct Case {
  const char* what;
  ElfLayout layout;
  std::optional<int> version;
};

TEST(VersionRecord, ReadFromWhatTheSystemLoads) {
  const std::string text =
      "some constant data\0"
      "more";
  const std::vector<Case> cases{
      {"a build of 64 bits", {true, false, text + record("139") + '\0' + text}, 139},
      {"a build of 32 bits, big-endian", {false, true, record("7") + '\0'}, 7},
      {"the first record counts", {true, false, record("12") + '\0' + record("13") + '\0'}, 12},
      {"no record: no Orvex build", {true, false, text}, std::nullopt},
      {"a record that is not loaded", {true, false, text, record("139") + '\0'}, std::nullopt},
      {"a text that is no number", {true, false, record("x39") + '\0'}, -1},
      {"an empty text", {true, false, record("") + '\0'}, -1},
      {"a negative number", {true, false, record("-1") + '\0'}, -1},
      {"a number too large to hold", {true, false, record("99999999999") + '\0'}, -1},
      {"a text cut off by the end of the segment", {true, false, record("139")}, -1},
      {"a segment said to reach past the end of the file",
       {true, false, record("139") + '\0', "", 1u << 30},
       139},
      {"program headers outside the file",
       {true, false, record("139") + '\0', "", 0, 1u << 30},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(orvex_build_version(elf_file(c.layout)), c.version);
  }
}

TEST(VersionRecord, OnlyElfFilesHoldOne) {
  std::string bytes = elf_file({true, false, record("139") + '\0'});
  EXPECT_EQ(orvex_build_version(bytes.substr(64)), std::nullopt);  // no header
  EXPECT_EQ(orvex_build_version("#!/bin/sh\n# " + record("139") + '\0'), std::nullopt);
  for (size_t size : {0, 4, 16, 40, 64, 100}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(orvex_build_version(bytes.substr(0, size)), std::nullopt);
  }
  std::string other_class = bytes;
  other_class[4] = 3;
  EXPECT_EQ(orvex_build_version(other_class), std::nullopt);
}

TEST(VersionRecord, TheBuiltProgramHoldsItsOwnVersion) {
  EXPECT_EQ(orvex_build_version(arch::read_whole_file(test::orvex_binary())), 139);
  EXPECT_STREQ(version_string, "139");
}

}  // namespace
}  // namespace orvex

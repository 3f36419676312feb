// Fuzz target for the BIFF and BIFC readers: the input becomes an archive file; it
// opens or fails with a Failure, and every file and tileset extracts or fails.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "biff.h"
#include "fuzz_input.h"

namespace {

const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;

const orvex::fuzz::MemoryFile& archive_file() {
  static const orvex::fuzz::MemoryFile file("biff_fuzz");
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)quiet;
  archive_file().set(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    orvex::BiffArchive archive = orvex::biff::open_biff(archive_file().path());
    // Bounded so that a table of many entries cannot make one input run for long.
    for (size_t i = 0; i < archive.files.size() && i < 64; ++i) {
      try {
        orvex::biff::get_file(archive, static_cast<int>(i));
      } catch (const orvex::Failure&) {
      }
    }
    for (size_t i = 0; i < archive.tilesets.size() && i < 64; ++i) {
      try {
        orvex::biff::get_tileset(archive, static_cast<int>(i));
      } catch (const orvex::Failure&) {
      }
    }
  } catch (const orvex::Failure&) {
  }
  return 0;
}

// Fuzz target for the BIFF and BIFC readers: the input becomes an archive file; it
// opens or fails with a Failure, and every file and tileset extracts or fails.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "biff.h"

namespace {

const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;

// One in-memory file reused for every input.
const std::string& archive_path() {
  static const std::string path = [] {
    int fd = ::memfd_create("biff_fuzz", 0);
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

void set_contents(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(archive_path().c_str(), "wb");
  if (!f) return;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)quiet;
  set_contents(data, size);
  try {
    orvex::BiffArchive archive = orvex::biff::open_biff(archive_path());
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

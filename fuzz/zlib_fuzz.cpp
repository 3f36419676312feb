// Fuzz target for the zlib patches, which read streams out of game files (compressed
// BAM and MOS files): the first byte picks the region of the buffer, the next four the
// size the stream must inflate to (up to the patches' 256 MiB cap), the rest is the
// buffer. DECOMPRESS_REPLACE_FILE inflates or fails with a message, never allocating
// past the size asked for; what COMPRESS_REPLACE_FILE makes of the region inflates
// back to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "load.h"
#include "tp_files.h"
#include "util_output.h"
#include "var.h"

namespace orvex {
namespace {

TpExpr number(int64_t v) { return value_expr(std::to_string(v)); }

void run(std::string_view data) {
  if (data.size() < 5) return;
  const auto pick = static_cast<uint8_t>(data[0]);
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= static_cast<uint32_t>(static_cast<uint8_t>(data[1 + i])) << (8 * i);
  // Mostly sizes near the data's own, sometimes any (the cap must hold).
  if (pick & 0x80) size %= 1u << 16;
  const std::string buffer(data.substr(5));
  const int64_t offset = (pick & 0x3) == 0 ? 0 : (pick & 0x3) == 1 ? 4 : 12;
  const int64_t length = static_cast<int64_t>(buffer.size()) - offset;
  static Game game = load_null_game({});
  PatchRun patching{game, PatchOrder::AsWritten, nullptr};
  try {
    run_file_patch(patching, buffer,
                   tp2::DecompressReplaceFile{number(offset), number(length), number(size)});
  } catch (const std::exception&) {
  }
  if (length < 0) return;
  const std::string packed = run_file_patch(
      patching, buffer, tp2::CompressReplaceFile{number(offset), number(length), number(pick % 10)});
  const std::string back = zlib_inflate(packed, static_cast<size_t>(length));
  if (back != std::string_view(buffer).substr(static_cast<size_t>(offset))) std::abort();
}

}  // namespace
}  // namespace orvex

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvex::mute_console(true);
  orvex::run(std::string_view(reinterpret_cast<const char*>(data), size));
  orvex::mute_console(false);
  return 0;
}

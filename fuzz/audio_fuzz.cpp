// Fuzz target for the sound decoder: any bytes decode to a well-formed WAV file or
// fail with a Failure. The cap on the sound data is lowered so that each input runs
// quickly; the code that enforces it is the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "audio.h"
#include "util.h"
#include "util_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t limit = size_t{16} << 20;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    std::string wav = orvex::audio::decode_ogg_to_wav(bytes, "FUZZ.OGG", limit);
    size_t data_bytes = orvex::read_uint(wav, 40);
    int frame_bytes = orvex::read_short(wav, 32);
    if (wav.size() != 44 + data_bytes || orvex::read_uint(wav, 4) != 36 + data_bytes ||
        data_bytes > limit || frame_bytes == 0 || data_bytes % frame_bytes != 0)
      std::abort();
  } catch (const orvex::Failure&) {
  }
  return 0;
}

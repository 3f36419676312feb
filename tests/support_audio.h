#pragma once
// Test support for sounds: readers of the test's own for Ogg pages and for RIFF/WAVE
// files, which check what Orvex's decoder writes against what the Ogg stream says.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::test {

// The little-endian field of `width` bytes at `at`; throws past the end.
uint64_t le(std::string_view bytes, size_t at, int width);

struct OggPage {
  size_t offset;
  size_t size;
  int flags;  // 2: first page of a stream, 4: last page
  int64_t granule;
  std::string body;
};
std::vector<OggPage> ogg_pages(std::string_view ogg);

// The format and length of a sound, as either file gives them.
struct Sound {
  int channels = 0;
  uint32_t rate = 0;
  int64_t frames = 0;
};

// What the identification header and the last pages say: a Vorbis stream's granule
// position counts its frames, so the last page of each link holds the link's length.
Sound ogg_sound(std::string_view ogg);
// Walks the RIFF chunks as a player does; throws on anything a player would refuse.
Sound wav_sound(std::string_view wav);

}  // namespace orvex::test

/*
 * Reduces Ogg and RIFF/WAVE bytes to the same three values, channels, rate and frames, so that the
 * two can be compared. Both parsers read their numbers through le, which throws when a field is
 * cut off by the end of the data.
 */
#include "support_audio.h"

#include <stdexcept>

namespace orvex::test {

uint64_t le(std::string_view bytes, size_t at, int width) {
  if (at + width > bytes.size()) throw std::runtime_error("field past the end");
  uint64_t value = 0;
  // Goes from the last byte to the first, so 44 AC 00 00 gives 0xAC44 = 44100. The cast to uint8_t
  // keeps bytes from 0x80 up from being sign-extended.
  for (int k = width - 1; k >= 0; --k) value = value << 8 | static_cast<uint8_t>(bytes[at + k]);
  return value;
}

std::vector<OggPage> ogg_pages(std::string_view ogg) {
  std::vector<OggPage> pages;
  for (size_t at = 0; at < ogg.size();) {
    if (ogg.substr(at, 4) != "OggS") throw std::runtime_error("no Ogg page");
    size_t segments = le(ogg, at + 26, 1);
    size_t body = 0;
    // The segment table holds one length byte per segment: lengths 255, 255 and 10 give a body of
    // 520 bytes, a header of 30 and a page of 550.
    for (size_t k = 0; k < segments; ++k) body += le(ogg, at + 27 + k, 1);
    size_t header = 27 + segments;
    pages.push_back({at, header + body, static_cast<int>(le(ogg, at + 5, 1)),
                     static_cast<int64_t>(le(ogg, at + 6, 8)),
                     std::string(ogg.substr(at + header, body))});
    at += header + body;
  }
  return pages;
}

Sound ogg_sound(std::string_view ogg) {
  Sound sound;
  for (const OggPage& page : ogg_pages(ogg)) {
    // Format comes from the first link alone, while frames are summed over all last pages: links
    // of 1000 and 500 frames give 1500.
    if ((page.flags & 2) && sound.channels == 0) {
      if (page.body.substr(0, 7) != "\x01vorbis") throw std::runtime_error("no Vorbis header");
      sound.channels = static_cast<int>(le(page.body, 11, 1));
      sound.rate = static_cast<uint32_t>(le(page.body, 12, 4));
    }
    if (page.flags & 4) sound.frames += page.granule;
  }
  return sound;
}

Sound wav_sound(std::string_view wav) {
  if (wav.substr(0, 4) != "RIFF" || wav.substr(8, 4) != "WAVE")
    throw std::runtime_error("no RIFF/WAVE header");
  // The size field leaves out the tag and itself, 8 bytes together.
  if (le(wav, 4, 4) != wav.size() - 8) throw std::runtime_error("the RIFF size is wrong");
  Sound sound;
  bool data_seen = false;
  for (size_t at = 12; at < wav.size();) {
    std::string_view tag = wav.substr(at, 4);
    size_t size = le(wav, at + 4, 4);
    size_t body = at + 8;
    // The subtraction cannot wrap: le has just read the four bytes that end at body.
    if (size > wav.size() - body) throw std::runtime_error("a chunk runs past the end");
    if (tag == "fmt ") {
      if (size < 16) throw std::runtime_error("short fmt chunk");
      if (le(wav, body, 2) != 1) throw std::runtime_error("not PCM");
      sound.channels = static_cast<int>(le(wav, body + 2, 2));
      sound.rate = static_cast<uint32_t>(le(wav, body + 4, 4));
      uint64_t frame_bytes = le(wav, body + 12, 2);
      if (le(wav, body + 14, 2) != 16) throw std::runtime_error("not 16-bit");
      // For 16-bit stereo at 44100 Hz the block align must be 4 and the byte rate 176400.
      if (frame_bytes != 2u * sound.channels) throw std::runtime_error("wrong block align");
      if (le(wav, body + 8, 4) != sound.rate * frame_bytes)
        throw std::runtime_error("wrong byte rate");
    } else if (tag == "data") {
      // The channel count is the divisor below, so fmt has to come first.
      if (sound.channels == 0) throw std::runtime_error("data before fmt");
      if (size % (2 * sound.channels) != 0) throw std::runtime_error("a partial frame");
      sound.frames = static_cast<int64_t>(size / (2 * sound.channels));
      data_seen = true;
    }
    // Chunks start at even offsets: a 5-byte body at 20 is followed by one pad byte, and the next
    // chunk is at 26.
    at = body + size + (size & 1);
  }
  if (!data_seen) throw std::runtime_error("no data chunk");
  return sound;
}

}  // namespace orvex::test

// The decoding of OGG Vorbis sounds into WAV files: the real sounds of
// ../shared/mods-later (skipped when the folder is absent) and the small crafted
// sounds of the fuzz seeds become WAV files that an independent reader accepts, with
// the length the Ogg pages give; damaged files fail naming the file.
#include "audio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support_audio.h"
#include "support_corpus.h"
#include "support_game.h"
#include "util.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::le;
using test::ogg_pages;
using test::OggPage;
using test::Sound;
using test::ogg_sound;
using test::wav_sound;
using ::testing::HasSubstr;

fs::path mods_later_dir() { return test::corpus_dir().parent_path() / "mods-later"; }

std::string seed(const std::string& name) {
  return test::read_bytes(std::string(ORVEX_FUZZ_CORPUS) + "/audio/" + name);
}

// The Ogg page checksum: CRC-32 with the polynomial 0x04C11DB7, unreflected, over the
// page with its checksum field zero.
uint32_t ogg_crc(std::string_view page) {
  uint32_t crc = 0;
  for (char c : page) {
    crc ^= static_cast<uint32_t>(static_cast<uint8_t>(c)) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// A one-page stream (first and last page) holding one packet of under 255 bytes.
std::string one_page_stream(std::string_view packet) {
  std::string page("OggS\0\x06", 6);
  page += std::string(8, '\0');          // granule position
  page += std::string("\x01\0\0\0", 4);  // serial number
  page += std::string(8, '\0');          // page number, checksum
  page += '\x01';
  page += static_cast<char>(packet.size());
  page += packet;
  uint32_t crc = ogg_crc(page);
  for (int k = 0; k < 4; ++k) page[22 + k] = static_cast<char>(crc >> (8 * k));
  return page;
}

void expect_same_sound(const std::string& ogg, const std::string& name) {
  SCOPED_TRACE(name);
  Sound expected = ogg_sound(ogg);
  Sound got = wav_sound(audio::decode_ogg_to_wav(ogg, name));
  EXPECT_EQ(got.channels, expected.channels);
  EXPECT_EQ(got.rate, expected.rate);
  EXPECT_EQ(got.frames, expected.frames);
  EXPECT_GT(got.frames, 0);
}

TEST(AudioRealMods, EveryOggOfTheModsBecomesAWavOfItsLength) {
  std::vector<fs::path> files = test::files_with_extensions(mods_later_dir(), {".OGG"});
  if (files.empty()) GTEST_SKIP() << "no OGG files in " << mods_later_dir();
  for (const fs::path& file : files)
    expect_same_sound(test::read_bytes(file.string()), file.filename().string());
}

TEST(AudioCrafted, MonoStereoAndChainedStreamsDecodeWhole) {
  // The chained stream's links each hold their sound in one page, which vorbisfile's
  // opening alone would pass over in the first link.
  for (const char* name : {"mono.ogg", "tone.ogg", "chained.ogg"})
    expect_same_sound(seed(name), name);
}

TEST(AudioCrafted, TheSamplesAreTheDecodedSound) {
  // A 440 Hz tone at 0.3 of full scale in the left channel: the samples stay near
  // that amplitude and are not silence or noise at full scale.
  std::string wav = audio::decode_ogg_to_wav(seed("tone.ogg"), "TONE.OGG");
  int peak = 0;
  for (size_t at = 44 + 4 * 500; at + 4 <= wav.size() - 4 * 500; at += 4)
    peak = std::max(peak, std::abs(static_cast<int16_t>(le(wav, at, 2))));
  EXPECT_GT(peak, 0.2 * 32768);
  EXPECT_LT(peak, 0.4 * 32768);
}

TEST(AudioDamaged, EveryDamageFailsNamingTheFile) {
  const std::string tone = seed("tone.ogg");
  const std::vector<OggPage> pages = ogg_pages(tone);
  ASSERT_GE(pages.size(), 5u);
  const OggPage& audio_page = pages[3];
  std::string flipped = tone;
  flipped[audio_page.offset + audio_page.size / 2] ^= 0x55;
  std::string vorbis_ident("\x01vorbis", 7);
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty", "", "[SOUND.OGG] is empty: it holds no Ogg Vorbis sound"},
      {"no Ogg file", "RIFF....WAVEfmt ", "[SOUND.OGG] is no Ogg Vorbis file"},
      {"a byte changed", flipped,
       "[SOUND.OGG] is damaged: the bytes at offset " + std::to_string(audio_page.offset) +
           " are no valid Ogg page"},
      {"cut inside a page", tone.substr(0, audio_page.offset + 10),
       "[SOUND.OGG] is cut short: it ends inside the Ogg page at offset " +
           std::to_string(audio_page.offset)},
      {"cut after a page", tone.substr(0, pages.back().offset),
       "[SOUND.OGG] is cut short: it ends before the last page of its sound"},
      {"a page taken out",
       tone.substr(0, audio_page.offset) + tone.substr(audio_page.offset + audio_page.size),
       "[SOUND.OGG] is damaged: its sound data has a gap"},
      {"text after the sound", tone + "ID3 tag",
       "[SOUND.OGG] is damaged: the bytes at offset " + std::to_string(tone.size()) +
           " are no valid Ogg page"},
      {"an Ogg stream of another codec", one_page_stream("OpusHead\x01\x02"),
       "[SOUND.OGG] holds no Vorbis sound"},
      {"a Vorbis header without channels",
       one_page_stream(vorbis_ident + std::string("\0\0\0\0\0\x44\xAC\0\0", 9) +
                       std::string(12, '\0') + "\xB8\x01"),
       "[SOUND.OGG] is damaged: its Vorbis headers are invalid"},
      {"links of different formats", seed("mixed.ogg"),
       "[SOUND.OGG] cannot become one WAV file: a link of its stream has 2 channels at "
       "11025 Hz where the first has 1 at 8000 Hz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT([&] { audio::decode_ogg_to_wav(c.bytes, "SOUND.OGG"); },
                ::testing::ThrowsMessage<Failure>(c.message));
  }
}

TEST(AudioDamaged, SoundDataPastTheCapFails) {
  const std::string tone = seed("tone.ogg");
  const size_t bytes = 4 * static_cast<size_t>(ogg_sound(tone).frames);
  EXPECT_THAT([&] { audio::decode_ogg_to_wav(tone, "TONE.OGG", bytes - 4); },
              ::testing::ThrowsMessage<Failure>("[TONE.OGG] decodes to more than " +
                                                std::to_string(bytes - 4) +
                                                " bytes of sound, the most a sound may have"));
  EXPECT_EQ(wav_sound(audio::decode_ogg_to_wav(tone, "TONE.OGG", bytes)).frames, bytes / 4);
}

}  // namespace
}  // namespace orvex

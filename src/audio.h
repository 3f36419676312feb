#pragma once
// Sounds: the decoding of a mod's OGG Vorbis files into the WAV files the games play
// (RIFF/WAVE, 16-bit PCM, the stream's channels and sampling rate), with Debian's
// libvorbisfile on the bytes in memory.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvex::audio {

// The most sound data one decoded file may hold (256 MiB, over 25 minutes of stereo
// at 44.1 kHz): a damaged or hostile file cannot make the decoder take more memory.
inline constexpr size_t max_wav_data_bytes = size_t{256} << 20;

// The WAV file of the OGG Vorbis bytes `ogg`, read from the file `name` (which every
// failure names). Throws Failure when the bytes are empty or no Ogg Vorbis stream,
// when the Ogg pages are damaged or cut short, when a link of a chained stream
// changes the channels or the rate, when the stream has more than two channels, and
// when the sound data would exceed `limit` bytes.
std::string decode_ogg_to_wav(std::string_view ogg, const std::string& name,
                              size_t limit = max_wav_data_bytes);

}  // namespace orvex::audio

#include "audio.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "util.h"
#include "util_bytes.h"

namespace orvex::audio {

namespace {

// The fixed part of a PCM WAV file: the RIFF header, the 16-byte fmt chunk and the
// header of the data chunk, which the samples follow.
constexpr size_t wav_header_size = 44;
constexpr int bytes_per_sample = 2;

// The RIFF size field counts everything after itself: 36 header bytes and the data.
constexpr size_t riff_data_bytes_max = UINT32_MAX - (wav_header_size - 8);

// Fails unless every byte of the file lies in an Ogg page whose checksum holds and
// every logical stream that begins also reaches its last page. vorbisfile itself
// resynchronises past damaged pages and stops without a word where a cut file ends,
// which would turn a damaged sound into a shorter one.
void check_pages(std::string_view ogg, const std::string& name) {
  // A page is at most 65,307 bytes; the bytes are handed over a piece at a time so
  // that the scan never copies the whole file.
  constexpr size_t piece_size = 64 * 1024;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  struct SyncGuard {
    ogg_sync_state* state;
    ~SyncGuard() { ogg_sync_clear(state); }
  } guard{&sync};
  std::vector<int> open_streams;
  size_t handed = 0;
  size_t paged = 0;
  ogg_page page;
  for (;;) {
    long found = ogg_sync_pageseek(&sync, &page);
    if (found < 0)
      throw Failure(format("[%s] is damaged: the bytes at offset %zu are no valid Ogg page",
                           name.c_str(), paged));
    if (found > 0) {
      paged += static_cast<size_t>(found);
      int serial = ogg_page_serialno(&page);
      if (ogg_page_bos(&page)) open_streams.push_back(serial);
      if (ogg_page_eos(&page)) std::erase(open_streams, serial);
      continue;
    }
    if (handed == ogg.size()) break;
    size_t piece = std::min(piece_size, ogg.size() - handed);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(piece));
    if (buffer == nullptr) throw Failure(format("[%s]: out of memory", name.c_str()));
    std::memcpy(buffer, ogg.data() + handed, piece);
    ogg_sync_wrote(&sync, static_cast<long>(piece));
    handed += piece;
  }
  if (paged < ogg.size()) {
    // libogg waits for more rather than judge bytes too few for a page header: bytes
    // that cannot begin a page are damage, not a page cut short.
    if (!std::string_view("OggS").starts_with(ogg.substr(paged, 4)))
      throw Failure(format("[%s] is damaged: the bytes at offset %zu are no valid Ogg page",
                           name.c_str(), paged));
    throw Failure(format("[%s] is cut short: it ends inside the Ogg page at offset %zu",
                         name.c_str(), paged));
  }
  if (!open_streams.empty())
    throw Failure(
        format("[%s] is cut short: it ends before the last page of its sound", name.c_str()));
}

// The bytes of a file in memory, read through vorbisfile's callbacks.
struct MemorySource {
  std::string_view bytes;
  size_t position = 0;
};

size_t read_memory(void* into, size_t size, size_t count, void* source) {
  auto* memory = static_cast<MemorySource*>(source);
  if (size == 0) return 0;
  size_t items = std::min(count, (memory->bytes.size() - memory->position) / size);
  std::memcpy(into, memory->bytes.data() + memory->position, items * size);
  memory->position += items * size;
  return items;
}

int seek_memory(void* source, ogg_int64_t offset, int whence) {
  auto* memory = static_cast<MemorySource*>(source);
  ogg_int64_t base = whence == SEEK_CUR   ? static_cast<ogg_int64_t>(memory->position)
                     : whence == SEEK_END ? static_cast<ogg_int64_t>(memory->bytes.size())
                                          : 0;
  if (offset < -base || offset > static_cast<ogg_int64_t>(memory->bytes.size()) - base) return -1;
  memory->position = static_cast<size_t>(base + offset);
  return 0;
}

long tell_memory(void* source) {
  return static_cast<long>(static_cast<MemorySource*>(source)->position);
}

// What an error code of ov_open_callbacks says about the file.
std::string open_failure(int code, const std::string& name) {
  switch (code) {
    case OV_ENOTVORBIS:
      return format("[%s] holds no Vorbis sound", name.c_str());
    case OV_EVERSION:
      return format("[%s] is of a Vorbis version that cannot be decoded", name.c_str());
    case OV_EBADHEADER:
      return format("[%s] is damaged: its Vorbis headers are invalid", name.c_str());
    default:
      return format("[%s] is damaged: it cannot be opened as Ogg Vorbis (error %d)", name.c_str(),
                    code);
  }
}

// What an error code of ov_read says about the file.
std::string read_failure(long code, const std::string& name) {
  switch (code) {
    case OV_HOLE:
      return format("[%s] is damaged: its sound data has a gap", name.c_str());
    case OV_EBADLINK:
      return format("[%s] is damaged: a link of its stream is invalid", name.c_str());
    default:
      return format("[%s] is damaged: its sound data cannot be decoded (error %ld)", name.c_str(),
                    code);
  }
}

// The decoder's state, closed once it opened. It holds pointers into itself, so it
// is opened where it stays.
struct Decoder {
  OggVorbis_File file;
  bool open = false;
  ~Decoder() {
    if (open) ov_clear(&file);
  }
};

// A WAV file holds one sample format, and the games play mono and stereo sounds (a
// plain PCM WAV names no speaker layout for more channels). Every link of a chained
// stream is known once the stream is open.
void check_format(OggVorbis_File& file, const std::string& name) {
  const vorbis_info& first = *ov_info(&file, 0);
  if (first.channels > 2)
    throw Failure(format("[%s] has %d channels: only mono and stereo sounds are decoded",
                         name.c_str(), first.channels));
  // The byte rate of the WAV header is a 32-bit field.
  if (static_cast<unsigned long>(first.rate) > UINT32_MAX / (2 * bytes_per_sample))
    throw Failure(format("[%s] is damaged: its rate of %ld Hz is no sampling rate", name.c_str(),
                         first.rate));
  for (long i = 1; i < ov_streams(&file); ++i) {
    const vorbis_info& link = *ov_info(&file, static_cast<int>(i));
    if (link.channels != first.channels || link.rate != first.rate)
      throw Failure(
          format("[%s] cannot become one WAV file: a link of its stream has %d "
                 "channels at %ld Hz where the first has %d at %ld Hz",
                 name.c_str(), link.channels, link.rate, first.channels, first.rate));
  }
}

std::string wav_header(int channels, long rate) {
  std::string header(wav_header_size, '\0');
  auto put = [&](size_t at, std::string_view tag) { header.replace(at, tag.size(), tag); };
  put(0, "RIFF");
  put(8, "WAVE");
  put(12, "fmt ");
  write_int(header, 16, 16);   // the size of the fmt chunk's body
  write_short(header, 20, 1);  // PCM
  write_short(header, 22, channels);
  write_int(header, 24, static_cast<int32_t>(rate));
  write_int(header, 28, static_cast<int32_t>(rate * channels * bytes_per_sample));
  write_short(header, 32, channels * bytes_per_sample);  // the bytes of one frame
  write_short(header, 34, 8 * bytes_per_sample);
  put(36, "data");
  return header;
}

std::string too_large(const std::string& name, size_t limit) {
  constexpr size_t mebibyte = size_t{1} << 20;
  std::string most =
      limit % mebibyte == 0 ? format("%zu MiB", limit / mebibyte) : format("%zu bytes", limit);
  return format("[%s] decodes to more than %s of sound, the most a sound may have", name.c_str(),
                most.c_str());
}

}  // namespace

std::string decode_ogg_to_wav(std::string_view ogg, const std::string& name, size_t limit) {
  if (ogg.empty())
    throw Failure(format("[%s] is empty: it holds no Ogg Vorbis sound", name.c_str()));
  if (!ogg.starts_with("OggS")) throw Failure(format("[%s] is no Ogg Vorbis file", name.c_str()));
  check_pages(ogg, name);
  limit = std::min(limit, riff_data_bytes_max);

  MemorySource source{ogg};
  ov_callbacks callbacks{read_memory, seek_memory, nullptr, tell_memory};
  Decoder stream;
  // On failure ov_open_callbacks releases what it took itself.
  if (int opened = ov_open_callbacks(&source, &stream.file, nullptr, 0, callbacks); opened < 0)
    throw Failure(open_failure(opened, name));
  stream.open = true;

  check_format(stream.file, name);
  const vorbis_info& first = *ov_info(&stream.file, 0);
  const size_t frame_bytes = static_cast<size_t>(first.channels) * bytes_per_sample;
  ogg_int64_t frames = ov_pcm_total(&stream.file, -1);
  if (frames < 0) throw Failure(format("[%s] is damaged: its length is unknown", name.c_str()));
  if (static_cast<uint64_t>(frames) > limit / frame_bytes) throw Failure(too_large(name, limit));

  // Opening leaves the read position past the first link's sound when that link
  // holds a single page of it; decoding from the first byte takes every link whole.
  if (int rewound = ov_raw_seek(&stream.file, 0); rewound < 0)
    throw Failure(read_failure(rewound, name));

  std::string wav = wav_header(first.channels, first.rate);
  // The length is only what the last page says until the sound decodes to it, so
  // room for more than a plausible packing of the file's bytes is not taken at once.
  constexpr size_t plausible_ratio = 32;
  wav.reserve(wav_header_size +
              std::min(static_cast<size_t>(frames) * frame_bytes, plausible_ratio * ogg.size()));
  char block[16 * 1024];
  int link = 0;
  for (;;) {
    // Little-endian, 16-bit, signed: the samples of a PCM WAV file.
    long got = ov_read(&stream.file, block, sizeof block, 0, bytes_per_sample, 1, &link);
    if (got == 0) break;
    if (got < 0) throw Failure(read_failure(got, name));
    if (static_cast<size_t>(got) > limit - (wav.size() - wav_header_size))
      throw Failure(too_large(name, limit));
    wav.append(block, static_cast<size_t>(got));
  }
  size_t data_bytes = wav.size() - wav_header_size;
  // The last pages' positions give the length; a sound that decodes to fewer frames
  // has lost some of them.
  if (data_bytes != static_cast<size_t>(frames) * frame_bytes)
    throw Failure(format("[%s] is damaged: it decodes to %zu frames where its pages count %lld",
                         name.c_str(), data_bytes / frame_bytes, static_cast<long long>(frames)));
  write_int(wav, 4, static_cast<int32_t>(static_cast<uint32_t>(data_bytes + 36)));
  write_int(wav, 40, static_cast<int32_t>(static_cast<uint32_t>(data_bytes)));
  return wav;
}

}  // namespace orvex::audio

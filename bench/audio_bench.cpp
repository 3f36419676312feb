// Decodes every OGG Vorbis file of a list REPEATS times, each into a file of its own
// in OUT, as one of two decoders:
//   audio_bench orvex LIST OUT REPEATS     the program's decoder: each file read whole,
//                                          decoded to a WAV file in memory and written
//   audio_bench ov_read LIST OUT REPEATS   the bare library: libvorbisfile opens the
//                                          file and ov_read's 16-bit samples are written
//                                          as they come, with no check and no header
// LIST holds one path a line. With OUT /dev/null every output goes there, so that the
// decoding is measured and not the file system. Built by audio.sh.
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio.h"
#include "util.h"

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "audio_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot open " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_whole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())))
    die("cannot write " + path);
}

// The file of the i-th output.
std::string output_path(const std::string& out, size_t i, const char* extension) {
  return out == "/dev/null" ? out : out + "/" + std::to_string(i) + extension;
}

void decode_with_orvex(const std::string& in, const std::string& out) {
  try {
    write_whole(out, orvex::audio::decode_ogg_to_wav(read_whole(in), in));
  } catch (const orvex::Failure& e) {
    die(e.what());
  }
}

void decode_with_ov_read(const std::string& in, const std::string& out) {
  OggVorbis_File file;
  if (ov_fopen(in.c_str(), &file) < 0) die("cannot decode " + in);
  std::FILE* pcm = std::fopen(out.c_str(), "wb");
  if (pcm == nullptr) die("cannot write " + out);
  char block[16 * 1024];
  int link = 0;
  long got;
  while ((got = ov_read(&file, block, sizeof block, 0, 2, 1, &link)) > 0)
    std::fwrite(block, 1, static_cast<size_t>(got), pcm);
  if (got < 0) die("cannot decode " + in);
  std::fclose(pcm);
  ov_clear(&file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) die("usage: audio_bench orvex|ov_read LIST OUT REPEATS");
  std::string mode = argv[1];
  if (mode != "orvex" && mode != "ov_read") die("no decoder " + mode);
  std::vector<std::string> files;
  std::ifstream list(argv[2]);
  for (std::string line; std::getline(list, line);) files.push_back(line);
  int repeats = std::atoi(argv[4]);
  for (int r = 0; r < repeats; ++r)
    for (size_t i = 0; i < files.size(); ++i) {
      if (mode == "orvex")
        decode_with_orvex(files[i], output_path(argv[3], i, ".wav"));
      else
        decode_with_ov_read(files[i], output_path(argv[3], i, ".pcm"));
    }
  return 0;
}

// The floor of the conversion benchmarks: a bare program doing only the file work a
// conversion cannot avoid. Built by the scenarios that use it (see lib.sh).
//
//   floor files LIST OUT
//     LIST holds lines "INPUT<TAB>NAME<TAB>SIZE": every INPUT is read whole, and SIZE
//     bytes are written to the new file OUT/NAME (one open and one write each).
//   floor biff GAME OUT [EXT]
//     Every resource of GAME/chitin.key (of type EXT only, when given) is read from
//     its archive, each archive opened once and each compressed block inflated once;
//     with OUT other than "-" each resource is written to OUT/NAME.EXT, else only read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "floor: %s\n", what.c_str());
  std::exit(1);
}

std::string read_whole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) die("cannot open " + path);
  struct stat st {};
  ::fstat(fd, &st);
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) die("cannot read " + path);
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return bytes;
}

void write_new(const std::string& path, const char* data, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) die("cannot create " + path);
  if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size))
    die("cannot write " + path);
  ::close(fd);
}

int files(const std::string& list, const std::string& out) {
  std::ifstream in(list);
  std::string line;
  std::string zeros;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string input, output, size;
    std::getline(fields, input, '\t');
    std::getline(fields, output, '\t');
    std::getline(fields, size, '\t');
    read_whole(input);
    size_t n = std::stoul(size);
    if (zeros.size() < n) zeros.resize(n);
    write_new(out + "/" + output, zeros.data(), n);
  }
  return 0;
}

uint32_t u32(const std::string& s, size_t at) {
  if (at + 4 > s.size()) die("truncated data");
  return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
uint32_t u16(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8;
}

const std::map<uint32_t, std::string>& extensions() {
  static const std::map<uint32_t, std::string> table = {{1003, "TIS"}, {1005, "ITM"}, {1006, "SPL"},
                                                        {1007, "BCS"}, {1009, "CRE"}, {1010, "ARE"},
                                                        {1011, "DLG"}};
  return table;
}

struct Resource {
  std::string file;  // NAME.EXT
  uint32_t locator = 0;
  bool tileset = false;
};

std::string read_at(int fd, size_t at, size_t size, const std::string& path) {
  std::string bytes(size, '\0');
  if (::pread(fd, bytes.data(), size, static_cast<off_t>(at)) != static_cast<ssize_t>(size))
    die("cannot read " + path);
  return bytes;
}

// An archive as its resources are read: a plain one by ranges of the file, a
// compressed one with every block inflated once.
class Archive {
 public:
  explicit Archive(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY);
    if (fd_ < 0) die("cannot open " + path);
    if (read_at(fd_, 0, 8, path) == "BIFCV1.0") {
      inflate_all();
    } else {
      std::string header = read_at(fd_, 0, 20, path);
      size_t end = u32(header, 16) + 16 * u32(header, 8) + 20 * u32(header, 12);
      tables_ = read_at(fd_, 0, end, path);
    }
  }
  ~Archive() { ::close(fd_); }
  // The bytes holding the archive's header and tables.
  const std::string& tables() const { return plain_.empty() ? tables_ : plain_; }
  std::string range(size_t at, size_t size) const {
    if (plain_.empty()) return read_at(fd_, at, size, path_);
    if (at + size > plain_.size()) die("resource outside " + path_);
    return plain_.substr(at, size);
  }

 private:
  void inflate_all() {
    struct stat st {};
    ::fstat(fd_, &st);
    std::string raw = read_at(fd_, 0, static_cast<size_t>(st.st_size), path_);
    plain_.assign(u32(raw, 8), '\0');
    size_t at = 12, out = 0;
    while (at < raw.size()) {
      uint32_t u = u32(raw, at), c = u32(raw, at + 4);
      uLongf length = u;
      if (::uncompress(reinterpret_cast<Bytef*>(plain_.data() + out), &length,
                       reinterpret_cast<const Bytef*>(raw.data() + at + 8), c) != Z_OK)
        die("bad block in " + path_);
      out += u;
      at += 8 + c;
    }
  }
  std::string path_;
  int fd_ = -1;
  std::string plain_;
  std::string tables_;
};

int biff(const std::string& game, const std::string& out, const std::string& only) {
  std::string key = read_whole(game + "/chitin.key");
  uint32_t archives = u32(key, 8), resources = u32(key, 12);
  uint32_t archive_at = u32(key, 16), resource_at = u32(key, 20);
  std::vector<std::string> archive_names;
  for (uint32_t i = 0; i < archives; ++i) {
    size_t at = archive_at + 12 * i;
    std::string name = key.substr(u32(key, at + 4), u16(key, at + 8) - 1);
    std::replace(name.begin(), name.end(), '\\', '/');
    archive_names.push_back(name);
  }
  std::map<uint32_t, std::vector<Resource>> by_archive;
  for (uint32_t i = 0; i < resources; ++i) {
    size_t at = resource_at + 14 * i;
    std::string name = key.substr(at, 8);
    name.resize(std::strlen(name.c_str()));
    uint32_t type = u16(key, at + 8), locator = u32(key, at + 10);
    auto ext = extensions().find(type);
    if (ext == extensions().end() || (!only.empty() && ext->second != only)) continue;
    by_archive[locator >> 20].push_back({name + "." + ext->second, locator, type == 1003});
  }
  for (const auto& [archive, list] : by_archive) {
    std::string path = game + "/" + archive_names[archive];
    // The archive's name in the index is lower case, on disk upper case.
    size_t slash = path.find_last_of('/');
    for (size_t i = slash + 1; i < path.size(); ++i)
      path[i] = static_cast<char>(std::toupper(path[i]));
    Archive archive_file(path);
    const std::string& bytes = archive_file.tables();
    uint32_t files = u32(bytes, 8), offset = u32(bytes, 16);
    for (const Resource& r : list) {
      uint32_t at, size;
      if (r.tileset) {
        size_t entry = offset + 16 * files + 20 * (((r.locator >> 14) & 63) - 1);
        at = u32(bytes, entry + 4);
        size = u32(bytes, entry + 8) * u32(bytes, entry + 12);
      } else {
        size_t entry = offset + 16 * (r.locator & 0x3fff);
        at = u32(bytes, entry + 4);
        size = u32(bytes, entry + 8);
      }
      std::string data = archive_file.range(at, size);
      if (out != "-") write_new(out + "/" + r.file, data.data(), data.size());
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "files") return files(args[1], args[2]);
  if ((args.size() == 3 || args.size() == 4) && args[0] == "biff")
    return biff(args[1], args[2], args.size() == 4 ? args[3] : "");
  die("usage: floor files LIST OUT | floor biff GAME OUT [EXT]");
}

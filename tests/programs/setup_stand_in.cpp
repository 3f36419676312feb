// A stand-in for a setup copy of some other build, for the tests of the self-update.
// What it does when asked for its version is written at the end of its own file:
// the behaviour text, then the text's length as four little-endian bytes. Bytes after
// a program's end are never loaded, so copies that differ only there are the same
// program with different file digests. Started under any other name than the query's,
// it runs the built orvex in its place with the same command line and environment,
// so that a stand-in that is the newest copy can complete a hand-over.
//
// Behaviours:
//   answer TEXT           prints TEXT as its first line and ends
//   silent                ends at once without a word
//   hang                  never answers and never ends
//   answer-then-hang TEXT prints TEXT and never ends
//   huge-line             prints a line of a megabyte that ends in a version
//   flood-errors TEXT     writes a megabyte to its error stream, then prints TEXT

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

extern char** environ;

namespace {

std::string own_behaviour() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 4) return "";
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i)
    length |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[bytes.size() - 4 + i]))
              << (8 * i);
  if (length > bytes.size() - 4) return "";
  return bytes.substr(bytes.size() - 4 - length, length);
}

void write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

[[noreturn]] void never_end() {
  for (;;) ::pause();
}

// The text after a behaviour's name and one blank.
std::string argument(const std::string& behaviour, const std::string& name) {
  return behaviour.size() > name.size() ? behaviour.substr(name.size() + 1) : "";
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 1 || std::string(argv[0]) != "Orvex-Backup") {
    ::execve(ORVEX_BINARY, argv, environ);
    return 127;
  }
  std::string behaviour = own_behaviour();
  if (starts_with(behaviour, "answer-then-hang")) {
    write_all(1, argument(behaviour, "answer-then-hang") + "\n");
    never_end();
  }
  if (starts_with(behaviour, "answer")) write_all(1, argument(behaviour, "answer") + "\n");
  if (behaviour == "hang") never_end();
  if (behaviour == "huge-line") write_all(1, std::string(1 << 20, 'x') + " Orvex version 999\n");
  if (starts_with(behaviour, "flood-errors")) {
    write_all(2, std::string(1 << 20, 'e'));
    write_all(1, argument(behaviour, "flood-errors") + "\n");
  }
  return 0;
}

// A stand-in for a setup copy of some other build, for the tests of the self-update:
// a small program that carries the version record of an Orvex build (the tests patch
// its version text, or its mark, to make copies of other versions or foreign
// programs). Whenever it runs it notes so in the file "stand-in-runs" of its current
// folder (its name, then the version it carries) and then runs the built orvex in its
// place with the same command line and environment, so that a stand-in that is the
// newest copy can complete a hand-over. A test that finds a note of a copy the
// update should never have started has caught the update running it.

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "util.h"

extern char** environ;

int main(int argc, char** argv) {
  std::string note = std::string(argc > 0 ? argv[0] : "(?)") + " " + orvex::version_string + "\n";
  int fd = ::open("stand-in-runs", O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    if (::write(fd, note.data(), note.size()) != static_cast<ssize_t>(note.size())) return 126;
    ::close(fd);
  }
  ::execve(ORVEX_BINARY, argv, environ);
  return 127;
}

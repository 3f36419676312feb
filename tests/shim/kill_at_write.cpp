// A library that the kill-sweep tests load into orvex with LD_PRELOAD. It counts the
// calls that change the file system (creating, writing, renaming, deleting files and
// folders; the console's streams and descriptors 0-2 left out) and kills the process
// with SIGKILL just before call number ORVEX_KILL_AT, so that the test sees the game
// folder exactly as it is after the calls before. With ORVEX_KILL_AT=0 it only
// counts, and writes the count to the file ORVEX_KILL_COUNT at exit. With
// ORVEX_KILL_SIGNAL set, that signal is sent instead, once, and the run goes on (a
// user's Ctrl-C at that moment). Programs that the process starts inherit the library
// and leave it unarmed.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

struct Shim {
  bool armed = false;
  long kill_at = 0;  // 0: count only
  int signal = SIGKILL;
  long calls = 0;
  std::string count_file;
};

Shim& shim() {
  static Shim s;
  return s;
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// One more call that changes the file system.
void changing_call() {
  Shim& s = shim();
  if (!s.armed) return;
  ++s.calls;
  if (s.kill_at > 0 && s.calls >= s.kill_at) {
    if (s.signal != SIGKILL) s.kill_at = 0;
    kill(getpid(), s.signal);
  }
}

bool writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0; }

bool writes(const char* mode) { return mode && std::strpbrk(mode, "wa+") != nullptr; }

bool is_console(int fd) { return fd >= 0 && fd <= 2; }

bool is_console(FILE* f) {
  return f == nullptr || f == stdout || f == stderr || is_console(fileno(f));
}

__attribute__((constructor)) void arm() {
  Shim& s = shim();
  const char* at = getenv("ORVEX_KILL_AT");
  std::string owner = std::to_string(getpid());
  const char* claimed = getenv("ORVEX_KILL_OWNER");
  if (!at || (claimed && owner != claimed)) return;
  setenv("ORVEX_KILL_OWNER", owner.c_str(), 1);
  s.kill_at = atol(at);
  if (const char* count = getenv("ORVEX_KILL_COUNT")) s.count_file = count;
  if (const char* signal = getenv("ORVEX_KILL_SIGNAL")) s.signal = atoi(signal);
  s.armed = true;
}

__attribute__((destructor)) void report() {
  Shim& s = shim();
  if (!s.armed || s.count_file.empty()) return;
  s.armed = false;
  if (FILE* f = fopen(s.count_file.c_str(), "w")) {
    fprintf(f, "%ld\n", s.calls);
    fclose(f);
  }
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = static_cast<mode_t>(va_arg(args, int));
  va_end(args);
  if (writes(flags)) changing_call();
  return real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = static_cast<mode_t>(va_arg(args, int));
  va_end(args);
  if (writes(flags)) changing_call();
  return real<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = static_cast<mode_t>(va_arg(args, int));
  va_end(args);
  if (writes(flags)) changing_call();
  return real<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

FILE* fopen(const char* path, const char* mode) {
  if (writes(mode)) changing_call();
  return real<FILE* (*)(const char*, const char*)>("fopen")(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  if (writes(mode)) changing_call();
  return real<FILE* (*)(const char*, const char*)>("fopen64")(path, mode);
}

int mkstemp(char* path) {
  changing_call();
  return real<int (*)(char*)>("mkstemp")(path);
}

int mkstemp64(char* path) {
  changing_call();
  return real<int (*)(char*)>("mkstemp64")(path);
}

ssize_t write(int fd, const void* data, size_t size) {
  if (!is_console(fd)) changing_call();
  return real<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* f) {
  if (!is_console(f)) changing_call();
  return real<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite")(data, size, count, f);
}

int fflush(FILE* f) {
  if (!is_console(f)) changing_call();
  return real<int (*)(FILE*)>("fflush")(f);
}

int fclose(FILE* f) {
  if (!is_console(f)) changing_call();
  return real<int (*)(FILE*)>("fclose")(f);
}

int rename(const char* from, const char* to) {
  changing_call();
  return real<int (*)(const char*, const char*)>("rename")(from, to);
}

int unlink(const char* path) {
  changing_call();
  return real<int (*)(const char*)>("unlink")(path);
}

int mkdir(const char* path, mode_t mode) {
  changing_call();
  return real<int (*)(const char*, mode_t)>("mkdir")(path, mode);
}

int chmod(const char* path, mode_t mode) {
  changing_call();
  return real<int (*)(const char*, mode_t)>("chmod")(path, mode);
}

int fchmod(int fd, mode_t mode) {
  changing_call();
  return real<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

}  // extern "C"

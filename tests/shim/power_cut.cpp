// A library that the power-cut tests load into orvex with LD_PRELOAD. It stands for
// a disk that keeps only what was synced: a file's bytes as they were at its last
// fsync or fdatasync, a folder's entries as they were at the folder's last fsync, and
// both for everything at a syncfs (the game folder, the current folder at start, and
// everything in it count as synced at start). At the sync call number
// ORVEX_POWER_CUT_AT, before that call takes effect, the power goes: the game folder
// is rebuilt from what the disk kept and the process is killed with SIGKILL. A run
// that makes fewer sync calls has its folder rebuilt when it ends (the power goes
// just after it). A file whose name was kept but whose bytes were never synced comes
// back empty. With ORVEX_POWER_CUT_KEEPS=names the disk keeps every name as it is
// at the cut (folders are written back in any order, before the bytes of their
// files), the bytes still only as synced: a name that a step relied on being synced
// with its bytes then comes back empty. With ORVEX_POWER_CUT_AT=0 it only counts; ORVEX_POWER_CUT_COUNT names a
// file that the number of sync calls is written to at exit. Programs that the process
// starts inherit the library and leave it unarmed.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <tuple>

namespace {

namespace fs = std::filesystem;

// A file, told apart from a later one that reuses its inode number by its birth.
using FileKey = std::tuple<dev_t, ino_t, long long, long long>;

struct Entry {
  bool folder = false;
  FileKey file{};
};

struct Disk {
  std::map<FileKey, std::string> bytes;                     // what each file kept
  std::map<std::string, std::map<std::string, Entry>> folders;  // by path below the root
};

struct Shim {
  bool armed = false;
  long cut_at = 0;  // 0: count only
  long calls = 0;
  bool names_kept = false;  // every name as it is at the cut
  std::string count_file;
  fs::path root;
  Disk disk;
};

Shim& shim() {
  static Shim s;
  return s;
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

std::optional<FileKey> key_of(int dir_fd, const char* path, int flags) {
  struct statx st {};
  if (statx(dir_fd, path, flags, STATX_INO | STATX_BTIME, &st) != 0) return std::nullopt;
  return FileKey{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, st.stx_btime.tv_sec,
                 st.stx_btime.tv_nsec};
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The folder's path below the root ("" for the root); nothing outside it.
std::optional<std::string> below_root(const fs::path& path) {
  fs::path relative = path.lexically_relative(shim().root);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  return relative == "." ? "" : relative.string();
}

void keep_folder(const fs::path& folder) {
  std::optional<std::string> name = below_root(folder);
  if (!name) return;
  std::map<std::string, Entry>& entries = shim().disk.folders[*name];
  entries.clear();
  std::error_code error;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, error)) {
    std::optional<FileKey> key = key_of(AT_FDCWD, e.path().c_str(), AT_SYMLINK_NOFOLLOW);
    if (!key) continue;
    if (e.is_directory())
      entries[e.path().filename()] = {true, *key};
    else if (e.is_regular_file())
      entries[e.path().filename()] = {false, *key};
  }
}

// Every folder below the root, and with `bytes` every file, is on the disk.
void keep_everything(bool bytes = true) {
  Shim& s = shim();
  keep_folder(s.root);
  std::error_code error;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(s.root, error)) {
    if (e.is_directory()) {
      keep_folder(e.path());
    } else if (bytes && e.is_regular_file()) {
      if (std::optional<FileKey> key = key_of(AT_FDCWD, e.path().c_str(), AT_SYMLINK_NOFOLLOW))
        s.disk.bytes[*key] = read_all(e.path());
    }
  }
}

// What an fsync or fdatasync of the descriptor keeps.
void keep_descriptor(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return;
  fs::path self = "/proc/self/fd/" + std::to_string(fd);
  if (S_ISDIR(st.st_mode)) {
    std::error_code error;
    fs::path folder = fs::read_symlink(self, error);
    if (!error) keep_folder(folder);
  } else if (S_ISREG(st.st_mode)) {
    if (std::optional<FileKey> key = key_of(fd, "", AT_EMPTY_PATH))
      shim().disk.bytes[*key] = read_all(self);
  }
}

void rebuild_folder(const fs::path& path, const std::string& name) {
  const Disk& disk = shim().disk;
  auto kept = disk.folders.find(name);
  if (kept == disk.folders.end()) return;
  for (const auto& [entry, what] : kept->second) {
    fs::path child = path / entry;
    std::string child_name = name.empty() ? entry : name + "/" + entry;
    if (what.folder) {
      fs::create_directory(child);
      rebuild_folder(child, child_name);
      continue;
    }
    auto bytes = disk.bytes.find(what.file);
    std::ofstream out(child, std::ios::binary);
    if (bytes != disk.bytes.end()) out << bytes->second;
  }
}

// The power goes: the folder becomes what the disk kept.
void cut_power() {
  Shim& s = shim();
  s.armed = false;
  if (s.names_kept) keep_everything(false);
  std::error_code error;
  for (const fs::directory_entry& e : fs::directory_iterator(s.root, error))
    fs::remove_all(e.path(), error);
  rebuild_folder(s.root, "");
}

// One more sync call: the power goes before it, or it keeps its descriptor's file or
// folder (everything, for a syncfs) once it succeeds.
template <class Call>
int sync_call(int fd, bool everything, Call call) {
  Shim& s = shim();
  if (s.armed && ++s.calls == s.cut_at) {
    cut_power();
    kill(getpid(), SIGKILL);
  }
  int result = call();
  if (s.armed && result == 0) {
    if (everything)
      keep_everything();
    else
      keep_descriptor(fd);
  }
  return result;
}

__attribute__((constructor)) void arm() {
  Shim& s = shim();
  const char* at = getenv("ORVEX_POWER_CUT_AT");
  std::string owner = std::to_string(getpid());
  const char* claimed = getenv("ORVEX_POWER_CUT_OWNER");
  if (!at || (claimed && owner != claimed)) return;
  setenv("ORVEX_POWER_CUT_OWNER", owner.c_str(), 1);
  s.cut_at = atol(at);
  if (const char* count = getenv("ORVEX_POWER_CUT_COUNT")) s.count_file = count;
  const char* keeps = getenv("ORVEX_POWER_CUT_KEEPS");
  s.names_kept = keeps && std::string(keeps) == "names";
  s.root = fs::current_path();
  keep_everything();
  s.armed = true;
}

__attribute__((destructor)) void report() {
  Shim& s = shim();
  if (!s.armed) return;
  if (s.cut_at > 0) cut_power();
  s.armed = false;
  if (!s.count_file.empty())
    if (FILE* f = fopen(s.count_file.c_str(), "w")) {
      fprintf(f, "%ld\n", s.calls);
      fclose(f);
    }
}

}  // namespace

extern "C" {

int fsync(int fd) {
  return sync_call(fd, false, [&] { return real<int (*)(int)>("fsync")(fd); });
}

int fdatasync(int fd) {
  return sync_call(fd, false, [&] { return real<int (*)(int)>("fdatasync")(fd); });
}

int syncfs(int fd) {
  return sync_call(fd, true, [&] { return real<int (*)(int)>("syncfs")(fd); });
}

}  // extern "C"

#include "arch.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "latin1.h"

namespace orvex::arch {

std::string to_native_path(const std::string& path) {
  std::string out = path;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string native_view_command(const std::string& command) {
  if (command.size() >= 4 && iequals(std::string_view(command).substr(0, 4), "VIEW"))
    return "xdg-open" + command.substr(4);
  return command;
}

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Case-insensitive lookups read whole directories, and a game's override folder can
// hold tens of thousands of files, so the upcased names of each directory read are
// kept for the run and used again while the directory's device, inode and
// modification time are unchanged. Files this program creates through the common
// services are added to a kept listing as they are made (note_created), since the
// modification time has the clock's coarse resolution and would not show a second
// change within the same tick. (A file made otherwise within that tick and then
// looked up in another spelling is seen once the directory changes again.)
struct DirListing {
  timespec mtime{};
  dev_t device = 0;
  ino_t inode = 0;
  std::unordered_map<std::string, std::string> names;  // upcased -> first such entry
};

struct ListingCache {
  std::unordered_map<std::string, DirListing> listings;  // keyed by the directory path
};

ListingCache& listing_cache() {
  static ListingCache cache;
  return cache;
}

// One key for the spellings of a directory relative to the current one that differ
// only by leading "./" ("./override" for the game's search folder, "override" for
// the files written there).
std::string listing_key(const std::string& dir) {
  size_t start = 0;
  while (dir.compare(start, 2, "./") == 0 && dir.size() > start + 2) start += 2;
  return dir.substr(start);
}

bool same_state(const DirListing& listing, const struct stat& st) {
  return listing.device == st.st_dev && listing.inode == st.st_ino &&
         listing.mtime.tv_sec == st.st_mtim.tv_sec && listing.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

std::optional<DirListing> read_listing(const std::string& dir, const struct stat& st) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  DirListing listing;
  listing.mtime = st.st_mtim;
  listing.device = st.st_dev;
  listing.inode = st.st_ino;
  while (dirent* e = ::readdir(d)) listing.names.emplace(upcase(e->d_name), e->d_name);
  ::closedir(d);
  return listing;
}

// The entry of dir (whose status st was just taken) whose name equals component
// after upcase, if any.
std::optional<std::string> find_listed_entry(const std::string& dir, const struct stat& st,
                                             const std::string& component) {
  auto& listings = listing_cache().listings;
  auto cached = listings.find(listing_key(dir));
  if (cached == listings.end() || !same_state(cached->second, st)) {
    auto listing = read_listing(dir, st);
    if (!listing) return std::nullopt;
    cached = listings.insert_or_assign(listing_key(dir), std::move(*listing)).first;
  }
  const DirListing* listing = &cached->second;
  auto it = listing->names.find(upcase(component));
  if (it == listing->names.end()) return std::nullopt;
  return it->second;
}

// The entry of dir whose name equals component after upcase, if any.
std::optional<std::string> find_entry_ignoring_case(const std::string& dir_path,
                                                    const std::string& component) {
  std::string dir = dir_path.empty() ? "." : dir_path;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  return find_listed_entry(dir, st, component);
}

std::pair<std::string, std::string> split_directory(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Paths without empty components or a trailing separator: for these the walk below
// keeps every existing directory as spelled, so the quicker answers may stand in.
bool is_plain(const std::string& native) {
  return native.back() != '/' && native.find("//") == std::string::npos;
}

// The path with its last component replaced.
std::string with_last(const std::string& native, const std::string& dir, const std::string& last) {
  if (native.find('/') == std::string::npos) return last;
  return dir == "/" ? dir + last : dir + "/" + last;
}

// When the directory's listing is kept and still current (one stat of the directory),
// it tells whether the last component is there and how it is spelled; the path itself
// is asked about only when the listing holds it in another spelling. A name the listing
// lacks is kept as given, as the walk keeps it.
std::optional<PathForWriting> kept_listing_answer(const std::string& native) {
  if (!is_plain(native)) return std::nullopt;
  auto [dir, name] = split_directory(native);
  const auto& listings = listing_cache().listings;
  auto cached = listings.find(listing_key(dir));
  if (cached == listings.end()) return std::nullopt;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !same_state(cached->second, st))
    return std::nullopt;
  DirectoryState state{st.st_dev, st.st_ino, st.st_mtim, true};
  auto entry = cached->second.names.find(upcase(name));
  if (entry == cached->second.names.end() || entry->second == name || exists(native))
    return PathForWriting{native, state};
  return PathForWriting{with_last(native, dir, entry->second), state};
}

std::optional<std::string> resolve_by_kept_listing(const std::string& native) {
  if (std::optional<PathForWriting> answer = kept_listing_answer(native)) return answer->native;
  return std::nullopt;
}

// Most paths that do not exist as spelled are new files in an existing directory
// (every output file of a run): when the directory exists as spelled, only the last
// component needs looking up, and the directory's status taken for that also checks
// its kept listing.
std::optional<std::string> resolve_in_existing_directory(const std::string& native) {
  if (!is_plain(native)) return std::nullopt;
  auto [dir, name] = split_directory(native);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return with_last(native, dir, find_listed_entry(dir, st, name).value_or(name));
}

}  // namespace

std::string resolve_path(const std::string& path) {
  std::string native = to_native_path(path);
  if (native.empty()) return native;
  if (std::optional<std::string> listed = resolve_by_kept_listing(native)) return *listed;
  if (exists(native)) return native;
  if (std::optional<std::string> resolved = resolve_in_existing_directory(native)) return *resolved;
  std::string resolved;
  size_t pos = 0;
  if (native[0] == '/') {
    resolved = "/";
    pos = 1;
  }
  bool missing = false;  // below a missing component nothing can be matched
  while (pos <= native.size()) {
    size_t next = native.find('/', pos);
    if (next == std::string::npos) next = native.size();
    std::string component = native.substr(pos, next - pos);
    pos = next + 1;
    if (component.empty()) continue;
    std::string dir = resolved.empty() ? "." : resolved;
    std::string candidate =
        resolved.empty()
            ? component
            : (resolved.back() == '/' ? resolved + component : resolved + "/" + component);
    if (!missing && component != "." && component != ".." && !exists(candidate)) {
      if (auto entry = find_entry_ignoring_case(dir, component)) {
        candidate = resolved.empty()
                        ? *entry
                        : (resolved.back() == '/' ? resolved + *entry : resolved + "/" + *entry);
      } else {
        missing = true;
      }
    }
    resolved = candidate;
  }
  if (!native.empty() && native.back() == '/' && resolved.back() != '/') resolved += '/';
  return resolved;
}

PathForWriting resolve_for_writing(const std::string& path) {
  if (std::optional<PathForWriting> answer = kept_listing_answer(to_native_path(path)))
    return *answer;
  std::string native = resolve_path(path);
  return {native, parent_state(native)};
}

namespace {

std::vector<std::string> path_components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

std::string joined_path(const std::vector<std::string>& parts, size_t count) {
  std::string path;
  for (size_t k = 0; k < count; ++k) path += "/" + parts[k];
  return path.empty() ? "/" : path;
}

std::optional<std::string> real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// Symbolic links followed before a path counts as leading nowhere (the system's own
// bound).
constexpr int most_links = 40;

}  // namespace

std::optional<std::string> real_location(const std::string& native_path) {
  std::optional<std::string> here = real_path(".");
  if (!here) return std::nullopt;
  std::string path = !native_path.empty() && native_path[0] == '/' ? native_path
                                                                    : *here + "/" + native_path;
  for (int links = 0; links <= most_links; ++links) {
    std::vector<std::string> parts = path_components(path);
    // The longest leading part that exists, every link in it followed.
    size_t known = parts.size();
    std::optional<std::string> real;
    while (!(real = real_path(joined_path(parts, known)))) --known;
    std::string base = *real == "/" ? "" : *real;
    // A link that leads nowhere still leads somewhere for a file made through it.
    if (known < parts.size() && parts[known] != "." && parts[known] != "..") {
      char target[PATH_MAX];
      ssize_t length = ::readlink((base + "/" + parts[known]).c_str(), target, sizeof target);
      if (length >= 0) {
        std::string to(target, static_cast<size_t>(length));
        path = (to[0] == '/' ? to : base + "/" + to);
        for (size_t k = known + 1; k < parts.size(); ++k) path += "/" + parts[k];
        continue;
      }
    }
    // Below the part that exists nothing is a link: the rest is taken as written.
    std::vector<std::string> located = path_components(base);
    for (size_t k = known; k < parts.size(); ++k) {
      if (parts[k] == "..") {
        if (!located.empty()) located.pop_back();
      } else if (parts[k] != ".") {
        located.push_back(parts[k]);
      }
    }
    return joined_path(located, located.size());
  }
  return std::nullopt;
}

bool lies_inside(const std::string& native_path, const std::string& folder) {
  std::optional<std::string> location = real_location(native_path);
  std::optional<std::string> root = real_path(folder);
  if (!location || !root) return false;
  if (*root == "/") return true;
  return *location == *root || location->rfind(*root + "/", 0) == 0;
}

DirectoryState parent_state(const std::string& native_path) {
  struct stat st {};
  if (::stat(split_directory(native_path).first.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_mtim, true};
}

namespace {

// The kept listing of the directory of native_path when it was current in the state
// `before` and the directory has changed only by this program's own change since:
// its modification time is then moved on to the directory's present one. Otherwise
// the listing, if any, is dropped.
DirListing* listing_to_update(const std::string& native_path, const DirectoryState& before) {
  auto& listings = listing_cache().listings;
  auto cached = listings.find(listing_key(split_directory(native_path).first));
  if (cached == listings.end()) return nullptr;
  DirListing& listing = cached->second;
  bool was_current = before.known && listing.device == before.device &&
                     listing.inode == before.inode &&
                     listing.mtime.tv_sec == before.mtime.tv_sec &&
                     listing.mtime.tv_nsec == before.mtime.tv_nsec;
  DirectoryState after = parent_state(native_path);
  if (!was_current || !after.known) {
    listings.erase(cached);
    return nullptr;
  }
  listing.mtime = after.mtime;
  return &listing;
}

}  // namespace

void note_created(const std::string& native_path, const DirectoryState& before) {
  if (DirListing* listing = listing_to_update(native_path, before)) {
    std::string name = split_directory(native_path).second;
    listing->names.emplace(upcase(name), name);
  }
}

void note_renamed(const std::string& from_native, const std::string& to_native,
                  const DirectoryState& before) {
  if (DirListing* listing = listing_to_update(to_native, before)) {
    std::string from = split_directory(from_native).second;
    auto it = listing->names.find(upcase(from));
    if (it != listing->names.end() && it->second == from) listing->names.erase(it);
    std::string to = split_directory(to_native).second;
    listing->names.emplace(upcase(to), to);
  }
}

void reset_listing_cache() { listing_cache().listings.clear(); }

std::vector<std::string> registry_game_paths() {
  return {".", ".", ".", ".", ".", "C:\\Program Files\\Black Isle\\BGII - SoA\\"};
}

std::string registry_path_directory(const std::string& path) {
  if (path == ".") return ".";
  size_t last = path.find_last_of("/\\:");
  if (last == std::string::npos) return ".";
  if (last == 0) return "\\";
  if (path[last] == ':' || path[last - 1] == ':') return path.substr(0, last + 1);
  return path.substr(0, last);
}

std::vector<std::string> registry_game_directories() {
  std::vector<std::string> dirs;
  for (const auto& p : registry_game_paths()) dirs.push_back(registry_path_directory(p));
  return dirs;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(resolve_path(a).c_str(), &first) == 0 &&
         ::stat(resolve_path(b).c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

std::optional<std::string> user_data_directory() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home && data_home[0] == '/') return std::string(data_home);
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::string(home) + "/.local/share";
  return std::nullopt;
}

int create_process(const std::string& program, const std::vector<std::string>& argv,
                   const std::optional<std::vector<std::string>>& env, int in_fd, int out_fd,
                   int err_fd) {
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return -1;
  ::posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  ::posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  ::posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  std::vector<std::string> args = argv.empty() ? std::vector<std::string>{program} : argv;
  std::vector<char*> arg_pointers;
  for (auto& a : args) arg_pointers.push_back(a.data());
  arg_pointers.push_back(nullptr);
  std::vector<std::string> env_copy = env ? *env : std::vector<std::string>{};
  std::vector<char*> env_pointers;
  for (auto& e : env_copy) env_pointers.push_back(e.data());
  env_pointers.push_back(nullptr);
  // This program ignores SIGPIPE; its children get the usual behaviour back.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&attributes, &default_signals);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, resolve_path(program).c_str(), &actions, &attributes,
                         arg_pointers.data(), env ? env_pointers.data() : environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? static_cast<int>(pid) : -1;
}

int wait_process(int pid) {
  if (pid <= 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int run_shell_command(const std::string& command) {
  return wait_process(create_process("/bin/sh", {"sh", "-c", command}, std::nullopt, 0, 1, 2));
}

std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

void replace_process(const std::string& program, const std::vector<std::string>& argv,
                     const std::vector<std::string>& env) {
  std::vector<std::string> args = argv;
  std::vector<char*> arg_pointers;
  for (auto& a : args) arg_pointers.push_back(a.data());
  arg_pointers.push_back(nullptr);
  std::vector<std::string> entries = env;
  std::vector<char*> env_pointers;
  for (auto& e : entries) env_pointers.push_back(e.data());
  env_pointers.push_back(nullptr);
  ::execve(resolve_path(program).c_str(), arg_pointers.data(), env_pointers.data());
  throw std::system_error(errno, std::generic_category(), "cannot start [" + program + "]");
}

namespace {

// The e_type field of an ELF header (offset 16, in the byte order of EI_DATA at 5):
// 2 is an executable, 3 a shared object, which position-independent executables are.
bool is_elf_program(std::string_view head) {
  if (head.size() < 18 || !head.starts_with("\177ELF")) return false;
  auto low = static_cast<unsigned char>(head[16]);
  auto high = static_cast<unsigned char>(head[17]);
  int type = head[5] == 2 ? (low << 8 | high) : (high << 8 | low);
  return type == 2 || type == 3;
}

// A field of an ELF header; all_of_it false when it lies past the end.
struct ElfReader {
  std::string_view file;
  bool big_endian = false;
  bool all_of_it = true;

  uint64_t field(uint64_t at, unsigned size) {
    if (at > file.size() || size > file.size() - at) {
      all_of_it = false;
      return 0;
    }
    uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
      auto byte = static_cast<unsigned char>(file[at + (big_endian ? i : size - 1 - i)]);
      value = value << 8 | byte;
    }
    return value;
  }
};

}  // namespace

std::vector<std::string_view> elf_loaded_bytes(std::string_view file) {
  constexpr uint64_t pt_load = 1;
  if (file.size() < 6 || !file.starts_with("\177ELF")) return {};
  bool wide = file[4] == 2;
  if ((file[4] != 1 && !wide) || (file[5] != 1 && file[5] != 2)) return {};
  ElfReader elf{file, file[5] == 2};
  // e_phoff, e_phentsize, e_phnum; then p_offset and p_filesz inside each header.
  uint64_t headers = wide ? elf.field(0x20, 8) : elf.field(0x1c, 4);
  uint64_t entry_size = wide ? elf.field(0x36, 2) : elf.field(0x2a, 2);
  uint64_t count = wide ? elf.field(0x38, 2) : elf.field(0x2c, 2);
  if (!elf.all_of_it || entry_size < (wide ? 56u : 32u)) return {};
  std::vector<std::string_view> loaded;
  for (uint64_t k = 0; k < count; ++k) {
    uint64_t header = headers + k * entry_size;
    uint64_t type = elf.field(header, 4);
    uint64_t offset = wide ? elf.field(header + 8, 8) : elf.field(header + 4, 4);
    uint64_t size = wide ? elf.field(header + 32, 8) : elf.field(header + 16, 4);
    if (!elf.all_of_it) return {};
    if (type != pt_load || offset >= file.size()) continue;
    loaded.push_back(file.substr(offset, std::min<uint64_t>(size, file.size() - offset)));
  }
  return loaded;
}

EntryKind entry_kind(const std::string& path) {
  std::string native = resolve_path(path);
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0) return EntryKind::Missing;
  if (S_ISLNK(st.st_mode)) return EntryKind::SymbolicLink;
  if (!S_ISREG(st.st_mode)) return EntryKind::NotRegular;
  int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return EntryKind::OtherFile;
  char buffer[18];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  std::string_view head(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  if (is_elf_program(head)) return EntryKind::ElfProgram;
  if (head.starts_with("MZ")) return EntryKind::WindowsProgram;
  if (head.starts_with("#!")) return EntryKind::Script;
  return EntryKind::OtherFile;
}

bool can_execute(const std::string& path) {
  return ::access(resolve_path(path).c_str(), X_OK) == 0;
}

namespace {

// The path as spelled is tried first: resolving it would first ask whether it exists.
int open_for_reading(const std::string& path) {
  int fd = ::open(to_native_path(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR)) return fd;
  return ::open(resolve_path(path).c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

std::string read_whole_file(const std::string& path) {
  int fd = open_for_reading(path);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  // A regular file is read at its size in one call; anything else (a pipe, a file
  // that tells no size) until its end.
  struct stat st {};
  bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  std::string bytes(sized ? static_cast<size_t>(st.st_size) : 0, '\0');
  size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      if (sized) break;
      bytes.resize(done + (1 << 16));
    }
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      throw std::system_error(error, std::generic_category(), path);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  return bytes;
}

namespace {

mode_t new_program_mode() {
  mode_t umask_bits = ::umask(0);
  ::umask(umask_bits);
  return 0777 & ~umask_bits;
}

// The new file of a replacement, removed again unless it was renamed into place.
struct ReplacementFile {
  std::string path;
  int fd = -1;
  ~ReplacementFile() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

void replace_file_keeping_mode(const std::string& path, std::string_view bytes) {
  std::string target = resolve_path(path);
  auto fail = [&](const char* step) {
    throw std::system_error(errno, std::generic_category(), path + ": " + step);
  };
  struct stat old {};
  bool exists = ::lstat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode))
    throw std::runtime_error(path + ": not a regular file");
  auto [dir, name] = split_directory(target);
  std::string temp = (dir == "." && target.find('/') == std::string::npos ? "" : dir + "/") + "." +
                     name + ".orvex-XXXXXX";
  ReplacementFile file;
  file.fd = ::mkstemp(temp.data());
  if (file.fd < 0) fail("cannot create a new file beside it");
  file.path = temp;
  if (exists) {
    // Only root may give a file away; for anyone else it stays the caller's.
    int owner_kept = ::fchown(file.fd, old.st_uid, old.st_gid);
    (void)owner_kept;
  }
  if (::fchmod(file.fd, exists ? old.st_mode & 07777 : new_program_mode()) != 0)
    fail("cannot set the mode");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot write");
    done += static_cast<size_t>(n);
  }
  if (::fsync(file.fd) != 0) fail("cannot write");
  int fd = std::exchange(file.fd, -1);
  if (::close(fd) != 0) fail("cannot write");
  auto before = parent_state(target);
  if (::rename(temp.c_str(), target.c_str()) != 0) fail("cannot rename the new file over it");
  file.path.clear();
  note_created(target, before);
}

namespace {

bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// "*" any run of characters, "?" one character; letters compared after upcase.
bool wildcard_match(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  std::optional<size_t> star_p, star_n;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = p++;
      star_n = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || upcase_char(pattern[p]) == upcase_char(name[n]))) {
      ++p;
      ++n;
    } else if (star_p) {
      p = *star_p + 1;
      n = ++*star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string join_path(const std::string& prefix, const std::string& name) {
  if (prefix.empty()) return name;
  return prefix.back() == '/' ? prefix + name : prefix + "/" + name;
}

bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

using Components = std::vector<std::string>;
using GlobCallback = std::function<void(const std::string&)>;

// The entries of dir matching component: directories when more components follow,
// other files when it is the last; sorted in ascending byte order.
std::vector<std::string> matching_entries(const std::string& dir, const std::string& component,
                                          bool last) {
  std::string native_dir = resolve_path(dir.empty() ? "." : dir);
  std::vector<std::string> names;
  DIR* d = ::opendir(native_dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || !wildcard_match(component, name)) continue;
    if (is_dir(join_path(native_dir, name)) != last) names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Matches rest below prefix. Paths reached through a wildcard are reported only
// when they exist.
void expand(const std::string& prefix, Components rest, const GlobCallback& callback) {
  std::string fixed = prefix;
  size_t k = 0;
  while (k < rest.size() && !has_wildcard(rest[k])) fixed = join_path(fixed, rest[k++]);
  rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(k));
  if (rest.empty()) {
    if (::access(resolve_path(fixed).c_str(), F_OK) == 0) callback(fixed);
    return;
  }
  if (rest[0] == "**") {
    // Any number of directory levels: none, then one more level and again any. A
    // folder linked into itself would lead on forever: no path grows past PATH_MAX.
    expand(fixed, Components(rest.begin() + 1, rest.end()), callback);
    if (fixed.size() > PATH_MAX) return;
    Components deeper = rest;
    deeper.insert(deeper.begin(), "*");
    expand(fixed, deeper, callback);
    return;
  }
  bool last = rest.size() == 1;
  for (const auto& name : matching_entries(fixed, rest[0], last)) {
    if (last)
      callback(join_path(fixed, name));
    else
      expand(join_path(fixed, name), Components(rest.begin() + 1, rest.end()), callback);
  }
}

}  // namespace

void glob(const std::string& pattern, const std::function<void(const std::string&)>& callback) {
  if (!has_wildcard(pattern)) {
    callback(pattern);
    return;
  }
  std::string native = to_native_path(pattern);
  std::string prefix = native[0] == '/' ? "/" : "";
  expand(prefix, path_components(native), callback);
}

namespace {

// Reading a page of a mapped file that another program has truncated raises SIGBUS;
// the run ends with a message instead of a crash. (Only async-signal-safe calls.)
void on_truncated_mapping(int) {
  constexpr std::string_view message =
      "\nERROR: a file Orvex was reading was truncated by another program; stopping\n";
  [[maybe_unused]] ssize_t written = ::write(2, message.data(), message.size());
  ::_exit(1);
}

void report_truncated_mappings() {
  static bool installed = false;
  if (installed) return;
  struct sigaction action {};
  action.sa_handler = on_truncated_mapping;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
  installed = true;
}

}  // namespace

std::optional<MappedFile> MappedFile::map(int fd, size_t size) {
  if (size == 0) return MappedFile();
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (data == MAP_FAILED) return std::nullopt;
  report_truncated_mappings();
  return MappedFile(data, size);
}

MappedFile::MappedFile(MappedFile&& o) noexcept
    : region_(std::exchange(o.region_, nullptr)), size_(std::exchange(o.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& o) noexcept {
  if (this != &o) {
    if (region_) ::munmap(region_, size_);
    region_ = std::exchange(o.region_, nullptr);
    size_ = std::exchange(o.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (region_) ::munmap(region_, size_);
}

// Loading a large game still makes tens of thousands of small objects (the index's
// names and lookup tables, the string tables' entry arrays). Growing the heap once by
// a large padding marked for transparent huge pages turns the thousands of page
// faults they would cause into a few, and keeping the heap untrimmed lets the run
// reuse those pages: loading a game of 20,000 resources takes about a third less
// time. Only the pages the run uses ever become memory.
void prepare_heap_for_game() {
  constexpr size_t probe = 31 << 20;  // below the mmap threshold, so it comes from the heap
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
  ::mallopt(M_TOP_PAD, 128 << 20);
  auto block = std::make_unique_for_overwrite<char[]>(probe);
  auto start = std::bit_cast<uintptr_t>(block.get());
  auto end = std::bit_cast<uintptr_t>(::sbrk(0));
  if (end <= start || end - start > (size_t{1} << 30)) return;  // not the heap's top
  void* first = block.get();
  size_t space = end - start;
  auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  if (std::align(page, page, first, space)) ::madvise(first, space / page * page, MADV_HUGEPAGE);
}

std::optional<FolderLock> FolderLock::take(const std::string& folder,
                                           std::chrono::milliseconds wait) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), folder);
  FolderLock lock(fd);
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno != EWOULDBLOCK && errno != EINTR)
      throw std::system_error(errno, std::generic_category(), folder);
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    ::usleep(20000);
  }
}

FolderLock::FolderLock(FolderLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

volatile std::sig_atomic_t noted_stop_signal = 0;

extern "C" void on_stop_signal(int signal) {
  if (noted_stop_signal == 0) {
    noted_stop_signal = signal;
    return;
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

// Without SA_RESTART: a read of the console that waits for an answer ends, so that a
// run waiting at a question stops too.
void note_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM}) ::sigaction(signal, &action, nullptr);
}

int stop_signal() { return noted_stop_signal; }

}  // namespace orvex::arch

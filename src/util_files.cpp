#include "util_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dirent.h>
#include <unordered_map>
#include <unordered_set>

#include "arch.h"
#include "stats.h"
#include "util_output.h"

namespace orvex {

namespace {

// The timing section of opening, writing and closing every output file.
const std::string writing_files = "writing files";

std::string folder_of(const std::string& native_path) {
  size_t slash = native_path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : native_path.substr(0, slash);
}

}  // namespace

std::string path_key(const std::string& path) {
  std::string native = upcase(arch::to_native_path(path));
  std::string key = native.rfind('/', 0) == 0 ? "/" : "";
  for (size_t pos = 0; pos <= native.size();) {
    size_t next = std::min(native.find('/', pos), native.size());
    std::string_view part(native.data() + pos, next - pos);
    if (!part.empty() && part != ".") {
      if (!key.empty() && key.back() != '/') key += '/';
      key += part;
    }
    pos = next + 1;
  }
  return key;
}

namespace {

// A component's new file, written whole, waiting until the
// component's backups are on the disk (see put_pending_files_in_place).
struct PendingFile {
  std::string key;     // path_key of its path
  std::string name;    // its path as the component named it first
  std::string target;  // resolved: where it goes
  std::string temp;    // resolved: where it waits
};

struct PendingFiles {
  std::vector<PendingFile> files;  // in the order first written
  std::unordered_map<std::string, size_t> by_key;
  bool component_open = false;  // between set_backup_dir and clear_backup_dir
  size_t listed = 0;            // entries of the component's uninstall list
  size_t placed = 0;            // of those, the first ones whose files may have changed
  std::unordered_set<std::string> folders;  // whose file systems the next sync covers
  std::string folder;  // resolved: the component's backup folder, where files wait
};

PendingFiles& pending() {
  static PendingFiles p;
  return p;
}

const PendingFile* find_pending(const std::string& path) {
  PendingFiles& p = pending();
  if (p.files.empty()) return nullptr;
  auto at = p.by_key.find(path_key(path));
  return at == p.by_key.end() ? nullptr : &p.files[at->second];
}

// A listing of dir shows the pending files there under their targets' names, and
// not the files they wait in.
void show_pending_files(const std::string& dir, std::vector<std::string>& names) {
  PendingFiles& p = pending();
  if (p.files.empty()) return;
  std::string key = path_key(dir);
  for (const PendingFile& f : p.files) {
    size_t slash = f.key.find_last_of('/');
    if (f.key.substr(0, slash == std::string::npos ? 0 : slash) != key) continue;
    if (f.temp.empty()) {
      // A removal: the target is not there for the component's later steps.
      const std::string gone = upcase(base_name(f.target));
      std::erase_if(names, [&](const std::string& n) { return upcase(n) == gone; });
      continue;
    }
    std::string waiting = base_name(f.temp), name = base_name(f.target);
    names.erase(std::remove(names.begin(), names.end(), waiting), names.end());
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& n) { return upcase(n) == upcase(name); }))
      names.push_back(name);
  }
}

// A file as found on disk: its native path and status.
struct LocatedFile {
  std::string native;
  struct stat status;
};

// One call when the path exists as spelled, the case-insensitive resolution only when
// it does not. On failure errno tells why the last attempt failed.
std::optional<LocatedFile> locate_file(const std::string& path) {
  if (const PendingFile* waiting = find_pending(path)) {
    LocatedFile file{waiting->temp, {}};
    if (::stat(file.native.c_str(), &file.status) == 0) return file;
    return std::nullopt;
  }
  LocatedFile file{arch::to_native_path(path), {}};
  if (::stat(file.native.c_str(), &file.status) == 0) return file;
  if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
  file.native = arch::resolve_path(path);
  if (::stat(file.native.c_str(), &file.status) == 0) return file;
  return std::nullopt;
}

std::optional<struct stat> status_of(const std::string& path) {
  auto file = locate_file(path);
  if (!file) return std::nullopt;
  return file->status;
}

}  // namespace

int64_t file_size(const std::string& path) {
  if (const std::string* inlined = find_inlined_file(path)) return static_cast<int64_t>(inlined->size());
  auto st = status_of(path);
  return st ? static_cast<int64_t>(st->st_size) : 0;
}

bool is_directory(const std::string& path) {
  auto st = status_of(path);
  return st && S_ISDIR(st->st_mode);
}

void read_exact(size_t count, int fd, char* buffer, const std::string& name) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw Failure(format("read %d of %d bytes from [%s]", static_cast<int>(done),
                           static_cast<int>(count), name.c_str()));
    done += static_cast<size_t>(n);
  }
}

void write_exact(size_t count, int fd, const char* buffer, const std::string& name) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw Failure(format("write %d of %d bytes to [%s]: %s", static_cast<int>(done),
                           static_cast<int>(count), name.c_str(),
                           std::strerror(n < 0 ? errno : ENOSPC)));
    done += static_cast<size_t>(n);
  }
}

namespace {

// An open file of a size load_file accepts; its own messages for the others.
struct CheckedFile {
  int fd;
  size_t size;
};

CheckedFile open_checked(const std::string& path, const std::optional<LocatedFile>& file) {
  if (!file) throw Failure(format("%s: %s", path.c_str(), std::strerror(errno)));
  const std::string& native = file->native;
  int64_t size = file->status.st_size;
  if (size == 0) log_and_print("WARNING: [%s] is a 0 byte file\n", path.c_str());
  if (size < 0) {
    log_and_print("ERROR: [%s] has reported size %d\n", path.c_str(), static_cast<int>(size));
    throw Failure("error loading " + path);
  }
  if (size > max_file_size) {
    log_and_print("ERROR: [%s] has size %lld: TOO BIG FOR ORVEX (max %d)\n", path.c_str(),
                  static_cast<long long>(size), static_cast<int>(max_file_size));
    throw Failure("error loading " + path);
  }
  int fd = ::open(native.c_str(), O_RDONLY);
  if (fd < 0) throw Failure(format("%s: %s", path.c_str(), std::strerror(errno)));
  return {fd, static_cast<size_t>(size)};
}

std::string read_checked(const CheckedFile& file, const std::string& path) {
  std::string data(file.size, '\0');
  read_exact(data.size(), file.fd, data.data(), path);
  return data;
}

// Runs the loader on the checked file, closes it, logs the load, and reports a
// failure as load_file does; timed under "loading files".
template <class F>
auto load_checked(const std::string& path, const std::optional<LocatedFile>& located, F&& load) {
  return time_section("loading files", [&] {
    try {
      CheckedFile file = open_checked(path, located);
      struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
      } closer{file.fd};
      auto data = load(file);
      log_only("[%s] loaded, %d bytes\n", path.c_str(), static_cast<int>(file.size));
      return data;
    } catch (const Failure&) {
      log_and_print("ERROR: error loading [%s]\n", path.c_str());
      throw;
    }
  });
}

}  // namespace

namespace {

std::string inlined_key(const std::string& name) {
  std::string key = upcase(name);
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

std::unordered_map<std::string, std::string>& inlined_files() {
  static std::unordered_map<std::string, std::string> files;
  return files;
}

}  // namespace

void add_inlined_file(const std::string& name, std::string contents) {
  inlined_files()[inlined_key(name)] = std::move(contents);
}

void remove_inlined_file(const std::string& name) { inlined_files().erase(inlined_key(name)); }

const std::string* find_inlined_file(const std::string& name) {
  if (inlined_files().empty()) return nullptr;
  auto it = inlined_files().find(inlined_key(name));
  return it == inlined_files().end() ? nullptr : &it->second;
}

void clear_inlined_files() { inlined_files().clear(); }

std::string load_file(const std::string& path) {
  if (const std::string* inlined = find_inlined_file(path)) return *inlined;
  return load_checked(path, locate_file(path),
                      [&](const CheckedFile& file) { return read_checked(file, path); });
}

std::optional<std::string> load_file_if_not_empty(const std::string& path) {
  if (const std::string* inlined = find_inlined_file(path))
    return inlined->empty() ? std::nullopt : std::optional<std::string>(*inlined);
  std::optional<LocatedFile> located = locate_file(path);
  if (!located || located->status.st_size <= 0) return std::nullopt;
  return load_checked(path, located,
                      [&](const CheckedFile& file) { return read_checked(file, path); });
}

std::shared_ptr<const SharedBytes> load_shared_file(const std::string& path) {
  return load_checked(path, locate_file(path), [&](const CheckedFile& file) {
    if (std::optional<arch::MappedFile> mapped = arch::MappedFile::map(file.fd, file.size))
      return std::make_shared<const SharedBytes>(std::move(*mapped));
    return std::make_shared<const SharedBytes>(read_checked(file, path));
  });
}

bool make_directory(const std::string& path) {
  std::string native = arch::resolve_path(path);
  auto before = arch::parent_state(native);
  if (::mkdir(native.c_str(), 0777) != 0) return false;
  arch::note_created(native, before);
  return true;
}

void make_directories(const std::string& path) {
  for (size_t sep = path.find_first_of("/\\", 1); sep != std::string::npos;
       sep = path.find_first_of("/\\", sep + 1))
    if (!is_directory(path.substr(0, sep))) make_directory(path.substr(0, sep));
  if (!is_directory(path)) make_directory(path);
}

std::vector<std::string> list_directory(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(arch::resolve_path(dir).c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  show_pending_files(dir, names);
  return names;
}

std::pair<std::string, std::string> split_resource_name(const std::string& s) {
  size_t last_sep = s.find_last_of("/\\");
  size_t start = last_sep == std::string::npos ? 0 : last_sep + 1;
  size_t dot = s.rfind('.');
  if (dot == std::string::npos || dot < start) return {s, ""};
  return {s.substr(0, dot), s.substr(dot + 1)};
}

std::string base_name(const std::string& path) {
  size_t last_sep = path.find_last_of("/\\");
  return last_sep == std::string::npos ? path : path.substr(last_sep + 1);
}

void check_resource_name(const std::string& name) {
  if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos)
    throw Failure(format("[%s] is not a resource name", name.c_str()));
}

std::string md5_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
    throw Failure("the MD5 digest cannot be computed");
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += format("%02x", digest[i]);
  return hex;
}

OutFile::OutFile(std::FILE* f, std::string name) : file_(f), name_(std::move(name)) {
  if (file_) std::setvbuf(file_, nullptr, _IONBF, 0);
}

OutFile& OutFile::operator=(OutFile&& o) noexcept {
  if (this != &o) {
    discard();
    file_ = std::exchange(o.file_, nullptr);
    name_ = std::move(o.name_);
    pending_ = std::move(o.pending_);
    temp_path_ = std::exchange(o.temp_path_, {});
    target_path_ = std::move(o.target_path_);
    pending_key_ = std::move(o.pending_key_);
  }
  return *this;
}

OutFile::~OutFile() { discard(); }

// A file written in place keeps what was written to it; a replacement is dropped.
void OutFile::discard() {
  if (file_) {
    if (temp_path_.empty()) write_pending();
    std::fclose(std::exchange(file_, nullptr));
  }
  if (!temp_path_.empty()) ::unlink(std::exchange(temp_path_, {}).c_str());
  pending_.clear();
}

bool OutFile::write_pending() {
  bool whole = pending_.empty() ||
               std::fwrite(pending_.data(), 1, pending_.size(), file_) == pending_.size();
  pending_.clear();
  return whole;
}

void OutFile::write(std::string_view bytes) {
  if (!file_) throw Failure(format("write to closed file [%s]", name_.c_str()));
  pending_.append(bytes);
  if (pending_.size() < spill_size) return;
  size_t size = pending_.size();
  if (!time_section(writing_files, [&] { return write_pending(); }))
    throw Failure(format("write of %d bytes to [%s] failed: %s", static_cast<int>(size),
                         name_.c_str(), std::strerror(errno)));
}

void OutFile::flush() {
  if (file_) time_section(writing_files, [&] { write_pending(); });
}

void OutFile::close() {
  if (!file_) return;
  time_section(writing_files, [&] {
    bool failed = !write_pending();
    failed = std::ferror(file_) != 0 || failed;
    failed = std::fclose(std::exchange(file_, nullptr)) != 0 || failed;
    if (failed) throw Failure(format("error writing [%s]: %s", name_.c_str(), std::strerror(errno)));
    if (pending_key_.empty())
      commit_replacement();
    else
      leave_pending();
  });
}

void OutFile::sync() {
  flush();
  if (file_ && ::fdatasync(::fileno(file_)) != 0)
    throw Failure(format("error writing [%s]: %s", name_.c_str(), std::strerror(errno)));
}

void OutFile::commit_replacement() {
  if (temp_path_.empty()) return;
  auto before = arch::parent_state(target_path_);
  if (::rename(temp_path_.c_str(), target_path_.c_str()) != 0)
    throw Failure(format("error writing [%s]: %s", name_.c_str(), std::strerror(errno)));
  arch::note_renamed(temp_path_, target_path_, before);
  temp_path_.clear();
}

namespace {

// Makes an existing file writable, as clearing the read-only flag does on the
// games' own platform: the owner's write permission is added where it is missing,
// the rest of the mode stays. A name that leads nowhere (a dangling link) is not an
// existing file.
void make_writable(const std::string& path, const std::string& native) {
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0 || (st.st_mode & S_IWUSR)) return;
  if (::chmod(native.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0)
    log_or_print("WARNING: chmod %s : %s\n", path.c_str(), std::strerror(errno));
}

// A new file is created in one call; only a file that exists already is made
// writable before it is truncated.
std::FILE* open_truncated(const std::string& path, const arch::PathForWriting& target) {
  const std::string& native = target.native;
  if (std::FILE* created = std::fopen(native.c_str(), "wbx")) {
    arch::note_created(native, target.parent);
    return created;
  }
  if (errno != EEXIST) return nullptr;
  make_writable(path, native);
  return std::fopen(native.c_str(), "wb");
}

}  // namespace

namespace {

bool& writes_outside_allowed() {
  static bool allowed = false;
  return allowed;
}

}  // namespace

void allow_writes_outside_game_folder(bool allowed) { writes_outside_allowed() = allowed; }

void check_inside_game_folder(const std::string& path) {
  if (writes_outside_allowed() || arch::lies_inside(arch::resolve_path(path), ".")) return;
  throw Failure(format("[%s] is outside the game folder", path.c_str()));
}

OutFile open_for_writing(Backup backup, const std::string& path, FileMode mode) {
  (void)mode;  // text mode is binary on this platform
  if (backup == Backup::First) backup_file(path);
  return time_section(writing_files, [&] {
    std::FILE* f = open_truncated(path, arch::resolve_for_writing(path));
    if (!f) throw Failure(format("%s: %s", path.c_str(), std::strerror(errno)));
    return OutFile(f, path);
  });
}

namespace {

// The file a replacement goes to: a symbolic link's target, so that the link stays.
std::string replacement_target(const std::string& native) {
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return native;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(native.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : native;
}

// The new file gets the old one's mode with the owner's write permission (the old
// file itself is not changed: it is renamed over), or a new file's usual mode.
mode_t replacement_mode(const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) return (st.st_mode & 07777) | S_IWUSR;
  mode_t umask_bits = ::umask(0);
  ::umask(umask_bits);
  return 0666 & ~umask_bits;
}

}  // namespace

std::optional<unsigned> file_mode(const std::string& path) {
  struct stat st {};
  if (::stat(arch::resolve_path(path).c_str(), &st) != 0) return std::nullopt;
  return st.st_mode & 07777;
}

namespace {

// The folder a pending file for the target waits in: the component's backup folder
// when it lies on the target's file system (so that a stopped install leaves nothing
// of it anywhere else), else beside the target.
std::string waiting_folder(const std::string& target) {
  const std::string& backups = pending().folder;
  struct stat here {}, there {};
  if (backups.empty() || ::stat(backups.c_str(), &here) != 0 ||
      ::stat(folder_of(target).c_str(), &there) != 0 || here.st_dev != there.st_dev)
    return folder_of(target);
  return backups;
}

}  // namespace

OutFile OutFile::replacing(const std::string& path, std::optional<unsigned> mode, bool waiting) {
  return time_section(writing_files, [&] {
    std::string target = replacement_target(arch::resolve_path(path));
    std::string folder = waiting ? waiting_folder(target) : folder_of(target);
    std::string temp = folder + "/." + base_name(target) + ".orvex-XXXXXX";
    auto before = arch::parent_state(temp);
    int fd = ::mkstemp(temp.data());
    if (fd < 0) throw Failure(format("%s: %s", path.c_str(), std::strerror(errno)));
    arch::note_created(temp, before);
    mode_t new_mode = mode ? static_cast<mode_t>(*mode) : replacement_mode(target);
    std::FILE* f = ::fchmod(fd, new_mode) == 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f) {
      int error = errno;
      ::close(fd);
      throw Failure(format("%s: %s", path.c_str(), std::strerror(error)));
    }
    OutFile out(f, path);
    out.temp_path_ = temp;
    out.target_path_ = target;
    return out;
  });
}

OutFile open_for_replacing(const std::string& path, std::optional<unsigned> mode) {
  return OutFile::replacing(path, mode, false);
}

bool replace_by_linking(const std::string& path, const std::string& source) {
  std::string target = replacement_target(arch::resolve_path(path));
  std::string from = arch::resolve_path(source);
  size_t slash = target.find_last_of('/');
  std::string stem = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".orvex-";
  // Already in place (a stopped restore got that far): a rename between two names of
  // one file would change nothing and leave the second name behind.
  struct stat in_place {}, wanted {};
  if (::stat(target.c_str(), &in_place) == 0 && ::stat(from.c_str(), &wanted) == 0 &&
      in_place.st_dev == wanted.st_dev && in_place.st_ino == wanted.st_ino)
    return true;
  for (unsigned attempt = 0;; ++attempt) {
    // Six characters, as the name of a file written beside its target has.
    std::string temp =
        stem + format("%06x", (static_cast<unsigned>(::getpid()) * 7919u + attempt) & 0xFFFFFFu);
    auto before = arch::parent_state(target);
    if (::link(from.c_str(), temp.c_str()) != 0) {
      if (errno == EEXIST && attempt < 64) continue;
      if (errno == EXDEV || errno == EPERM || errno == EMLINK || errno == EOPNOTSUPP) return false;
      throw Failure(format("%s: %s", path.c_str(), std::strerror(errno)));
    }
    arch::note_created(temp, before);
    before = arch::parent_state(target);
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      int error = errno;
      ::unlink(temp.c_str());
      throw Failure(format("error writing [%s]: %s", path.c_str(), std::strerror(error)));
    }
    arch::note_renamed(temp, target, before);
    return true;
  }
}

OutFile open_for_appending(const std::string& path) {
  std::string native = arch::resolve_path(path);
  auto before = arch::parent_state(native);
  int fd = ::open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (fd < 0) throw Failure(format("%s: %s", path.c_str(), std::strerror(errno)));
  arch::note_created(native, before);
  std::FILE* f = ::fdopen(fd, "a");
  if (!f) {
    int error = errno;
    ::close(fd);
    throw Failure(format("%s: %s", path.c_str(), std::strerror(error)));
  }
  return OutFile(f, path);
}

void TextChannel::write(std::string_view text) {
  if (file_.is_open())
    file_.write(text);
  else
    console_write(text);
}

void TextChannel::print(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = vformat(fmt, args);
  va_end(args);
  write(s);
}

void TextChannel::close() { file_.close(); }

void TextChannel::flush() {
  if (file_.is_open())
    file_.flush();
  else
    console_flush();
}

void write_file(const std::string& path, std::string_view bytes) {
  OutFile out = open_for_writing(Backup::Skip, path, FileMode::Binary);
  out.write(bytes);
  out.close();
}

// ---- Durability --------------------------------------------------------------

void sync_path(const std::string& native_path) {
  int fd = ::open(native_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    throw Failure(format("cannot sync [%s]: %s", native_path.c_str(), std::strerror(errno)));
  }
  int result = ::fsync(fd);
  int error = errno;
  ::close(fd);
  // A file system that cannot sync (some special ones) has nothing to make durable.
  if (result != 0 && error != EINVAL && error != EROFS)
    throw Failure(format("cannot sync [%s]: %s", native_path.c_str(), std::strerror(error)));
}

void sync_folder_of(const std::string& native_path) { sync_path(folder_of(native_path)); }

void note_folder_to_sync(const std::string& native_path) {
  pending().folders.insert(folder_of(native_path));
}

void make_writes_durable() {
  PendingFiles& p = pending();
  time_section("syncing files", [&] {
    std::vector<std::string> folders(p.folders.begin(), p.folders.end());
    folders.insert(folders.begin(), ".");
    std::vector<dev_t> synced;
    for (const std::string& folder : folders) {
      int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) continue;  // gone: nothing in it to keep
      struct stat st {};
      bool known = ::fstat(fd, &st) == 0 &&
                   std::find(synced.begin(), synced.end(), st.st_dev) != synced.end();
      int result = known ? 0 : ::syncfs(fd);
      int error = errno;
      ::close(fd);
      if (result != 0)
        throw Failure(format("cannot sync [%s]: %s", folder.c_str(), std::strerror(error)));
      if (!known) synced.push_back(st.st_dev);
    }
  });
  p.folders.clear();
}

void sync_noted_folders() {
  PendingFiles& p = pending();
  time_section("syncing files", [&] {
    for (const std::string& folder : p.folders) sync_path(folder);
  });
  p.folders.clear();
}

// ---- Files waiting for their component --------------------------------------------

void OutFile::leave_pending() {
  PendingFiles& p = pending();
  auto [at, added] = p.by_key.emplace(pending_key_, p.files.size());
  if (added) {
    p.files.push_back({pending_key_, name_, target_path_, temp_path_});
    p.folders.insert(folder_of(temp_path_));
  } else {
    // Written again: the newer bytes wait in the place of the older.
    if (!p.files[at->second].temp.empty()) ::unlink(p.files[at->second].temp.c_str());
    p.files[at->second].temp = temp_path_;
  }
  temp_path_.clear();
}

OutFile open_for_installing(const std::string& path, Backup backup) {
  if (backup == Backup::First) backup_file(path);
  const PendingFile* waiting = find_pending(path);
  if (!waiting && !(backup == Backup::First && pending().component_open))
    return open_for_replacing(path);
  // A file written again keeps the spelling of its first write.
  OutFile out = OutFile::replacing(waiting ? waiting->target : path, std::nullopt, true);
  out.pending_key_ = path_key(path);
  return out;
}

void remove_for_installing(const std::string& path, Backup backup) {
  if (backup == Backup::First) backup_file(path);
  PendingFiles& p = pending();
  auto at = p.files.empty() ? p.by_key.end() : p.by_key.find(path_key(path));
  if (at == p.by_key.end() && !(backup == Backup::First && p.component_open)) {
    if (::unlink(arch::resolve_path(path).c_str()) != 0 && errno != ENOENT)
      throw Failure(format("cannot delete [%s]: %s", path.c_str(), std::strerror(errno)));
    return;
  }
  if (at != p.by_key.end()) {
    PendingFile& f = p.files[at->second];
    if (!f.temp.empty()) ::unlink(f.temp.c_str());
    f.temp.clear();
    return;
  }
  const std::string target = arch::resolve_path(path);
  p.by_key.emplace(path_key(path), p.files.size());
  p.files.push_back({path_key(path), path, target, ""});
  p.folders.insert(folder_of(target));
}

std::string path_to_read(const std::string& path) {
  const PendingFile* waiting = find_pending(path);
  return waiting ? waiting->temp : path;
}

bool has_pending_files() { return !pending().files.empty(); }

void put_pending_files_in_place() {
  PendingFiles& p = pending();
  p.placed = p.listed;
  size_t done = 0;
  try {
    for (; done < p.files.size(); ++done) {
      const PendingFile& f = p.files[done];
      if (f.temp.empty()) {
        if (::unlink(f.target.c_str()) != 0 && errno != ENOENT)
          throw Failure(format("error deleting [%s]: %s", f.name.c_str(), std::strerror(errno)));
        p.folders.insert(folder_of(f.target));
        continue;
      }
      auto before = arch::parent_state(f.target);
      if (::rename(f.temp.c_str(), f.target.c_str()) != 0)
        throw Failure(format("error writing [%s]: %s", f.name.c_str(), std::strerror(errno)));
      if (folder_of(f.temp) == folder_of(f.target))
        arch::note_renamed(f.temp, f.target, before);
      else
        arch::note_created(f.target, before);
      p.folders.insert(folder_of(f.target));
    }
  } catch (const Failure&) {
    p.files.erase(p.files.begin(), p.files.begin() + static_cast<std::ptrdiff_t>(done));
    p.by_key.clear();
    for (size_t k = 0; k < p.files.size(); ++k) p.by_key.emplace(p.files[k].key, k);
    throw;
  }
  p.files.clear();
  p.by_key.clear();
}

void discard_pending_files() {
  PendingFiles& p = pending();
  for (const PendingFile& f : p.files)
    if (!f.temp.empty()) ::unlink(f.temp.c_str());
  p.files.clear();
  p.by_key.clear();
}

bool component_open() { return pending().component_open; }
size_t listed_entries() { return pending().listed; }
size_t placed_entries() { return pending().placed; }

// ---- Backups ---------------------------------------------------------------

namespace {

struct BackupState {
  std::optional<std::string> dir;
  std::FILE* uninstall = nullptr;
  std::unordered_set<std::string> backed_up = std::unordered_set<std::string>(511);
  std::unordered_set<std::string> base_names;  // upcased base names of backed_up
  std::string list_name;                       // the uninstall list of set_backup_dir
  // set_backup_dir could not open the list: a file written now could never be taken
  // off again, so backing one up fails instead.
  bool list_failed = false;
};
BackupState& backups() {
  static BackupState s;
  return s;
}

std::string backed_up_key(const std::string& path) {
  std::string key = path;
  std::replace(key.begin(), key.end(), '/', '\\');
  return upcase(key);
}

}  // namespace

std::string backup_copy_name(const std::string& component_dir, const std::string& path,
                             bool first_with_base_name) {
  if (first_with_base_name) return component_dir + "/" + base_name(arch::to_native_path(path));
  std::string key = backed_up_key(path);
  std::replace(key.begin(), key.end(), '\\', '#');
  return component_dir + "/" + key;
}

std::vector<std::string> backup_copy_names(const std::string& component_dir,
                                           const std::vector<std::string>& listed_paths) {
  std::unordered_set<std::string> bases;
  std::vector<std::string> names;
  for (const auto& path : listed_paths) {
    bool first = bases.insert(upcase(base_name(arch::to_native_path(path)))).second;
    names.push_back(backup_copy_name(component_dir, path, first));
  }
  return names;
}

// The copy is complete before the list names the file, and both are there before the
// caller overwrites it: a run stopped at any point leaves either an unlisted copy
// of an untouched file or a listed file with its whole copy, never a listed file
// whose copy is missing or cut short (restoring would then delete or damage it).
void backup_file(const std::string& path) {
  auto& b = backups();
  if (b.list_failed)
    throw Failure(format("cannot write [%s]: its uninstall list [%s] could not be opened",
                         path.c_str(), b.list_name.c_str()));
  std::string key = backed_up_key(path);
  if (b.backed_up.count(key)) return;
  b.backed_up.insert(key);
  bool first = b.base_names.insert(upcase(base_name(arch::to_native_path(path)))).second;
  if (b.dir && file_size(path) > 0) {
    time_section("backing up files", [&] {
      std::string copy = backup_copy_name(*b.dir, path, first);
      std::string data = load_file(path);
      // The copy keeps the file's mode, which the restore puts back with it.
      OutFile out = open_for_replacing(copy, file_mode(path));
      out.write(data);
      out.close();
      log_or_print("[%s] backed up to [%s]\n", path.c_str(), copy.c_str());
    });
  }
  if (b.uninstall) {
    std::string line = path + "\n";
    if (std::fwrite(line.data(), 1, line.size(), b.uninstall) != line.size() ||
        std::fflush(b.uninstall) != 0)
      throw Failure(format("cannot record [%s] in [%s]: %s", path.c_str(), b.list_name.c_str(),
                           std::strerror(errno)));
    ++pending().listed;
  }
}

void set_backup_dir(const std::string& dir, int component) {
  auto& b = backups();
  std::string d = dir + "/" + std::to_string(component);
  // Archivers often leave a mod's empty backup folder out: it is made here.
  make_directories(d);
  b.dir = d;
  if (b.uninstall) std::fclose(b.uninstall);
  b.uninstall = nullptr;
  b.backed_up.clear();
  b.base_names.clear();
  std::string list = d + "/UNINSTALL." + std::to_string(component);
  std::string native_list = arch::resolve_path(list);
  auto before = arch::parent_state(native_list);
  b.uninstall = std::fopen(native_list.c_str(), "wb");
  if (b.uninstall) arch::note_created(native_list, before);
  pending().component_open = true;
  pending().listed = 0;
  pending().placed = 0;
  pending().folder = arch::resolve_path(d);
  note_folder_to_sync(arch::resolve_path(list));
  b.list_name = list;
  b.list_failed = !b.uninstall;
  if (!b.uninstall)
    log_and_print("WARNING: unable to open [%s]: %s\nWill be unable to UNINSTALL later.\n",
                  list.c_str(), std::strerror(errno));
}

void set_backup_directory(const std::string& dir) { backups().dir = dir; }

void clear_backup_dir() {
  auto& b = backups();
  if (b.uninstall) std::fclose(b.uninstall);
  b.uninstall = nullptr;
  b.dir.reset();
  b.backed_up.clear();
  b.base_names.clear();
  b.list_failed = false;
  pending().component_open = false;
}

std::optional<std::string> backup_dir() { return backups().dir; }

}  // namespace orvex

#pragma once
// The platform layer: path conversion for the system, case-insensitive resolution
// of game paths copied from Windows, processes, shell commands and wildcards.

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::arch {

// "/" on Linux; the "\\" form is only the backed-up-set key and KEY archive names.
constexpr char path_separator = '/';

// Turns "\\" into "/" (the Linux form of a path handed to the system).
std::string to_native_path(const std::string& path);
// A leading VIEW (any case) becomes the desktop's opener.
std::string native_view_command(const std::string& command);

// The path as it exists on disk: the exact spelling when it exists, otherwise each
// component matched case-insensitively (upcase) against its directory's entries.
// Components that match nothing are kept as given (so a new file keeps its name
// inside the existing directories). "\\" separates like "/".
std::string resolve_path(const std::string& path);
// Where a resolved path leads on disk, absolute: every symbolic link followed (one
// that leads nowhere too, as a file made through it would be made at its target),
// "." and ".." taken; nothing when the links go round.
std::optional<std::string> real_location(const std::string& native_path);
// The path leads to the folder or to something inside it.
bool lies_inside(const std::string& native_path, const std::string& folder);
// The state of the directory holding a resolved path, taken before this program
// creates a file or directory there.
struct DirectoryState {
  dev_t device = 0;
  ino_t inode = 0;
  timespec mtime{};
  bool known = false;
};
DirectoryState parent_state(const std::string& native_path);
// resolve_path's answer together with the state of the directory it lies in, taken in
// the same look at the directory when its listing is kept: what making a file there
// needs (the state is note_created's `before`).
struct PathForWriting {
  std::string native;
  DirectoryState parent;
};
PathForWriting resolve_for_writing(const std::string& path);
// Tells the lookups that this program has just created the file or directory at the
// resolved path, so that a kept listing of its directory includes it; `before` is
// the directory's state just before, which shows whether the listing was current.
void note_created(const std::string& native_path, const DirectoryState& before);
// The same for a file of the directory renamed to another name in it (a replacement
// written beside its target and renamed over it).
void note_renamed(const std::string& from_native, const std::string& to_native,
                  const DirectoryState& before);
// Forgets every kept directory listing (tests).
void reset_listing_cache();

// Starts program with argv (no shell) and the three descriptors; the environment
// is env when given, else the current one. Returns the pid, or -1.
int create_process(const std::string& program, const std::vector<std::string>& argv,
                   const std::optional<std::vector<std::string>>& env, int in_fd, int out_fd,
                   int err_fd);
// Waits for a process started by create_process; returns its exit status.
int wait_process(int pid);

// The current environment, one "NAME=value" entry each.
std::vector<std::string> current_environment();
// Replaces the running program by program, started with argv and env. Returns only by
// throwing std::system_error when the system refuses.
[[noreturn]] void replace_process(const std::string& program, const std::vector<std::string>& argv,
                                  const std::vector<std::string>& env);

// What a directory entry is, as far as starting it as a program goes. Only an ELF
// executable (or position-independent executable) is a program of this system; the
// others are told apart for the messages that leave them alone.
enum class EntryKind {
  Missing,
  SymbolicLink,
  NotRegular,  // a directory, a device, a pipe
  ElfProgram,
  WindowsProgram,  // "MZ": a DOS or Windows executable
  Script,          // "#!": run by an interpreter
  OtherFile,
};
EntryKind entry_kind(const std::string& path);
// Whether this process may start the file as a program (its execute permission).
bool can_execute(const std::string& path);
// The bytes of an ELF file (32 or 64 bits, either byte order) that the system loads
// into memory to run it: the file ranges of its PT_LOAD segments, in the order of its
// program headers, each cut short at the end of the file. Its constant data lie
// there; its debugging information does not. Nothing for a file that is not ELF or
// whose program headers lie outside it.
std::vector<std::string_view> elf_loaded_bytes(std::string_view file);
// The whole file, however large (program files are not held to the size limit of
// game files). Throws Failure with the reason.
std::string read_whole_file(const std::string& path);
// Replaces the regular file at path (never a link) by bytes: they are written to a
// new file beside it with the old file's owner and mode, flushed to disk and renamed
// over it, so that the old file stays whole when anything fails. A new file gets the
// mode of a new program. Throws Failure with the reason.
void replace_file_keeping_mode(const std::string& path, std::string_view bytes);
// Runs a command through /bin/sh -c; returns its exit status.
int run_shell_command(const std::string& command);

// Wildcards "*", "?" and "**" over directory listings, case-insensitive,
// results in ascending byte order; "/" and "\\" both separate components.
void glob(const std::string& pattern, const std::function<void(const std::string&)>& callback);

// The registry's game install paths (five "." on Linux) followed by the default.
std::vector<std::string> registry_game_paths();
// The directory of a registry path: "." stays "."; otherwise the text before the
// last "/", "\\" or ":", keeping a ":" (or the separator right after it) at its end.
std::string registry_path_directory(const std::string& path);
// registry_game_paths, each turned into its directory.
std::vector<std::string> registry_game_directories();

// Both paths name one existing file (resolved as resolve_path does).
bool same_file(const std::string& a, const std::string& b);

// The user's data folder ($XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share), where games keep their settings and saved games; nullopt
// without either variable.
std::optional<std::string> user_data_directory();

// A file's bytes mapped read-only into memory, valid while the object lives. Pages
// come straight from the system's file cache: nothing is copied or zero-filled, which
// for a game's 10 MB string tables is most of the cost of reading them. The file must
// not be truncated meanwhile: the program replaces such files rather than rewriting
// them in place (an outside program truncating one ends the run with a message).
class MappedFile {
 public:
  MappedFile() = default;
  // Maps the first size bytes of the open descriptor; nullopt when the system cannot.
  static std::optional<MappedFile> map(int fd, size_t size);
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& o) noexcept;
  MappedFile& operator=(MappedFile&& o) noexcept;
  ~MappedFile();
  std::string_view bytes() const { return {static_cast<const char*>(region_), size_}; }

 private:
  MappedFile(void* region, size_t size) : region_(region), size_(size) {}
  void* region_ = nullptr;
  size_t size_ = 0;
};

// An exclusive lock on a folder, held on the folder's own descriptor: nothing is
// written for it, and the system lets it go when the process ends, however it ends.
class FolderLock {
 public:
  // Tries until `wait` has passed; nothing when another holder kept the lock that
  // long. A folder that cannot be opened is a std::system_error.
  static std::optional<FolderLock> take(const std::string& folder, std::chrono::milliseconds wait);
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  FolderLock(FolderLock&& o) noexcept;
  FolderLock& operator=(FolderLock&& o) noexcept;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// SIGINT and SIGTERM: from here on the first one is noted, for the program to stop
// at its next safe point, and a second one ends the process at once. Programs that
// are started get the default handling back.
void note_stop_signals();
// The first stop signal noted; 0 when none came.
int stop_signal();

// Prepares the heap for loading a large game: grows it once by a large padding
// marked for transparent huge pages and keeps it untrimmed, so that the many small
// objects of the index and the string tables cost a few page faults, not thousands.
void prepare_heap_for_game();

}  // namespace orvex::arch

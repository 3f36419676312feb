#pragma once
// Files: sizes and directories, whole-file loading (checked, timed, mapped when the
// system allows), the output file OutFile that gathers its writes and may replace
// its target whole, text channels, and the backups and uninstall lists that guard
// every write of an installation.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arch.h"
#include "util.h"

namespace orvex {

// ---- Files -----------------------------------------------------------------

// Size in bytes; 0 when absent or not examinable ("> 0" means "exists").
int64_t file_size(const std::string& path);
bool is_directory(const std::string& path);
// Whole file; prints its own messages and throws Failure on error.
std::string load_file(const std::string& path);

// Files that exist only in memory, as an installer script defines them (inlined
// files): load_file, file_size and the parsers read them by their name ("\\" read
// as "/", letter case ignored) before any file on disk.
void add_inlined_file(const std::string& name, std::string contents);
void remove_inlined_file(const std::string& name);
const std::string* find_inlined_file(const std::string& name);
void clear_inlined_files();
// Nothing, without a message, for a file that is absent or empty (file_size not
// above 0); otherwise load_file, the file looked up once.
std::optional<std::string> load_file_if_not_empty(const std::string& path);
constexpr int64_t max_file_size = 16777211;

// Read-only bytes shared by whoever keeps views into them (a string table's texts):
// a file mapped into memory, or a string moved in.
class SharedBytes {
 public:
  explicit SharedBytes(std::string bytes) : owned_(std::move(bytes)) {}
  explicit SharedBytes(arch::MappedFile mapped) : mapped_(std::move(mapped)), is_mapped_(true) {}
  std::string_view view() const { return is_mapped_ ? mapped_.bytes() : owned_; }

 private:
  std::string owned_;
  arch::MappedFile mapped_;
  bool is_mapped_ = false;
};
// load_file with its checks, messages and timing, the bytes mapped rather than copied
// when the system allows it.
std::shared_ptr<const SharedBytes> load_shared_file(const std::string& path);
// Creates the directory with permissions 0777; false when it cannot (it exists, say).
bool make_directory(const std::string& path);
// Creates the directory and every missing folder above it (0777); errors are left for
// the first use of the directory to find.
void make_directories(const std::string& path);
// Entry names in file-system order; empty when the directory cannot be opened.
std::vector<std::string> list_directory(const std::string& dir);
// (base, extension): the extension follows the last "." of the final component.
std::pair<std::string, std::string> split_resource_name(const std::string& s);
// The final path component ("/" or "\\" separated).
std::string base_name(const std::string& path);
// A resource name taken from a file or the command line that becomes a file of an
// output folder: one that could lead elsewhere (a folder, "..") is a Failure.
void check_resource_name(const std::string& name);
// One key for the spellings of a path: upper case, "\\" as "/", without "." components
// and doubled separators ("./override//X.itm" is "OVERRIDE/X.ITM").
std::string path_key(const std::string& path);

// The MD5 digest of bytes as 32 lower-case hexadecimal digits.
std::string md5_hex(std::string_view bytes);

// Whether a write backs the file up first (backup_file).
enum class Backup { Skip, First };

// An open output file. Writes are gathered in memory and handed to the system in
// pieces of at least spill_size bytes, so that an ordinary file costs one write.
class OutFile {
 public:
  static constexpr size_t spill_size = size_t{1} << 20;

  OutFile() = default;
  // Takes the stream over; it is made unbuffered, as the gathering is done here.
  explicit OutFile(std::FILE* f, std::string name);
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  OutFile(OutFile&& o) noexcept
      : file_(std::exchange(o.file_, nullptr)),
        name_(std::move(o.name_)),
        pending_(std::move(o.pending_)),
        temp_path_(std::exchange(o.temp_path_, {})),
        target_path_(std::move(o.target_path_)),
        pending_key_(std::move(o.pending_key_)) {}
  OutFile& operator=(OutFile&& o) noexcept;
  // Closes without reporting (an unfinished replacement is discarded); call close()
  // to learn of write errors.
  ~OutFile();
  void write(std::string_view bytes);
  // Hands the gathered bytes to the system; an error shows when the file is closed.
  void flush();
  // Flushes and closes; throws Failure when the data could not all be written.
  void close();
  // Hands the gathered bytes to the system and waits until they are on the disk.
  void sync();
  bool is_open() const { return file_ != nullptr; }
  const std::string& name() const { return name_; }

 private:
  friend OutFile open_for_replacing(const std::string& path, std::optional<unsigned> mode);
  friend OutFile open_for_installing(const std::string& path, Backup backup);
  // Writes the gathered bytes; false when the stream took them not all.
  bool write_pending();
  // A new file for the path, written beside its target (or, `waiting`, where pending
  // files wait) until it replaces the target.
  static OutFile replacing(const std::string& path, std::optional<unsigned> mode, bool waiting);
  // Leaves the written file where it is, as the path's pending file.
  void leave_pending();
  // Renames the written file over its target; a no-op for files written in place.
  void commit_replacement();
  void discard();
  std::FILE* file_ = nullptr;
  std::string name_;
  std::string pending_;      // written, not yet handed to the stream
  std::string temp_path_;    // the file being written, when it replaces target_path_
  std::string target_path_;  // resolved
  std::string pending_key_;  // a pending file's: it waits for its component's commit
};

// ---- Durability ------------------------------------------------------------------
// What survives a power cut is what was synced: a file's bytes by syncing the file, its
// name by syncing the folder that holds it. docs/install-safety.md gives the order.

// Syncs the file or folder at the resolved path; a path that is gone is left alone.
void sync_path(const std::string& native_path);
// Syncs the folder holding the resolved path (the entry a create, rename or delete
// made there).
void sync_folder_of(const std::string& native_path);
// The next make_writes_durable covers the file system of the folder holding the
// resolved path too.
void note_folder_to_sync(const std::string& native_path);
// Everything written so far reaches the disk: one syncfs for the game folder's file
// system and one for each other file system of a folder noted since the last time.
void make_writes_durable();
// Syncs each folder noted since the last time (their entries: names made, renamed
// or deleted there), not the files in them.
void sync_noted_folders();

// ---- Files waiting for their component -------------------------------------------
// While a component is installed (from set_backup_dir) each file it backs up and
// writes waits whole, as ".NAME.orvex-XXXXXX", in the component's backup folder (beside
// its target when that lies on another file system), until the component's backups
// and uninstall list are on the disk; then all of them are renamed into place at once.
// Reading the path meanwhile (load_file, file_size, list_directory) reads the pending
// file.

// Backs the file up when asked (backup_file), then opens it for writing as an
// installation writes: a backed-up file of an open component, or one already pending,
// becomes the path's pending file when closed; any other is replaced at once
// (open_for_replacing).
OutFile open_for_installing(const std::string& path, Backup backup);
// Removes the file as an installation does: a backed-up file of an open component,
// or one already pending, goes when the component's files go into place (reading or
// listing it meanwhile finds nothing); any other goes at once.
void remove_for_installing(const std::string& path, Backup backup);
// The file that holds the path's bytes now: its pending file, or the path itself (a
// pending removal's is "", which names no file).
std::string path_to_read(const std::string& path);
bool has_pending_files();
// Renames every pending file over its target, in the order they were first written.
// On a Failure the files not yet in place stay pending.
void put_pending_files_in_place();
// Deletes the pending files: the component is taken back before they were in place.
void discard_pending_files();
// Between set_backup_dir and clear_backup_dir.
bool component_open();
// The entries of the uninstall list of the component opened last by set_backup_dir,
// and of those the first ones whose files may have changed (their new files went into
// place): any later one is as it was, whatever its copy holds.
size_t listed_entries();
size_t placed_entries();

// The installer writes, backs up and deletes only inside the game folder (the
// current folder): a path that leads outside it, after "..", letter case and symbolic
// links, is a Failure "[PATH] is outside the game folder", unless writes outside are
// allowed (a mod the user trusts).
void check_inside_game_folder(const std::string& path);
void allow_writes_outside_game_folder(bool allowed);

// How a file is written; text mode is binary on this platform.
enum class FileMode { Binary, Text };
// Backs the file up when asked, makes an existing file writable, then opens it for
// writing (created or truncated). Throws Failure when it cannot be opened.
OutFile open_for_writing(Backup backup, const std::string& path, FileMode mode = FileMode::Binary);
// As open_for_writing without backup, but the data go to a new file beside it that
// replaces it when close() succeeds: a failed write leaves the old file whole, and
// views into the old file's mapped bytes stay valid while the new one is written.
// The new file gets `mode` when given, else the old file's mode with the owner's
// write permission, else (a new file) 0666 less the umask.
OutFile open_for_replacing(const std::string& path, std::optional<unsigned> mode = std::nullopt);
// Puts the file `source` in the place of `path` without writing its bytes again: a
// second name for it is made beside path and renamed over it, so that it needs no
// room on the disk, and `source` keeps its own name. False, with nothing changed,
// when the system cannot give the file a second name there (another file system).
bool replace_by_linking(const std::string& path, const std::string& source);
// The permission bits of a file; nothing when it cannot be examined.
std::optional<unsigned> file_mode(const std::string& path);
// Opens the file for appending, creating it with permissions 0666 (less the umask)
// when absent.
OutFile open_for_appending(const std::string& path);

// A destination for text output: the console by default, or an open file.
class TextChannel {
 public:
  TextChannel() = default;
  explicit TextChannel(OutFile file) : file_(std::move(file)) {}
  void write(std::string_view text);
  void print(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void flush();
  // Closes a file channel (the console stays); throws Failure when the file's data
  // could not all be written.
  void close();
  bool is_console() const { return !file_.is_open(); }

 private:
  OutFile file_;
};

// Writes a whole file without backup.
void write_file(const std::string& path, std::string_view bytes);
// Once per file (both spellings of a path count as one) since the last
// set_backup_dir: when a backup directory is set and the file exists, copies it
// there (a new file renamed into place), then records the path in the uninstall
// list. Fails when set_backup_dir could not open the list, so that no file is
// written that could not be taken off again.
void backup_file(const std::string& path);
// The backup copies of a component folder for the paths of its uninstall list, in
// list order: the first path with a given base name (upcase) has the copy
// DIR/BASE, any later one with that base name DIR/ + the path's key ("/" and "\\"
// written as "#", upper-cased), so that no copy overwrites another.
std::string backup_copy_name(const std::string& component_dir, const std::string& path,
                             bool first_with_base_name);
std::vector<std::string> backup_copy_names(const std::string& component_dir,
                                           const std::vector<std::string>& listed_paths);
// Starts component n's backup: DIR/n becomes the backup directory, with a fresh
// uninstall list DIR/n/UNINSTALL.n.
void set_backup_dir(const std::string& dir, int component);
// Makes dir the backup directory as it stands (no component folder, no list).
void set_backup_directory(const std::string& dir);
// Closes the uninstall list and forgets the backup directory.
void clear_backup_dir();
std::optional<std::string> backup_dir();

// Reads/writes exactly count bytes on a descriptor or throws Failure.
void read_exact(size_t count, int fd, char* buffer, const std::string& name);
void write_exact(size_t count, int fd, const char* buffer, const std::string& name);

}  // namespace orvex

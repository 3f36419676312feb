#pragma once
// Common services: version constants, output channels and the notes of readers, file
// loading, little-endian field access and the byte reader, backups and uninstall
// lists, command-line options, parsing contexts and text positions. Letter case is in
// latin1.h, the timing tree in stats.h.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "arch.h"
#include "latin1.h"
#include "stats.h"

namespace orvex {

// One object each for the whole program (inline variables), so that the version text
// stands once among the program's bytes in every build: the tests of setup copies
// make copies of other versions by changing it there.
inline constexpr char version_string[] = "139";
inline constexpr char version_name[] = "osx biff";

// ---- Errors ---------------------------------------------------------------

// A failure carrying its message text.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The distinct not-found failure that callers test for.
struct NotFound : Failure {
  using Failure::Failure;
};
// The parser's syntax-error signal; raised by report_error after its report.
struct ParseFailure : Failure {
  using Failure::Failure;
};

// ---- Small helpers ----------------------------------------------------------

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// A copyable owning box for recursive variants.
template <class T>
class Box {
 public:
  Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit by design
  Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;
  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }
  bool operator==(const Box& other) const { return *ptr_ == *other.ptr_; }

 private:
  std::unique_ptr<T> ptr_;
};

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ASCII character classes shared by the lexers.
inline bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// ---- Output ----------------------------------------------------------------

// Console, then the log when one is open (both flushed).
void log_and_print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The log when one is open; otherwise nothing.
void log_only(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The log when one is open; otherwise the console.
void log_or_print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Unformatted variants for text already built.
void log_and_print_text(std::string_view text);
void log_only_text(std::string_view text);
void log_or_print_text(std::string_view text);

// A message that a reader of a file met, for its caller to print, and where it goes:
// the console only, the console and the log, or the log when one is open and the
// console otherwise (log_and_print_text, log_or_print_text).
enum class Channel { Console, LogAndConsole, LogOrConsole };
struct Note {
  Channel channel = Channel::LogOrConsole;
  std::string text;
  bool operator==(const Note&) const = default;
};
// Prints the notes in order, each to its channel.
void print_notes(const std::vector<Note>& notes);

// Writes the whole text to the console (stdout). A console whose reader has gone
// (a closed pipe) ends the program quietly.
void console_write(std::string_view text);
// While muted, the messages for the console and the log go to the log only.
void mute_console(bool muted);
void console_flush();
// The same for the standard error stream.
void error_write(std::string_view text);
// Flushes the console, the error stream and the log.
void flush_all_output();
// One line from the console without its line end (read unbuffered, so the rest of
// the input stays for a program started next); end of input reads as "".
std::string read_console_line();
// The same, or nothing when the input has ended (a last line without its line end
// still counts). Bytes of the line past max_kept are read and dropped.
std::optional<std::string> find_console_line(size_t max_kept = SIZE_MAX);

// Opens (truncates) the debug log and writes its header with the command words.
void open_log(const std::string& name, const std::vector<std::string>& command_words);
bool log_is_open();
const std::string& log_file_name();
void close_log();
// The timing report (timings_text) written to the debug log, when one is open.
void print_timings_to_log(const std::string& title);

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
// The MD5 digest of bytes as 32 lower-case hexadecimal digits.
std::string md5_hex(std::string_view bytes);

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
        target_path_(std::move(o.target_path_)) {}
  OutFile& operator=(OutFile&& o) noexcept;
  // Closes without reporting (an unfinished replacement is discarded); call close()
  // to learn of write errors.
  ~OutFile();
  void write(std::string_view bytes);
  // Hands the gathered bytes to the system; an error shows when the file is closed.
  void flush();
  // Flushes and closes; throws Failure when the data could not all be written.
  void close();
  bool is_open() const { return file_ != nullptr; }
  const std::string& name() const { return name_; }

 private:
  friend OutFile open_for_replacing(const std::string& path);
  // Writes the gathered bytes; false when the stream took them not all.
  bool write_pending();
  // Renames the written file over its target; a no-op for files written in place.
  void commit_replacement();
  void discard();
  std::FILE* file_ = nullptr;
  std::string name_;
  std::string pending_;      // written, not yet handed to the stream
  std::string temp_path_;    // the file being written, when it replaces target_path_
  std::string target_path_;  // resolved
};

// Whether a write backs the file up first (backup_file).
enum class Backup { Skip, First };
// How a file is written; text mode is binary on this platform.
enum class FileMode { Binary, Text };
// Backs the file up when asked, makes an existing file writable, then opens it for
// writing (created or truncated). Throws Failure when it cannot be opened.
OutFile open_for_writing(Backup backup, const std::string& path, FileMode mode = FileMode::Binary);
// As open_for_writing without backup, but the data go to a new file beside it that
// replaces it when close() succeeds: a failed write leaves the old file whole, and
// views into the old file's mapped bytes stay valid while the new one is written.
OutFile open_for_replacing(const std::string& path);
// Opens the file for appending, creating it with permissions 0777 when absent.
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

// Shell commands queued for the end of the run.
std::vector<std::string>& exit_commands();

// ---- Command-line options --------------------------------------------------
// Options are recognised by their exact name; each kind takes its argument(s) in
// its own way. An action may reject its argument by throwing Failure(reason).

struct NoArgument {
  std::function<void()> set;
};
struct StringArgument {
  std::function<void(const std::string&)> set;
};
struct IntegerArgument {
  std::function<void(int32_t)> set;
};
// Takes every remaining argument, one call each; parsing ends after it.
struct RestArguments {
  std::function<void(const std::string&)> take;
};
using OptionAction = std::variant<NoArgument, StringArgument, IntegerArgument, RestArguments>;

struct CommandOption {
  std::string name;  // empty for a section heading of the listing
  OptionAction action;
  std::string help;
};

struct OptionsParsed {
  bool operator==(const OptionsParsed&) const = default;
};
struct HelpRequested {
  bool operator==(const HelpRequested&) const = default;
};
// The parser's message, already formatted as it is printed.
struct OptionError {
  std::string message;
  bool operator==(const OptionError&) const = default;
};
struct UnknownArgument {
  std::string argument;
  bool operator==(const UnknownArgument&) const = default;
};
using OptionOutcome = std::variant<OptionsParsed, HelpRequested, OptionError, UnknownArgument>;

// Parses args (the program's own path excluded) from left to right. `plain` receives
// every argument that does not start with "-" and returns false to reject it.
OptionOutcome parse_options(const std::vector<CommandOption>& options,
                            const std::vector<std::string>& args, const std::string& program,
                            const std::function<bool(const std::string&)>& plain);
// The listing rows: "  NAME HELP\n" per option, then the two help lines.
std::vector<std::string> usage_rows(const std::vector<CommandOption>& options);

// ---- Little-endian fields --------------------------------------------------
// Every access is checked; an access outside the byte string throws Failure.

int read_byte(std::string_view s, size_t off);
int signed_byte(int v);
int read_short(std::string_view s, size_t off);
int32_t read_int(std::string_view s, size_t off);
uint32_t read_uint(std::string_view s, size_t off);
std::string short_bytes(int v);
std::string int_bytes(int32_t v);
void write_byte(std::string& s, size_t off, int v);
void write_short(std::string& s, size_t off, int v);
void write_int(std::string& s, size_t off, int32_t v);
std::string pad_string(std::string_view s, size_t n);
void write_resref(std::string& s, size_t off, std::string_view name);
std::string read_cstring(std::string_view s, size_t off, size_t len);
// Checks that [off, off+len) lies inside a string of size `size`.
void check_range(size_t size, size_t off, size_t len);

// The reader of a file's bytes: the bytes, the offset reached and the file's name.
// Every read is checked, and one outside the bytes fails naming the file. Reads move
// the offset past what they read.
class ByteReader {
 public:
  ByteReader(std::string_view bytes, std::string name) : bytes_(bytes), name_(std::move(name)) {}
  std::string_view bytes() const { return bytes_; }
  const std::string& name() const { return name_; }
  size_t size() const { return bytes_.size(); }
  size_t offset() const { return offset_; }
  // Moves to the offset; reads from there fail when it is outside the bytes.
  void seek(size_t offset) { offset_ = offset; }
  // Fails unless the `length` bytes at `offset` lie inside the bytes.
  void require(size_t offset, size_t length) const;
  int read_byte();
  int read_short();
  int32_t read_int();
  uint32_t read_uint();
  // `length` bytes, cut before the first zero byte.
  std::string read_cstring(size_t length);
  std::string_view read_view(size_t length);

 private:
  // The view of the next `length` bytes, checked, and the offset moved past them.
  std::string_view take(size_t length);
  std::string_view bytes_;
  std::string name_;
  size_t offset_ = 0;
};

// ---- Parsing contexts and positions ----------------------------------------
// Each lexer keeps its own position in its text and hands it to the reports. The
// stack of parsing contexts keeps what the report text needs besides: the file, or
// the description of a text found inside another one, where that text begins, and
// where a failed parse of it stopped.

// Where a lexer is in its text: the line, the column after the last token read, that
// token's width and its text (the "near text" of reports, a view into the text read).
struct TextPosition {
  int line = 1;
  int column = 0;
  int delta = 0;
  std::string_view lexeme;

  // Past a token that lies on one line.
  void step_over(std::string_view token) {
    column += static_cast<int>(token.size());
    delta = static_cast<int>(token.size());
    lexeme = token;
  }
  // Past a token that may hold line feeds (quoted text): each starts a new line.
  void step_over_lines(std::string_view token);
  // Past a line feed: the next line, column 1.
  void next_line() {
    ++line;
    column = 1;
    delta = 0;
  }
  // Past a tab: the next multiple of 8.
  void next_tab_stop() { column = column - column % 8 + 8; }
};

// A position kept after the text it was read from may be gone.
struct StoppedPosition {
  int line = 1;
  int column = 0;
  int delta = 0;
  std::string lexeme;
};

struct ParsingContext {
  std::string file;      // the file, or the description of a text found inside one
  bool warning = false;  // reports are warnings: the text was found inside another
  // Where the text begins: line 1, column 0 for a whole file.
  int first_line = 1;
  int first_column = 0;
  // Where reading stopped when a parse of the text failed (note_stopped_at).
  std::optional<StoppedPosition> stopped;
};

void push_context(const std::string& file);
void pop_context();
// The context of a file for the lifetime of the object.
class ContextScope {
 public:
  explicit ContextScope(const std::string& file) { push_context(file); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
  ~ContextScope() { pop_context(); }
};
// The innermost context; prints and throws Failure when there is none.
ParsingContext& current_context();
size_t context_depth();
// Pushes a context for a text found inside the current one, at the token the outer
// lexer read last (`outer`); its reports are warnings.
void push_inner_context(const std::string& name, const TextPosition& outer);
void reset_contexts();
// The position a lexer starts at: the beginning of the current context's text (line
// 1, column 0 without a context).
TextPosition start_position();
// Records in the current context where a parse that is failing stopped, for the
// report of the failed file (report_parse_file_failure).
void note_stopped_at(const TextPosition& position);
// Runs parse(); a failure leaving it first records position() as where it stopped.
template <class F, class P>
auto noting_where_it_stops(F&& parse, P&& position) -> decltype(parse());

// Prints the positional report (the current context's file) and throws
// ParseFailure(message).
[[noreturn]] void report_error(const std::string& kind, const std::string& message,
                               const TextPosition& at);
[[noreturn]] void lex_error(const std::string& message, const TextPosition& at);
[[noreturn]] void parse_error(const std::string& message, const TextPosition& at);
// Integer syntax of the option parser: sign, decimal, 0x/0o/0b prefixes.
std::optional<int32_t> parse_integer(std::string_view s);
// parse_integer, or the parse error "Not An Integer" at the position.
int32_t integer_or_parse_error(std::string_view s, const TextPosition& at);

// Loads the file, pushes a context, runs parse(text) timed under label, pops.
template <class F>
auto parse_file(const std::string& file, const std::string& label, F&& parse)
    -> decltype(parse(std::string_view{}));
// Reports a failed parse of file and drops the contexts above `depth` (the parse's
// own and any that the failure left behind).
void report_parse_file_failure(const std::string& file, const std::string& message,
                               size_t depth);

// ---- Template definitions ---------------------------------------------------

template <class F, class P>
auto noting_where_it_stops(F&& parse, P&& position) -> decltype(parse()) {
  try {
    return parse();
  } catch (...) {
    note_stopped_at(position());
    throw;
  }
}

std::string read_text_for_parse(const std::string& file);
void report_parsed(const std::string& file);

template <class F>
auto parse_file(const std::string& file, const std::string& label, F&& parse)
    -> decltype(parse(std::string_view{})) {
  std::string text = read_text_for_parse(file);
  size_t depth = context_depth();
  push_context(file);
  try {
    auto result = time_section(label, [&] { return parse(std::string_view(text)); });
    pop_context();
    report_parsed(file);
    return result;
  } catch (const std::exception& e) {
    report_parse_file_failure(file, e.what(), depth);
    throw;
  }
}

}  // namespace orvex

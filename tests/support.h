#pragma once
// Test support: temporary folders and running the built orvex as its users do.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvex::test {

// A fresh folder under the system's temporary directory, removed with its contents
// when the object goes.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string file(const std::string& relative) const;
  // Writes bytes to a file of the folder, creating the folders above it.
  void write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  void make_dir(const std::string& relative) const;
  // Names of the folder's entries (relative), sorted; "." and ".." left out.
  std::vector<std::string> list(const std::string& relative = ".") const;

 private:
  std::string path_;
};

// Makes dir the working directory for as long as the object lives (for code that
// works relative to the game folder, as the installer does).
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir);
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;
  ~InDirectory();

 private:
  std::string old_;
};

// The environment of a run: TERM=xterm (the listing never pauses) and the caller's
// PATH, nothing else. Change or erase entries as a test needs.
std::map<std::string, std::string> default_environment();

struct RunOptions {
  std::vector<std::string> args;
  std::map<std::string, std::string> env = default_environment();
  std::string stdin_text;
  // When set, the program runs under this name: a link of that name to the built
  // binary is made in the folder and argv[0] is exactly this text.
  std::optional<std::string> program_name;
  // When set, this file of the folder (relative to cwd) is run in place of the built
  // binary, and argv[0] is exactly this text.
  std::optional<std::string> program_file;
  // Folder of the run, relative to the temporary folder ("." by default).
  std::string cwd = ".";
  int timeout_seconds = 60;
};

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status (128 + signal when killed)
};

// What a run starts: the program file, its argument words (argv[0] first) and its
// environment entries. A program_name makes its link in the folder here.
struct Invocation {
  std::string program;
  std::vector<std::string> words;
  std::vector<std::string> env;
};
Invocation invocation_of(const TempDir& dir, const RunOptions& options);
// The texts as the null-terminated array of pointers that exec takes.
std::vector<char*> c_strings(std::vector<std::string>& texts);

// Runs the built orvex (ORVEX_BINARY) in dir with the given arguments.
RunResult run_orvex(const TempDir& dir, const RunOptions& options);
RunResult run_orvex(const TempDir& dir, const std::vector<std::string>& args);

// The built orvex binary.
std::string orvex_binary();

}  // namespace orvex::test

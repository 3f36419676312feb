/*
 * Gives a test a private folder and runs a program in it as a child process, returning what it
 * printed and how it ended. run_orvex turns the options into a program path, words and environment
 * through invocation_of, joins the child's three standard streams to pipes, and leaves exchange to
 * move the data until both output pipes close, the time runs out or poll fails. The child is
 * waited for after that, so a full output pipe cannot hold up its exit. The two folder classes
 * undo their work in destructors, which pass an error_code so that a failed clean-up does not
 * throw.
 */
#include "support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvex::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "orvex-test-XXXXXX").string();
  // mkdtemp overwrites the six X's in the buffer and creates the folder, so tmpl holds the real
  // path only after this call.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& relative) const { return path_ + "/" + relative; }

void TempDir::write(const std::string& relative, const std::string& bytes) const {
  fs::path p = file(relative);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string TempDir::read(const std::string& relative) const {
  std::ifstream in(file(relative), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file(relative));
  std::ostringstream s;
  // For an empty file this inserts nothing and sets failbit on s, but str() still gives an empty
  // string, so an empty file is no error.
  s << in.rdbuf();
  return s.str();
}

bool TempDir::exists(const std::string& relative) const {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as existing.
  // An error gives an unknown status, which reads as false.
  return fs::exists(fs::symlink_status(file(relative), ec));
}

void TempDir::make_dir(const std::string& relative) const {
  fs::create_directories(file(relative));
}

std::vector<std::string> TempDir::list(const std::string& relative) const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(file(relative)))
    names.push_back(e.path().filename().string());
  // directory_iterator promises no order; sorting lets a test compare the whole list.
  std::sort(names.begin(), names.end());
  return names;
}

// The old folder is saved before the change. If the change throws, the destructor does not run and
// the working directory is as it was. The setting belongs to the whole process, so nested objects
// must go in reverse order of creation.
InDirectory::InDirectory(const std::string& dir) : old_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

InDirectory::~InDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(old_, ignored);
}

std::map<std::string, std::string> default_environment() {
  std::map<std::string, std::string> env{{"TERM", "xterm"}};
  if (const char* path = std::getenv("PATH")) env["PATH"] = path;
  return env;
}

std::string orvex_binary() { return ORVEX_BINARY; }

namespace {

struct Pipe {
  // -1 marks an end as closed; exchange tests for it to decide what is still polled.
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    // Close-on-exec keeps the test's own pipe ends out of the child. Without it the child would
    // hold a write end of its own stdin and never see end of file there. The copies that dup2
    // makes on 0, 1 and 2 do not carry the flag and stay open.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read_end = fds[0];
    write_end = fds[1];
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_read();
    close_write();
  }
  // Resetting to -1 makes a second call do nothing, so the destructor cannot close a descriptor
  // number that has since been reused.
  void close_read() {
    if (read_end >= 0) ::close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
};

// Feeds stdin and collects stdout and stderr together, so that neither pipe fills
// up while the other is waited on.
void exchange(Pipe& in, Pipe& out, Pipe& err, const std::string& input, RunResult& result,
              pid_t pid, int timeout_seconds) {
  size_t written = 0;
  // With no input the child sees end of file at its first read.
  if (input.empty()) in.close_write();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  // Stdin is left out of the condition: a child that closes both outputs without reading all its
  // input ends the loop.
  while (out.read_end >= 0 || err.read_end >= 0) {
    // Rebuilt on each round, because ends drop out as they close.
    std::vector<pollfd> fds;
    if (in.write_end >= 0) fds.push_back({in.write_end, POLLOUT, 0});
    if (out.read_end >= 0) fds.push_back({out.read_end, POLLIN, 0});
    if (err.read_end >= 0) fds.push_back({err.read_end, POLLIN, 0});
    // Measured against the fixed deadline, so the limit covers the whole exchange and not each
    // wait: after 59 of 60 seconds, poll may wait 1000 ms at most.
    int remaining = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         deadline - std::chrono::steady_clock::now())
                                         .count());
    if (remaining <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    // After a timeout or an interrupted call revents stays 0 in each entry, so the loop below does
    // nothing and the next round checks the deadline again.
    if (::poll(fds.data(), fds.size(), remaining) < 0 && errno != EINTR) break;
    for (const auto& p : fds) {
      // POLLHUP and POLLERR arrive without being asked for. They count as ready too, so that the
      // read or write below meets the end or the error and closes the pipe.
      if (!p.revents) continue;
      if (p.fd == in.write_end) {
        ssize_t n = ::write(in.write_end, input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        // A failed write, such as EPIPE from a child that has closed its stdin, ends the feeding
        // but not the collecting of output. This relies on run_orvex ignoring SIGPIPE.
        if (n < 0 || written == input.size()) in.close_write();
        continue;
      }
      char buf[65536];
      ssize_t n = ::read(p.fd, buf, sizeof buf);
      bool is_out = p.fd == out.read_end;
      // A read of 0 means that no process holds the write end any more; an error closes the pipe
      // in the same way.
      if (n <= 0) {
        (is_out ? out : err).close_read();
        continue;
      }
      (is_out ? result.out : result.err).append(buf, static_cast<size_t>(n));
    }
  }
}

}  // namespace

// Both names may be set: program_file is applied second and decides the program and argv[0],
// though the link for program_name is still made.
Invocation invocation_of(const TempDir& dir, const RunOptions& options) {
  Invocation run{orvex_binary(), {orvex_binary()}, {}};
  if (options.program_name) {
    std::string link = dir.file(options.cwd + "/" + *options.program_name);
    std::error_code ec;
    // create_symlink fails if the name exists, so a link from an earlier run in the same folder is
    // removed first. A missing one is no error.
    fs::remove(link, ec);
    fs::create_symlink(run.program, link);
    run.program = link;
    run.words[0] = *options.program_name;
  }
  if (options.program_file) {
    run.program = dir.file(options.cwd + "/" + *options.program_file);
    run.words[0] = *options.program_file;
  }
  run.words.insert(run.words.end(), options.args.begin(), options.args.end());
  for (const auto& [k, v] : options.env) run.env.push_back(k + "=" + v);
  return run;
}

// The pointers lead into the caller's strings, so texts must outlive the result and stay unchanged
// while it is in use.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

RunResult run_orvex(const TempDir& dir, const RunOptions& options) {
  Invocation run = invocation_of(dir, options);
  std::vector<char*> argv = c_strings(run.words);
  std::vector<char*> envp = c_strings(run.env);
  const std::string& program = run.program;

  Pipe in, out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read_end, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write_end, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write_end, 2);
  std::string cwd = dir.file(options.cwd);
  // The folder change happens in the child before the program is started, so a relative program
  // path would be looked up from cwd. The test's own working directory is untouched.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, hence strerror(rc) and not errno.
  if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  // The child has its own copies by now. If the write ends stayed open here, the reads in exchange
  // would never reach end of file and each run would last until its deadline.
  in.close_read();
  out.close_write();
  err.close_write();

  RunResult result;
  // A child that stops reading its input must not kill the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  exchange(in, out, err, options.stdin_text, result, pid, options.timeout_seconds);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Exactly one of these two applies to a child that has ended. One killed at the deadline by
  // SIGKILL (9) gives 128 + 9 = 137.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
  return result;
}

RunResult run_orvex(const TempDir& dir, const std::vector<std::string>& args) {
  RunOptions options;
  options.args = args;
  return run_orvex(dir, options);
}

}  // namespace orvex::test

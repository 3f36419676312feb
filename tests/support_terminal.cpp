/*
 * Opens a pseudo-terminal, types the whole input into it, and starts the program with its streams
 * on the terminal side while the test holds the master side. A loop then collects the output until
 * the program exits or runs out of time. The terminal must be set to plain mode before anything is
 * typed, since echo happens when input arrives. What is still unread on the terminal side at the
 * end tells how much input the program left.
 */
#include "support_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace orvex::test {

namespace {

// Owns one file descriptor and closes it on every way out, including exceptions. It cannot be
// copied, as two owners would close the same number twice; a negative value means there is nothing
// to close.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Whatever can be read from fd now, without waiting.
std::string read_available(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // A timeout of 0 makes poll only look. Asking first matters because the descriptors are
    // blocking, and a read without data would hang the test.
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// The terminal passes bytes through as written: no echo of what was typed and no
// CR before each line end of the output. Input stays line by line.
void make_plain(int terminal) {
  termios modes{};
  if (::tcgetattr(terminal, &modes) != 0) throw std::runtime_error("tcgetattr failed");
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  if (::tcsetattr(terminal, TCSANOW, &modes) != 0) throw std::runtime_error("tcsetattr failed");
}

}  // namespace

// A system that offers no pseudo-terminal gives an empty result, so the caller can skip; failures
// after that point throw.
std::optional<TerminalRun> run_orvex_on_terminal(const TempDir& dir, const RunOptions& options,
                                                 const std::string& typed,
                                                 bool output_on_terminal) {
  // O_NOCTTY keeps the terminal from becoming the test process's own controlling terminal.
  // O_CLOEXEC keeps the originals out of the program, which gets just the copies made by the dup2
  // actions below.
  Descriptor master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
    return std::nullopt;
  const char* name = ::ptsname(master.get());
  if (!name) return std::nullopt;
  Descriptor terminal(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (terminal.get() < 0) return std::nullopt;
  make_plain(terminal.get());
  if (::write(master.get(), typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
    throw std::runtime_error("cannot type into the terminal");

  Invocation run = invocation_of(dir, options);
  std::vector<char*> argv = c_strings(run.words);
  std::vector<char*> envp = c_strings(run.env);

  int out_pipe[2];
  // The pipe is made in both cases; when the output goes to the terminal nothing writes to it, and
  // the result's out stays empty.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  Descriptor out_read(out_pipe[0]);
  Descriptor out_write(out_pipe[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, terminal.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, output_on_terminal ? terminal.get() : out_write.get(),
                                   1);
  posix_spawn_file_actions_adddup2(&actions, terminal.get(), 2);
  std::string cwd = dir.file(options.cwd);
  // The directory changes in the started program alone; the test process stays where it is.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, run.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + run.program);

  // Both outputs are drained while the program runs, so that neither fills up.
  TerminalRun result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  int status = 0;
  // The loop ends on the program's exit and not on end of file, because this process keeps its own
  // copies of the terminal and of the pipe's write end open.
  for (;;) {
    result.terminal += read_available(master.get());
    result.out += read_available(out_read.get());
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    // A program past its deadline is killed and then waited for, which leaves no zombie and gives
    // status 128 + 9 = 137.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    pollfd waiting[2] = {{master.get(), POLLIN, 0}, {out_read.get(), POLLIN, 0}};
    ::poll(waiting, 2, 20);
  }
  // Read once more, for output written between the last read and the exit.
  result.terminal += read_available(master.get());
  result.out += read_available(out_read.get());
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
  // If three lines were typed and the program read one, two line ends remain here. A last line
  // without a line end is not counted, since the terminal hands over whole lines.
  std::string left = read_available(terminal.get());
  result.lines_left = static_cast<int>(std::count(left.begin(), left.end(), '\n'));
  return result;
}

}  // namespace orvex::test

#include "util_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "arch.h"
#include "stats.h"

namespace orvex {

namespace {

struct OutputState {
  std::FILE* log = nullptr;
  std::string log_name;
  bool console_muted = false;
};
OutputState& output() {
  static OutputState s;
  return s;
}

void log_write(std::string_view text) {
  auto& o = output();
  if (!o.log) return;
  std::fwrite(text.data(), 1, text.size(), o.log);
  std::fflush(o.log);
}

}  // namespace

namespace {

// The reader of our output has gone away: nothing more can be shown, so the run
// ends without a word (SIGPIPE is ignored, the write reports EPIPE instead). Files
// still open are flushed and closed on the way out.
[[noreturn]] void end_on_closed_pipe() {
  close_log();
  std::exit(0);
}

void stream_write(std::FILE* stream, std::string_view text) {
  if (text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() && errno == EPIPE)
    end_on_closed_pipe();
}

void stream_flush(std::FILE* stream) {
  if (std::fflush(stream) != 0 && errno == EPIPE) end_on_closed_pipe();
}

}  // namespace

void console_write(std::string_view text) { stream_write(stdout, text); }

void console_flush() { stream_flush(stdout); }

void error_write(std::string_view text) {
  stream_write(stderr, text);
  stream_flush(stderr);
}

void flush_all_output() {
  console_flush();
  stream_flush(stderr);
  if (output().log) std::fflush(output().log);
}

// Byte by byte from the descriptor, with no buffer: what follows the line stays in
// the input for a program this one starts next (the argument prompt runs the
// program again with the rest of the input).
std::optional<std::string> find_console_line(size_t max_kept) {
  std::string line;
  bool read_any = false;
  for (;;) {
    char c = 0;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    // A stop signal ends the input: the question gets the answer of its end.
    if (n < 0 && errno == EINTR && arch::stop_signal() == 0) continue;
    if (n <= 0) break;
    read_any = true;
    if (c == '\n') break;
    if (line.size() < max_kept) line += c;
  }
  if (!read_any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string read_console_line() { return find_console_line().value_or(""); }

bool wait_for_enter_wanted(int prompt_fd, EnterWait wait) {
  if (!::isatty(STDIN_FILENO) || !::isatty(prompt_fd)) return false;
  if (wait == EnterWait::always) return true;
  const char* term = std::getenv("TERM");
  return !(term && std::string_view(term).starts_with("xterm"));
}

void log_and_print_text(std::string_view text) {
  if (!output().console_muted) {
    console_write(text);
    console_flush();
  }
  log_write(text);
}

void mute_console(bool muted) { output().console_muted = muted; }

void log_only_text(std::string_view text) { log_write(text); }

void log_or_print_text(std::string_view text) {
  if (output().log) {
    log_write(text);
  } else {
    console_write(text);
    console_flush();
  }
}

void print_notes(const std::vector<Note>& notes) {
  for (const Note& note : notes) {
    switch (note.channel) {
      case Channel::Console:
        console_write(note.text);
        break;
      case Channel::LogAndConsole:
        log_and_print_text(note.text);
        break;
      case Channel::LogOrConsole:
        log_or_print_text(note.text);
        break;
    }
  }
}

void log_and_print(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = vformat(fmt, args);
  va_end(args);
  log_and_print_text(s);
}

void log_only(const char* fmt, ...) {
  if (!output().log) return;
  va_list args;
  va_start(args, fmt);
  std::string s = vformat(fmt, args);
  va_end(args);
  log_only_text(s);
}

void log_or_print(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = vformat(fmt, args);
  va_end(args);
  log_or_print_text(s);
}

void open_log(const std::string& name, const std::vector<std::string>& command_words) {
  std::string native = arch::resolve_path(name);
  auto before = arch::parent_state(native);
  std::FILE* f = std::fopen(native.c_str(), "w");
  if (f) arch::note_created(native, before);
  if (!f) {
    console_write(
        format("WARNING: unable to open log file [%s]: %s", name.c_str(), std::strerror(errno)));
    console_flush();
    return;
  }
  close_log();
  output().log = f;
  output().log_name = name;
  std::string header = format("Orvex v %s Log\n\n", version_string);
  for (const auto& w : command_words) header += " " + w;
  header += "\n";
  log_write(header);
}

bool log_is_open() { return output().log != nullptr; }
const std::string& log_file_name() { return output().log_name; }

void close_log() {
  auto& o = output();
  if (o.log) std::fclose(o.log);
  o.log = nullptr;
}

void print_timings_to_log(const std::string& title) {
  if (log_is_open()) log_only_text(timings_text(title));
}

}  // namespace orvex

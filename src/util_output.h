#pragma once
// The output channels: console and log, log only, log or console; the notes that
// readers of files leave for their callers to print; the console itself and the
// debug log.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util.h"

namespace orvex {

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
// Whether to wait for ENTER after a prompt written to the descriptor prompt_fd: only
// when a person at a terminal can answer, that is when standard input and the
// prompt's stream are both terminals (a pipe, a file of answers or a closed input
// never waits). A wait that only pages text is also left out under the terminals
// that keep what scrolls by: TERM "xterm" and its variants ("xterm-256color").
enum class EnterWait { always, unless_scrolling_terminal };
bool wait_for_enter_wanted(int prompt_fd, EnterWait wait);

// Opens (truncates) the debug log and writes its header with the command words.
void open_log(const std::string& name, const std::vector<std::string>& command_words);
bool log_is_open();
const std::string& log_file_name();
void close_log();
// The timing report (timings_text) written to the debug log, when one is open.
void print_timings_to_log(const std::string& title);

}  // namespace orvex

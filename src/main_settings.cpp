/*
 * Holds the run's shared state in function-local statics, built on first use and handed out by
 * reference.
 */
#include "main_settings.h"

#include "util_files.h"

namespace orvex {

namespace {

struct CommandLine {
  std::string program = "(?)";
  std::vector<std::string> words;
};

bool& run_failed_flag() {
  static bool failed = false;
  return failed;
}

CommandLine& command_line() {
  static CommandLine line;
  return line;
}

}  // namespace

RunSettings& settings() {
  static RunSettings s;
  return s;
}

TextChannel& text_output() {
  static TextChannel channel;
  return channel;
}

const std::string& program_path() { return command_line().program; }
const std::vector<std::string>& command_words() { return command_line().words; }

void set_command_line(std::vector<std::string> words) {
  CommandLine& line = command_line();
  line.words = std::move(words);
  // An empty list leaves the program path unchanged, "(?)" if none was set before; {"a", "-x"}
  // makes it "a".
  if (!line.words.empty()) line.program = line.words.front();
}

// Nothing clears the flag, so one failure lasts until the run ends.
void mark_run_failed() { run_failed_flag() = true; }
bool run_marked_failed() { return run_failed_flag(); }

}  // namespace orvex

#pragma once
// Test support: running the built orvex on a pseudo-terminal, as a person at a
// console runs it.

#include <optional>
#include <string>

#include "support.h"

namespace orvex::test {

struct TerminalRun {
  std::string terminal;  // what the program wrote to the terminal
  std::string out;       // its standard output, when that is not the terminal
  int status = -1;
  int lines_left = 0;  // lines of what was typed that the program did not read
};

// Runs the built orvex (or options.program_file) in dir with its standard input and
// error stream on a new pseudo-terminal, and its standard output too when
// output_on_terminal; typed is in the terminal's input before it starts. Nothing
// when the system offers no pseudo-terminal.
std::optional<TerminalRun> run_orvex_on_terminal(const TempDir& dir, const RunOptions& options,
                                                 const std::string& typed, bool output_on_terminal);

}  // namespace orvex::test

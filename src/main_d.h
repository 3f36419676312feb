#pragma once
// Driver steps for D files, and the services of theirs that the installer receives.

#include <string>

#include "var.h"

namespace orvex {

// Step 20: the dialogue compiler, and the string forms read while D and TRA files are
// parsed, may use the game from now on.
void link_game_for_d_files();

// Step 25: every D file, in list order, through handle_d_file; then the compiler loses
// its access to the game and emit_parsed_d_files writes the dialogues into output_dir.
void compile_d_files();

// Parses a D file (its text with the installer's variables substituted when asked) and
// queues it for the dialogue compiler.
void handle_d_file(const std::string& path, SourceVariables variables = SourceVariables::AsWritten);
// Runs the dialogue compiler over the queued D files and saves the dialogues in dir.
void emit_parsed_d_files(const std::string& dir);

}  // namespace orvex

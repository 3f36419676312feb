#pragma once
// Driver steps for D files; the services handle_d_file and emit_parsed_d_files are
// declared in main.h.

namespace orvex {

// Step 20: the dialogue compiler, and the string forms read while D and TRA files are
// parsed, may use the game from now on.
void link_game_for_d_files();

// Step 25: every D file, in list order, through handle_d_file; then the compiler loses
// its access to the game and emit_parsed_d_files writes the dialogues into output_dir.
void compile_d_files();

}  // namespace orvex

#pragma once
// The driver's D-file steps: parsing D files into the dialogue compiler's queue and
// saving the compiled dialogues.

#include <string>
#include <vector>

#include "load.h"

namespace orvex {

// Step 20: the dialogue compiler (and the string forms read while parsing) may use
// the game from now on.
void link_game_for_d_files(Game& game);

// Prints "Parsing #1 %s\n", parses the D file, queues its actions in front of the
// compiler's queue, prints "Parsing #2 %s\n". On any error the compiler is reset and
// the error re-raised.
void handle_d_file(const std::string& path);

// When D files were parsed: runs the compiler, saves every dialogue to
// OUT/NAME.DLG and resets the compiler. Errors print
// "ERROR: problem processing D files: %s\n" and are re-raised.
void emit_parsed_d_files(Game& game, const std::string& output_dir);

// Step 25: every D file in list order through handle_d_file, then the compiler loses
// its access to the game and emit_parsed_d_files writes into output_dir.
void compile_d_files(Game& game, const std::vector<std::string>& d_files,
                     const std::string& output_dir);

}  // namespace orvex

#pragma once
// Test support for the script compiler and the text languages.

#include <string>
#include <string_view>
#include <vector>

#include "bcs.h"
#include "load.h"
#include "tlk.h"

namespace orvex::test {

// Makes the_game() a game without archives whose resources (the IDS files) are read
// from dir; clears the IDS cache, the BAF string hooks and the parsing contexts.
void use_folder_game(const std::string& dir);
// Clears what use_folder_game set up.
void drop_folder_game();

// Gives the game a male string table of the texts (indexed, as a loaded game's is)
// and has new strings follow them.
void use_strings(Game& game, const std::vector<std::string>& texts);

// The BAF text compiled against the_game(), under a parsing context of the name.
Script compile_baf(const std::string& name, std::string_view text);
// The script's BCS text as the_game() writes it.
std::string bcs_text(const Script& script);

// Writes a game folder for whole-program runs: the fixture IDS files in an archive
// (OBJECT.IDS scrambled, as games ship it) and a table of three strings, "<NO TEXT>",
// "Welcome, traveller." and "Hello".
void write_script_game(const std::string& dir);
// The string table in a file.
TlkTable read_table_file(const std::string& path);

}  // namespace orvex::test

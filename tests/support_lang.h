#pragma once
// Test support for the script compiler and the text languages.

#include <string>

#include "tlk.h"

namespace orvex::test {

// Makes the_game() a game without archives whose resources (the IDS files) are read
// from dir; clears the IDS cache, the BAF string hooks and the parsing contexts.
void use_folder_game(const std::string& dir);
// Clears what use_folder_game set up.
void drop_folder_game();

// Writes a game folder for whole-program runs: the fixture IDS files in an archive
// (OBJECT.IDS scrambled, as games ship it) and a table of three strings, "<NO TEXT>",
// "Welcome, traveller." and "Hello".
void write_script_game(const std::string& dir);
// The string table in a file.
TlkTable read_table_file(const std::string& path);

}  // namespace orvex::test

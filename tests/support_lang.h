#pragma once
// Test support for the script compiler and the text languages.

#include <string>

namespace orvex::test {

// Makes the_game() a game without archives whose resources (the IDS files) are read
// from dir; clears the IDS cache, the BAF string hooks and the parsing contexts.
void use_folder_game(const std::string& dir);
// Clears what use_folder_game set up.
void drop_folder_game();

}  // namespace orvex::test

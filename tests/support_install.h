#pragma once
// Test support for installer runs: a game folder with scripts and strings, fixture
// mods whose components compile scripts and dialogues, and whole-folder snapshots to
// compare game folders byte for byte.

#include <map>
#include <string>
#include <vector>

#include "support.h"

namespace orvex::test {

// Every regular file below dir (symbolic links left out), by its path relative to
// dir, with its bytes; the paths that start with one of the prefixes left out.
using FolderFiles = std::map<std::string, std::string>;
FolderFiles folder_files(const std::string& dir, const std::vector<std::string>& left_out = {});
// How actual differs from expected, a line per file ("" when they are equal):
// missing and unexpected files, and for a changed file both contents.
std::string folder_difference(const FolderFiles& expected, const FolderFiles& actual);

// The game of the installer tests: the script game of write_script_game (its table
// holds "<NO TEXT>", "Welcome, traveller." and "Hello") with the game script
// override/guard.bcs (game_guard_bcs).
void write_install_game(const TempDir& dir);
extern const char* const game_guard_bcs;

// Mod A (a.tp2, backup a/backup, language English from a/english): component 0
// "Guard" compiles a/guard.baf into override/guard.bcs with the new string "Halt!"
// (guard_bcs(3) in the fixture game); component 1 "Talk" compiles the D files of a/dlg into
// override/TALK.DLG and makes the folder a/made; component 2 "Notes" prints, tests
// a file and queues an exit command.
void write_mod_a(const TempDir& dir);
// Mod B (b.tp2, backup b/backup, no language): component 0 "B guard" compiles
// b/guard.baf over override/guard.bcs (guard_bcs(2): "Hello"); with a requirement it
// needs component 0 of mod A.
void write_mod_b(const TempDir& dir, bool requires_a_guard);
// The dialogue of a/dlg/talk.d as orvex compiles it on its own (--out) in the game.
std::string a_talk_dlg();
// The compiled form of IF True() THEN RESPONSE #100 DisplayString(Myself,N) END.
std::string guard_bcs(int strref);

// The text of Orvex.log with these entry lines after its three headings.
std::string log_with(const std::string& entry_lines);

// Runs the setup program of a mod (setup-NAME.exe) in the folder with the answers as
// its standard input.
RunResult run_setup(const TempDir& dir, const std::string& mod, const std::string& answers,
                    std::vector<std::string> args = {});

}  // namespace orvex::test

#pragma once
// The whole early mods beside the source tree (../shared/mods) and the stub game they
// are installed onto: a game of the second kind with its expansion whose archives hold
// a valid stub of every game resource that a mod reads. Tests that use them skip when
// the folder is absent.

#include <filesystem>
#include <map>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "dparser_d.h"

namespace orvex::test {

// ../shared/mods, beside the corpus folder.
std::filesystem::path mods_dir();

// One mod: its folder below mods_dir() (copied whole into the game folder) and its
// TP2, relative to that folder.
struct Mod {
  std::string name;
  std::filesystem::path root;
  std::string tp2;
};
// Every mod of mods_dir(), by name; none when the folder is absent.
std::vector<Mod> find_mods();

// The game resources (NAME.EXT, upper case) that the mod's TP2 and the D files it
// compiles read, and per dialogue the number of states they name.
struct ModReads {
  // The TP2's backup folder: the copies of the mods lack their empty folders.
  std::string backup;
  std::set<std::string> resources;
  std::vector<std::pair<std::string, int>> dialogue_states;  // (NAME, states)
  // Files that could not be read as this build reads them (later constructs).
  std::vector<std::string> unreadable;
};
ModReads mod_reads(const Mod& mod);

// The dialogues of the game that the D actions change (those they do not BEGIN), each
// with the number of states that the highest state number they name needs.
std::vector<std::pair<std::string, int>> game_dialogues_named(const std::vector<DAction>& actions);

// Writes the stub game into dir (and the mod's backup folder there): CHITIN.KEY listing data/Default.bif and the
// expansion's data/25Dialog.bif, the symbol tables of the second game (from the corpus),
// PDIALOG.2DA and INTERDIA.2DA with the expansion's columns, a stub of every resource
// the mod reads, dialog.tlk, and the empty folders of an installed game (override,
// portraits, sounds, music, scripts, characters).
void write_stub_game(const std::string& dir, const ModReads& reads);

// Every file below dir by relative path with its bytes, less those whose first path
// part (upper-cased) is left out.
using GameFiles = std::map<std::string, std::string>;
GameFiles game_files(const std::string& dir, const std::set<std::string>& left_out);

}  // namespace orvex::test

#pragma once
// Game loading and resource lookup: finding the game directory, the index, the
// string tables and the CD paths; reading a resource from the search directories,
// override, the archives or the current directory; keeping the string tables
// consistent when strings are replaced or appended.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "biff.h"
#include "key.h"
#include "tlk.h"
#include "util.h"
#include "util_files.h"

namespace orvex {

struct Game {
  KeyIndex key;
  std::string game_dir;                  // where CHITIN.KEY was found
  std::vector<std::string> cd_paths;     // archives are looked for here before game_dir
  std::vector<std::string> search_dirs;  // --search directories, then game_dir + "/override"
  // Archives opened so far, keyed by the archive name as resource_location gives it.
  std::map<std::string, BiffArchive> archive_cache;
  TlkTable dialog;                  // the male (or only) string table
  // Every text of dialog; built when first needed (current_string_index).
  StringIndex string_index;
  // set_string changed indexed entries since the index was built: the next appending
  // of strings rebuilds it.
  bool string_index_outdated = false;
  std::optional<TlkTable> dialogf;  // the female string table
  std::string dialog_path;
  std::string dialogf_path;  // "(none)" when there is no female table
  bool dialog_modified = false;
  bool dialogf_modified = false;
  bool has_subrace_ids = false;  // the index lists SUBRACE.IDS
  // Upper-case NAME.EXT that may be missing: a lookup that finds one nowhere else
  // gives it empty (the installer's ALLOW_MISSING, through MissingAllowed).
  std::vector<std::string> allowed_missing;
  // An Enhanced Edition's language code: the game reads the tables of
  // GAME/lang/CODE, whose texts are UTF-8. "" for the original games.
  std::string language;
  // An Enhanced Edition's folder under the user's data folder (settings, saved
  // games), when it is known.
  std::optional<std::string> user_dir;
};

// The game's string tables are an Enhanced Edition's, in UTF-8.
bool is_enhanced_edition(const Game& game);

// "." followed by the directories of the registry's install paths and the
// built-in default.
std::vector<std::string> default_candidate_dirs();

// What the driver's options decide about loading a game.
struct GameSettings {
  // Tried in order; --game puts its directory in front.
  std::vector<std::string> candidate_dirs = default_candidate_dirs();
  std::vector<std::string> search_dirs;     // --search, in the order given
  std::optional<std::string> male_table;    // --tlkin (or a TLK argument)
  std::optional<std::string> female_table;  // --ftlkin
  // --game-language: the language folder of an Enhanced Edition's tables.
  std::optional<std::string> language;
};

// A resource's contents and where they came from.
struct LoadedResource {
  std::string contents;
  std::string path;
  bool operator==(const LoadedResource&) const = default;
};

// Run-wide state of game loading.
struct LoadState {
  std::optional<Game> game;  // the_game's slot
};
LoadState& load_state();
void reset_load_state();

// The loaded game; the parse error "no game loaded" when there is none.
Game& the_game();
bool game_loaded();
Game& set_the_game(Game game);

Game load_game(const GameSettings& settings);
// A game without index for --nogame runs.
Game load_null_game(const GameSettings& settings);

// Reads the game's CHITIN.KEY again, after an installer step wrote it or put an older
// one back, and forgets the archives opened so far, which the index may no longer name.
void reload_key(Game& game);

// Whether a lookup tries the search directories and override before the archives.
enum class SearchDirs { Skip, Include };

// The contents of NAME.EXT: explicit paths, then (with SearchDirs::Include) the search
// directories and override, the archives, the game's allowed_missing, the current
// directory. IDS and 2DA contents come back descrambled. A resource found nowhere is
// reported and NotFound.
LoadedResource load_resource(Game& game, SearchDirs search, const std::string& name,
                             const std::string& ext);
// The same lookup for a resource that may well be absent: nothing when it is found
// nowhere, without a message. Other failures (a damaged archive) still throw.
std::optional<LoadedResource> find_resource(Game& game, SearchDirs search, const std::string& name,
                                            const std::string& ext);
// Streams an archived resource to the output; returns its source path.
std::string copy_resource(Game& game, const std::string& name, const std::string& ext,
                          OutFile& out);
// The string index, indexing the entries it does not hold yet first.
const StringIndex& current_string_index(Game& game);
// Replaces entry n of the male table (and of the female table when there is one);
// the string index keeps what it held.
void set_string(Game& game, Strref n, const TlkEntry& male, const TlkEntry& female);
// Appends the queued texts to the tables and empties the queue.
void add_strings_to_tlk(Game& game, std::vector<LiteralText>& queue);

}  // namespace orvex

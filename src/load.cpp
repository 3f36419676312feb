/*
 * Builds a Game from the run's settings, then serves resources and strings out of it. Finding the
 * key fixes game_dir, and the default tables, the CD paths and override all derive from it.
 * Lookups try their places in turn and descramble what they find; archives opened on the way stay
 * in archive_cache, which copy_resource shares, until reload_key empties it. One process-wide slot
 * holds the current game and must be filled through set_the_game before the_game is called.
 * Replacing and appending strings work on the same two tables, a lazily extended text index, and a
 * flag saying that this index still holds replaced texts.
 */
#include "load.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "arch.h"
#include "enhanced.h"
#include "lexing.h"
#include "stats.h"
#include "util_files.h"
#include "util_output.h"
#include "xor.h"

namespace orvex {

namespace {

// Directories named by the "CDn...=" lines of an INI text, in order of discovery.
// Every match on one line would take the same text after the line's last "=": the
// search goes on at the next line, so that a damaged line full of "CDn" is read once.
std::vector<std::string> ini_cd_pieces(std::string_view text) {
  std::vector<std::string> pieces;
  size_t from = 0;
  while (true) {
    size_t at = text.find("CD", from);
    if (at == std::string_view::npos) break;
    // Moving on by one byte, before any of the checks below can give up on this match, is what
    // keeps the loop from finding the same "CD" for ever.
    from = at + 1;
    size_t digits_end = at + 2;
    while (digits_end < text.size() && std::isdigit(static_cast<unsigned char>(text[digits_end])))
      ++digits_end;
    // "CD" without a digit after it is no entry, but a later "CD" on the same line may still be
    // one, so the search resumes inside the line.
    if (digits_end == at + 2) continue;
    size_t line_end = text.find_first_of("\r\n", digits_end);
    if (line_end == std::string_view::npos) line_end = text.size();
    from = line_end;
    std::string_view rest = text.substr(digits_end, line_end - digits_end);
    // The last "=" after the digits counts: "CD1:=C:\A;D:\B" leaves the rest ":=C:\A;D:\B" and
    // gives the pieces "C:\A" and "D:\B".
    size_t equals = rest.rfind('=');
    if (equals == std::string_view::npos) continue;
    std::string_view value = rest.substr(equals + 1);
    // Empty pieces (from leading, trailing or doubled ";") name no directory.
    for (size_t start = 0; start <= value.size();) {
      size_t semi = value.find(';', start);
      if (semi == std::string_view::npos) semi = value.size();
      if (semi > start) pieces.emplace_back(value.substr(start, semi - start));
      // Steps past the ";" or, after the last piece, to value.size() + 1, which ends the loop. For
      // "a;;b" start runs 0, 2, 3, 5 and only "a" and "b" are kept.
      start = semi + 1;
    }
  }
  return pieces;
}

// cached_archive takes the first path that holds the archive, so the order returned here is a
// priority. Paths from INI files come out reversed, also within one line: "A;B" gives B, then A.
// The made-up defaults CD1 to CD6 keep their rising order.
std::vector<std::string> find_cd_paths(const std::string& game_dir) {
  if (!is_directory(game_dir)) {
    std::vector<std::string> defaults;
    for (int i = 1; i <= 6; ++i) defaults.push_back(format("%s/CD%d", game_dir.c_str(), i));
    return defaults;
  }
  std::vector<std::string> found;
  try {
    for (const std::string& entry : list_directory(game_dir)) {
      if (upcase(split_resource_name(entry).second) != "INI") continue;
      std::string text = load_file(game_dir + "/" + entry);
      for (std::string& piece : ini_cd_pieces(text)) {
        log_only("Possible CD Path: [%s]\n", piece.c_str());
        found.push_back(std::move(piece));
      }
    }
  } catch (const Failure&) {
    // An unreadable INI file ends the scan; the paths found so far stay.
  }
  // Each path goes in front of those found before it.
  return std::vector<std::string>(std::make_move_iterator(found.rbegin()),
                                  std::make_move_iterator(found.rend()));
}

struct FoundKey {
  std::string dir;
  KeyIndex key;
};

// The index of the first candidate directory holding CHITIN.KEY.
FoundKey find_key(const GameSettings& settings) {
  // The first directory with a key file that is not empty decides. If that key then fails to load,
  // the failure leaves this function and later candidates are not tried.
  for (const std::string& dir : settings.candidate_dirs) {
    std::string path = dir + "/chitin.key";
    if (file_size(path) > 0) return {dir, key::load_key(path, load_file(path))};
  }
  log_and_print("\nERROR: Unable to find CHITIN.KEY in:\n");
  for (const std::string& dir : settings.candidate_dirs) log_and_print("\t%s\n", dir.c_str());
  throw Failure("Unable to find CHITIN.KEY: run me in an Infinity Engine game directory");
}

TlkTable load_table(const std::string& path) { return tlk::load_tlk(path, load_shared_file(path)); }

// Appends copies of the longer table's surplus entries to the shorter one; true
// when the shorter one changed.
bool pad_table(TlkTable& shorter, const TlkTable& longer, const std::string& path) {
  if (shorter.size() >= longer.size()) return false;
  // Has to be worked out before the append, which changes the shorter table's size: with 100 and
  // 103 entries, 3 are missing and copying starts at entry 100.
  size_t missing = longer.size() - shorter.size();
  shorter.append(longer, shorter.size());
  log_and_print("*** %s has %d too few entries, padding.\n", path.c_str(),
                static_cast<int>(missing));
  return true;
}

// Brings both tables to one length, so that a string number valid in one is valid in the other. At
// most one of the two calls pads, since the second finds equal sizes after the first has padded;
// the flag set tells which table now differs from its file.
void pad_tables(Game& g) {
  if (!g.dialogf) return;
  if (pad_table(g.dialog, *g.dialogf, g.dialog_path)) g.dialog_modified = true;
  if (pad_table(*g.dialogf, g.dialog, g.dialogf_path)) g.dialogf_modified = true;
}

// Absolute, with a drive letter, or starting with "./", ".\\", "../" or "..\\".
bool is_explicit_path(const std::string& name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return true;
  // The cast matters because isalpha is undefined for negative values, which a plain char may hold
  // for bytes above 127.
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
    return true;
  for (std::string_view prefix : {"./", ".\\", "../", "..\\"})
    if (std::string_view(name).substr(0, prefix.size()) == prefix) return true;
  return false;
}

// The returned reference stays valid while further archives are opened, because inserting into a
// std::map moves no element; clearing the cache in reload_key ends it. The cache goes by the
// archive's name alone, so the CD paths are searched only on the first use.
BiffArchive& cached_archive(Game& g, const std::string& archive) {
  auto found = g.archive_cache.find(archive);
  if (found != g.archive_cache.end()) return found->second;
  // The copy under game_dir is the fallback, used without a check when no CD path has a non-empty
  // one; a failure to open it then comes from open_biff, and nothing is cached.
  std::string path = g.game_dir + "/" + archive;
  for (const std::string& cd : g.cd_paths) {
    std::string candidate = cd + "/" + archive;
    log_only("BIFF may be in hard-drive CD-path [%s]\n", candidate.c_str());
    if (file_size(candidate) > 0) {
      path = candidate;
      break;
    }
  }
  return g.archive_cache.emplace(archive, biff::open_biff(path)).first->second;
}

std::optional<LoadedResource> from_archives(Game& g, const std::string& name,
                                            const std::string& ext) {
  std::optional<ResourceLocation> location;
  // Only the index lookup stands inside the try. A failure while opening or reading the archive
  // must reach the caller and not pass for a resource that is absent.
  try {
    location = key::resource_location(g.key, name, ext);
  } catch (const NotFound&) {
    return std::nullopt;
  }
  BiffArchive& archive = cached_archive(g, location->archive);
  std::string contents = upcase(ext) == "TIS"
                             ? biff::get_tileset(archive, location->tileset_index - 1)
                             : biff::get_file(archive, location->file_index);
  return LoadedResource{std::move(contents), g.game_dir + "/" + location->archive};
}

// The first directory with a non-empty file wins. As load_game appends override last, the
// directories given by the user take precedence over it.
std::optional<LoadedResource> from_search_dirs(const Game& g, const std::string& file) {
  for (const std::string& dir : g.search_dirs) {
    std::string path = dir + "/" + file;
    if (std::optional<std::string> bytes = load_file_if_not_empty(path))
      return LoadedResource{std::move(*bytes), path};
  }
  return std::nullopt;
}

// Where NAME.EXT is found, in the order of load_resource; nothing when nowhere.
std::optional<LoadedResource> locate_resource(Game& g, SearchDirs search, const std::string& name,
                                              const std::string& ext) {
  std::string file = name + "." + ext;
  // An explicit path is read as it stands and never falls through to the search directories or the
  // archives.
  if (is_explicit_path(name)) return LoadedResource{load_file(file), file};
  if (search == SearchDirs::Include)
    if (auto found = from_search_dirs(g, file)) return found;
  if (auto found = from_archives(g, name, ext)) return found;
  const std::vector<std::string>& allowed = g.allowed_missing;
  if (std::find(allowed.begin(), allowed.end(), upcase(file)) != allowed.end())
    return LoadedResource{"", "(resource not found)"};
  if (std::optional<std::string> bytes = load_file_if_not_empty(file))
    return LoadedResource{std::move(*bytes), file};
  return std::nullopt;
}

// Only these two types are examined; any other resource comes back byte for byte, even if its
// contents happen to look scrambled.
LoadedResource descrambled(LoadedResource r, const std::string& ext) {
  std::string type = upcase(ext);
  if ((type == "IDS" || type == "2DA") && is_scrambled(r.contents))
    r.contents = descramble(r.contents);
  return r;
}

struct TablePaths {
  std::string male;
  std::string female;
};

// An Enhanced Edition's tables are those of its chosen language folder.
TablePaths game_tables(Game& g, const GameSettings& settings) {
  if (!enhanced::is_enhanced_edition(g.game_dir)) {
    if (settings.language)
      log_and_print(
          "WARNING: --game-language %s: [%s] has a dialog.tlk of its own, no language "
          "folders\n",
          settings.language->c_str(), g.game_dir.c_str());
    return {g.game_dir + "/dialog.tlk", g.game_dir + "/dialogf.tlk"};
  }
  enhanced::LanguageChoice choice = enhanced::choose_language(g.game_dir, settings.language);
  g.language = choice.code;
  if (auto folder = enhanced::user_folder(g.game_dir)) g.user_dir = folder->path;
  TablePaths tables{enhanced::male_table(g.game_dir, g.language),
                    enhanced::female_table(g.game_dir, g.language)};
  log_and_print("Enhanced Edition: the string tables of [%s/lang/%s] (%s)\n", g.game_dir.c_str(),
                g.language.c_str(), choice.reason.c_str());
  return tables;
}

Game base_game(const GameSettings& settings) {
  Game g;
  g.search_dirs = settings.search_dirs;
  return g;
}

}  // namespace

std::vector<std::string> default_candidate_dirs() {
  std::vector<std::string> dirs = {"."};
  for (const std::string& dir : arch::registry_game_directories()) dirs.push_back(dir);
  return dirs;
}

LoadState& load_state() {
  // The game lives until the process ends; freeing its tables at exit (hundreds of
  // thousands of strings) would only delay the end of every run.
  union NeverDestroyed {
    LoadState state;
    // A union does not construct a member with a constructor of its own, so the state is started
    // here by name; the destructor below is written out empty so that the state is never
    // destroyed.
    NeverDestroyed() : state() {}
    ~NeverDestroyed() {}
  };
  static NeverDestroyed holder;
  return holder.state;
}

// Destroys the stored game, so references obtained from the_game earlier must not be used after
// this.
void reset_load_state() { load_state() = LoadState{}; }

bool is_enhanced_edition(const Game& game) { return !game.language.empty(); }

Game& the_game() {
  std::optional<Game>& slot = load_state().game;
  if (!slot) {
    // Both branches throw ParseFailure. Within a parsing context the report also shows a place,
    // and as no lexer's position is at hand here, it is the start of the context's text.
    if (context_depth() > 0) parse_error("no game loaded", start_position());
    throw ParseFailure("no game loaded");
  }
  return *slot;
}

bool game_loaded() { return load_state().game.has_value(); }

Game& set_the_game(Game game) {
  // When a game is already stored, it is assigned over in place: a Game& taken earlier then refers
  // to the new game, while references to its archives or entries do not survive.
  load_state().game = std::move(game);
  return *load_state().game;
}

// The order of steps matters: the key gives game_dir, which game_tables and find_cd_paths read,
// and padding must wait until both tables are loaded. The male table is required, while a missing
// or empty female one just leaves dialogf unset.
Game load_game(const GameSettings& settings) {
  Game g = base_game(settings);
  FoundKey found = find_key(settings);
  g.game_dir = std::move(found.dir);
  g.key = std::move(found.key);
  TablePaths tables = game_tables(g, settings);
  // A table named in the settings replaces the derived path, but game_tables has run all the same,
  // so the language and user folder are still recorded.
  g.dialog_path = settings.male_table.value_or(tables.male);
  if (file_size(g.dialog_path) > 0) {
    g.dialog = load_table(g.dialog_path);
  } else {
    log_and_print("\nERROR: Unable to find DIALOG.TLK in:\n\t%s\n", g.dialog_path.c_str());
    log_and_print("\nPlease run this program in your Infinity Engine game directory.\n");
    throw Failure("Unable to find DIALOG.TLK");
  }
  g.cd_paths = find_cd_paths(g.game_dir);
  std::string female_path = settings.female_table.value_or(tables.female);
  if (file_size(female_path) > 0) {
    g.dialogf = load_table(female_path);
    g.dialogf_path = female_path;
  } else {
    g.dialogf_path = "(none)";
  }
  g.has_subrace_ids = key::find_resource(g.key, "SUBRACE", "IDS").has_value();
  g.search_dirs.push_back(g.game_dir + "/override");
  pad_tables(g);
  return g;
}

// The key index and the CD paths stay empty and no override directory is added, so only the user's
// search directories remain. A female table in the settings is not loaded, and without a male one
// the string table is empty.
Game load_null_game(const GameSettings& settings) {
  Game g = base_game(settings);
  g.game_dir = " -- NO GAME -- ";
  if (settings.male_table) {
    g.dialog_path = *settings.male_table;
    g.dialog = load_table(g.dialog_path);
  } else {
    g.dialog_path = " -- NO DIALOG.TLK -- ";
  }
  g.dialogf_path = " -- NO DIALOGF.TLK -- ";
  return g;
}

void reload_key(Game& game) {
  const std::string path = game.game_dir + "/chitin.key";
  // Read before the cache is cleared: if reading throws, the old index and the archives opened for
  // it remain together.
  game.key = key::read_key(path, load_file(path));
  game.archive_cache.clear();
  game.has_subrace_ids = key::find_resource(game.key, "SUBRACE", "IDS").has_value();
}

LoadedResource load_resource(Game& game, SearchDirs search, const std::string& name,
                             const std::string& ext) {
  if (std::optional<LoadedResource> found = find_resource(game, search, name, ext))
    return std::move(*found);
  log_and_print("\nERROR locating resource:\n");
  log_and_print("Resource [%s.%s] not found in KEY file:\n\t[%s]\n", name.c_str(), ext.c_str(),
                (game.game_dir + "/chitin.key").c_str());
  throw NotFound("resource [" + name + "." + ext + "] not found");
}

std::optional<LoadedResource> find_resource(Game& game, SearchDirs search, const std::string& name,
                                            const std::string& ext) {
  std::optional<LoadedResource> found = locate_resource(game, search, name, ext);
  if (!found) return std::nullopt;
  return descrambled(std::move(*found), ext);
}

// Looks in the archives alone, so a file in override does not hide the archived one, and the bytes
// are not descrambled. An unknown name leaves as NotFound.
std::string copy_resource(Game& game, const std::string& name, const std::string& ext,
                          OutFile& out) {
  ResourceLocation location = key::resource_location(game.key, name, ext);
  BiffArchive& archive = cached_archive(game, location.archive);
  if (upcase(ext) == "TIS")
    biff::copy_to_output(archive, location.tileset_index - 1, out, biff::EntryKind::Tileset);
  else
    biff::copy_to_output(archive, location.file_index, out, biff::EntryKind::File);
  return game.game_dir + "/" + location.archive;
}

const StringIndex& current_string_index(Game& game) {
  tlk::extend_string_index(game.string_index, game.dialog);
  return game.string_index;
}

void set_string(Game& game, Strref n, const TlkEntry& male, const TlkEntry& female) {
  int count = static_cast<int>(game.dialog.size());
  // Ruling out negative numbers here is what makes the casts to size_t below valid. With 100
  // entries, 0 to 99 are accepted.
  if (n < 0 || n >= count) {
    log_and_print("SET_STRING %d out of range 0 -- %d\n", n, count);
    throw Failure("SET_STRING out of range");
  }
  // The index keeps the texts entries had before (the index is built lazily, so it
  // is built now if it was not yet).
  current_string_index(game);
  game.string_index_outdated = true;
  game.dialog.set(static_cast<size_t>(n), male);
  game.dialog_modified = true;
  // The female table is checked by its own length, so an entry it lacks is skipped and not written
  // past its end.
  if (game.dialogf && static_cast<size_t>(n) < game.dialogf->size()) {
    game.dialogf->set(static_cast<size_t>(n), female);
    game.dialogf_modified = true;
  }
}

void add_strings_to_tlk(Game& game, std::vector<LiteralText>& queue) {
  time_section("add strings to TLK", [&] {
    size_t characters = 0;
    for (const LiteralText& literal : queue) characters += literal.text.size();
    log_or_print("%d characters, %d entries added to DIALOG.TLK\n", static_cast<int>(characters),
                 static_cast<int>(queue.size()));
    for (const LiteralText& literal : queue) {
      // Each text lands at the table's size at that moment: with 100 entries, three queued texts
      // become 100, 101 and 102. The order of the queue thus decides the numbers, and the female
      // table gets its entry in the same pass to keep both in step.
      auto [male, female] = tlk::make_entries(literal);
      game.dialog.push_back(std::move(male));
      if (game.dialogf) game.dialogf->push_back(std::move(female));
    }
    queue.clear();
    // From here the index holds every text as it is now. One holding texts that
    // set_string has replaced since is dropped and rebuilt when next needed; any
    // other is extended then, which gives the same.
    if (game.string_index_outdated) {
      game.string_index = StringIndex{};
      game.string_index_outdated = false;
    }
    if (game.dialogf) game.dialogf_modified = true;
    game.dialog_modified = true;
  });
}

}  // namespace orvex

/*
 * Loads the game and carries out the steps on its resources: listing archives, building one, and
 * checking, extending, merging and writing the string tables. The steps share the loaded game, the
 * run settings and the compiler's list of pending strings. Loading comes first, and steps that
 * change a table must run before the ones that write it, because the writers look at its modified
 * flag.
 */
#include "main_resources.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "arch.h"
#include "biff.h"
#include "dc.h"
#include "key.h"
#include "load.h"
#include "main_settings.h"
#include "tlk.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

namespace {

GameSettings game_settings(const RunSettings& s) {
  GameSettings g;
  g.candidate_dirs = s.game_dirs;
  g.search_dirs = s.search_dirs;
  g.male_table = s.tlk_in;
  g.female_table = s.ftlk_in;
  g.language = s.game_language;
  return g;
}

// The regular files of a folder, in directory order.
std::vector<std::string> folder_files(const std::string& folder) {
  std::vector<std::string> files;
  for (const std::string& entry : list_directory(folder)) {
    if (entry == "." || entry == "..") continue;
    std::string path = folder + "/" + entry;
    struct stat st {};
    if (::stat(arch::resolve_path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      files.push_back(path);
  }
  return files;
}

void check_writable_regular_file(const std::string& path) {
  std::string native = arch::resolve_path(path);
  // Write permission is tested before the file type, so a missing or read-only path is reported
  // with the system's reason rather than as a wrong type.
  if (::access(native.c_str(), W_OK) != 0)
    throw Failure(format("%s: %s", path.c_str(), std::strerror(errno)));
  log_or_print("[%s] claims to be writeable.\n", path.c_str());
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw Failure(path + " is a not a regular file");
  log_or_print("[%s] claims to be a regular file.\n", path.c_str());
}

void write_table(const std::string& path, const TlkTable& table) {
  // Replaced rather than rewritten: the loaded tables read their texts from the file
  // being written over (the usual --tlkout dialog.tlk), and a failed write keeps it.
  OutFile out = open_for_replacing(path);
  tlk::save_tlk(path, table, out);
}

// A setup program writes the tables it loaded: in an Enhanced Edition folder those of
// the chosen language (or of --tlkin and --ftlkin), unless other output tables are
// named.
void write_to_loaded_tables(RunSettings& s, const Game& game) {
  // Only names the user left open are filled in, and the female one only when the game has a
  // female table.
  if (!s.tlk_out) s.tlk_out = game.dialog_path;
  if (!s.ftlk_out && game.dialogf) s.ftlk_out = game.dialogf_path;
}

}  // namespace

void load_game_step() {
  arch::prepare_heap_for_game();
  const RunSettings& s = settings();
  GameSettings g = game_settings(s);
  Game& game = set_the_game(s.no_game ? load_null_game(g) : load_game(g));
  // Indexes start at 0, so the table's size is the first free one: with 1000 entries, 0 to 999 are
  // taken and the first new string gets 1000.
  dc::state().next_strref = static_cast<Strref>(game.dialog.size());
  if (s.setup_uses_game_tables) write_to_loaded_tables(settings(), game);
}

void list_archives_step() {
  const RunSettings& s = settings();
  if (!s.list_archives && !s.list_files && s.archives_to_list.empty()) return;
  const KeyIndex& index = the_game().key;
  if (s.list_archives) text_output().write(key::list_archives(index));
  if (s.list_files) text_output().write(key::list_resources(index));
  if (!s.archives_to_list.empty())
    text_output().write(key::list_archive_contents(index, s.archives_to_list));
  text_output().flush();
}

void make_biff_step() {
  const RunSettings& s = settings();
  if (!s.make_biff_folder) return;
  // Trailing slashes are cut because the name becomes part of the archive's path: "mods//" gives
  // "data/mods.bif". The size test keeps a lone "/" from becoming empty.
  std::string folder = *s.make_biff_folder;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  std::vector<std::string> sources = folder_files(folder);
  // A folder without regular files ends the step here, leaving CHITIN.KEY as it is.
  if (sources.empty()) return;
  if (!is_directory("data")) make_directory("data");
  // The archive is built before CHITIN.KEY is opened for writing, so if make_biff throws, the
  // existing index has not been touched.
  KeyIndex index = biff::make_biff(the_game().key, "data/" + folder + ".bif", sources);
  OutFile out = open_for_writing(Backup::Skip, "CHITIN.KEY", FileMode::Binary);
  key::save_key(index, out);
}

void check_output_table_step() {
  RunSettings& s = settings();
  // A missing or empty output table is let through, as there is no existing content to check.
  if (!s.tlk_out || file_size(*s.tlk_out) <= 0) return;
  try {
    check_writable_regular_file(*s.tlk_out);
  } catch (const Failure&) {
    log_and_print(
        "\nERROR: The file [%s] cannot be written to.\nPerhaps it is in use by another process "
        "(close ShadowKeeper, all Infinity\nEngine games and editors, etc.). It may also be "
        "naturally read-only: use\nWindows Explorer and right-click on the file to pull up its "
        "properties.\nMake sure that the \"read-only\" box is NOT checked. Please fix "
        "this\nproblem "
        "and try again.\n",
        s.tlk_out->c_str());
    // Set before the rethrow, while this step still has control, so the request to pause is
    // recorded although the step fails.
    s.pause_at_end = true;
    throw;
  }
}

void save_new_strings_step() {
  const RunSettings& s = settings();
  std::vector<LiteralText>& pending = dc::state().pending_strings;
  if (pending.empty()) return;
  // One output table is enough to go on. With neither, the strings are only counted in a message
  // and the loaded tables stay unchanged.
  if (!s.tlk_out && !s.ftlk_out) {
    log_or_print("You did not specify '--tlkout dialog.tlk', so %d strings were not saved.\n",
                 static_cast<int>(pending.size()));
    return;
  }
  add_strings_to_tlk(the_game(), pending);
}

void merge_tables_step() {
  const RunSettings& s = settings();
  for (const std::string& table : s.merge_tables) {
    Game& game = the_game();
    auto [name, ext] = split_resource_name(upcase(table));
    LoadedResource merged = load_resource(game, SearchDirs::Include, name, ext);
    // The loaded bytes are moved into a shared buffer, which avoids copying a whole table and lets
    // ownership be shared with the entries made from it.
    TlkTable entries = tlk::load_tlk(
        upcase(table), std::make_shared<const SharedBytes>(std::move(merged.contents)));
    // The count is capped by the smaller table, so merging never lengthens the male table: 500
    // entries merged into 300 replace 300. Tables are taken in list order, so a later one
    // overwrites the entries of an earlier one.
    game.dialog.replace_front(entries, std::min(entries.size(), game.dialog.size()));
    // Without this flag write_male_table_step would skip the table and the merge would not reach
    // the disk.
    game.dialog_modified = true;
  }
}

void write_male_table_step() {
  const RunSettings& s = settings();
  if (!s.tlk_out || !game_loaded()) return;
  Game& game = the_game();
  if (game.dialog_modified) write_table(*s.tlk_out, game.dialog);
}

void write_female_table_step() {
  const RunSettings& s = settings();
  if (!s.ftlk_out || !game_loaded()) return;
  Game& game = the_game();
  // The female table is optional, so its presence is tested before it is dereferenced.
  if (game.dialogf && game.dialogf_modified) write_table(*s.ftlk_out, *game.dialogf);
}

}  // namespace orvex

/*
 * Sets up the game that scripts are compiled against inside the test process, and writes a game
 * folder for runs of the whole program. The first half works on shared run state: use_folder_game
 * installs the_game(), compile_baf and bcs_text use it, and drop_folder_game clears it.
 */
#include "support_lang.h"

#include "bafparser.h"
#include "dc.h"
#include "lexing.h"
#include "load.h"
#include "support_game.h"
#include "support_state.h"
#include "util.h"
#include "util_files.h"

namespace orvex::test {

void use_folder_game(const std::string& dir) {
  reset_run_state();
  Game g;
  g.game_dir = dir;
  g.search_dirs = {dir};
  set_the_game(std::move(g));
}

void drop_folder_game() { reset_run_state(); }

void use_strings(Game& game, const std::vector<std::string>& texts) {
  game.dialog = {};
  for (const std::string& text : texts) game.dialog.push_back(TlkEntry{0, "", 0, 0, text});
  game.string_index = tlk::build_string_index(game.dialog);
  // Strings are numbered from 0, so after three texts the next new one gets number 3.
  dc::state().next_strref = static_cast<Strref>(game.dialog.size());
}

Script compile_baf(const std::string& name, std::string_view text) {
  // The scope stays open until the parse has returned, so the whole parse runs under this name.
  ContextScope context(name);
  return parse_baf_script(the_game(), text);
}

std::string bcs_text(const Script& script) {
  std::string out;
  save_bcs(the_game(), ToBuffer{&out}, script);
  return out;
}

void write_script_game(const std::string& dir) {
  const std::string ids_dir = std::string(ORVEX_TEST_DATA) + "/baf/ids";
  test::FixtureGame g;
  test::FixtureArchive scripts;
  scripts.key_name = "data\\scripts.bif";
  // The case differs from the key's scripts.bif, so a case-sensitive file system finds the archive
  // only through a lookup that ignores case.
  scripts.disk_name = "data/Scripts.bif";
  for (const std::string name : {"TRIGGER", "ACTION", "OBJECT", "EA", "GENERAL", "RACE", "CLASS",
                                 "SPECIFIC", "GENDER", "ALIGN", "SPELL", "ASTYLES"}) {
    std::string text = load_file(ids_dir + "/" + name + ".IDS");
    if (name == "OBJECT") text = test::scrambled(text);
    scripts.resources.push_back({name, "IDS", text});
  }
  g.archives = {scripts};
  // The position is the string number: Hello is string 2.
  g.male = {
      {7, "", 0, 0, "<NO TEXT>"}, {7, "", 0, 0, "Welcome, traveller."}, {7, "", 0, 0, "Hello"}};
  g.key_file = "CHITIN.KEY";
  g.male_file = "dialog.tlk";
  test::write_game(dir, g);
}

TlkTable read_table_file(const std::string& path) {
  return tlk::load_tlk(path, test::read_bytes(path));
}

}  // namespace orvex::test

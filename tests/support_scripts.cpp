/*
 * Packs a folder of IDS files and some extra resources into a single archive of a fixture game,
 * writes that game to disk, and reads it back with the program's own loader.
 */
#include "support_scripts.h"

#include <filesystem>

#include "util.h"

namespace orvex::test {

std::string ids_fixture(const std::string& set) { return std::string(ORVEX_TEST_DATA) + "/ids/" + set; }

void write_script_game(const std::string& dir, const std::string& ids_dir,
                       const std::vector<test::FixtureResource>& extra,
                       const std::vector<std::string>& strings) {
  test::FixtureGame game;
  test::FixtureArchive archive;
  archive.key_name = "data\\scripts.bif";
  for (const auto& entry : std::filesystem::directory_iterator(ids_dir)) {
    // The extension is compared in upper case, so names ending in .ids and .IDS are both taken;
    // other files in the folder are passed over.
    if (upcase(entry.path().extension().string()) != ".IDS") continue;
    archive.resources.push_back(
        {entry.path().stem().string(), "IDS", test::read_bytes(entry.path().string())});
  }
  for (const auto& r : extra) archive.resources.push_back(r);
  game.archives.push_back(archive);
  for (const std::string& text : strings) game.male.push_back(test::TlkEntryLayout{7, "", 0, 0, text});
  test::write_game(dir, game);
}

Game load_script_game(const std::string& dir) {
  GameSettings settings;
  // The given folder is the one candidate, so the loader is pointed at no other place.
  settings.candidate_dirs = {dir};
  return load_game(settings);
}

}  // namespace orvex::test

// The game's INI files as game loading reads them for CD paths: the input is an INI
// file of a small game folder. The game loads, and its CD paths are pieces of the
// file: together never longer than it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "key.h"
#include "load.h"
#include "tlk.h"
#include "util.h"
#include "util_files.h"

namespace {

namespace fs = std::filesystem;

// The loader reports what it loads on the console.
const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;

// A game folder with an empty index and a string table of one entry.
const fs::path& game_folder() {
  static const orvex::fuzz::TempFolder folder("orvex-ini-fuzz");
  static const bool written = [] {
    const std::string dir = folder.path().string();
    orvex::write_file(dir + "/chitin.key", orvex::key::marshal_key({}));
    orvex::write_file(dir + "/dialog.tlk",
                      orvex::tlk::marshal_tlk(orvex::TlkTable{{0, "", 0, 0, "text"}}));
    return true;
  }();
  (void)written;
  return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)quiet;
  const std::string ini = (game_folder() / "baldur.ini").string();
  fs::remove(ini);
  if (size > 0) orvex::write_file(ini, std::string_view(reinterpret_cast<const char*>(data), size));
  orvex::GameSettings settings;
  settings.candidate_dirs = {game_folder().string()};
  orvex::Game game = orvex::load_game(settings);
  size_t named = 0;
  for (const std::string& path : game.cd_paths) named += path.size();
  if (named > size) std::abort();
  return 0;
}

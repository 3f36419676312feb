// Which game a folder holds: the input is the engine.lua of a game folder, then (after
// a zero byte) the identifiers a mod writes for GAME_IS, GAME_INCLUDES and ENGINE_IS.
// Recognition names a game of the table or none, and the predicates answer without
// failing.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "key.h"
#include "load.h"
#include "tp_game.h"
#include "util_files.h"

namespace {

namespace fs = std::filesystem;

const fs::path& game_folder() {
  static const orvex::fuzz::TempFolder folder("orvex-game-fuzz");
  return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvex::fuzz::ZeroSeparatedParts parts(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string lua = (game_folder() / "engine.lua").string();
  fs::remove(lua);
  std::string_view text = parts.next();
  if (!text.empty()) orvex::write_file(lua, text);
  const std::string_view names = parts.next();
  orvex::Game game;
  game.key = orvex::key::empty_key();
  game.game_dir = game_folder().string();
  const std::optional<std::string> found = orvex::recognise_game(game);
  if (found && !orvex::is_game_identifier(*found)) std::abort();
  orvex::game_is(found, names);
  orvex::game_includes(game, found, names);
  orvex::engine_is(found, names);
  return 0;
}

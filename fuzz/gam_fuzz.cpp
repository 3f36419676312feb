// Fuzz target for PATCH_GAM's two game patches over any game bytes: the first input
// byte is the creature's length (its bytes follow), the rest is the game. Each patch
// fails with a Failure or grows the game by the record and, for a saved game, the
// creature.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tp_store.h"
#include "util.h"

namespace {
const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)quiet;
  if (size < 1 || size < 1u + data[0]) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string_view creature = bytes.substr(1, data[0]);
  std::string_view game = bytes.substr(1 + creature.size());
  const orvex::tp2::PatchGam patch{"fuzznpc", "AR0100", -1, 70000};
  try {
    std::string out = orvex::tables::saved_game_with_creature(game, creature, patch);
    if (out.size() != game.size() + 352 + creature.size()) std::abort();
  } catch (const orvex::Failure&) {
  }
  try {
    if (orvex::tables::starting_game_with_creature(game, patch).size() != game.size() + 352)
      std::abort();
  } catch (const orvex::Failure&) {
  }
  return 0;
}

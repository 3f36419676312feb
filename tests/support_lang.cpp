#include "support_lang.h"

#include "bafparser.h"
#include "ids.h"
#include "load.h"
#include "util.h"

namespace orvex::test {

void use_folder_game(const std::string& dir) {
  reset_load_state();
  ids::reset();
  baf::reset();
  reset_contexts();
  Game g;
  g.game_dir = dir;
  g.search_dirs = {dir};
  set_the_game(std::move(g));
}

void drop_folder_game() {
  reset_contexts();
  baf::reset();
  reset_load_state();
}

}  // namespace orvex::test

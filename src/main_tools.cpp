/*
 * Each step runs one tool on the game, then flushes the shared text output; an exception skips
 * that flush.
 */
#include "main_tools.h"

#include <cstddef>

#include "automate.h"
#include "eff_table.h"
#include "kit.h"
#include "load.h"
#include "main_settings.h"

namespace orvex {

void automate_step() {
  const RunSettings& s = settings();
  automate(the_game(), s.automate_folders, s.automate_min, text_output());
  text_output().flush();
}

void extract_kits_step() {
  const RunSettings& s = settings();
  kit::extract(the_game(), text_output(), s.output_dir, s.extract_kits_start);
  text_output().flush();
}

void list_effects_step(size_t first, size_t end) {
  const RunSettings& s = settings();
  // end may be at most the size of effect_resources, since indexing is unchecked; 2 and 4 list
  // entries 2 and 3.
  for (size_t i = first; i < end; ++i)
    list_effects(the_game(), s.effect_resources[i], text_output());
  text_output().flush();
}

}  // namespace orvex

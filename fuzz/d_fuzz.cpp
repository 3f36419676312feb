// D text through the D grammar and the dialogue compiler, against a game without
// resources (so every dialogue must be created by BEGIN).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "dc.h"
#include "dc_compile.h"
#include "dparser_d.h"
#include "lexing.h"
#include "load.h"
#include "util.h"

namespace {

void silence_console_once() {
  static bool done = false;
  if (done) return;
  done = true;
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDOUT_FILENO);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvex;
  silence_console_once();
  std::string text(reinterpret_cast<const char*>(data), size);
  reset_d_parser_state();
  reset_compiler_state();
  dc::reset();
  Game game;
  game.dialog = {TlkEntry{0, "", 0, 0, "a"}};
  game.string_index = tlk::build_string_index(game.dialog);
  dc::state().next_strref = 1;
  try {
    std::vector<DAction> actions;
    {
      ContextScope context("fuzz.d");
      actions = parse_d_text(game, text, dc::text_hooks());
    }
    process_d_actions(game, std::move(actions));
    for (auto& dialogue : compiler_state().dialogue_table.dialogues) marshal_dlg(dialogue);
  } catch (const std::exception&) {
  }
  return 0;
}

// D/TP2/TRA text through the shared lexer (every token up to the end), then through
// the TRA grammar with a small game linked, so that "@" references resolve and "!"
// forced strings write into its table.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dc.h"
#include "dlexer.h"
#include "dparser.h"
#include "lexing.h"
#include "load.h"
#include "tlk.h"
#include "util.h"

namespace {

orvex::Game small_game() {
  orvex::Game g;
  for (int i = 0; i < 16; ++i) {
    orvex::TlkEntry e;
    e.text = orvex::format("text %d", i % 5);
    g.dialog.push_back(e);
  }
  g.dialogf = g.dialog;
  g.string_index = orvex::tlk::build_string_index(g.dialog);
  return g;
}

void lex_everything(std::string_view text) {
  orvex::ContextScope context("FUZZ.D");
  try {
    orvex::dlexer::Lexer lexer(text);
    while (lexer.next().kind != orvex::dlexer::Tok::END_OF_FILE) {
    }
  } catch (const orvex::Failure&) {
  }
}

void parse_translations(std::string_view text, orvex::Game& game) {
  orvex::dc::reset();
  orvex::dc::set_game_link(game);
  orvex::ContextScope context("FUZZ.TRA");
  try {
    orvex::dc::add_translations(orvex::dparser::parse_tra_text(text, orvex::dc::text_hooks()));
    for (const auto& [n, values] : orvex::dc::current_translations()) {
      orvex::resolve_string(game, orvex::TraRef{n});
      orvex::display_string(game, orvex::TraRef{n});
    }
  } catch (const orvex::Failure&) {
  }
  orvex::dc::reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  lex_everything(text);
  orvex::Game game = small_game();
  parse_translations(text, game);
  return 0;
}

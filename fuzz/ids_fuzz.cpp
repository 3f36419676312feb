// IDS text through both tokenizers and the grammar: every input either parses or
// fails with a reported error, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "ids.h"
#include "idslexer.h"
#include "idslexer2.h"
#include "idsparser.h"
#include "lexing.h"
#include "util.h"

namespace {

void parse_with(orvex::IdsLexer lexer) {
  orvex::ContextScope context("FUZZ.IDS");
  try {
    orvex::IdsTable table = orvex::make_ids_table(orvex::parse_ids(lexer));
    for (const orvex::IdsEntry& e : table.entries) {
      if (!orvex::find_ids_by_value(table, e.value) || !orvex::find_ids_by_name(table, e.name))
        std::terminate();
    }
  } catch (const orvex::Failure&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  parse_with(orvex::signature_lexer(text));
  parse_with(orvex::plain_lexer(text));
  return 0;
}

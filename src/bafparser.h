#pragma once
// The script compiler: BAF text to the script model, checking every trigger and action
// against TRIGGER.IDS and ACTION.IDS of the game, building object specifiers and
// resolving the texts written in scripts into string-table references.

#include <functional>
#include <string_view>
#include <vector>

#include "bcs.h"
#include "tlk.h"

namespace orvex {

namespace baf {

// How texts in tildes and "@" references inside scripts become string indices. The
// compiler knows no translation tables: the caller hands these in (dc sets them up).
struct StringHooks {
  // Turns a reference into another one, a TlkIndex when it can place the string.
  std::function<StringRef(const StringRef&)> resolver;
  // Receives every literal text met (the collector of the conversion commands).
  std::function<void(const LiteralText&)> collector;
  // Literal texts that stay unresolved become 0 instead of an error.
  bool unresolved_literals_are_zero = false;
};

StringHooks& string_hooks();
void reset();

}  // namespace baf

// The three entry points, each over a whole text inside the current parsing context,
// against the IDS files of the game. Syntax errors and the fatal messages are reported
// with position (report_error) and fail the parse; repairable mistakes are reported
// with " Recovering." and compiling goes on. No partial result is produced.
Script parse_baf_script(Game& game, std::string_view text);
std::vector<Trigger> parse_baf_triggers(Game& game, std::string_view text);
std::vector<Action> parse_baf_actions(Game& game, std::string_view text);

}  // namespace orvex

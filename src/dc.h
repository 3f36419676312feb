#pragma once
// Translation and string resolution: the stack of translation scopes that TRA files
// are loaded into, and the rules that turn a StringRef into a string-table index
// (reusing an identical entry, or queueing a new string once), the forced form that
// overwrites an entry, the display of a reference, the --testtrans report and the
// collector of literal texts used by the conversion commands.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dparser.h"
#include "load.h"
#include "tlk.h"
#include "util.h"

namespace orvex {

struct LiteralTextHash {
  size_t operator()(const LiteralText& t) const;
};

namespace dc {

// Translation number -> every value given for it, in the order added; the last one is
// the visible one (a later definition hides an earlier one).
using TranslationTable = std::unordered_map<int32_t, std::vector<StringRef>>;

// The literal texts met while collecting, each once.
struct LiteralCollector {
  std::vector<LiteralText> in_first_use_order;
  std::unordered_set<LiteralText, LiteralTextHash> seen;
};

struct State {
  // The game used for "@" references met while parsing and for "!" forced strings;
  // set and cleared by the driver and the installer around the files they parse.
  std::optional<std::reference_wrapper<Game>> game_link;
  // The top table is the current translation scope.
  std::vector<TranslationTable> translation_scopes = std::vector<TranslationTable>(1);
  // The index the next new string gets; the driver sets it to the male table's length.
  Strref next_strref = 0;
  // New texts in order of first use; add_strings_to_tlk empties it.
  std::vector<LiteralText> pending_strings;
  // The index given to every text ever queued; never emptied, so a text used again
  // after the strings were appended keeps its index.
  std::unordered_map<LiteralText, Strref, LiteralTextHash> pending_index;
  std::optional<LiteralCollector> literal_collector;
  // The folder name of the installer's current language ("" without one): texts for
  // an Enhanced Edition's tables that are not UTF-8 are in its code page.
  std::string text_language;
};

State& state();
void reset();
// Forgets the new strings queued after the first `kept` (those of a component taken
// back): their texts give their indices up for the strings queued next.
void drop_pending_strings(size_t kept);

void set_game_link(Game& game);
void clear_game_link();

// ---- Translation scopes -------------------------------------------------------

void push_empty_scope();
// Pushes a copy of the current table (an empty table when the stack is empty).
void push_copy_scope();
void pop_scope();
// The current table (an empty one is pushed when the stack is empty).
TranslationTable& current_translations();

// Adds the pairs to the current table in list order.
void add_translations(const std::vector<std::pair<int32_t, StringRef>>& translations);

// The visible value of translation n; prints "ERROR: No translation provided for @%d\n"
// (console and log) and fails with NotFound when there is none.
StringRef get_translation(int32_t n);

// Follows translation references until a value that is not one (the value itself
// when ref is none). A number met twice is a translation that refers back to itself:
// it has no value, and fails as a missing translation.
const StringRef& follow_translations(const StringRef& ref);

// ---- Literal collector ---------------------------------------------------------

// Starts collecting literal texts (from D, TRA, TP2 and BAF text), dropping any
// earlier collection; the BAF compiler reports its literals from then on.
void start_literal_collector();
// Records a literal when collecting and not yet recorded.
void collect_literal(const LiteralText& text);
// The collected literals, most recently first met first, and stops collecting.
std::vector<StringRef> stop_literal_collector();

// ---- Texts for an Enhanced Edition's tables ------------------------------------

// The text as the game's tables hold it. An Enhanced Edition's tables are UTF-8: a
// text that is not is in the code page of the installer's current language (CP1252
// without one) and is converted from it. The original games' texts stay as they
// are. A text that does not convert fails with charset::ConversionFailure.
std::string text_for_tables(const Game& game, const std::string& text);
LiteralText literal_for_tables(const Game& game, LiteralText text);

// The texts of a TRA file made fit for the game's tables as text_for_tables does,
// from the code page of the TRA's language: the folder it lies in when that names a
// language, else the installer's current language. A text that does not convert
// fails, naming the file and the translation number.
void convert_translations_for_tables(const Game& game, const std::string& tra_path,
                                     dparser::Translations& translations);

// Makes the BAF compiler resolve its strings through resolve_string against the
// game and report its literals to the collector.
void install_baf_string_hooks(Game& game);

// The hooks the text parsers of the run place their string references through: "@n"
// is resolved at once while a game is linked and kept as it is otherwise, literals go
// to the literal collector, "!n" goes to force_string.
dparser::TextHooks text_hooks();

}  // namespace dc

// The TlkIndex of a reference: an index as it is; a literal as the highest matching
// entry of the tables, else the index of the queued new string (queued on first use);
// a translation by resolving its value. A missing translation, or one that refers
// back to itself through other translations, prints "ERROR: No translation provided
// for @%d\n" and fails with NotFound.
TlkIndex resolve_string(Game& game, const StringRef& ref);

// A reference as text for messages: an index as its table entry in tildes (with its
// sound in brackets), a literal as its text, a translation as its value.
std::string display_string(Game& game, const StringRef& ref);

// Overwrites entry index of the linked game's tables with the reference ("!" form).
// Fails without a linked game and for an index outside the table.
void force_string(Strref index, const StringRef& ref);

// The --testtrans report: "@%d is #%d\n" for every translation of the current table
// (every definition, hidden ones included, by number) that resolves to an existing
// entry of the male table.
std::string test_translations(Game& game);

}  // namespace orvex

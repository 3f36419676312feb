#pragma once
// The strings and symbols the later installer language reads as values and texts:
// the string-table index of a message (RESOLVE_STR_REF), the text and sound of an
// entry (GET_STRREF, READ_STRREF), a symbol's number in an IDS file and back
// (IDS_OF_SYMBOL, LOOKUP_IDS_SYMBOL_OF_INT), and the state of a dialogue that says a
// text (STATE_WHICH_SAYS).

#include <cstdint>
#include <optional>
#include <string>

#include "dparser_tp2.h"
#include "load.h"
#include "tlk.h"
#include "var.h"

namespace orvex {

// A message as the value grammar holds it among a value word's arguments (AT n for @n
// and (AT value), # n for #n, else a text) as a string reference.
StringRef message_of_argument(const TpExpr& argument, EvalContext& eval);
// A message of a statement: (AT value) becomes the translation that value numbers;
// with `substituted` a literal text has its variables substituted (the _EVALUATED
// forms).
enum class LiteralVariables { AsWritten, Substituted };
StringRef message_of(const tp2::LaterMessage& message, EvalContext& eval,
                     LiteralVariables variables = LiteralVariables::AsWritten);

// The values of the words. RESOLVE_STR_REF: the index of the message, a new text
// queued for the string tables; IDS_OF_SYMBOL (ids symbol): the symbol's number, -1
// when the file lacks it or cannot be read; STATE_WHICH_SAYS n [IN tra] FROM dialogue:
// the first state of the dialogue whose text is translation n of the TRA file (with
// IN) or entry n of the string table, -1 when none is.
int32_t resolve_str_ref_value(Game& game, EvalContext& eval, const expr::Call& call);
int32_t ids_of_symbol_value(Game& game, EvalContext& eval, const expr::Call& call);
int32_t state_which_says_value(Game& game, EvalContext& eval, const expr::Call& call);

// The index of an entry that already holds the message's text (translations
// followed), without queueing anything: none when no entry does.
std::optional<Strref> existing_strref(Game& game, const StringRef& message);

// Entry `index` of the string tables as the run sees it: the tables' entry, or the
// new string queued for it; none for an index neither holds.
std::optional<TlkEntry> string_entry(const Game& game, Strref index);

}  // namespace orvex

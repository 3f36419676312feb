/*
 * Turns the installer's messages into string references and answers its questions about strings,
 * symbols and dialogue states. Lookups for existing texts search the tables without queueing,
 * whereas resolve_str_ref_value goes through resolve_string. A question with no answer mostly
 * yields none or -1, so that a script can test for it, while a text that cannot be resolved stops
 * with a Failure.
 */
#include "tp_strref.h"

#include <exception>
#include <string_view>

#include "dc.h"
#include "dlg.h"
#include "ids.h"
#include "tp_run.h"
#include "util_output.h"

namespace orvex {

namespace {

int32_t number_of(const TpExpr& e, EvalContext& eval) { return eval_expr(e, &eval); }

// The index a literal text has in the tables, without queueing it: none when no
// entry holds it.
std::optional<Strref> existing_index(Game& game, const LiteralText& text) {
  // The Enhanced Edition's text is converted as it would be for the tables, so that the search
  // compares like with like.
  LiteralText for_tables = is_enhanced_edition(game) ? dc::literal_for_tables(game, text) : text;
  return tlk::find_matching(for_tables, game.dialog, game.dialogf, current_string_index(game));
}

// The text a STATE_WHICH_SAYS asks about: translation n of the TRA file (read into a
// scope of its own, "%s" standing for the chosen language's folder), or entry n.
std::optional<Strref> said_index(Game& game, int32_t n, const std::string& tra) {
  // Without a TRA file n is taken as the entry's index, with no range check; an index no state
  // uses simply finds nothing later.
  if (tra.empty()) return n;
  TpRun* run = tp::state().current_run;
  if (!run) throw Failure("STATE_WHICH_SAYS ... IN is only a value while a TP2 runs");
  // Starting empty means that @n can come only from this file; a surrounding translation with the
  // same number must not answer for it.
  TranslationScope scope(TranslationScope::Start::Empty);
  run->callbacks.load_tra(in_language_directory(*run, tra));
  const auto& table = dc::current_translations();
  auto it = table.find(n);
  if (it == table.end() || it->second.empty()) {
    log_only("STATE_WHICH_SAYS: [%s] has no @%d\n", tra.c_str(), n);
    return std::nullopt;
  }
  // When the number holds several strings the last one counts. The search runs before the scope
  // ends, while the table is still the one just loaded.
  return existing_strref(game, it->second.back());
}

// The dialogue as a game resource: NAME or NAME.DLG.
std::optional<Dialogue> game_dialogue(Game& game, const std::string& name) {
  auto [base, ext] = split_resource_name(name);
  if (ext.empty()) ext = "DLG";
  // A missing dialogue gives none silently and an unreadable one is logged; the caller turns both
  // into -1.
  try {
    std::optional<LoadedResource> found = find_resource(game, SearchDirs::Include, base, ext);
    if (!found) return std::nullopt;
    return load_dlg(base, found->contents);
  } catch (const std::exception& e) {
    log_only("STATE_WHICH_SAYS: cannot read [%s]: %s\n", name.c_str(), e.what());
    return std::nullopt;
  }
}

}  // namespace

StringRef message_of_argument(const TpExpr& argument, EvalContext& eval) {
  if (const auto* call = std::get_if<expr::Call>(&argument.node)) {
    // AT gives a translation, and any other call is taken as #n. A call without arguments makes
    // at() throw.
    const int32_t n = number_of(call->args.at(0), eval);
    if (call->word == "AT") return TraRef{n};
    return TlkIndex{n};
  }
  const std::string text = text_of_expr(argument, &eval);
  return LiteralString{LiteralText{text, "", text, ""}};
}

StringRef message_of(const tp2::LaterMessage& message, EvalContext& eval, LiteralVariables variables) {
  if (message.at) return TraRef{number_of(*message.at, eval)};
  const auto* literal = std::get_if<LiteralString>(&message.ref);
  if (!literal || variables == LiteralVariables::AsWritten) return message.ref;
  // Works on a copy, so the parsed statement keeps its variables and can be evaluated again with
  // other values.
  LiteralText text = literal->text;
  text.text = substitute_once(text.text);
  text.female_text = substitute_once(text.female_text);
  return LiteralString{std::move(text)};
}

int32_t resolve_str_ref_value(Game& game, EvalContext& eval, const expr::Call& call) {
  try {
    return resolve_string(game, message_of_argument(call.args.at(0), eval)).index;
  } catch (const NotFound&) {
    log_and_print("ERROR: cannot resolve RESOLVE_STR_REF\n");
    throw Failure("resolve");
  }
}

int32_t ids_of_symbol_value(Game& game, EvalContext& eval, const expr::Call& call) {
  // Both arguments are evaluated outside the try, so an error in them is passed on and not
  // mistaken for an unknown symbol.
  const std::string ids = text_of_expr(call.args.at(0), &eval);
  const std::string symbol = text_of_expr(call.args.at(1), &eval);
  try {
    return ids_value_of_name(game, ids, symbol);
  } catch (const std::exception&) {
    log_only("IDS_OF_SYMBOL: [%s] is not a symbol of %s.IDS\n", symbol.c_str(), ids.c_str());
    return -1;
  }
}

int32_t state_which_says_value(Game& game, EvalContext& eval, const expr::Call& call) {
  const int32_t n = number_of(call.args.at(0), eval);
  const std::string tra = text_of_expr(call.args.at(1), &eval);
  const std::string dialogue = text_of_expr(call.args.at(2), &eval);
  std::optional<Strref> said = said_index(game, n, tra);
  if (!said) return -1;
  std::optional<Dialogue> dlg = game_dialogue(game, dialogue);
  if (!dlg) return -1;
  // States count from 0 and the first match wins: if they say #10, #42 and #42, asking for 42
  // gives 1. A state whose text is not an index is passed over.
  for (size_t k = 0; k < dlg->states.size(); ++k)
    if (const auto* index = std::get_if<TlkIndex>(&dlg->states[k].say); index && index->index == *said)
      return static_cast<int32_t>(k);
  return -1;
}

std::optional<Strref> existing_strref(Game& game, const StringRef& message) {
  const StringRef& value = dc::follow_translations(message);
  if (const auto* index = std::get_if<TlkIndex>(&value)) {
    if (index->index < 0 || static_cast<size_t>(index->index) >= game.dialog.size()) return std::nullopt;
    return index->index;
  }
  if (const auto* literal = std::get_if<LiteralString>(&value)) return existing_index(game, literal->text);
  return std::nullopt;
}

std::optional<TlkEntry> string_entry(const Game& game, Strref index) {
  if (index >= 0 && static_cast<size_t>(index) < game.dialog.size())
    return game.dialog.entry(static_cast<size_t>(index));
  const dc::State& s = dc::state();
  // Queued strings hold the indices just below next_strref, in order. With next_strref 1005 and 3
  // queued, the first is 1002, so index 1003 reads pending_strings[1].
  const Strref first_pending = s.next_strref - static_cast<Strref>(s.pending_strings.size());
  if (index < first_pending || index >= s.next_strref) return std::nullopt;
  const LiteralText& text = s.pending_strings[static_cast<size_t>(index - first_pending)];
  return tlk::make_entries(text).first;
}

}  // namespace orvex

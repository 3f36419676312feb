/*
 * Carries out the installer statements about strings and IDS symbols, with one overload for each
 * statement type. Expressions are evaluated through an InstallerEval, and the outcome goes to the
 * string tables, a variable, the log or the patched buffer. Statements that bring translation
 * files open a TranslationScope, load the files into it and do the rest of their work while it is
 * alive.
 */
#include "tp_strings.h"

#include <exception>
#include <utility>
#include <vector>

#include "dc.h"
#include "ids.h"
#include "tp_eval.h"
#include "tp_strref.h"
#include "util_bytes.h"
#include "util_output.h"

namespace orvex {

namespace {

// Writes a result to the statement's target: a plain variable, or with `element` an array element
// whose keys are evaluated here, in order.
void store(const tp2::VarRef& target, EvalContext& eval, const std::string& value) {
  const std::string name = text_value(target.name);
  if (!target.element) {
    set_var(name, value);
    return;
  }
  std::vector<std::string> keys;
  for (const TpExpr& key : target.keys) keys.push_back(text_of_expr(key, &eval));
  set_element(name, keys, value);
}

// The files of WITH_TRA, USING and the like: variables substituted, "%s" standing for
// the chosen language's folder.
void load_translations(TpRun* run, const std::vector<tp2::Text>& files) {
  // Patches can be applied without a run, so the pointer may be null. The test comes before the
  // loop and fails even for an empty list of files.
  if (!run) throw Failure("translations can only be loaded while a TP2 runs");
  for (const tp2::Text& file : files) run->callbacks.load_tra(in_language_directory(*run, text_value(file)));
}

// The text (or sound) of entry `index`; an index that neither the tables nor the new
// strings hold gives `otherwise`, noted in the log.
std::string entry_part(const Game& game, Strref index, tp2::StrrefPart part, const std::string& otherwise,
                       const char* statement) {
  // string_entry also sees strings queued but not yet in the tables, so a text added earlier can
  // be read back.
  std::optional<TlkEntry> entry = string_entry(game, index);
  if (!entry) {
    log_only("%s: #%d is not in the string table (%zu entries)\n", statement, index, game.dialog.size());
    return otherwise;
  }
  return part == tp2::StrrefPart::Sound ? entry->sound : entry->text;
}

void get_strref(Game& game, const tp2::GetStrref& g, InstallerEval& eval) {
  const Strref index = eval_expr(g.index, &eval);
  store(g.target, eval, entry_part(game, index, tp2::StrrefPart::Text, "", "GET_STRREF"));
}

// The literal text STRING_SET_EVALUATE writes (translations followed).
LiteralText text_to_set(const StringRef& message) {
  // Following translations first lets @n stand for a text. What remains must be a literal; an
  // index has no text of its own to write.
  const StringRef& value = dc::follow_translations(message);
  if (const auto* literal = std::get_if<LiteralString>(&value)) return literal->text;
  throw Failure("STRING_SET_EVALUATE takes a text or a translation, not a #strref");
}

Strref journal_index(Game& game, const StringRef& message) {
  // Only NotFound is turned into the installer's failure; other exceptions pass through unchanged.
  try {
    return resolve_string(game, message).index;
  } catch (const NotFound&) {
    log_and_print("ERROR: cannot resolve ADD_JOURNAL text\n");
    throw Failure("resolve");
  }
}

// The title of an EXISTING quest: an entry that holds it already. None is reported;
// the entries are added all the same.
std::optional<Strref> existing_title(Game& game, const StringRef& title) {
  // This lookup queues nothing, so a missing title is not added to the tables, unlike one that
  // goes through journal_index.
  if (std::optional<Strref> found = existing_strref(game, title)) return found;
  const StringRef& value = dc::follow_translations(title);
  const auto* index = std::get_if<TlkIndex>(&value);
  const auto* literal = std::get_if<LiteralString>(&value);
  const std::string shown = index ? format("#%d", index->index) : literal ? literal->text.text : "";
  log_and_print("WARNING: ADD_JOURNAL: the quest title [%s] is not in the string table\n", shown.c_str());
  return std::nullopt;
}

}  // namespace

void run_string_action(TpRun& run, const tp2::StringSetEvaluate& action) {
  InstallerEval eval(run.game);
  const Strref index = eval_expr(action.index, &eval);
  // Only entries already in the tables can be changed, not queued strings. With 100 entries, 0 to
  // 99 pass while -1 and 100 fail, before the message is evaluated.
  if (index < 0 || static_cast<size_t>(index) >= run.game.dialog.size()) {
    log_and_print("ERROR: Cannot find string #%d\n", index);
    throw Failure("ERROR: STRING_SET_EVALUATE");
  }
  // Variables are substituted by message_of only in a literal written in the statement; a
  // translation is looked up afterwards, in text_to_set.
  const LiteralText text = text_to_set(message_of(action.message, eval, LiteralVariables::Substituted));
  auto [male, female] = tlk::make_entries(dc::literal_for_tables(run.game, text));
  log_and_print("Changing string #%d\n", index);
  set_string(run.game, index, male, female);
}

void run_string_action(TpRun& run, const tp2::StringSetList& action) {
  // Starting from a copy keeps the surrounding translations usable beside those loaded here. The
  // scope has to exist before the loading, or the files would go into the caller's translations.
  TranslationScope scope(TranslationScope::Start::CopyOfCurrent);
  load_translations(&run, action.using_tra);
  for (const TpAction& set : action.sets) run_action(run, set);
}

void run_string_action(TpRun& run, const tp2::WithTra<TpAction>& action) {
  TranslationScope scope(TranslationScope::Start::CopyOfCurrent);
  load_translations(&run, action.files);
  for (const TpAction& a : action.body) run_action(run, a);
}

void run_string_action(TpRun& run, const tp2::GetStrref& action) {
  InstallerEval eval(run.game);
  get_strref(run.game, action, eval);
}

void run_string_action(TpRun&, const tp2::ClearIdsMap&) { ids::reset(); }

void run_string_action(TpRun& run, const tp2::AddJournal& action) {
  Game& game = run.game;
  TranslationScope scope(TranslationScope::Start::CopyOfCurrent);
  load_translations(&run, action.using_tra);
  InstallerEval eval(game);
  std::string title = "none";
  if (action.title) {
    const StringRef message = message_of(*action.title, eval);
    // An EXISTING title is only searched for, and may be missing; any other title is resolved or
    // the statement fails. The index is used just for the log line.
    std::optional<Strref> index =
        action.existing ? existing_title(game, message) : std::optional<Strref>(journal_index(game, message));
    if (index) title = format("#%d", *index);
  }
  std::string entries;
  for (const tp2::JournalText& entry : action.entries)
    entries += format(" #%d", journal_index(game, message_of(entry.text, eval)));
  log_only("ADD_JOURNAL: quest %s, entries%s\n", title.c_str(), entries.c_str());
  if (is_enhanced_edition(game))
    log_and_print(
        "WARNING: ADD_JOURNAL: the journal texts are in the string table; the Enhanced "
        "Edition's list of quests is left as it is\n");
}

void run_string_patch(PatchRun& patching, std::string& buffer, const tp2::SayLater& patch) {
  InstallerEval eval(patching.game, &buffer);
  const LiteralVariables variables = patch.evaluated ? LiteralVariables::Substituted : LiteralVariables::AsWritten;
  // The message is evaluated before the buffer is moved, because `eval` holds a pointer to that
  // buffer. The offset is handed on unevaluated.
  tp2::Say say{patch.offset, message_of(patch.message, eval, variables)};
  buffer = apply_patch(patching, std::move(buffer), TpPatch{std::move(say)});
}

void run_string_patch(PatchRun& patching, std::string& buffer, const tp2::WithTra<TpPatch>& patch) {
  TranslationScope scope(TranslationScope::Start::CopyOfCurrent);
  load_translations(patching.run, patch.files);
  for (const TpPatch& p : patch.body) buffer = apply_patch(patching, std::move(buffer), p);
}

void run_string_patch(PatchRun& patching, std::string& buffer, const tp2::GetStrref& patch) {
  InstallerEval eval(patching.game, &buffer);
  get_strref(patching.game, patch, eval);
}

void run_string_patch(PatchRun& patching, std::string& buffer, const tp2::ReadStrref& patch) {
  InstallerEval eval(patching.game, &buffer);
  const int32_t offset = eval_expr(patch.offset, &eval);
  // The fallback serves two cases: an offset outside the buffer and an index no string has.
  // Without one, the first throws, while the second is logged and still sets the variable.
  const std::string otherwise = patch.otherwise ? text_value(*patch.otherwise) : "";
  const char* name = patch.part == tp2::StrrefPart::Sound ? "READ_STRREF_S" : "READ_STRREF";
  // The sign is tested first because -1 cast to size_t plus 4 wraps to 3 and would pass. In a
  // 10-byte buffer, offset 6 is the last that fits.
  if (offset < 0 || static_cast<size_t>(offset) + 4 > buffer.size()) {
    if (patch.otherwise) {
      store(patch.target, eval, otherwise);
      return;
    }
    throw PatchRangeError(format("%s at %d (4 bytes) is outside the %zu-byte file", name, offset, buffer.size()));
  }
  const Strref index = read_int(buffer, static_cast<size_t>(offset));
  store(patch.target, eval, entry_part(patching.game, index, patch.part, otherwise, name));
}

void run_string_patch(PatchRun& patching, std::string& buffer, const tp2::LookupIdsSymbol& patch) {
  InstallerEval eval(patching.game, &buffer);
  const int32_t value = eval_expr(patch.value, &eval);
  store(patch.target, eval, ids_name_of_value(patching.game, text_value(patch.ids), value));
}

}  // namespace orvex

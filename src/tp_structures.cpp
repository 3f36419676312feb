/*
 * Evaluates a parsed creature, store or area patch into plain values, then applies it to the bytes
 * of the file being copied. Numbers are worked out against the buffer as it stands before the
 * edit; only then is the buffer moved into the edit function, whose result is the new file. A
 * Failure of the edit gets a prefix saying that the file could not be patched, while a failure
 * during evaluation does not. No state is kept here between calls.
 */
#include "tp_structures.h"

#include <optional>
#include <utility>
#include <vector>

#include "dc.h"
#include "ids.h"
#include "tp_2da.h"
#include "tp_cre.h"
#include "tp_eval.h"
#include "tp_store.h"
#include "util.h"

namespace orvex {

namespace {

// The expression may read the buffer, so a patch has to call this before it moves the buffer into
// its edit.
int32_t value(PatchRun& run, const std::string& buffer, const TpExpr& e) {
  InstallerEval eval(run.game, &buffer);
  return eval_expr(e, &eval);
}

std::vector<std::string> names(const std::vector<tp2::Text>& texts) {
  std::vector<std::string> out;
  for (const tp2::Text& t : texts) out.push_back(text_value(t));
  return out;
}

// A damaged file's failure says what it is.
template <class F>
std::string edited(F&& edit) {
  try {
    return edit();
  } catch (const Failure& e) {
    throw Failure(format("cannot patch this file: %s", e.what()));
  }
}

std::string removed(std::string buffer, const std::vector<std::string>& list,
                    std::string (*edit)(std::string, const std::vector<std::string>&)) {
  return edited([&] { return edit(std::move(buffer), list); });
}

// A proficiency written as a number, or as its name in STATS.IDS.
int32_t proficiency_number(Game& game, const std::string& text) {
  // A number wins over a name: text that parses as an integer is used as it is, without a look-up
  // in STATS.IDS or a range check here.
  if (std::optional<int32_t> n = parse_tp_integer(text)) return *n;
  try {
    return ids_value_of_name(game, "STATS", text);
  } catch (const NotFound&) {
    throw Failure(format("SET_BG2_PROFICIENCY: %s is neither a number nor a name of STATS.IDS",
                         text.c_str()));
  }
}

// A note's text: in the later language a literal text has its variables substituted
// before it is placed in the string table.
StringRef note_text(PatchRun& run, const StringRef& text) {
  if (run.order != PatchOrder::AsWritten) return text;
  // The substitution works on a copy, so the parsed patch keeps its variables for the next time it
  // runs.
  StringRef out = text;
  if (auto* literal = std::get_if<LiteralString>(&out)) {
    literal->text.text = substitute_once(literal->text.text);
    literal->text.female_text = substitute_once(literal->text.female_text);
  }
  return out;
}

}  // namespace

std::string structure_patch(PatchRun& run, std::string buffer, const tp2::CreItem& patch) {
  cre::ItemToAdd item;
  item.item = text_value(patch.item);
  // The shorter list sets the limit: with three places and two charges given, the first two are
  // filled and the third keeps its default; charges beyond the last place are not evaluated.
  for (size_t k = 0; k < item.charges.size() && k < patch.charges.size(); ++k)
    item.charges[k] = value(run, buffer, patch.charges[k]);
  item.flags = cre::item_flags(text_value(patch.flags));
  // Held in a local because the pieces are read as views: a temporary in the loop's header could
  // be gone before the loop reads them.
  const std::string slots = text_value(patch.slots);
  for (std::string_view slot : tables::split_items(slots)) item.slots.emplace_back(slot);
  item.equip = patch.equip;
  item.two_handed = patch.two_handed;
  item.replace = patch.replace;
  return edited([&] { return cre::with_item(std::move(buffer), item); });
}

std::string structure_patch(PatchRun&, std::string buffer, const tp2::RemoveCreItems& patch) {
  return removed(std::move(buffer), names(patch.names), cre::without_items);
}

std::string structure_patch(PatchRun&, std::string buffer, const tp2::RemoveKnownSpells& patch) {
  return removed(std::move(buffer), names(patch.names), cre::without_known_spells);
}

std::string structure_patch(PatchRun&, std::string buffer,
                            const tp2::RemoveMemorizedSpells& patch) {
  return removed(std::move(buffer), names(patch.names), cre::without_memorized_spells);
}

std::string structure_patch(PatchRun& run, std::string buffer, const tp2::CreSpell& patch) {
  const std::string spell = text_value(patch.spell);
  const int32_t level = value(run, buffer, patch.level);
  const cre::SpellType type = cre::spell_type(text_value(patch.type));
  if (!patch.memorized)
    return edited([&] { return cre::with_known_spell(std::move(buffer), spell, level, type); });
  // Evaluated for a memorized spell alone; a known spell returns above, so its count is never
  // looked at.
  const int32_t count = value(run, buffer, patch.count);
  return edited(
      [&] { return cre::with_memorized_spell(std::move(buffer), spell, level, type, count); });
}

std::string structure_patch(PatchRun& run, std::string buffer, const tp2::SetProficiency& patch) {
  const int32_t proficiency = proficiency_number(run.game, text_value(patch.proficiency));
  const int32_t stars = value(run, buffer, patch.stars);
  return edited([&] { return cre::with_proficiency(std::move(buffer), proficiency, stars); });
}

std::string structure_patch(PatchRun&, std::string buffer, const tp2::RemoveStoreItem& patch) {
  return removed(std::move(buffer), names(patch.items), tables::store_without_items);
}

std::string structure_patch(PatchRun& run, std::string buffer, const tp2::AddMapNote& patch) {
  const int32_t x = value(run, buffer, patch.x);
  const int32_t y = value(run, buffer, patch.y);
  const int32_t colour = cre::map_note_colour(text_value(patch.colour));
  // Resolved after the coordinates and the colour, so that a failure in one of those stops the
  // patch before the string table is involved.
  const Strref strref = resolve_string(run.game, note_text(run, patch.text)).index;
  return edited([&] { return cre::with_map_note(std::move(buffer), x, y, colour, strref); });
}

}  // namespace orvex

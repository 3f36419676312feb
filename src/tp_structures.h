#pragma once
// The patches of the later language that edit game structures while a file is copied:
// a creature's items, spells and proficiencies (ADD_CRE_ITEM, REPLACE_CRE_ITEM,
// REMOVE_CRE_ITEM(S), ADD_KNOWN_SPELL, ADD_MEMORIZED_SPELL and their REMOVE_ forms,
// SET_BG2_PROFICIENCY), a store's items (REMOVE_STORE_ITEM) and an area's map notes
// (ADD_MAP_NOTE). Each evaluates its values and names and hands the bytes to the
// format's edit (tp_cre, tp_store).

#include <string>

#include "dparser_tp2.h"
#include "tp_patch.h"

namespace orvex {

std::string structure_patch(PatchRun& run, std::string buffer, const tp2::CreItem& patch);
std::string structure_patch(PatchRun& run, std::string buffer, const tp2::RemoveCreItems& patch);
std::string structure_patch(PatchRun& run, std::string buffer, const tp2::RemoveKnownSpells& patch);
std::string structure_patch(PatchRun& run, std::string buffer,
                            const tp2::RemoveMemorizedSpells& patch);
std::string structure_patch(PatchRun& run, std::string buffer, const tp2::CreSpell& patch);
std::string structure_patch(PatchRun& run, std::string buffer, const tp2::SetProficiency& patch);
std::string structure_patch(PatchRun& run, std::string buffer, const tp2::RemoveStoreItem& patch);
std::string structure_patch(PatchRun& run, std::string buffer, const tp2::AddMapNote& patch);

}  // namespace orvex

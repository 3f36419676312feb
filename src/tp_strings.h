#pragma once
// The statements of the later installer language about strings and symbols: SAY
// (AT value) and SAY_EVALUATED, STRING_SET_EVALUATE and STRING_SET with several pairs,
// WITH_TRA and PATCH_WITH_TRA, GET_STRREF and ACTION_GET_STRREF, READ_STRREF(_S),
// LOOKUP_IDS_SYMBOL_OF_INT, CLEAR_IDS_MAP and ADD_JOURNAL. Every string they add or
// change goes through the string tables' one path (resolve_string, set_string).

#include <string>

#include "dparser_tp2.h"
#include "tp_patch.h"
#include "tp_run.h"

namespace orvex {

// Among actions.
void run_string_action(TpRun& run, const tp2::StringSetEvaluate& action);
void run_string_action(TpRun& run, const tp2::StringSetList& action);
void run_string_action(TpRun& run, const tp2::WithTra<TpAction>& action);
void run_string_action(TpRun& run, const tp2::GetStrref& action);
void run_string_action(TpRun& run, const tp2::ClearIdsMap& action);
void run_string_action(TpRun& run, const tp2::AddJournal& action);

// Among patches, on the buffer being patched.
void run_string_patch(PatchRun& patching, std::string& buffer, const tp2::SayLater& patch);
void run_string_patch(PatchRun& patching, std::string& buffer, const tp2::WithTra<TpPatch>& patch);
void run_string_patch(PatchRun& patching, std::string& buffer, const tp2::GetStrref& patch);
void run_string_patch(PatchRun& patching, std::string& buffer, const tp2::ReadStrref& patch);
void run_string_patch(PatchRun& patching, std::string& buffer, const tp2::LookupIdsSymbol& patch);

}  // namespace orvex

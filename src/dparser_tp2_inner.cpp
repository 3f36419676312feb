// The statements of the later language that patch buffers other than the file being
// copied (INNER_PATCH, INNER_PATCH_SAVE, INNER_PATCH_FILE and their OUTER_ forms among
// actions), run actions in the middle of a patch (INNER_ACTION), patch text with
// patterns (REPLACE_TEXTUALLY's later form, REPLACE_EVALUATE, COUNT_REGEXP_INSTANCES)
// and turn scripts and dialogues into text and back (DECOMPILE_AND_PATCH and the
// four conversions).

#include "dparser_tp2_parser.h"

namespace orvex {

bool tp2::InnerAction::operator==(const InnerAction& o) const { return actions == o.actions; }

}  // namespace orvex

namespace orvex::dparser::grammar {

// [CASE_SENSITIVE | CASE_INSENSITIVE] [EXACT_MATCH], in either order.
tp2::Search Tp2Parser::search_options() {
  tp2::Search search;
  for (;;) {
    if (accept_word("CASE_INSENSITIVE"))
      search.ignore_case = true;
    else if (accept_word("CASE_SENSITIVE"))
      search.ignore_case = false;
    else if (accept_word("EXACT_MATCH"))
      search.exact = true;
    else
      return search;
  }
}

tp2::InnerPatch Tp2Parser::inner_patch(InnerBuffer buffer) {
  tp2::InnerPatch p;
  if (buffer == InnerBuffer::Saved) p.save = var_ref();
  p.text = text();
  c_.expect(Tok::BEGIN);
  p.patches = body_until_end<TpPatch>();
  return p;
}

tp2::InnerPatchFile Tp2Parser::inner_patch_file() {
  tp2::InnerPatchFile p;
  p.resource = text();
  c_.expect(Tok::BEGIN);
  p.patches = body_until_end<TpPatch>();
  return p;
}

tp2::InnerAction Tp2Parser::inner_action() {
  c_.expect(Tok::BEGIN);
  return tp2::InnerAction{body_until_end<TpAction>()};
}

tp2::ReplaceRegexp Tp2Parser::replace_regexp() {
  tp2::ReplaceRegexp r;
  r.search = search_options();
  r.pattern = text();
  r.replacement = text();
  return r;
}

tp2::ReplaceEvaluate Tp2Parser::replace_evaluate() {
  tp2::ReplaceEvaluate r;
  r.search = search_options();
  r.pattern = text();
  c_.expect(Tok::BEGIN);
  r.body = body_until_end<TpPatch>();
  r.replacement = text();
  return r;
}

tp2::CountRegexpInstances Tp2Parser::count_regexp_instances() {
  tp2::CountRegexpInstances c;
  c.search = search_options();
  c.pattern = text();
  c.variable = var_ref();
  return c;
}

tp2::DecompileAndPatch Tp2Parser::decompile_and_patch() {
  c_.expect(Tok::BEGIN);
  return tp2::DecompileAndPatch{body_until_end<TpPatch>()};
}

tp2::ReplaceScriptBlock Tp2Parser::script_block() {
  c_.take();
  tp2::ReplaceScriptBlock r;
  for (;;) {
    if (accept_word("EVALUATE_BUFFER"))
      r.evaluate = true;
    else if (accept_word("CASE_INSENSITIVE"))
      r.search.ignore_case = true;
    else if (accept_word("CASE_SENSITIVE"))
      r.search.ignore_case = false;
    else
      break;
  }
  r.old_file = text();
  r.new_file = text();
  return r;
}

}  // namespace orvex::dparser::grammar

// Fuzz target for the TP2 grammar and the installed-components log: any input either
// parses or raises the parser's failure, and the value expressions of what parses
// evaluate without crashing.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>
#include <variant>

#include "dc.h"
#include "dparser_tp2.h"
#include "lexing.h"
#include "util.h"
#include "var.h"

namespace orvex {
namespace {

// Catches the Failure here, per expression, so that one that cannot be evaluated does not end the
// walk over the rest; the value itself is dropped.
void evaluate(const TpExpr& e) {
  try {
    eval_expr(e);
  } catch (const Failure&) {
  }
}

void evaluate_patches(const std::vector<TpPatch>& patches) {
  for (const TpPatch& p : patches) {
    if (const auto* set = std::get_if<tp2::SetVar>(&p.node)) {
      evaluate(set->value);
      // The name gets "1" whatever the expression gave, even when evaluating it failed, so later
      // expressions can read it.
      set_var(set->name, "1");
    } else if (const auto* loop = std::get_if<tp2::While>(&p.node)) {
      // The condition is evaluated once and the body walked once whatever it gives, so a loop such
      // as WHILE 1 still ends.
      evaluate(loop->condition);
      evaluate_patches(loop->body);
    }
  }
}

void evaluate_actions(const std::vector<TpAction>& actions) {
  for (const TpAction& a : actions) {
    if (const auto* copy = std::get_if<tp2::Copy>(&a.node)) {
      evaluate_patches(copy->spec.patches);
      for (const TpCondition& c : copy->spec.conditions)
        if (const auto* e = std::get_if<tp2::IfEval>(&c)) evaluate(e->condition);
    } else if (const auto* branch = std::get_if<tp2::ActionIf>(&a.node)) {
      // Both branches are walked and the condition is not consulted, so one input reaches the
      // expressions of each.
      evaluate_actions(branch->then_actions);
      evaluate_actions(branch->else_actions);
    }
  }
}

template <class F>
void parse_quietly(std::string_view text, F&& parse) {
  ContextScope context("fuzz.tp2");
  try {
    parse(text);
  } catch (const Failure&) {
  }
}

}  // namespace
}  // namespace orvex

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  orvex::parse_quietly(text, [](std::string_view t) {
    orvex::TpFile f = orvex::dparser::parse_tp2_text(t, orvex::dc::text_hooks());
    for (const orvex::TpComponent& c : f.components) orvex::evaluate_actions(c.actions);
  });
  // The log grammar gets the same text from its start, even when the TP2 parse ended in a Failure.
  orvex::parse_quietly(text, [](std::string_view t) { orvex::dparser::parse_log_text(t); });
  // The process runs many inputs: variables left by set_var would make a result depend on earlier
  // ones.
  orvex::var::reset();
  return 0;
}

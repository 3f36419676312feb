/*
 * Turns TP2 and log text into structures, then answers lookups by component number or label.
 * Numbers are not read straight off a component: they depend on the components before it, so both
 * lookups first compute the whole list with component_numbers and then match by position.
 */
#include "dparser_tp2.h"

#include <algorithm>

#include "dparser_tp2_parser.h"

namespace orvex::dparser {

using grammar::Tp2Parser;

// The language is picked from the whole text before parsing begins, and the parser keeps that
// choice from construction.
TpFile parse_tp2_text(std::string_view text, const TextHooks& hooks) {
  Tp2Parser parser(text, hooks,
                   uses_later_language(text) ? Tp2Parser::Language::Later : Tp2Parser::Language::Early);
  return parser.file();
}

// line := STRING STRING_REF STRING_REF [STRING]. A STRING followed by a STRING_REF
// starts the next line, so the optional name is taken only when it is not.
std::vector<LogLine> parse_log_text(std::string_view text) {
  static const TextHooks unused;  // the log holds no string references
  Cursor c(text, unused);
  return c.noting_where_it_stops([&] {
    std::vector<LogLine> lines;
    while (!c.at_end()) {
      LogLine line;
      line.tp2_file = c.expect_string();
      line.language = c.expect_number(Tok::STRING_REF);
      line.component = c.expect_number(Tok::STRING_REF);
      if (c.at(Tok::STRING) && c.kind(1) != Tok::STRING_REF) line.name = c.take().text;
      lines.push_back(std::move(line));
    }
    return lines;
  });
}

}  // namespace orvex::dparser

namespace orvex {

bool tp2::FunctionBody::operator==(const FunctionBody& o) const {
  return kind == o.kind && name == o.name && int_vars == o.int_vars && str_vars == o.str_vars &&
         rets == o.rets && ret_arrays == o.ret_arrays && actions == o.actions &&
         patches == o.patches;
}

// The first Designated flag wins; otherwise the number is one more than the previous component's,
// or 0 for the first. Flags of none, 10, none give 0, 10, 11.
int32_t next_component_number(const TpComponent& component,
                              const std::vector<int32_t>& numbers_before) {
  for (const ComponentFlag& flag : component.flags)
    if (const auto* d = std::get_if<tp2::Designated>(&flag)) return d->number;
  return numbers_before.empty() ? 0 : numbers_before.back() + 1;
}

// Entry k belongs to tp.components[k]; the lookups below rely on this match.
std::vector<int32_t> component_numbers(const TpFile& tp) {
  std::vector<int32_t> numbers;
  for (const TpComponent& component : tp.components)
    numbers.push_back(next_component_number(component, numbers));
  return numbers;
}

// If a number repeats, the earliest component wins. The pointer refers into tp, so it lasts only
// while tp.components is left unchanged.
const TpComponent* find_component(const TpFile& tp, int32_t number) {
  std::vector<int32_t> numbers = component_numbers(tp);
  auto at = std::find(numbers.begin(), numbers.end(), number);
  return at == numbers.end() ? nullptr : &tp.components[static_cast<size_t>(at - numbers.begin())];
}

// Returns the component's number, not its index; the first exact match wins.
std::optional<int32_t> find_label(const TpFile& tp, std::string_view label) {
  std::vector<int32_t> numbers = component_numbers(tp);
  for (size_t k = 0; k < tp.components.size(); ++k)
    for (const ComponentFlag& flag : tp.components[k].flags)
      if (const auto* l = std::get_if<tp2::Label>(&flag); l && l->name == label) return numbers[k];
  return std::nullopt;
}

}  // namespace orvex

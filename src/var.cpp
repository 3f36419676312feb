#include "var.h"

#include <algorithm>
#include <array>
#include <limits>

#include "util_output.h"

namespace orvex {

namespace {

struct Predefined {
  std::string_view name;
  std::string_view number;
};

// Bare words that stand for fixed numbers, mostly byte offsets of string-index fields
// of creature, item, area and store files (SAY NAME1 ~text~ writes at offset 8).
constexpr std::array<Predefined, 83> predefined_names{{
    {"AREA_CITY", "252"},
    {"AREA_DAY", "260"},
    {"AREA_DUNGEON", "256"},
    {"AREA_FOREST", "248"},
    {"AREA_NIGHT", "264"},
    {"ATTACK1", "220"},
    {"ATTACK2", "224"},
    {"ATTACK3", "228"},
    {"ATTACK4", "232"},
    {"BATTLE_CRY1", "200"},
    {"BATTLE_CRY2", "204"},
    {"BATTLE_CRY3", "208"},
    {"BATTLE_CRY4", "212"},
    {"BATTLE_CRY5", "216"},
    {"BIO", "460"},
    {"BORED", "196"},
    {"COMPLIMENT1", "352"},
    {"COMPLIMENT2", "356"},
    {"COMPLIMENT3", "360"},
    {"CRITICAL_HIT", "424"},
    {"CRITICAL_MISS", "428"},
    {"DAMAGE", "236"},
    {"DESC", "84"},
    {"DIALOGUE_DEFAULT", "412"},
    {"DIALOGUE_HOSTILE", "408"},
    {"DYING", "240"},
    {"EXISTANCE1", "444"},
    {"EXISTANCE2", "448"},
    {"EXISTANCE3", "452"},
    {"EXISTANCE4", "456"},
    {"EXISTANCE5", "460"},
    {"HAPPY", "172"},
    {"HURT", "244"},
    {"IDENTIFIED_DESC", "84"},
    {"INITIAL_MEETING", "164"},
    {"INSULT", "340"},
    {"INTERACTION1", "320"},
    {"INTERACTION2", "324"},
    {"INTERACTION3", "328"},
    {"INTERACTION4", "332"},
    {"INTERACTION5", "336"},
    {"INVENTORY_FULL", "436"},
    {"LEADER", "188"},
    {"MISCELLANEOUS", "384"},
    {"MORALE", "168"},
    {"NAME1", "8"},
    {"NAME2", "12"},
    {"PICKED_POCKET", "440"},
    {"REACT_TO_DIE_GENERAL", "376"},
    {"REACT_TO_DIE_SPECIFIC", "380"},
    {"RESPONSE_TO_COMPLIMENT2", "388"},
    {"RESPONSE_TO_COMPLIMENT3", "392"},
    {"RESPONSE_TO_INSULT1", "396"},
    {"RESPONSE_TO_INSULT2", "400"},
    {"RESPONSE_TO_INSULT3", "404"},
    {"SELECT_ACTION1", "292"},
    {"SELECT_ACTION2", "296"},
    {"SELECT_ACTION3", "300"},
    {"SELECT_ACTION4", "304"},
    {"SELECT_ACTION5", "308"},
    {"SELECT_ACTION6", "312"},
    {"SELECT_ACTION7", "316"},
    {"SELECT_COMMON1", "268"},
    {"SELECT_COMMON2", "272"},
    {"SELECT_COMMON3", "276"},
    {"SELECT_COMMON4", "280"},
    {"SELECT_COMMON5", "284"},
    {"SELECT_COMMON6", "288"},
    {"SELECT_RARE1", "416"},
    {"SELECT_RARE2", "420"},
    {"SPECIAL1", "364"},
    {"SPECIAL2", "368"},
    {"SPECIAL3", "372"},
    {"TARGET_IMMUNE", "432"},
    {"TIRED", "192"},
    {"UNHAPPY_ANNOYED", "176"},
    {"UNHAPPY_BREAKING", "184"},
    {"UNHAPPY_SERIOUS", "180"},
    {"UNIDENTIFIED_DESC", "80"},
    {"HIDDEN_IN_SHADOWS", "444"},
    {"SPELL_DISRUPTED", "448"},
    {"SET_A_TRAP", "452"},
    {"STORE_NAME", "12"},
}};

std::string var_key(std::string_view name) {
  std::string key;
  key.reserve(name.size() + 2);
  key += '%';
  key += name;
  key += '%';
  return key;
}

// Word characters for whole-word matching of predefined names: ASCII letters, digits
// and "_", as the pattern engine's word boundary sees them.
bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  size_t pos = text.find(from);
  if (pos == std::string::npos) return;
  std::string out;
  size_t start = 0;
  while (pos != std::string::npos) {
    out.append(text, start, pos - start);
    out += to;
    start = pos + from.size();
    pos = text.find(from, start);
  }
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

// A predefined name can only match a maximal run of word characters, and a number
// put in its place is still bounded by non-word characters, so one scan over the
// words gives the same text as replacing the names one after another.
std::string substitute_predefined(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!is_word_char(text[i])) {
      out += text[i++];
      continue;
    }
    size_t end = i;
    while (end < text.size() && is_word_char(text[end])) ++end;
    std::string_view word = text.substr(i, end - i);
    auto number = find_predefined(word);
    out += number ? *number : word;
    i = end;
  }
  return out;
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::numeric_limits<int>::max();
}

int32_t wrap(uint32_t u) { return static_cast<int32_t>(u); }

int32_t divide(int32_t a, int32_t b) {
  if (b == 0) return 0;
  // The one quotient that does not fit: it wraps to itself.
  if (a == std::numeric_limits<int32_t>::min() && b == -1) return a;
  return a / b;
}

// Both sides are evaluated left first; AND and OR stop when the left side decides.
template <expr::BinaryOp Op>
int32_t eval_binary(const expr::Binary<Op>& b) {
  using enum expr::BinaryOp;
  int32_t x = eval_expr(*b.left);
  if constexpr (Op == And) {
    return is_true(x) && is_true(eval_expr(*b.right));
  } else if constexpr (Op == Or) {
    return is_true(x) || is_true(eval_expr(*b.right));
  } else {
    int32_t y = eval_expr(*b.right);
    auto ux = static_cast<uint32_t>(x);
    auto uy = static_cast<uint32_t>(y);
    if constexpr (Op == Add) return wrap(ux + uy);
    if constexpr (Op == Sub) return wrap(ux - uy);
    if constexpr (Op == Mul) return wrap(ux * uy);
    if constexpr (Op == Div) return divide(x, y);
    if constexpr (Op == Eq) return x == y;
    if constexpr (Op == Gt) return x > y;
    if constexpr (Op == Gte) return x >= y;
    if constexpr (Op == Lt) return x < y;
    if constexpr (Op == Lte) return x <= y;
  }
}

}  // namespace

TpExpr value_expr(std::string text) { return TpExpr{expr::Value{std::move(text)}}; }
TpExpr not_expr(TpExpr operand) { return TpExpr{expr::Not{std::move(operand)}}; }
TpExpr cond_expr(TpExpr test, TpExpr then_value, TpExpr else_value) {
  return TpExpr{expr::Cond{std::move(test), std::move(then_value), std::move(else_value)}};
}

namespace var {

State& state() {
  static State s = [] {
    State fresh;
    fresh.entries.reserve(255);
    fresh.index.reserve(255);
    return fresh;
  }();
  return s;
}

void reset() {
  State& s = state();
  s.entries.clear();
  s.index.clear();
  s.debug_assign = false;
}

}  // namespace var

void set_var(const std::string& name, const std::string& value) {
  var::State& s = var::state();
  if (s.debug_assign) log_and_print("Processing SET ~%s~ = ~%s~\n", name.c_str(), value.c_str());
  std::string key = var_key(name);
  auto it = s.index.find(key);
  if (it != s.index.end()) {
    s.entries[it->second].second = value;
    return;
  }
  s.index.emplace(key, s.entries.size());
  s.entries.emplace_back(std::move(key), value);
}

std::optional<std::string> find_var(std::string_view name) {
  const var::State& s = var::state();
  auto it = s.index.find(var_key(name));
  if (it == s.index.end()) return std::nullopt;
  return s.entries[it->second].second;
}

std::string substitute_vars(std::string_view text) {
  std::string out(text);
  // Every key holds "%": without one in the text nothing can match.
  if (out.find('%') == std::string::npos) return out;
  for (const auto& [key, value] : var::state().entries) replace_all(out, key, value);
  return out;
}

std::string source_text(std::string text, SourceVariables variables) {
  if (variables == SourceVariables::AsWritten) return text;
  return substitute_vars(text);
}

std::string substitute_all(std::string_view text) {
  return substitute_predefined(substitute_vars(text));
}

std::optional<std::string_view> find_predefined(std::string_view name) {
  for (const Predefined& p : predefined_names)
    if (p.name == name) return p.number;
  return std::nullopt;
}

std::optional<int32_t> parse_tp_integer(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  int base = 10;
  if (i + 1 < text.size() && text[i] == '0') {
    switch (text[i + 1]) {
      case 'x': case 'X': base = 16; break;
      case 'o': case 'O': base = 8; break;
      case 'b': case 'B': base = 2; break;
      default: break;
    }
    if (base != 10) i += 2;
  }
  if (i >= text.size() || digit_value(text[i]) >= base) return std::nullopt;
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] == '_') continue;
    int d = digit_value(text[i]);
    if (d >= base) return std::nullopt;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
  }
  if (negative) value = 0u - value;
  return wrap(value);
}

int32_t int_of_text(std::string_view text) {
  std::string substituted = substitute_all(text);
  if (auto v = parse_tp_integer(substituted)) return *v;
  std::string original(text);
  log_and_print("ERROR: cannot convert ~%s~ (or ~%s~) to an integer\n", original.c_str(),
                substituted.c_str());
  throw Failure(format("cannot convert ~%s~ to an integer", substituted.c_str()));
}

int32_t eval_expr(const TpExpr& e) {
  return std::visit(
      Overloaded{
          [](const expr::Value& v) { return int_of_text(v.text); },
          [](const expr::Not& n) { return static_cast<int32_t>(!is_true(eval_expr(*n.operand))); },
          []<expr::BinaryOp Op>(const expr::Binary<Op>& b) { return eval_binary(b); },
          [](const expr::Cond& c) {
            return is_true(eval_expr(*c.test)) ? eval_expr(*c.then_value)
                                               : eval_expr(*c.else_value);
          },
      },
      e.node);
}

}  // namespace orvex

#pragma once
// Installer variables: the run-wide variable table, the predefined names (byte offsets
// of string-index fields and the like), substitution of both into text, and the value
// expressions of TP2 patches and conditions with their 32-bit evaluation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "util.h"

namespace orvex {

struct TpExpr;

namespace expr {

// A number or a variable as written; evaluated after substitution.
struct Value {
  std::string text;
  bool operator==(const Value&) const = default;
};

// Truth negation: 1 when the operand is 0, else 0.
struct Not {
  Box<TpExpr> operand;
  bool operator==(const Not&) const = default;
};

enum class BinaryOp { Add, Sub, Mul, Div, Eq, And, Or, Gt, Gte, Lt, Lte };

template <expr::BinaryOp Op>
struct Binary {
  static constexpr BinaryOp op = Op;
  Box<TpExpr> left;
  Box<TpExpr> right;
  bool operator==(const Binary&) const = default;
};

using Add = Binary<BinaryOp::Add>;
using Sub = Binary<BinaryOp::Sub>;
using Mul = Binary<BinaryOp::Mul>;
using Div = Binary<BinaryOp::Div>;
using Eq = Binary<BinaryOp::Eq>;
using And = Binary<BinaryOp::And>;
using Or = Binary<BinaryOp::Or>;
using Gt = Binary<BinaryOp::Gt>;
using Gte = Binary<BinaryOp::Gte>;
using Lt = Binary<BinaryOp::Lt>;
using Lte = Binary<BinaryOp::Lte>;

// test ? then_value : else_value
struct Cond {
  Box<TpExpr> test;
  Box<TpExpr> then_value;
  Box<TpExpr> else_value;
  bool operator==(const Cond&) const = default;
};

}  // namespace expr

// A value expression of TP2 text.
struct TpExpr {
  std::variant<expr::Value, expr::Not, expr::Add, expr::Sub, expr::Mul, expr::Div, expr::Eq,
               expr::And, expr::Or, expr::Gt, expr::Gte, expr::Lt, expr::Lte, expr::Cond>
      node;
  bool operator==(const TpExpr&) const = default;
};

// Builders for the common shapes (used by parsers and tests).
TpExpr value_expr(std::string text);
TpExpr not_expr(TpExpr operand);
template <expr::BinaryOp Op>
TpExpr binary_expr(TpExpr left, TpExpr right) {
  return TpExpr{expr::Binary<Op>{std::move(left), std::move(right)}};
}
TpExpr cond_expr(TpExpr test, TpExpr then_value, TpExpr else_value);

// ---- Variables and predefined names -------------------------------------------

namespace var {

// The run-wide variable table: entries keyed "%NAME%" in the order they were first
// set (substitution applies them in that order), never cleared during a run.
struct State {
  std::vector<std::pair<std::string, std::string>> entries;  // (key "%NAME%", value)
  std::unordered_map<std::string, size_t> index;              // key -> position in entries
  bool debug_assign = false;                                  // --debug-assign trace
};
State& state();
// Empties the table and clears the trace switch (tests only).
void reset();

}  // namespace var

// Stores value under the bare name (no percent signs); with the assignment trace on,
// prints "Processing SET ~name~ = ~value~" first.
void set_var(const std::string& name, const std::string& value);
// The value of a set variable (bare name).
std::optional<std::string> find_var(std::string_view name);

// Every %NAME% of a set variable replaced by its value, then every predefined name
// standing as a whole word replaced by its number.
std::string substitute_all(std::string_view text);
// Variables only.
std::string substitute_vars(std::string_view text);
// Whether a D or BAF source is compiled as written or with the installer's variables
// substituted in its text first.
enum class SourceVariables { AsWritten, Substituted };
std::string source_text(std::string text, SourceVariables variables);

// The number of a predefined name (case-sensitive).
std::optional<std::string_view> find_predefined(std::string_view name);

// ---- Integers ------------------------------------------------------------------

// Text-to-integer without substitution: optional "-", optional 0x/0o/0b prefix (either
// case), at least one digit of the base, then digits and "_" separators; accumulated
// modulo 2^32. Absent for anything else (blanks included).
std::optional<int32_t> parse_tp_integer(std::string_view text);
// Substitutes variables and predefined names, then converts. On failure prints
// "ERROR: cannot convert ~text~ (or ~substituted~) to an integer" and throws Failure.
int32_t int_of_text(std::string_view text);

// 32-bit evaluation: wrapping arithmetic, division by zero gives 0, AND and OR
// short-circuit, only the chosen branch of a conditional is evaluated.
int32_t eval_expr(const TpExpr& e);
inline bool is_true(int32_t v) { return v != 0; }

}  // namespace orvex

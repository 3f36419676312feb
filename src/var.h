#pragma once
// Installer variables: the run-wide variable table, the predefined names (byte offsets
// of string-index fields and the like), substitution of both into text, and the value
// expressions of TP2 patches and conditions with their 32-bit evaluation.

#include <cstdint>
#include <memory>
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

enum class BinaryOp {
  Add, Sub, Mul, Div, Eq, And, Or, Gt, Gte, Lt, Lte,
  // The later language's.
  Neq, Mod, Rem, Pow, BitAnd, BitOr, BitXor, Shl, Shr,
};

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
using Neq = Binary<BinaryOp::Neq>;
using Mod = Binary<BinaryOp::Mod>;
using Rem = Binary<BinaryOp::Rem>;
using Pow = Binary<BinaryOp::Pow>;
using BitAnd = Binary<BinaryOp::BitAnd>;
using BitOr = Binary<BinaryOp::BitOr>;
using BitXor = Binary<BinaryOp::BitXor>;
using Shl = Binary<BinaryOp::Shl>;
using Shr = Binary<BinaryOp::Shr>;

// test ? then_value : else_value
struct Cond {
  Box<TpExpr> test;
  Box<TpExpr> then_value;
  Box<TpExpr> else_value;
  bool operator==(const Cond&) const = default;
};

// ---- Nodes of the later language ----

// A bare word: the variable of that name when one is set, else a number or a
// predefined name; as a text, the variable's value or the word itself.
struct Name {
  std::string word;
  bool operator==(const Name&) const = default;
};

// A quoted string: its variables substituted `rounds` times (one, and one more per
// EVAL written before it), then read as a number or a predefined name.
struct Text {
  std::string text;
  int rounds = 1;
  bool operator==(const Text&) const = default;
};

// $name(key ...): the variable name_key_..., whose keys are texts.
struct Element {
  Box<TpExpr> array;
  std::vector<TpExpr> keys;
  bool operator==(const Element&) const = default;
};

enum class UnaryOp { Negate, BitNot };
struct Unary {
  UnaryOp op;
  Box<TpExpr> operand;
  bool operator==(const Unary&) const = default;
};

// Comparisons of the operands' texts. The _COMPARE forms give 0 for equal texts and
// -1 or 1 by their byte order; the _EQUAL forms 1 for equal texts; the regexp forms 0
// when the pattern (the right operand) matches the whole text (MATCHES, COMPARE) or
// somewhere in it (CONTAINS), else 1.
enum class TextOp { Compare, CompareCase, Equal, EqualCase, Matches, Contains };
struct TextBinary {
  TextOp op;
  Box<TpExpr> left;
  Box<TpExpr> right;
  bool operator==(const TextBinary&) const = default;
};

// A value word with its arguments (FILE_EXISTS ~f~, STRING_LENGTH x, THIS ...); the
// word is one of the table of value words (find_value_word).
struct Call {
  std::string word;
  std::vector<TpExpr> args;
  bool operator==(const Call&) const = default;
};

}  // namespace expr

// A value expression of TP2 text.
struct TpExpr {
  std::variant<expr::Value, expr::Not, expr::Add, expr::Sub, expr::Mul, expr::Div, expr::Eq,
               expr::And, expr::Or, expr::Gt, expr::Gte, expr::Lt, expr::Lte, expr::Cond,
               expr::Name, expr::Text, expr::Element, expr::Unary, expr::TextBinary, expr::Call,
               expr::Neq, expr::Mod, expr::Rem, expr::Pow, expr::BitAnd, expr::BitOr,
               expr::BitXor, expr::Shl, expr::Shr>
      node;
  bool operator==(const TpExpr&) const = default;
};

// ---- Value words ----------------------------------------------------------------

namespace expr {

// How a value word reads each of its arguments: a string, an operand (a value
// expression at the level of a prefix operator), or a variable's name; or, for the
// words of strings and symbols, a name (a bare word as written, a quoted string
// substituted), a message (@n, #n, a text or (AT value)), IN and a name when IN is
// written (else an empty name), FROM and a name.
enum class WordArg : uint8_t { String, Operand, VariableName, Word, Message, InWord, FromWord };

struct ValueWord {
  std::string_view word;
  std::vector<WordArg> args;
  bool parenthesised = false;  // the arguments stand between parentheses
};

// The value word of that spelling, if it is one. The table holds the words this unit
// evaluates itself (STRING_LENGTH, IS_AN_INT, VARIABLE_IS_SET, the BITn constants are
// names) and those an evaluation context answers (file and game predicates, THIS,
// reads of the buffer being patched).
const ValueWord* find_value_word(std::string_view word);

}  // namespace expr

// What the evaluator asks of the installer: the values of the words that need the
// world (files, the game, the buffer being patched).
class EvalContext {
 public:
  virtual ~EvalContext() = default;
  // The value of a call of a value word this unit does not evaluate itself.
  virtual int32_t word_value(const expr::Call& call) = 0;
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
// The keys of an array in the order they were first given; element keys... are the
// variable name_key1_key2... ($name(key1 key2)).
struct ArrayKeys {
  std::vector<std::vector<std::string>> keys;
  std::unordered_map<std::string, size_t> index;  // joined keys -> position in keys
};

// The variables and arrays a function call changed, with what they held before (none:
// unset), so that its return puts them back.
struct Frame {
  std::unordered_map<std::string, std::optional<std::string>> variables;
  std::unordered_map<std::string, std::optional<ArrayKeys>> arrays;
};

struct State {
  // (key "%NAME%", value); a variable unset again (by a function's return) leaves its
  // slot with an empty key until the table is compacted.
  std::vector<std::pair<std::string, std::string>> entries;
  std::unordered_map<std::string, size_t> index;  // key -> position in entries
  size_t dead_slots = 0;
  bool debug_assign = false;  // --debug-assign trace
  std::unordered_map<std::string, ArrayKeys> arrays;
  std::vector<Frame> frames;  // the function calls under way, innermost last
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
// One round of the later language's substitution: the text is read once from left to
// right, and every %NAME% of a set variable is replaced by its value, which is not
// read again; "%" that starts no such name stays.
std::string substitute_once(std::string_view text);
// `rounds` rounds of substitute_once.
std::string substitute_rounds(std::string_view text, int rounds);
// Unsets a variable (nothing when it is not set).
void unset_var(const std::string& name);

// ---- Arrays and function scopes -------------------------------------------------

// The variable of an array element: name_key1_key2...
std::string element_name(std::string_view array, const std::vector<std::string>& keys);
// Sets an element and adds its keys to the array's keys when they are new.
void set_element(const std::string& array, const std::vector<std::string>& keys,
                 const std::string& value);
// The array's keys in order (none for an array never given any).
const var::ArrayKeys* find_array(const std::string& array);
// Forgets the array's keys and unsets its elements.
void clear_array(const std::string& array);
// Replaces the array's keys (their elements keep their values).
void set_array_keys(const std::string& array, var::ArrayKeys keys);
// A function call's scope for the lifetime of the object: every variable and array
// changed meanwhile gets its old state back when it ends.
class FunctionScope {
 public:
  FunctionScope();
  FunctionScope(const FunctionScope&) = delete;
  FunctionScope& operator=(const FunctionScope&) = delete;
  ~FunctionScope();
};
// Deepest nesting of function calls.
constexpr size_t max_call_depth = 200;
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
// The same with the context that answers the words needing the world; without one
// such a word fails.
int32_t eval_expr(const TpExpr& e, EvalContext* context);
// An expression used as a text (operands of string comparisons, array keys): a
// string's substituted text, a bare word's variable or the word, else the value in
// decimal.
std::string text_of_expr(const TpExpr& e, EvalContext* context);
inline bool is_true(int32_t v) { return v != 0; }

}  // namespace orvex

/*
 * Executes parsed action and patch nodes by visiting each node's type and picking a handler at
 * compile time. Many handlers are templates over a site, ActionSite or PatchSite, which settles
 * how nested bodies run and whether expressions can read a buffer. Control recurses: a handler
 * calls run_body, which passes each nested statement to run_action or apply_patch. Handlers share
 * results through the installer's variables, the buffer being patched and lang::state(), which
 * holds the defined routines, the parsed includes and the nesting depth. start_later_run has to
 * come before a run's statements, because it empties the routine table and sets the basic
 * variables.
 */
#include "tp_lang.h"

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <utility>

#include "dc.h"
#include "tp_2da_patch.h"
#include "latin1.h"
#include "regex.h"
#include "tp_decompile.h"
#include "tp_files.h"
#include "tp_inner.h"
#include "tp_strings.h"
#include "tp_structures.h"
#include "tp_text.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

namespace lang {
// Callers all get the same object, built on first use, so a routine defined by one action is found
// by a later launch.
State& state() {
  static State s;
  return s;
}
// Destroys the parsed included files along with the routine table, so it must not be called while
// an included body is running: run_body would be left iterating over a destroyed vector.
void reset() { state() = State{}; }
}  // namespace lang

namespace {

// ---- Statements shared by actions and patches ---------------------------------------------

// A statement among actions or among patches, with what it runs on.
struct ActionSite {
  TpRun& run;
};
// The buffer is a reference, not a copy. In run_later_patch it names the local string, so an edit
// made through either one is seen through the other.
struct PatchSite {
  PatchRun& patching;
  std::string& buffer;
};

void run_one(ActionSite& site, const TpAction& action) { run_action(site.run, action); }
// The buffer is moved into the patch and the result assigned back, so each patch starts from the
// output of the one before.
void run_one(PatchSite& site, const TpPatch& patch) {
  site.buffer = apply_patch(site.patching, std::move(site.buffer), patch);
}
// The site's type selects run_one, so actions need an ActionSite and patches a PatchSite. An
// exception from one statement skips the rest of the body.
template <class Site, class Body>
void run_body(Site& site, const std::vector<Body>& body) {
  for (const Body& b : body) run_one(site, b);
}

InstallerEval eval_at(ActionSite& site) { return InstallerEval(site.run.game); }
// The evaluator gets the address of the buffer, so an expression reads the bytes as earlier
// patches left them. Among actions there is no buffer to pass.
InstallerEval eval_at(PatchSite& site) { return InstallerEval(site.patching.game, &site.buffer); }

template <class Site>
int32_t value_of(Site& site, const TpExpr& e) {
  InstallerEval eval = eval_at(site);
  return eval_expr(e, &eval);
}
template <class Site>
std::string text_of(Site& site, const TpExpr& e) {
  InstallerEval eval = eval_at(site);
  return text_of_expr(e, &eval);
}

// The name is the flat variable name, which for an array element is the one element_name builds.
// The element member keeps the array and key parts as well, since set_element takes them
// separately.
struct Target {
  std::string name;
  std::optional<std::pair<std::string, std::vector<std::string>>> element;  // array, keys
};

// Evaluates the key expressions once. A compound assignment therefore reads and writes the same
// element, even if working out its value changes a variable that a key uses.
template <class Site>
Target target_of(Site& site, const tp2::VarRef& ref) {
  std::string name = text_value(ref.name);
  if (!ref.element) return Target{std::move(name), std::nullopt};
  std::vector<std::string> keys;
  for (const TpExpr& key : ref.keys) keys.push_back(text_of(site, key));
  std::string element = element_name(name, keys);
  return Target{std::move(element), std::make_pair(std::move(name), std::move(keys))};
}

// Elements go through set_element with their array and keys instead of set_var, because php_each
// and copy_of_array find elements by the array's key list and not by variable names.
void store(const Target& target, const std::string& value) {
  if (target.element)
    set_element(target.element->first, target.element->second, value);
  else
    set_var(target.name, value);
}

// Reads the variable by evaluating its name as an expression, so its text becomes a number by the
// same rules as in any other expression.
int32_t integer_of_variable(const std::string& name) {
  TpExpr current{expr::Name{name}};
  return eval_expr(current);
}

template <class Site>
void assign(Site& site, const tp2::Assign& a) {
  const Target target = target_of(site, a.target);
  // The right-hand side is evaluated before the old value is read below, so a compound assignment
  // sees any change that the evaluation makes to its target.
  const int32_t value = value_of(site, a.value);
  if (a.op == tp2::AssignOp::Set) {
    store(target, std::to_string(value));
    return;
  }
  // Arithmetic is done unsigned because signed overflow is undefined in C++. It wraps instead:
  // 2147483647 plus 1 is stored as -2147483648.
  const auto old = static_cast<uint32_t>(integer_of_variable(target.name));
  const auto v = static_cast<uint32_t>(value);
  uint32_t result = 0;
  switch (a.op) {
    case tp2::AssignOp::Add: result = old + v; break;
    case tp2::AssignOp::Sub: result = old - v; break;
    case tp2::AssignOp::Mul: result = old * v; break;
    case tp2::AssignOp::Div:
      // Division goes back through the expression evaluator, with both operands written as decimal
      // text, so this operator and a division inside an expression share one set of rules,
      // including those for a zero divisor.
      result = static_cast<uint32_t>(eval_expr(binary_expr<expr::BinaryOp::Div>(
          TpExpr{expr::Name{std::to_string(static_cast<int32_t>(old))}},
          TpExpr{expr::Name{std::to_string(value)}})));
      break;
    case tp2::AssignOp::BitAnd: result = old & v; break;
    case tp2::AssignOp::BitOr: result = old | v; break;
    case tp2::AssignOp::Set: break;
  }
  store(target, std::to_string(static_cast<int32_t>(result)));
}

// The first source present wins: an element expression, then a string number to look up, then a
// message, then plain text. The two that come from display_string also pass through
// substitute_once before being stored.
template <class Site>
void sprint(Site& site, Game& game, const tp2::Sprint& s) {
  const Target target = target_of(site, s.target);
  if (s.element)
    store(target, text_of(site, *s.element));
  else if (s.at)
    store(target, substitute_once(display_string(game, TraRef{value_of(site, *s.at)})));
  else
    store(target, s.message ? substitute_once(display_string(game, **s.message)) : text_value(s.text));
}

template <class Site>
void change_case(Site& site, const tp2::ChangeCase& c) {
  const Target target = target_of(site, c.target);
  // An unset variable counts as empty text, and the store that follows leaves it set to that.
  std::string value = find_var(target.name).value_or("");
  store(target, c.upper ? upcase(value) : lowercase(value));
}

// Gives the values the keys 0, 1, 2 and so on. It builds the key list itself and installs it once
// at the end, replacing whatever list the name had.
void define_array(const tp2::DefineArray& a) {
  const std::string name = text_value(a.name);
  var::ArrayKeys keys;
  for (size_t k = 0; k < a.values.size(); ++k) {
    std::vector<std::string> key{std::to_string(k)};
    set_var(element_name(name, key), text_value(a.values[k]));
    // The index maps a joined key to its position in the key list. Each key part is followed by a
    // NUL so that parts can't run together: ("a","bc") and ("ab","c") would otherwise both join to
    // "abc". sort_array_indices must build the same form.
    keys.index.emplace(std::to_string(k) + '\0', keys.keys.size());
    keys.keys.push_back(std::move(key));
  }
  set_array_keys(name, std::move(keys));
}

void define_assoc_array(const tp2::DefineAssocArray& a) {
  const std::string name = text_value(a.name);
  for (const tp2::AssocEntry& e : a.entries) {
    std::vector<std::string> keys;
    for (const tp2::Text& k : e.keys) keys.push_back(text_value(k));
    // Entries are added one at a time without clearing the array first, so keys already there and
    // not named in this statement are left alone.
    set_element(name, keys, text_value(e.value));
  }
}

// Numbers first in numeric order, then the other keys in byte order (NUMERICALLY);
// or every key in byte order (LEXICOGRAPHICALLY).
void sort_array_indices(const tp2::SortArrayIndices& s) {
  const std::string name = text_value(s.name);
  const var::ArrayKeys* found = find_array(name);
  if (!found) return;
  // Sorting works on a copy because the array's own key list is only reachable through a const
  // pointer. The values stay in their variables and don't move; only the order of the keys
  // changes.
  var::ArrayKeys keys = *found;
  auto as_number = [](const std::vector<std::string>& k) {
    return k.empty() ? std::nullopt : parse_tp_integer(k.front());
  };
  // Keys 10, 9 and b sort to 9, 10, b numerically and to 10, 9, b as text. A numeric comparison
  // looks only at the first key part, so keys with equal first numbers keep their previous order,
  // which is why the sort has to be stable.
  std::stable_sort(keys.keys.begin(), keys.keys.end(), [&](const auto& a, const auto& b) {
    if (s.numerically) {
      auto x = as_number(a);
      auto y = as_number(b);
      if (x && y) return *x < *y;
      if (x || y) return x.has_value();
    }
    return a < b;
  });
  // The positions in the old index no longer fit the sorted list, so the index is rebuilt from
  // scratch.
  keys.index.clear();
  for (size_t k = 0; k < keys.keys.size(); ++k) {
    std::string joined;
    for (const std::string& part : keys.keys[k]) joined += part + '\0';
    keys.index.emplace(std::move(joined), k);
  }
  set_array_keys(name, std::move(keys));
}

void notice(Game& game, const tp2::Notice& n) {
  const std::string text = substitute_once(display_string(game, n.message));
  switch (n.kind) {
    case tp2::NoticeKind::Print: log_and_print("\n%s\n", text.c_str()); break;
    case tp2::NoticeKind::Warn: log_and_print("\nWARNING: %s\n", text.c_str()); break;
    case tp2::NoticeKind::Log: log_only("%s\n", text.c_str()); break;
    case tp2::NoticeKind::Fail:
      // The text is logged before the throw, so it is on record even when an enclosing handler
      // deals with the failure.
      log_and_print("FAILURE:\n%s\n", text.c_str());
      throw Failure(text);
  }
}

// Counts the passes of a loop; past max_loop_passes the loop fails.
class PassCounter {
 public:
  // Called after the loop's test and before its body. A loop of exactly max_loop_passes passes
  // therefore completes, and the failure comes only when one more pass is about to start.
  void next() {
    if (++passes_ > max_loop_passes)
      throw Failure(format("a loop ran more than %lld times", static_cast<long long>(max_loop_passes)));
  }

 private:
  int64_t passes_ = 0;
};

template <class Site, class Body>
void for_loop(Site& site, const tp2::For<Body>& f) {
  run_body(site, f.init);
  PassCounter passes;
  // A loop with no test goes on until a statement throws or the pass counter does.
  while (!f.test || is_true(value_of(site, *f.test))) {
    passes.next();
    run_body(site, f.body);
    run_body(site, f.step);
  }
}

template <class Site, class Body>
void loop(Site& site, const tp2::Loop<Body>& l) {
  PassCounter passes;
  while (is_true(value_of(site, l.test))) {
    passes.next();
    run_body(site, l.body);
  }
}

template <class Site, class Body>
void for_each(Site& site, const tp2::ForEach<Body>& f) {
  for (const tp2::Text& value : f.values) {
    // The variable and the value are both worked out again on each pass, so what the body changes
    // can affect the next pass.
    store(target_of(site, f.variable), text_value(value));
    run_body(site, f.body);
  }
}

template <class Site, class Body>
void php_each(Site& site, const tp2::PhpEach<Body>& p) {
  const std::string array = text_value(p.array);
  const var::ArrayKeys* found = find_array(array);
  // An array that doesn't exist runs the body zero times and is no error.
  if (!found) return;
  const std::vector<std::vector<std::string>> keys = found->keys;  // the body may change it
  for (const std::vector<std::string>& key : keys) {
    // Variables and key parts are paired by position. With the key (a,b), one variable gets a and
    // the b is dropped; a third variable would get empty text.
    for (size_t k = 0; k < p.keys.size(); ++k)
      store(target_of(site, p.keys[k]), k < key.size() ? key[k] : std::string());
    // Only the keys were copied beforehand. The value is read now, so an element changed by an
    // earlier pass shows its new value, and one since unset gives empty text.
    store(target_of(site, p.value), find_var(element_name(array, key)).value_or(""));
    run_body(site, p.body);
  }
}

// A case matches when one of its values has the subject's text (letter case ignored,
// numbers by their value) and its WHEN condition, if any, holds.
template <class Site, class Body>
const tp2::MatchCase<Body>* matching_case(Site& site, const std::string& subject,
                                          const std::vector<tp2::MatchCase<Body>>& cases) {
  const std::optional<int32_t> subject_number = parse_tp_integer(subject);
  for (const tp2::MatchCase<Body>& c : cases) {
    bool matched = false;
    for (const TpExpr& value : c.values) {
      const std::string text = text_of(site, value);
      const std::optional<int32_t> number = parse_tp_integer(text);
      if (iequals(text, subject) || (number && subject_number && *number == *subject_number)) {
        matched = true;
        break;
      }
    }
    // WHEN is evaluated only after a value has matched. If it is false the search moves on to the
    // next case, so several cases can list the same value with different conditions.
    if (matched && (!c.when || is_true(value_of(site, *c.when)))) return &c;
  }
  // A null result tells match and try_block to use their default body. Otherwise the pointer
  // refers into the caller's case list and is valid as long as that list is.
  return nullptr;
}

template <class Site, class Body>
void match(Site& site, const tp2::Match<Body>& m) {
  const std::string subject = text_of(site, m.subject);
  if (const tp2::MatchCase<Body>* c = matching_case(site, subject, m.cases))
    run_body(site, c->body);
  else
    run_body(site, m.otherwise);
}

template <class Site, class Body>
void try_block(Site& site, const tp2::Try<Body>& t) {
  try {
    run_body(site, t.body);
  } catch (const std::exception& e) {
    // Set before the cases are tried, so their values and WHEN conditions can already read the
    // message.
    set_var("ERROR_MESSAGE", e.what());
    // The cases run inside the catch handler, which lets the bare throw below raise the original
    // exception with its own type. An exception raised by a case's body leaves this TRY and goes
    // outward.
    if (const tp2::MatchCase<Body>* c = matching_case(site, e.what(), t.cases))
      run_body(site, c->body);
    else if (!t.otherwise.empty())
      run_body(site, t.otherwise);
    else
      throw;
  }
}

// A little-endian unsigned field of 1 to 4 bytes (0 bytes: 0).
int64_t buffer_number(const std::string& buffer, int32_t offset, int32_t width) {
  // Checked before the offset is, so a field declared with no width reads as 0 wherever its offset
  // points.
  if (width == 0) return 0;
  if (width < 0 || width > 4 || offset < 0 || static_cast<size_t>(offset) + static_cast<size_t>(width) > buffer.size())
    throw Failure(format("GET_OFFSET_ARRAY: %d bytes at %d are outside the %zu-byte file", width, offset, buffer.size()));
  uint32_t value = 0;
  // The first byte is the lowest: bytes 0x34 0x12 with width 2 give 0x1234, or 4660. The cast to
  // uint8_t stops a byte of 0x80 or more from being sign-extended over the higher bits.
  for (int32_t k = 0; k < width; ++k)
    value |= static_cast<uint32_t>(static_cast<uint8_t>(buffer[static_cast<size_t>(offset + k)])) << (8 * k);
  return value;
}

// The entries of a table lie inside the file, so that a damaged count or offset is
// an error and never a walk over billions of entries.
void check_entries(const std::string& buffer, int64_t start, int64_t index, int64_t count,
                   int32_t entry_size) {
  // An empty table passes whatever its offset and entry size are, because none of its entries will
  // be visited.
  if (count == 0) return;
  if (entry_size <= 0 || static_cast<size_t>(entry_size) > buffer.size())
    throw PatchRangeError(format("GET_OFFSET_ARRAY: entries of %d bytes in the %zu-byte file",
                                 entry_size, buffer.size()));
  // With start 100, index 2, count 3 and entries of 20 bytes, first is 140 and end is 200, so the
  // file needs at least 200 bytes. An end equal to the file size is accepted.
  const int64_t first = start + index * entry_size;
  const int64_t end = first + count * entry_size;
  if (first < 0 || end > static_cast<int64_t>(buffer.size()))
    throw PatchRangeError(format("GET_OFFSET_ARRAY: %lld entries of %d bytes at %lld are outside the %zu-byte file",
                                 static_cast<long long>(count), entry_size,
                                 static_cast<long long>(first), buffer.size()));
}

// GET_OFFSET_ARRAY reads the table's offset, count and first index in the file's
// header; GET_OFFSET_ARRAY2 reads the count and index at their offsets from an entry
// of the parent table, the offset still in the header.
void get_offset_array(PatchSite& site, const tp2::GetOffsetArray& g) {
  // Seven fields are needed, in this order: offset and width of the table's offset, offset and
  // width of the count, offset and width of the first index, and the size of an entry.
  std::vector<int32_t> f;
  for (const TpExpr& e : g.fields) f.push_back(value_of(site, e));
  const int64_t parent = g.parent ? value_of(site, *g.parent) : 0;
  auto at_parent = [&](int32_t offset) {
    // Added in 64 bits, since two large int32_t values could overflow. A negative offset is fine
    // as long as the sum lands at 0 or above.
    const int64_t at = parent + offset;
    if (at < 0 || at > INT32_MAX)
      throw PatchRangeError(format("GET_OFFSET_ARRAY2: offset %lld is outside the %zu-byte file",
                                   static_cast<long long>(at), site.buffer.size()));
    return static_cast<int32_t>(at);
  };
  const int64_t start = buffer_number(site.buffer, f[0], f[1]);
  const int64_t count = buffer_number(site.buffer, at_parent(f[2]), f[3]);
  // With a width of 0 the index is 0 and at_parent is skipped, so an offset for an unused index
  // field can't cause a range error.
  const int64_t index = f[5] == 0 ? 0 : buffer_number(site.buffer, at_parent(f[4]), f[5]);
  check_entries(site.buffer, start, index, count, f[6]);
  const std::string name = text_value(g.name);
  // Everything has been read and checked by now, so a failure leaves the earlier contents of the
  // array alone. A table with no entries still clears it.
  clear_array(name);
  // Element k holds the file offset of an entry, not its contents. With start 100, index 2 and
  // 20-byte entries, the elements are 140, 160, 180 and so on.
  for (int64_t k = 0; k < count; ++k)
    set_element(name, {std::to_string(k)}, std::to_string(static_cast<int32_t>(start + (index + k) * f[6])));
}

// ---- Functions ------------------------------------------------------------------------------

class CallDepth {
 public:
  // Counts nested launches and included files together, so a routine that calls itself or a file
  // that includes itself ends in a Failure instead of exhausting the stack.
  CallDepth() {
    if (++lang::state().call_depth > max_call_depth)
      throw Failure(format("functions and macros called more than %zu deep", max_call_depth));
  }
  CallDepth(const CallDepth&) = delete;
  CallDepth& operator=(const CallDepth&) = delete;
  ~CallDepth() { --lang::state().call_depth; }
};

const char* routine_name(tp2::Routine kind) {
  switch (kind) {
    case tp2::Routine::ActionFunction: return "action function";
    case tp2::Routine::PatchFunction: return "patch function";
    case tp2::Routine::ActionMacro: return "action macro";
    case tp2::Routine::PatchMacro: return "patch macro";
  }
  return "function";
}

const char* article_for(tp2::Routine kind) {
  return kind == tp2::Routine::ActionFunction || kind == tp2::Routine::ActionMacro ? "an" : "a";
}

// The two vectors run in parallel: values[k] belongs to keys[k].
struct ArrayCopy {
  std::vector<std::vector<std::string>> keys;
  std::vector<std::string> values;
};

// Copies keys and values out of the variables so that they outlive the scope they came from. An
// unknown array gives an empty copy, and a key whose variable is unset gives empty text.
ArrayCopy copy_of_array(const std::string& array) {
  ArrayCopy copy;
  if (const var::ArrayKeys* keys = find_array(array)) {
    copy.keys = keys->keys;
    for (const auto& k : copy.keys) copy.values.push_back(find_var(element_name(array, k)).value_or(""));
  }
  return copy;
}

template <class Site>
void run_routine_body(Site& site, const tp2::FunctionBody& f);
template <>
void run_routine_body(ActionSite& site, const tp2::FunctionBody& f) {
  run_body(site, f.actions);
}
template <>
void run_routine_body(PatchSite& site, const tp2::FunctionBody& f) {
  run_body(site, f.patches);
}

void run_builtin(ActionSite& site, const BuiltinFunction& b) { b.run(&site.run, nullptr, nullptr); }
// A built-in patch routine gets the site's own buffer and changes it in place. The overload for
// actions passes null for both patch arguments.
void run_builtin(PatchSite& site, const BuiltinFunction& b) {
  b.run(site.patching.run, &site.patching, &site.buffer);
}

template <class Site>
void launch(Site& site, const tp2::Launch& l) {
  const std::string name = text_value(l.name);
  CallDepth depth;
  const auto& functions = lang::state().functions;
  // Routines defined by the TP2 are looked up first, so one with the same name as a built-in hides
  // it.
  auto defined = functions.find(name);
  const BuiltinFunction* builtin = nullptr;
  if (defined == functions.end()) {
    auto b = builtin_functions().find(name);
    if (b == builtin_functions().end())
      throw Failure(format("the %s [%s] is not defined", routine_name(l.kind), name.c_str()));
    builtin = &b->second;
  }
  const tp2::Routine kind = builtin ? builtin->kind : defined->second->kind;
  // Both tables are keyed by name alone, so the kind has to be compared separately: launching a
  // patch macro as an action function fails even though the name is found.
  if (kind != l.kind)
    throw Failure(format("[%s] is %s %s, not %s %s", name.c_str(), article_for(kind),
                         routine_name(kind), article_for(l.kind), routine_name(l.kind)));
  // A macro runs in its caller's variables; the shared pointer keeps its body alive
  // should it define its own name again.
  const std::shared_ptr<const tp2::FunctionBody> body = builtin ? nullptr : defined->second;
  if (kind == tp2::Routine::ActionMacro || kind == tp2::Routine::PatchMacro) {
    if (builtin)
      run_builtin(site, *builtin);
    else
      run_routine_body(site, *body);
    return;
  }
  // Arguments are evaluated before the function's scope opens, so their expressions refer to the
  // caller's variables and not to the parameters about to be set.
  std::vector<std::pair<std::string, std::string>> args;
  for (const tp2::IntParameter& p : l.int_args) args.emplace_back(p.name, std::to_string(value_of(site, p.value)));
  for (const tp2::StrParameter& p : l.str_args) args.emplace_back(p.name, text_value(p.value));
  std::vector<std::optional<std::string>> returned;
  std::vector<ArrayCopy> returned_arrays;
  {
    FunctionScope scope;
    if (builtin)
      for (const BuiltinParameter& p : builtin->parameters) set_var(p.name, substitute_once(p.default_text));
    if (body) {
      // Defaults are evaluated inside the scope and in order, so a later one can use an earlier
      // parameter. They are evaluated even for parameters the caller supplies; the arguments
      // overwrite them afterwards.
      for (const tp2::IntParameter& p : body->int_vars) set_var(p.name, std::to_string(value_of(site, p.value)));
      for (const tp2::StrParameter& p : body->str_vars) set_var(p.name, text_value(p.value));
    }
    for (const auto& [param, value] : args) set_var(param, value);
    if (builtin)
      run_builtin(site, *builtin);
    else
      run_routine_body(site, *body);
    // Results must be collected before the scope closes and takes the function's variables with
    // it. They are written to the caller only after that, so an exception in the body returns
    // nothing.
    for (const tp2::Returned& r : l.rets) returned.push_back(find_var(r.callee));
    for (const tp2::Returned& r : l.ret_arrays) returned_arrays.push_back(copy_of_array(r.callee));
  }
  for (size_t k = 0; k < l.rets.size(); ++k)
    if (returned[k]) set_var(l.rets[k].caller, *returned[k]);
  for (size_t k = 0; k < l.ret_arrays.size(); ++k) {
    const std::string& array = l.ret_arrays[k].caller;
    // Unlike a plain result, a returned array always replaces the caller's, so one the function
    // never filled leaves the caller with an empty array.
    clear_array(array);
    const ArrayCopy& copy = returned_arrays[k];
    for (size_t e = 0; e < copy.keys.size(); ++e) set_element(array, copy.keys[e], copy.values[e]);
  }
}

// ---- Included files -------------------------------------------------------------------------

void register_inlined(const std::vector<tp2::Inlined>& files) {
  for (const tp2::Inlined& f : files) add_inlined_file(text_value(f.name), f.contents);
}

enum class IncludeAs { Actions, Patches };

// The file read once (or again for REINCLUDE), its inlined files registered.
const lang::IncludedFile& included_file(const std::string& path, bool again, IncludeAs as) {
  auto& cache = lang::state().included;
  // The suffix keeps a file read as patches apart from the same file read as actions, since the
  // two parses fill different members.
  const std::string key = upcase(path) + (as == IncludeAs::Patches ? "\n" : "");
  auto it = cache.find(key);
  if (it == cache.end() || again) {
    // The new file stays local until parsing has succeeded. If a REINCLUDE fails to parse, the
    // entry cached earlier remains as it was.
    auto file = std::make_unique<lang::IncludedFile>();
    parse_file(path, "parsing included files", [&](std::string_view text) {
      if (as == IncludeAs::Actions)
        file->actions = dparser::parse_action_file_text(text, dc::text_hooks(), file->inlined);
      else
        file->patches = dparser::parse_patch_file_text(text, dc::text_hooks(), file->inlined);
      return 0;
    });
    it = cache.insert_or_assign(key, std::move(file)).first;
  }
  // Done on a cache hit as well, so every INCLUDE registers the file's inlined files again.
  register_inlined(it->second->inlined);
  return *it->second;
}

void include(ActionSite& site, const tp2::Include& inc) {
  for (const tp2::Text& f : inc.files) {
    // Each path is worked out just before its file runs, so it can depend on variables set by the
    // files before it.
    const std::string path = text_value(f);
    log_or_print("Including [%s]\n", path.c_str());
    CallDepth depth;
    run_body(site, included_file(path, inc.again, IncludeAs::Actions).actions);
  }
}

void include(PatchSite& site, const tp2::Include& inc) {
  for (const tp2::Text& f : inc.files) {
    CallDepth depth;
    run_body(site, included_file(text_value(f), inc.again, IncludeAs::Patches).patches);
  }
}

// ---- ACTION_BASH_FOR ------------------------------------------------------------------------

void bash_for(ActionSite& site, const tp2::BashFor& b) {
  const std::string directory = text_value(b.directory);
  const regex::Regex pattern(text_value(b.pattern), regex::Case::Insensitive);
  std::vector<std::string> files;
  // The list is complete before the first body runs, so files the body creates aren't visited.
  // Subdirectories are left out.
  for (std::string& entry : list_directory(directory))
    if (entry != "." && entry != ".." && !is_directory(directory + "/" + entry) && pattern.found_in(entry))
      files.push_back(std::move(entry));
  // A directory listing has no dependable order. Sorting by bytes makes the passes repeatable and
  // puts B before a.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    const std::string path = directory + "/" + file;
    auto [res, ext] = split_resource_name(file);
    set_var("BASH_FOR_DIRECTORY", directory);
    set_var("BASH_FOR_FILESPEC", path);
    set_var("BASH_FOR_FILE", file);
    set_var("BASH_FOR_RES", res);
    set_var("BASH_FOR_EXT", ext);
    // Measured when the pass begins, so it reflects changes that earlier passes made to the file.
    set_var("BASH_FOR_SIZE", std::to_string(file_size(path)));
    run_body(site, b.body);
  }
}

// ---- Statements of either kind ----------------------------------------------------------------

// The statements that are the same among actions and among patches.
template <class Site>
bool run_shared(Site& site, Game& game, const auto& node) {
  using N = std::decay_t<decltype(node)>;
  if constexpr (std::is_same_v<N, tp2::Assign>) {
    assign(site, node);
  } else if constexpr (std::is_same_v<N, tp2::Sprint>) {
    sprint(site, game, node);
  } else if constexpr (std::is_same_v<N, tp2::ChangeCase>) {
    change_case(site, node);
  } else if constexpr (std::is_same_v<N, tp2::DefineArray>) {
    define_array(node);
  } else if constexpr (std::is_same_v<N, tp2::DefineAssocArray>) {
    define_assoc_array(node);
  } else if constexpr (std::is_same_v<N, tp2::ClearArray>) {
    clear_array(text_value(node.name));
  } else if constexpr (std::is_same_v<N, tp2::SortArrayIndices>) {
    sort_array_indices(node);
  } else if constexpr (std::is_same_v<N, tp2::Notice>) {
    notice(game, node);
  } else if constexpr (std::is_same_v<N, tp2::Quiet>) {
    mute_console(node.silent);
  } else if constexpr (std::is_same_v<N, tp2::Launch>) {
    launch(site, node);
  } else if constexpr (std::is_same_v<N, tp2::Include>) {
    include(site, node);
  } else {
    // False means the node is of no shared type; the visitors turn that into a Failure.
    return false;
  }
  return true;
}

template <class Site, template <class> class Node, class Body>
bool run_flow(Site& site, const Node<Body>& node) {
  using N = Node<Body>;
  if constexpr (std::is_same_v<N, tp2::For<Body>>) for_loop(site, node);
  else if constexpr (std::is_same_v<N, tp2::Loop<Body>>) loop(site, node);
  else if constexpr (std::is_same_v<N, tp2::ForEach<Body>>) for_each(site, node);
  else if constexpr (std::is_same_v<N, tp2::PhpEach<Body>>) php_each(site, node);
  else if constexpr (std::is_same_v<N, tp2::Match<Body>>) match(site, node);
  else if constexpr (std::is_same_v<N, tp2::Try<Body>>) try_block(site, node);
  else return false;
  return true;
}

}  // namespace

void run_later_action(TpRun& run, const TpAction& action) {
  // A true result means the action has been carried out, so it must not be dispatched a second
  // time.
  if (run_inner_action(run, action)) return;
  ActionSite site{run};
  std::visit(
      [&](const auto& node) {
        using N = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<N, tp2::DefineFunction>) {
          // Replaces an earlier definition of the name. A body that is still running survives,
          // because launch holds its own shared pointer to it.
          lang::state().functions[node.function->name] = node.function;
        } else if constexpr (std::is_same_v<N, tp2::Inlined>) {
          add_inlined_file(text_value(node.name), node.contents);
        } else if constexpr (std::is_same_v<N, tp2::BashFor>) {
          bash_for(site, node);
        } else if constexpr (std::is_same_v<N, tp2::LoadTra>) {
          for (const tp2::Text& file : node.files) run.callbacks.load_tra(text_value(file));
        } else if constexpr (requires { run_string_action(run, node); }) {
          run_string_action(run, node);
        } else if constexpr (requires { run_flow(site, node); }) {
          run_flow(site, node);
        } else if constexpr (requires { run_file_action(run, node); }) {
          run_file_action(run, node);
        } else if (!run_shared(site, run.game, node)) {
          throw Failure("this action cannot run here");
        }
      },
      action.node);
}

std::string run_later_patch(PatchRun& patching, std::string buffer, const TpPatch& patch) {
  if (run_text_patch(patching, buffer, patch) || run_inner_patch(patching, buffer, patch) ||
      run_decompile_patch(patching, buffer, patch))
    return buffer;
  // From this point site.buffer and buffer are the same string, which is why the branches below
  // may update either one and the final return covers both.
  PatchSite site{patching, buffer};
  std::visit(
      [&](const auto& node) {
        using N = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<N, tp2::PatchIf>) {
          run_body(site, is_true(value_of(site, node.condition)) ? node.then_patches : node.else_patches);
        } else if constexpr (std::is_same_v<N, tp2::GetOffsetArray>) {
          get_offset_array(site, node);
        } else if constexpr (requires { run_string_patch(patching, buffer, node); }) {
          run_string_patch(patching, buffer, node);
        } else if constexpr (std::is_same_v<N, tp2::Table2da>) {
          site.buffer = run_table_2da(patching.game, std::move(site.buffer), node);
        } else if constexpr (requires { structure_patch(patching, std::move(buffer), node); }) {
          // The same call inside the requires condition is never evaluated, so the buffer is moved
          // from only once.
          buffer = structure_patch(patching, std::move(buffer), node);
        } else if constexpr (requires { run_flow(site, node); }) {
          run_flow(site, node);
        } else if constexpr (requires { run_file_patch(patching, buffer, node); }) {
          buffer = run_file_patch(patching, std::move(buffer), node);
        } else if (!run_shared(site, patching.game, node)) {
          throw Failure("this patch cannot run here");
        }
      },
      patch.node);
  return buffer;
}

void start_later_run(TpRun& run) {
  // Drops the routines of the previous TP2. The cache of included files is kept.
  lang::state().functions.clear();
  set_var("TAB", "\t");
  set_var("LNL", "\n");
  set_var("WNL", "\r\n");
  set_var("MNL", "\r");
  set_var("ORVEX_OS", "unix");
  set_var("USER_DIRECTORY", ".");
  const std::string& file = run.tp2_file;
  const size_t slash = file.find_last_of("/\\");
  // For "mymod/setup-mymod.tp2" this gives "mymod", and a path without a slash gives ".". The same
  // path sets TP2_FILE_NAME to "setup-mymod.tp2" and TP2_BASE_NAME to "mymod".
  set_var("MOD_FOLDER", slash == std::string::npos ? "." : file.substr(0, slash));
  std::string name = base_name(file);
  set_var("TP2_FILE_NAME", name);
  name = split_resource_name(name).first;
  // The prefix is recognised in any letter case, and 6 is its length with the hyphen.
  if (upcase(name).starts_with("SETUP-")) name = name.substr(6);
  set_var("TP2_BASE_NAME", name);
  // With no language chosen, LANGUAGE is not touched.
  if (run.language) set_var("LANGUAGE", run.language->directory);
  register_inlined(run.tp.inlined);
}

void start_later_component(int32_t component) {
  set_var("COMPONENT_NUMBER", std::to_string(component));
}

}  // namespace orvex

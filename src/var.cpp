/*
 * Keeps the variables of the run in one shared state and evaluates expressions over them.
 * Variables sit in a list of (%name%, value) pairs in the order they were first set, with an index
 * from key to position. Substitution puts values into text, parse_tp_integer turns text into a
 * wrapping 32-bit number, and eval_expr and text_of_expr walk the expression tree, calling each
 * other for numeric and text operands. An array is a list of keys whose elements are ordinary
 * variables. While a FunctionScope lives, changes first record the earlier state in the innermost
 * frame, from which its destructor writes back.
 */
#include "var.h"

#include <algorithm>
#include <array>
#include <limits>

#include "latin1.h"
#include "offsets.h"
#include "regex.h"
#include "util_output.h"

namespace orvex {

namespace {

struct Predefined {
  std::string_view name;
  // Kept as text because substitute_predefined pastes it into other text; later_int_of_text parses
  // it when a number is wanted.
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

// Keys are stored with their percent signs, so substitute_vars can search a text for them directly
// and substitute_once can look up a slice of the text as it stands.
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

// The search goes on in the original text behind each match, so a value that contains its own key
// is not expanded again. `from` must not be empty: the position would never advance.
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
    // The whole run of word characters is looked up, so NAME1 becomes 8 while NAME12 stays as it
    // is.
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
  // Larger than any base, so the one test "digit >= base" rejects a non-digit as well as a digit
  // too high for the base, such as 8 in octal.
  return std::numeric_limits<int>::max();
}

int32_t wrap(uint32_t u) { return static_cast<int32_t>(u); }

int32_t divide(int32_t a, int32_t b) {
  // Division by zero yields 0 instead of stopping the program. Other quotients are cut toward
  // zero: -7 / 2 is -3.
  if (b == 0) return 0;
  // The one quotient that does not fit: it wraps to itself.
  if (a == std::numeric_limits<int32_t>::min() && b == -1) return a;
  return a / b;
}

// The remainder of a truncating division; a zero divisor gives 0.
int32_t remainder(int32_t a, int32_t b) {
  // -1 is handled apart because the smallest integer % -1 overflows in C++; the remainder by -1 is
  // 0 anyway.
  if (b == 0 || b == -1) return 0;
  return a % b;
}

// a to the power b by squaring, wrapping; a negative exponent gives 0 (1 for a of 1).
int32_t power(int32_t a, int32_t b) {
  if (b < 0) return a == 1 ? 1 : 0;
  uint32_t result = 1;
  auto base = static_cast<uint32_t>(a);
  // For 3 to the power 5 the bits of e are 101: result becomes 3, base goes 9, then 81, and the
  // last bit gives 3 * 81 = 243. The unsigned type makes overflow wrap.
  for (auto e = static_cast<uint32_t>(b); e != 0; e >>= 1) {
    if (e & 1) result *= base;
    base *= base;
  }
  return wrap(result);
}

// Shifts by the low five bits of the count, as the machine does; >> keeps the sign.
int32_t shift_left(int32_t a, int32_t b) { return wrap(static_cast<uint32_t>(a) << (b & 31)); }
int32_t shift_right(int32_t a, int32_t b) { return a >> (b & 31); }

// Both sides are evaluated left first; AND and OR stop when the left side decides.
template <expr::BinaryOp Op>
int32_t eval_binary(const expr::Binary<Op>& b, EvalContext* context) {
  using enum expr::BinaryOp;
  int32_t x = eval_expr(*b.left, context);
  if constexpr (Op == And) {
    return is_true(x) && is_true(eval_expr(*b.right, context));
  } else if constexpr (Op == Or) {
    return is_true(x) || is_true(eval_expr(*b.right, context));
  } else {
    int32_t y = eval_expr(*b.right, context);
    // Signed overflow is undefined in C++, so sums, differences and products are formed unsigned
    // and converted back: 2147483647 + 1 gives -2147483648.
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
    if constexpr (Op == Neq) return x != y;
    if constexpr (Op == Mod || Op == Rem) return remainder(x, y);
    if constexpr (Op == Pow) return power(x, y);
    if constexpr (Op == BitAnd) return wrap(ux & uy);
    if constexpr (Op == BitOr) return wrap(ux | uy);
    if constexpr (Op == BitXor) return wrap(ux ^ uy);
    if constexpr (Op == Shl) return shift_left(x, y);
    if constexpr (Op == Shr) return shift_right(x, y);
  }
}

// ---- Value words ----

using expr::WordArg;

// The words a call can name, with the kinds of their arguments. call_value computes the first
// three itself and leaves the others to the context. find_value_word keeps pointers to these
// elements, so the list must stay unchanged once built.
const std::vector<expr::ValueWord>& value_words() {
  static const std::vector<expr::ValueWord> words = {
      // Evaluated here.
      {"STRING_LENGTH", {WordArg::Operand}},
      {"IS_AN_INT", {WordArg::Operand}},
      {"VARIABLE_IS_SET", {WordArg::VariableName}},
      // Files on disk and in the game.
      {"FILE_EXISTS", {WordArg::String}},
      {"FILE_EXISTS_IN_GAME", {WordArg::String}},
      {"FILE_SIZE", {WordArg::String, WordArg::Operand}},
      {"FILE_MD5", {WordArg::String, WordArg::String}},
      {"FILE_CONTAINS", {WordArg::String, WordArg::String}},
      {"DIRECTORY_EXISTS", {WordArg::String}},
      // The game and the installed mods.
      {"GAME_IS", {WordArg::String}},
      {"GAME_INCLUDES", {WordArg::String}},
      {"ENGINE_IS", {WordArg::String}},
      {"MOD_IS_INSTALLED", {WordArg::String, WordArg::Operand}},
      {"ID_OF_LABEL", {WordArg::String, WordArg::String}},
      // The buffer being patched.
      {"THIS", {}},
      {"BYTE_AT", {WordArg::Operand}},
      {"SHORT_AT", {WordArg::Operand}},
      {"LONG_AT", {WordArg::Operand}},
      {"SBYTE_AT", {WordArg::Operand}},
      {"SSHORT_AT", {WordArg::Operand}},
      {"SLONG_AT", {WordArg::Operand}},
      {"BUFFER_LENGTH", {}},
      // Strings and symbols.
      {"RESOLVE_STR_REF", {WordArg::Message}},
      {"IDS_OF_SYMBOL", {WordArg::Word, WordArg::Word}, true},
      {"STATE_WHICH_SAYS", {WordArg::Operand, WordArg::InWord, WordArg::FromWord}},
  };
  return words;
}

// BIT0 .. BIT31: the powers of two, names of the later language that stand for
// numbers like the predefined names.
std::optional<int32_t> bit_constant(std::string_view word) {
  // At most two digits get past this test, so n below stays under 100 and can't overflow.
  if (word.size() < 4 || word.size() > 5 || !word.starts_with("BIT")) return std::nullopt;
  int n = 0;
  for (char c : word.substr(3)) {
    if (!is_ascii_digit(c)) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  // A leading zero is refused, so BIT7 is a constant and BIT07 is not; BIT0 passes because it has
  // only four characters.
  if (n > 31 || (word.size() == 5 && word[3] == '0')) return std::nullopt;
  // The shift is unsigned so that BIT31 is well defined; it comes out as -2147483648.
  return wrap(uint32_t{1} << n);
}

// Reports both the text as written and the text after substitution, then throws Failure. It
// doesn't return, which is why its callers can end without a return value.
[[noreturn]] void not_an_integer(std::string_view original, const std::string& substituted) {
  std::string text(original);
  log_and_print("ERROR: cannot convert ~%s~ (or ~%s~) to an integer\n", text.c_str(),
                substituted.c_str());
  throw Failure(format("cannot convert ~%s~ to an integer", substituted.c_str()));
}

// A text of the later language as an integer: a number, a predefined name, a later
// offset name or a BITn.
int32_t later_int_of_text(std::string_view original, const std::string& text) {
  // The first reading that fits wins, so the order matters only for a word known to more than one
  // table. No variable is substituted here; callers do that before.
  if (auto v = parse_tp_integer(text)) return *v;
  // The inner result can be dereferenced unchecked because the numbers in predefined_names are all
  // plain decimals.
  if (auto number = find_predefined(text)) return *parse_tp_integer(*number);
  if (auto offset = offsets::find_offset_name(text)) return *offset;
  if (auto bit = bit_constant(text)) return *bit;
  not_an_integer(original, text);
}

// The variable of $a(k ...): a bare word names the array itself, as it does where an
// element is set, even when a variable of that name is set too (SongAndSilence reads
// $level(~%i%~) while the variable level holds a number).
std::string element_of(const expr::Element& e, EvalContext* context) {
  std::vector<std::string> keys;
  for (const TpExpr& key : e.keys) keys.push_back(text_of_expr(key, context));
  const auto* word = std::get_if<expr::Name>(&e.array->node);
  return element_name(word ? word->word : text_of_expr(*e.array, context), keys);
}

// The name a VARIABLE_IS_SET argument gives: a string is substituted, a bare word is
// the name itself.
std::string variable_name_of(const TpExpr& e, EvalContext* context) {
  // text_of_expr would give the variable's value instead. With x set to 5, the question must be
  // about x, not about a variable named 5.
  if (const auto* name = std::get_if<expr::Name>(&e.node)) return name->word;
  if (const auto* element = std::get_if<expr::Element>(&e.node)) return element_of(*element, context);
  return text_of_expr(e, context);
}

int32_t text_binary(const expr::TextBinary& t, EvalContext* context) {
  const std::string left = text_of_expr(*t.left, context);
  const std::string right = text_of_expr(*t.right, context);
  auto order = [](const std::string& a, const std::string& b) {
    // compare promises only the sign of its result, so it is brought to -1, 0 or 1, which scripts
    // can test as a number.
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  };
  // The results don't share one sense: the comparisons and the two pattern tests give 0 for equal
  // or matching text, while Equal and EqualCase give 1. For the pattern tests the right side is
  // the pattern and the left side the text searched.
  switch (t.op) {
    case expr::TextOp::Compare: return order(left, right);
    case expr::TextOp::CompareCase: return order(upcase(left), upcase(right));
    case expr::TextOp::Equal: return left == right;
    case expr::TextOp::EqualCase: return iequals(left, right);
    case expr::TextOp::Matches:
      return regex::Regex(right, regex::Case::Insensitive).matches_whole(left) ? 0 : 1;
    case expr::TextOp::Contains:
      return regex::Regex(right, regex::Case::Insensitive).found_in(left) ? 0 : 1;
  }
  return 0;
}

int32_t call_value(const expr::Call& call, EvalContext* context) {
  if (call.word == "STRING_LENGTH")
    return static_cast<int32_t>(text_of_expr(call.args.at(0), context).size());
  // Only a literal number counts: with NAME1 unset as a variable the answer is 0, although
  // eval_expr would read the same word as 8.
  if (call.word == "IS_AN_INT")
    return parse_tp_integer(text_of_expr(call.args.at(0), context)).has_value();
  if (call.word == "VARIABLE_IS_SET")
    return find_var(variable_name_of(call.args.at(0), context)).has_value();
  // The words handled above work without a context. The others need one, so evaluating them
  // through the one-argument eval_expr ends in this Failure.
  if (!context) throw Failure(format("%s cannot be evaluated here", call.word.c_str()));
  return context->word_value(call);
}

}  // namespace

TpExpr value_expr(std::string text) { return TpExpr{expr::Value{std::move(text)}}; }
TpExpr not_expr(TpExpr operand) { return TpExpr{expr::Not{std::move(operand)}}; }
TpExpr cond_expr(TpExpr test, TpExpr then_value, TpExpr else_value) {
  return TpExpr{expr::Cond{std::move(test), std::move(then_value), std::move(else_value)}};
}

namespace var {

// The state is built on the first call, so it doesn't depend on the order in which static objects
// are initialised. Callers get the same object each time, and reset empties it in place.
State& state() {
  static State s = [] {
    State fresh;
    fresh.entries.reserve(255);
    fresh.index.reserve(255);
    return fresh;
  }();
  return s;
}

// Must not run while a FunctionScope is alive: the frames are dropped here, and the scope's
// destructor takes the last one.
void reset() {
  State& s = state();
  s.entries.clear();
  s.index.clear();
  s.dead_slots = 0;
  s.debug_assign = false;
  s.arrays.clear();
  s.frames.clear();
}

}  // namespace var

namespace {

// The innermost function call notes what the variable held before its first change.
void note_previous_value(var::State& s, const std::string& name) {
  if (s.frames.empty()) return;
  auto& saved = s.frames.back().variables;
  // Only the first change within a frame is recorded; a later one would overwrite the value from
  // before the call with one set during it.
  if (saved.contains(name)) return;
  auto it = s.index.find(var_key(name));
  // An empty optional records that the variable was not set, which is different from being set to
  // empty text.
  saved.emplace(name, it == s.index.end() ? std::nullopt
                                          : std::optional<std::string>(s.entries[it->second].second));
}

// The same for an array's key list, which is copied whole at the first change in a frame; an empty
// optional means the array did not exist.
void note_previous_array(var::State& s, const std::string& array) {
  if (s.frames.empty()) return;
  auto& saved = s.frames.back().arrays;
  if (saved.contains(array)) return;
  auto it = s.arrays.find(array);
  saved.emplace(array, it == s.arrays.end() ? std::nullopt
                                            : std::optional<var::ArrayKeys>(it->second));
}

// Drops the empty slots once they are as many as the live ones.
void compact_if_sparse(var::State& s) {
  // Fewer than 64 empty slots are left alone; after that at least half must be empty. With 200
  // slots, 99 empty ones stay and the 100th starts the clean-up, so its cost is spread over many
  // removals.
  if (s.dead_slots < 64 || s.dead_slots < s.entries.size() / 2) return;
  std::vector<std::pair<std::string, std::string>> live;
  live.reserve(s.entries.size() - s.dead_slots);
  for (auto& entry : s.entries)
    if (!entry.first.empty()) live.push_back(std::move(entry));
  s.entries = std::move(live);
  s.index.clear();
  // Moving the live entries together changed their positions, so the index is built anew. Their
  // relative order is kept, since substitute_vars depends on it.
  for (size_t i = 0; i < s.entries.size(); ++i) s.index.emplace(s.entries[i].first, i);
  s.dead_slots = 0;
}

// No value means the variable was unset, so it is removed again; setting it to "" would make
// VARIABLE_IS_SET true.
void restore_variable(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    set_var(name, *value);
  else
    unset_var(name);
}

}  // namespace

void set_var(const std::string& name, const std::string& value) {
  var::State& s = var::state();
  if (s.debug_assign) log_and_print("Processing SET ~%s~ = ~%s~\n", name.c_str(), value.c_str());
  // Has to come before the write below, or the frame would record the new value as the old one.
  note_previous_value(s, name);
  std::string key = var_key(name);
  auto it = s.index.find(key);
  if (it != s.index.end()) {
    // An existing variable keeps its slot and with it its place in the substitution order; a new
    // one goes to the end.
    s.entries[it->second].second = value;
    return;
  }
  // The size before the append is the position the new entry will get, so this line must stay
  // ahead of emplace_back, which also moves the key away.
  s.index.emplace(key, s.entries.size());
  s.entries.emplace_back(std::move(key), value);
}

void unset_var(const std::string& name) {
  var::State& s = var::state();
  auto it = s.index.find(var_key(name));
  if (it == s.index.end()) return;
  note_previous_value(s, name);
  // The slot is emptied rather than erased, so the positions held in the index stay right for the
  // other variables. A variable set again later gets a new slot at the end.
  std::pair<std::string, std::string>& slot = s.entries[it->second];
  slot.first.clear();
  slot.second.clear();
  s.index.erase(it);
  ++s.dead_slots;
  compact_if_sparse(s);
}

// Array "a" with the keys "1" and "2" gives the variable name "a_1_2".
std::string element_name(std::string_view array, const std::vector<std::string>& keys) {
  std::string name(array);
  for (const std::string& key : keys) {
    name += '_';
    name += key;
  }
  return name;
}

namespace {
// Ends each key with a NUL so that key lists stay distinct in the index: {"1", "23"} and {"12",
// "3"} would both read "123" without it.
std::string joined_keys(const std::vector<std::string>& keys) {
  std::string joined;
  for (const std::string& key : keys) {
    joined += key;
    joined += '\0';
  }
  return joined;
}
}  // namespace

void set_element(const std::string& array, const std::vector<std::string>& keys,
                 const std::string& value) {
  var::State& s = var::state();
  std::string joined = joined_keys(keys);
  auto it = s.arrays.find(array);
  if (it == s.arrays.end() || !it->second.index.contains(joined)) {
    // Must precede s.arrays[array], which creates a missing array; the frame would otherwise
    // record an empty array instead of none.
    note_previous_array(s, array);
    var::ArrayKeys& a = s.arrays[array];
    // The index holds the position of the key list in a.keys, so the size is taken before the
    // push. Keys stay in the order they were first set, and setting one again changes only its
    // value.
    a.index.emplace(std::move(joined), a.keys.size());
    a.keys.push_back(keys);
  }
  set_var(element_name(array, keys), value);
}

// The pointer leads into the shared state and is no copy: don't hold it across a clear_array of
// the same array. Null means that no such array exists.
const var::ArrayKeys* find_array(const std::string& array) {
  const var::State& s = var::state();
  auto it = s.arrays.find(array);
  return it == s.arrays.end() ? nullptr : &it->second;
}

void clear_array(const std::string& array) {
  var::State& s = var::state();
  auto it = s.arrays.find(array);
  if (it == s.arrays.end()) return;
  // The frame copies the key list here, so this must run before the list is moved out on the next
  // line.
  note_previous_array(s, array);
  const var::ArrayKeys keys = std::move(it->second);
  s.arrays.erase(array);
  for (const auto& k : keys.keys) unset_var(element_name(array, k));
}

// Replaces the key list alone; no element variable is set or unset.
void set_array_keys(const std::string& array, var::ArrayKeys keys) {
  var::State& s = var::state();
  note_previous_array(s, array);
  s.arrays[array] = std::move(keys);
}

FunctionScope::FunctionScope() {
  var::State& s = var::state();
  // The depth is tested before the frame is added, because a constructor that throws gets no
  // destructor call and the frame would stay behind.
  if (s.frames.size() >= max_call_depth)
    throw Failure(format("function calls nested more than %zu deep", max_call_depth));
  s.frames.emplace_back();
}

FunctionScope::~FunctionScope() {
  var::State& s = var::state();
  var::Frame frame = std::move(s.frames.back());
  s.frames.pop_back();
  for (const auto& [name, value] : frame.variables) restore_variable(name, value);
  // Key lists go straight back into the state. An array recorded as absent came into being during
  // the call, so it is erased.
  for (auto& [array, keys] : frame.arrays) {
    if (keys)
      s.arrays[array] = std::move(*keys);
    else
      s.arrays.erase(array);
  }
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
  // Goes through the variables in the order they were set, each over the result so far, so a
  // value's own references are expanded only if their variable comes later. With a = "%b%" set
  // before b = "1", "%a%" becomes "1"; with b set first it ends as "%b%". Emptied slots are
  // skipped because replace_all can't take an empty key.
  for (const auto& [key, value] : var::state().entries)
    if (!key.empty()) replace_all(out, key, value);
  return out;
}

// One pass from left to right; inserted values are not looked at again, so the order in which
// variables were set plays no part.
std::string substitute_once(std::string_view text) {
  size_t pos = text.find('%');
  if (pos == std::string_view::npos) return std::string(text);
  const var::State& s = var::state();
  std::string out(text.substr(0, pos));
  std::string key;
  while (pos < text.size()) {
    if (text[pos] != '%') {
      const size_t next = text.find('%', pos);
      const size_t end = next == std::string_view::npos ? text.size() : next;
      out.append(text.substr(pos, end - pos));
      pos = end;
      continue;
    }
    const size_t close = text.find('%', pos + 1);
    // A last percent sign without a partner can't start a reference, so the rest is copied
    // unchanged.
    if (close == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    key.assign(text.substr(pos, close + 1 - pos));
    auto it = s.index.find(key);
    if (it == s.index.end()) {
      // Only the opening percent sign is passed over, since the closing one may open the next
      // reference. With x = 5 and a unset, "%a%x%" gives "%a5".
      out += '%';
      ++pos;
      continue;
    }
    out += s.entries[it->second].second;
    pos = close + 1;
  }
  return out;
}

std::string substitute_rounds(std::string_view text, int rounds) {
  std::string out(text);
  // Each round expands what the one before inserted: with a = "%b%" and b = "1", "%a%" is "%b%"
  // after one round and "1" after two. Zero rounds leave the text as written.
  for (int k = 0; k < rounds; ++k) out = substitute_once(out);
  return out;
}

std::string source_text(std::string text, SourceVariables variables) {
  if (variables == SourceVariables::AsWritten) return text;
  return substitute_vars(text);
}

std::string substitute_all(std::string_view text) {
  // Variables go first, so a predefined name that comes out of a value is replaced too: with x =
  // "NAME1", "%x%" becomes "8".
  return substitute_predefined(substitute_vars(text));
}

std::optional<std::string_view> find_predefined(std::string_view name) {
  // The table is not sorted throughout, so it is searched from the front. The match is
  // case-sensitive, and the returned view points to constant data that lasts for the whole run.
  for (const Predefined& p : predefined_names)
    if (p.name == name) return p.number;
  return std::nullopt;
}

// Reads an optional minus, an optional 0x, 0o or 0b prefix and digits, and accepts the text only
// as a whole: spaces or a plus sign give nothing.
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
  // At least one real digit must follow the sign and prefix, so "", "-", "0x" and "_1" are
  // refused, while "1_000" reads as 1000.
  if (i >= text.size() || digit_value(text[i]) >= base) return std::nullopt;
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] == '_') continue;
    int d = digit_value(text[i]);
    if (d >= base) return std::nullopt;
    // Values too large wrap modulo 2 to the 32nd instead of failing: "4294967295" becomes -1.
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
  }
  if (negative) value = 0u - value;
  return wrap(value);
}

// Substitutes and then parses a single number; arithmetic inside the text is not evaluated, so "1
// + 2" fails.
int32_t int_of_text(std::string_view text) {
  std::string substituted = substitute_all(text);
  if (auto v = parse_tp_integer(substituted)) return *v;
  not_an_integer(text, substituted);
}

int32_t eval_expr(const TpExpr& e) { return eval_expr(e, nullptr); }

int32_t eval_expr(const TpExpr& e, EvalContext* context) {
  return std::visit(
      Overloaded{
          [](const expr::Value& v) { return int_of_text(v.text); },
          [&](const expr::Not& n) {
            return static_cast<int32_t>(!is_true(eval_expr(*n.operand, context)));
          },
          [&]<expr::BinaryOp Op>(const expr::Binary<Op>& b) { return eval_binary(b, context); },
          [&](const expr::Cond& c) {
            // Only the chosen branch is evaluated, so a text in the other one that is no integer
            // raises no error.
            return is_true(eval_expr(*c.test, context)) ? eval_expr(*c.then_value, context)
                                                        : eval_expr(*c.else_value, context);
          },
          [](const expr::Name& n) {
            // A variable hides a predefined name, offset name or BITn of the same spelling. Its
            // value may itself be such a name, but percent references in it are not expanded.
            if (auto value = find_var(n.word)) return later_int_of_text(n.word, *value);
            return later_int_of_text(n.word, n.word);
          },
          [](const expr::Text& t) {
            return later_int_of_text(t.text, substitute_rounds(t.text, t.rounds));
          },
          [&](const expr::Element& el) {
            const std::string name = element_of(el, context);
            auto value = find_var(name);
            // An unset element is an error when a number is wanted, whereas text_of_expr falls
            // back to the element's name.
            if (!value) not_an_integer("$" + name, name);
            return later_int_of_text(name, *value);
          },
          [&](const expr::Unary& u) {
            const auto v = static_cast<uint32_t>(eval_expr(*u.operand, context));
            // Worked out unsigned because negating the smallest integer overflows as a signed
            // value; here it gives itself.
            return wrap(u.op == expr::UnaryOp::Negate ? 0u - v : ~v);
          },
          [&](const expr::TextBinary& t) { return text_binary(t, context); },
          [&](const expr::Call& c) { return call_value(c, context); },
      },
      e.node);
}

std::string text_of_expr(const TpExpr& e, EvalContext* context) {
  // An unset name stands for its own text, which lets bare words serve as strings.
  if (const auto* name = std::get_if<expr::Name>(&e.node))
    return find_var(name->word).value_or(name->word);
  if (const auto* text = std::get_if<expr::Text>(&e.node))
    return substitute_rounds(text->text, text->rounds);
  // Only variables are replaced here; a predefined name stays a word, unlike in int_of_text.
  if (const auto* value = std::get_if<expr::Value>(&e.node)) return substitute_vars(value->text);
  if (const auto* element = std::get_if<expr::Element>(&e.node)) {
    const std::string name = element_of(*element, context);
    return find_var(name).value_or(name);
  }
  // The remaining kinds of node have only a numeric value, which is written in decimal.
  return std::to_string(eval_expr(e, context));
}

namespace expr {

const ValueWord* find_value_word(std::string_view word) {
  // Built once at the first lookup. Its views and pointers refer to the static list in
  // value_words, so they stay valid for the whole run.
  static const std::unordered_map<std::string_view, const ValueWord*> index = [] {
    std::unordered_map<std::string_view, const ValueWord*> by_word;
    for (const ValueWord& w : value_words()) by_word.emplace(w.word, &w);
    return by_word;
  }();
  auto it = index.find(word);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace expr

}  // namespace orvex

/*
 * Turns BAF text into Script, Trigger and Action records in one recursive-descent pass. The Parser
 * gathers each call as a name with its written arguments; the Compiler then finds the call's
 * signature in an IDS table, converts each argument to the type its parameter declares and deals
 * the values out to the record's fields. Repairable mistakes are reported and parsing goes on,
 * while others leave as exceptions through the entry points at the end. Tilde texts and "@"
 * references go through the shared string hooks as they are read, so the hooks must be set before
 * an entry point is called.
 */
#include "bafparser.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "baflexer.h"
#include "ids.h"
#include "lexing.h"
#include "load.h"
#include "util.h"

namespace orvex {

namespace baf {

// One set of hooks, made at the first call, serves every parse in the process. A change made
// through the returned reference stays in force for later parses until reset().
StringHooks& string_hooks() {
  static StringHooks hooks;
  return hooks;
}

// Overwrites the shared object in place, so references taken from string_hooks() earlier stay
// valid and see the defaults.
void reset() { string_hooks() = StringHooks{}; }

namespace {

// ---- Written arguments --------------------------------------------------------

// Words and quoted texts are views into the script's text, which outlives the parse.
struct SymbolArg {
  std::string_view word;
};
struct IntArg {
  int32_t value = 0;
};
struct QuotedArg {
  std::string_view text;
};
struct BracketInt {
  int32_t value = 0;
};
// Kept as a word because the IDS file that gives its value depends on its position in the bracket,
// or on the parameter, and neither is known while reading.
struct BracketSymbol {
  std::string_view word;
};
using BracketItem = std::variant<BracketInt, BracketSymbol>;
// Items in written order, where the position carries the meaning: in an object it selects the
// field, in a point the first item is x and the second y. The list is empty for "[]".
struct BracketArg {
  std::vector<BracketItem> items;
};
struct CompoundArg;
using BafArg = std::variant<SymbolArg, IntArg, QuotedArg, BracketArg, Box<CompoundArg>>;
// An object function applied to one argument. A(B(C)) is the word A whose inner argument is a
// compound of the word B and the symbol C. The two types contain each other, hence the Box in the
// variant.
struct CompoundArg {
  std::string_view word;
  BafArg inner;
};

struct Call {
  std::string_view name;
  std::vector<BafArg> args;
};

// ---- Typed values handed to the record builders --------------------------------

using ArgValue = std::variant<int32_t, std::string_view, ScriptObject, Point>;

// The type and the alternative held must agree (ArgInteger with int32_t, ArgString with
// string_view, ArgObject with ScriptObject, ArgPoint with Point), because take() filters by the
// type and then reads the alternative without asking.
struct TypedValue {
  ArgType type;
  ArgValue value;
  // Marks a value that has been moved out. The entry stays in the list and must not be read again.
  bool taken = false;
};

// Values in written order; taking a type takes the first value of that type not yet
// taken. Joined strings go in front of every value.
class ArgSupply {
 public:
  explicit ArgSupply(size_t expected) { values_.reserve(expected); }
  void append(ArgType type, ArgValue value) { values_.push_back({type, std::move(value)}); }
  // At most two strings are joined; the one put in front last is taken first.
  void prepend_string(std::string s) {
    // The array has room for two strings, so a third call is not allowed, and all calls must come
    // before the first joined string is taken, since shifting would move the strings under
    // joined_taken_.
    joined_[1] = std::move(joined_[0]);
    joined_[0] = std::move(s);
    ++joined_count_;
  }

  // A signature with fewer integers than the record has fields, or a call with too few arguments,
  // leaves the remaining fields at 0.
  int32_t take_integer() { return take<int32_t>(ArgType::ArgInteger).value_or(0); }
  std::string take_string() {
    // Joined strings are used up before the written ones. When both run out the result is the
    // empty string, which join_strings relies on for incomplete pairs.
    if (joined_taken_ < joined_count_) return std::move(joined_[joined_taken_++]);
    auto s = take<std::string_view>(ArgType::ArgString);
    return s ? std::string(*s) : std::string();
  }
  ScriptObject take_object() {
    auto o = take<ScriptObject>(ArgType::ArgObject);
    return o ? std::move(*o) : empty_object();
  }
  Point take_point() { return take<Point>(ArgType::ArgPoint).value_or(Point{}); }

 private:
  template <class T>
  std::optional<T> take(ArgType type) {
    // Values of other types are skipped without being marked, so the takes of different types do
    // not disturb each other; only the order among takes of one type matters.
    for (TypedValue& v : values_) {
      if (v.taken || v.type != type) continue;
      v.taken = true;
      return std::get<T>(std::move(v.value));
    }
    return std::nullopt;
  }
  std::vector<TypedValue> values_;
  std::array<std::string, 2> joined_;
  size_t joined_count_ = 0;
  size_t joined_taken_ = 0;
};

// ---- Reports ---------------------------------------------------------------------

// Reports at the lexer's position, which is the construct read last.
class Reports {
 public:
  explicit Reports(const BafLexer& lexer) : lexer_(lexer) {}
  // A repairable mistake: reported with position, then compiling goes on.
  void recover(const std::string& message) const {
    // parse_error leaves by a ParseFailure once the report is made; swallowing it here is what
    // lets compiling continue. Exceptions of other types still pass through.
    try {
      parse_error(message, lexer_.position());
    } catch (const ParseFailure&) {
    }
  }
  [[noreturn]] void fatal(const std::string& message) const {
    parse_error(message, lexer_.position());
  }

 private:
  // Held by reference so that each report asks for the position at that moment. The lexer must
  // outlive this object.
  const BafLexer& lexer_;
};

// The name is a view without a terminator of its own, so it is printed with an explicit length.
std::string type_mismatch(const IdsParam& param, std::string_view name) {
  return format("Type mismatch in \"%s\" argument of [%.*s].\n\tExpecting type \"%s\".",
                param.name.c_str(), static_cast<int>(name.size()), name.data(),
                arg_type_name(param.type));
}

// ---- Object specifiers -------------------------------------------------------------

struct SpecifierSlot {
  // A pointer to member, so that one piece of code can fill whichever field the position in the
  // bracket selects.
  int32_t ScriptObject::*field;
  std::string_view ids_file;
};

// The order is the written order: in [2.0.5] the 2 goes to ea, the 0 to general and the 5 to race.
constexpr std::array<SpecifierSlot, 7> plain_slots{{
    {&ScriptObject::ea, "EA"},
    {&ScriptObject::general, "GENERAL"},
    {&ScriptObject::race, "RACE"},
    {&ScriptObject::class_, "CLASS"},
    {&ScriptObject::specific, "SPECIFIC"},
    {&ScriptObject::gender, "GENDER"},
    {&ScriptObject::alignment, "ALIGN"},
}};
// Here subrace stands fourth and moves class_ and all later fields one place on, so the fourth
// item of the same text lands in a different field than with plain_slots. Alignment symbols also
// come from another IDS file.
constexpr std::array<SpecifierSlot, 8> subrace_slots{{
    {&ScriptObject::ea, "EA"},
    {&ScriptObject::general, "GENERAL"},
    {&ScriptObject::race, "RACE"},
    {&ScriptObject::subrace, "SUBRACE"},
    {&ScriptObject::class_, "CLASS"},
    {&ScriptObject::specific, "SPECIFIC"},
    {&ScriptObject::gender, "GENDER"},
    {&ScriptObject::alignment, "ALIGNMNT"},
}};

// String parameters that the compiled form stores joined in one slot: the second
// written string followed by the first.
void join_strings(ArgSupply& supply, int32_t id) {
  // Must run after all arguments are in the supply and before the record takes its strings.
  switch (pair_class(id)) {
    case PairClass::None:
      return;
    // Written strings "X", "Y" and "Z" give "YX" as the first string taken, and the untouched "Z"
    // follows as the second.
    case PairClass::First: {
      std::string a = supply.take_string();
      std::string b = supply.take_string();
      supply.prepend_string(b + a);
      return;
    }
    // Written strings A, B, C and D become BA and DC. The second pair is put in front first,
    // because the string put in front last is taken first.
    case PairClass::Both: {
      std::string a = supply.take_string();
      std::string b = supply.take_string();
      std::string c = supply.take_string();
      std::string d = supply.take_string();
      supply.prepend_string(d + c);
      supply.prepend_string(b + a);
      return;
    }
  }
}

// The semantic half of the compiler: signatures, argument values and objects. It keeps
// the IDS tables it has used, so that each symbol costs one lookup in its table; a
// table that cannot be loaded stays absent for the rest of the compilation.
class Compiler {
 public:
  Compiler(Game& game, const Reports& reports) : game_(game), reports_(reports) {}

  // An absent table and a symbol missing from a table give the same empty result, so callers treat
  // both alike.
  std::optional<int32_t> find_ids_value(std::string_view ids_file, std::string_view symbol) {
    const IdsTable* table = find_table(ids_file);
    if (!table) return std::nullopt;
    auto entry = find_ids_by_name(*table, symbol);
    if (!entry) return std::nullopt;
    return entry->get().value;
  }

  // A symbol for an integer parameter with an IDS file: its value, else the text read as
  // a number, else 0 after the report.
  int32_t symbol_value(std::string_view name, std::string_view symbol, const std::string& ids_file) {
    // The table is asked before the text is read as a number, so an entry whose name looks like a
    // number wins over its numeric reading.
    if (auto v = find_ids_value(ids_file, symbol)) return *v;
    if (auto v = parse_integer(symbol)) return *v;
    reports_.recover(format("[%s] argument [%s] not found in [%s.IDS]", std::string(name).c_str(),
                            std::string(symbol).c_str(), ids_file.c_str()));
    return 0;
  }

  // An object function name; a name that OBJECT.IDS lacks ends the compilation with a
  // not-found failure, which the caller reports.
  int32_t object_value(std::string_view word) {
    if (auto v = find_ids_value("OBJECT", word)) return *v;
    throw NotFound(format("[%s] not found in OBJECT.IDS", std::string(word).c_str()));
  }

  // Both arrays have static storage, so the span stays valid however long the caller keeps it.
  std::span<const SpecifierSlot> specifier_slots() const {
    if (game_.has_subrace_ids) return subrace_slots;
    return plain_slots;
  }

  // Fields beyond the last written item keep what the object held before, so a short bracket is
  // accepted and an empty one changes nothing.
  void fill_brackets(ScriptObject& object, const BracketArg& bracket) {
    const auto slots = specifier_slots();
    for (size_t position = 0; position < bracket.items.size(); ++position) {
      std::visit(
          Overloaded{
              [&](const BracketInt& i) {
                // Positions count from 0: with the seven plain slots an eighth item has position 7
                // and fails here, before the array is indexed.
                if (position >= slots.size()) throw Failure("assign to unknown bracket position");
                object.*(slots[position].field) = i.value;
              },
              [&](const BracketSymbol& s) {
                if (position >= slots.size())
                  throw Failure(format("Don't know what to do with the %zuth specifier", position));
                const SpecifierSlot& slot = slots[position];
                auto v = find_ids_value(slot.ids_file, s.word);
                if (!v)
                  reports_.fatal(format("unknown object %s specifier [%s]",
                               std::string(slot.ids_file).c_str(), std::string(s.word).c_str()));
                object.*(slot.field) = *v;
              },
          },
          bracket.items[position]);
    }
  }

  // Nested object functions fill identifiers from the inside out: the innermost name goes
  // to slot 0, and each enclosing function to the slot that `level` (starting at 4)
  // chooses, 4 meaning slot 0 and 0 slot 4.
  void fill_object(ScriptObject& object, int& level, const BafArg& arg) {
    // Trace of A(B(C)): C goes to slot 0 and level drops to 3, B goes to slot 4 - 3 = 1 and level
    // drops to 2, then A goes to slot 2. A quoted name or a bracket in the centre leaves level at
    // 4, so the function right around it takes slot 0.
    std::visit(Overloaded{
                   [&](const SymbolArg& s) {
                     object.identifiers[0] = object_value(s.word);
                     --level;
                   },
                   [&](const IntArg& i) {
                     // value_for turns away a bare integer, so this is reached only for an integer
                     // inside an object function, as in F(3).
                     reports_.fatal(
                         format("expecting compound object specifier or "
                                "[bracket.object.specifier], got integer %d",
                                i.value));
                   },
                   [&](const QuotedArg& q) { object.name = q.text; },
                   [&](const BracketArg& b) { fill_brackets(object, b); },
                   [&](const Box<CompoundArg>& c) {
                     // Looked up before descending, so when several names are unknown the
                     // outermost one is named in the failure.
                     const int32_t v = object_value(c->word);
                     fill_object(object, level, c->inner);
                     // Around a symbol, four functions fill slots 1 to 4 and leave level at -1. A
                     // fifth would index slot 5, so the check has to come before the assignment.
                     if (level < 0) throw Failure("assign to unknown compound position");
                     object.identifiers[static_cast<size_t>(4 - level)] = v;
                     --level;
                   },
               },
               arg);
  }

  // Each argument starts from an empty object and level 4; nothing carries over between two
  // objects of the same call.
  ScriptObject object_of(const BafArg& arg) {
    ScriptObject object = empty_object();
    int level = 4;
    fill_object(object, level, arg);
    return object;
  }

  // Converts one written argument to the alternative of ArgValue that belongs to param.type. The
  // name is that of the call and serves only the messages.
  ArgValue value_for(std::string_view name, const IdsParam& param, const BafArg& arg) {
    const bool has_ids = !param.ids_file.empty();
    // Declared to return ArgValue although it never returns, so that it fits as the result of the
    // visitors below.
    auto mismatch = [&]() -> ArgValue { reports_.fatal(type_mismatch(param, name)); };
    switch (param.type) {
      case ArgType::ArgObject:
        return std::visit(Overloaded{
                              [&](const IntArg&) { return mismatch(); },
                              [&](const QuotedArg& q) -> ArgValue {
                                // Quoted text given for an object is taken as the object's name,
                                // with no IDS lookup.
                                ScriptObject o = empty_object();
                                o.name = q.text;
                                return o;
                              },
                              [&](const SymbolArg&) -> ArgValue { return object_of(arg); },
                              [&](const BracketArg&) -> ArgValue { return object_of(arg); },
                              [&](const Box<CompoundArg>&) -> ArgValue { return object_of(arg); },
                          },
                          arg);
      case ArgType::ArgString:
        return std::visit(Overloaded{
                              [&](const SymbolArg& s) -> ArgValue {
                                // An unquoted word where a string belongs is reported, then used
                                // as if it had been quoted.
                                reports_.recover(type_mismatch(param, name) + " Recovering.");
                                return s.word;
                              },
                              [&](const QuotedArg& q) -> ArgValue { return q.text; },
                              [&](const IntArg&) { return mismatch(); },
                              [&](const BracketArg&) { return mismatch(); },
                              [&](const Box<CompoundArg>&) { return mismatch(); },
                          },
                          arg);
      case ArgType::ArgInteger:
        return std::visit(Overloaded{
                              [&](const SymbolArg& s) -> ArgValue {
                                if (!has_ids) return mismatch();
                                return symbol_value(name, s.word, param.ids_file);
                              },
                              [&](const IntArg& i) -> ArgValue { return i.value; },
                              [&](const QuotedArg& q) -> ArgValue {
                                if (has_ids) return symbol_value(name, q.text, param.ids_file);
                                // Without an IDS file, quoted text that is no number counts as 0
                                // and no report is made.
                                return parse_integer(q.text).value_or(0);
                              },
                              [&](const BracketArg& b) -> ArgValue {
                                // A single bracketed symbol such as [X] is read like the bare word
                                // X. A bracketed integer, an empty bracket or several items are a
                                // mismatch.
                                if (!has_ids || b.items.size() != 1) return mismatch();
                                const auto* s = std::get_if<BracketSymbol>(&b.items[0]);
                                if (!s) return mismatch();
                                return symbol_value(name, s->word, param.ids_file);
                              },
                              [&](const Box<CompoundArg>&) { return mismatch(); },
                          },
                          arg);
      case ArgType::ArgPoint: {
        const auto* b = std::get_if<BracketArg>(&arg);
        // A point needs exactly two numbers: [10.20] gives x 10 and y 20. Symbols are refused, but
        // ANYONE passes because the grammar has already turned it into 0.
        if (!b || b->items.size() != 2) return mismatch();
        const auto* x = std::get_if<BracketInt>(&b->items[0]);
        const auto* y = std::get_if<BracketInt>(&b->items[1]);
        if (!x || !y) return mismatch();
        return Point{x->value, y->value};
      }
      case ArgType::ArgAction:
        return mismatch();
    }
    // Every case above returns, so only a type without a case of its own gets here.
    return mismatch();
  }

  ArgSupply match_arguments(std::string_view name, const std::vector<BafArg>& args,
                            const std::vector<IdsParam>& params) {
    // Arguments and parameters are paired by position, and at most one of the two reports below is
    // made. Surplus arguments are never converted, so an unknown symbol in one goes unreported;
    // missing ones turn into 0, empty strings or empty objects when the record takes them.
    ArgSupply supply(params.size());
    size_t i = 0;
    for (; i < args.size() && i < params.size(); ++i)
      supply.append(params[i].type, value_for(name, params[i], args[i]));
    if (i < args.size())
      reports_.recover(format("Too many arguments to [%s]. Recovering.", std::string(name).c_str()));
    if (i < params.size())
      reports_.recover(format("Not enough arguments to [%s]. Recovering.", std::string(name).c_str()));
    return supply;
  }

  // An absent table and an unknown name end the compilation with the same message. The result
  // refers to the entry in the table and is not a copy.
  const IdsEntry& signature(std::string_view ids_name, std::string_view name) {
    const IdsTable* table = find_table(ids_name);
    auto entry = table ? find_ids_by_name(*table, name) : std::nullopt;
    if (!entry)
      reports_.fatal(format("[%s] not found in %s.IDS", std::string(name).c_str(),
                            std::string(ids_name).c_str()));
    return entry->get();
  }

  Trigger build_trigger(bool negated, const Call& call) {
    const IdsEntry& entry = signature("TRIGGER", call.name);
    ArgSupply supply = match_arguments(call.name, call.args, entry.params);
    // Has to stand between matching and the first take_string below, otherwise str1 would receive
    // a single written string instead of the joined pair.
    join_strings(supply, entry.value);
    Trigger t;
    t.id = entry.value;
    t.negated = negated;
    t.int1 = supply.take_integer();
    t.int2 = supply.take_integer();
    t.int3 = supply.take_integer();
    t.str1 = supply.take_string();
    t.str2 = supply.take_string();
    t.object = supply.take_object();
    return t;
  }

  Action build_action(const Call& call) {
    const IdsEntry& entry = signature("ACTION", call.name);
    ArgSupply supply = match_arguments(call.name, call.args, entry.params);
    join_strings(supply, entry.value);
    Action a;
    a.id = entry.value;
    // The first written object goes to object1 and the second to object2. The actor is not among
    // the call's arguments and is filled in separately.
    a.object1 = supply.take_object();
    a.object2 = supply.take_object();
    a.int1 = supply.take_integer();
    a.point = supply.take_point();
    a.int2 = supply.take_integer();
    a.int3 = supply.take_integer();
    a.str1 = supply.take_string();
    a.str2 = supply.take_string();
    // No actor unless the call was written inside ActionOverride, in which case Parser::action
    // replaces this value afterwards.
    a.actor = empty_object();
    return a;
  }

  // Runs the actor through a made-up signature with one object parameter, so that it gets the same
  // conversion and the same mismatch messages as an ordinary object argument.
  ScriptObject build_actor(const BafArg& arg) {
    static const std::vector<IdsParam> actor_signature{{ArgType::ArgObject, "Actor", ""}};
    ArgSupply supply = match_arguments("ActionOverride", {arg}, actor_signature);
    return supply.take_object();
  }

 private:
  const IdsTable* find_table(std::string_view ids_name) {
    // An exact comparison settles the usual case; the second pass finds a table asked for earlier
    // in another letter case, so that it is not loaded twice.
    for (const auto& [name, table] : tables_)
      if (name == ids_name) return table;
    for (const auto& [name, table] : tables_)
      if (iequals(name, ids_name)) return table;
    const IdsTable* table = nullptr;
    // A failed load leaves the pointer null, and that null is stored as well, so later symbols of
    // the same file do not try the load again.
    try {
      table = &get_ids(game_, ids_name);
    } catch (const Failure&) {
    }
    tables_.emplace_back(std::string(ids_name), table);
    return table;
  }

  Game& game_;
  const Reports& reports_;
  // The pointers refer to tables obtained through get_ids and are not owned here; null marks a
  // table that could not be loaded.
  std::vector<std::pair<std::string, const IdsTable*>> tables_;
};

// ---- Strings written in scripts -------------------------------------------------------

IntArg resolved_string(StringRef ref, const Reports& reports) {
  // The collector runs before the resolver and therefore sees the literal as written, even when
  // the resolver then replaces it.
  const StringHooks& hooks = string_hooks();
  if (const auto* l = std::get_if<LiteralString>(&ref); l && hooks.collector)
    hooks.collector(l->text);
  if (hooks.resolver) ref = hooks.resolver(ref);
  // The resolver may hand back something that is still no index. Only a TlkIndex gives its number
  // as the argument.
  return std::visit(Overloaded{
                        [](const TlkIndex& i) { return IntArg{i.index}; },
                        [&](const LiteralString& l) {
                          // This setting covers literals only; an "@" reference without an index
                          // still ends the compilation.
                          if (hooks.unresolved_literals_are_zero) return IntArg{0};
                          reports.fatal(format("unable to resolve TLK string ~%s~", l.text.text.c_str()));
                        },
                        [&](const TraRef& t) -> IntArg {
                          reports.fatal(format("unable to resolve translation string @%d", t.number));
                        },
                    },
                    ref);
}

// ---- Grammar -----------------------------------------------------------------------

// Lists of triggers, responses, actions and arguments rarely hold more than this; room
// for it is made at once, as growing them moves their large records.
constexpr size_t typical_list = 4;

// The next token is read only when the grammar needs it, so that a report made while
// a construct is built points at the construct's last token.
class Parser {
 public:
  Parser(Game& game, std::string_view text) : lexer_(text), reports_(lexer_), compiler_(game, reports_) {}
  const TextPosition& position() const { return lexer_.position(); }

  Script script() {
    Script s;
    while (!at(BafTok::END_OF_FILE)) s.blocks.push_back(block());
    return s;
  }

  std::vector<Trigger> triggers() {
    std::vector<Trigger> out;
    while (!at(BafTok::END_OF_FILE)) out.push_back(trigger());
    return out;
  }

  std::vector<Action> actions() {
    std::vector<Action> out;
    while (!at(BafTok::END_OF_FILE)) out.push_back(action());
    return out;
  }

 private:
  // Reads a token only when none is held. The reference is good until the next take(), which
  // empties token_.
  const BafToken& peek() {
    if (!token_) token_ = lexer_.next();
    return *token_;
  }
  bool at(BafTok k) { return peek().kind == k; }
  BafToken take() {
    peek();
    BafToken t = std::move(*token_);
    token_.reset();
    return t;
  }
  void advance() { take(); }
  // Consumes the token only when it matches, so a false result leaves it for the next rule to
  // examine.
  bool accept(BafTok k) {
    if (!at(k)) return false;
    advance();
    return true;
  }
  BafToken expect(BafTok k) {
    if (!at(k)) reports_.fatal("syntax error");
    return take();
  }

  // Both lists may be empty. Text that ends too early cannot keep the loops running, because
  // trigger() and response() reject the end-of-file token.
  ConditionResponse block() {
    expect(BafTok::IF);
    ConditionResponse cr;
    cr.triggers.reserve(typical_list);
    cr.responses.reserve(typical_list);
    while (!at(BafTok::THEN)) cr.triggers.push_back(trigger());
    advance();
    while (!at(BafTok::END)) cr.responses.push_back(response());
    advance();
    return cr;
  }

  Trigger trigger() {
    // One "!" at most; a second one is not a symbol and fails on the next line.
    const bool negated = accept(BafTok::BANG);
    if (!at(BafTok::SYMBOL)) reports_.fatal("syntax error");
    Call c = call();
    return compiler_.build_trigger(negated, c);
  }

  Response response() {
    expect(BafTok::RESPONSE);
    expect(BafTok::SHARP);
    Response r;
    r.actions.reserve(typical_list);
    // The weight may be negative, as the lexer includes a leading "-" in an integer. The loop
    // below stops at the first token that cannot start an action, and block() then decides whether
    // it is END or another response.
    r.weight = expect(BafTok::INTEGER).number;
    while (at(BafTok::SYMBOL) || at(BafTok::ACTIONOVERRIDE)) r.actions.push_back(action());
    return r;
  }

  Action action() {
    if (!accept(BafTok::ACTIONOVERRIDE)) {
      if (!at(BafTok::SYMBOL)) reports_.fatal("syntax error");
      Call c = call();
      return compiler_.build_action(c);
    }
    expect(BafTok::LPAREN);
    // The actor is only read here. It is converted after the inner call is complete, so a syntax
    // error in that call comes before complaints about the actor.
    BafArg actor = arg();
    expect(BafTok::COMMA);
    if (!at(BafTok::SYMBOL)) reports_.fatal("syntax error");
    Call c = call();
    // The parenthesis that closes ActionOverride may be left out; the one that closes the inner
    // call is still required by call().
    accept(BafTok::RPAREN);
    // Converted ahead of the action, so mistakes in the actor are reported first.
    ScriptObject who = compiler_.build_actor(actor);
    Action a = compiler_.build_action(c);
    a.actor = std::move(who);
    return a;
  }

  Call call() {
    // Callers have already checked that the next token is a SYMBOL, so its text is the name.
    Call c{take().text, {}};
    c.args.reserve(typical_list);
    expect(BafTok::LPAREN);
    if (!accept(BafTok::RPAREN)) {
      c.args.push_back(arg());
      while (accept(BafTok::COMMA)) c.args.push_back(arg());
      expect(BafTok::RPAREN);
    }
    return c;
  }

  // Object functions nest at most five deep, so a deeper nesting can only fail; it fails
  // while it is read, before it can use up the stack.
  static constexpr int max_nesting = 32;

  BafArg arg(int depth = 0) {
    switch (peek().kind) {
      case BafTok::SYMBOL: {
        const std::string_view word = take().text;
        if (!accept(BafTok::LPAREN)) return SymbolArg{word};
        // Empty parentheses stand for the argument Myself: F() compiles like F(Myself). The word
        // is a string literal, so the view to it stays valid.
        if (accept(BafTok::RPAREN)) return Box<CompoundArg>(CompoundArg{word, SymbolArg{"Myself"}});
        // The outermost function has depth 0, so the 33rd nested function with a written argument
        // is the first to fail here.
        if (depth >= max_nesting) throw Failure("assign to unknown compound position");
        BafArg inner = arg(depth + 1);
        expect(BafTok::RPAREN);
        return Box<CompoundArg>(CompoundArg{word, std::move(inner)});
      }
      case BafTok::INTEGER:
        return IntArg{take().number};
      case BafTok::STRING:
        return QuotedArg{take().text};
      case BafTok::TILDE_STRING:
        // The text becomes an IntArg at once, so tilde text given for a string parameter is a type
        // mismatch; only double-quoted text reaches such a parameter.
        return resolved_string(LiteralString{literal()}, reports_);
      case BafTok::TRANS_REF:
        return resolved_string(TraRef{take().number}, reports_);
      case BafTok::LBRACKET:
        return brackets();
      default:
        reports_.fatal("syntax error");
    }
  }

  // TILDE_STRING [sound] [TILDE_STRING [sound]]: one text for both variants, or male
  // then female.
  LiteralText literal() {
    LiteralText t;
    t.text = take().text;
    t.sound = sound();
    if (at(BafTok::TILDE_STRING)) {
      // A separate female text does not inherit the male sound: ~A~ [S] ~B~ leaves female_sound
      // empty, whereas ~A~ [S] alone uses S for both.
      t.female_text = take().text;
      t.female_sound = sound();
    } else {
      t.female_text = t.text;
      t.female_sound = t.sound;
    }
    return t;
  }

  // Without a bracket the sound is the empty string and nothing is consumed. Inside the brackets a
  // single word is required.
  std::string sound() {
    if (!accept(BafTok::LBRACKET)) return "";
    std::string s(expect(BafTok::SYMBOL).text);
    expect(BafTok::RBRACKET);
    return s;
  }

  BracketArg brackets() {
    expect(BafTok::LBRACKET);
    BracketArg b;
    if (!accept(BafTok::RBRACKET)) {
      b.items.push_back(item());
      while (accept(BafTok::PERIOD)) b.items.push_back(item());
      expect(BafTok::RBRACKET);
    }
    return b;
  }

  BracketItem item() {
    switch (peek().kind) {
      case BafTok::INTEGER:
        return BracketInt{take().number};
      case BafTok::ANYONE:
        advance();
        // ANYONE is 0 in every position and needs no IDS lookup.
        return BracketInt{0};
      case BafTok::SYMBOL:
        return BracketSymbol{take().text};
      default:
        reports_.fatal("syntax error");
    }
  }

  // Members are initialised in this order, which matters: reports_ refers to lexer_, and compiler_
  // refers to reports_. A copied or moved Parser would still refer to the members of the old one.
  BafLexer lexer_;
  std::optional<BafToken> token_;
  Reports reports_;
  Compiler compiler_;
};

}  // namespace

}  // namespace baf

// Each entry notes where reading stopped when it fails.
Script parse_baf_script(Game& game, std::string_view text) {
  // Built outside the lambdas, so that its position can still be asked for after script() has
  // thrown. The text must stay alive for the whole call, as tokens and arguments are views into
  // it.
  baf::Parser parser(game, text);
  return noting_where_it_stops([&] { return parser.script(); }, [&] { return parser.position(); });
}

std::vector<Trigger> parse_baf_triggers(Game& game, std::string_view text) {
  baf::Parser parser(game, text);
  return noting_where_it_stops([&] { return parser.triggers(); }, [&] { return parser.position(); });
}

std::vector<Action> parse_baf_actions(Game& game, std::string_view text) {
  baf::Parser parser(game, text);
  return noting_where_it_stops([&] { return parser.actions(); }, [&] { return parser.position(); });
}

}  // namespace orvex

// The statements of the later language: a table of action words and a table of patch
// words, each word with the rule that reads the rest of its statement. The words are
// plain words to the lexer, so an early text, which never holds them where a
// statement starts, reads as before.

#include <unordered_set>

#include "dparser_tp2_parser.h"

namespace orvex::dparser::grammar {

namespace {

using tp2::Routine;

// Tells whether a token after a string turns that string into the target of an assignment. The
// postfix ++ and -- count too, so "i ++" is recognised from its second token just as "i += 2" is.
bool is_assignment_operator(Tok kind) {
  switch (kind) {
    case Tok::EQUALS: case Tok::PLUSEQ: case Tok::MINUSEQ: case Tok::TIMESEQ: case Tok::DIVEQ:
    case Tok::AMPEQ: case Tok::BAREQ: case Tok::PLUSPLUS: case Tok::MINUSMINUS:
      return true;
    default:
      return false;
  }
}

// Words of the forms of the later statements, which end a list of strings.
const std::unordered_set<std::string_view>& form_words() {
  // The set holds views of string literals, which last as long as the program, so views copied
  // from it into other static sets stay valid.
  static const std::unordered_set<std::string_view> words = {
      "EVAL", "EVALUATE_BUFFER", "INT_VAR", "STR_VAR", "RET", "RET_ARRAY", "AUTO_EVAL_STRINGS",
      "CASE_SENSITIVE", "CASE_INSENSITIVE", "EXACT_MATCH",
      "IF_EXISTS",
  };
  return words;
}

// The amount that ++ and -- add or subtract. With it they become plain Add and Sub assignments and
// need no operators of their own.
TpExpr one() { return TpExpr{expr::Name{"1"}}; }

}  // namespace

// The answer reaches further than its name suggests: at_plain_string uses it to end lists of bare
// strings, ends_text to end a string reference, and uses_later_language to classify a whole text.
// A word added to either statement table therefore changes all three at once.
bool is_later_word(std::string_view word) {
  // Asked of every plain word of a text: one lookup in the union of the statement
  // tables, then the value and operator words.
  static const std::unordered_set<std::string_view> statement_words = [] {
    // Built once, on the first call. The keys are held as views, which is sound because both
    // tables are const statics whose construction finishes before this set's, so they are
    // destroyed after it.
    std::unordered_set<std::string_view> all(form_words().begin(), form_words().end());
    for (const auto& entry : Tp2Parser::action_words()) all.insert(entry.first);
    for (const auto& entry : Tp2Parser::patch_words()) all.insert(entry.first);
    return all;
  }();
  return statement_words.contains(word) || expr::find_value_word(word) || is_operator_word(word) ||
         Tp2Parser::is_component_flag_word(word) || word == "SUPPORT" || word == "NO_IF_EVAL_BUG" || word == "MODDER";
}

// A word that ends a string reference: a later word, or a word of the forms that
// follow a statement inside a MATCH or a TRY.
bool ends_text(std::string_view word) {
  // These three words are added here and not in is_later_word, where they would also end string
  // lists in at_plain_string and make uses_later_language answer true for a text that merely holds
  // a bare WITH.
  return is_later_word(word) || word == "WITH" || word == "DEFAULT" || word == "WHEN";
}

// ---- Helpers ----

bool Tp2Parser::at_word(std::string_view word) {
  // A quoted string with the same letters does not match: WITH is a keyword here, while ~WITH~
  // stays an ordinary string. Nothing is consumed.
  const Token& t = c_.peek();
  return t.is_bare_word() && t.text == word;
}

// Consumes the word only when it matches, so callers can try several words in a row from the same
// position.
bool Tp2Parser::accept_word(std::string_view word) {
  if (!at_word(word)) return false;
  c_.take();
  return true;
}

void Tp2Parser::expect_word(std::string_view word) {
  if (!accept_word(word)) c_.syntax_error();
}

// Decides whether the next string belongs to a list or starts something else. In the early
// language any string token belongs. In the later one, after INCLUDE ~a~ ~b~ a bare OUTER_SET ends
// the list at two items, while a quoted ~OUTER_SET~ would be a third.
bool Tp2Parser::at_plain_string() {
  const Token& t = c_.peek();
  if (t.kind != Tok::STRING) return false;
  if (!later_) return true;
  if (t.quote == dlexer::Quote::Bare && is_later_word(t.text)) return false;
  // Looks one token past the string, so that in "a b x = 3" the list takes a and b and leaves x
  // for bare_assignment. Without this test the list would swallow the target and the parser would
  // stop at the equals sign.
  return !is_assignment_operator(c_.kind(1));
}

// Keeps the bare text of the tokens, so the kind of quotes is lost and no EVAL prefix is accepted;
// texts() is the counterpart that keeps both.
std::vector<std::string> Tp2Parser::strings() {
  std::vector<std::string> out;
  while (at_plain_string()) out.push_back(c_.take().text);
  return out;
}

// In the early language this consumes nothing and answers false, so there the two words are left
// for the caller to read as ordinary strings.
bool Tp2Parser::accept_evaluate() {
  if (!later_) return false;
  return accept_word("EVALUATE_BUFFER") || accept_word("EVAL");
}

// Reads one string with its EVAL prefixes and works out how many rounds of evaluation it gets.
// Quotes count as one round and each prefix adds another: bare x gives 0, EVAL x gives 1, ~x~
// gives 1 and EVAL ~x~ gives 2. A name between percent signs gets no round for its quotes but is
// marked as a variable.
tp2::Text Tp2Parser::text() {
  int evals = 0;
  while (accept_word("EVAL") || accept_word("EVALUATE_BUFFER")) ++evals;
  const Token t = c_.expect(Tok::STRING);
  switch (t.quote) {
    case dlexer::Quote::Bare: return tp2::Text{t.text, evals, false};
    case dlexer::Quote::Percent: return tp2::Text{t.text, evals, true};
    default: return tp2::Text{t.text, 1 + evals, false};
  }
}

// EVAL has to be tested separately because it is itself a later word, which at_plain_string
// refuses; otherwise the list would end before EVAL ~x~. In the later language a bare
// EVALUATE_BUFFER at the start of an item does end the list, although text() would accept it as a
// prefix. The result may be empty.
std::vector<tp2::Text> Tp2Parser::texts() {
  std::vector<tp2::Text> out;
  while (at_plain_string() || at_word("EVAL")) out.push_back(text());
  return out;
}

// Reads the target of a write: either $name(key ...) for an array element, or a plain name.
tp2::VarRef Tp2Parser::var_ref() {
  tp2::VarRef ref;
  if (c_.accept(Tok::DOLLAR)) {
    ref.element = true;
    ref.name = text();
    ref.keys = element_keys();
    return ref;
  }
  ref.name = text();
  // The reference is to the named variable itself, so %x% and x must give the same target. If the
  // flag stayed set, %x% would be marked as a text to be fetched from x. Any EVAL rounds are kept.
  ref.name.variable = false;
  return ref;
}

// Handles the prefix forms here and leaves the rest to assignment_from. For example, "--i" becomes
// target i, operator Sub, value 1, the same result as "i--".
tp2::Assign Tp2Parser::assignment() {
  if (c_.at(Tok::PLUSPLUS) || c_.at(Tok::MINUSMINUS)) {
    const bool up = c_.take().kind == Tok::PLUSPLUS;
    return tp2::Assign{var_ref(), up ? tp2::AssignOp::Add : tp2::AssignOp::Sub, one()};
  }
  return assignment_from(var_ref());
}

// Expects the target to have been read already and the operator to be the next token.
tp2::Assign Tp2Parser::assignment_from(tp2::VarRef target) {
  tp2::Assign a;
  a.target = std::move(target);
  switch (c_.take().kind) {
    case Tok::EQUALS: a.op = tp2::AssignOp::Set; break;
    case Tok::PLUSEQ: a.op = tp2::AssignOp::Add; break;
    case Tok::MINUSEQ: a.op = tp2::AssignOp::Sub; break;
    case Tok::TIMESEQ: a.op = tp2::AssignOp::Mul; break;
    case Tok::DIVEQ: a.op = tp2::AssignOp::Div; break;
    case Tok::AMPEQ: a.op = tp2::AssignOp::BitAnd; break;
    case Tok::BAREQ: a.op = tp2::AssignOp::BitOr; break;
    // The postfix forms return at once because no value follows them. Falling through to
    // expression() would take the start of the next statement as the value.
    case Tok::PLUSPLUS: a.op = tp2::AssignOp::Add; a.value = one(); return a;
    case Tok::MINUSMINUS: a.op = tp2::AssignOp::Sub; a.value = one(); return a;
    default: c_.syntax_error();
  }
  a.value = expression();
  return a;
}

// "name = value", "name += value", "++name", "$a(k) = value" where a patch may stand.
std::optional<TpPatch> Tp2Parser::bare_assignment() {
  // Decides by looking ahead and consumes nothing when the answer is no, so it can be tried before
  // or after other rules. A leading ++, -- or $ commits to an assignment; a string does so only
  // when an assignment operator follows it.
  const Tok k = c_.kind();
  if (k == Tok::PLUSPLUS || k == Tok::MINUSMINUS || k == Tok::DOLLAR ||
      (k == Tok::STRING && is_assignment_operator(c_.kind(1))))
    return TpPatch{assignment()};
  return std::nullopt;
}

namespace {
// A text as written between "~": a variable's name between "%" signs.
std::string as_written(const tp2::Text& t) { return t.variable ? "%" + t.text + "%" : t.text; }
}  // namespace

// Reads strings joined by carets into a single text. A lone string is returned untouched, with its
// variable mark and its own count of rounds.
tp2::Text Tp2Parser::joined_text() {
  tp2::Text joined = text();
  if (!c_.at(Tok::CARET)) return joined;
  // One Text has a single variable mark, which cannot describe a mixture, so a variable piece goes
  // back to its percent signs inside the joined string. %x% ^ ~.itm~ becomes the text %x%.itm with
  // the mark cleared.
  joined.text = as_written(joined);
  joined.variable = false;
  while (c_.accept(Tok::CARET)) {
    tp2::Text next = text();
    joined.text += as_written(next);
    // The pieces share one count, the largest of them and at least 1, since the percent signs put
    // back by as_written need a round to be replaced. EVAL ~a~ ^ b gives max(2, max(0, 1)) = 2, so
    // b is evaluated twice as well.
    joined.rounds = std::max(joined.rounds, std::max(next.rounds, 1));
  }
  joined.rounds = std::max(joined.rounds, 1);
  return joined;
}

// Reads the target, then fills one of four fields according to the next token: a message for the
// string reference kinds, an array element after $, a translation number, or a text. The text
// branch comes last because it accepts nothing but a string and reports an error for the rest.
tp2::Sprint Tp2Parser::sprint() {
  tp2::Sprint s;
  s.target = var_ref();
  const Tok k = c_.kind();
  if (k == Tok::TRANS_REF || k == Tok::STRING_REF || k == Tok::FORCED_STRING_REF)
    s.message = Box<StringRef>(message());
  else if (k == Tok::DOLLAR)
    s.element = value_primary().node;
  else if (at_translation_number())
    s.at = translation_number();
  else
    s.text = joined_text();
  return s;
}

// Records the file under its name in inlined_, from which the parse functions at the end hand it
// to their caller. The name gets one round of evaluation, the same as a quoted string in text().
void Tp2Parser::inlined_file() {
  Token t = c_.expect(Tok::INLINED_FILE);
  inlined_.push_back(tp2::Inlined{tp2::Text{std::move(t.text), 1, false}, std::move(t.body)});
}

// ---- Bodies ----

template <>
std::optional<TpAction> Tp2Parser::statement<TpAction>() {
  return action();
}
// With the specialisation above, this lets the body templates be written once for actions and
// patches. Both must be declared before the first use that would instantiate them, so they stand
// ahead of those templates.
template <>
std::optional<TpPatch> Tp2Parser::statement<TpPatch>() {
  return patch();
}

// Statements up to END, which is consumed.
template <class Body>
std::vector<Body> Tp2Parser::body_until_end() {
  // Held until the whole body has been read. try_block and the single patch after ELSE in patch_if
  // read nested statements without coming through here, so they take a Nested of their own.
  Nested nested(*this);
  std::vector<Body> out;
  while (auto s = statement<Body>()) out.push_back(std::move(*s));
  // statement() gives nothing both at the end of the body and at a token it does not recognise.
  // This check separates the two: anything but END is an error here, so an unknown word cannot cut
  // a body short unnoticed.
  c_.expect(Tok::END);
  return out;
}

// The statements of a loop's head: assignments without SET are allowed among actions
// too (OUTER_FOR (i = 0; ...)).
template <class Body>
tp2::For<Body> Tp2Parser::for_loop() {
  // Reads (init; test; step) BEGIN body END. For (i = 0; i < 3; ++i), init holds one Set, test
  // holds the comparison, and step holds one Add of 1.
  tp2::For<Body> f;
  c_.expect(Tok::LPAREN);
  // Collects statements until the given closing token, which it consumes. The statements need no
  // separator, and a part may be empty.
  auto head_part = [&](Tok end) {
    std::vector<Body> part;
    while (!c_.accept(end)) {
      // Tried before statement() so that a bare "i = 0" works in either kind of loop. The result
      // is typed as a patch, so its Assign is moved out and wrapped as a Body; the std::get cannot
      // fail because bare_assignment produces nothing but an Assign.
      if (auto a = bare_assignment()) {
        part.push_back(Body{std::get<tp2::Assign>(std::move(a->node))});
        continue;
      }
      std::optional<Body> s = statement<Body>();
      // The next line dereferences s, so this relies on syntax_error not returning. The same holds
      // for the similar checks in try_block and patch_if.
      if (!s) c_.syntax_error();
      part.push_back(std::move(*s));
    }
    return part;
  };
  f.init = head_part(Tok::SEMICOLON);
  // The test may be left out, as in (i = 0;; ++i). f.test then keeps its initial value, and the
  // second semicolon has already been consumed by the condition itself.
  if (!c_.accept(Tok::SEMICOLON)) {
    f.test = expression();
    c_.expect(Tok::SEMICOLON);
  }
  f.step = head_part(Tok::RPAREN);
  c_.expect(Tok::BEGIN);
  f.body = body_until_end<Body>();
  return f;
}

// The values run up to BEGIN and may be none at all. As texts() stops at later words, a value
// spelled like one, such as LOG, has to be quoted.
template <class Body>
tp2::ForEach<Body> Tp2Parser::for_each() {
  tp2::ForEach<Body> f;
  f.variable = var_ref();
  expect_word("IN");
  f.values = texts();
  c_.expect(Tok::BEGIN);
  f.body = body_until_end<Body>();
  return f;
}

// Needs at least one key before the arrow and exactly one value after it. Further keys follow
// commas, so "AS a, b" gives two keys, in the order written.
template <class Body>
tp2::PhpEach<Body> Tp2Parser::php_each() {
  tp2::PhpEach<Body> p;
  p.array = text();
  expect_word("AS");
  p.keys.push_back(var_ref());
  while (c_.accept(Tok::COMMA)) p.keys.push_back(var_ref());
  c_.expect(Tok::ARROW);
  p.value = var_ref();
  c_.expect(Tok::BEGIN);
  p.body = body_until_end<Body>();
  return p;
}

// case ... [DEFAULT statements] END, the END consumed.
template <class Body>
std::vector<tp2::MatchCase<Body>> Tp2Parser::match_cases() {
  // Stops in front of a DEFAULT or the closing END without taking either, so that match and
  // try_block can tell from the next token whether a default follows. The END consumed here is the
  // one that closes each case's own body.
  std::vector<tp2::MatchCase<Body>> cases;
  while (!c_.at(Tok::END) && !at_word("DEFAULT")) {
    // The values are single operands with no separator, so 1 2 BEGIN gives two values. Calling
    // expression() here could join neighbouring values through an operator. WHEN, in contrast, is
    // followed by a full expression, which BEGIN delimits.
    tp2::MatchCase<Body> one_case;
    while (!c_.at(Tok::BEGIN) && !at_word("WHEN")) one_case.values.push_back(value_unary().node);
    if (accept_word("WHEN")) one_case.when = expression();
    c_.expect(Tok::BEGIN);
    one_case.body = body_until_end<Body>();
    cases.push_back(std::move(one_case));
  }
  return cases;
}

// Without DEFAULT the statement needs an END of its own after the last case's END. With DEFAULT,
// the END that closes the default statements closes the whole match too, so a second one must not
// be expected.
template <class Body>
tp2::Match<Body> Tp2Parser::match() {
  tp2::Match<Body> m;
  m.subject = expression();
  expect_word("WITH");
  m.cases = match_cases<Body>();
  if (accept_word("DEFAULT"))
    m.otherwise = body_until_end<Body>();
  else
    c_.expect(Tok::END);
  return m;
}

// The body has no BEGIN and runs up to WITH, which is why it is read by a loop here and not by
// body_until_end. The cases and the default then follow the same form as in match().
template <class Body>
tp2::Try<Body> Tp2Parser::try_block() {
  tp2::Try<Body> t;
  {
    // The inner scope releases this Nested before the cases are read, since each case body takes
    // its own in body_until_end.
    Nested nested(*this);
    while (!at_word("WITH")) {
      std::optional<Body> s = statement<Body>();
      // Reaching the end of the text or an unknown word before WITH is an error here; without the
      // check the loop would have nothing to add and no way to advance.
      if (!s) c_.syntax_error();
      t.body.push_back(std::move(*s));
    }
  }
  expect_word("WITH");
  t.cases = match_cases<Body>();
  // Kept apart from the statements so that a DEFAULT with an empty body still differs from having
  // no DEFAULT.
  t.has_default = accept_word("DEFAULT");
  if (t.has_default)
    t.otherwise = body_until_end<Body>();
  else
    c_.expect(Tok::END);
  return t;
}

// THEN is optional, but BEGIN is required for the first branch even when it holds a single patch.
tp2::PatchIf Tp2Parser::patch_if() {
  tp2::PatchIf p;
  p.condition = expression();
  c_.accept(Tok::THEN);
  c_.expect(Tok::BEGIN);
  p.then_patches = body_until_end<TpPatch>();
  if (c_.accept(Tok::ELSE)) {
    if (c_.accept(Tok::BEGIN)) {
      p.else_patches = body_until_end<TpPatch>();
    } else {
      // ELSE without BEGIN takes exactly one patch. This is what makes chains work: in ELSE
      // PATCH_IF b BEGIN ... END, the else branch holds one nested PatchIf, which reads any
      // further ELSE itself.
      Nested nested(*this);
      std::optional<TpPatch> single = patch();
      if (!single) c_.syntax_error();
      p.else_patches.push_back(std::move(*single));
    }
  }
  return p;
}

// ---- Functions ----

std::vector<tp2::IntParameter> Tp2Parser::int_parameters() {
  std::vector<tp2::IntParameter> out;
  // at_plain_string refuses a string followed by an assignment operator, which is how every "name
  // = value" begins, so the second test lets those back in. In "a = 3 b STR_VAR", a gets 3, b gets
  // 0, and STR_VAR ends the list as a later word.
  while (at_plain_string() || (c_.at(Tok::STRING) && c_.kind(1) == Tok::EQUALS)) {
    tp2::IntParameter p;
    p.name = c_.take().text;
    if (c_.accept(Tok::EQUALS))
      p.value = expression();
    else
      p.value = TpExpr{expr::Name{"0"}};
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<tp2::StrParameter> Tp2Parser::str_parameters() {
  std::vector<tp2::StrParameter> out;
  // Uses the same test as int_parameters, but a value here is a single string with optional EVAL
  // prefixes, not an expression. A name given without a value gets a text with no rounds of
  // evaluation.
  while (at_plain_string() || (c_.at(Tok::STRING) && c_.kind(1) == Tok::EQUALS)) {
    tp2::StrParameter p;
    p.name = c_.take().text;
    if (c_.accept(Tok::EQUALS))
      p.value = text();
    else
      p.value = tp2::Text{"", 0, false};
    out.push_back(std::move(p));
  }
  return out;
}

// Pairs the caller's variable with the routine's. "RET a = b c" gives caller a with callee b, then
// c for both sides, since a name on its own stands for the same name in each.
std::vector<tp2::Returned> Tp2Parser::returned() {
  std::vector<tp2::Returned> out;
  while (at_plain_string() || (c_.at(Tok::STRING) && c_.kind(1) == Tok::EQUALS)) {
    tp2::Returned r;
    r.caller = c_.take().text;
    r.callee = c_.accept(Tok::EQUALS) ? c_.expect_string() : r.caller;
    out.push_back(std::move(r));
  }
  return out;
}

namespace {
bool is_action_routine(Routine kind) {
  return kind == Routine::ActionFunction || kind == Routine::ActionMacro;
}
// Separates functions from macros for launch(), where a function call carries arguments and an END
// and a macro call is a name alone.
bool is_function(Routine kind) {
  return kind == Routine::ActionFunction || kind == Routine::PatchFunction;
}
}  // namespace

// Reads the name, the parameter sections and the body. The body is built behind a shared pointer,
// so copies of the resulting DefineFunction refer to one FunctionBody.
tp2::DefineFunction Tp2Parser::define_function(Routine kind) {
  auto f = std::make_shared<tp2::FunctionBody>();
  f->kind = kind;
  // Only the letters of the name are kept; EVAL rounds and a variable mark are dropped, so the
  // name is fixed when the text is parsed.
  f->name = text().text;
  // The sections may come in any order and may be repeated; a repeated one adds to what is already
  // there. The first word that is not a section ends the loop and must be BEGIN.
  for (;;) {
    if (accept_word("INT_VAR")) {
      for (auto& p : int_parameters()) f->int_vars.push_back(std::move(p));
    } else if (accept_word("STR_VAR")) {
      for (auto& p : str_parameters()) f->str_vars.push_back(std::move(p));
    } else if (accept_word("RET")) {
      // A definition knows nothing of its callers, so of "a = b" only the callee's name b is
      // recorded. launch() keeps both sides.
      for (auto& r : returned()) f->rets.push_back(r.callee);
    } else if (accept_word("RET_ARRAY")) {
      for (auto& r : returned()) f->ret_arrays.push_back(r.callee);
    } else {
      break;
    }
  }
  c_.expect(Tok::BEGIN);
  // The kind decides which statement grammar reads the body, so exactly one of actions and patches
  // is filled.
  if (is_action_routine(kind))
    f->actions = body_until_end<TpAction>();
  else
    f->patches = body_until_end<TpPatch>();
  return tp2::DefineFunction{std::move(f)};
}

tp2::Launch Tp2Parser::launch(Routine kind) {
  tp2::Launch l;
  l.kind = kind;
  l.name = text();
  // As in var_ref, a name between percent signs means the routine of that name, so LAF %f% and LAF
  // f launch the same one.
  l.name.variable = false;
  // A macro launch is complete after its name. Going on to expect END would consume the END of the
  // body that surrounds it.
  if (!is_function(kind)) return l;
  for (;;) {
    if (accept_word("INT_VAR")) {
      for (auto& p : int_parameters()) l.int_args.push_back(std::move(p));
    } else if (accept_word("STR_VAR")) {
      for (auto& p : str_parameters()) l.str_args.push_back(std::move(p));
    } else if (accept_word("RET")) {
      for (auto& r : returned()) l.rets.push_back(std::move(r));
    } else if (accept_word("RET_ARRAY")) {
      for (auto& r : returned()) l.ret_arrays.push_back(std::move(r));
    } else {
      break;
    }
  }
  // Required for functions even when no arguments are given. A word that is not one of the four
  // sections ends the loop and is reported here.
  c_.expect(Tok::END);
  return l;
}

// ---- Arrays and messages ----

tp2::DefineArray Tp2Parser::define_array() {
  // Reads every string up to END with text(), which does not test for later words, so an element
  // may be spelled like a statement. EVAL and EVALUATE_BUFFER are the exceptions, as text() takes
  // them for prefixes.
  tp2::DefineArray a;
  a.name = text();
  c_.expect(Tok::BEGIN);
  while (!c_.accept(Tok::END)) a.values.push_back(text());
  return a;
}

// Entries follow one another without a separator: after an arrow one text is the value, and the
// next text starts a new entry. "a, b" before the arrow gives one entry with two keys, not two
// entries.
tp2::DefineAssocArray Tp2Parser::define_assoc_array() {
  tp2::DefineAssocArray a;
  a.name = text();
  c_.expect(Tok::BEGIN);
  while (!c_.accept(Tok::END)) {
    tp2::AssocEntry e;
    e.keys.push_back(text());
    while (c_.accept(Tok::COMMA)) e.keys.push_back(text());
    c_.expect(Tok::ARROW);
    e.value = text();
    a.entries.push_back(std::move(e));
  }
  return a;
}

tp2::Notice Tp2Parser::notice(tp2::NoticeKind kind) { return tp2::Notice{kind, message()}; }

// ---- The tables of words ----

namespace {
// Takes the statement by value and returns it marked, so that the LOCAL_ words can share the
// parsing rules of their ordinary forms.
template <class Statement>
Statement local(Statement s) {
  s.local = true;
  return s;
}

tp2::SortArrayIndices sort_indices(tp2::Text name, bool numerically) {
  return tp2::SortArrayIndices{std::move(name), numerically};
}
}  // namespace

// Each rule starts right after its word, which later_action has already consumed. The table is
// built on first use and does not change afterwards. Its keys also feed is_later_word, so a new
// entry makes that bare word end string lists everywhere in the later language.
const Tp2Parser::ActionWords& Tp2Parser::action_words() {
  using P = Tp2Parser;
  // Several rules read two operands inside one pair of braces, as STRING_SET_EVALUATE does. Brace
  // initialisation evaluates from left to right, which matches the order in the text; with the
  // arguments of an ordinary function call that order would not be guaranteed.
  static const ActionWords words = {
      {"OUTER_SET", [](P& p) { return TpAction{p.assignment()}; }},
      {"OUTER_SPRINT", [](P& p) { return TpAction{p.sprint()}; }},
      {"OUTER_TEXT_SPRINT", [](P& p) { return TpAction{p.sprint()}; }},
      {"LOCAL_SET", [](P& p) { return TpAction{local(p.assignment())}; }},
      {"LOCAL_SPRINT", [](P& p) { return TpAction{local(p.sprint())}; }},
      {"ACTION_TO_UPPER", [](P& p) { return TpAction{tp2::ChangeCase{p.var_ref(), true}}; }},
      {"ACTION_TO_LOWER", [](P& p) { return TpAction{tp2::ChangeCase{p.var_ref(), false}}; }},
      {"OUTER_FOR", [](P& p) { return TpAction{p.for_loop<TpAction>()}; }},
      {"OUTER_WHILE",
       [](P& p) {
         tp2::Loop<TpAction> l;
         l.test = p.expression();
         p.c_.expect(Tok::BEGIN);
         l.body = p.body_until_end<TpAction>();
         return TpAction{std::move(l)};
       }},
      {"ACTION_FOR_EACH", [](P& p) { return TpAction{p.for_each<TpAction>()}; }},
      {"ACTION_PHP_EACH", [](P& p) { return TpAction{p.php_each<TpAction>()}; }},
      {"ACTION_MATCH", [](P& p) { return TpAction{p.match<TpAction>()}; }},
      {"ACTION_TRY", [](P& p) { return TpAction{p.try_block<TpAction>()}; }},
      {"ACTION_BASH_FOR",
       [](P& p) {
         tp2::BashFor b;
         b.directory = p.text();
         b.pattern = p.text();
         p.c_.expect(Tok::BEGIN);
         b.body = p.body_until_end<TpAction>();
         return TpAction{std::move(b)};
       }},
      {"WARN", [](P& p) { return TpAction{p.notice(tp2::NoticeKind::Warn)}; }},
      {"LOG", [](P& p) { return TpAction{p.notice(tp2::NoticeKind::Log)}; }},
      {"SILENT", [](P&) { return TpAction{tp2::Quiet{true}}; }},
      {"VERBOSE", [](P&) { return TpAction{tp2::Quiet{false}}; }},
      {"DEFINE_ACTION_FUNCTION",
       [](P& p) { return TpAction{p.define_function(Routine::ActionFunction)}; }},
      {"DEFINE_PATCH_FUNCTION",
       [](P& p) { return TpAction{p.define_function(Routine::PatchFunction)}; }},
      {"DEFINE_ACTION_MACRO",
       [](P& p) { return TpAction{p.define_function(Routine::ActionMacro)}; }},
      {"DEFINE_PATCH_MACRO", [](P& p) { return TpAction{p.define_function(Routine::PatchMacro)}; }},
      {"LAF", [](P& p) { return TpAction{p.launch(Routine::ActionFunction)}; }},
      {"LAUNCH_ACTION_FUNCTION", [](P& p) { return TpAction{p.launch(Routine::ActionFunction)}; }},
      {"LAM", [](P& p) { return TpAction{p.launch(Routine::ActionMacro)}; }},
      {"LAUNCH_ACTION_MACRO", [](P& p) { return TpAction{p.launch(Routine::ActionMacro)}; }},
      {"ACTION_DEFINE_ARRAY", [](P& p) { return TpAction{p.define_array()}; }},
      {"ACTION_DEFINE_ASSOCIATIVE_ARRAY", [](P& p) { return TpAction{p.define_assoc_array()}; }},
      {"ACTION_CLEAR_ARRAY", [](P& p) { return TpAction{tp2::ClearArray{p.text()}}; }},
      {"ACTION_SORT_ARRAY_INDICES",
       [](P& p) {
         // The name and the option are read in separate statements because the order in which
         // function arguments are evaluated is unspecified; inside the call to sort_indices, the
         // option could be looked for before the name.
         tp2::Text name = p.text();
         // Numerical order is the default, so NUMERICALLY on the next line is consumed without
         // changing anything. It still has to be taken, or it would be left over as the start of
         // the next statement.
         bool numerically = !p.accept_word("LEXICOGRAPHICALLY");
         p.accept_word("NUMERICALLY");
         return TpAction{sort_indices(std::move(name), numerically)};
       }},
      {"INCLUDE", [](P& p) { return TpAction{tp2::Include{p.texts(), false}}; }},
      {"ACTION_INCLUDE", [](P& p) { return TpAction{tp2::Include{p.texts(), false}}; }},
      {"REINCLUDE", [](P& p) { return TpAction{tp2::Include{p.texts(), true}}; }},
      {"LOAD_TRA", [](P& p) { return TpAction{tp2::LoadTra{p.texts()}}; }},
      // Copies files too large to patch (a7_tools' converted BAMs, PVRZ pages): a COPY.
      {"COPY_LARGE", [](P& p) { return TpAction{tp2::Copy{p.copy_spec(P::CopyFrom::ModFiles)}}; }},
      {"ACTION_RERAISE", [](P&) { return TpAction{tp2::Reraise{}}; }},
      {"CLEAR_EVERYTHING", [](P&) { return TpAction{tp2::ClearEverything{}}; }},
      {"ADD_SPELL", [](P& p) { return p.add_spell(); }},
      {"ADD_PROJECTILE", [](P& p) { return TpAction{tp2::AddProjectile{p.text()}}; }},
      {"ADD_SECTYPE", [](P& p) { return p.add_sectype(); }},
      {"OUTER_PATCH", [](P& p) { return TpAction{p.inner_patch(InnerBuffer::Dropped)}; }},
      {"OUTER_INNER_PATCH", [](P& p) { return TpAction{p.inner_patch(InnerBuffer::Dropped)}; }},
      {"OUTER_PATCH_SAVE", [](P& p) { return TpAction{p.inner_patch(InnerBuffer::Saved)}; }},
      {"OUTER_INNER_PATCH_SAVE", [](P& p) { return TpAction{p.inner_patch(InnerBuffer::Saved)}; }},
      {"MOVE", [](P& p) { return TpAction{p.move_files()}; }},
      {"DELETE", [](P& p) { return TpAction{p.delete_files()}; }},
      {"CREATE", [](P& p) { return TpAction{p.create()}; }},
      {"APPEND_OUTER", [](P& p) { return TpAction{p.append_outer()}; }},
      {"DISABLE_FROM_KEY", [](P& p) { return TpAction{tp2::DisableFromKey{p.texts()}}; }},
      {"MAKE_BIFF", [](P& p) { return TpAction{p.make_biff()}; }},
      {"AT_NOW", [](P& p) { return TpAction{p.at_now(false)}; }},
      {"AT_INTERACTIVE_NOW", [](P& p) { return TpAction{p.at_now(true)}; }},
      {"WITH_TRA", [](P& p) { return TpAction{p.with_tra<TpAction>()}; }},
      {"STRING_SET_EVALUATE",
       [](P& p) { return TpAction{tp2::StringSetEvaluate{p.value_unary().node, p.later_message()}}; }},
      {"ACTION_GET_STRREF",
       [](P& p) { return TpAction{tp2::GetStrref{p.value_unary().node, p.var_ref()}}; }},
      {"CLEAR_IDS_MAP", [](P&) { return TpAction{tp2::ClearIdsMap{}}; }},
      {"ADD_JOURNAL", [](P& p) { return p.add_journal(); }},
  };
  return words;
}

// Some words, such as LOCAL_SET and LOCAL_SPRINT, stand in both tables and give an action or a
// patch depending on which lookup is made. As with the actions, a rule begins after its word has
// been consumed.
const Tp2Parser::PatchWords& Tp2Parser::patch_words() {
  using P = Tp2Parser;
  static const PatchWords words = {
      {"SPRINT", [](P& p) { return TpPatch{p.sprint()}; }},
      {"WRITE_ASCIIE", [](P& p) { return p.write_ascii(AsciiText::Evaluated); }},
      {"TEXT_SPRINT", [](P& p) { return TpPatch{p.sprint()}; }},
      {"LOCAL_SPRINT", [](P& p) { return TpPatch{local(p.sprint())}; }},
      {"LOCAL_SET", [](P& p) { return TpPatch{local(p.assignment())}; }},
      {"TO_UPPER", [](P& p) { return TpPatch{tp2::ChangeCase{p.var_ref(), true}}; }},
      {"TO_LOWER", [](P& p) { return TpPatch{tp2::ChangeCase{p.var_ref(), false}}; }},
      {"PATCH_IF", [](P& p) { return TpPatch{p.patch_if()}; }},
      {"FOR", [](P& p) { return TpPatch{p.for_loop<TpPatch>()}; }},
      {"PATCH_FOR_EACH", [](P& p) { return TpPatch{p.for_each<TpPatch>()}; }},
      {"PATCH_PHP_EACH", [](P& p) { return TpPatch{p.php_each<TpPatch>()}; }},
      {"PHP_EACH", [](P& p) { return TpPatch{p.php_each<TpPatch>()}; }},
      {"PATCH_MATCH", [](P& p) { return TpPatch{p.match<TpPatch>()}; }},
      {"PATCH_TRY", [](P& p) { return TpPatch{p.try_block<TpPatch>()}; }},
      {"PATCH_PRINT", [](P& p) { return TpPatch{p.notice(tp2::NoticeKind::Print)}; }},
      {"PATCH_WARN", [](P& p) { return TpPatch{p.notice(tp2::NoticeKind::Warn)}; }},
      {"PATCH_FAIL", [](P& p) { return TpPatch{p.notice(tp2::NoticeKind::Fail)}; }},
      {"PATCH_LOG", [](P& p) { return TpPatch{p.notice(tp2::NoticeKind::Log)}; }},
      {"PATCH_SILENT", [](P&) { return TpPatch{tp2::Quiet{true}}; }},
      {"PATCH_VERBOSE", [](P&) { return TpPatch{tp2::Quiet{false}}; }},
      {"LPF", [](P& p) { return TpPatch{p.launch(Routine::PatchFunction)}; }},
      {"LAUNCH_PATCH_FUNCTION", [](P& p) { return TpPatch{p.launch(Routine::PatchFunction)}; }},
      {"LPM", [](P& p) { return TpPatch{p.launch(Routine::PatchMacro)}; }},
      {"LAUNCH_PATCH_MACRO", [](P& p) { return TpPatch{p.launch(Routine::PatchMacro)}; }},
      {"PATCH_DEFINE_ARRAY", [](P& p) { return TpPatch{p.define_array()}; }},
      {"DEFINE_ARRAY", [](P& p) { return TpPatch{p.define_array()}; }},
      {"PATCH_DEFINE_ASSOCIATIVE_ARRAY", [](P& p) { return TpPatch{p.define_assoc_array()}; }},
      {"DEFINE_ASSOCIATIVE_ARRAY", [](P& p) { return TpPatch{p.define_assoc_array()}; }},
      {"CLEAR_ARRAY", [](P& p) { return TpPatch{tp2::ClearArray{p.text()}}; }},
      {"SORT_ARRAY_INDICES",
       [](P& p) {
         tp2::Text name = p.text();
         bool numerically = !p.accept_word("LEXICOGRAPHICALLY");
         p.accept_word("NUMERICALLY");
         return TpPatch{sort_indices(std::move(name), numerically)};
       }},
      {"PATCH_INCLUDE", [](P& p) { return TpPatch{tp2::Include{p.texts(), false}}; }},
      {"EVALUATE_BUFFER", [](P&) { return TpPatch{tp2::EvaluateBuffer{}}; }},
      {"PATCH_RERAISE", [](P&) { return TpPatch{tp2::Reraise{}}; }},
      {"ADD_CRE_ITEM", [](P& p) { return p.cre_item(false); }},
      {"REPLACE_CRE_ITEM", [](P& p) { return p.cre_item(true); }},
      {"REMOVE_CRE_ITEM", [](P& p) { return TpPatch{tp2::RemoveCreItems{p.texts(), false}}; }},
      {"REMOVE_CRE_ITEMS", [](P&) { return TpPatch{tp2::RemoveCreItems{{}, true}}; }},
      {"ADD_KNOWN_SPELL", [](P& p) { return p.cre_spell(false); }},
      {"ADD_MEMORIZED_SPELL", [](P& p) { return p.cre_spell(true); }},
      {"REMOVE_KNOWN_SPELL", [](P& p) { return TpPatch{tp2::RemoveKnownSpells{p.texts(), false}}; }},
      {"REMOVE_KNOWN_SPELLS", [](P&) { return TpPatch{tp2::RemoveKnownSpells{{}, true}}; }},
      {"REMOVE_MEMORIZED_SPELL", [](P& p) { return TpPatch{tp2::RemoveMemorizedSpells{p.texts(), false}}; }},
      {"REMOVE_MEMORIZED_SPELLS", [](P&) { return TpPatch{tp2::RemoveMemorizedSpells{{}, true}}; }},
      {"SET_BG2_PROFICIENCY", [](P& p) { return p.set_proficiency(); }},
      {"REMOVE_STORE_ITEM", [](P& p) { return TpPatch{tp2::RemoveStoreItem{p.texts()}}; }},
      {"ADD_MAP_NOTE", [](P& p) { return p.map_note(); }},
      {"INNER_ACTION", [](P& p) { return TpPatch{p.inner_action()}; }},
      {"INNER_PATCH", [](P& p) { return TpPatch{p.inner_patch(InnerBuffer::Dropped)}; }},
      {"INNER_PATCH_SAVE", [](P& p) { return TpPatch{p.inner_patch(InnerBuffer::Saved)}; }},
      {"INNER_PATCH_FILE", [](P& p) { return TpPatch{p.inner_patch_file()}; }},
      {"REPLACE_EVALUATE", [](P& p) { return TpPatch{p.replace_evaluate()}; }},
      {"COUNT_REGEXP_INSTANCES", [](P& p) { return TpPatch{p.count_regexp_instances()}; }},
      {"DECOMPILE_AND_PATCH", [](P& p) { return TpPatch{p.decompile_and_patch()}; }},
      {"DECOMPILE_BCS_TO_BAF", [](P&) { return TpPatch{tp2::ConvertScript{tp2::ScriptForm::BcsToBaf}}; }},
      {"COMPILE_BAF_TO_BCS", [](P&) { return TpPatch{tp2::ConvertScript{tp2::ScriptForm::BafToBcs}}; }},
      {"DECOMPILE_DLG_TO_D", [](P&) { return TpPatch{tp2::ConvertScript{tp2::ScriptForm::DlgToD}}; }},
      {"COMPILE_D_TO_DLG", [](P&) { return TpPatch{tp2::ConvertScript{tp2::ScriptForm::DToDlg}}; }},
      {"APPEND_FILE", [](P& p) { return p.append_file(); }},
      {"COMPRESS_REPLACE_FILE", [](P& p) { return p.replace_zlib(tp2::Zlib::Compress); }},
      {"DECOMPRESS_REPLACE_FILE", [](P& p) { return p.replace_zlib(tp2::Zlib::Decompress); }},
      {"DECOMPRESS_INTO_VAR", [](P& p) { return p.decompress_into_var(); }},
      {"SAY_EVALUATED", [](P& p) { return p.later_say(p.expression(), true); }},
      {"PATCH_WITH_TRA", [](P& p) { return TpPatch{p.with_tra<TpPatch>()}; }},
      {"GET_STRREF", [](P& p) { return TpPatch{tp2::GetStrref{p.expression(), p.var_ref()}}; }},
      {"READ_STRREF", [](P& p) { return p.read_strref(tp2::StrrefPart::Text); }},
      {"READ_STRREF_S", [](P& p) { return p.read_strref(tp2::StrrefPart::Sound); }},
      {"LOOKUP_IDS_SYMBOL_OF_INT",
       [](P& p) {
         // The operands are read in the order they are written: the variable to set, the IDS name,
         // then the number. The number is a single operand, so an expression with operators needs
         // parentheses.
         tp2::LookupIdsSymbol l;
         l.target = p.var_ref();
         l.ids = p.text();
         l.value = p.value_unary().node;
         return TpPatch{std::move(l)};
       }},
      {"GET_OFFSET_ARRAY", [](P& p) { return p.offset_array(P::OffsetArrayKind::OfFile); }},
      {"GET_OFFSET_ARRAY2", [](P& p) { return p.offset_array(P::OffsetArrayKind::OfParent); }},
      {"WRITE_ASCIIT", [](P& p) { return p.write_ascii_terminated(); }},
      {"WRITE_ASCII_TERMINATE", [](P& p) { return p.write_ascii_terminated(); }},
      {"READ_SBYTE", [](P& p) { return p.signed_read<tp2::ReadByte>(); }},
      {"READ_SSHORT", [](P& p) { return p.signed_read<tp2::ReadShort>(); }},
      {"READ_SLONG", [](P& p) { return p.signed_read<tp2::ReadLong>(); }},
      {"WRITE_SBYTE", [](P& p) { return p.signed_write<tp2::WriteByte>(); }},
      {"WRITE_SSHORT", [](P& p) { return p.signed_write<tp2::WriteShort>(); }},
      {"WRITE_SLONG", [](P& p) { return p.signed_write<tp2::WriteLong>(); }},
      {"COUNT_2DA_ROWS", [](P& p) { return p.table_2da(tp2::Table2daOp::CountRows); }},
      {"COUNT_2DA_COLS", [](P& p) { return p.table_2da(tp2::Table2daOp::CountCols); }},
      {"READ_2DA_ENTRY", [](P& p) { return p.table_2da(tp2::Table2daOp::ReadEntry); }},
      {"READ_2DA_ENTRIES_NOW", [](P& p) { return p.table_2da(tp2::Table2daOp::ReadEntriesNow); }},
      {"READ_2DA_ENTRY_FORMER", [](P& p) { return p.table_2da(tp2::Table2daOp::ReadEntryFormer); }},
      {"SET_2DA_ENTRY_LATER", [](P& p) { return p.table_2da(tp2::Table2daOp::SetEntryLater); }},
      {"SET_2DA_ENTRIES_NOW", [](P& p) { return p.table_2da(tp2::Table2daOp::SetEntriesNow); }},
      {"INSERT_2DA_ROW", [](P& p) { return p.table_2da(tp2::Table2daOp::InsertRow); }},
      {"REMOVE_2DA_ROW", [](P& p) { return p.table_2da(tp2::Table2daOp::RemoveRow); }},
      {"PRETTY_PRINT_2DA", [](P& p) { return p.table_2da(tp2::Table2daOp::PrettyPrint); }},
  };
  return words;
}

// Returns nothing, with no token consumed, when no later action starts here, so the caller can go
// on to other rules.
std::optional<TpAction> Tp2Parser::later_action() {
  if (c_.at(Tok::INLINED_FILE)) {
    inlined_file();
    // The action gets a copy, while the original stays in inlined_ to be handed over once the
    // whole text has been parsed.
    return TpAction{inlined_.back()};
  }
  const Token& t = c_.peek();
  if (!t.is_bare_word()) return std::nullopt;
  auto it = action_words().find(t.text);
  if (it == action_words().end()) return std::nullopt;
  // The word must be taken before the rule runs, since the rule reads from the token after it. The
  // reference t is not used past this point; it refers to the table, not to the token.
  c_.take();
  return it->second(*this);
}

// The table is searched before bare_assignment, so a bare word that is a patch word is read as
// that statement even when an equals sign follows it.
std::optional<TpPatch> Tp2Parser::later_patch() {
  const Token& t = c_.peek();
  if (t.is_bare_word()) {
    auto it = patch_words().find(t.text);
    if (it != patch_words().end()) {
      c_.take();
      return it->second(*this);
    }
  }
  return bare_assignment();
}

// action() gives nothing at the end of the text and also at a token it cannot start from.
// Expecting END_OF_FILE separates the two, so leftover text is an error and not a silently
// shortened list.
std::vector<TpAction> Tp2Parser::action_file() {
  return c_.noting_where_it_stops([&] {
    std::vector<TpAction> out;
    for (;;) {
      if (std::optional<TpAction> a = action()) {
        out.push_back(std::move(*a));
        continue;
      }
      c_.expect(Tok::END_OF_FILE);
      return out;
    }
  });
}

std::vector<TpPatch> Tp2Parser::patch_file() {
  return c_.noting_where_it_stops([&] {
    // patches() also stops at the first token that starts no patch, so the end of the file is
    // checked here for the same reason as in action_file.
    std::vector<TpPatch> out = patches();
    c_.expect(Tok::END_OF_FILE);
    return out;
  });
}

}  // namespace orvex::dparser::grammar

namespace orvex::dparser {

// Scans the tokens for the first sign of the later language and stops there, without parsing. The
// text is split by the later dialect's rules in either case, since its special quotes could not be
// seen otherwise.
bool uses_later_language(std::string_view text) {
  dlexer::Lexer lexer(text, dlexer::Dialect::Later);
  lexer.make_quiet();
  try {
    for (Token t = lexer.next(); t.kind != Tok::END_OF_FILE; t = lexer.next()) {
      // Relies on the order of the Tok enumeration: the kinds strictly between DIVIDE and STRING
      // count as belonging to the later language. Moving a kind into or out of that range changes
      // the answer for every text that uses it.
      if (t.kind > Tok::DIVIDE && t.kind < Tok::STRING) return true;
      if (t.kind != Tok::STRING) continue;
      if (t.quote == dlexer::Quote::Percent || t.quote == dlexer::Quote::LongTilde) return true;
      // Only bare words count, so an early text that mentions ~SPRINT~ inside quotes is not taken
      // for a later one.
      if (t.quote == dlexer::Quote::Bare && grammar::is_later_word(t.text)) return true;
    }
  } catch (const dlexer::Lexer::Stopped&) {
  }
  // Reached at the end of the text, or when the lexer stops at something it cannot read. In the
  // second case the answer rests on the tokens before that point, none of which was a sign of the
  // later language.
  return false;
}

std::vector<TpAction> parse_action_file_text(std::string_view text, const TextHooks& hooks,
                                             std::vector<tp2::Inlined>& inlined) {
  grammar::Tp2Parser parser(text, hooks, grammar::Tp2Parser::Language::Later);
  std::vector<TpAction> actions = parser.action_file();
  // Appended to what the caller's vector already holds, and only after the parse has finished, so
  // an exception thrown while parsing leaves that vector as it was.
  for (auto& i : parser.inlined()) inlined.push_back(std::move(i));
  return actions;
}

std::vector<TpPatch> parse_patch_file_text(std::string_view text, const TextHooks& hooks,
                                           std::vector<tp2::Inlined>& inlined) {
  grammar::Tp2Parser parser(text, hooks, grammar::Tp2Parser::Language::Later);
  std::vector<TpPatch> patches = parser.patch_file();
  // The same hand-over as for action files. A patch file can contain actions through INNER_ACTION,
  // so the parser's list of inlined files is passed on here too.
  for (auto& i : parser.inlined()) inlined.push_back(std::move(i));
  return patches;
}

}  // namespace orvex::dparser

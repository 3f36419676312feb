// The value grammar of the later language: one expression grammar with the operators
// and value words of the table below, from the loosest level to the tightest:
//
//   cond ? a : b                         (right grouping)
//   1  OR ||
//   2  AND &&
//   3  BOR |
//   4  BXOR ^
//   5  BAND &
//   6  NOT !                             (prefix)
//   7  = == != < <= > >= and the string comparisons (STRING_EQUAL ...)
//   8  << >> BLSL BLSR BASR
//   9  + -
//   10 * / MODULO REM
//   11 **                                (right grouping)
//   12 - BNOT ` and the value words      (prefix)
//
// Every binary level but ** groups from the left.

#include <unordered_map>

#include "dparser_tp2_parser.h"

namespace orvex::dparser::grammar {

namespace {

using expr::BinaryOp;
using expr::TextOp;

// Op is a template parameter rather than an argument so that each comparison becomes a plain
// function, whose address fits Combine and can stand in the operator tables. The result lies one
// deeper than its deeper operand: depths 1 and 3 give 4.
template <expr::TextOp Op>
Parsed<TpExpr> combine_text(Parsed<TpExpr> left, Parsed<TpExpr> right) {
  int depth = std::max(left.depth, right.depth) + 1;
  return {TpExpr{expr::TextBinary{Op, std::move(left.node), std::move(right.node)}}, depth};
}

using Combine = Parsed<TpExpr> (*)(Parsed<TpExpr>, Parsed<TpExpr>);

// One table entry: the level at which value_level accepts the operator, and the function that
// joins its two operands into one node.
struct Operator {
  int level;
  Combine combine;
};

// The levels value_level treats apart: the prefix NOT, the right-grouping power, and the level
// where the descent through binary operators ends. No operator in either table may carry level 6
// or 12, since value_level never looks for a binary operator there.
constexpr int not_level = 6;
constexpr int power_level = 11;
constexpr int unary_level = 12;

// The operators written as symbols.
std::optional<Operator> symbol_operator(Tok kind) {
  switch (kind) {
    case Tok::OR: case Tok::BARBAR: return Operator{1, combine_expr<BinaryOp::Or>};
    case Tok::AND: case Tok::AMPAMP: return Operator{2, combine_expr<BinaryOp::And>};
    case Tok::BAR: return Operator{3, combine_expr<BinaryOp::BitOr>};
    case Tok::CARET: return Operator{4, combine_expr<BinaryOp::BitXor>};
    case Tok::AMP: return Operator{5, combine_expr<BinaryOp::BitAnd>};
    // Both spellings compare; inside a value, = never assigns.
    case Tok::EQUALS: case Tok::EQUALSEQUALS: return Operator{7, combine_expr<BinaryOp::Eq>};
    case Tok::NEQ: return Operator{7, combine_expr<BinaryOp::Neq>};
    case Tok::LT: return Operator{7, combine_expr<BinaryOp::Lt>};
    case Tok::LTE: return Operator{7, combine_expr<BinaryOp::Lte>};
    case Tok::GT: return Operator{7, combine_expr<BinaryOp::Gt>};
    case Tok::GTE: return Operator{7, combine_expr<BinaryOp::Gte>};
    case Tok::SHL: return Operator{8, combine_expr<BinaryOp::Shl>};
    case Tok::SHR: return Operator{8, combine_expr<BinaryOp::Shr>};
    case Tok::PLUS: return Operator{9, combine_expr<BinaryOp::Add>};
    case Tok::MINUS: return Operator{9, combine_expr<BinaryOp::Sub>};
    case Tok::TIMES: return Operator{10, combine_expr<BinaryOp::Mul>};
    case Tok::DIVIDE: return Operator{10, combine_expr<BinaryOp::Div>};
    case Tok::POWER: return Operator{11, combine_expr<BinaryOp::Pow>};
    default: return std::nullopt;
  }
}

// The operators written as words.
const std::unordered_map<std::string_view, Operator>& word_operators() {
  // Built on the first call and only read afterwards. The keys are views of string literals, which
  // outlive the map. Spellings are matched exactly, capitals included.
  static const std::unordered_map<std::string_view, Operator> words = {
      {"BOR", {3, combine_expr<BinaryOp::BitOr>}},
      {"BXOR", {4, combine_expr<BinaryOp::BitXor>}},
      {"BAND", {5, combine_expr<BinaryOp::BitAnd>}},
      {"STRING_COMPARE", {7, combine_text<TextOp::Compare>}},
      {"STR_CMP", {7, combine_text<TextOp::Compare>}},
      {"STRING_COMPARE_CASE", {7, combine_text<TextOp::CompareCase>}},
      {"STRING_EQUAL", {7, combine_text<TextOp::Equal>}},
      {"STR_EQ", {7, combine_text<TextOp::Equal>}},
      {"STRING_EQUAL_CASE", {7, combine_text<TextOp::EqualCase>}},
      {"STRING_MATCHES_REGEXP", {7, combine_text<TextOp::Matches>}},
      {"STRING_COMPARE_REGEXP", {7, combine_text<TextOp::Matches>}},
      {"STRING_CONTAINS_REGEXP", {7, combine_text<TextOp::Contains>}},
      {"BLSL", {8, combine_expr<BinaryOp::Shl>}},
      {"BLSR", {8, combine_expr<BinaryOp::Shr>}},
      {"BASR", {8, combine_expr<BinaryOp::Shr>}},
      {"MODULO", {10, combine_expr<BinaryOp::Mod>}},
      {"REM", {10, combine_expr<BinaryOp::Rem>}},
  };
  return words;
}

TpExpr unary(expr::UnaryOp op, TpExpr operand) {
  return TpExpr{expr::Unary{op, std::move(operand)}};
}

// Only peeks. An operator of another level must stay unread, so that the value_level call it
// belongs to can still find it.
std::optional<Operator> binary_operator_at(Cursor& c) {
  const Token& t = c.peek();
  // A bare word is looked up by its text, so a quoted string that spells BAND remains an operand.
  if (t.is_bare_word()) {
    auto it = word_operators().find(t.text);
    if (it == word_operators().end()) return std::nullopt;
    return it->second;
  }
  return symbol_operator(t.kind);
}

}  // namespace

// Knows just the operators in the word table. OR and AND reach the parser as tokens of their own
// and give false here.
bool is_operator_word(std::string_view word) { return word_operators().contains(word); }

// The loosest level, and the entry point again for each parenthesised value and each branch of a
// conditional. The Nested object lives until the return, so it covers the recursion below it.
TpExpr Tp2Parser::later_expression() {
  Nested nested(*this);
  Parsed<TpExpr> test = value_level(1);
  if (!c_.accept(Tok::QUESTION)) return std::move(test.node);
  TpExpr then_value = later_expression();
  c_.expect(Tok::COLON);
  // The else branch is a full expression, which makes conditionals group to the right: a ? b : c ?
  // d : e reads as a ? b : (c ? d : e).
  TpExpr else_value = later_expression();
  return cond_expr(std::move(test.node), std::move(then_value), std::move(else_value));
}

// Reads one level by first reading an operand of the next tighter level, then joining operators of
// its own level in a loop. For 1 + 2 * 3, level 9 gets 1 from level 10, takes the plus, and its
// right operand comes back from level 10 as 2 * 3.
Parsed<TpExpr> Tp2Parser::value_level(int level) {
  if (level == not_level) return value_not();
  if (level >= unary_level) return value_unary();
  Parsed<TpExpr> left = value_level(level + 1);
  for (;;) {
    std::optional<Operator> op = binary_operator_at(c_);
    if (!op || op->level != level) return left;
    c_.take();
    Parsed<TpExpr> right;
    if (level == power_level) {
      // The right operand is read at the same level, so 2 ** 3 ** 2 is 2 ** 9, or 512. A chain of
      // powers therefore recurses instead of looping, and needs its own Nested.
      Nested nested(*this);
      right = value_level(level);
    } else {
      // One level tighter, so the right operand stops before the next operator of this level: 8 -
      // 3 - 2 is joined as (8 - 3) - 2, giving 3.
      right = value_level(level + 1);
    }
    left = op->combine(std::move(left), std::move(right));
    // A long left-grouped chain deepens the tree each round without any recursion, so Nested does
    // not see it; the depth of the tree itself has to be checked.
    check_nesting(left.depth);
  }
}

Parsed<TpExpr> Tp2Parser::value_not() {
  // "!" before a number is read as one token, the lexer's forced string reference.
  if (c_.at(Tok::FORCED_STRING_REF)) {
    // The single token stands for both the NOT and its number: !5 becomes NOT over the name 5,
    // hence depth 2.
    const int32_t n = c_.take().number;
    return {not_expr(TpExpr{expr::Name{std::to_string(n)}}), 2};
  }
  // Without a prefix the comparisons come next. As the operand of NOT is read the same way, NOT a
  // = b negates the whole comparison.
  if (!c_.accept(Tok::NOT) && !c_.accept(Tok::BANG)) return value_level(not_level + 1);
  Nested nested(*this);
  Parsed<TpExpr> operand = value_not();
  check_nesting(operand.depth + 1);
  return {not_expr(std::move(operand.node)), operand.depth + 1};
}

// The signs bind tighter than every binary operator, power included: -2 ** 2 is (-2) ** 2, or 4.
// Callers that want one value without a following operator, such as structure_number, call this
// directly.
Parsed<TpExpr> Tp2Parser::value_unary() {
  std::optional<expr::UnaryOp> op;
  if (c_.accept(Tok::MINUS))
    op = expr::UnaryOp::Negate;
  else if (c_.accept(Tok::BACKTICK) || accept_word("BNOT"))
    op = expr::UnaryOp::BitNot;
  if (!op) return value_primary();
  Nested nested(*this);
  // Calling itself lets signs stack, as in - BNOT x.
  Parsed<TpExpr> operand = value_unary();
  check_nesting(operand.depth + 1);
  return {unary(*op, std::move(operand.node)), operand.depth + 1};
}

// Reads a value that no operator splits. t refers to the cursor's next token, so each branch
// finishes with it before anything is taken.
Parsed<TpExpr> Tp2Parser::value_primary() {
  const Token& t = c_.peek();
  switch (t.kind) {
    case Tok::LPAREN: {
      c_.take();
      TpExpr inner = later_expression();
      c_.expect(Tok::RPAREN);
      // later_expression returns no depth, having checked the inside while building it; from
      // outside, the parentheses count as a leaf.
      return {std::move(inner), 1};
    }
    case Tok::DOLLAR: {
      c_.take();
      TpExpr array = string_operand();
      return {TpExpr{expr::Element{std::move(array), element_keys()}}, 1};
    }
    case Tok::STRING: {
      if (t.quote == dlexer::Quote::Bare) {
        // EVAL is left unread here because string_operand counts the rounds itself.
        if (t.text == "EVAL" || t.text == "EVALUATE_BUFFER") return {string_operand(), 1};
        // Only a bare word can be a value word; the same spelling in quotes falls through to
        // string_operand.
        if (const expr::ValueWord* word = expr::find_value_word(t.text)) {
          c_.take();
          return value_word_call(*word);
        }
      }
      return {string_operand(), 1};
    }
    default:
      // FILE_EXISTS and the other predicates of the early language are keywords.
      if (const expr::ValueWord* word = expr::find_value_word(dlexer::token_name(t.kind))) {
        c_.take();
        return value_word_call(*word);
      }
      c_.syntax_error();
  }
}

// The caller has already taken the word itself. One argument is pushed for each entry of
// word.args, even for an IN clause that is left out, so positions in call.args always match the
// table.
Parsed<TpExpr> Tp2Parser::value_word_call(const expr::ValueWord& word) {
  Nested nested(*this);
  expr::Call call{std::string(word.word), {}};
  int depth = 1;
  if (word.parenthesised) c_.expect(Tok::LPAREN);
  for (expr::WordArg arg : word.args) {
    if (arg == expr::WordArg::Word || arg == expr::WordArg::Message || arg == expr::WordArg::InWord ||
        arg == expr::WordArg::FromWord) {
      Parsed<TpExpr> operand = string_word_argument(arg);
      depth = std::max(depth, operand.depth + 1);
      call.args.push_back(std::move(operand.node));
    } else if (arg == expr::WordArg::Operand) {
      // An operand is read at the tightest level, so an operator after it applies to the result of
      // the call unless the argument is in parentheses.
      Parsed<TpExpr> operand = value_unary();
      depth = std::max(depth, operand.depth + 1);
      call.args.push_back(std::move(operand.node));
    } else if (arg == expr::WordArg::VariableName && c_.at(Tok::DOLLAR)) {
      // A variable may also be an array element; value_primary reads the dollar form with its
      // keys.
      call.args.push_back(value_primary().node);
    } else {
      call.args.push_back(string_operand());
    }
  }
  if (word.parenthesised) c_.expect(Tok::RPAREN);
  check_nesting(depth);
  return {TpExpr{std::move(call)}, depth};
}

// A string where a value word or a comparison takes one: EVAL adds a round of
// substitution, a quoted string gets one, a bare word or a %name% names a variable.
TpExpr Tp2Parser::string_operand() {
  int evals = 0;
  while (accept_word("EVAL") || accept_word("EVALUATE_BUFFER")) ++evals;
  if (c_.at(Tok::LPAREN)) {
    c_.take();
    TpExpr inner = later_expression();
    c_.expect(Tok::RPAREN);
    return inner;
  }
  const Token t = c_.expect(Tok::STRING);
  if (t.quote == dlexer::Quote::Bare || t.quote == dlexer::Quote::Percent) {
    if (evals == 0) return TpExpr{expr::Name{t.text}};
    return TpExpr{expr::Text{"%" + t.text + "%", evals}};
  }
  // With x as the text: a quoted x gives x with 1 round, EVAL before it gives 2, while a bare x is
  // a plain name and EVAL x becomes %x% with 1 round.
  return TpExpr{expr::Text{t.text, 1 + evals}};
}

// "(" key ... ")" of an array element.
std::vector<TpExpr> Tp2Parser::element_keys() {
  // Keys follow one another without separators, and () gives none. Each is a primary value, so a
  // sum used as a key needs parentheses of its own.
  c_.expect(Tok::LPAREN);
  std::vector<TpExpr> keys;
  while (!c_.accept(Tok::RPAREN)) keys.push_back(value_primary().node);
  return keys;
}

}  // namespace orvex::dparser::grammar

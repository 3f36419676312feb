#include "bcsparser.h"

#include <array>
#include <utility>
#include <string>

#include "bcslexer.h"
#include "lexing.h"
#include "util.h"

namespace orvex {

namespace {

class BcsParser {
 public:
  explicit BcsParser(std::string_view text) : lexer_(text) { advance(); }

  Script script() {
    Script s;
    if (at(BcsTok::END_OF_FILE)) return s;
    expect(BcsTok::SC);
    while (at(BcsTok::CR)) block(s.blocks.emplace_back());
    expect(BcsTok::SC);
    expect(BcsTok::END_OF_FILE);
    return s;
  }

 private:
  [[gnu::always_inline]] void advance() { lexer_.advance(); }
  bool at(BcsTok kind) const { return lexer_.token().kind == kind; }
  [[noreturn]] void syntax_error() const { report("syntax error"); }
  [[noreturn]] void report(const std::string& message) const {
    parse_error(message, lexer_.position());
  }
  void expect(BcsTok kind) {
    if (!at(kind)) syntax_error();
    advance();
  }
  int32_t integer() {
    if (!at(BcsTok::INTEGER)) syntax_error();
    int32_t v = lexer_.token().number;
    advance();
    return v;
  }
  void string(std::string& s) {
    if (!at(BcsTok::STRING)) syntax_error();
    s.assign(lexer_.token().text);
    advance();
  }

  // The parts of a script are filled in where they are stored, and the lists start
  // with room for a typical block's triggers or a response's actions: an action
  // holds three objects, and every move of one copies them.
  static constexpr size_t typical_count = 4;
  void block(ConditionResponse& cr) {
    expect(BcsTok::CR);
    expect(BcsTok::CO);
    cr.triggers.reserve(typical_count);
    while (at(BcsTok::TR)) trigger(cr.triggers.emplace_back());
    expect(BcsTok::CO);
    expect(BcsTok::RS);
    while (at(BcsTok::RE)) response(cr.responses.emplace_back());
    expect(BcsTok::RS);
    expect(BcsTok::CR);
  }

  void trigger(Trigger& t) {
    expect(BcsTok::TR);
    t.id = integer();
    t.int1 = integer();
    if (at(BcsTok::INTEGER)) {
      // Flag 1 is negation; other values are read as plain triggers.
      t.negated = integer() == 1;
      t.int2 = integer();
      t.int3 = integer();
      string(t.str1);
      string(t.str2);
    }
    object(t.object);
    expect(BcsTok::TR);
  }

  void response(Response& r) {
    expect(BcsTok::RE);
    r.weight = integer();
    r.actions.reserve(typical_count);
    while (at(BcsTok::AC)) action(r.actions.emplace_back());
    expect(BcsTok::RE);
  }

  void action(Action& a) {
    expect(BcsTok::AC);
    a.id = integer();
    object(a.actor);
    object(a.object1);
    object(a.object2);
    a.int1 = integer();
    a.point.x = integer();
    a.point.y = integer();
    a.int2 = integer();
    if (at(BcsTok::INTEGER)) {
      a.int3 = integer();
    } else {
      try {
        report("non-optional ACTION parameter omitted, defaulting to 0");
      } catch (const ParseFailure&) {
      }
    }
    if (at(BcsTok::STRING)) string(a.str1);
    else a.str1 = a.object1.name;
    if (at(BcsTok::STRING)) string(a.str2);
    else a.str2 = a.object2.name;
    expect(BcsTok::AC);
  }

  // The run of integers at the cursor: how many there were, and the first N of them
  // (later ones are read and dropped; missing ones stay 0).
  template <size_t N>
  std::pair<int, std::array<int32_t, N>> integer_run() {
    std::array<int32_t, N> kept{};
    int count = 0;
    while (at(BcsTok::INTEGER)) {
      if (static_cast<size_t>(count) < N) kept[static_cast<size_t>(count)] = lexer_.token().number;
      count += 1 + static_cast<int>(lexer_.skip_zeros());
      advance();
    }
    return {count, kept};
  }

  // Objects of games with SUBRACE.IDS have 13 numbers before the name (subrace fourth,
  // class eighth) and two more after it; the others have 12, class fourth. o is newly
  // made: the fields a form does not hold keep their defaults.
  void object(ScriptObject& o) {
    if (at(BcsTok::OB) && lexer_.skip_empty_object()) {
      advance();
      return;
    }
    expect(BcsTok::OB);
    const auto [count, numbers] = integer_run<13>();
    if (at(BcsTok::LBRACKET)) o.rect = rect();
    string(o.name);
    const auto after = integer_run<2>().second;
    expect(BcsTok::OB);
    if (count != 12 && count != 13) report(format("OB list has %d entries", count));
    const bool with_subrace = count == 13;
    o.ea = numbers[0];
    o.general = numbers[1];
    o.race = numbers[2];
    o.specific = numbers[4];
    o.gender = numbers[5];
    o.alignment = numbers[6];
    if (with_subrace) {
      o.subrace = numbers[3];
      o.class_ = numbers[7];
      o.extra1 = after[0];
      o.extra2 = after[1];
    } else {
      o.class_ = numbers[3];
    }
    const size_t first_identifier = with_subrace ? 8 : 7;
    for (size_t i = 0; i < 5; ++i) o.identifiers[i] = numbers[first_identifier + i];
  }

  std::array<int32_t, 4> rect() {
    std::array<int32_t, 4> r{};
    expect(BcsTok::LBRACKET);
    for (size_t i = 0; i < r.size(); ++i) {
      if (i) expect(BcsTok::PERIOD);
      r[i] = integer();
    }
    expect(BcsTok::RBRACKET);
    return r;
  }

  BcsLexer lexer_;
};

}  // namespace

Script parse_bcs(std::string_view text) { return BcsParser(text).script(); }

}  // namespace orvex

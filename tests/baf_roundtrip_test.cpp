// The BAF that the decompiler prints compiles back to the same BCS text: over the
// fixture scripts and over generated scripts that avoid the forms printing cannot
// carry (identifiers missing from OBJECT.IDS, values no signature prints, names next
// to bracketed specifiers, quotes inside strings).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bafparser.h"
#include "bcs_baf.h"
#include "ids.h"
#include "load.h"
#include "support_lang.h"
#include "util.h"
#include "util_files.h"

namespace orvex {
namespace {

// The same folder holds the fixture scripts and, under ids, the IDS tables that both the compiler
// and the printer look names up in.
const std::string data_dir = std::string(ORVEX_TEST_DATA) + "/baf";

// Standard output stays captured from the end of SetUp to TearDown, so a test body must not start
// a capture of its own.
class BafRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_folder_game(data_dir + "/ids");
    // Texts compile to fixed indices so that the fixture scripts need no table.
    baf::string_hooks().resolver = [](const StringRef& r) -> StringRef {
      // Two different numbers keep a literal and a translation reference apart in the compiled
      // script; other references come back as they went in.
      if (std::holds_alternative<LiteralString>(r)) return TlkIndex{5};
      if (std::holds_alternative<TraRef>(r)) return TlkIndex{6};
      return r;
    };
    ::testing::internal::CaptureStdout();
  }
  void TearDown() override {
    ::testing::internal::GetCapturedStdout();
    test::drop_folder_game();
  }

  static std::string baf_text(const Script& s) {
    std::string out;
    print_baf(the_game(), ToBuffer{&out}, WholeScript{s}, BafComments::Skip);
    return out;
  }

  // BCS text -> printed BAF -> compiled -> BCS text.
  static void expect_round_trip(const Script& original, const std::string& what) {
    // The two scripts are compared as BCS text, so a field that this text leaves out cannot fail
    // the test. The printed BAF goes into the message because it is the step in between.
    const std::string printed = baf_text(original);
    const Script again = test::compile_baf(what, printed);
    EXPECT_EQ(test::bcs_text(again), test::bcs_text(original)) << what << "\n" << printed;
  }
};

TEST_F(BafRoundTrip, FixtureScripts) {
  for (const char* name : {"guard.baf", "strings.baf"}) {
    const Script s = test::compile_baf(name, load_file(data_dir + "/" + name));
    // An empty script would make the round trip trivially, so the fixture must yield at least one
    // block.
    ASSERT_FALSE(s.blocks.empty()) << name;
    expect_round_trip(s, name);
  }
}

// Random scripts built from the fixture signatures.
class ScriptGenerator {
 public:
  // The seed fixes the sequence of std::mt19937, but uniform_int_distribution may map it
  // differently in another standard library.
  explicit ScriptGenerator(unsigned seed) : rng_(seed) {}

  Script script() {
    Script s;
    // The count is drawn once, in the loop's initialiser. Zero is allowed at each level, so empty
    // scripts, blocks without triggers and responses without actions are covered too.
    for (int b = pick(0, 4); b > 0; --b) {
      ConditionResponse cr;
      for (int t = pick(0, 3); t > 0; --t) cr.triggers.push_back(trigger());
      for (int r = pick(0, 3); r > 0; --r) {
        Response resp;
        resp.weight = pick(-5, 200);
        for (int a = pick(0, 3); a > 0; --a) resp.actions.push_back(action());
        cr.responses.push_back(resp);
      }
      s.blocks.push_back(cr);
    }
    return s;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <class T>
  const T& one_of(const std::vector<T>& v) {
    // The vector must not be empty, or pick(0, -1) breaks the distribution's rule that lo <= hi.
    // The result refers into v, so a caller passing a temporary has to copy it within the same
    // statement.
    return v[static_cast<size_t>(pick(0, static_cast<int>(v.size()) - 1))];
  }

  std::string text() {
    static const std::vector<std::string> words = {"x",   "GLOBALcounter", "AR0602",  "Imoen",
                                                   "a b", "LOCALSseen",    "~tilde~", "12"};
    return one_of(words);
  }

  int32_t integer() {
    // The last value is spelled as a subtraction because 2147483648 alone does not fit in an int.
    static const std::vector<int32_t> values = {0,    1,    -1,         16,
                                                2112, 1101, 2147483647, -2147483647 - 1};
    return one_of(values);
  }

  ScriptObject object() {
    ScriptObject o = empty_object();
    static const std::vector<int32_t> functions = {2, 3, 14, 17};
    static const std::vector<int32_t> leaves = {1, 21, 22, 26};
    // Draws 3 and 4 both reach the default, so plain identifiers come up twice as often as the
    // other forms. A name returns at once and never stands beside functions.
    switch (pick(0, 4)) {
      case 0:
        return o;
      case 1:
        o.name = one_of(std::vector<std::string>{"Imoen", "Jan Jansen", "c#ajan"});
        return o;
      case 2:
        o.ea = one_of(std::vector<int32_t>{2, 255, 28, 7});
        o.race = pick(0, 3);
        o.class_ = pick(0, 1) ? 2 : 0;
        o.alignment = pick(0, 1) ? 0x33 : 0;
        break;
      default:
        o.identifiers[0] = one_of(leaves);
        break;
    }
    // Slot 0 holds the innermost part. A leaf such as 21 already fills it, so functions start at
    // slot 1; after specifiers it is free and they start at 0. With a leaf and a draw of 2 the
    // result is {21, f, f, 0, 0}.
    const size_t first = o.identifiers[0] != 0 ? 1 : 0;
    for (size_t i = first, n = first + static_cast<size_t>(pick(0, 3)); i < n && i < 5; ++i)
      o.identifiers[i] = one_of(functions);
    return o;
  }

  // Fills the slots a signature prints, in the order the printer takes them.
  template <class Record>
  void fill(Record& r, const IdsEntry& entry, std::vector<int32_t*> ints,
            std::vector<ScriptObject*> objects, Point* point) {
    std::vector<std::string> strings;
    size_t next_int = 0;
    size_t next_object = 0;
    for (const IdsParam& p : entry.params) {
      switch (p.type) {
        case ArgType::ArgInteger:
          if (next_int < ints.size()) *ints[next_int++] = integer();
          break;
        case ArgType::ArgObject:
          if (next_object < objects.size()) *objects[next_object++] = object();
          break;
        case ArgType::ArgString:
          strings.push_back(text());
          break;
        case ArgType::ArgPoint:
          if (point) *point = Point{pick(-100, 100), pick(-100, 100)};
          break;
        case ArgType::ArgAction:
          break;
      }
    }
    const PairClass pc = pair_class(entry.value);
    if (pc != PairClass::None && strings.size() >= 2) {
      // The second string goes in front, as the compiler joins them: "x" and "AR0602" give
      // "AR0602x". A shorter second string splits elsewhere when printed, but joins back to the
      // same text.
      r.str1 = strings[1] + strings[0];
      if (pc == PairClass::Both && strings.size() >= 4) r.str2 = strings[3] + strings[2];
    } else {
      if (!strings.empty()) r.str1 = strings[0];
      if (strings.size() > 1) r.str2 = strings[1];
    }
  }

  Trigger trigger() {
    const IdsTable& table = get_ids(the_game(), "TRIGGER");
    const IdsEntry& e = one_of(table.entries);
    Trigger t;
    t.id = e.value;
    t.negated = pick(0, 1) == 1;
    fill(t, e, {&t.int1, &t.int2, &t.int3}, {&t.object}, nullptr);
    return t;
  }

  Action action() {
    const IdsTable& table = get_ids(the_game(), "ACTION");
    const IdsEntry& e = one_of(table.entries);
    Action a;
    a.id = e.value;
    fill(a, e, {&a.int1, &a.int2, &a.int3}, {&a.object1, &a.object2}, &a.point);
    // About one action in four asks for an actor, and object() may still return the empty one.
    if (pick(0, 3) == 0) a.actor = object();
    return a;
  }

  std::mt19937 rng_;
};

TEST_F(BafRoundTrip, GeneratedScripts) {
  // One generator serves the whole loop, so script i depends on the draws before it and cannot be
  // made alone from the seed.
  ScriptGenerator gen(20261222);
  for (int i = 0; i < 400; ++i) expect_round_trip(gen.script(), format("generated %d", i));
}

}  // namespace
}  // namespace orvex

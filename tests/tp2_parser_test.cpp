/*
 * Checks that TP2 text becomes the right tree, by parsing short texts and comparing the result
 * with trees built from one-letter helpers. The fixture wraps a fragment in the least text that
 * makes it a whole file, parses that, and digs the wanted part out again: an expression is parsed
 * as a SET inside a COPY inside a component. Failing texts go through a second path that returns
 * the exception's message and the report printed to stdout. One large tree mirrors a data file and
 * has to be kept in step with it, while further tests cover the log of installed components and a
 * corpus of real files.
 */
#include "dparser_tp2.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dc.h"
#include "support_corpus.h"
#include "support_state.h"
#include "util.h"
#include "lexing.h"

namespace orvex {
namespace {

using expr::BinaryOp;

// ---- Builders for expected trees ----------------------------------------------------

TpExpr V(const char* text) { return value_expr(text); }
// The operator is a template argument, so an expected tree reads in prefix form: B<Add>(V("1"),
// V("2")) is 1 + 2. Grouping has to be spelled out by nesting, which is what the precedence tests
// rely on.
template <BinaryOp Op>
TpExpr B(TpExpr left, TpExpr right) {
  return binary_expr<Op>(std::move(left), std::move(right));
}
TpExpr N(TpExpr e) { return not_expr(std::move(e)); }
TpExpr C(TpExpr test, TpExpr a, TpExpr b) {
  return cond_expr(std::move(test), std::move(a), std::move(b));
}

// A text given once fills both the male and the female half, sound included: lit("only", "S") is
// the tree of ~only~ [S].
StringRef lit(const std::string& text, const std::string& sound = "") {
  return LiteralString{LiteralText{text, sound, text, sound}};
}
// The male half has no sound here; a literal with sounds on both halves has to be written out as a
// LiteralText.
StringRef lit2(const std::string& male, const std::string& female,
               const std::string& female_sound = "") {
  return LiteralString{LiteralText{male, "", female, female_sound}};
}

// Wraps a concrete patch in the variant node that lists of patches hold. The argument is taken by
// value and moved, so a named object passed in stays usable.
template <class T>
TpPatch P(T patch) {
  return TpPatch{std::move(patch)};
}
template <class T>
TpAction A(T action) {
  return TpAction{std::move(action)};
}
template <class T>
TpPredicate Pred(T leaf) {
  return TpPredicate{std::move(leaf)};
}
TpPredicate PAnd(TpPredicate l, TpPredicate r) {
  return TpPredicate{tp2::PredAnd{std::move(l), std::move(r)}};
}
TpPredicate POr(TpPredicate l, TpPredicate r) {
  return TpPredicate{tp2::PredOr{std::move(l), std::move(r)}};
}
TpPredicate PNot(TpPredicate p) { return TpPredicate{tp2::PredNot{std::move(p)}}; }
TpPredicate Exists(const char* file) { return Pred(tp2::FileExists{file}); }

// ---- Parsing in a fresh context ---------------------------------------------------

class Tp2ParserTest : public test::RunStateTest {
 protected:
  // A ParseFailure is not caught here, so a text that should parse but does not fails its test
  // with the exception.
  static TpFile parse(const std::string& text) {
    ContextScope context("test.tp2");
    return dparser::parse_tp2_text(text, dc::text_hooks());
  }

  struct Failed {
    std::string message;
    std::string report;
  };
  // Message is what the exception says and report what the parser printed before throwing. When
  // nothing is thrown the message reads "no failure", so a text that wrongly parses shows up in
  // the comparison.
  static Failed parse_failure(const std::string& text) {
    ContextScope context("test.tp2");
    testing::internal::CaptureStdout();
    Failed f;
    try {
      dparser::parse_tp2_text(text, dc::text_hooks());
      f.message = "no failure";
    } catch (const ParseFailure& e) {
      f.message = e.what();
    }
    f.report = testing::internal::GetCapturedStdout();
    return f;
  }

  static constexpr const char* head = "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ";

  static std::vector<TpAction> actions(const std::string& text) {
    TpFile f = parse(head + text);
    return f.components.at(0).actions;
  }
  // The fragment follows a complete COPY and may therefore hold patches and also conditions, but
  // just the patches are returned. A fragment that starts another action leaves this first COPY
  // without them.
  static std::vector<TpPatch> patches(const std::string& text) {
    auto acts = actions("COPY ~s~ ~d~ " + text);
    return std::get<tp2::Copy>(acts.at(0).node).spec.patches;
  }
  // Expecting exactly one patch catches an expression that ends too early, with its remaining
  // words taken as a further patch.
  static TpExpr expression(const std::string& text) {
    auto ps = patches("SET v = " + text);
    EXPECT_EQ(ps.size(), 1u) << text;
    return std::get<tp2::SetVar>(ps.at(0).node).value;
  }
  // An empty BEGIN END is a valid branch, so the predicate needs no action to go with it.
  static TpPredicate predicate(const std::string& text) {
    auto acts = actions("ACTION_IF " + text + " THEN BEGIN END");
    return std::get<tp2::ActionIf>(acts.at(0).node).predicate;
  }
};

// ---- Whole files ----------------------------------------------------------------------

TEST_F(Tp2ParserTest, BackupAndAuthorAlone) {
  // The fields left untouched must keep their defaults, so this also shows that a file may have no
  // component at all.
  TpFile expected;
  expected.backup = "b";
  expected.author = "a";
  EXPECT_EQ(parse("BACKUP ~b~ AUTHOR ~a~"), expected);
}

// The expected tree of the data file every_construct.tp2, written in the order of that file. A
// construct added there needs its node at the same position here, because the test compares
// actions by index.
TpFile every_construct_tree() {
  TpFile f;
  f.backup = "mymod/backup";
  f.author = "someone@example.com";
  f.flags = {tp2::AutoTra{"mymod/%s"}, tp2::MenuStyle{"0"}, tp2::AskEveryComponent{},
             tp2::Always{{A(tp2::Print{lit("always")})}}};
  // Names are expected in upper case, since the parser upcases them: ALLOW_MISSING x gives X.
  f.allow_missing = {"LUABBR.2DA", "25STWEAP.2DA"};
  f.languages = {
      {"English", "english", {"mymod/english/setup.tra", "mymod/english/extra.tra"}},
      {"Deutsch", "deutsch", {}},
  };

  CopySpec copy;
  copy.pairs = {{"mymod/a.itm", "override/a.itm"}, {"mymod/b.itm", "override"}};
  // Numbers in patches are expressions kept as written, so 0x10 and 255 stay distinct spellings
  // and nothing is computed. An expression takes no leading minus, hence minus one appears as the
  // subtraction 0 - 1.
  copy.patches = {
      P(tp2::Say{V("NAME1"), lit("Sword", "SWSND")}),
      P(tp2::Say{V("0x0C"), lit2("He", "She", "F1")}),
      P(tp2::Replace{"99999", TraRef{2}}),
      P(tp2::ReplaceTextually{"a.b", "%x%"}),
      P(tp2::ReplaceBcsBlock{"old.bcs", "new.bcs"}),
      P(tp2::ReplaceBcsBlockRegexp{"old.re", "new.re"}),
      P(tp2::ApplyBcsPatch{"fix.patch"}),
      P(tp2::WriteByte{V("0x10"), V("255")}),
      P(tp2::WriteShort{V("0x12"), B<BinaryOp::Sub>(V("0"), V("1"))}),
      P(tp2::WriteLong{V("0x14"), V("%y%")}),
      P(tp2::ReadAscii{V("0"), "name"}),
      P(tp2::ReadByte{V("1"), "b"}),
      P(tp2::ReadShort{V("2"), "s"}),
      P(tp2::ReadLong{V("4"), "l"}),
      P(tp2::WriteAscii{V("0x20"), "ABC", false}),
      P(tp2::WriteAscii{V("0x28"), "%name%", true}),
      P(tp2::InsertBytes{V("8"), V("4")}),
      P(tp2::DeleteBytes{V("8"), V("2")}),
      P(tp2::SetVar{"x", B<BinaryOp::Add>(V("1"), V("2"))}),
      P(tp2::While{B<BinaryOp::Gt>(V("%x%"), V("0")),
                   {P(tp2::SetVar{"x", B<BinaryOp::Sub>(V("%x%"), V("1"))}),
                    P(tp2::WriteByte{V("%x%"), V("0")})}}),
  };
  copy.conditions = {tp2::Unless{"skip"}, tp2::If{"keep"}, tp2::IfSizeIs{100},
                     tp2::IfEval{B<BinaryOp::Eq>(V("%l%"), V("3"))}};

  // A plus sign after COPY turns backup off, and GLOB sets glob; the two are independent fields of
  // the same spec.
  CopySpec glob;
  glob.glob = true;
  glob.backup = false;
  glob.pairs = {{"mymod/*.bmp", "override"}};

  CopySpec existing;
  existing.from_game = true;
  existing.pairs = {{"sw1h01.itm", "override"}};
  existing.patches = {P(tp2::Set2daEntry{V("1"), V("2"), V("3"), "val"})};

  CopySpec regexp;
  regexp.from_game = true;
  regexp.regexp = true;
  regexp.backup = false;
  regexp.pairs = {{"^sw.*\\.itm$", "override"}};
  regexp.conditions = {tp2::IfSizeIs{3}};

  CopySpec npc;
  npc.from_game = true;
  npc.pairs = {{"ar0602.cre", "override"}};
  // These are plain integers, not expressions, so a negative value such as -45 can stand directly,
  // as does the -7 of RANDOM_SEED below.
  npc.patches = {P(tp2::PatchGam{"NPC", "AR0602", 123, -45})};

  CopySpec store;
  store.from_game = true;
  store.pairs = {{"store.sto", "override"}};
  store.patches = {P(tp2::AddStoreItem{false, "sw1h01", 1, 0, 0, "IDENTIFIED", 5}),
                   P(tp2::AddStoreItem{true, "sw1h02", 2, 3, 4, "stolen", -1})};

  // Filled by position. Nearly every field is a string, so two swapped values would still compile
  // and show up as nothing more than a mismatch in the test.
  KitSpec kit{"MYKIT",    "claswep",  "weapprof",         "abclasrq",       "abclsmod",
              "abdcdsrq", "abdcscrq", "alignmnt",         "dualclas",       "mymod/mykit.2da",
              "K_F_H K_F_E",          "0x00004000 2",     "Mk",             {"1", "", "3"},
              lit("mykit"),           lit("MyKit"),       TraRef{3}};

  // The generic parameter lets one lambda fill both ExtendTop and ExtendBottom, which are separate
  // types with the same field names. It changes its own copy and returns that.
  auto extend = [](auto e, bool regexp, const char* target, const char* source) {
    e.regexp = regexp;
    e.target = target;
    e.source = source;
    return e;
  };
  tp2::ExtendTop top = extend(tp2::ExtendTop{}, false, "baldur.bcs", "mymod/top.baf");
  tp2::ExtendBottom bottom = extend(tp2::ExtendBottom{}, false, "ar0602.bcs", "mymod/bottom.baf");
  bottom.patches = {P(tp2::ReplaceTextually{"x", "y"})};
  bottom.using_tra = {"mymod/b.tra"};
  tp2::ExtendTop top_re = extend(tp2::ExtendTop{}, true, "ar06.*", "mymod/t.baf");
  tp2::ExtendBottom bottom_re = extend(tp2::ExtendBottom{}, true, "ar07.*", "mymod/u.baf");

  // The tree is a AND (NOT size OR md5), with the inner OR as the right operand of the AND. Both
  // branches hold a nested ActionIf, and the one in the THEN branch has two empty branches of its
  // own.
  tp2::ActionIf action_if{
      PAnd(Exists("a"), POr(PNot(Pred(tp2::FileSize{"b", 16})),
                            Pred(tp2::FileMd5{"c", "0123abcd"}))),
      {A(tp2::Print{lit("then")}),
       A(tp2::ActionIf{Pred(tp2::FileExistsInGame{"sw1h01.itm"}), {}, {}})},
      {A(tp2::ActionIf{Pred(tp2::FileContains{"d", "re"}), {A(tp2::Print{lit("inner")})}, {}})}};

  TpComponent first;
  first.name = TraRef{1};
  first.flags = {tp2::Deprecated{lit("old")}, tp2::RequireComponent{"other.tp2", 2, TlkIndex{12}}};
  // The specs are copied into the nodes, so they must be complete by this point; a later change to
  // copy or kit would not reach the tree.
  first.actions = {
      A(tp2::Copy{copy}),
      A(tp2::Copy{glob}),
      A(tp2::Copy{existing}),
      A(tp2::Copy{regexp}),
      A(tp2::Copy{npc}),
      A(tp2::Copy{store}),
      A(tp2::CopyRandom{{"a.cre", "b.cre"}, {P(tp2::WriteByte{V("0"), V("1")})}}),
      A(tp2::RandomSeed{-7}),
      A(tp2::Compile{{"mymod/d", "mymod/x.baf"}, {"mymod/%s/x.tra"}, SourceVariables::AsWritten}),
      A(tp2::Compile{{"mymod/y.d"}, {}, SourceVariables::AsWritten}),
      A(tp2::Mkdir{{"mymod/out", "music"}}),
      A(tp2::RequireFile{"data/25dialog.bif", lit("Needs ToB")}),
      A(tp2::ForbidFile{"override/bad.itm", TlkIndex{7}}),
      A(tp2::Append{"pdialog.2da", "MYNPC MYNPCP MYNPCJ MYNPCD", {tp2::Unless{"MYNPC"}}}),
      A(tp2::AppendCol{"x.2da", {"a", "", "c"}, {tp2::If{"a"}}}),
      A(top),
      A(bottom),
      A(top_re),
      A(bottom_re),
      A(tp2::AtExit{"VIEW mymod/readme.txt"}),
      A(tp2::AtInteractiveExit{"i-exit"}),
      A(tp2::AtUninstall{"u"}),
      A(tp2::AtInteractiveUninstall{"iu"}),
      A(tp2::AddKit{kit}),
      A(tp2::AddMusic{"mysong", "mymod/song.mus"}),
      A(tp2::StringSet{"Hello", lit("Goodbye")}),
      A(tp2::StringSet{"42", TraRef{4}}),
      A(tp2::UninstallAction{"old.tp2", 3}),
      A(tp2::Fail{lit("stop")}),
      A(action_if),
  };
  TpComponent second;
  second.name = lit2("Second", "Zweite");
  f.components = {first, second};
  return f;
}

TEST_F(Tp2ParserTest, EveryConstructBuildsItsTree) {
  std::string text = load_file(std::string(ORVEX_TEST_DATA) + "/tp2/every_construct.tp2");
  TpFile expected = every_construct_tree();
  TpFile got = parse(text);
  // Component by component first, so that a mismatch names its place.
  ASSERT_EQ(got.components.size(), expected.components.size());
  for (size_t i = 0; i < expected.components.size(); ++i) {
    const auto& ga = got.components[i].actions;
    const auto& ea = expected.components[i].actions;
    // Stops before the loop below could index past the shorter list.
    ASSERT_EQ(ga.size(), ea.size()) << "component " << i;
    for (size_t j = 0; j < ea.size(); ++j) EXPECT_TRUE(ga[j] == ea[j]) << "component " << i << " action " << j;
  }
  // Covers what the loop leaves out: the header, the languages, and the names and flags of the
  // components.
  EXPECT_TRUE(got == expected);
}

// The middle component has no action and is named by a string index, and the last one shows that
// MKDIR accepts an empty list of directories.
TEST_F(Tp2ParserTest, ComponentsEndAtTheNextBegin) {
  TpFile f = parse("BACKUP ~b~ AUTHOR ~a~ BEGIN ~one~ PRINT ~p~ BEGIN #5 BEGIN ~three~ MKDIR");
  ASSERT_EQ(f.components.size(), 3u);
  EXPECT_EQ(f.components[0].actions, std::vector<TpAction>{A(tp2::Print{lit("p")})});
  EXPECT_EQ(f.components[1].name, StringRef{TlkIndex{5}});
  EXPECT_EQ(f.components[2].actions, std::vector<TpAction>{A(tp2::Mkdir{})});
}

// The plus sign has to come before GLOB; the reverse order is a syntax error.
TEST_F(Tp2ParserTest, CopyPlusThenGlob) {
  auto acts = actions("COPY + GLOB ~a*~ ~override~");
  CopySpec expected;
  expected.glob = true;
  expected.pairs = {{"a*", "override"}};
  expected.backup = false;
  EXPECT_EQ(acts, std::vector<TpAction>{A(tp2::Copy{expected})});
  EXPECT_EQ(parse_failure(std::string(head) + "COPY GLOB + ~a*~ ~override~").message,
            "syntax error");
}

// A repeated VERSION replaces the earlier one, while repeated READMEs add up. Both may stand
// between flags without becoming flags themselves, and VERSION is accepted even after
// ALLOW_MISSING. README needs at least one file, and VERSION has no place once a component has
// begun.
TEST_F(Tp2ParserTest, VersionAndReadmeAmongTheFlags) {
  TpFile f = parse("BACKUP ~b~ AUTHOR ~a~ VERSION ~v2~ AUTO_TRA ~t~ README ~r1~ ~r2~ "
                   "ASK_EVERY_COMPONENT README ~r3~ ALLOW_MISSING x VERSION ~v3~ BEGIN ~c~");
  EXPECT_EQ(f.version, "v3");
  EXPECT_EQ(f.readme, (std::vector<std::string>{"r1", "r2", "r3"}));
  EXPECT_EQ(f.flags, (std::vector<TpFlag>{tp2::AutoTra{"t"}, tp2::AskEveryComponent{}}));
  EXPECT_EQ(f.allow_missing, std::vector<std::string>{"X"});
  EXPECT_EQ(parse("BACKUP ~b~ AUTHOR ~a~").version, std::nullopt);
  EXPECT_EQ(parse_failure("BACKUP ~b~ AUTHOR ~a~ README").message, "syntax error");
  EXPECT_EQ(parse_failure("BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ VERSION ~v~").message, "syntax error");
}

// Both spellings set the same field. The word closes the COPY it follows, so the next COPY starts
// with the field unset, a patch after it is an error, and COPY_RANDOM does not accept it.
TEST_F(Tp2ParserTest, ButOnlyIfItChangesEndsACopy) {
  for (const char* word : {"BUT_ONLY_IF_IT_CHANGES", "BUT_ONLY"}) {
    auto acts = actions(std::string("COPY_EXISTING ~a~ ~b~ WRITE_BYTE 0 1 IF ~x~ ") + word +
                        " COPY ~c~ ~d~");
    ASSERT_EQ(acts.size(), 2u);
    const CopySpec& spec = std::get<tp2::Copy>(acts[0].node).spec;
    EXPECT_TRUE(spec.only_if_changed);
    EXPECT_EQ(spec.conditions.size(), 1u);
    EXPECT_FALSE(std::get<tp2::Copy>(acts[1].node).spec.only_if_changed);
  }
  EXPECT_EQ(parse_failure(std::string(head) + "COPY ~a~ ~b~ BUT_ONLY WRITE_BYTE 0 1").message,
            "syntax error");
  EXPECT_EQ(parse_failure(std::string(head) + "COPY_RANDOM ~a~ BUT_ONLY").message, "syntax error");
}

// Later mods write conditions after BUT_ONLY (SongAndSilence: PRETTY_PRINT_2DA BUT_ONLY
// UNLESS ~AP_CDBLPP~) and a BUT_ONLY after an APPEND (The Fields of the Dead), which
// changes nothing.
TEST_F(Tp2ParserTest, LaterFilesTakeConditionsAfterButOnlyAndButOnlyAfterAppend) {
  // This text contains OUTER_SET, a word of the later language. The last check has no such word,
  // and there a BUT_ONLY after APPEND remains a syntax error.
  auto acts = actions("OUTER_SET v = 1 COPY_EXISTING ~a~ ~b~ WRITE_BYTE 0 1 BUT_ONLY UNLESS ~x~ "
                      "APPEND ~class.ids~ ~231 FISSION_SLIME~ BUT_ONLY IF ~y~ COPY ~c~ ~d~");
  // The four are OUTER_SET, COPY_EXISTING, APPEND and COPY: the BUT_ONLY after APPEND adds no
  // action.
  ASSERT_EQ(acts.size(), 4u);
  const CopySpec& spec = std::get<tp2::Copy>(acts[1].node).spec;
  EXPECT_TRUE(spec.only_if_changed);
  EXPECT_EQ(spec.conditions, std::vector<TpCondition>{tp2::Unless{"x"}});
  EXPECT_EQ(std::get<tp2::Append>(acts[2].node).conditions, std::vector<TpCondition>{tp2::If{"y"}});
  EXPECT_EQ(parse_failure(std::string(head) + "APPEND ~a~ ~b~ BUT_ONLY").message, "syntax error");
}

// WITH must not be taken for another file name of the COPY, so the body holds one action with one
// pair. DEFAULT then collects two actions, PRINT and ACTION_RERAISE, up to END.
TEST_F(Tp2ParserTest, ACopyEndsAtTheWithOfItsTry) {
  auto acts = actions("ACTION_TRY COPY ~a~ ~b~ WITH DEFAULT PRINT ~no~ ACTION_RERAISE END");
  ASSERT_EQ(acts.size(), 1u);
  const auto& t = std::get<tp2::Try<TpAction>>(acts[0].node);
  ASSERT_EQ(t.body.size(), 1u);
  EXPECT_EQ(std::get<tp2::Copy>(t.body[0].node).spec.pairs.size(), 1u);
  EXPECT_TRUE(t.has_default);
  EXPECT_EQ(t.otherwise.size(), 2u);
}

// The tree keeps no trace of the longer word, and the variables between percent signs stay
// unexpanded in the pair.
TEST_F(Tp2ParserTest, CopyLargeIsACopy) {
  auto acts = actions("COPY_LARGE ~%bc_file%~ ~%output_path%~");
  CopySpec expected;
  expected.pairs = {{"%bc_file%", "%output_path%"}};
  EXPECT_EQ(acts, std::vector<TpAction>{A(tp2::Copy{expected})});
}

TEST_F(Tp2ParserTest, ExtendIsExtendBottom) {
  EXPECT_EQ(actions("EXTEND ~a.bcs~ ~b.baf~"), actions("EXTEND_BOTTOM ~a.bcs~ ~b.baf~"));
  EXPECT_TRUE(std::holds_alternative<tp2::ExtendBottom>(actions("EXTEND ~a~ ~b~").at(0).node));
}

// In a COMPILE the word is a setting of the whole action, not an entry in its list of files, so
// its position makes no difference. EVAL is a shorter spelling, and the unquoted b.baf equals the
// quoted one.
TEST_F(Tp2ParserTest, EvaluateBufferAnywhereAmongTheFilesOfACompile) {
  const tp2::Compile evaluated{{"a.d", "b.baf"}, {"t.tra"}, SourceVariables::Substituted};
  for (const char* text : {"COMPILE EVALUATE_BUFFER ~a.d~ ~b.baf~ USING ~t.tra~",
                           "COMPILE ~a.d~ ~b.baf~ EVALUATE_BUFFER USING ~t.tra~",
                           "COMPILE EVAL ~a.d~ b.baf USING ~t.tra~"})
    EXPECT_EQ(actions(text).at(0), A(evaluated)) << text;
}

// Here, unlike in COMPILE, the word becomes a patch with a place in the list: before WRITE_BYTE in
// the COPY, giving two patches. In the EXTEND_TOP it comes ahead of USING.
TEST_F(Tp2ParserTest, EvaluateBufferIsAPatchOfCopyAndExtend) {
  auto acts = actions("COPY ~a.d~ ~b.d~ EVALUATE_BUFFER WRITE_BYTE 1 2 "
                      "EXTEND_TOP ~x.bcs~ ~y.baf~ EVALUATE_BUFFER USING ~t.tra~");
  const CopySpec& spec = std::get<tp2::Copy>(acts.at(0).node).spec;
  ASSERT_EQ(spec.pairs.size(), 1u);
  ASSERT_EQ(spec.patches.size(), 2u);
  EXPECT_EQ(spec.patches[0], P(tp2::EvaluateBuffer{}));
  const auto& extend = std::get<tp2::ExtendTop>(acts.at(1).node);
  EXPECT_EQ(extend.patches, std::vector<TpPatch>{P(tp2::EvaluateBuffer{})});
  EXPECT_EQ(extend.using_tra, std::vector<std::string>{"t.tra"});
}

// Patches and conditions go to separate lists, so what is kept is the order within each list. In
// the text all patches precede the conditions.
TEST_F(Tp2ParserTest, ConditionsAndPatchesKeepTheirOrder) {
  auto acts = actions("COPY ~s~ ~d~ WRITE_BYTE 1 2 SAY 3 ~x~ UNLESS ~x~ IF ~y~");
  const CopySpec& spec = std::get<tp2::Copy>(acts.at(0).node).spec;
  EXPECT_EQ(spec.conditions, (std::vector<TpCondition>{tp2::Unless{"x"}, tp2::If{"y"}}));
  ASSERT_EQ(spec.patches.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<tp2::WriteByte>(spec.patches[0].node));
  EXPECT_TRUE(std::holds_alternative<tp2::Say>(spec.patches[1].node));
}

// A run of blanks and tabs counts as one separator, and those at the ends yield nothing. A lone $
// is the way to write an empty value: ~a $ c~ gives three values, the middle one empty. A $ joined
// to other characters is kept as it is.
TEST_F(Tp2ParserTest, ColumnValuesSplitAtBlanksAndTabs) {
  struct Case {
    const char* text;
    std::vector<std::string> values;
  } cases[] = {
      {"~a $ c~", {"a", "", "c"}},
      {"~  a\t\t b  ~", {"a", "b"}},
      {"~$~", {""}},
      {"~$$ $x~", {"$$", "$x"}},
      {"~~", {}},
  };
  for (const Case& c : cases) {
    auto acts = actions(std::string("APPEND_COL ~x.2da~ ") + c.text);
    EXPECT_EQ(std::get<tp2::AppendCol>(acts.at(0).node).values, c.values) << c.text;
  }
}

// A second text makes the female half, each text with its own optional sound; a lone text serves
// for both. The last PRINT shows that a text in double quotes may contain a tilde.
TEST_F(Tp2ParserTest, MessagesTakeEveryStringReferenceForm) {
  auto acts = actions("PRINT ~m~ [S] ~f~ [T] PRINT ~only~ [S] PRINT #3 PRINT @4 PRINT \"q~\"");
  EXPECT_EQ(acts, (std::vector<TpAction>{
                      A(tp2::Print{LiteralString{LiteralText{"m", "S", "f", "T"}}}),
                      A(tp2::Print{lit("only", "S")}),
                      A(tp2::Print{TlkIndex{3}}),
                      A(tp2::Print{TraRef{4}}),
                      A(tp2::Print{lit("q~")}),
                  }));
}

// ---- Precedence -----------------------------------------------------------------------

TEST_F(Tp2ParserTest, ExpressionPrecedence) {
  using enum BinaryOp;
  // From loosest to tightest the cases give AND, OR, + and -, * and /, the conditional,
  // comparisons, NOT. That differs from C in several places, so an expected tree should be worked
  // out from this order. Blanks matter as well: 5-3 is a single word, while a - 3 is a
  // subtraction.
  struct Case {
    const char* text;
    TpExpr tree;
  } cases[] = {
      // Comparisons bind more tightly than arithmetic.
      {"~%x%~ + 1 = 2", B<Add>(V("%x%"), B<Eq>(V("1"), V("2")))},
      // The conditional groups from the left.
      {"a ? b : c ? d : e", C(C(V("a"), V("b"), V("c")), V("d"), V("e"))},
      // ... and binds more tightly than * and /.
      {"x * y ? a : b", B<Mul>(V("x"), C(V("y"), V("a"), V("b")))},
      {"a ? b : c + 1", B<Add>(C(V("a"), V("b"), V("c")), V("1"))},
      {"a ? b + c : d", C(V("a"), B<Add>(V("b"), V("c")), V("d"))},
      {"a = b ? c : d", C(B<Eq>(V("a"), V("b")), V("c"), V("d"))},
      // NOT applies to the operand right after it.
      {"NOT a + b", B<Add>(N(V("a")), V("b"))},
      {"NOT a = b", B<Eq>(N(V("a")), V("b"))},
      {"NOT NOT a", N(N(V("a")))},
      {"NOT (a + b)", N(B<Add>(V("a"), V("b")))},
      // AND is looser than OR.
      {"a AND b OR c", B<And>(V("a"), B<Or>(V("b"), V("c")))},
      {"a OR b AND c", B<And>(B<Or>(V("a"), V("b")), V("c"))},
      {"a OR b + c", B<Or>(V("a"), B<Add>(V("b"), V("c")))},
      // Every binary level groups from the left.
      {"a - b - c", B<Sub>(B<Sub>(V("a"), V("b")), V("c"))},
      {"a / b * c", B<Mul>(B<Div>(V("a"), V("b")), V("c"))},
      {"a + b * c", B<Add>(V("a"), B<Mul>(V("b"), V("c")))},
      {"a < b <= c", B<Lte>(B<Lt>(V("a"), V("b")), V("c"))},
      {"a > b >= c", B<Gte>(B<Gt>(V("a"), V("b")), V("c"))},
      {"a AND b AND c", B<And>(B<And>(V("a"), V("b")), V("c"))},
      {"a OR b OR c", B<Or>(B<Or>(V("a"), V("b")), V("c"))},
      {"(a + b) * c", B<Mul>(B<Add>(V("a"), V("b")), V("c"))},
      {"((a))", V("a")},
      {"5-3", V("5-3")},
      {"a - 3", B<Sub>(V("a"), V("3"))},
  };
  for (const Case& c : cases) EXPECT_TRUE(expression(c.text) == c.tree) << c.text;
}

// As in expressions, AND is looser than OR. With p false and r true, p AND q OR r is therefore
// false, being p AND (q OR r); the usual grouping would make it true.
TEST_F(Tp2ParserTest, PredicatePrecedence) {
  TpPredicate p = Exists("p"), q = Exists("q"), r = Exists("r");
  struct Case {
    std::string text;
    TpPredicate tree;
  } cases[] = {
      {"FILE_EXISTS p AND FILE_EXISTS q OR FILE_EXISTS r", PAnd(p, POr(q, r))},
      {"FILE_EXISTS p OR FILE_EXISTS q AND FILE_EXISTS r", PAnd(POr(p, q), r)},
      {"FILE_EXISTS p AND FILE_EXISTS q AND FILE_EXISTS r", PAnd(PAnd(p, q), r)},
      {"FILE_EXISTS p OR FILE_EXISTS q OR FILE_EXISTS r", POr(POr(p, q), r)},
      {"NOT FILE_EXISTS p AND FILE_EXISTS q", PAnd(PNot(p), q)},
      {"NOT FILE_EXISTS p OR FILE_EXISTS q", POr(PNot(p), q)},
      {"NOT (FILE_EXISTS p OR FILE_EXISTS q)", PNot(POr(p, q))},
      {"(FILE_EXISTS p AND FILE_EXISTS q) OR FILE_EXISTS r", POr(PAnd(p, q), r)},
      {"NOT NOT FILE_EXISTS p", PNot(PNot(p))},
  };
  for (const Case& c : cases) EXPECT_TRUE(predicate(c.text) == c.tree) << c.text;
}

// ---- Errors -------------------------------------------------------------------------

TEST_F(Tp2ParserTest, SyntaxErrorsGiveThePositionalReport) {
  Failed f = parse_failure("BACKUP ~b~\nAUTHOR ~a~\nBEGIN ~c~\n  COPY ~override/x.itm~ override/x.itm\n");
  EXPECT_EQ(f.message, "syntax error");
  EXPECT_EQ(f.report,
            "\n[test.tp2] PARSE ERROR at line 4 column 33-33\nNear Text: /\n\tsyntax error\n");
}

// A quoted text is allowed where an integer is expected, so the grammar accepts these and the
// conversion fails. The whole text must be a number: an empty one and one with a trailing blank
// are refused. The report still has the form of a parse error.
TEST_F(Tp2ParserTest, MalformedIntegersAreNotAnInteger) {
  for (const char* text : {"RANDOM_SEED ~12x~", "UNINSTALL ~a.tp2~ ~~", "COPY ~a~ ~b~ IF_SIZE_IS ~1 ~",
                           "ACTION_IF FILE_SIZE ~a~ ~big~ THEN BEGIN END"}) {
    Failed f = parse_failure(head + std::string(text));
    EXPECT_EQ(f.message, "Not An Integer") << text;
    EXPECT_THAT(f.report, testing::HasSubstr("PARSE ERROR")) << text;
  }
}

// A percent sign is fine inside a quoted text but starts no token by itself. The lexer's error
// arrives as a ParseFailure too, with a different heading in its report.
TEST_F(Tp2ParserTest, UnknownCharacterIsALexerError) {
  Failed f = parse_failure(std::string(head) + "COPY ~s~ ~d~ SET x = 1 % 2");
  EXPECT_EQ(f.message, "invalid character [%]");
  EXPECT_THAT(f.report, testing::HasSubstr("LEXER ERROR at line 1"));
}

// The header runs backup, author, flags, ALLOW_MISSING, languages, components, and the first rows
// break that order. The later ones break the inside of a component: a missing BEGIN or END, an odd
// number of files in a COPY, a patch after a condition, a leading minus, a doubled equals sign.
TEST_F(Tp2ParserTest, SectionsMustComeInOrder) {
  for (const char* text : {
           "AUTHOR ~a~ BACKUP ~b~",
           "BACKUP ~b~ AUTHOR ~a~ ALLOW_MISSING ~x~ ASK_EVERY_COMPONENT",
           "BACKUP ~b~ AUTHOR ~a~ LANGUAGE ~e~ ~e~ AUTO_TRA ~x~",
           "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ LANGUAGE ~e~ ~e~",
           "BACKUP ~b~ AUTHOR ~a~ ALLOW_MISSING ~x~ ALLOW_MISSING ~y~",
           "BACKUP ~b~ AUTHOR ~a~ ALWAYS PRINT ~x~",
           "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ACTION_IF FILE_EXISTS ~a~ THEN PRINT ~x~",
           "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY ~a~ ~b~ ~c~",
           "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY ~a~ ~b~ IF ~x~ SAY 0 ~y~",
           "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY ~s~ ~d~ SET x = -1",
           "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY ~s~ ~d~ SET x == 1",
           "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY ~s~ ~d~ WHILE 1 BEGIN SET x = 1",
           "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ END",
           "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ADD_KIT ~a~",
       }) {
    EXPECT_EQ(parse_failure(text).message, "syntax error") << text;
  }
  // The counterpart that must parse: ALLOW_MISSING followed by LANGUAGE is in the right order.
  EXPECT_EQ(parse("BACKUP ~b~ AUTHOR ~a~ ALLOW_MISSING ~x~ LANGUAGE ~e~ ~e~").allow_missing,
            std::vector<std::string>{"X"});
}

// The parser has to give up with its own message before such depth can exhaust the stack. Chains
// without brackets count too, since 1 + 1 + 1 groups from the left and adds a level to the tree
// with each operator.
TEST_F(Tp2ParserTest, DeepNestingIsAnErrorNotACrash) {
  // Repeats open, puts inner once, then repeats close. For the chains the repeated part is the
  // tail, as in " + 1", and the other two are empty.
  auto nested = [](int depth, const std::string& open, const std::string& inner,
                   const std::string& close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  // Built from the parser's own constant, so the test follows a change of the limit as long as
  // that stays below 100000.
  std::string too_deep = format("nested more than %d levels deep", max_tp2_nesting);
  const std::string copy = std::string(head) + "COPY ~s~ ~d~ ";
  for (const std::string& text : {
           copy + "SET x = " + nested(100000, "(", "1", ")"),
           copy + "SET x = " + nested(100000, "NOT ", "1", ""),
           copy + "SET x = 1" + nested(100000, " + 1", "", ""),
           copy + "SET x = 1" + nested(100000, " ? 1 : 1", "", ""),
           copy + nested(100000, "WHILE 1 BEGIN ", "", "END "),
           std::string(head) + nested(100000, "ACTION_IF FILE_EXISTS ~a~ THEN BEGIN ", "", "END "),
           std::string(head) + "ACTION_IF " + nested(100000, "NOT ", "FILE_EXISTS ~a~", "") +
               " THEN BEGIN END",
           std::string(head) + "ACTION_IF " + nested(100000, "(", "FILE_EXISTS ~a~", ")") +
               " THEN BEGIN END",
           std::string(head) + "PRINT " + nested(100000, "!1 ", "~x~", ""),
       }) {
    EXPECT_THAT(parse_failure(text).message, testing::HasSubstr(too_deep));
  }
  // Real nesting well inside the limit parses.
  EXPECT_TRUE(expression(nested(100, "(", "1", ")")) == V("1"));
}

// ---- The installed-components log ---------------------------------------------------

TEST_F(Tp2ParserTest, LogLines) {
  // Lines starting with // are comments, so the uninstalled entry yields nothing. Entries need not
  // stand on lines of their own. A text after the component number is a name unless a number
  // follows it: ~N~ names component 4, while ~TAIL.TP2~ is followed by #0 and so begins the next
  // entry.
  auto lines = dparser::parse_log_text(
      "// Log of Currently Installed Orvex Mods\n"
      "// The top of the file is the 'oldest' mod\n"
      "// ~TP2_File~ #language_number #component_number\n"
      "~MYMOD/SETUP-MYMOD.TP2~ #0 #0\n"
      "~other.tp2~ #1 #2 ~Named component~\n"
      "// Recently Uninstalled: ~GONE.TP2~ #0 #1 ~Gone~\n"
      "~LAST.TP2~ #0 #3\n"
      "~NAME.TP2~ #0 #4 ~N~ ~AFTER.TP2~ #2 #5 /* a comment */ ~TAIL.TP2~ #0 #6");
  EXPECT_EQ(lines, (std::vector<LogLine>{
                       {"MYMOD/SETUP-MYMOD.TP2", 0, 0, std::nullopt},
                       {"other.tp2", 1, 2, "Named component"},
                       {"LAST.TP2", 0, 3, std::nullopt},
                       {"NAME.TP2", 0, 4, "N"},
                       {"AFTER.TP2", 2, 5, std::nullopt},
                       {"TAIL.TP2", 0, 6, std::nullopt},
                   }));
}

// An empty log is valid and gives an empty list. An entry needs its file first and then both
// numbers; a name cannot stand in for the second one.
TEST_F(Tp2ParserTest, LogErrors) {
  ContextScope context("Orvex.log");
  EXPECT_EQ(dparser::parse_log_text(""), std::vector<LogLine>{});
  // One capture spans the three failing parses, so the check at the end shows that at least one of
  // them printed a report.
  testing::internal::CaptureStdout();
  EXPECT_THROW(dparser::parse_log_text("~A.TP2~ #0"), ParseFailure);
  EXPECT_THROW(dparser::parse_log_text("~A.TP2~ #0 ~x~"), ParseFailure);
  EXPECT_THROW(dparser::parse_log_text("#0 #0 ~A.TP2~"), ParseFailure);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr("PARSE ERROR"));
}

// ---- Real files -----------------------------------------------------------------------

// Constructs of later versions of the language that these files use and this grammar
// does not have, by the near text of the report.
const std::map<std::string, std::string> later_syntax = {
    // A fragment that another file includes: components only, no BACKUP and AUTHOR.
    {"tp2add.tp2", "BEGIN"},
};

TEST_F(Tp2ParserTest, CorpusFilesParse) {
  const std::filesystem::path root = test::corpus_dir() / "tp2";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
  int parsed = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().filename().string();
    // Upcased so that the extension matches in whatever case the file system has it.
    std::string ext = upcase(entry.path().extension().string());
    if (ext != ".TP2" && ext != ".TP") continue;
    // Capture is opened and closed once per file. Catching std::exception below makes sure that a
    // parse failing with a standard exception still reaches the closing call, without which the
    // next capture could not start.
    testing::internal::CaptureStdout();
    std::string failure;
    try {
      parse_file(entry.path().string(), "parsing .tp2 files", [](std::string_view text) { return dparser::parse_tp2_text(text, dc::text_hooks()); });
      // Reached just when the parse did not throw, so files that fail are not counted.
      ++parsed;
    } catch (const std::exception& e) {
      failure = e.what();
    }
    std::string out = testing::internal::GetCapturedStdout();
    auto known = later_syntax.find(name);
    if (known == later_syntax.end()) {
      EXPECT_EQ(failure, "") << entry.path() << "\n" << out;
    } else {
      // A listed file must still fail, and at the recorded text. If the grammar learns to parse
      // it, this check fails and the entry has to be removed from the map.
      EXPECT_THAT(out, testing::HasSubstr("Near Text: " + known->second)) << entry.path();
    }
  }
  // Keeps an empty corpus directory from passing as a success.
  EXPECT_GT(parsed, 0);
}

}  // namespace
}  // namespace orvex

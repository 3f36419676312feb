// The component metadata and the game and mod predicates of the later TP2 language:
// how they parse, the component numbers they give, and real mods' headers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "dc.h"
#include "dparser_tp2.h"
#include "lexing.h"
#include "support_corpus.h"
#include "support_state.h"
#include "util.h"

namespace orvex {
namespace {

StringRef lit(const std::string& text) { return LiteralString{LiteralText{text, "", text, ""}}; }

template <class T>
TpPredicate Pred(T leaf) {
  return TpPredicate{std::move(leaf)};
}

class Tp2Metadata : public test::RunStateTest {
 protected:
  static TpFile parse(const std::string& text) {
    ContextScope context("test.tp2");
    return dparser::parse_tp2_text(text, dc::text_hooks());
  }

  static std::string failure(const std::string& text) {
    ContextScope context("test.tp2");
    testing::internal::CaptureStdout();
    std::string message = "no failure";
    try {
      dparser::parse_tp2_text(text, dc::text_hooks());
    } catch (const ParseFailure& e) {
      message = e.what();
    }
    testing::internal::GetCapturedStdout();
    return message;
  }

  static constexpr const char* head = "BACKUP ~b~ AUTHOR ~a~\n";

  static std::vector<ComponentFlag> flags(const std::string& component) {
    return parse(head + component).components.at(0).flags;
  }

  static TpPredicate required(const std::string& predicate) {
    std::vector<ComponentFlag> f = flags("BEGIN ~c~ REQUIRE_PREDICATE " + predicate + " @1");
    return std::get<tp2::RequirePredicate>(f.at(0)).predicate;
  }
};

TEST_F(Tp2Metadata, ComponentFlagsBuildTheirNodes) {
  std::vector<ComponentFlag> f = flags(
      "BEGIN @1 DESIGNATED 100 LABEL ~g_ua_core~ GROUP ~Tweaks~\n"
      "SUBCOMPONENT @4 (GAME_IS ~tob~)\n"
      "REQUIRE_PREDICATE GAME_IS ~soa tob~ @25\n"
      "FORBID_COMPONENT ~c#sodtweaks.tp2~ ~12~ @100002\n"
      "REQUIRE_COMPONENT ~a.tp2~ ~0~ ~needs a~\n"
      "PRINT ~x~");
  ASSERT_EQ(f.size(), 7u);
  EXPECT_EQ(f[0], ComponentFlag{tp2::Designated{100}});
  EXPECT_EQ(f[1], ComponentFlag{tp2::Label{"g_ua_core"}});
  EXPECT_EQ(f[2], ComponentFlag{tp2::Group{lit("Tweaks")}});
  const auto& sub = std::get<tp2::Subcomponent>(f[3]);
  EXPECT_EQ(sub.condition, Pred(tp2::GameIs{{"tob"}}));
  EXPECT_FALSE(sub.forced);
  EXPECT_EQ(std::get<tp2::RequirePredicate>(f[4]).predicate, Pred(tp2::GameIs{{"soa", "tob"}}));
  const auto& forbid = std::get<tp2::ForbidComponent>(f[5]);
  EXPECT_EQ(forbid.tp2_file, "c#sodtweaks.tp2");
  EXPECT_EQ(forbid.component, tp2::ComponentRef{12});
  EXPECT_TRUE(std::holds_alternative<tp2::RequireComponent>(f[6]));
}

// The early grammar reads a second text after a literal as its female text; before a
// flag word the literal stands alone (TheFieldsOfTheDead's optional tweaks).
TEST_F(Tp2Metadata, ALiteralBeforeAFlagWordIsOneText) {
  TpComponent c = parse(std::string(head) +
                        "BEGIN ~Remove the XP cap~\nSUBCOMPONENT ~XP Cap~\nGROUP ~Optional Tweaks~\n"
                        "FORCED_SUBCOMPONENT ~Portrait~ DESIGNATED 3\n")
                      .components.at(0);
  EXPECT_EQ(c.name, lit("Remove the XP cap"));
  ASSERT_EQ(c.flags.size(), 4u);
  EXPECT_EQ(std::get<tp2::Subcomponent>(c.flags[0]).title, lit("XP Cap"));
  EXPECT_EQ(std::get<tp2::Subcomponent>(c.flags[0]).condition, std::nullopt);
  EXPECT_EQ(c.flags[1], ComponentFlag{tp2::Group{lit("Optional Tweaks")}});
  EXPECT_TRUE(std::get<tp2::Subcomponent>(c.flags[2]).forced);
  EXPECT_EQ(c.flags[3], ComponentFlag{tp2::Designated{3}});
  // Elsewhere two texts are still male and female.
  EXPECT_EQ(parse(std::string(head) + "BEGIN ~he~ ~she~").components.at(0).name,
            (StringRef{LiteralString{LiteralText{"he", "", "she", ""}}}));
}

TEST_F(Tp2Metadata, GamePredicatesTakeAWordOrAList) {
  EXPECT_EQ(required("GAME_IS iwd"), Pred(tp2::GameIs{{"iwd"}}));
  EXPECT_EQ(required("GAME_IS ~tutu  tutu_totsc\tbgt~"),
            Pred(tp2::GameIs{{"tutu", "tutu_totsc", "bgt"}}));
  EXPECT_EQ(required("GAME_INCLUDES ~tob~"), Pred(tp2::GameIncludes{{"tob"}}));
  EXPECT_EQ(required("ENGINE_IS ~bgee bg2ee~"), Pred(tp2::EngineIs{{"bgee", "bg2ee"}}));
  // The early precedence: AND looser than OR, NOT on the next predicate.
  EXPECT_EQ(required("NOT GAME_IS ~pst~ AND GAME_INCLUDES ~bg1~ OR GAME_INCLUDES ~bg2~"),
            (TpPredicate{tp2::PredAnd{
                TpPredicate{tp2::PredNot{Pred(tp2::GameIs{{"pst"}})}},
                TpPredicate{tp2::PredOr{Pred(tp2::GameIncludes{{"bg1"}}),
                                        Pred(tp2::GameIncludes{{"bg2"}})}}}}));
}

TEST_F(Tp2Metadata, ModIsInstalledTakesANumberOrALabel) {
  struct Case {
    const char* text;
    tp2::ComponentRef component;
  };
  for (const Case& c : std::vector<Case>{
           {"MOD_IS_INSTALLED ~setup-iwdnpc.TP2~ \"0\"", {0}},
           {"MOD_IS_INSTALLED ~SETUP-RE.TP2~ 48", {48}},
           {"(MOD_IS_INSTALLED ~1pp.tp2~ ~207~)", {207}},
           {"MOD_IS_INSTALLED ~jz.tp2~ (ID_OF_LABEL ~jz.tp2~ ~jz_main~)",
            {tp2::LabelRef{"jz.tp2", "jz_main"}}},
           {"MOD_IS_INSTALLED ~ua.tp2~ ID_OF_LABEL ~ua.tp2~ ~g_ua_core_strict~",
            {tp2::LabelRef{"ua.tp2", "g_ua_core_strict"}}},
       }) {
    TpPredicate p = required(c.text);
    const auto* m = std::get_if<tp2::ModIsInstalled>(&p.node);
    ASSERT_NE(m, nullptr) << c.text;
    EXPECT_EQ(m->component, c.component) << c.text;
  }
  EXPECT_EQ(failure(std::string(head) + "BEGIN ~c~ REQUIRE_PREDICATE MOD_IS_INSTALLED ~a~ ~x~ @1"),
            "Not An Integer");
  EXPECT_EQ(failure(std::string(head) + "BEGIN ~c~ REQUIRE_PREDICATE GAME_OF ~a~ @1"),
            "syntax error");
}

TEST_F(Tp2Metadata, SupportStandsForAuthorAndTheHeaderTakesNoIfEvalBug) {
  TpFile f = parse("BACKUP ~ua/backup~\nSUPPORT ~https://forums.example/ua~\nNO_IF_EVAL_BUG\n"
                   "VERSION ~v7~\nBEGIN ~c~");
  EXPECT_EQ(f.support, "https://forums.example/ua");
  EXPECT_EQ(f.author, "");
  EXPECT_EQ(f.flags, std::vector<TpFlag>{tp2::NoIfEvalBug{}});
  EXPECT_EQ(parse(std::string(head)).support, std::nullopt);
}

TEST_F(Tp2Metadata, ComponentNumbers) {
  struct Case {
    std::string components;
    std::vector<int32_t> numbers;
  };
  for (const Case& c : std::vector<Case>{
           {"BEGIN ~a~ BEGIN ~b~ BEGIN ~c~", {0, 1, 2}},
           // Those after a designated one count on from it (TheFieldsOfTheDead).
           {"BEGIN ~a~ DESIGNATED 100 BEGIN ~b~ BEGIN ~c~", {100, 101, 102}},
           // Numbers need not rise (Kelsey).
           {"BEGIN ~a~ DESIGNATED 20 BEGIN ~b~ DESIGNATED 3 BEGIN ~c~", {20, 3, 4}},
           {"BEGIN ~a~ BEGIN ~b~ DESIGNATED 0x10", {0, 16}},
       }) {
    TpFile f = parse(head + c.components);
    EXPECT_EQ(component_numbers(f), c.numbers) << c.components;
    for (size_t k = 0; k < c.numbers.size(); ++k)
      EXPECT_EQ(find_component(f, c.numbers[k]), &f.components[k]) << c.components;
  }
  TpFile f = parse(std::string(head) + "BEGIN ~a~ DESIGNATED 7 LABEL ~seven~ BEGIN ~b~ LABEL ~eight~");
  EXPECT_EQ(find_component(f, 0), nullptr);
  EXPECT_EQ(find_label(f, "eight"), 8);
  EXPECT_EQ(find_label(f, "Eight"), std::nullopt);
  EXPECT_EQ(failure(std::string(head) + "BEGIN ~a~ DESIGNATED 1 BEGIN ~b~ DESIGNATED 0 BEGIN ~c~"),
            "component number 1 is given to two components");
}

// ---- Real mods ----------------------------------------------------------------------

std::filesystem::path mods_later_dir() { return test::corpus_dir().parent_path() / "mods-later"; }

// Every statement of the real mods that starts with a flag word parses as the flag of
// a component, unless it uses a construct of the later kernel (variables, "!",
// VARIABLE_IS_SET, value comparisons).
TEST_F(Tp2Metadata, RealModsFlagStatementsParse) {
  if (!std::filesystem::is_directory(mods_later_dir())) GTEST_SKIP() << "no " << mods_later_dir();
  static const std::regex flag_word(
      "^\\s*(REQUIRE_PREDICATE|FORBID_COMPONENT|SUBCOMPONENT|FORCED_SUBCOMPONENT|DESIGNATED|"
      "LABEL|GROUP)\\b");
  static const std::regex kernel_construct("%|!|\\|\\||&&|VARIABLE_IS_SET|STRING_|\\bIS_AN_INT|\\s=|[<>]|\\bEVAL|"
                                           "THEN|BEGIN|OUTER_|\\bAND\\s*$|\\bOR\\s*$");
  int parsed = 0;
  for (const auto& path : test::files_with_extensions(mods_later_dir(), {".TP2", ".TPA", ".TPH"})) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (size_t k = 0; k < lines.size(); ++k) {
      if (!std::regex_search(lines[k], flag_word)) continue;
      // The statement: its line, and the next ones while parentheses are open.
      std::string statement = lines[k];
      auto open = [](const std::string& s) { return std::count(s.begin(), s.end(), '(') - std::count(s.begin(), s.end(), ')'); };
      for (size_t j = k + 1; j < lines.size() && open(statement) > 0; ++j) statement += "\n" + lines[j];
      if (std::regex_search(statement, kernel_construct)) continue;
      std::string text = std::string(head) + "BEGIN @0\n" + statement + "\n";
      EXPECT_EQ(failure(text), "no failure") << path << ":" << k + 1 << "\n" << statement;
      ++parsed;
    }
  }
  EXPECT_GT(parsed, 500);
}

// bg2-uniqueartifacts: its optional components must come before either core choice.
TEST_F(Tp2Metadata, RealUniqueArtifactsRequirement) {
  std::filesystem::path file = mods_later_dir() / "bg2-uniqueartifacts/ua/ua.tp2";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no " << file;
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t from = text.find("BEGIN @1  // +1");
  size_t to = text.find("WITH_TRA", from);
  ASSERT_NE(to, std::string::npos);
  std::vector<ComponentFlag> f = flags(text.substr(from, to - from));
  auto installed = [](const char* label) {
    return TpPredicate{tp2::ModIsInstalled{"ua.tp2", {tp2::LabelRef{"ua.tp2", label}}}};
  };
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0], ComponentFlag{tp2::Label{"g_ua_allow+1"}});
  EXPECT_EQ(std::get<tp2::RequirePredicate>(f[1]).predicate,
            (TpPredicate{tp2::PredOr{Pred(tp2::GameIncludes{{"bg1"}}), Pred(tp2::GameIncludes{{"bg2"}})}}));
  EXPECT_EQ(std::get<tp2::RequirePredicate>(f[2]).predicate,
            (TpPredicate{tp2::PredNot{TpPredicate{
                tp2::PredOr{installed("g_ua_core_strict"), installed("g_ua_core_expanded")}}}}));
}

}  // namespace
}  // namespace orvex

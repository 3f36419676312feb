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

// Feeds small TP2 texts to the parser and compares the nodes it builds with trees made by hand
// from the short helpers, then sends statements cut from real mods down the same path. The fixture
// puts a header before a component's text, parses it under a context named test.tp2, and hands
// back the first component's flags or the message of a failed parse. Number and label lookups are
// asked of a parsed file, which must stay alive while pointers into it are compared. The checks on
// real mods are skipped when their files are absent.
StringRef lit(const std::string& text) { return LiteralString{LiteralText{text, "", text, ""}}; }

TpExpr call(const char* word, std::vector<TpExpr> args) { return TpExpr{expr::Call{word, std::move(args)}}; }
// Stands for a quoted argument: ~tob~ parses to this node, while the bare word iwd parses to a
// Name, so an expected tree has to tell the two apart.
TpExpr text(const char* t) { return TpExpr{expr::Text{t, 1}}; }
TpExpr name(const char* word) { return TpExpr{expr::Name{word}}; }
TpPredicate value(TpExpr e) { return TpPredicate{tp2::PredValue{std::move(e)}}; }

class Tp2Metadata : public test::RunStateTest {
 protected:
  static TpFile parse(const std::string& text) {
    ContextScope context("test.tp2");
    return dparser::parse_tp2_text(text, dc::text_hooks());
  }

  // Gives the text of the ParseFailure, or "no failure" when the parse succeeds, so one string
  // comparison serves both outcomes. Stdout is captured because a failing parse prints its report
  // there.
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

  // Has no BEGIN, so text appended to it must open its own component.
  static constexpr const char* head = "BACKUP ~b~ AUTHOR ~a~\n";

  static std::vector<ComponentFlag> flags(const std::string& component) {
    return parse(head + component).components.at(0).flags;
  }

  // The closing @1 is the message that the flag takes after its predicate. std::get throws if the
  // first flag turns out to be of another type.
  static TpPredicate required(const std::string& predicate) {
    std::vector<ComponentFlag> f = flags("BEGIN ~c~ REQUIRE_PREDICATE " + predicate + " @1");
    return std::get<tp2::RequirePredicate>(f.at(0)).predicate;
  }
};

TEST_F(Tp2Metadata, ComponentFlagsBuildTheirNodes) {
  // PRINT is an action and ends the flags, so the eight statements after BEGIN give seven flags.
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
  // The parentheses around the condition leave no node of their own in the tree.
  EXPECT_EQ(sub.condition, value(call("GAME_IS", {text("tob")})));
  EXPECT_FALSE(sub.forced);
  EXPECT_EQ(std::get<tp2::RequirePredicate>(f[4]).predicate, value(call("GAME_IS", {text("soa tob")})));
  const auto& forbid = std::get<tp2::ForbidComponent>(f[5]);
  EXPECT_EQ(forbid.tp2_file, "c#sodtweaks.tp2");
  EXPECT_EQ(forbid.component, text("12"));
  EXPECT_TRUE(std::holds_alternative<tp2::RequireComponent>(f[6]));
}

// Before a flag word a text stands alone, not the male text of a male and a female one
// (TheFieldsOfTheDead's optional tweaks).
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
}

// The predicates are values of the later language: a word or a quoted list of
// identifiers, a component's number or its label.
TEST_F(Tp2Metadata, PredicatesAreValueWords) {
  struct Case {
    const char* text;
    TpExpr value;
  };
  // Quoting shows in the tree: the quoted "0" is a text and the bare 48 a name, though both stand
  // for a component number. The nested ID_OF_LABEL call is written in parentheses.
  for (const Case& c : std::vector<Case>{
           {"GAME_IS iwd", call("GAME_IS", {name("iwd")})},
           {"GAME_INCLUDES ~tob~", call("GAME_INCLUDES", {text("tob")})},
           {"ENGINE_IS ~bgee bg2ee~", call("ENGINE_IS", {text("bgee bg2ee")})},
           {"MOD_IS_INSTALLED ~setup-iwdnpc.TP2~ \"0\"",
            call("MOD_IS_INSTALLED", {text("setup-iwdnpc.TP2"), text("0")})},
           {"MOD_IS_INSTALLED ~SETUP-RE.TP2~ 48", call("MOD_IS_INSTALLED", {text("SETUP-RE.TP2"), name("48")})},
           {"MOD_IS_INSTALLED ~jz.tp2~ (ID_OF_LABEL ~jz.tp2~ ~jz_main~)",
            call("MOD_IS_INSTALLED",
                 {text("jz.tp2"), call("ID_OF_LABEL", {text("jz.tp2"), text("jz_main")})})},
       }) {
    EXPECT_EQ(required(c.text), value(c.value)) << c.text;
  }
}

TEST_F(Tp2Metadata, SupportStandsForAuthorAndTheHeaderTakesNoIfEvalBug) {
  TpFile f = parse("BACKUP ~ua/backup~\nSUPPORT ~https://forums.example/ua~\nNO_IF_EVAL_BUG\n"
                   "VERSION ~v7~\nBEGIN ~c~");
  EXPECT_EQ(f.support, "https://forums.example/ua");
  // With SUPPORT in its place the author stays an empty string, whereas a missing SUPPORT gives
  // nullopt.
  EXPECT_EQ(f.author, "");
  EXPECT_EQ(f.flags, std::vector<TpFlag>{tp2::NoIfEvalBug{}});
  EXPECT_EQ(parse(std::string(head)).support, std::nullopt);
}

TEST_F(Tp2Metadata, ComponentNumbers) {
  struct Case {
    std::string components;
    std::vector<int32_t> numbers;
  };
  // Counting starts at 0, and a component without DESIGNATED takes the number before it plus one:
  // with 20 and then 3 designated, the third component gets 4. Hexadecimal is read too, 0x10 being
  // 16.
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
    // The lookup must return the address of the component inside f, not of a copy, hence the
    // comparison of pointers.
    for (size_t k = 0; k < c.numbers.size(); ++k)
      EXPECT_EQ(find_component(f, c.numbers[k]), &f.components[k]) << c.components;
  }
  // The second component has no number of its own and counts on from 7, so its label leads to 8.
  // Number 0 belongs to no component here, and labels are matched with regard to case.
  TpFile f = parse(std::string(head) + "BEGIN ~a~ DESIGNATED 7 LABEL ~seven~ BEGIN ~b~ LABEL ~eight~");
  EXPECT_EQ(find_component(f, 0), nullptr);
  EXPECT_EQ(find_label(f, "eight"), 8);
  EXPECT_EQ(find_label(f, "Eight"), std::nullopt);
  // The third component counts on from 0 to 1, which the first already holds. The parse itself
  // reports the clash, before a number is looked up.
  EXPECT_EQ(failure(std::string(head) + "BEGIN ~a~ DESIGNATED 1 BEGIN ~b~ DESIGNATED 0 BEGIN ~c~"),
            "component number 1 is given to two components");
}

// ---- Real mods ----------------------------------------------------------------------

std::filesystem::path mods_later_dir() { return test::corpus_dir().parent_path() / "mods-later"; }

// Every statement of the real mods that starts with a flag word parses as the flag of
// a component.
TEST_F(Tp2Metadata, RealModsFlagStatementsParse) {
  if (!std::filesystem::is_directory(mods_later_dir())) GTEST_SKIP() << "no " << mods_later_dir();
  // Anchored at the start of a line, so a flag word further along is passed over; the closing \b
  // keeps a longer word that begins with LABEL or GROUP from matching.
  static const std::regex flag_word(
      "^\\s*(REQUIRE_PREDICATE|FORBID_COMPONENT|SUBCOMPONENT|FORCED_SUBCOMPONENT|DESIGNATED|"
      "LABEL|GROUP)\\b");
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
      // The balance is recounted over the whole statement after each added line. The loop stops
      // when it reaches zero or the file ends.
      for (size_t j = k + 1; j < lines.size() && open(statement) > 0; ++j) statement += "\n" + lines[j];
      std::string text = std::string(head) + "BEGIN @0\n" + statement + "\n";
      EXPECT_EQ(failure(text), "no failure") << path << ":" << k + 1 << "\n" << statement;
      ++parsed;
    }
  }
  // Guards against a pass with nothing tested, as would happen if the pattern stopped matching.
  EXPECT_GT(parsed, 700);
}

// bg2-uniqueartifacts: a label and two requirements, the second over several lines.
TEST_F(Tp2Metadata, RealUniqueArtifactsRequirement) {
  std::filesystem::path file = mods_later_dir() / "bg2-uniqueartifacts/ua/ua.tp2";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no " << file;
  std::ifstream in(file);
  // The extra parentheses around the first argument keep the line from being read as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t from = text.find("BEGIN @1  // +1");
  size_t to = text.find("WITH_TRA", from);
  // Covers both searches: if BEGIN is not found, from is npos, and a search starting there gives
  // npos as well.
  ASSERT_NE(to, std::string::npos);
  std::vector<ComponentFlag> f = flags(text.substr(from, to - from));
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0], ComponentFlag{tp2::Label{"g_ua_allow+1"}});
  EXPECT_TRUE(std::holds_alternative<tp2::RequirePredicate>(f[1]));
  EXPECT_TRUE(std::holds_alternative<tp2::RequirePredicate>(f[2]));
}

}  // namespace
}  // namespace orvex

// The later D forms on the real D files of ../shared/mods-later that use them: each
// file is compiled against stand-ins of the game's dialogues, and the dialogues must
// hold what the file's text says. The tests skip when the folder is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "dc.h"
#include "dc_compile.h"
#include "dparser.h"
#include "dparser_d.h"
#include "key.h"
#include "lexing.h"
#include "support_corpus.h"
#include "support_mods.h"
#include "support_state.h"
#include "util.h"
#include "util_files.h"
#include "var.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

fs::path mods_later_dir() { return test::corpus_dir().parent_path() / "mods-later"; }

// State i of a stand-in says #(1000000 + i), past every string the files name, and
// has two transitions without a reply, each with a trigger and an action of its own:
// StubT(j) and StubA(j).
Dialogue stand_in(const std::string& name, int states) {
  Dialogue d;
  d.name = upcase(name);
  for (int i = 0; i < states; ++i) {
    std::vector<Transition> transitions;
    for (int j = 0; j < 2; ++j) {
      Transition t = make_transition(Exit{});
      t.trigger = format("StubT(%d)", j);
      t.action = format("StubA(%d)", j);
      transitions.push_back(t);
    }
    d.states.push_back(make_state(TlkIndex{1000000 + i}, std::to_string(i), std::move(transitions)));
  }
  return d;
}

// Translations stand for the table index of their number (@8 is #8), so that every
// string of a file resolves without its mod's TRA files.
const dparser::TextHooks& hooks() {
  static const dparser::TextHooks kept{
      [](const TraRef& ref) -> StringRef { return TlkIndex{ref.number}; },
      [](const LiteralText&) {},
      [](Strref, const StringRef&) {},
  };
  return kept;
}

class RealLaterD : public test::RunStateTest {
 protected:
  void SetUp() override {
    RunStateTest::SetUp();
    if (!fs::is_directory(mods_later_dir())) GTEST_SKIP() << "no mods at " << mods_later_dir();
  }

  // Compiles the files as one COMPILE does (the installer's variables substituted, as
  // with EVALUATE_BUFFER). Every dialogue of the game that they change is a stand-in,
  // changed first by `adjust` when the test names it.
  void compile(const std::vector<fs::path>& files, const std::map<std::string, std::string>& variables = {}) {
    for (const auto& [name, value] : variables) set_var(name, value);
    std::vector<std::string> texts;
    for (const fs::path& file : files)
      texts.push_back(source_text(load_file(file.string()), SourceVariables::Substituted));
    std::map<std::string, int> stand_ins;  // name -> states
    for (const std::string& name : key_names_) stand_ins[name] = 1;
    for (const auto& [name, states] : test::game_dialogues_named(parsed(files, texts)))
      stand_ins[name] = std::max(stand_ins[name], states);
    // A dialogue the compilation still misses becomes a stand-in and the compilation
    // starts over.
    for (;;) {
      reset_compiler_state();
      dc::state().next_strref = 0;
      for (const auto& [name, states] : stand_ins) {
        Dialogue d = stand_in(name, states);
        if (auto it = adjust.find(d.name); it != adjust.end()) it->second(d);
        const std::string key = d.name;
        enter_dialogue(compiler_state().dialogue_table, key, std::move(d));
      }
      std::vector<DAction> actions = parsed(files, texts);
      testing::internal::CaptureStdout();
      try {
        process_d_actions(game_, std::move(actions));
        testing::internal::GetCapturedStdout();
        return;
      } catch (const NotFound& e) {
        testing::internal::GetCapturedStdout();
        const std::string message = e.what();
        const std::string head = "resource [";
        const std::string tail = ".DLG] not found";
        ASSERT_TRUE(message.rfind(head, 0) == 0 && message.size() > head.size() + tail.size() &&
                    message.compare(message.size() - tail.size(), tail.size(), tail) == 0)
            << message;
        ASSERT_TRUE(stand_ins.emplace(message.substr(head.size(), message.size() - head.size() - tail.size()), 1).second)
            << message;
      } catch (const std::exception& e) {
        const std::string out = testing::internal::GetCapturedStdout();
        FAIL() << files.front() << ": " << e.what() << "\n" << out;
      }
    }
  }
  void compile(const fs::path& file, const std::map<std::string, std::string>& variables = {}) {
    compile(std::vector<fs::path>{file}, variables);
  }

  // The actions of the files, each file's in front of the ones before, as the driver
  // queues them.
  std::vector<DAction> parsed(const std::vector<fs::path>& files, const std::vector<std::string>& texts) {
    reset_d_parser_state();
    std::vector<DAction> actions;
    testing::internal::CaptureStdout();
    for (size_t k = 0; k < files.size(); ++k) {
      ContextScope context(files[k].string());
      std::vector<DAction> file_actions = parse_d_text(game_, texts[k], hooks());
      actions.insert(actions.begin(), std::make_move_iterator(file_actions.begin()),
                     std::make_move_iterator(file_actions.end()));
    }
    testing::internal::GetCapturedStdout();
    return actions;
  }

  // Dialogues the game's index lists (for the forms that match dialogue names).
  void in_the_index(const std::vector<std::string>& names) {
    const int dlg = *key::find_type_of_ext("DLG");
    for (const std::string& name : names) {
      game_.key.resources.push_back(KeyResourceEntry{name, dlg, 0, 0, 0});
      key_names_.push_back(name);
    }
  }

  const Dialogue& dialogue(const std::string& name) { return get_dialogue(compiler_state().dialogue_table, name); }

  // The state of the dialogue that says #n (the file's @n); fails when there is none.
  const DialogueState& saying(const std::string& name, Strref n) {
    for (const DialogueState& s : dialogue(name).states)
      if (s.say == StringRef{TlkIndex{n}}) return s;
    throw Failure(format("%s says no #%d", name.c_str(), n));
  }

  // The state a resolved transition leads to.
  const DialogueState& target_of(const Transition& t) {
    const auto& to = std::get<ToState>(t.target);
    return dialogue(to.dialogue).states.at(static_cast<size_t>(to.state));
  }

  bool says_anywhere(Strref n) {
    for (const Dialogue& d : compiler_state().dialogue_table.dialogues)
      for (const DialogueState& s : d.states)
        if (s.say == StringRef{TlkIndex{n}}) return true;
    return false;
  }

  std::map<std::string, std::function<void(Dialogue&)>> adjust;
  std::vector<std::string> key_names_;
  Game game_;
};

// Whether the text names an installer variable (%NAME%): its mod compiles it with the
// variables substituted, which may stand for any D text.
bool uses_installer_variables(const std::string& text) {
  static const std::regex variable("%[A-Za-z_][A-Za-z0-9_#]*%");
  return std::regex_search(text, variable);
}

TEST_F(RealLaterD, EveryFileWithoutInstallerVariablesParses) {
  int parsed = 0;
  int with_variables = 0;
  for (const fs::path& file : test::files_with_extensions(mods_later_dir(), {".D"})) {
    const std::string text = load_file(file.string());
    if (uses_installer_variables(text)) {
      ++with_variables;
      continue;
    }
    test::reset_run_state();
    testing::internal::CaptureStdout();
    ContextScope context(file.string());
    try {
      parse_d_text(game_, text, hooks());
      ++parsed;
      testing::internal::GetCapturedStdout();
    } catch (const std::exception& e) {
      testing::internal::GetCapturedStdout();
      ADD_FAILURE() << file << ": " << e.what();
    }
  }
  EXPECT_GT(parsed, 0);
  std::cout << parsed << " D files parsed, " << with_variables << " name installer variables\n";
}

TEST_F(RealLaterD, AddTransActionAddsToEveryTransitionOfTheState) {
  compile(mods_later_dir() / "IWD_NPC/iwdnpc/Dialogue/Interjections.d");
  // ADD_TRANS_ACTION DHIGHTOR BEGIN 0 END BEGIN END ~SetGlobal("O#HighTorturer","GLOBAL",1)~
  const auto& transitions = dialogue("DHIGHTOR").states[0].transitions;
  ASSERT_EQ(transitions.size(), 2u);
  EXPECT_EQ(transitions[0].action, "StubA(0)\nSetGlobal(\"O#HighTorturer\",\"GLOBAL\",1)");
  EXPECT_EQ(transitions[1].action, "StubA(1)\nSetGlobal(\"O#HighTorturer\",\"GLOBAL\",1)");
  EXPECT_EQ(dialogue("DNYM").states[7].transitions[1].action, "StubA(1)\nSetGlobal(\"O#NymBetrayal\",\"GLOBAL\",1)");
  EXPECT_EQ(dialogue("DNYM").states[6].transitions[1].action, "StubA(1)");
}

TEST_F(RealLaterD, ICT3EntersAtTheFirstCompanionPresent) {
  compile(mods_later_dir() / "IWD_NPC/iwdnpc/Dialogue/InterjectionsTotL.d");
  // I_C_T3 DLURE 30 O#HolvirDLURE30: lines of O#KORIN, O#TERI, O#NELLA, O#HOLVIR, each
  // guarded by its speaker being in the party: one way in for each, Korin's preferred.
  const auto& transitions = dialogue("DLURE").states[30].transitions;
  ASSERT_EQ(transitions.size(), 6u);
  const std::vector<std::string> speakers = {"O#Holvir", "O#Nella", "O#Teri", "O#Korin"};
  for (size_t k = 0; k < speakers.size(); ++k) {
    const Transition& t = transitions[2 + k];
    EXPECT_EQ(std::get<ToState>(t.target).dialogue, upcase(speakers[k]));
    EXPECT_EQ(t.trigger->rfind("Global(\"O#HolvirDLURE30\",\"GLOBAL\",0) InParty(\"" + speakers[k] + "\")", 0), 0u)
        << *t.trigger;
    EXPECT_EQ(t.action, "SetGlobal(\"O#HolvirDLURE30\",\"GLOBAL\",1)");
  }
  // Korin's line goes on to Teri's when Teri is there, and ends with DLURE 30's own
  // transitions.
  const DialogueState& korin = target_of(transitions[5]);
  EXPECT_EQ(korin.say, StringRef{TlkIndex{38}});
  EXPECT_EQ(std::get<ToState>(korin.transitions.back().target).dialogue, "O#TERI");
  EXPECT_EQ(korin.transitions.front().trigger, "StubT(0)");
}

TEST_F(RealLaterD, ICT2LetsCespenarActBeforeXanSpeaks) {
  compile(mods_later_dir() / "Xan_for_BGII/Xan/Dialogue/O#Xan25J.d");
  // I_C_T2 BOTSMITH 152 O#XanCespenarNobody1 == O#XAN25J IF ~Name("O#Xan",LastTalkedToBy)~ THEN @8 END
  const auto& transitions = dialogue("BOTSMITH").states[152].transitions;
  ASSERT_EQ(transitions.size(), 4u);
  for (int j = 0; j < 2; ++j) {
    const Transition& in = transitions[2 + static_cast<size_t>(j)];
    EXPECT_EQ(in.trigger, format("Global(\"O#XanCespenarNobody1\",\"GLOBAL\",0) Name(\"O#Xan\",LastTalkedToBy) StubT(%d)", j));
    EXPECT_EQ(in.action, format("StubA(%d)\nSetGlobal(\"O#XanCespenarNobody1\",\"GLOBAL\",1)", j));
    const DialogueState& xan = target_of(in);
    EXPECT_EQ(xan.say, StringRef{TlkIndex{8}});
    // Xan's line leads on as BOTSMITH 152 did, without Cespenar's actions.
    ASSERT_EQ(xan.transitions.size(), 2u);
    EXPECT_EQ(xan.transitions[1].trigger, "StubT(1)");
    EXPECT_FALSE(xan.transitions[1].action);
  }
}

TEST_F(RealLaterD, BranchLinesFollowOnlyWithTheirCompanion) {
  compile(mods_later_dir() / "Adrian_NPC/adrian/dialogue/rh#adrj.d");
  // ... == RH#ADRJ @2539 BRANCH ~InParty("Keldorn") ...~ BEGIN == BNOBLE2 @2540 == KELDORJ @2541 ...
  const DialogueState& insult = saying("RH#ADRJ", 2539);
  const Transition& first = insult.transitions.back();
  EXPECT_EQ(first.trigger, "InParty(\"Keldorn\") InMyArea(\"Keldorn\") !StateCheck(\"Keldorn\",CD_STATE_NOTVALID)");
  const DialogueState& eek = target_of(first);
  EXPECT_EQ(eek.say, StringRef{TlkIndex{2540}});
  EXPECT_EQ(target_of(eek.transitions.back()).say, StringRef{TlkIndex{2541}});
  // Without any of the three, the chain ends with the transitions after END.
  bool replies_to_feveron = false;
  for (const Transition& t : insult.transitions)
    if (t.reply == StringRef{TlkIndex{2550}}) replies_to_feveron = true;
  EXPECT_TRUE(replies_to_feveron);
  // I_C_T SAFE RAELIS 33 rh#AdrRaelis is an I_C_T.
  const Transition& into = dialogue("RAELIS").states[33].transitions.back();
  EXPECT_EQ(into.action, "SetGlobal(\"rh#AdrRaelis\",\"GLOBAL\",1)");
  EXPECT_EQ(target_of(into).say, StringRef{TlkIndex{2516}});
}

TEST_F(RealLaterD, IfFileExistsLeavesOutTheLinesOfDialoguesTheGameLacks) {
  compile(mods_later_dir() / "Corthala_Romantique/corthalaromantique/dialogues/h#soainterject.d");
  EXPECT_TRUE(says_anywhere(41));
  EXPECT_TRUE(says_anywhere(43));
  // == IF_FILE_EXISTS NEERAJ ... @42 and == IF_FILE_EXISTS HEXXATJ ... @45
  EXPECT_FALSE(says_anywhere(42));
  EXPECT_FALSE(says_anywhere(45));
  EXPECT_FALSE(find_dialogue(compiler_state().dialogue_table, "NEERAJ"));
}

TEST_F(RealLaterD, AlterTransGivesLucyAReply) {
  compile(mods_later_dir() / "Shards_of_Ice/shardsofice/moo/u!lstore.d");
  // ALTER_TRANS LUCY BEGIN 0 END BEGIN 0 END BEGIN "REPLY" ~#28098~ END, then EXTEND_BOTTOM LUCY 0
  const auto& transitions = dialogue("LUCY").states[0].transitions;
  ASSERT_EQ(transitions.size(), 3u);
  EXPECT_EQ(transitions[0].reply, StringRef{TlkIndex{28098}});
  EXPECT_FALSE(transitions[1].reply);
  EXPECT_EQ(transitions[2].reply, StringRef{TlkIndex{0}});
  EXPECT_EQ(transitions[2].action, "SetGlobal(\"LucyStore\",\"GLOBAL\",1)");
}

TEST_F(RealLaterD, TheCallingReroutesThalantyr) {
  adjust["THALAN"] = [](Dialogue& d) { d.states[27].transitions[0].trigger = "RandomNum(2,1)"; };
  compile(mods_later_dir() / "The_Calling/thecalling/dlg/melicamp_lives.d",
          {{"cd_journal1", "1001"}, {"cd_journal2", "1002"}, {"cd_journal3", "1003"}});
  // REPLACE_TRANS_TRIGGER thalan BEGIN 27 END BEGIN 0 END ~RandomNum(2,1)~ ~~
  // ADD_TRANS_TRIGGER thalan 27 ~False()~ DO 1
  const auto& thalan = dialogue("THALAN").states[27].transitions;
  EXPECT_FALSE(thalan[0].trigger);
  EXPECT_EQ(thalan[1].trigger, "False()\r\nStubT(1)");
  // ALTER_TRANS melica BEGIN 24 END BEGIN 1 END BEGIN ~SOLVED_JOURNAL~ ~#%cd_journal3%~ ~ACTION~ ~...~ END
  const Transition& wrapup = dialogue("MELICA").states[24].transitions[1];
  EXPECT_EQ(wrapup.journal, (std::optional<Journal>{Journal{JournalKind::Solved, TlkIndex{1003}}}));
  ASSERT_TRUE(wrapup.action);
  EXPECT_NE(wrapup.action->find("EraseJournalEntry(1002)"), std::string::npos) << *wrapup.action;
  EXPECT_EQ(dialogue("MELICA").states[24].transitions[0].action, "StubA(0)");
}

TEST_F(RealLaterD, ReplaceTransActionChangesYagaShurasTimer) {
  adjust["YAGA01"] = [](Dialogue& d) {
    d.states[5].transitions[1].action = "SetGlobalTimer(\"YagaReturnTimer\",\"AR5203\",15)\r\nEnemy()";
  };
  compile(mods_later_dir() / "Ascension/Ascension/ascension/tougher/yagashura/d/yaga01.d");
  EXPECT_EQ(dialogue("YAGA01").states[5].transitions[1].action,
            "SetGlobalTimer(\"YagaReturnTimer\",\"AR5203\",100)\r\nEnemy()");
}

TEST_F(RealLaterD, ReplaceActionTextRegexpReachesTheDialoguesItsNamesMatch) {
  in_the_index({"FAMIL125", "FAMIL225", "FAMIL325", "FAMIL425"});
  for (const char* name : {"FAMIL125", "FAMIL225", "FAMIL325", "FAMIL425"})
    adjust[name] = [](Dialogue& d) { d.states[0].transitions[0].action = "Spell(Myself,CLERIC_CURE_MODERATE_WOUNDS)"; };
  compile(mods_later_dir() / "BG2-Fixpack/bg2fixpack/compile-tob/tob-dlg.d");
  // REPLACE_ACTION_TEXT_REGEXP ~^famil[1-3]25$~ ~CLERIC_CURE_MODERATE_WOUNDS~ ~CLERIC_CURE_MEDIUM_WOUNDS~
  for (const char* name : {"FAMIL125", "FAMIL225", "FAMIL325"})
    EXPECT_EQ(dialogue(name).states[0].transitions[0].action, "Spell(Myself,CLERIC_CURE_MEDIUM_WOUNDS)") << name;
  EXPECT_EQ(dialogue("FAMIL425").states[0].transitions[0].action, "Spell(Myself,CLERIC_CURE_MODERATE_WOUNDS)");
}

TEST_F(RealLaterD, PercentStringsHoldActionsOverSeveralLines) {
  // COMPILE ~golden_horse/d~: the whole folder at once.
  compile(test::files_with_extensions(mods_later_dir() / "Golden-Horse/golden_horse/d", {".D"}));
  // IF ~~ THEN BEGIN RewardNegotiation SAY @25 IF ~~ THEN REPLY @26 DO %SetGlobal("rqrevanjoined","LOCALS",1)
  // ... JoinParty()% UNSOLVED_JOURNAL @27 EXIT
  const Transition& joins = saying("RQREV", 25).transitions.at(0);
  EXPECT_EQ(joins.reply, StringRef{TlkIndex{26}});
  ASSERT_TRUE(joins.action);
  EXPECT_EQ(joins.action->rfind("SetGlobal(\"rqrevanjoined\",\"LOCALS\",1)", 0), 0u);
  EXPECT_NE(joins.action->find("JoinParty()"), std::string::npos);
  EXPECT_EQ(joins.journal, (std::optional<Journal>{Journal{JournalKind::Unsolved, TlkIndex{27}}}));
  // DO %GiveGoldForce("15000") EraseJournalEntry(~New mercenary work ...~)% SOLVED_JOURNAL @2
  const Transition& paid = saying("RQRUGOS", 1).transitions.at(0);
  ASSERT_TRUE(paid.action);
  EXPECT_EQ(paid.action->rfind("GiveGoldForce(\"15000\")", 0), 0u);
  EXPECT_NE(paid.action->find("EraseJournalEntry(~New mercenary work for me?"), std::string::npos);
}

TEST_F(RealLaterD, VariablesNameTheDialoguesOfAChain) {
  compile(mods_later_dir() / "Garricks_Infatuation/garrick_flirt/dialogue.d",
          {{"XZAR_BANTER", "BXZAR"}, {"GARRICK_JOINED", "GARRIJ"}, {"P#GARRICK_TIME", "3600"}});
  // CHAIN %XZAR_BANTER% GaFl3.2Xzar @1000 END %GARRICK_JOINED% GaFl3.2
  const DialogueState& xzar = saying("BXZAR", 1000);
  EXPECT_EQ(xzar.label, "GaFl3.2Xzar");
  EXPECT_EQ(std::get<ToState>(xzar.transitions.at(0).target).dialogue, "GARRIJ");
  // APPEND %GARRICK_JOINED% IF WEIGHT #-1 ~...~ THEN GaFl1.0 SAY @1001 ++ @1002 DO ~... %P#GARRICK_TIME%)~ + GaFl1.1
  const DialogueState& first = saying("GARRIJ", 1001);
  EXPECT_EQ(first.label, "GaFl1.0");
  ASSERT_TRUE(first.transitions.at(0).action);
  EXPECT_NE(first.transitions[0].action->find("RealSetGlobalTimer(\"P#GarrickFlirtTime\",\"GLOBAL\",3600)"),
            std::string::npos);
}

TEST_F(RealLaterD, AppendEarlyStatesCopyTheTransitionsOfEachOther) {
  const fs::path file = test::corpus_dir() / "d/TyrisFlare/tyrisflare/dialogue/lovetalks.d";
  if (!fs::exists(file)) GTEST_SKIP() << "no " << file;
  compile(file);
  // IF ~~ BEGIN Lovetalk#2.3 SAY @9 COPY_TRANS BG#TYRIS Lovetalk#2.2 END, where 2.2 has
  // the replies @6, @7 and @8.
  const DialogueState& copying = saying("BG#TYRIS", 9);
  ASSERT_EQ(copying.transitions.size(), 3u);
  for (size_t k = 0; k < 3; ++k)
    EXPECT_EQ(copying.transitions[k].reply, StringRef{TlkIndex{static_cast<Strref>(6 + k)}});
}

}  // namespace
}  // namespace orvex

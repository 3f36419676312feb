// The component metadata and predicates of the later language, run as players run a
// mod's setup: component numbers in the log and the backups, requirements that skip a
// component with their message, the recognised game, and the one question that the
// choices of a SUBCOMPONENT title make.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"
#include "support_corpus.h"
#include "support_game.h"
#include "support_install.h"

namespace orvex::test {
namespace {

const char* const pause = "\nPress ENTER to exit.\n";

std::string banner() { return "[setup-m.exe] Orvex version 139\n"; }

std::string question(const std::string& name) {
  return "\nInstall Component [" + name + "]\n[Y]es or [N]o or [Q]uit? ";
}

std::string success(const std::string& name) { return "\nSUCCESSFULLY INSTALLED [" + name + "]\n"; }

// A question of choices: its title, the choices as listed, and its answers.
std::string choice_question(const std::string& title, const std::vector<std::string>& choices,
                            const std::string& answers) {
  std::string out = "\nInstall Component [" + title + "]\n";
  for (size_t k = 0; k < choices.size(); ++k) out += std::to_string(k + 1) + "] " + choices[k] + "\n";
  return out + answers;
}

// A game folder whose index holds these resources (NAME.EXT), and mod M (m.tp2,
// backup m/backup) with the components given.
class Metadata : public testing::Test {
 protected:
  void write_game(const std::vector<std::string>& resources) {
    test::FixtureGame game;
    test::FixtureArchive archive;
    archive.key_name = "data\\game.bif";
    for (const std::string& r : resources) {
      size_t dot = r.find('.');
      archive.resources.push_back({r.substr(0, dot), r.substr(dot + 1), "x"});
    }
    game.archives.push_back(archive);
    game.male.push_back({7, "", 0, 0, "<NO TEXT>"});
    test::write_game(dir.path(), game);
    dir.make_dir("override");
  }

  void write_mod(const std::string& components) {
    dir.write("m.tp2", "BACKUP ~m/backup~\nSUPPORT ~https://example.org/m~\n" + components);
    dir.make_dir("m/backup");
    dir.write("m/one.txt", "one\n");
    dir.write("m/two.txt", "two\n");
  }

  RunResult run(const std::string& answers, std::vector<std::string> args = {}) {
    return run_setup(dir, "m", answers, std::move(args));
  }

  TempDir dir;
};

// Numbers count on from a DESIGNATED one; the log, the backup folders and uninstalling
// use them.
TEST_F(Metadata, DesignatedNumbersNameComponentsEverywhere) {
  write_game({});
  write_mod(
      "BEGIN ~One~ DESIGNATED 10\n  COPY ~m/one.txt~ ~override/one.txt~\n"
      "BEGIN ~Two~\n  COPY ~m/two.txt~ ~override/two.txt~\n");
  ASSERT_EQ(run("", {"--yes"}).status, 0);
  EXPECT_EQ(dir.read("Orvex.log"), log_with("~M.TP2~ #0 #10\n~M.TP2~ #0 #11\n"));
  EXPECT_EQ(dir.read("m/backup/10/UNINSTALL.10"), "override/one.txt\n");
  EXPECT_EQ(dir.read("m/backup/11/UNINSTALL.11"), "override/two.txt\n");

  RunResult r = run("U\nN\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Will uninstall 1 files for [M.TP2] component 10.\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nRe-Installing [M.TP2] component 11 \n"), std::string::npos) << r.out;
  EXPECT_EQ(dir.read("Orvex.log"),
            log_with("// Recently Uninstalled: ~M.TP2~ #0 #10 \n~M.TP2~ #0 #11\n"));
  EXPECT_FALSE(dir.exists("override/one.txt"));
  EXPECT_EQ(dir.read("override/two.txt"), "two\n");
}

// A requirement that does not hold skips the component with its message, as
// REQUIRE_COMPONENT does; the game is named once, when first asked about.
TEST_F(Metadata, RequirementsSkipWithTheirMessage) {
  write_game({"KITLIST.2DA", "MEL01.CRE"});
  write_mod(
      "BEGIN ~One~ LABEL ~m_one~\n  PRINT ~one~\n"
      "BEGIN ~Two~\n"
      "  REQUIRE_PREDICATE MOD_IS_INSTALLED ~setup-m.tp2~ (ID_OF_LABEL ~m.tp2~ ~m_one~) ~Two needs One~\n"
      "  PRINT ~two~\n"
      "BEGIN ~EE only~\n  REQUIRE_PREDICATE GAME_IS ~bgee bg2ee eet~ ~Needs an Enhanced Edition~\n"
      "BEGIN ~ToB only~\n  REQUIRE_PREDICATE ENGINE_IS ~tob~ AND GAME_INCLUDES ~bg2~ ~Needs ToB~\n"
      "  FORBID_COMPONENT ~m/m.tp2~ ~0~ ~Not with One~\n"
      "  PRINT ~tob~\n");
  RunResult r = run("N\nY\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner() + question("One") + "\nSkipping [One]\n" +
                       "\nSKIPPING: [Two]\n\tTwo needs One\n"
                       "The game is [tob]\n"
                       "\nSKIPPING: [EE only]\n\tNeeds an Enhanced Edition\n" +
                       question("ToB only") + "\nInstalling [ToB only]\n\ntob\n\n\n" +
                       success("ToB only") + pause);

  r = run("Y\nY\nN\nN\n");
  EXPECT_EQ(r.out, banner() + question("One") + "\nInstalling [One]\n\none\n\n\n" + question("Two") +
                       "\nInstalling [Two]\n\ntwo\n\n\n" + "The game is [tob]\n" +
                       "\nSKIPPING: [EE only]\n\tNeeds an Enhanced Edition\n" +
                       "\nSKIPPING: [ToB only]\n\tNot with One\n" + success("Two") +
                       success("One") + pause);
}

// A condition that cannot be evaluated is reported; the component is not offered and
// the run goes on.
TEST_F(Metadata, AConditionThatFailsSkipsItsComponent) {
  write_game({});
  write_mod(
      "BEGIN ~Broken~\n  REQUIRE_PREDICATE FILE_CONTAINS ~m/missing.txt~ ~x~ ~Needs the file~\n"
      "  PRINT ~broken~\n"
      "BEGIN ~Fine~\n  PRINT ~fine~\n");
  RunResult r = run("Y\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner() + "ERROR: error loading [m/missing.txt]\n" +
                       "ERROR: m/missing.txt: No such file or directory\n" +
                       "\nSKIPPING: [Broken]\n\tNeeds the file\n" + question("Fine") +
                       "\nInstalling [Fine]\n\nfine\n\n\n" + success("Fine") + pause);
}

TEST_F(Metadata, GameIsNamesTheGameInPlaceOfRecognition) {
  write_game({"KITLIST.2DA", "MEL01.CRE"});
  write_mod("BEGIN ~EE only~\n  REQUIRE_PREDICATE GAME_IS ~bgee bg2ee eet~ ~Needs an EE~\n  PRINT ~ee~\n");
  RunResult r = run("N\n", {"--game-is", "BG2EE"});
  EXPECT_EQ(r.out, banner() + "The game is [bg2ee]\n" + question("EE only") + "\nSkipping [EE only]\n" +
                       pause);
  r = run("", {"--game-is", "bg3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ERROR: --game-is [bg3] names no game; the games are: eet bg2ee bgee"),
            std::string::npos)
      << r.out;
  write_game({});
  r = run("N\n");
  EXPECT_EQ(r.out, banner() + "The game is not recognised (--game-is X names it)\n" +
                       "\nSKIPPING: [EE only]\n\tNeeds an EE\n" + pause);
}

// The components of one SUBCOMPONENT title are one question; a choice whose predicate
// does not hold is not offered; choosing another takes the installed one off first.
TEST_F(Metadata, ChoicesOfOneTitleAreOneQuestion) {
  write_game({"KITLIST.2DA", "MEL01.CRE"});
  write_mod(
      "BEGIN ~Portrait A~ SUBCOMPONENT ~Portrait~\n  COPY ~m/one.txt~ ~override/p.txt~\n"
      "BEGIN ~Other~\n  PRINT ~other~\n"
      "BEGIN ~Portrait B~ SUBCOMPONENT ~Portrait~ (ENGINE_IS ~tob~)\n  COPY ~m/two.txt~ ~override/p.txt~\n"
      "BEGIN ~Portrait C~ SUBCOMPONENT ~Portrait~ (GAME_IS ~bgee~)\n  PRINT ~C~\n");
  RunResult r = run("3\n2\nN\n");
  EXPECT_EQ(r.out, banner() + "The game is [tob]\n" +
                       choice_question("Portrait", {"Portrait A", "Portrait B"},
                                       "[1-2] to install that one, [N]o or [Q]uit? ") +
                       choice_question("Portrait", {"Portrait A", "Portrait B"},
                                       "[1-2] to install that one, [N]o or [Q]uit? ") +
                       "\nInstalling [Portrait B]\nCopying 1 file(s) ...\n\n\n" + question("Other") +
                       "\nSkipping [Other]\n" + success("Portrait B") + pause);
  EXPECT_EQ(dir.read("Orvex.log"), log_with("~M.TP2~ #0 #2\n"));

  r = run("1\nN\n");
  EXPECT_EQ(r.out, banner() + "The game is [tob]\n" +
                       choice_question("Portrait", {"Portrait A", "Portrait B (installed)"},
                                       "[1-2] to install that one, [N]o Change or [U]ninstall or "
                                       "[Q]uit? ") +
                       "\nRemoving [Portrait B]\n"
                       "Will uninstall 1 files for [M.TP2] component 2.\n"
                       "Uninstalled    1 files for [M.TP2] component 2.\n"
                       "\n\nSUCCESSFULLY REMOVED [Portrait B]\n\n"
                       "\nInstalling [Portrait A]\nCopying 1 file(s) ...\n\n\n" +
                       question("Other") + "\nSkipping [Other]\n" + success("Portrait A") + pause);
  EXPECT_EQ(dir.read("Orvex.log"), log_with("// Recently Uninstalled: ~M.TP2~ #0 #2 \n~M.TP2~ #0 #0\n"));
  EXPECT_EQ(dir.read("override/p.txt"), "one\n");
}

// --yes installs one choice of a question: the first offered, or the installed one
// again.
TEST_F(Metadata, YesInstallsTheFirstChoice) {
  write_game({"KITLIST.2DA", "MEL01.CRE"});
  write_mod(
      "BEGIN ~Strict~ SUBCOMPONENT ~Core~ (GAME_IS ~bgee~)\n  PRINT ~strict~\n"
      "BEGIN ~Expanded~ SUBCOMPONENT ~Core~\n  PRINT ~expanded~\n"
      "BEGIN ~Classic~ SUBCOMPONENT ~Core~\n  PRINT ~classic~\n");
  RunResult r = run("", {"--yes"});
  EXPECT_EQ(r.out, banner() + "The game is [tob]\n" + "\nInstalling [Expanded]\n\nexpanded\n\n\n" +
                       success("Expanded") + pause);
  EXPECT_EQ(dir.read("Orvex.log"), log_with("~M.TP2~ #0 #1\n"));
}

// A forced question has no "no" while none of its choices is installed.
TEST_F(Metadata, AForcedQuestionWantsAChoice) {
  write_game({});
  write_mod(
      "BEGIN ~Feuille~ FORCED_SUBCOMPONENT ~Choose a portrait~\n  PRINT ~f~\n"
      "BEGIN ~Amaurea~ FORCED_SUBCOMPONENT ~Choose a portrait~\n  PRINT ~a~\n");
  std::string asked = choice_question("Choose a portrait", {"Feuille", "Amaurea"},
                                      "[1-2] to install that one or [Q]uit? ");
  RunResult r = run("N\n2\n");
  EXPECT_EQ(r.out, banner() + asked + asked + "\nInstalling [Amaurea]\n\na\n\n\n" + success("Amaurea") +
                       pause);
}

// ---- A real mod ------------------------------------------------------------------------

std::filesystem::path mods_later_dir() {
  return test::corpus_dir().parent_path() / "mods-later";
}

// The components of a real TP2 from the first one on, with their names and flags as
// the mod writes them and no actions (those need the rest of the later language).
std::string components_with_flags(const std::filesystem::path& tp2, const std::string& first) {
  std::ifstream in(tp2);
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  static const std::regex statement(
      "^(BEGIN|LABEL|SUBCOMPONENT|REQUIRE_PREDICATE|FORBID_COMPONENT|DESIGNATED)\\b");
  std::istringstream lines(all.substr(all.find(first)));
  std::string out;
  int open = 0;
  for (std::string line; std::getline(lines, line);) {
    if (open == 0 && !std::regex_search(line, statement)) continue;
    out += line + "\n";
    open += static_cast<int>(std::count(line.begin(), line.end(), '(') -
                             std::count(line.begin(), line.end(), ')'));
  }
  return out;
}

// bg2-uniqueartifacts: the core is one question of two choices, and its optional
// parts can only be installed before the core (their REQUIRE_PREDICATE names the
// core's choices by their labels), with the mod's own texts.
TEST_F(Metadata, RealUniqueArtifacts) {
  std::filesystem::path ua = mods_later_dir() / "bg2-uniqueartifacts/ua";
  if (!std::filesystem::is_directory(ua)) GTEST_SKIP() << "no " << ua;
  write_game({"KITLIST.2DA", "MEL01.CRE"});
  std::ifstream tra(ua / "tra/english/setup.tra");
  std::stringstream tra_text;
  tra_text << tra.rdbuf();
  dir.write("ua/tra/english/setup.tra", tra_text.str());
  dir.make_dir("ua/backup");
  dir.write("ua.tp2", "BACKUP ~ua/backup~\nAUTHOR ~a~\n"
                      "LANGUAGE ~English~ ~english~ ~ua/tra/english/setup.tra~\n" +
                          components_with_flags(ua / "ua.tp2", "BEGIN @1  // +1"));
  std::string menu =
      "\nThis mod has 6 distinct optional components.\nTo save time, you can choose what to do "
      "with them at a high level rather\nthan being asked about each one.\n"
      "\nWhat should be done with all components that are NOT YET installed?\n"
      "[I]nstall them, [S]kip them, [A]sk about each one? ";
  auto skipped = [](const std::string& name) { return question(name) + "\nSkipping [" + name + "]\n"; };
  RunResult r = run_setup(dir, "ua", "A\nN\nN\nN\n1\nN\nN\n");
  EXPECT_EQ(r.out,
            "[setup-ua.exe] Orvex version 139\nUsing Language [English]\n" + menu +
                "The game is [tob]\n" + skipped("Allow non-unique Amulet of Protection +1") +
                skipped("Allow non-unique Ring of Protection +2 and Cloak of Protection +2") +
                skipped("Allow non-unique Boots of Speed") +
                choice_question("Unique Artifacts - core", {"Expanded", "Strict"},
                                "[1-2] to install that one, [N]o or [Q]uit? ") +
                "\nInstalling [Expanded]\n\n\n" + skipped("Remove bonus merchants") +
                skipped("Less magical items") + success("Expanded") + pause);
  EXPECT_EQ(dir.read("Orvex.log"), log_with("~UA.TP2~ #0 #3\n"));

  r = run_setup(dir, "ua", "A\nS\nN\nN\n");
  std::string too_late = "\tThis component must be installed before Core\n";
  EXPECT_NE(r.out.find("\nSKIPPING: [Allow non-unique Amulet of Protection +1]\n" + too_late +
                       "\nSKIPPING: [Allow non-unique Ring of Protection +2 and Cloak of "
                       "Protection +2]\n" + too_late +
                       "\nSKIPPING: [Allow non-unique Boots of Speed]\n" + too_late),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace orvex::test

// Installs each whole early mod of ../shared/mods onto a stub game with every component
// answered "Y" in its first language, uninstalls it again, and checks that the game
// folder is as it was, byte for byte, but for the installed-components log, the mod's
// own folder (its backups) and the string tables (which keep the added strings).
// Prints a report per mod and component. Skips when the mods are absent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <set>

#include "support.h"
#include "support_game.h"
#include "support_mods.h"
#include "util.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

using Tree = test::GameFiles;

Tree snapshot(const std::string& dir, const std::set<std::string>& left_out) {
  return test::game_files(dir, left_out);
}

// Per component: "installed", or the error lines printed while installing it.
struct ComponentResult {
  std::string name;
  std::string outcome;
};

std::vector<ComponentResult> results_of(const std::string& console) {
  std::vector<ComponentResult> out;
  size_t at = 0;
  const std::string installing = "\nInstalling [";
  while ((at = console.find(installing, at)) != std::string::npos) {
    at += installing.size();
    const size_t end = console.find("]\n", at);
    ComponentResult r{console.substr(at, end - at), "installed"};
    const size_t next = console.find(installing, end);
    const std::string part = console.substr(end, next == std::string::npos ? std::string::npos : next - end);
    if (part.find("ERROR Installing [") != std::string::npos) {
      r.outcome = "failed:";
      size_t line = 0;
      while ((line = part.find("ERROR", line)) != std::string::npos) {
        const size_t line_end = part.find('\n', line);
        r.outcome += " " + part.substr(line, line_end - line) + ";";
        line = line_end;
      }
    }
    out.push_back(r);
  }
  return out;
}

// The stub game loads, and lists every resource that the mod reads.
TEST(RealMods, StubGamesHoldWhatTheModsRead) {
  const std::vector<test::Mod> mods = test::find_mods();
  if (mods.empty()) GTEST_SKIP() << "no mods at " << test::mods_dir();
  for (const test::Mod& mod : mods) {
    SCOPED_TRACE(mod.name);
    TempDir game;
    const test::ModReads reads = test::mod_reads(mod);
    test::write_stub_game(game.path(), reads);
    const RunResult listed = run_orvex(game, {"--game", ".", "--list-files"});
    EXPECT_EQ(listed.status, 0) << listed.out;
    for (const std::string& resource : reads.resources)
      EXPECT_THAT(upcase(listed.out), HasSubstr(resource));
    for (const auto& [dialogue, states] : reads.dialogue_states)
      EXPECT_THAT(upcase(listed.out), HasSubstr(dialogue + ".DLG"));
    std::cout << mod.name << ": " << reads.resources.size() << " resources, "
              << reads.dialogue_states.size() << " dialogues";
    for (const std::string& file : reads.unreadable) std::cout << "; not readable here: " << file;
    std::cout << "\n";
  }
}

// The mods that do not install here, and why: each is outside what this program must
// accept, or fails as the language it is written in prescribes.
const std::map<std::string, std::string> not_installed = {
    // Directions written as words ("SE") for CreateCreature's I:Face* parameter, which
    // names no IDS file in the game's ACTION.IDS: a fatal type mismatch.
    {"Bank_of_Baldurs_Gate", "Type mismatch in \"Face\" argument of [CreateCreature]"},
    // Its last COPY names a .bat helper that the copy of the mod left out.
    {"Indira_NPC", "indinpc/indiaudio.bat: No such file or directory"},
};

TEST(RealMods, InstallAndUninstallLeaveTheGameAsItWas) {
  const std::vector<test::Mod> mods = test::find_mods();
  if (mods.empty()) GTEST_SKIP() << "no mods at " << test::mods_dir();
  std::ostringstream report;
  for (const test::Mod& mod : mods) {
    SCOPED_TRACE(mod.name);
    TempDir game;
    fs::copy(mod.root, game.path(), fs::copy_options::recursive);
    const test::ModReads reads = test::mod_reads(mod);
    test::write_stub_game(game.path(), reads);
    std::set<std::string> left_out = {"ORVEX.LOG", "DIALOG.TLK", "DIALOGF.TLK"};
    for (const auto& entry : fs::directory_iterator(mod.root))
      if (entry.is_directory()) left_out.insert(upcase(entry.path().filename().string()));
    const Tree before = snapshot(game.path(), left_out);

    RunOptions install;
    install.args = {"--yes", mod.tp2};
    install.stdin_text = "0\n\n\n";
    install.timeout_seconds = 300;
    const RunResult installed = run_orvex(game, install);
    if (installed.out.find("this build cannot install it") != std::string::npos)
      GTEST_SKIP() << "this build has no installer";

    RunOptions uninstall = install;
    uninstall.args = {"--uninstall", mod.tp2};
    const RunResult removed = run_orvex(game, uninstall);

    report << "== " << mod.name << " (" << mod.tp2 << ")\n";
    for (const std::string& file : reads.unreadable) report << "   unreadable here: " << file << "\n";
    const std::vector<ComponentResult> results = results_of(installed.out);
    for (const ComponentResult& r : results) report << "   [" << r.name << "] " << r.outcome << "\n";
    auto known = not_installed.find(mod.name);
    if (known == not_installed.end()) {
      EXPECT_FALSE(results.empty()) << installed.out;
      for (const ComponentResult& r : results) EXPECT_EQ(r.outcome, "installed") << r.name;
    } else {
      EXPECT_THAT(installed.out, HasSubstr(known->second));
      for (const ComponentResult& r : results) EXPECT_NE(r.outcome, "installed") << r.name;
    }
    const Tree after = snapshot(game.path(), left_out);
    for (const auto& [path, bytes] : before) {
      auto it = after.find(path);
      if (it == after.end())
        ADD_FAILURE() << path << " is gone after uninstalling";
      else if (it->second != bytes)
        ADD_FAILURE() << path << " differs after uninstalling";
    }
    for (const auto& [path, bytes] : after)
      if (!before.count(path)) ADD_FAILURE() << path << " is left after uninstalling";
    report << "   uninstalled: " << (before == after ? "game folder as before" : "DIFFERS") << "\n";
    if (before != after) report << removed.out;
  }
  std::cout << report.str();
}

}  // namespace
}  // namespace orvex::test

// The whole early mods of ../shared/mods that use the game-table actions, installed
// onto the stub game with every component answered "Y" in the first language: the
// tables they append to are checked line by line against what their TP2 asks for,
// and uninstalling takes the tables back. Prints a report per mod. Skips when the
// mods are absent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>

#include "support.h"
#include "support_game.h"
#include "support_mods.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

// The TP2 text without its comments.
std::string without_comments(const std::string& text) {
  static const std::regex comments(R"(/\*[\s\S]*?\*/|//[^\n]*)");
  return std::regex_replace(text, comments, "");
}

// The table actions and patches a TP2 uses, by keyword, in text order.
std::vector<std::string> table_actions(const std::string& tp2) {
  static const std::regex words(
      R"(\b(APPEND_COL|APPEND|ADD_KIT|ADD_MUSIC|STRING_SET|SET_2DA_ENTRY|ADD_STORE_ITEM|PATCH_GAM|ADD_GAME_NPC)\b)");
  std::vector<std::string> found;
  for (auto m = std::sregex_iterator(tp2.begin(), tp2.end(), words); m != std::sregex_iterator();
       ++m)
    found.push_back((*m)[1]);
  return found;
}

// APPEND file text [UNLESS text]: what the TP2 asks of a table.
struct Append {
  std::string file;
  std::string text;
  std::optional<std::string> unless;
};

std::vector<Append> appends(const std::string& tp2) {
  static const std::regex append(R"(\bAPPEND\s+~([^~]*)~\s*~([^~]*)~(\s*UNLESS\s*~([^~]*)~)?)");
  std::vector<Append> found;
  for (auto m = std::sregex_iterator(tp2.begin(), tp2.end(), append); m != std::sregex_iterator();
       ++m)
    found.push_back(
        {(*m)[1], (*m)[2], (*m)[3].matched ? std::optional<std::string>((*m)[4]) : std::nullopt});
  return found;
}

// The lines of a table text, as the table actions cut them.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The game's own copy of each table, read by a one-line TP2 in a second stub game.
std::map<std::string, std::string> original_tables(const test::ModReads& reads,
                                                   const std::set<std::string>& files) {
  TempDir game;
  test::write_stub_game(game.path(), reads);
  std::string tp2 = "BACKUP ~orig~ AUTHOR ~test~ BEGIN ~originals~\n";
  for (const std::string& file : files) tp2 += "COPY_EXISTING ~" + file + "~ ~orig~\n";
  game.make_dir("orig/0");
  game.write("orig.tp2", tp2);
  RunOptions options;
  options.args = {"--yes", "orig.tp2"};
  options.stdin_text = "\n";
  run_orvex(game, options);
  std::map<std::string, std::string> tables;
  for (const std::string& file : files) tables[file] = game.read("orig/" + file);
  return tables;
}

TEST(RealModTables, AppendedTablesHoldWhatTheTp2AsksFor) {
  const std::vector<test::Mod> mods = test::find_mods();
  if (mods.empty()) GTEST_SKIP() << "no mods at " << test::mods_dir();
  std::ostringstream report;
  for (const test::Mod& mod : mods) {
    const std::string tp2 = without_comments(test::read_bytes((mod.root / mod.tp2).string()));
    const std::vector<std::string> actions = table_actions(tp2);
    if (actions.empty()) continue;
    SCOPED_TRACE(mod.name);
    report << "== " << mod.name << ":";
    for (const std::string& a : actions) report << " " << a;
    report << "\n";
    const test::ModReads reads = test::mod_reads(mod);
    if (!reads.unreadable.empty()) {
      for (const std::string& file : reads.unreadable)
        report << "   not readable here (later constructs): " << file << "\n";
      continue;
    }
    TempDir game;
    fs::copy(mod.root, game.path(), fs::copy_options::recursive);
    test::write_stub_game(game.path(), reads);
    // The helper that the copy of this mod left out, as a stand-in.
    if (mod.name == "Indira_NPC") game.write("IndiNPC/indiaudio.bat", "rem stand-in\r\n");

    const std::vector<Append> asked = appends(tp2);
    std::set<std::string> files;
    for (const Append& a : asked) files.insert(a.file);
    std::map<std::string, std::string> expected = original_tables(reads, files);
    std::map<std::string, std::vector<std::string>> expected_lines;
    for (const auto& [file, text] : expected) expected_lines[file] = lines_of(text);
    for (const Append& a : asked) {
      if (a.unless && expected[a.file].find(*a.unless) != std::string::npos) continue;
      expected_lines[a.file].push_back(a.text);
      expected[a.file] += "\r\n" + a.text;
    }

    RunOptions install;
    install.args = {"--yes", mod.tp2};
    install.stdin_text = "0\n\n\n";
    install.timeout_seconds = 300;
    const RunResult installed = run_orvex(game, install);
    EXPECT_THAT(installed.out, testing::HasSubstr("SUCCESSFULLY INSTALLED"));
    for (const auto& [file, lines] : expected_lines) {
      std::string joined;
      for (const std::string& line : lines) joined += line + "\r\n";
      const std::string written = game.read("override/" + file);
      EXPECT_EQ(written, joined) << file;
      report << "   " << file << ": " << lines.size() << " lines, "
             << (written == joined ? "as the TP2 asks" : "NOT as the TP2 asks") << "\n";
    }
    RunOptions uninstall = install;
    uninstall.args = {"--uninstall", mod.tp2};
    run_orvex(game, uninstall);
    bool restored = true;
    for (const std::string& file : files) {
      EXPECT_FALSE(game.exists("override/" + file)) << file;
      restored = restored && !game.exists("override/" + file);
    }
    report << "   uninstalled: " << (restored ? "the tables are the game's again" : "TABLES LEFT")
           << "\n";
  }
  std::cout << report.str();
}

}  // namespace
}  // namespace orvex::test

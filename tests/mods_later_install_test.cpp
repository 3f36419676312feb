// The later mods of ../shared/mods-later, installed as players install them: for each
// main TP2 (the .tp2 files at most three folders down, as bench/mods_later.sh finds
// them), the mod's folder is copied onto a stub game of the second kind with its
// expansion (every game resource the mod names literally, and the markers that make
// it Throne of Bhaal), every component is installed with --yes in the first language,
// then everything is uninstalled, and the game folder must be as it was, byte for
// byte, but for the log, the string tables and the mod's own folders.
//
// The report is one line per TP2: INSTALLED+UNINSTALLED, or the parse error of the
// main file, or the first failure (the construct or built-in function that is
// missing, as its message names it). A mod that does not install is a count of the
// report, not a failure of the test; an installed component that uninstalling does not
// take off to the same bytes is. Skips without the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "support.h"
#include "support_corpus.h"
#include "support_mods.h"
#include "util.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

fs::path mods_later_dir() { return corpus_dir().parent_path() / "mods-later"; }

// Every main TP2 of every mod, by mod and path.
std::vector<Mod> later_mods() {
  std::vector<Mod> mods;
  if (!fs::is_directory(mods_later_dir())) return mods;
  for (const auto& entry : fs::directory_iterator(mods_later_dir())) {
    if (!entry.is_directory()) continue;
    for (auto it = fs::recursive_directory_iterator(entry.path()); it != fs::recursive_directory_iterator(); ++it) {
      if (it.depth() >= 2) it.disable_recursion_pending();
      const std::string relative = fs::relative(it->path(), entry.path()).string();
      if (!it->is_regular_file() || upcase(it->path().extension().string()) != ".TP2" ||
          upcase(relative).find("BACKUP") != std::string::npos)
        continue;
      mods.push_back({entry.path().filename().string(), entry.path(), relative});
    }
  }
  std::sort(mods.begin(), mods.end(), [](const Mod& a, const Mod& b) {
    return std::tie(a.name, a.tp2) < std::tie(b.name, b.tp2);
  });
  return mods;
}

// A mod's game, made ready in the test's thread (the readers of the mod's files use
// the run-wide parsing state); the installations run in parallel.
struct Prepared {
  const Mod* mod;
  std::unique_ptr<TempDir> game;
  std::set<std::string> left_out;
  GameFiles before;
};

Prepared prepare(const Mod& mod) {
  Prepared p{&mod, std::make_unique<TempDir>(), {"ORVEX.LOG", "DIALOG.TLK", "DIALOGF.TLK"}, {}};
  fs::copy(mod.root, p.game->path(), fs::copy_options::recursive);
  ModReads reads = mod_reads(mod);
  // Throne of Bhaal: the game's kit table and Melissan.
  reads.resources.insert({"KITLIST.2DA", "MEL01.CRE"});
  write_stub_game(p.game->path(), reads);
  for (const auto& entry : fs::directory_iterator(mod.root))
    if (entry.is_directory()) p.left_out.insert(upcase(entry.path().filename().string()));
  p.before = game_files(p.game->path(), p.left_out);
  return p;
}

enum class Outcome { NotParsed, NothingInstalled, Failed, Installed };

struct Result {
  Outcome outcome = Outcome::NothingInstalled;
  std::string message;   // the parse error or the first failure
  std::string differences;  // files uninstalling did not put back
};

// The first line holding `word` at or after `from`, without its line feed.
std::string line_with(const std::string& text, const std::string& word, size_t from = 0) {
  const size_t at = text.find(word, from);
  if (at == std::string::npos) return {};
  const size_t start = word.front() == '\n' ? at + 1 : text.rfind('\n', at) + 1;
  const size_t end = text.find('\n', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The first failure of an installation: the message of the component that failed
// first ("ERROR: ..." after its roll-back), and where a file it read did not parse.
std::string first_failure(const std::string& out) {
  const size_t failed = out.find("ERROR Installing [");
  std::string message = line_with(out, "\nERROR: ", failed);
  if (message.empty()) message = line_with(out, "ERROR Installing [");
  // The report of a file that did not parse is printed before the component's name.
  const size_t parse = out.rfind("PARSE ERROR", failed);
  const size_t previous = out.rfind("SUCCESSFULLY INSTALLED [", failed);
  if (parse != std::string::npos && (previous == std::string::npos || parse > previous)) {
    message += " (" + line_with(out, "PARSE ERROR", parse) + ")";
    const std::string near = line_with(out, "Near Text:", parse);
    if (!near.empty()) message += " [" + near + "]";
  }
  return message;
}

Result install_and_uninstall(const Prepared& p) {
  Result r;
  RunOptions install;
  install.args = {"--yes", p.mod->tp2};
  install.stdin_text = "0\n\n\n";
  install.timeout_seconds = 120;
  const RunResult installed = run_orvex(*p.game, install);
  if (installed.out.find("problem parsing TP file [") != std::string::npos) {
    r.outcome = Outcome::NotParsed;
    r.message = line_with(installed.out, "PARSE ERROR");
    if (r.message.empty()) r.message = line_with(installed.out, "problem parsing TP file [");
    return r;
  }
  const bool any = installed.out.find("SUCCESSFULLY INSTALLED [") != std::string::npos;
  const bool failed = installed.out.find("ERROR Installing [") != std::string::npos;
  if (failed) {
    r.outcome = Outcome::Failed;
    r.message = first_failure(installed.out);
  } else if (!any) {
    r.message = installed.status == 128 + 9 ? "timed out" : line_with(installed.out, "ERROR");
    if (r.message.empty()) r.message = line_with(installed.out, "SKIPPING");
  } else {
    r.outcome = Outcome::Installed;
  }
  RunOptions uninstall = install;
  uninstall.args = {"--uninstall", p.mod->tp2};
  const RunResult removed = run_orvex(*p.game, uninstall);
  const GameFiles after = game_files(p.game->path(), p.left_out);
  for (const auto& [path, bytes] : p.before) {
    auto it = after.find(path);
    if (it == after.end()) r.differences += " " + path + " is gone;";
    else if (it->second != bytes) r.differences += " " + path + " differs;";
  }
  for (const auto& [path, bytes] : after)
    if (!p.before.count(path)) r.differences += " " + path + " is left;";
  if (!r.differences.empty()) r.differences += "\n" + removed.out;
  return r;
}

TEST(ModsLater, InstallEveryComponentAndUninstallToTheSameBytes) {
  const std::vector<Mod> mods = later_mods();
  if (mods.empty()) GTEST_SKIP() << "no mods at " << mods_later_dir();
  std::vector<Prepared> games;
  for (const Mod& mod : mods) games.push_back(prepare(mod));

  std::vector<Result> results(games.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < std::max(2u, std::thread::hardware_concurrency() / 4); ++w)
    workers.emplace_back([&] {
      for (size_t k; (k = next++) < games.size();) results[k] = install_and_uninstall(games[k]);
    });
  for (std::thread& t : workers) t.join();

  std::ostringstream report;
  size_t parsed = 0, installed = 0, same = 0;
  for (size_t k = 0; k < games.size(); ++k) {
    const Result& r = results[k];
    const std::string name = mods[k].name + "/" + mods[k].tp2;
    switch (r.outcome) {
      case Outcome::NotParsed: report << name << ": NOT PARSED " << r.message << "\n"; continue;
      case Outcome::NothingInstalled: report << name << ": NOTHING INSTALLED " << r.message; break;
      case Outcome::Failed: report << name << ": FAILED " << r.message; break;
      case Outcome::Installed: report << name << ": INSTALLED"; break;
    }
    ++parsed;
    if (r.outcome == Outcome::Installed) ++installed;
    if (r.differences.empty()) {
      if (r.outcome == Outcome::Installed) ++same, report << "+UNINSTALLED";
    } else {
      report << " (uninstalling left the game DIFFERENT)";
      ADD_FAILURE() << name << " does not uninstall to the same bytes:" << r.differences;
    }
    report << "\n";
  }
  report << "mods-later install: " << parsed << " of " << games.size() << " main TP2 files parse; "
         << installed << " install every component; " << same
         << " of those uninstall to the same bytes\n";
  std::cout << report.str();
}

}  // namespace
}  // namespace orvex::test

// Cutting the power at every sync point of an install, an uninstall under newer
// components and a re-install under them: the power-cut shim leaves the game folder
// as a disk that keeps only synced writes would (a file whose bytes were not synced
// comes back empty, a name whose folder was not synced is lost), or one that also
// kept every name but not the bytes (a renamed file that comes back empty); the next
// run
// must put it, byte for byte, in one of the states that runs which lost no power
// leave: every component that the log lists fully installed, nothing of one it does
// not list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support.h"
#include "support_install.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

RunResult run_a(const TempDir& dir, const std::string& answers,
                const std::map<std::string, std::string>& extra_env = {}) {
  RunOptions options;
  options.args = {"--tlkout", "dialog.tlk", "a.tp2"};
  options.stdin_text = answers;
  for (const auto& [name, value] : extra_env) options.env[name] = value;
  return run_orvex(dir, options);
}

// What the disk keeps of the writes that were not synced.
enum class Kept { Nothing, Names };

// The shim, armed to cut the power just before sync call `at` (0: count them).
std::map<std::string, std::string> power_cut_environment(long at, Kept kept,
                                                         const std::string& count_file = "") {
  std::map<std::string, std::string> env{{"LD_PRELOAD", ORVEX_POWER_CUT_SHIM},
                                         {"ORVEX_POWER_CUT_AT", std::to_string(at)},
                                         {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  if (kept == Kept::Names) env["ORVEX_POWER_CUT_KEEPS"] = "names";
  if (!count_file.empty()) env["ORVEX_POWER_CUT_COUNT"] = count_file;
  return env;
}

void copy_folder(const TempDir& from, const TempDir& to) {
  fs::copy(from.path(), to.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

using StatesByLog = std::map<std::string, FolderFiles>;

struct CutResult {
  long at = 0;
  Kept kept = Kept::Nothing;
  int cut_status = 0;
  int recovering_status = 0;
  std::string difference;
  std::string recovering_output;
};

// Cuts the power at sync call `at` in a copy of the start folder (past the last one:
// just after the run), lets the next run recover, and compares the folder with the
// state its log names.
CutResult cut_and_recover(const TempDir& start, const std::string& answers, long at, Kept kept,
                          const StatesByLog& states) {
  TempDir dir;
  copy_folder(start, dir);
  CutResult result;
  result.at = at;
  result.kept = kept;
  result.cut_status = run_a(dir, answers, power_cut_environment(at, kept)).status;
  RunResult recovering = run_a(dir, "");
  result.recovering_status = recovering.status;
  result.recovering_output = recovering.out;
  FolderFiles after = folder_files(dir.path());
  auto state = states.find(after.count("Orvex.log") ? after.at("Orvex.log") : "");
  result.difference = state == states.end()
                          ? "no run that lost no power leaves the log\n" +
                                (after.count("Orvex.log") ? after.at("Orvex.log") : "(none)")
                          : folder_difference(state->second, after);
  return result;
}

long count_syncs(const TempDir& start, const std::string& answers) {
  TempDir counting;
  copy_folder(start, counting);
  TempDir outside;
  std::string count_file = outside.file("count");
  EXPECT_EQ(run_a(counting, answers, power_cut_environment(0, Kept::Nothing, count_file)).status,
            0);
  return std::stol(outside.read("count"));
}

// Every sync point of the run from the start folder, and the moment after it.
void sweep(const TempDir& start, const std::string& answers, const StatesByLog& states) {
  long syncs = count_syncs(start, answers);
  ASSERT_GT(syncs, 0);
  unsigned parallel = std::max(2u, std::thread::hardware_concurrency() / 2);
  for (Kept kept : {Kept::Nothing, Kept::Names}) {
    for (long first = 1; first <= syncs + 1; first += parallel) {
      std::vector<std::future<CutResult>> running;
      for (long at = first; at < first + static_cast<long>(parallel) && at <= syncs + 1; ++at)
        running.push_back(std::async(std::launch::async, cut_and_recover, std::cref(start),
                                     answers, at, kept, std::cref(states)));
      for (auto& run : running) {
        CutResult r = run.get();
        std::string where = "power cut at sync " + std::to_string(r.at) + " of " +
                            std::to_string(syncs) +
                            (r.kept == Kept::Names ? ", names kept" : "") + "\n";
        EXPECT_EQ(r.cut_status, r.at > syncs ? 0 : 128 + 9) << where;
        EXPECT_EQ(r.recovering_status, 0) << where << r.recovering_output;
        EXPECT_EQ(r.difference, "") << where << r.recovering_output;
      }
    }
  }
}

class PowerCut : public testing::Test {
 protected:
  void SetUp() override {
    write_install_game(start);
    write_mod_a(start);
    write_mod_b(start, false);
  }

  FolderFiles state_after(const std::vector<std::pair<std::string, std::string>>& runs) {
    TempDir dir;
    copy_folder(start, dir);
    for (const auto& [tp2, answers] : runs) {
      RunOptions options;
      options.args = {"--tlkout", "dialog.tlk", tp2};
      options.stdin_text = answers;
      EXPECT_EQ(run_orvex(dir, options).status, 0) << tp2 << " " << answers;
    }
    EXPECT_EQ(run_a(dir, "").status, 0);
    return folder_files(dir.path());
  }

  void add_state(StatesByLog& states,
                 const std::vector<std::pair<std::string, std::string>>& runs) {
    FolderFiles files = state_after(runs);
    ASSERT_TRUE(files.count("Orvex.log"));
    states[files.at("Orvex.log")] = files;
  }

  // A0, B0 and A1 installed, in that order.
  void install_chain() {
    for (const auto& [tp2, answers] : chain) {
      RunOptions options;
      options.args = {"--tlkout", "dialog.tlk", tp2};
      options.stdin_text = answers;
      ASSERT_EQ(run_orvex(start, options).status, 0);
    }
  }

  const std::vector<std::pair<std::string, std::string>> chain = {
      {"a.tp2", "Y\nN\nN\n"}, {"b.tp2", "Y\n"}, {"a.tp2", "N\nY\nN\n"}};
  TempDir start;
};

TEST_F(PowerCut, InstallingTwoComponents) {
  StatesByLog states;
  add_state(states, {});
  add_state(states, {{"a.tp2", "Y\nN\nN\n"}});
  add_state(states, {{"a.tp2", "Y\nY\nN\n"}});
  sweep(start, "Y\nY\nN\n", states);
}

TEST_F(PowerCut, UninstallingUnderNewerComponents) {
  install_chain();
  StatesByLog states;
  add_state(states, {});
  add_state(states, {{"a.tp2", "U\nN\nN\n"}});
  sweep(start, "U\nN\nN\n", states);
}

TEST_F(PowerCut, ReinstallingUnderNewerComponents) {
  install_chain();
  StatesByLog states;
  add_state(states, {});
  add_state(states, {{"a.tp2", "U\nN\nN\n"}});
  add_state(states, {{"a.tp2", "R\nN\nN\n"}});
  sweep(start, "R\nN\nN\n", states);
}

}  // namespace
}  // namespace orvex::test

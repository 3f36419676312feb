// Killing the installer at every file-system write of an install, an uninstall under
// newer components and a re-install under them, and checking that the next run puts
// the game folder, byte for byte, in one of the states that runs which were not
// killed leave: every component that the log lists fully installed, nothing of one
// it does not list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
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

// Runs the installer on a.tp2 (plain mode, the game's table as output) with answers.
RunResult run_a(const TempDir& dir, const std::string& answers,
                const std::map<std::string, std::string>& extra_env = {}) {
  RunOptions options;
  options.args = {"--tlkout", "dialog.tlk", "a.tp2"};
  options.stdin_text = answers;
  for (const auto& [name, value] : extra_env) options.env[name] = value;
  return run_orvex(dir, options);
}

// The shim, armed to kill the run just before its write number `at` (0: count).
std::map<std::string, std::string> kill_environment(long at, const std::string& count_file = "") {
  std::map<std::string, std::string> env{{"LD_PRELOAD", ORVEX_KILL_SHIM},
                                         {"ORVEX_KILL_AT", std::to_string(at)},
                                         {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  if (!count_file.empty()) env["ORVEX_KILL_COUNT"] = count_file;
  return env;
}

void copy_folder(const TempDir& from, const TempDir& to) {
  fs::copy(from.path(), to.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// A folder after a run in it, with the run that finds nothing to do (all questions
// end at the end of the input) that every checked state ends with.
FolderFiles settled_folder(const TempDir& dir) {
  EXPECT_EQ(run_a(dir, "").status, 0);
  return folder_files(dir.path());
}

// The game folders that runs which are not killed leave, by their log.
using StatesByLog = std::map<std::string, FolderFiles>;

void add_state(StatesByLog& states, const FolderFiles& files) {
  ASSERT_TRUE(files.count("Orvex.log"));
  states[files.at("Orvex.log")] = files;
}

struct SweepResult {
  long at = 0;
  int killed_status = 0;
  int recovering_status = 0;
  std::string difference;
  std::string recovering_output;
};

// Kills the run at write `at` in a copy of the start folder, lets the next run
// recover, and compares the folder with the state its log names.
SweepResult kill_and_recover(const TempDir& start, const std::string& answers, long at,
                             const StatesByLog& states) {
  TempDir dir;
  copy_folder(start, dir);
  SweepResult result;
  result.at = at;
  result.killed_status = run_a(dir, answers, kill_environment(at)).status;
  RunResult recovering = run_a(dir, "");
  result.recovering_status = recovering.status;
  result.recovering_output = recovering.out;
  FolderFiles after = folder_files(dir.path());
  auto state = states.find(after.count("Orvex.log") ? after.at("Orvex.log") : "");
  result.difference = state == states.end()
                          ? "no run that is not killed leaves the log\n" +
                                (after.count("Orvex.log") ? after.at("Orvex.log") : "(none)")
                          : folder_difference(state->second, after);
  return result;
}

// The number of writes of the run from the start folder.
long count_writes(const TempDir& start, const std::string& answers) {
  TempDir counting;
  copy_folder(start, counting);
  TempDir outside;
  std::string count_file = outside.file("count");
  EXPECT_EQ(run_a(counting, answers, kill_environment(0, count_file)).status, 0);
  return std::stol(outside.read("count"));
}

// Every write of the run from the start folder, a few at a time.
void sweep(const TempDir& start, const std::string& answers, const StatesByLog& states) {
  long writes = count_writes(start, answers);
  ASSERT_GT(writes, 0);
  unsigned parallel = std::max(2u, std::thread::hardware_concurrency());
  for (long first = 1; first <= writes; first += parallel) {
    std::vector<std::future<SweepResult>> running;
    for (long at = first; at < first + static_cast<long>(parallel) && at <= writes; ++at)
      running.push_back(std::async(std::launch::async, kill_and_recover, std::cref(start), answers,
                                   at, std::cref(states)));
    for (auto& run : running) {
      SweepResult r = run.get();
      EXPECT_EQ(r.killed_status, 128 + 9) << "write " << r.at << " of " << writes;
      EXPECT_EQ(r.recovering_status, 0) << "write " << r.at << "\n" << r.recovering_output;
      EXPECT_EQ(r.difference, "") << "killed at write " << r.at << " of " << writes << "\n"
                                  << r.recovering_output;
    }
  }
}

class KillSweep : public testing::Test {
 protected:
  void SetUp() override {
    write_install_game(start);
    write_mod_a(start);
    write_mod_b(start, false);
  }

  // The state after these runs, each with its answers, in a copy of the start folder.
  FolderFiles state_after(const std::vector<std::pair<std::string, std::string>>& runs) {
    TempDir dir;
    copy_folder(start, dir);
    for (const auto& [tp2, answers] : runs) {
      RunOptions options;
      options.args = {"--tlkout", "dialog.tlk", tp2};
      options.stdin_text = answers;
      EXPECT_EQ(run_orvex(dir, options).status, 0) << tp2 << " " << answers;
    }
    return settled_folder(dir);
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

// A Ctrl-C at every write of an installation of two components: the run ends with
// 130 and one line, the component under way taken back, the log and the string
// tables saved; the folder is, without another run, the one its log names.
TEST_F(KillSweep, ASignalTakesTheComponentUnderWayBack) {
  StatesByLog states;
  add_state(states, state_after({}));
  add_state(states, state_after({{"a.tp2", "Y\nN\nN\n"}}));
  add_state(states, state_after({{"a.tp2", "Y\nY\nN\n"}}));
  long writes = count_writes(start, "Y\nY\nN\n");
  for (long at = 1; at <= writes; ++at) {
    TempDir dir;
    copy_folder(start, dir);
    std::map<std::string, std::string> env = kill_environment(at);
    env["ORVEX_KILL_SIGNAL"] = std::to_string(at == writes ? SIGTERM : SIGINT);
    RunResult r = run_a(dir, "Y\nY\nN\n", env);
    EXPECT_EQ(r.status, at == writes ? 143 : 130) << at << "\n" << r.out;
    std::string line = at == writes ? "\nStopped by SIGTERM: " : "\nStopped by SIGINT: ";
    size_t first = r.out.find(line);
    EXPECT_TRUE(first != std::string::npos && r.out.find(line, first + 1) == std::string::npos)
        << at << "\n" << r.out;
    EXPECT_THAT(r.out, testing::Not(testing::HasSubstr("ERROR"))) << at << "\n" << r.out;
    FolderFiles after = folder_files(dir.path());
    auto state = states.find(after["Orvex.log"]);
    ASSERT_NE(state, states.end()) << at << "\n" << r.out;
    EXPECT_EQ(folder_difference(state->second, after), "") << at << "\n" << r.out;
  }
}

TEST_F(KillSweep, InstallingTwoComponents) {
  StatesByLog states;
  add_state(states, state_after({}));
  add_state(states, state_after({{"a.tp2", "Y\nN\nN\n"}}));
  add_state(states, state_after({{"a.tp2", "Y\nY\nN\n"}}));
  sweep(start, "Y\nY\nN\n", states);
}

TEST_F(KillSweep, UninstallingUnderNewerComponents) {
  install_chain();
  StatesByLog states;
  add_state(states, state_after({}));
  add_state(states, state_after({{"a.tp2", "U\nN\nN\n"}}));
  sweep(start, "U\nN\nN\n", states);
}

TEST_F(KillSweep, ReinstallingUnderNewerComponents) {
  install_chain();
  StatesByLog states;
  add_state(states, state_after({}));
  add_state(states, state_after({{"a.tp2", "U\nN\nN\n"}}));
  add_state(states, state_after({{"a.tp2", "R\nN\nN\n"}}));
  sweep(start, "R\nN\nN\n", states);
}

TEST_F(KillSweep, ARecoveryThatIsStoppedIsFinishedByTheNextRun) {
  install_chain();
  StatesByLog states;
  add_state(states, state_after({}));
  add_state(states, state_after({{"a.tp2", "U\nN\nN\n"}}));
  long writes = count_writes(start, "U\nN\nN\n");
  // Stopped while a newer component is taken off, while the target is, and while a
  // newer one is put back; each time the recovering run is stopped at every write.
  for (long at : {writes / 6, writes / 3, 2 * writes / 3}) {
    TempDir stopped;
    copy_folder(start, stopped);
    ASSERT_EQ(run_a(stopped, "U\nN\nN\n", kill_environment(at)).status, 128 + 9);
    ASSERT_TRUE(stopped.exists("Orvex.journal")) << at;
    sweep(stopped, "", states);
  }
}

// Stopped in the re-install pass (the newer components being put back), and the
// recovery stopped again at every write: every component installed before the
// command is installed after it, and the folder is the one the log names.
TEST_F(KillSweep, AStoppedReinstallPassPutsEveryComponentBack) {
  install_chain();
  StatesByLog states;
  add_state(states, state_after({}));
  add_state(states, state_after({{"a.tp2", "U\nN\nN\n"}}));
  add_state(states, state_after({{"a.tp2", "R\nN\nN\n"}}));
  long writes = count_writes(start, "R\nN\nN\n");
  for (long at : {3 * writes / 4, 7 * writes / 8, writes - 2}) {
    TempDir stopped;
    copy_folder(start, stopped);
    ASSERT_EQ(run_a(stopped, "R\nN\nN\n", kill_environment(at)).status, 128 + 9);
    sweep(stopped, "", states);
  }
}

// A mod of the later language whose one component deletes, moves, creates and appends
// to files, takes a resource out of the index and builds an archive: killed at every
// write of its install and of its uninstall, the next run leaves the folder its log
// names.
class FileActionsKillSweep : public testing::Test {
 protected:
  void SetUp() override {
    write_install_game(start);
    start.write("override/Old.itm", "a game file to delete");
    start.write("override/moved.itm", "a game file to move");
    start.write("override/gone/a.txt", "a folder to delete");
    start.write("notes.txt", "first\n");
    start.write("a/biff/NEW1.ITM", "ITM V1  new");
    start.write("a.tp2",
                "BACKUP ~a/backup~ AUTHOR ~me~\n"
                "BEGIN ~Files~\n"
                "DELETE ~OVERRIDE\\old.itm~ ~override/gone~\n"
                "MOVE ~override/moved.itm~ ~override/renamed.itm~\n"
                "CREATE spl ~newspl~ WRITE_LONG 0x34 7\n"
                "APPEND_OUTER ~notes.txt~ ~second~\n"
                "DISABLE_FROM_KEY ~gender.ids~\n"
                "MAKE_BIFF ~ab~ BEGIN ~a/biff~ ~^.*\\.itm$~ END\n"
                "COPY_EXISTING ~new1.itm~ ~override/frombiff.itm~\n");
    start.make_dir("a/backup");
  }
  FolderFiles state_after(const std::string& answers) {
    TempDir dir;
    copy_folder(start, dir);
    if (!answers.empty()) {
      EXPECT_EQ(run_a(dir, answers).status, 0) << answers;
    }
    return settled_folder(dir);
  }

  TempDir start;
};

TEST_F(FileActionsKillSweep, Installing) {
  StatesByLog states;
  add_state(states, state_after(""));
  add_state(states, state_after("Y\n"));
  sweep(start, "Y\n", states);
}

TEST_F(FileActionsKillSweep, Uninstalling) {
  ASSERT_EQ(run_a(start, "Y\n").status, 0);
  StatesByLog states;
  add_state(states, state_after(""));
  add_state(states, state_after("U\n"));
  sweep(start, "U\n", states);
}

}  // namespace
}  // namespace orvex::test

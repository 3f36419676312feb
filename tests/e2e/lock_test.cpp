// One run at a time in a game folder: a run that may write into it holds a lock on the
// folder itself for its whole length, a second one waits a little and is refused, and
// two runs started together end as if one had run after the other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "arch.h"
#include "support.h"
#include "support_install.h"

namespace orvex::test {
namespace {

using testing::HasSubstr;

constexpr const char* refusal =
    "ERROR: another run of Orvex is working on this game folder; try again when it has ended\n";

RunResult install(const TempDir& dir, const std::string& tp2, const std::string& answers) {
  RunOptions options;
  options.args = {"--tlkout", "dialog.tlk", tp2};
  options.stdin_text = answers;
  return run_orvex(dir, options);
}

class FolderLock : public testing::Test {
 protected:
  void SetUp() override {
    write_install_game(dir);
    write_mod_a(dir);
    write_mod_b(dir, false);
  }
  TempDir dir;
};

TEST_F(FolderLock, ARunOnALockedFolderIsRefusedAndChangesNothing) {
  FolderFiles before = folder_files(dir.path());
  std::optional<arch::FolderLock> held =
      arch::FolderLock::take(dir.path(), std::chrono::milliseconds(0));
  ASSERT_TRUE(held);
  for (int trial = 0; trial < 3; ++trial) {
    RunResult r = install(dir, "a.tp2", "Y\nN\nN\n");
    EXPECT_EQ(r.status, 1) << trial;
    EXPECT_THAT(r.out, HasSubstr(refusal)) << trial;
  }
  RunResult setup = run_setup(dir, "a", "Y\nN\nN\n");
  EXPECT_EQ(setup.status, 1);
  EXPECT_THAT(setup.out, HasSubstr(refusal));
  // A journal left by a stopped run belongs to whoever holds the folder: a run that
  // only reads leaves it alone.
  dir.write("Orvex.journal", "Orvex journal 1\n");
  before["Orvex.journal"] = "Orvex journal 1\n";
  EXPECT_EQ(run_orvex(dir, {"--list-biffs"}).status, 1);
  EXPECT_EQ(folder_difference(before, folder_files(dir.path())), "");
}

TEST_F(FolderLock, ReadingRunsTakeNoLock) {
  std::optional<arch::FolderLock> held =
      arch::FolderLock::take(dir.path(), std::chrono::milliseconds(0));
  RunResult r = run_orvex(dir, {"--list-biffs"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, testing::Not(HasSubstr(refusal)));
}

TEST_F(FolderLock, TwoRunsStartedTogetherEndAsIfOneRanAfterTheOther) {
  FolderFiles start = folder_files(dir.path());
  for (int trial = 0; trial < 4; ++trial) {
    auto a = std::async(std::launch::async, [&] { return install(dir, "a.tp2", "Y\nN\nN\n"); });
    auto b = std::async(std::launch::async, [&] { return install(dir, "b.tp2", "Y\n"); });
    // Each run installs its component, or (on a slow machine) is refused.
    std::string log;
    for (auto [run, entry] : {std::pair{&a, "~A.TP2~ #0 #0\n"}, std::pair{&b, "~B.TP2~ #0 #0\n"}}) {
      RunResult r = run->get();
      bool refused = r.status == 1 && r.out.find(refusal) != std::string::npos;
      EXPECT_TRUE(r.status == 0 || refused) << r.out;
      if (!refused) log += entry;
    }
    std::string reversed = log.size() > 14 ? log.substr(14) + log.substr(0, 14) : log;
    EXPECT_THAT(dir.read("Orvex.log"), testing::AnyOf(log_with(log), log_with(reversed))) << trial;
    if (log.find("B.TP2") != std::string::npos) {
      EXPECT_EQ(install(dir, "b.tp2", "U\n").status, 0);
    }
    if (log.find("A.TP2") != std::string::npos) {
      EXPECT_EQ(install(dir, "a.tp2", "U\nN\nN\n").status, 0);
    }
    // The strings the components added stay in the table.
    FolderFiles after = folder_files(dir.path());
    FolderFiles expected = start;
    for (const char* changed : {"Orvex.log", "dialog.tlk"}) {
      after.erase(changed);
      expected.erase(changed);
    }
    EXPECT_EQ(folder_difference(expected, after), "") << trial;
  }
}

}  // namespace
}  // namespace orvex::test

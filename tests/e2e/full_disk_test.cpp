// Installing on a disk that fills up: the game folder on a small memory file system of
// every size from too small for anything to large enough, an installation of two
// components into it. Each run either installs or stops with status 1 and a message
// naming the file and the system's reason, and what it leaves is a state that the log
// tells: the components it lists fully installed, nothing of any other. Needs the
// right to mount (skipped without it).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <map>
#include <string>

#include "support.h"
#include "support_install.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// A memory file system of `bytes` mounted on a fresh folder while the object lives.
class SmallDisk {
 public:
  explicit SmallDisk(size_t bytes) {
    std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    if (mounted_) ::umount(dir_.path().c_str());
  }
  bool mounted() const { return mounted_; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

// Mod A's run, with the answers or (`every`) installing every component; a failed one
// is then skipped.
RunResult run_a(const TempDir& dir, const std::string& answers, bool every = false) {
  RunOptions options;
  options.args = {"--tlkout", "dialog.tlk", "a.tp2"};
  if (every) options.args.insert(options.args.begin(), "--yes");
  options.stdin_text = answers;
  return run_orvex(dir, options);
}

// The folders that runs with room leave, by their log, each after a run that finds
// nothing to do.
std::map<std::string, FolderFiles> states_by_log(const TempDir& start) {
  std::map<std::string, FolderFiles> states;
  for (const char* answers :
       {"N\nN\nN\n", "Y\nN\nN\n", "N\nY\nN\n", "N\nN\nY\n", "Y\nY\nN\n", "Y\nN\nY\n",
        "N\nY\nY\n", "Y\nY\nY\n"}) {
    TempDir dir;
    fs::copy(start.path(), dir.path(), fs::copy_options::recursive);
    EXPECT_EQ(run_a(dir, answers).status, 0);
    EXPECT_EQ(run_a(dir, "").status, 0);
    FolderFiles files = folder_files(dir.path());
    states[files["Orvex.log"]] = files;
  }
  return states;
}

// The room the folder's files take on the memory file system (whole pages).
size_t room_taken(const TempDir& dir) {
  size_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    if (e.is_regular_file()) bytes += (e.file_size() + 4095) / 4096 * 4096;
  return bytes;
}

TEST(FullDisk, EveryRunInstallsOrStopsWithTheReasonAndTheLogTellsTheFolder) {
  TempDir start;
  write_install_game(start);
  write_mod_a(start);
  if (!SmallDisk(1 << 20).mounted()) GTEST_SKIP() << "no right to mount a file system";
  std::map<std::string, FolderFiles> states = states_by_log(start);
  int installed = 0;
  int stopped = 0;
  size_t game_kib = room_taken(start) / 1024;
  for (size_t kib = game_kib + 4; kib <= game_kib + 640; kib += 8) {
    SmallDisk disk(kib * 1024);
    ASSERT_TRUE(disk.mounted());
    fs::copy(start.path(), disk.dir().path(), fs::copy_options::recursive);
    RunResult r = run_a(disk.dir(), "", true);
    if (r.status == 0) {
      ++installed;
    } else {
      ++stopped;
      EXPECT_EQ(r.status, 1) << kib;
      EXPECT_THAT(r.out, HasSubstr(": No space left on device")) << kib << "\n" << r.out;
    }
    // With room again, the next run finishes what the journal holds (the strings of
    // the string table); the folder is then the one its log names.
    TempDir after;
    fs::copy(disk.dir().path(), after.path(), fs::copy_options::recursive);
    EXPECT_EQ(run_a(after, "").status, 0) << kib;
    FolderFiles files = folder_files(after.path());
    auto state = states.find(files["Orvex.log"]);
    ASSERT_NE(state, states.end()) << kib << "\n" << files["Orvex.log"];
    EXPECT_EQ(folder_difference(state->second, files), "") << kib << "\n" << r.out;
  }
  EXPECT_GT(installed, 0);
  EXPECT_GT(stopped, 0);
}

}  // namespace
}  // namespace orvex::test

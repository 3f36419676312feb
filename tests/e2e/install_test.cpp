// Installing Orvex as a Linux command: `make install` and `make uninstall` into a
// temporary tree, the manual page, and `orvex --version`.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "arch.h"
#include "support.h"
#include "util_version.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The tests' fixtures lie in tests/data of the sources.
fs::path source_dir() { return fs::path(ORVEX_TEST_DATA).parent_path().parent_path(); }

fs::path build_dir() { return fs::path(orvex_binary()).parent_path(); }

std::string quoted(const std::string& word) { return "'" + word + "'"; }

// Runs make in the sources with the given variables and target; its output goes to
// make.log in dir. A make that runs the tests passes its job server on: not to this one.
int run_make(const TempDir& dir, const std::string& target, const std::string& variables) {
  std::string command = "env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C " +
                        quoted(source_dir()) + " BUILD=" + quoted(build_dir()) + " " + variables +
                        " " + target + " >" + quoted(dir.file("make.log")) + " 2>&1";
  return arch::run_shell_command(command);
}

TEST(Install, VersionPrintsTheBannerAndEndsWithStatusZero) {
  TempDir dir;
  RunResult r = run_orvex(dir, {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[" + orvex_binary() + "] Orvex version 139\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.list(), std::vector<std::string>{});
}

TEST(Install, InstallPutsTheStrippedProgramAndItsManualPageUnderPrefixAndUninstallTakesThemAway) {
  struct Case {
    std::string variables;
    std::string prefix;
  };
  for (const Case& c : {Case{"", "usr/local"}, Case{"PREFIX=/opt/orvex", "opt/orvex"}}) {
    SCOPED_TRACE(c.prefix);
    TempDir dir;
    std::string destdir = "DESTDIR=" + quoted(dir.file("root"));
    ASSERT_EQ(run_make(dir, "install", destdir + " " + c.variables), 0) << dir.read("make.log");
    std::string program = "root/" + c.prefix + "/bin/orvex";
    std::string manual = "root/" + c.prefix + "/share/man/man1/orvex.1";
    // The built program without its symbols and debugging information.
    std::string installed = dir.read(program);
    EXPECT_EQ(installed.find(".symtab"), std::string::npos);
    EXPECT_LE(installed.size(), read_file(orvex_binary()).size());
    EXPECT_EQ(orvex_build_version(installed), 139);
    EXPECT_EQ(fs::status(dir.file(program)).permissions(), fs::perms(0755));
    EXPECT_EQ(dir.read(manual), read_file(source_dir() / "orvex.1"));
    EXPECT_EQ(fs::status(dir.file(manual)).permissions(), fs::perms(0644));

    RunOptions options;
    options.program_file = program;
    options.args = {"--version"};
    RunResult r = run_orvex(dir, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[" + program + "] Orvex version 139\n");

    ASSERT_EQ(run_make(dir, "uninstall", destdir + " " + c.variables), 0) << dir.read("make.log");
    EXPECT_FALSE(dir.exists(program));
    EXPECT_FALSE(dir.exists(manual));
    EXPECT_EQ(dir.list("root/" + c.prefix + "/bin"), std::vector<std::string>{});
  }
}

// The page reads without a warning from the formatter that man uses.
TEST(Install, ManualPageFormatsWithoutWarnings) {
  if (arch::run_shell_command("command -v groff >/dev/null") != 0)
    GTEST_SKIP() << "groff is not installed";
  TempDir dir;
  std::string command = "groff -man -ww -z " + quoted(source_dir() / "orvex.1") + " 2>" +
                        quoted(dir.file("warnings"));
  EXPECT_EQ(arch::run_shell_command(command), 0);
  EXPECT_EQ(dir.read("warnings"), "");
}

}  // namespace
}  // namespace orvex::test

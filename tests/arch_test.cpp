/*
 * Checks the platform layer against the real file system, processes and environment: path lookup
 * that ignores case, folder locks, globbing, child processes, mapped files and file replacement.
 * Most tests build a small tree in a TempDir, call one service and compare the result with what is
 * on disk. The lookup tests share the process-wide listing cache, so those that depend on its
 * state call reset_listing_cache first and then look up, change the folder and look up again, in
 * that order. Tests that alter other process state, namely the working directory, environment
 * variables or the SIGPIPE handler, put it back so that later tests are not affected.
 */
#include "arch.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "support.h"
#include "util.h"
#include "util_files.h"

namespace orvex::arch {
namespace {

using test::TempDir;

TEST(Paths, NativeFormUsesSlashes) {
  EXPECT_EQ(to_native_path("override\\x.itm"), "override/x.itm");
  EXPECT_EQ(to_native_path("override/x.itm"), "override/x.itm");
  EXPECT_EQ(to_native_path("plain"), "plain");
}

TEST(Paths, ViewCommandOpensWithTheDesktop) {
  EXPECT_EQ(native_view_command("view readme.txt"), "xdg-open readme.txt");
  EXPECT_EQ(native_view_command("VIEW x"), "xdg-open x");
  // The word has to stand at the very start: "review x" merely contains it and stays unchanged,
  // and "vie" is shorter than the word, so a comparison must not run past its end.
  EXPECT_EQ(native_view_command("review x"), "review x");
  EXPECT_EQ(native_view_command("vie"), "vie");
}

TEST(Paths, ResolveFindsMixedCaseAndKeepsTheExactSpelling) {
  TempDir dir;
  // Two folders differing only in case stand side by side, so this needs a case-sensitive file
  // system. Both hold a match for either spelling, and the exact one has to win.
  dir.write("Data/AREA000A.BIF", "x");
  dir.write("data/area000a.bif", "y");
  dir.write("Override/Sub/File.Txt", "z");
  EXPECT_EQ(resolve_path(dir.file("data/area000a.bif")), dir.file("data/area000a.bif"));
  EXPECT_EQ(resolve_path(dir.file("Data/AREA000A.BIF")), dir.file("Data/AREA000A.BIF"));
  EXPECT_EQ(resolve_path(dir.file("OVERRIDE\\sub\\file.txt")), dir.file("Override/Sub/File.Txt"));
  // A new file keeps its own name inside the existing folders.
  EXPECT_EQ(resolve_path(dir.file("override/NEW.ITM")), dir.file("Override/NEW.ITM"));
  // With no folder to match at the first step, the rest of the path comes back as it was given.
  EXPECT_EQ(resolve_path(dir.file("none/x/y")), dir.file("none/x/y"));
}

// Sets a directory's modification time into the past, as for a game folder that
// has stood untouched.
void age(const std::string& dir) {
  // Sets access and modification time to one fixed second in 2001, so any later change to the
  // folder gives it a clearly different time. A failing assertion here ends this helper but not
  // the test that called it.
  timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

TEST(Paths, KeptListingsSeeFilesCreatedLater) {
  TempDir dir;
  dir.write("Override/OLD.ITM", "x");
  age(dir.file("Override"));
  reset_listing_cache();
  // This miss makes the lookup read the folder while its time is old. The folder's spelling is
  // corrected and the unknown file name is kept.
  EXPECT_EQ(resolve_path(dir.file("override/new.itm")), dir.file("Override/new.itm"));
  // Created behind the lookups' back: the directory's time changes.
  dir.write("Override/RAW.ITM", "x");
  EXPECT_EQ(resolve_path(dir.file("override/raw.itm")), dir.file("Override/RAW.ITM"));
  // Created through the common services, however quickly after the listing.
  age(dir.file("Override"));
  // Looks the folder up again after its time was set back, so the state known before write_file is
  // one without MADE.ITM.
  EXPECT_EQ(resolve_path(dir.file("override/old.itm")), dir.file("Override/OLD.ITM"));
  write_file(dir.file("Override/MADE.ITM"), "y");
  EXPECT_EQ(resolve_path(dir.file("override/made.itm")), dir.file("Override/MADE.ITM"));
  // Deleted files are no longer found.
  ::unlink(dir.file("Override/OLD.ITM").c_str());
  // After the deletion the name is treated like a new one: the requested lower-case spelling
  // returns instead of OLD.ITM.
  EXPECT_EQ(resolve_path(dir.file("override/old.itm")), dir.file("Override/old.itm"));
}

TEST(Paths, FilesTheRunCreatesAreFoundInAnySpelling) {
  TempDir dir;
  reset_listing_cache();
  ASSERT_TRUE(make_directory(dir.file("Out")));
  for (int i = 0; i < 50; ++i) {
    std::string name = "Out/Dlg" + std::to_string(i) + ".D";
    // Asks for the name before it exists, so a remembered miss would break the lookup after
    // write_file. For i = 0 the request is "OUT/DLG0.D"; substr(4) drops "OUT/", which gives
    // "Out/DLG0.D" here and "Out/Dlg0.D" once the file is made.
    EXPECT_EQ(resolve_path(dir.file(upcase(name))), dir.file("Out/" + upcase(name).substr(4)));
    write_file(dir.file(name), "x");
    EXPECT_EQ(resolve_path(dir.file(upcase(name))), dir.file(name));
  }
  EXPECT_EQ(resolve_path(dir.file("out/sub")), dir.file("Out/sub"));
  // The folder is made through the wrong spelling "OUT" and must still land in the existing "Out",
  // not in a second folder beside it.
  ASSERT_TRUE(make_directory(dir.file("OUT/Sub")));
  EXPECT_EQ(resolve_path(dir.file("out/SUB/x")), dir.file("Out/Sub/x"));
}

// Replacements are written beside their target and renamed over it; the game's search
// folder is named "./override" and the folder written to "override".
TEST(Paths, ReplacedFilesAreFoundThroughEitherSpellingOfTheirFolder) {
  TempDir dir;
  dir.write("Override/OLD.ITM", "x");
  test::InDirectory in(dir.path());
  // Follows the change of working directory, because the relative paths below mean something else
  // before it.
  reset_listing_cache();
  for (int i = 0; i < 20; ++i) {
    const std::string name = "New" + std::to_string(i) + ".itm";
    // The leading "./" is kept in the answer while the folder's case is corrected.
    EXPECT_EQ(resolve_path("./override/" + upcase(name)), "./Override/" + upcase(name));
    OutFile out = open_for_replacing("override/" + name);
    out.write("y");
    out.close();
    EXPECT_EQ(resolve_path("./override/" + upcase(name)), "./Override/" + name);
    EXPECT_EQ(resolve_path("OVERRIDE/" + upcase(name)), "Override/" + name);
  }
  EXPECT_EQ(resolve_path("./override/old.itm"), "./Override/OLD.ITM");
  // The 21 files are OLD.ITM and the 20 made in the loop; a temporary file left beside a target
  // would raise the count.
  EXPECT_EQ(list_directory("Override").size(), 2u + 21u);
}

TEST(Paths, ChangesBetweenLookupsAreSeen) {
  TempDir dir;
  dir.write("Data/A.BIF", "x");
  age(dir.file("Data"));
  reset_listing_cache();
  EXPECT_EQ(resolve_path(dir.file("data/a.bif")), dir.file("Data/A.BIF"));
  // Made behind the lookups' back, then a file made through the services.
  dir.write("Data/B.BIF", "x");
  // Changes made through the services come right after the unseen B.BIF. Taking note of them must
  // not make the kept listing pass for current while B.BIF is still absent from it.
  write_file(dir.file("Data/A.BIF"), "z");
  write_file(dir.file("Data/C.BIF"), "y");
  EXPECT_EQ(resolve_path(dir.file("data/b.bif")), dir.file("Data/B.BIF"));
  EXPECT_EQ(resolve_path(dir.file("data/c.bif")), dir.file("Data/C.BIF"));
}

// One folder holding two spellings of one name: each exact spelling stays itself,
// also when the folder's kept listing answers.
TEST(Paths, AKeptListingKeepsEachExactSpellingOfADuplicateName) {
  TempDir dir;
  dir.write("Out/A.BAF", "x");
  dir.write("Out/a.baf", "y");
  dir.write("Out/Only.Txt", "z");
  reset_listing_cache();
  // A miss that has the folder listed first, so that the lookups after it can be answered from the
  // kept listing.
  EXPECT_EQ(resolve_path(dir.file("out/new.baf")), dir.file("Out/new.baf"));
  EXPECT_EQ(resolve_path(dir.file("Out/A.BAF")), dir.file("Out/A.BAF"));
  EXPECT_EQ(resolve_path(dir.file("Out/a.baf")), dir.file("Out/a.baf"));
  EXPECT_EQ(resolve_path(dir.file("Out/ONLY.TXT")), dir.file("Out/Only.Txt"));
  // A doubled slash neither prevents the match nor survives in the answer.
  EXPECT_EQ(resolve_path(dir.file("Out//only.txt")), dir.file("Out/Only.Txt"));
}

TEST(Paths, WhereAPathLeadsFollowsEveryLinkAndDotDot) {
  test::TempDir dir;
  dir.make_dir("game/override");
  dir.write("outside.txt", "x");
  std::filesystem::create_symlink(dir.file("outside.txt"), dir.file("game/override/out.txt"));
  // Counted from game/override, the two steps up lead beside the game folder. The target does not
  // exist, yet the link still counts as leading outside.
  std::filesystem::create_symlink("../../nowhere", dir.file("game/override/dangling.txt"));
  // Two links naming each other never arrive anywhere; the walk has to end and the answer is "not
  // inside".
  std::filesystem::create_symlink("loop2", dir.file("game/loop1"));
  std::filesystem::create_symlink("loop1", dir.file("game/loop2"));
  std::filesystem::create_symlink("override", dir.file("game/inner"));
  test::InDirectory in(dir.file("game"));
  struct Case {
    std::string path;
    bool inside;
  };
  // ".." is applied after links and also to folders that do not exist yet: "new/dir/../../x" comes
  // back to x in the game folder, while "override/../../x" climbs one level further and is
  // outside.
  const std::vector<Case> cases = {
      {"override/new.itm", true},        {"inner/new.itm", true},
      {"override/../x", true},           {"new/dir/../../x", true},
      {".", true},                       {"../x", false},
      {"override/../../x", false},       {dir.file("x"), false},
      {"override/out.txt", false},       {"override/dangling.txt", false},
      {"loop1", false},                  {dir.file("game/override/a"), true},
  };
  for (const Case& c : cases) EXPECT_EQ(lies_inside(c.path, "."), c.inside) << c.path;
}

TEST(Locks, AFolderIsHeldByOneLockAtATimeAndFreedWithIt) {
  test::TempDir dir;
  std::optional<FolderLock> first = FolderLock::take(dir.path(), std::chrono::milliseconds(0));
  ASSERT_TRUE(first);
  auto started = std::chrono::steady_clock::now();
  // The holder is this same process, so the lock must exclude a second take within one process
  // too. Failure to get it is an empty result, given after the full wait.
  EXPECT_FALSE(FolderLock::take(dir.path(), std::chrono::milliseconds(100)));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
  first.reset();
  // The lock taken here is a temporary and is released at the end of the statement. No lock file
  // may remain in the folder afterwards.
  EXPECT_TRUE(FolderLock::take(dir.path(), std::chrono::milliseconds(0)));
  EXPECT_EQ(dir.list(), std::vector<std::string>{});
  // A folder that cannot be opened is an error, unlike one that is merely held.
  EXPECT_THROW(FolderLock::take(dir.file("none"), std::chrono::milliseconds(0)), std::system_error);
}

TEST(Registry, FiveDotsThenTheDefaultDirectory) {
  EXPECT_EQ(registry_game_paths(),
            (std::vector<std::string>{".", ".", ".", ".", ".",
                                      "C:\\Program Files\\Black Isle\\BGII - SoA\\"}));
  // The default path loses its trailing backslash here, while the dots stay as they are.
  EXPECT_EQ(registry_game_directories(),
            (std::vector<std::string>{".", ".", ".", ".", ".",
                                      "C:\\Program Files\\Black Isle\\BGII - SoA"}));
}

TEST(UserData, TheXdgDataFolderElseTheOneInHome) {
  struct Case {
    const char* xdg_data_home;  // nullptr: unset
    const char* home;
    std::optional<std::string> folder;
  };
  // A relative or empty XDG_DATA_HOME counts as unset: "relative/data" with home "/home/u" gives
  // "/home/u/.local/share". With no usable HOME either, there is no folder at all.
  const Case cases[] = {
      {"/data/u", "/home/u", "/data/u"},
      {nullptr, "/home/u", "/home/u/.local/share"},
      {"relative/data", "/home/u", "/home/u/.local/share"},
      {"", "/home/u", "/home/u/.local/share"},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
  };
  // Copies the value, since the pointer from getenv may become invalid once setenv or unsetenv
  // runs. An unset variable stays distinct from an empty one.
  auto kept = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  auto set = [](const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  };
  std::optional<std::string> xdg = kept("XDG_DATA_HOME");
  std::optional<std::string> home = kept("HOME");
  for (const Case& c : cases) {
    set("XDG_DATA_HOME",
        c.xdg_data_home ? std::optional<std::string>(c.xdg_data_home) : std::nullopt);
    set("HOME", c.home ? std::optional<std::string>(c.home) : std::nullopt);
    EXPECT_EQ(user_data_directory(), c.folder)
        << (c.xdg_data_home ? c.xdg_data_home : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
  set("XDG_DATA_HOME", xdg);
  set("HOME", home);
}

TEST(Registry, DirectoryOfAPath) {
  EXPECT_EQ(registry_path_directory("."), ".");
  EXPECT_EQ(registry_path_directory("C:\\Games\\BG2\\BG2Main.exe"), "C:\\Games\\BG2");
  // At the root of a drive the backslash is kept, since "C:" alone means the current directory of
  // that drive.
  EXPECT_EQ(registry_path_directory("C:\\x"), "C:\\");
  EXPECT_EQ(registry_path_directory("C:x"), "C:");
  EXPECT_EQ(registry_path_directory("BG2Main.exe"), ".");
  EXPECT_EQ(registry_path_directory("\\x"), "\\");
  EXPECT_EQ(registry_path_directory("/games/bg2/x.exe"), "/games/bg2");
}

class Glob : public testing::Test {
 protected:
  // Gathers paths in the order glob reports them, so the comparisons below check order as well as
  // content.
  std::vector<std::string> run(const std::string& pattern) {
    std::vector<std::string> found;
    glob(pattern, [&](const std::string& p) { found.push_back(p); });
    return found;
  }
  std::string at(const std::string& relative) { return dir.file(relative); }
  TempDir dir;
};

TEST_F(Glob, FilesInByteOrderAndNoFolders) {
  dir.write("mymod/B.ITM", "");
  dir.write("mymod/a.itm", "");
  dir.write("mymod/x.spl", "");
  dir.make_dir("mymod/C.ITM");
  // Byte order puts "B.ITM" before "a.itm" (0x42 before 0x61). C.ITM matches the pattern but is a
  // folder.
  EXPECT_EQ(run(dir.path() + "\\mymod\\*.itm"),
            (std::vector<std::string>{at("mymod/B.ITM"), at("mymod/a.itm")}));
}

TEST_F(Glob, QuestionMarkAndCaseInsensitiveFolders) {
  dir.write("MyMod/Spells/SP1.SPL", "");
  dir.write("MyMod/Spells/SP22.SPL", "");
  // Folders written without wildcards are reported as the pattern spells them, while the matched
  // file name has its spelling on disk. "?" takes exactly one character, which excludes SP22.SPL.
  EXPECT_EQ(run(dir.path() + "/mymod/spells/sp?.spl"),
            (std::vector<std::string>{at("mymod/spells/SP1.SPL")}));
}

TEST_F(Glob, WildcardFolders) {
  dir.write("m/b/x.bcs", "");
  dir.write("m/a/x.bcs", "");
  dir.write("m/c/y.bcs", "");
  dir.write("m/x.bcs", "");
  // "*" as a folder stands for exactly one level, so m/x.bcs is not found.
  EXPECT_EQ(run(dir.path() + "/m/*/x.bcs"),
            (std::vector<std::string>{at("m/a/x.bcs"), at("m/b/x.bcs")}));
}

TEST_F(Glob, DoubleStarReachesEveryDepth) {
  dir.write("mymod/top.bcs", "");
  dir.write("mymod/a/one.bcs", "");
  dir.write("mymod/a/deep/two.BCS", "");
  dir.write("mymod/b/three.bcs", "");
  dir.write("mymod/b/note.txt", "");
  // "**" also stands for no folder at all, hence top.bcs. A folder's own files come before those
  // of its subfolders: a/one.bcs precedes a/deep/two.BCS.
  EXPECT_EQ(run(dir.path() + "\\mymod\\**\\*.bcs"),
            (std::vector<std::string>{at("mymod/top.bcs"), at("mymod/a/one.bcs"),
                                      at("mymod/a/deep/two.BCS"), at("mymod/b/three.bcs")}));
}

TEST_F(Glob, DoubleStarBeforeAFixedNameReportsOnlyExistingFiles) {
  dir.write("m/a/setup.tra", "");
  dir.make_dir("m/b");
  EXPECT_EQ(run(dir.path() + "/m/**/setup.tra"), (std::vector<std::string>{at("m/a/setup.tra")}));
}

TEST_F(Glob, FolderLinkedIntoItselfEnds) {
  dir.write("m/a.bcs", "");
  // The link leads to the parent of m, so m/loop/m/loop and so on could be followed forever. How
  // often the file is found through it is left open.
  ASSERT_EQ(::symlink("..", dir.file("m/loop").c_str()), 0);
  auto found = run(dir.path() + "/m/**/a.bcs");
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0], at("m/a.bcs"));
}

TEST_F(Glob, NameWithoutWildcardsIsReportedAsGiven) {
  // Without a wildcard nothing is looked up: the file does not exist and the backslashes stay.
  EXPECT_EQ(run("no\\such\\file.itm"), (std::vector<std::string>{"no\\such\\file.itm"}));
}

TEST_F(Glob, NoMatchReportsNothing) {
  dir.make_dir("empty");
  EXPECT_TRUE(run(dir.path() + "/empty/*.itm").empty());
  EXPECT_TRUE(run(dir.path() + "/missing/*.itm").empty());
}

TEST(Processes, ChildGetsArgvAndDescriptors) {
  TempDir dir;
  int out = ::open(dir.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int in = ::open("/dev/null", O_RDONLY);
  // The second "sh" becomes $0, so "$@" holds "a b", "*" and an empty argument. printf repeats its
  // format for each, giving "a b|*||", which shows that no argument was split, expanded or
  // dropped; "env" comes from V.
  int pid = create_process(
      "/bin/sh", {"sh", "-c", "printf '%s|' \"$@\"; printf \"$V\"; exit 3", "sh", "a b", "*", ""},
      std::vector<std::string>{"V=env"}, in, out, out);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(wait_process(pid), 3);
  ::close(out);
  ::close(in);
  EXPECT_EQ(dir.read("out.txt"), "a b|*||env");
}

TEST(Processes, MissingProgramGivesMinusOne) {
  EXPECT_EQ(create_process("/no/such/program", {"x"}, std::nullopt, 0, 1, 2), -1);
  // The result of a failed start can be passed on to wait_process, which must not treat -1 as "any
  // child", as waitpid would.
  EXPECT_EQ(wait_process(-1), -1);
}

TEST(Processes, ShellCommandStatus) {
  EXPECT_EQ(run_shell_command("exit 7"), 7);
  EXPECT_EQ(run_shell_command("true"), 0);
}

TEST(Processes, ChildrenDieOfABrokenPipeAsUsual) {
  TempDir dir;
  // An ignored signal stays ignored across exec. Unless the child gets the default back, yes would
  // see a write error instead of being killed, and the status would not be 141, that is 128 plus
  // signal 13.
  std::signal(SIGPIPE, SIG_IGN);
  run_shell_command("(yes 2>/dev/null; echo $? > " + dir.file("status") +
                    ") | head -c 1 >/dev/null");
  std::signal(SIGPIPE, SIG_DFL);
  EXPECT_EQ(dir.read("status"), "141\n");
}

TEST(MappedFiles, MapsTheBytesAndEmptyFiles) {
  TempDir dir;
  dir.write("t.tlk", "TLK V1  bytes");
  dir.write("e.tlk", "");
  // The empty file is a case of its own because mmap refuses a length of zero.
  for (const auto& [name, expected] : {std::pair{"t.tlk", "TLK V1  bytes"}, {"e.tlk", ""}}) {
    int fd = ::open(dir.file(name).c_str(), O_RDONLY);
    std::optional<MappedFile> mapped = MappedFile::map(fd, std::string_view(expected).size());
    ::close(fd);
    ASSERT_TRUE(mapped);
    // The descriptor is already closed, and the mapping outlives it. Moving hands over the bytes
    // and leaves the source empty, so a single object owns the mapping.
    MappedFile moved = std::move(*mapped);
    EXPECT_EQ(moved.bytes(), expected);
    EXPECT_EQ(mapped->bytes(), "");
  }
}

// Another program cutting a mapped file short makes reading it fault; the run ends
// with a message instead.
TEST(MappedFilesDeathTest, TruncationByAnotherProgramEndsTheRunWithAMessage) {
  TempDir dir;
  dir.write("dialog.tlk", std::string(3 * 4096, 'x'));
  // The block runs in a child process. Its own exits use 2 for a failed truncate and 0 for a read
  // that did not fault, so status 1 has to come from the handling of the fault. The volatile
  // variable keeps the read from being optimized away.
  EXPECT_EXIT(
      {
        int fd = ::open(dir.file("dialog.tlk").c_str(), O_RDONLY);
        std::optional<MappedFile> mapped = MappedFile::map(fd, 3 * 4096);
        if (::truncate(dir.file("dialog.tlk").c_str(), 0) != 0) std::_Exit(2);
        volatile char last = mapped->bytes().back();
        (void)last;
        std::_Exit(0);
      },
      testing::ExitedWithCode(1), "was truncated by another program");
}

// ---- Program files -------------------------------------------------------------

TEST(ProgramFiles, KindsOfEntries) {
  TempDir dir;
  // The explicit length of 18 is needed because the literals contain zero bytes, at which a plain
  // conversion would stop. This entry and "object" differ only in their 17th byte.
  dir.write("elf", std::string("\177ELF\2\1\1\0\0\0\0\0\0\0\0\0\3\0", 18));
  dir.write("object", std::string("\177ELF\2\1\1\0\0\0\0\0\0\0\0\0\1\0", 18));
  dir.write("big-endian", std::string("\177ELF\2\2\1\0\0\0\0\0\0\0\0\0\0\2", 18));
  dir.write("setup.exe", "MZ\x90");
  dir.write("script", "#!/bin/sh\n");
  dir.write("text", "hello");
  dir.write("empty", "");
  dir.make_dir("folder");
  ::symlink("elf", dir.file("link").c_str());
  // The link points at an ELF program but is reported as a link: the entry itself is judged, not
  // its target.
  for (const auto& [name, kind] : std::vector<std::pair<std::string, EntryKind>>{
           {"elf", EntryKind::ElfProgram},
           {"object", EntryKind::OtherFile},
           {"big-endian", EntryKind::ElfProgram},
           {"setup.exe", EntryKind::WindowsProgram},
           {"script", EntryKind::Script},
           {"text", EntryKind::OtherFile},
           {"empty", EntryKind::OtherFile},
           {"folder", EntryKind::NotRegular},
           {"link", EntryKind::SymbolicLink},
           {"missing", EntryKind::Missing},
       })
    EXPECT_EQ(entry_kind(dir.file(name)), kind) << name;
}

TEST(ProgramFiles, ReplacementKeepsTheModeAndLeavesNothingBehind) {
  TempDir dir;
  dir.write("prog", "old");
  ::chmod(dir.file("prog").c_str(), 0750);
  replace_file_keeping_mode(dir.file("prog"), "new bytes");
  EXPECT_EQ(dir.read("prog"), "new bytes");
  struct stat st {};
  ::stat(dir.file("prog").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  // A temporary file left over from the replacement would show up in this listing.
  EXPECT_EQ(dir.list(), std::vector<std::string>{"prog"});
  // With no old file there is no mode to keep, and the file is simply made.
  replace_file_keeping_mode(dir.file("new"), "made");
  EXPECT_EQ(dir.read("new"), "made");
}

TEST(ProgramFiles, AFailedReplacementLeavesTheOldFile) {
  TempDir dir;
  dir.make_dir("folder");
  EXPECT_THROW(replace_file_keeping_mode(dir.file("folder"), "x"), std::runtime_error);
  // 250 characters fit the usual limit of 255 bytes for a name but leave little room for a longer
  // temporary name beside it, so the replacement fails while the old file is still whole.
  std::string long_name = std::string(250, 'x');
  dir.write(long_name, "old");
  EXPECT_THROW(replace_file_keeping_mode(dir.file(long_name), "new"), std::runtime_error);
  EXPECT_EQ(dir.read(long_name), "old");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"folder", long_name}));
  ::symlink(long_name.c_str(), dir.file("link").c_str());
  // The link's own name is short, yet replacing through it must fail as well and leave the file it
  // leads to unchanged.
  EXPECT_THROW(replace_file_keeping_mode(dir.file("link"), "new"), std::runtime_error);
  EXPECT_EQ(dir.read(long_name), "old");
}

TEST(ProgramFiles, WholeFilesOfAnySize) {
  TempDir dir;
  // Large enough that a reader with a modest fixed buffer has to go round more than once.
  std::string bytes(200000, 'b');
  dir.write("f", bytes);
  EXPECT_EQ(read_whole_file(dir.file("f")), bytes);
  EXPECT_THROW(read_whole_file(dir.file("missing")), std::runtime_error);
}

}  // namespace
}  // namespace orvex::arch

// The self-update of setup copies: copies of the built orvex, some patched to answer
// another version, and stand-ins that misbehave when asked, side by side in a game
// folder.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "arch.h"
#include "support.h"
#include "support_game.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string& orvex_bytes() {
  static const std::string bytes = read_file(orvex_binary());
  return bytes;
}

uint64_t little_endian(std::string_view bytes, size_t at, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i)
    value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes.at(at + i))) << (8 * i);
  return value;
}

// Where the constant data of the built program lie: the section named ".rodata" of the
// ELF64 file (section headers at e_shoff, e_shnum of them, e_shentsize bytes each;
// their names in the section e_shstrndx). Outside it, in the debugging information,
// the same bytes may stand for other things.
std::pair<size_t, size_t> constant_data(std::string_view elf) {
  size_t headers = little_endian(elf, 0x28, 8);
  size_t entry_size = little_endian(elf, 0x3a, 2);
  size_t count = little_endian(elf, 0x3c, 2);
  size_t names = little_endian(elf, headers + entry_size * little_endian(elf, 0x3e, 2) + 0x18, 8);
  for (size_t i = 0; i < count; ++i) {
    size_t header = headers + entry_size * i;
    std::string_view name(elf.data() + names + little_endian(elf, header, 4));
    if (name == ".rodata")
      return {little_endian(elf, header + 0x18, 8), little_endian(elf, header + 0x20, 8)};
  }
  ADD_FAILURE() << "the built orvex has no .rodata section";
  return {0, 0};
}

// The built program with one text of its constant data replaced by another of the
// same length; the text must occur there exactly once, or the copy would not be what
// the test means.
std::string patched_orvex(std::string_view from, std::string_view to) {
  std::string bytes = orvex_bytes();
  auto [offset, size] = constant_data(bytes);
  std::string_view data = std::string_view(bytes).substr(offset, size);
  size_t at = data.find(from);
  EXPECT_NE(at, std::string::npos) << "the built orvex does not hold the text to patch";
  EXPECT_EQ(data.find(from, at + 1), std::string::npos) << "the text to patch is not unique";
  if (at != std::string::npos) bytes.replace(offset + at, from.size(), to);
  return bytes;
}

// The version constant is the only string "139" standing alone among the program's
// texts.
std::string orvex_of_version_140() {
  return patched_orvex(std::string_view("\0"
                                        "139\0",
                                        5),
                       std::string_view("\0"
                                        "140\0",
                                        5));
}

// A copy whose banner has no "version" followed by digits.
std::string orvex_without_version() {
  return patched_orvex("[%s] Orvex version %s\n", "[%s] Orvex edition %s\n");
}

std::string stand_in(const std::string& behaviour) {
  return read_file(ORVEX_SETUP_STAND_IN) + behaviour + test::le32(behaviour.size());
}

void put_program(const TempDir& dir, const std::string& name, const std::string& bytes,
                 fs::perms mode = fs::perms(0755)) {
  dir.write(name, bytes);
  fs::permissions(dir.file(name), mode);
}

fs::perms mode_of(const TempDir& dir, const std::string& name) {
  return fs::status(dir.file(name)).permissions();
}

void write_small_game(const TempDir& dir) {
  test::FixtureGame game;
  test::TlkEntryLayout entry;
  entry.text = "Hello";
  game.male.push_back(entry);
  test::write_game(dir.path(), game);
}

// ---- Expected texts --------------------------------------------------------------

std::string banner(const std::string& program, const std::string& version = "139") {
  return "[" + program + "] Orvex version " + version + "\n";
}

std::string query(const std::string& name, int version, const std::string& pid = "N") {
  return "{" + name + "} Queried (pid = " + pid + ") version = " + std::to_string(version) +
         " query done.\n";
}

std::string listing(const std::vector<std::pair<std::string, int>>& copies) {
  std::string text =
      "Newest Orvex is version " + std::to_string(copies[0].second) + ", updating!\n";
  text += "Orvex files in version order:\n";
  for (const auto& [name, version] : copies)
    text += "  [" + name + "] version " + std::to_string(version) + "\n";
  return text;
}

std::string copying(const std::string& from, const std::string& to, bool done) {
  return "\tCopying [" + from + "] -> [" + to + "]: " + (done ? "true" : "false") + "\n";
}

std::string closing(const std::string& target) {
  return "\nAuto-Updating on behalf of [" + target +
         "] (done)\n\n\n\t***********************************************************\n\tOrvex "
         "has finished auto-updating all copies of itself\n\tin this directory. Please RE-RUN " +
         target +
         "\n\tto actually install the mod.\n\t(sorry, I can't do it for you, Windows won't let "
         "me)\n";
}

std::string on_behalf(const std::string& from, const std::string& target) {
  return "Auto-Updating on behalf of [" + target + "]\n" + copying(from, target, true) +
         closing(target);
}

// What setup mode prints after the update in a game folder without the mod's TP2.
std::string rest_of_setup_run(const std::string& base) {
  return "\n\n** ERROR ** [" + base +
         ".TP2] not found.\nMake sure that you have unpacked the archive correctly and\nthat you "
         "are not trying to run this file from inside an archive.\nPress ENTER to exit.\n";
}

// Process ids differ from run to run.
std::string with_pids_hidden(const std::string& out) {
  return std::regex_replace(out, std::regex("pid = [0-9]+"), "pid = N");
}

std::vector<std::string> pids_in(const std::string& out) {
  std::vector<std::string> pids;
  std::smatch m;
  std::string rest = out;
  while (std::regex_search(rest, m, std::regex("pid = ([0-9]+)"))) {
    pids.push_back(m[1]);
    rest = m.suffix();
  }
  return pids;
}

RunResult run_copy(const TempDir& dir, const std::string& program,
                   std::map<std::string, std::string> extra_env = {}) {
  RunOptions options;
  options.program_file = program;
  for (auto& [k, v] : extra_env) options.env[k] = v;
  return run_orvex(dir, options);
}

// The folder holds exactly these names: no replacement file was left behind.
void expect_entries(const TempDir& dir, std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  EXPECT_EQ(dir.list(), names);
}

const std::vector<std::string> game_files{"chitin.key", "dialog.tlk"};

std::vector<std::string> game_files_and(std::vector<std::string> names) {
  names.insert(names.end(), game_files.begin(), game_files.end());
  return names;
}

// ---- Setup mode ------------------------------------------------------------------

TEST(SetupMode, OnlyTheProgramsOwnNameCounts) {
  TempDir dir;
  put_program(dir, "setup-tools/orvex", orvex_bytes());
  RunResult r = run_copy(dir, "setup-tools/orvex", {});
  EXPECT_EQ(r.status, 1);  // the argument prompt, given an empty answer
  EXPECT_THAT(r.out, HasSubstr("\nEnter arguments: "));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"setup-tools"});
}

// ---- One copy ------------------------------------------------------------------

TEST(SetupCopies, ASingleCopyIsNotQueried) {
  TempDir dir;
  write_small_game(dir);
  put_program(dir, "setup-a", orvex_bytes());
  RunResult r = run_copy(dir, "setup-a");
  EXPECT_EQ(r.status, 1);  // no TP2 to run: "** ERROR **"
  EXPECT_EQ(r.out, banner("setup-a") + rest_of_setup_run("SETUP-A"));
  EXPECT_EQ(r.err, "");
}

TEST(SetupCopies, ACopyIdenticalToTheRunningOneIsNotQueried) {
  TempDir dir;
  write_small_game(dir);
  put_program(dir, "setup-a", orvex_bytes());
  put_program(dir, "setup-b.exe", orvex_bytes());
  RunResult r = run_copy(dir, "setup-a");
  EXPECT_EQ(r.out, banner("setup-a") + rest_of_setup_run("SETUP-A"));
}

// ---- Versions ------------------------------------------------------------------

TEST(SetupCopies, AnOlderRunningCopyIsUpdatedAndHandsOverToTheNewest) {
  TempDir dir;
  write_small_game(dir);
  put_program(dir, "setup-a", orvex_bytes(), fs::perms(0750));
  std::string newest = orvex_of_version_140();
  put_program(dir, "setup-b", newest);
  RunResult r = run_copy(dir, "setup-a");
  EXPECT_EQ(r.status, 1);
  std::string first_half = banner("setup-a") + query("setup-b", 140) +
                           listing({{"setup-b", 140}, {"setup-a", 139}}) +
                           copying("setup-b", "setup-a", true);
  EXPECT_EQ(with_pids_hidden(r.out),
            first_half + banner("setup-b", "140") + on_behalf("setup-b", "setup-a"));
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(dir.read("setup-a") == newest);
  EXPECT_TRUE(dir.read("setup-b") == newest);
  EXPECT_EQ(mode_of(dir, "setup-a"), fs::perms(0750));
  EXPECT_EQ(with_pids_hidden(dir.read("SETUP-A.DEBUG")),
            "Orvex v 139 Log\n\n setup-a\n" + first_half.substr(banner("setup-a").size()));
  expect_entries(dir, game_files_and({"SETUP-A.DEBUG", "setup-a", "setup-b"}));
}

TEST(SetupCopies, ACopyWithoutAVersionIsOverwrittenAndTheRunGoesOn) {
  TempDir dir;
  write_small_game(dir);
  put_program(dir, "setup-a", orvex_bytes());
  put_program(dir, "setup-b", orvex_without_version(), fs::perms(0700));
  RunResult r = run_copy(dir, "setup-a");
  EXPECT_EQ(r.status, 1);  // no TP2 to run: "** ERROR **"
  EXPECT_EQ(with_pids_hidden(r.out), banner("setup-a") + query("setup-b", -1) +
                                         listing({{"setup-a", 139}, {"setup-b", -1}}) +
                                         copying("setup-a", "setup-b", true) +
                                         rest_of_setup_run("SETUP-A"));
  EXPECT_TRUE(dir.read("setup-b") == orvex_bytes());
  EXPECT_EQ(mode_of(dir, "setup-b"), fs::perms(0700));
}

TEST(SetupCopies, NamesStartingWithSetupTakePartInAnyCase) {
  TempDir dir;
  write_small_game(dir);
  put_program(dir, "SETUP-A.EXE", orvex_bytes());
  std::string old = orvex_without_version();
  put_program(dir, "setup-b", old);
  put_program(dir, "mysetup-a", old);
  RunResult r = run_copy(dir, "SETUP-A.EXE");
  EXPECT_EQ(with_pids_hidden(r.out), banner("SETUP-A.EXE") + query("setup-b", -1) +
                                         listing({{"SETUP-A.EXE", 139}, {"setup-b", -1}}) +
                                         copying("SETUP-A.EXE", "setup-b", true) +
                                         rest_of_setup_run("SETUP-A"));
  EXPECT_TRUE(dir.read("mysetup-a") == old);
}

// ---- What is left alone ----------------------------------------------------------

TEST(SetupCopies, LinksWindowsProgramsScriptsAndFoldersAreLeftAlone) {
  TempDir dir;
  write_small_game(dir);
  put_program(dir, "setup-a", orvex_bytes());
  std::string old = orvex_without_version();
  put_program(dir, "setup-b", old);
  put_program(dir, "installed/orvex", old);
  fs::create_symlink("installed/orvex", dir.file("setup-link"));
  std::string windows =
      std::string("MZ\x90\0\3\0\0\0", 8) + "This program cannot be run in DOS mode";
  put_program(dir, "setup-mod.exe", windows);
  std::string script = "#!/bin/sh\necho Orvex version 999\n";
  put_program(dir, "setup-tool", script);
  put_program(dir, "setup-notes.txt", "not a program\n");
  dir.make_dir("setup-folder");

  RunResult r = run_copy(dir, "setup-a");
  EXPECT_EQ(with_pids_hidden(r.out), banner("setup-a") + query("setup-b", -1) +
                                         listing({{"setup-a", 139}, {"setup-b", -1}}) +
                                         copying("setup-a", "setup-b", true) +
                                         rest_of_setup_run("SETUP-A"));
  EXPECT_EQ(fs::read_symlink(dir.file("setup-link")), "installed/orvex");
  EXPECT_TRUE(dir.read("installed/orvex") == old);
  EXPECT_EQ(dir.read("setup-mod.exe"), windows);
  EXPECT_EQ(dir.read("setup-tool"), script);
  std::string log = dir.read("SETUP-A.DEBUG");
  for (const char* note : {
           "Auto-update leaves [setup-link] alone: a symbolic link (what it names is updated "
           "where it is installed)\n",
           "Auto-update leaves [setup-mod.exe] alone: a Windows program\n",
           "Auto-update leaves [setup-tool] alone: a script\n",
           "Auto-update leaves [setup-notes.txt] alone: not a program of this system\n",
           "Auto-update leaves [setup-folder] alone: not a regular file\n",
       })
    EXPECT_THAT(log, HasSubstr(note));
  EXPECT_THAT(log, Not(HasSubstr("[SETUP-A.DEBUG] alone")));
}

// The lines of the output that start with prefix, in order, and the output without
// them.
std::pair<std::vector<std::string>, std::string> take_lines(const std::string& out,
                                                            const std::string& prefix) {
  std::vector<std::string> taken;
  std::string rest;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    end = end == std::string::npos ? out.size() : end + 1;
    std::string line = out.substr(start, end - start);
    if (line.starts_with(prefix))
      taken.push_back(line);
    else
      rest += line;
    start = end;
  }
  return {taken, rest};
}

TEST(SetupCopies, ALauncherLinkNeverHandsOverAndItsTargetStaysAsItIs) {
  TempDir dir;
  write_small_game(dir);
  std::string newest = orvex_of_version_140();
  put_program(dir, "setup-b", newest);
  put_program(dir, "setup-c", orvex_without_version());
  RunOptions options;
  options.program_name = "setup-l";  // a link to the built orvex
  RunResult r = run_orvex(dir, options);
  EXPECT_EQ(r.status, 1);  // no TP2 to run: "** ERROR **"
  auto [queries, rest] = take_lines(with_pids_hidden(r.out), "{");
  std::sort(queries.begin(), queries.end());
  EXPECT_EQ(queries, (std::vector<std::string>{query("setup-b", 140), query("setup-c", -1)}));
  EXPECT_EQ(rest, banner("setup-l") + listing({{"setup-b", 140}, {"setup-c", -1}}) +
                      copying("setup-b", "setup-c", true) + rest_of_setup_run("SETUP-L"));
  EXPECT_TRUE(dir.read("setup-c") == newest);
  EXPECT_EQ(fs::read_symlink(dir.file("setup-l")), orvex_binary());
  EXPECT_TRUE(read_file(orvex_binary()) == orvex_bytes());
  EXPECT_THAT(dir.read("SETUP-L.DEBUG"),
              HasSubstr("[setup-l] is a symbolic link: no hand-over, the run goes on with the "
                        "Orvex it names\n"));
}

// ---- Where the copy runs ---------------------------------------------------------

TEST(SetupCopies, ACopyStartedFromAnotherFolderCannotUpdate) {
  TempDir dir;
  dir.make_dir("game");
  write_small_game(dir);
  put_program(dir, "bin/setup-a", orvex_bytes());
  RunOptions options;
  options.cwd = "game";
  options.program_file = "../bin/setup-a";
  RunResult r = run_orvex(dir, options);
  EXPECT_EQ(r.status, 1);
  std::string error =
      "ERROR: Cannot perform auto-update, exiting!\n\tsetup-a: No such file or directory\n";
  EXPECT_EQ(r.out, banner("../bin/setup-a") + error);
  EXPECT_EQ(dir.read("game/SETUP-A.DEBUG"), "Orvex v 139 Log\n\n ../bin/setup-a\n" + error);
}

// ---- Copies that misbehave when asked ------------------------------------------------

struct Sibling {
  const char* what;
  std::string bytes;
  fs::perms mode;
  int version;
  bool stopped;  // it had to be ended
};

TEST(SetupCopies, MisbehavingCopiesCountAsOldAndNothingHangs) {
  const std::string answer = "[Orvex-Backup] Orvex version 100";
  const std::vector<Sibling> siblings{
      {"exits at once without a word", stand_in("silent"), fs::perms(0755), -1, false},
      {"never answers", stand_in("hang"), fs::perms(0755), -1, true},
      {"answers and never ends", stand_in("answer-then-hang " + answer), fs::perms(0755), 100,
       true},
      {"prints a line of a megabyte", stand_in("huge-line"), fs::perms(0755), -1, false},
      {"floods its error stream first", stand_in("flood-errors " + answer), fs::perms(0755), 100,
       false},
      {"answers a version too large to hold", stand_in("answer version 99999999999"),
       fs::perms(0755), -1, false},
      {"answers in capitals", stand_in("answer ORVEX VERSION 101"), fs::perms(0755), 101, false},
  };
  for (const Sibling& s : siblings) {
    SCOPED_TRACE(s.what);
    TempDir dir;
    write_small_game(dir);
    put_program(dir, "setup-a", orvex_bytes());
    put_program(dir, "setup-b", s.bytes, s.mode);
    RunResult r = run_copy(dir, "setup-a", {{"ORVEX_TEST_QUERY_TIMEOUT_MS", "1500"}});
    EXPECT_EQ(r.status, 1);  // no TP2 to run: "** ERROR **"
    EXPECT_EQ(with_pids_hidden(r.out), banner("setup-a") + query("setup-b", s.version) +
                                           listing({{"setup-a", 139}, {"setup-b", s.version}}) +
                                           copying("setup-a", "setup-b", true) +
                                           rest_of_setup_run("SETUP-A"));
    EXPECT_TRUE(dir.read("setup-b") == orvex_bytes());
    EXPECT_EQ(mode_of(dir, "setup-b"), s.mode);
    std::string stopped_note = "[setup-b] did not end in time and was stopped\n";
    EXPECT_EQ(dir.read("SETUP-A.DEBUG").find(stopped_note) != std::string::npos, s.stopped);
    for (const std::string& pid : pids_in(r.out)) {
      EXPECT_EQ(::kill(std::stoi(pid), 0), -1) << "the queried copy still runs";
      EXPECT_EQ(errno, ESRCH);
    }
  }
}

TEST(SetupCopies, ACopyThatCannotBeStartedCountsAsOld) {
  TempDir dir;
  write_small_game(dir);
  put_program(dir, "setup-a", orvex_bytes());
  put_program(dir, "setup-b", orvex_of_version_140(), fs::perms(0644));
  RunResult r = run_copy(dir, "setup-a");
  EXPECT_EQ(r.out, banner("setup-a") + query("setup-b", -1, "-1") +
                       listing({{"setup-a", 139}, {"setup-b", -1}}) +
                       copying("setup-a", "setup-b", true) + rest_of_setup_run("SETUP-A"));
  EXPECT_TRUE(dir.read("setup-b") == orvex_bytes());
  EXPECT_EQ(mode_of(dir, "setup-b"), fs::perms(0644));
}

// ---- Many copies -----------------------------------------------------------------

std::string numbered(int i) { return (i < 10 ? "setup-0" : "setup-") + std::to_string(i); }

TEST(SetupCopies, FiftyCopiesAreAskedOncePerDigestAndAllBecomeTheNewest) {
  TempDir dir;
  write_small_game(dir);
  put_program(dir, "setup-a", orvex_bytes());
  std::string same_old_copy = stand_in("answer [Orvex-Backup] Orvex version 120");
  std::vector<std::string> alike;  // 25 copies of one file
  for (int i = 1; i <= 25; ++i) {
    alike.push_back(numbered(i));
    put_program(dir, alike.back(), same_old_copy);
  }
  std::vector<std::pair<std::string, int>> newer;  // 25 files of versions 174 down to 150
  std::vector<std::string> expected_queries;
  std::string newest;
  for (int i = 50; i >= 26; --i) {
    newer.emplace_back(numbered(i), 124 + i);
    std::string bytes = stand_in("answer [Orvex-Backup] Orvex version " + std::to_string(124 + i));
    if (i == 50) newest = bytes;
    put_program(dir, numbered(i), bytes);
    expected_queries.push_back(query(numbered(i), 124 + i));
  }

  RunResult r = run_copy(dir, "setup-a");
  EXPECT_EQ(r.status, 1);
  auto [queries, without_queries] = take_lines(with_pids_hidden(r.out), "{");
  // One of the alike copies is asked, whichever the directory lists first.
  auto alike_query = std::find_if(queries.begin(), queries.end(), [](const std::string& q) {
    return q.ends_with(" version = 120 query done.\n");
  });
  ASSERT_NE(alike_query, queries.end());
  queries.erase(alike_query);
  std::sort(queries.begin(), queries.end());
  std::sort(expected_queries.begin(), expected_queries.end());
  EXPECT_EQ(queries, expected_queries);

  auto [listed, without_listing] = take_lines(without_queries, "  [");
  std::vector<std::string> expected_listing;
  for (const auto& [name, version] : newer)
    expected_listing.push_back("  [" + name + "] version " + std::to_string(version) + "\n");
  expected_listing.push_back("  [setup-a] version 139\n");
  ASSERT_EQ(listed.size(), 51u);
  EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + 26), expected_listing);
  std::vector<std::string> listed_alike(listed.begin() + 26, listed.end());
  std::sort(listed_alike.begin(), listed_alike.end());
  std::vector<std::string> expected_alike;
  for (const auto& name : alike) expected_alike.push_back("  [" + name + "] version 120\n");
  EXPECT_EQ(listed_alike, expected_alike);

  auto [copies, remainder] = take_lines(without_listing, "\tCopying");
  std::vector<std::string> expected_copies{copying("setup-50", "setup-a", true),
                                           copying("setup-50", "setup-a", true)};
  for (const auto& [name, version] : newer)
    if (name != "setup-50") expected_copies.push_back(copying("setup-50", name, true));
  for (const auto& name : alike) expected_copies.push_back(copying("setup-50", name, true));
  std::sort(copies.begin(), copies.end());
  std::sort(expected_copies.begin(), expected_copies.end());
  EXPECT_EQ(copies, expected_copies);
  // The stand-in hands the second half to the built orvex under its own name.
  EXPECT_EQ(remainder, banner("setup-a") +
                           "Newest Orvex is version 174, updating!\nOrvex files in version "
                           "order:\n" +
                           banner("setup-50") + "Auto-Updating on behalf of [setup-a]\n" +
                           closing("setup-a"));
  EXPECT_TRUE(dir.read("setup-a") == newest);
  for (int i = 1; i <= 50; ++i) EXPECT_TRUE(dir.read(numbered(i)) == newest) << numbered(i);
}

// ---- Copies that cannot be written -----------------------------------------------

TEST(SetupCopies, AReadOnlyCopyIsReplacedAndStaysReadOnly) {
  TempDir dir;
  write_small_game(dir);
  put_program(dir, "setup-a", orvex_bytes());
  put_program(dir, "setup-b", orvex_without_version(), fs::perms(0555));
  RunResult r = run_copy(dir, "setup-a");
  EXPECT_THAT(r.out, HasSubstr(copying("setup-a", "setup-b", true)));
  EXPECT_TRUE(dir.read("setup-b") == orvex_bytes());
  EXPECT_EQ(mode_of(dir, "setup-b"), fs::perms(0555));
}

TEST(SetupCopies, ACopyThatCannotBeWrittenStaysAsItWas) {
  TempDir dir;
  write_small_game(dir);
  put_program(dir, "setup-a", orvex_bytes());
  // The new file beside it would need a name longer than the system allows.
  std::string name = "setup-" + std::string(240, 'x');
  std::string old = orvex_without_version();
  put_program(dir, name, old);
  RunResult r = run_copy(dir, "setup-a");
  EXPECT_EQ(r.status, 1);  // no TP2 to run: "** ERROR **"
  EXPECT_EQ(with_pids_hidden(r.out),
            banner("setup-a") + query(name, -1) + listing({{"setup-a", 139}, {name, -1}}) +
                copying("setup-a", name, false) + rest_of_setup_run("SETUP-A"));
  EXPECT_TRUE(dir.read(name) == old);
  EXPECT_THAT(dir.read("SETUP-A.DEBUG"),
              HasSubstr(copying("setup-a", name, false) + "\t" + name +
                        ": cannot create a new file beside it: File name too long\n"));
  expect_entries(dir, game_files_and({"SETUP-A.DEBUG", "setup-a", name}));
}

TEST(SetupCopies, ACopyInAReadOnlyFolderStaysAsItWas) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
  TempDir dir;
  dir.make_dir("game");
  put_program(dir, "game/setup-a", orvex_bytes());
  std::string old = orvex_without_version();
  put_program(dir, "game/setup-b", old);
  fs::permissions(dir.file("game"), fs::perms(0555));
  RunOptions options;
  options.cwd = "game";
  options.program_file = "setup-a";
  RunResult r = run_orvex(dir, options);
  fs::permissions(dir.file("game"), fs::perms(0755));
  EXPECT_THAT(r.out, HasSubstr(copying("setup-a", "setup-b", false)));
  EXPECT_TRUE(dir.read("game/setup-b") == old);
  EXPECT_EQ(dir.list("game"), (std::vector<std::string>{"setup-a", "setup-b"}));
}

// ---- The second half of a hand-over ------------------------------------------------

TEST(CopyOnBehalf, OverwritesTheNamedCopyKeepingItsMode) {
  TempDir dir;
  std::string newest = orvex_of_version_140();
  put_program(dir, "setup-b", newest);
  put_program(dir, "setup-a", orvex_bytes(), fs::perms(0700));
  RunResult r = run_copy(dir, "setup-b", {{"orvexautoupdate", "setup-a"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner("setup-b", "140") + on_behalf("setup-b", "setup-a"));
  EXPECT_TRUE(dir.read("setup-a") == newest);
  EXPECT_EQ(mode_of(dir, "setup-a"), fs::perms(0700));
  expect_entries(dir, {"setup-a", "setup-b"});
}

TEST(CopyOnBehalf, NeverWritesALinkAFolderOrAFileThatIsNoProgram) {
  struct Target {
    std::string name;
    std::string reason;
  };
  const std::vector<Target> targets{
      {"setup-link", "a symbolic link (what it names is updated where it is installed)"},
      {"../setup-outside", "not a plain file name of the current directory"},
      {"notes.txt", "not a program of this system"},
      {"setup-folder", "not a regular file"},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.name);
    TempDir dir;
    put_program(dir, "game/setup-b", orvex_bytes());
    std::string old = orvex_without_version();
    put_program(dir, "setup-outside", old);
    put_program(dir, "game/installed/orvex", old);
    fs::create_symlink("installed/orvex", dir.file("game/setup-link"));
    dir.write("game/notes.txt", "keep me\n");
    dir.make_dir("game/setup-folder");
    RunOptions options;
    options.cwd = "game";
    options.program_file = "setup-b";
    options.env["orvexautoupdate"] = t.name;
    RunResult r = run_orvex(dir, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner("setup-b") + "Auto-Updating on behalf of [" + t.name + "]\n" +
                         copying("setup-b", t.name, false) + "\t[" + t.name +
                         "] is left alone: " + t.reason + "\n" + closing(t.name));
    EXPECT_TRUE(dir.read("setup-outside") == old);
    EXPECT_TRUE(dir.read("game/installed/orvex") == old);
    EXPECT_EQ(fs::read_symlink(dir.file("game/setup-link")), "installed/orvex");
    EXPECT_EQ(dir.read("game/notes.txt"), "keep me\n");
  }
}

// How much of its input a copy read: the input is a file whose offset the copy's
// reads move.
off_t input_read_by_copy_on_behalf(const std::optional<std::string>& term) {
  TempDir dir;
  put_program(dir, "setup-b", orvex_bytes());
  put_program(dir, "setup-a", orvex_bytes());
  dir.write("in.txt", "typed\nmore\n");
  int in = ::open(dir.file("in.txt").c_str(), O_RDONLY);
  int out = ::open(dir.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> env{"orvexautoupdate=setup-a"};
  if (term) env.push_back("TERM=" + *term);
  // The shell only changes folder; it reads none of the input.
  int pid = arch::create_process(
      "/bin/sh", {"sh", "-c", "cd '" + dir.path() + "' && exec ./setup-b"}, env, in, out, out);
  ::close(out);
  EXPECT_GT(pid, 0);
  EXPECT_EQ(arch::wait_process(pid), 1);
  off_t offset = ::lseek(in, 0, SEEK_CUR);
  ::close(in);
  EXPECT_THAT(dir.read("out.txt"), HasSubstr(closing("setup-a")));
  return offset;
}

TEST(CopyOnBehalf, WaitsForEnterUnlessTermIsXterm) {
  EXPECT_EQ(input_read_by_copy_on_behalf("xterm"), 0);
  EXPECT_EQ(input_read_by_copy_on_behalf("dumb"), 6);
  EXPECT_EQ(input_read_by_copy_on_behalf(std::nullopt), 6);
}

}  // namespace
}  // namespace orvex::test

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
#include "support_terminal.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// Binary mode keeps each byte as it is. A file that cannot be opened gives an empty string, not an
// error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program is read once and kept. Tests can therefore also compare the file with this earlier
// state to see that a run left it unchanged.
const std::string& orvex_bytes() {
  static const std::string bytes = read_file(orvex_binary());
  return bytes;
}

// The first byte is the lowest: 34 12 with size 2 gives 0x1234. Reading past the end throws
// through at(), and size may be at most 8, the width of the result.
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
  // The number at 0x3e selects the header of the section that holds the names; 0x18 bytes into
  // that header stands where its content starts in the file.
  size_t names = little_endian(elf, headers + entry_size * little_endian(elf, 0x3e, 2) + 0x18, 8);
  for (size_t i = 0; i < count; ++i) {
    size_t header = headers + entry_size * i;
    // A header begins with the position of its name inside the name section. The view ends at the
    // zero byte behind the name, so the comparison below is with the complete name.
    std::string_view name(elf.data() + names + little_endian(elf, header, 4));
    if (name == ".rodata")
      return {little_endian(elf, header + 0x18, 8), little_endian(elf, header + 0x20, 8)};
  }
  ADD_FAILURE() << "the built orvex has no .rodata section";
  // An empty range makes the search in patched_orvex fail too, so the test reports the problem
  // instead of patching some other place.
  return {0, 0};
}

// A program with one text of its constant data replaced by another of the same
// length; the text must occur there exactly once, or the copy would not be what the
// test means.
std::string patched(std::string bytes, std::string_view from, std::string_view to) {
  auto [offset, size] = constant_data(bytes);
  std::string_view data = std::string_view(bytes).substr(offset, size);
  size_t at = data.find(from);
  EXPECT_NE(at, std::string::npos) << "the program does not hold the text to patch";
  EXPECT_EQ(data.find(from, at + 1), std::string::npos) << "the text to patch is not unique";
  if (at != std::string::npos) bytes.replace(offset + at, from.size(), to);
  return bytes;
}

// The version text of the record that every build carries, standing alone between
// the mark (which ends in a zero byte) and its own end: the only "139" standing
// alone among the program's texts.
std::string version_text(const std::string& version) {
  return std::string(1, '\0') + version + std::string(1, '\0');
}

std::string orvex_of_version_140() {
  return patched(orvex_bytes(), version_text("139"), version_text("140"));
}

// An Orvex build whose version record holds no number.
std::string orvex_without_version() {
  return patched(orvex_bytes(), version_text("139"), version_text("x39"));
}

// A stand-in carrying the record of the given version (three characters).
std::string stand_in(const std::string& version) {
  return patched(read_file(ORVEX_SETUP_STAND_IN), version_text("139"), version_text(version));
}

// A program of some other mod: the stand-in without the mark of Orvex builds.
std::string foreign_program() {
  return patched(read_file(ORVEX_SETUP_STAND_IN), "ORVEX-BUILD-VERSION", "OTHER-BUILD-VERSION");
}

// The names with which stand-ins ran in the folder, one line each ("" when none ran).
std::string stand_in_runs(const TempDir& dir) {
  return dir.exists("stand-in-runs") ? dir.read("stand-in-runs") : "";
}

// The mode is set in a separate step after writing, so it is exactly the one given, whatever the
// process's file mask would have removed.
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

// The note of the debug log for a copy whose version was read from its file.
std::string read_note(const std::string& name, int version) {
  return "Auto-update reads version " + std::to_string(version) + " in [" + name + "]\n";
}

// The caller gives the copies in the expected order, newest first and at least one, since the
// heading takes its version from the first.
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

// This text is expected after a refused copy as well as after a completed one.
std::string closing(const std::string& target) {
  return "\nAuto-Updating on behalf of [" + target +
         "] (done)\n\n\n\t***********************************************************\n\tOrvex "
         "has finished auto-updating all copies of itself\n\tin this directory. Please RE-RUN " +
         target +
         "\n\tto actually install the mod.\n\t(sorry, I can't do it for you, Windows won't let "
         "me)\n";
}

// The second half as printed by the newest copy, for a target that could be overwritten. A refused
// target needs its own expected text.
std::string on_behalf(const std::string& from, const std::string& target) {
  return "Auto-Updating on behalf of [" + target + "]\n" + copying(from, target, true) +
         closing(target);
}

// What setup mode prints after the update in a game folder without the mod's TP2,
// for a program named setup-NAME (or setup-NAME.EXT).
std::string rest_of_setup_run(const std::string& program) {
  std::string base = program.substr(0, program.find('.'));
  std::transform(base.begin(), base.end(), base.begin(), ::toupper);
  std::string mod = base.substr(base.find('-') + 1);
  return "\n\n** ERROR ** [" + base +
         ".TP2] not found.\nMake sure that you have unpacked the archive correctly and\nthat you "
         "are not trying to run this file from inside an archive.\nLooked for, in any letter "
         "case: [" +
         base + ".TP2], [" + mod + ".TP2], [" + mod + "/SETUP-" + mod + ".TP2], [" + mod + "/" +
         mod + ".TP2]\nWhere the mod's TP2 file lies elsewhere, name it: " + program +
         " FOLDER/FILE.TP2\nPress ENTER to exit.\n";
}

// The program is started under a name inside the folder, which is what decides whether it runs in
// setup mode.
RunResult run_copy(const TempDir& dir, const std::string& program,
                   std::map<std::string, std::string> extra_env = {}) {
  RunOptions options;
  options.program_file = program;
  for (auto& [k, v] : extra_env) options.env[k] = v;
  return run_orvex(dir, options);
}

// The folder holds exactly these names: no replacement file was left behind.
void expect_entries(const TempDir& dir, std::vector<std::string> names) {
  // The folder's list comes back sorted, so the expected names can be passed in any order.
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
  // Only the folder's name starts with setup. The program asks for arguments, as it would under
  // any ordinary name, and writes nothing into the folder.
  put_program(dir, "setup-tools/orvex", orvex_bytes());
  RunResult r = run_copy(dir, "setup-tools/orvex", {});
  EXPECT_EQ(r.status, 1);  // the argument prompt, given an empty answer
  EXPECT_THAT(r.out, HasSubstr("\nEnter arguments: "));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"setup-tools"});
}

// ---- One copy ------------------------------------------------------------------

TEST(SetupCopies, ASingleCopyChangesNothing) {
  TempDir dir;
  write_small_game(dir);
  put_program(dir, "setup-a", orvex_bytes());
  RunResult r = run_copy(dir, "setup-a");
  EXPECT_EQ(r.status, 1);  // no TP2 to run: "** ERROR **"
  EXPECT_EQ(r.out, banner("setup-a") + rest_of_setup_run("setup-a"));
  EXPECT_EQ(r.err, "");
}

TEST(SetupCopies, ACopyOfTheSameVersionIsLeftAsItIs) {
  TempDir dir;
  write_small_game(dir);
  put_program(dir, "setup-a", orvex_bytes());
  put_program(dir, "setup-b.exe", orvex_bytes());
  RunResult r = run_copy(dir, "setup-a");
  EXPECT_EQ(r.out, banner("setup-a") + rest_of_setup_run("setup-a"));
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
  std::string first_half = banner("setup-a") + listing({{"setup-b", 140}, {"setup-a", 139}}) +
                           copying("setup-b", "setup-a", true);
  EXPECT_EQ(r.out, first_half + banner("setup-b", "140") + on_behalf("setup-b", "setup-a"));
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(dir.read("setup-a") == newest);
  EXPECT_TRUE(dir.read("setup-b") == newest);
  EXPECT_EQ(mode_of(dir, "setup-a"), fs::perms(0750));
  EXPECT_EQ(dir.read("SETUP-A.DEBUG"), "Orvex v 139 Log\n\n setup-a\n" + read_note("setup-b", 140) +
                                           first_half.substr(banner("setup-a").size()));
  expect_entries(dir, game_files_and({"SETUP-A.DEBUG", "setup-a", "setup-b"}));
}

TEST(SetupCopies, ACopyWithoutAVersionIsOverwrittenAndTheRunGoesOn) {
  TempDir dir;
  write_small_game(dir);
  put_program(dir, "setup-a", orvex_bytes());
  put_program(dir, "setup-b", orvex_without_version(), fs::perms(0700));
  RunResult r = run_copy(dir, "setup-a");
  EXPECT_EQ(r.status, 1);  // no TP2 to run: "** ERROR **"
  EXPECT_EQ(r.out, banner("setup-a") + listing({{"setup-a", 139}, {"setup-b", -1}}) +
                       copying("setup-a", "setup-b", true) + rest_of_setup_run("setup-a"));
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
  EXPECT_EQ(r.out, banner("SETUP-A.EXE") + listing({{"SETUP-A.EXE", 139}, {"setup-b", -1}}) +
                       copying("SETUP-A.EXE", "setup-b", true) + rest_of_setup_run("SETUP-A.EXE"));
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
  EXPECT_EQ(r.out, banner("setup-a") + listing({{"setup-a", 139}, {"setup-b", -1}}) +
                       copying("setup-a", "setup-b", true) + rest_of_setup_run("setup-a"));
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
    // A last line without a line break reaches to the end of the text. Adding 1 to npos would wrap
    // to 0 and start the loop again from the beginning.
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
  EXPECT_EQ(r.out, banner("setup-l") + listing({{"setup-b", 140}, {"setup-c", -1}}) +
                       copying("setup-b", "setup-c", true) + rest_of_setup_run("setup-l"));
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
  // The program looks for its own name in the current folder, where there is no setup-a, and gives
  // up before asking any other copy.
  std::string error =
      "ERROR: Cannot perform auto-update, exiting!\n\tsetup-a: No such file or directory\n";
  EXPECT_EQ(r.out, banner("../bin/setup-a") + error);
  // The log goes to the folder the run was started in, not to the one the program lies in.
  EXPECT_EQ(dir.read("game/SETUP-A.DEBUG"), "Orvex v 139 Log\n\n ../bin/setup-a\n" + error);
}

// ---- Copies that misbehave when asked ------------------------------------------------

// A copy is never started to ask its version: the foreign program, the script and
// the Orvex builds would each leave a note of their run in the folder.
TEST(SetupCopies, NoSiblingIsEverRunToLearnItsVersion) {
  TempDir dir;
  write_small_game(dir);
  put_program(dir, "setup-a", orvex_bytes());
  put_program(dir, "setup-b", stand_in("100"));
  put_program(dir, "setup-c", orvex_without_version());
  std::string foreign = foreign_program();
  put_program(dir, "setup-foreign", foreign);
  std::string script = "#!/bin/sh\necho \"$0 ran\" >> stand-in-runs\necho Orvex version 999\n";
  put_program(dir, "setup-script", script);
  RunResult r = run_copy(dir, "setup-a");
  EXPECT_EQ(r.status, 1);  // no TP2 to run: "** ERROR **"
  EXPECT_EQ(r.out, banner("setup-a") +
                       listing({{"setup-a", 139}, {"setup-b", 100}, {"setup-c", -1}}) +
                       copying("setup-a", "setup-b", true) + copying("setup-a", "setup-c", true) +
                       rest_of_setup_run("setup-a"));
  EXPECT_EQ(stand_in_runs(dir), "");
  EXPECT_TRUE(dir.read("setup-b") == orvex_bytes());
  EXPECT_TRUE(dir.read("setup-c") == orvex_bytes());
  EXPECT_TRUE(dir.read("setup-foreign") == foreign);
  EXPECT_EQ(dir.read("setup-script"), script);
  std::string log = dir.read("SETUP-A.DEBUG");
  for (const std::string& note :
       {read_note("setup-b", 100), read_note("setup-c", -1),
        std::string("Auto-update leaves [setup-foreign] alone: a program that holds no Orvex "
                    "version record\n"),
        std::string("Auto-update leaves [setup-script] alone: a script\n")})
    EXPECT_THAT(log, HasSubstr(note));
}

// The hand-over goes to the newest Orvex build: a foreign program is no candidate,
// whatever it would answer.
TEST(SetupCopies, ForeignProgramsNeverTakeTheHandOver) {
  TempDir dir;
  write_small_game(dir);
  put_program(dir, "setup-a", orvex_bytes());
  put_program(dir, "setup-foreign", foreign_program());
  std::string newest = stand_in("150");
  put_program(dir, "setup-new", newest);
  RunResult r = run_copy(dir, "setup-a");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner("setup-a") + listing({{"setup-new", 150}, {"setup-a", 139}}) +
                       copying("setup-new", "setup-a", true) + banner("setup-new") +
                       on_behalf("setup-new", "setup-a"));
  // The one run: the hand-over to the newest build.
  EXPECT_EQ(stand_in_runs(dir), "setup-new 150\n");
  EXPECT_TRUE(dir.read("setup-a") == newest);
}

TEST(SetupCopies, ACopyThatCannotBeStartedCountsAsOld) {
  TempDir dir;
  write_small_game(dir);
  put_program(dir, "setup-a", orvex_bytes());
  put_program(dir, "setup-b", orvex_of_version_140(), fs::perms(0644));
  RunResult r = run_copy(dir, "setup-a");
  EXPECT_EQ(r.out, banner("setup-a") + listing({{"setup-a", 139}, {"setup-b", -1}}) +
                       copying("setup-a", "setup-b", true) + rest_of_setup_run("setup-a"));
  EXPECT_TRUE(dir.read("setup-b") == orvex_bytes());
  EXPECT_EQ(mode_of(dir, "setup-b"), fs::perms(0644));
}

// ---- Many copies -----------------------------------------------------------------

std::string numbered(int i) { return (i < 10 ? "setup-0" : "setup-") + std::to_string(i); }

TEST(SetupCopies, FiftyCopiesAreReadAndAllBecomeTheNewest) {
  TempDir dir;
  write_small_game(dir);
  put_program(dir, "setup-a", orvex_bytes());
  std::string same_old_copy = stand_in("120");
  std::vector<std::string> alike;  // 25 copies of one file
  for (int i = 1; i <= 25; ++i) {
    alike.push_back(numbered(i));
    put_program(dir, alike.back(), same_old_copy);
  }
  std::vector<std::pair<std::string, int>> newer;  // 25 files of versions 174 down to 150
  std::string newest;
  for (int i = 50; i >= 26; --i) {
    newer.emplace_back(numbered(i), 124 + i);
    std::string bytes = stand_in(std::to_string(124 + i));
    if (i == 50) newest = bytes;
    put_program(dir, numbered(i), bytes);
  }

  RunResult r = run_copy(dir, "setup-a");
  EXPECT_EQ(r.status, 1);
  // Only the newest ran, taking the hand-over.
  EXPECT_EQ(stand_in_runs(dir), "setup-50 174\n");
  auto [listed, without_listing] = take_lines(r.out, "  [");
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
  // The mode has no write permission for anyone. The update succeeds nevertheless, because a new
  // file takes the copy's place and only the folder has to be writable.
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
  EXPECT_EQ(r.out, banner("setup-a") + listing({{"setup-a", 139}, {name, -1}}) +
                       copying("setup-a", name, false) + rest_of_setup_run("setup-a"));
  EXPECT_TRUE(dir.read(name) == old);
  EXPECT_THAT(dir.read("SETUP-A.DEBUG"),
              HasSubstr(copying("setup-a", name, false) + "\t" + name +
                        ": cannot create a new file beside it: File name too long\n"));
  expect_entries(dir, game_files_and({"SETUP-A.DEBUG", "setup-a", name}));
}

TEST(SetupCopies, ACopyInAReadOnlyFolderStaysAsItWas) {
  // The permission set below would not stop the superuser, so the copy would succeed and the test
  // would prove nothing.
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
  // The permission is given back before the checks, so that the temporary folder can be emptied
  // afterwards whatever their outcome.
  fs::permissions(dir.file("game"), fs::perms(0755));
  EXPECT_THAT(r.out, HasSubstr(copying("setup-a", "setup-b", false)));
  EXPECT_TRUE(dir.read("game/setup-b") == old);
  // No log appears either, since the run could not create a file in this folder.
  EXPECT_EQ(dir.list("game"), (std::vector<std::string>{"setup-a", "setup-b"}));
}

// ---- The second half of a hand-over ------------------------------------------------

TEST(CopyOnBehalf, OverwritesTheNamedCopyKeepingItsMode) {
  TempDir dir;
  std::string newest = orvex_of_version_140();
  put_program(dir, "setup-b", newest);
  put_program(dir, "setup-a", orvex_bytes(), fs::perms(0700));
  // The environment variable names the copy to overwrite and starts the second half directly, as a
  // hand-over would. No game is needed for it, and no other copy is asked or listed.
  RunResult r = run_copy(dir, "setup-b", {{"orvexautoupdate", "setup-a"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner("setup-b", "140") + on_behalf("setup-b", "setup-a"));
  EXPECT_TRUE(dir.read("setup-a") == newest);
  EXPECT_EQ(mode_of(dir, "setup-a"), fs::perms(0700));
  // This half writes no log of its own into the folder.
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
      {"setup-foreign", "a program that holds no Orvex version record"},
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
    std::string foreign = foreign_program();
    put_program(dir, "game/setup-foreign", foreign);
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
    EXPECT_TRUE(dir.read("game/setup-foreign") == foreign);
  }
}

// How much of its input a copy read: the input is a file whose offset the copy's
// reads move.
off_t input_read_by_copy_on_behalf(const std::optional<std::string>& term) {
  TempDir dir;
  put_program(dir, "setup-b", orvex_bytes());
  put_program(dir, "setup-a", orvex_bytes());
  dir.write("in.txt", "typed\nmore\n");
  // The child inherits this descriptor and shares its position in the file, so what the child
  // reads can be measured here afterwards.
  int in = ::open(dir.file("in.txt").c_str(), O_RDONLY);
  int out = ::open(dir.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> env{"orvexautoupdate=setup-a"};
  // Without a value no TERM is passed at all, which is a case of its own beside the two values.
  if (term) env.push_back("TERM=" + *term);
  // The shell only changes folder; it reads none of the input.
  int pid = arch::create_process(
      "/bin/sh", {"sh", "-c", "cd '" + dir.path() + "' && exec ./setup-b"}, env, in, out, out);
  ::close(out);
  EXPECT_GT(pid, 0);
  // Waiting until the copy has ended makes the position final before it is read.
  EXPECT_EQ(arch::wait_process(pid), 1);
  // Moving by 0 from the current position changes nothing and returns the number of bytes read so
  // far.
  off_t offset = ::lseek(in, 0, SEEK_CUR);
  ::close(in);
  EXPECT_THAT(dir.read("out.txt"), HasSubstr(closing("setup-a")));
  return offset;
}

TEST(CopyOnBehalf, NeverWaitsForEnterWithoutATerminal) {
  EXPECT_EQ(input_read_by_copy_on_behalf("xterm"), 0);
  EXPECT_EQ(input_read_by_copy_on_behalf("dumb"), 0);
  EXPECT_EQ(input_read_by_copy_on_behalf(std::nullopt), 0);
}

TEST(CopyOnBehalf, WaitsForEnterAtAPlainConsole) {
  struct Case {
    std::optional<std::string> term;
    int lines_left;
  };
  for (const Case& c :
       {Case{"dumb", 1}, Case{std::nullopt, 1}, Case{"xterm", 2}, Case{"xterm-256color", 2}}) {
    SCOPED_TRACE(c.term.value_or("no TERM"));
    TempDir dir;
    put_program(dir, "setup-b", orvex_bytes());
    put_program(dir, "setup-a", orvex_bytes());
    RunOptions options;
    options.program_file = "setup-b";
    options.env = {{"orvexautoupdate", "setup-a"}};
    if (c.term) options.env["TERM"] = *c.term;
    std::optional<TerminalRun> r = run_orvex_on_terminal(dir, options, "typed\nmore\n", true);
    if (!r) GTEST_SKIP() << "no pseudo-terminal";
    EXPECT_EQ(r->status, 1);
    EXPECT_THAT(r->terminal, testing::EndsWith(closing("setup-a")));
    EXPECT_EQ(r->lines_left, c.lines_left);
  }
}

}  // namespace
}  // namespace orvex::test

/*
 * Lays out a game folder and two small mods on disk, runs the setup program on them and compares
 * whole folders by content. write_install_game goes first, since it writes the game that the mods
 * of write_mod_a and write_mod_b compile against. Snapshots from folder_files go to
 * folder_difference, which reports where they differ. Expected contents come from guard_bcs,
 * spelled out by hand, and from a_talk_dlg, compiled by the program itself.
 */
#include "support_install.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "support_lang.h"

namespace orvex::test {

namespace fs = std::filesystem;

FolderFiles folder_files(const std::string& dir, const std::vector<std::string>& left_out) {
  FolderFiles files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // is_regular_file follows links, so without the is_symlink test a link to a file would be
    // taken for a file of its own.
    if (e.is_symlink() || !e.is_regular_file()) continue;
    std::string relative = fs::relative(e.path(), dir).string();
    // The prefixes are compared as text, not by path component: a/b leaves out a/b.txt and a/bc/x
    // as well as the folder a/b.
    if (std::any_of(left_out.begin(), left_out.end(),
                    [&](const std::string& prefix) { return relative.starts_with(prefix); }))
      continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[relative] = bytes.str();
  }
  return files;
}

namespace {

// Short contents in full, with bytes outside printable ASCII escaped.
std::string shown(const std::string& bytes) {
  std::string out;
  // unsigned char keeps bytes from 128 up positive, so c >> 4 stays within the digit string: 0xE9
  // becomes \xe9. The cut at 300 counts bytes of the content, before escaping lengthens them.
  for (unsigned char c : bytes.substr(0, 300)) {
    if (c == '\n')
      out += "\\n";
    else if (c < 32 || c > 126)
      out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    else
      out += static_cast<char>(c);
  }
  return bytes.size() > 300 ? out + "... (" + std::to_string(bytes.size()) + " bytes)" : out;
}

}  // namespace

std::string folder_difference(const FolderFiles& expected, const FolderFiles& actual) {
  std::string out;
  // The maps are sorted by path, so the report has a fixed order: missing and changed files first,
  // then the unexpected ones.
  for (const auto& [path, bytes] : expected) {
    auto found = actual.find(path);
    if (found == actual.end())
      out += "missing: " + path + "\n";
    else if (found->second != bytes)
      out += "changed: " + path + "\n  expected: " + shown(bytes) +
             "\n  actual:   " + shown(found->second) + "\n";
  }
  for (const auto& [path, bytes] : actual)
    if (!expected.count(path)) out += "unexpected: " + path + ": " + shown(bytes) + "\n";
  return out;
}

const char* const game_guard_bcs = "the game's own guard script\n";

std::string guard_bcs(int strref) {
  // Only the string number varies: guard_bcs(3) has 3 as the first number of the line that ends in
  // AC.
  return "SC\nCR\nCO\nTR\n16412 0 0 0 0 \"\" \"\" OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\nCO\nRS\n"
         "RE\n100AC\n5OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nOB\n0 0 0 0 0 0 0 1 0 0 0 0 \"\"OB\n"
         "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n" +
         std::to_string(strref) + " 0 0 0 0\"\" \"\" AC\nRE\nRS\nCR\nSC\n";
}

void write_install_game(const TempDir& dir) {
  write_script_game(dir.path());
  dir.write("override/guard.bcs", game_guard_bcs);
}

void write_mod_a(const TempDir& dir) {
  // @1 and @2 are the component names from setup.tra. The %s in the USING path takes the folder of
  // the chosen language, here english, which leads to the game.tra with @5.
  dir.write("a.tp2",
            "BACKUP ~a/backup~\n"
            "AUTHOR ~a@example.com~\n"
            "LANGUAGE ~English~ ~english~ ~a/english/setup.tra~\n"
            "BEGIN @1\n"
            "  COMPILE ~a/guard.baf~ USING ~a/%s/game.tra~\n"
            "BEGIN @2\n"
            "  COMPILE ~a/dlg~\n"
            "  MKDIR ~a/made~\n"
            "BEGIN ~Notes~\n"
            "  PRINT ~NAME1 is the offset of the name~\n"
            "  ACTION_IF FILE_EXISTS ~override/TALK.DLG~ THEN BEGIN PRINT ~Talk is there~ END\n"
            "    ELSE BEGIN PRINT ~No talk~ END\n"
            "  AT_EXIT ~echo A >> exit.txt~\n");
  dir.make_dir("a/backup");
  dir.write("a/english/setup.tra", "@1 = ~Guard~\n@2 = ~Talk~\n");
  // Halt! is not among the game's three strings, numbered 0 to 2, so it is added as string 3.
  dir.write("a/english/game.tra", "@5 = ~Halt!~\n");
  dir.write("a/guard.baf",
            "IF\n  True()\nTHEN\n  RESPONSE #100\n    DisplayString(Myself,@5)\nEND\n");
  dir.write("a/dlg/talk.d",
            "BEGIN ~TALK~\nIF ~True()~ THEN BEGIN start SAY ~Hello~ IF ~~ THEN EXIT END\n");
}

void write_mod_b(const TempDir& dir, bool requires_a_guard) {
  dir.write(
      "b.tp2",
      std::string("BACKUP ~b/backup~\nAUTHOR ~b@example.com~\nBEGIN ~B guard~\n") +
          (requires_a_guard ? "  REQUIRE_COMPONENT ~a.tp2~ ~0~ ~B needs the guard of A~\n" : "") +
          "  COMPILE ~b/guard.baf~\n");
  dir.make_dir("b/backup");
  // Hello is string 2 of the game already, so this script needs no new string.
  dir.write("b/guard.baf",
            "IF\n  True()\nTHEN\n  RESPONSE #100\n    DisplayString(Myself,~Hello~)\nEND\n");
}

std::string a_talk_dlg() {
  TempDir dir;
  write_install_game(dir);
  write_mod_a(dir);
  dir.make_dir("out");
  RunResult r = run_orvex(dir, {"--out", "out", "a/dlg/talk.d"});
  // The exception carries the program's output, so a failed compile shows its cause.
  if (r.status != 0) throw std::runtime_error("cannot compile a/dlg/talk.d:\n" + r.out);
  return dir.read("out/TALK.DLG");
}

// entry_lines is appended as it stands and brings its own line breaks; an empty string gives the
// headings alone.
std::string log_with(const std::string& entry_lines) {
  return "// Log of Currently Installed Orvex Mods\n"
         "// The top of the file is the 'oldest' mod\n"
         "// ~TP2_File~ #language_number #component_number\n" +
         entry_lines;
}

RunResult run_setup(const TempDir& dir, const std::string& mod, const std::string& answers,
                    std::vector<std::string> args) {
  RunOptions options;
  options.program_name = "setup-" + mod + ".exe";
  options.args = std::move(args);
  options.stdin_text = answers;
  return run_orvex(dir, options);
}

}  // namespace orvex::test

/*
 * Works out which language's string tables a run should use for a game folder, and on the way
 * tells which game it is and where its user folder lies. choose_language is the top of the chain:
 * it lists the language folders, then tries the request, the game's own settings file, en_US and a
 * lone folder in that order. The settings step goes through user_folder, which picks a row of
 * known_games by engine mode, by program name or by which folders exist. Nothing is cached here,
 * so a repeated call looks at the disk again.
 */
#include "enhanced.h"

#include <algorithm>

#include "arch.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex::enhanced {

namespace {

// One row of known_games. The row's position in that array is its engine mode, so rows carry no
// mode number and must not be reordered.
struct KnownGame {
  std::string_view program;  // the Linux program in the game folder
  std::string_view user_folder;
  std::string_view settings_file;
};

// The folders the Enhanced Editions make under the user's data folder for their
// settings and saved games, and the settings file each writes there; in the order
// of their engine modes.
constexpr KnownGame known_games[] = {
    {"BaldursGate", "Baldur's Gate - Enhanced Edition", "Baldur.lua"},
    {"BaldursGateII", "Baldur's Gate II - Enhanced Edition", "Baldur.lua"},
    {"IcewindDale", "Icewind Dale - Enhanced Edition", "Icewind.lua"},
    {"Torment", "Planescape Torment - Enhanced Edition", "Torment.lua"},
};

std::string lang_dir(const std::string& game_dir) { return game_dir + "/lang"; }

std::string joined(const std::vector<std::string>& codes) {
  std::string text;
  for (const std::string& code : codes) text += (text.empty() ? "" : ", ") + code;
  return text;
}

// The whole name is compared, so BaldursGateII does not pass for BaldursGate although it begins
// with it.
bool is_program_of(const std::string& entry, const KnownGame& game) {
  std::string program(game.program);
  return iequals(entry, program) || iequals(entry, program + "64");
}

// Only the folder has to exist. Whether the settings file is there is found out later, in
// setting_of.
std::optional<UserFolder> existing_user_folder(const std::string& data_dir, const KnownGame& game) {
  std::string path = data_dir + "/" + std::string(game.user_folder);
  if (!is_directory(path)) return std::nullopt;
  return UserFolder{path, std::string(game.settings_file)};
}

void skip_blanks(std::string_view text, size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
}

// On a mismatch the blanks stay skipped but the other character is not consumed. Line breaks are
// not blanks, so a call split between its tokens over two lines is not recognised.
bool take(std::string_view text, size_t& at, char c) {
  skip_blanks(text, at);
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// A Lua string in single or double quotes at text[at], at moved past it.
std::optional<std::string> quoted(std::string_view text, size_t& at) {
  skip_blanks(text, at);
  if (at >= text.size() || (text[at] != '\'' && text[at] != '"')) return std::nullopt;
  // The closing quote must be the same character as the opening one, so "Baldur's" in double
  // quotes keeps its apostrophe. Backslash escapes are not interpreted.
  size_t end = text.find(text[at], at + 1);
  if (end == std::string_view::npos) return std::nullopt;
  // For 'Text' starting at 0 the closing quote is at 5: four characters are taken from 1, and at
  // becomes 6.
  std::string value(text.substr(at + 1, end - at - 1));
  at = end + 1;
  return value;
}

// The three arguments of a call whose name ends at text[at].
std::optional<std::vector<std::string>> three_strings(std::string_view text, size_t at) {
  // at is a copy here, so a failed attempt leaves the caller's search position alone.
  if (!take(text, at, '(')) return std::nullopt;
  std::vector<std::string> arguments;
  for (int k = 0; k < 3; ++k) {
    if (k > 0 && !take(text, at, ',')) return std::nullopt;
    auto value = quoted(text, at);
    if (!value) return std::nullopt;
    arguments.push_back(std::move(*value));
  }
  if (!take(text, at, ')')) return std::nullopt;
  return arguments;
}

// Only blanks before position at on its line: a call there is not commented out.
bool starts_its_line(std::string_view text, size_t at) {
  // Position 0 is handled apart because at - 1 would wrap around. With two blanks after a line
  // feed at 1, a call at 4 gives start 2 and only blanks between, so it counts; a leading "--"
  // would make it fail.
  size_t line = text.find_last_of("\r\n", at == 0 ? 0 : at - 1);
  size_t start = line == std::string_view::npos || at == 0 ? 0 : line + 1;
  return text.substr(start, at - start).find_first_not_of(" \t") == std::string_view::npos;
}

// The game of the engine mode in the folder's engine.lua.
const KnownGame* game_of_engine_lua(const std::string& game_dir) {
  std::string path = game_dir + "/engine.lua";
  if (file_size(path) <= 0) return nullptr;
  std::optional<int> mode;
  try {
    mode = engine_mode(load_file(path));
  } catch (const Failure&) {
    return nullptr;
  }
  // The mode is used as an index into known_games, so 0 to 3 pass. With 4 the result is null, and
  // user_folder goes on to look for a program instead.
  if (!mode || *mode < 0 || static_cast<size_t>(*mode) >= std::size(known_games)) return nullptr;
  return &known_games[*mode];
}

// A settings file that cannot be read is passed over: the language is then chosen
// by the other rules.
std::optional<std::string> setting_of(const UserFolder& folder) {
  std::string path = folder.path + "/" + folder.settings_file;
  if (file_size(path) <= 0) return std::nullopt;
  try {
    return language_setting(load_file(path));
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// Gives back the spelling found on disk, not the one asked for, because the code becomes part of a
// path and file names may be case-sensitive. If two folders differ only in case, the first in
// sorted order wins.
std::optional<std::string> code_named(const std::vector<std::string>& codes,
                                      const std::string& name) {
  auto found = std::find_if(codes.begin(), codes.end(),
                            [&](const std::string& code) { return iequals(code, name); });
  if (found == codes.end()) return std::nullopt;
  return *found;
}

std::optional<LanguageChoice> from_setting(const std::string& game_dir,
                                           const std::vector<std::string>& codes) {
  auto folder = user_folder(game_dir);
  if (!folder) return std::nullopt;
  auto setting = setting_of(*folder);
  if (!setting) return std::nullopt;
  std::string path = folder->path + "/" + folder->settings_file;
  if (auto code = code_named(codes, *setting))
    return LanguageChoice{*code, "the game's setting in [" + path + "]"};
  // A setting without a matching folder is only logged. The empty result lets choose_language go
  // on to its next rule, unlike a bad --game-language, which ends the run's choice with a failure.
  log_or_print(
      "The game's setting in [%s] names the language %s, which [%s] has no string "
      "tables of\n",
      path.c_str(), setting->c_str(), lang_dir(game_dir).c_str());
  return std::nullopt;
}

}  // namespace

bool is_enhanced_edition(const std::string& game_dir) {
  return file_size(game_dir + "/dialog.tlk") <= 0 && !language_codes(game_dir).empty();
}

std::vector<std::string> language_codes(const std::string& game_dir) {
  std::vector<std::string> codes;
  for (const std::string& entry : list_directory(lang_dir(game_dir))) {
    // With ".." the path would be lang/../dialog.tlk, the table in the game folder itself, and an
    // original game would seem to have a language.
    if (entry == "." || entry == "..") continue;
    if (file_size(male_table(game_dir, entry)) > 0) codes.push_back(entry);
  }
  // Sorting makes the printed list and the case-insensitive match independent of the order in
  // which the directory is listed.
  std::sort(codes.begin(), codes.end());
  return codes;
}

std::optional<int> program_engine_mode(const std::string& game_dir) {
  // The directory entries form the outer loop, so if programs of two games are present, the one
  // listed first decides.
  for (const std::string& entry : list_directory(game_dir))
    for (size_t mode = 0; mode < std::size(known_games); ++mode)
      if (is_program_of(entry, known_games[mode])) return static_cast<int>(mode);
  return std::nullopt;
}

// Once engine.lua or a program has told the game, that answer is final: if its user folder is
// missing, the result is empty and the folders of other games are not tried.
std::optional<UserFolder> user_folder(const std::string& game_dir) {
  auto data_dir = arch::user_data_directory();
  if (!data_dir) return std::nullopt;
  if (const KnownGame* game = game_of_engine_lua(game_dir))
    return existing_user_folder(*data_dir, *game);
  if (std::optional<int> mode = program_engine_mode(game_dir))
    return existing_user_folder(*data_dir, known_games[*mode]);
  std::optional<UserFolder> only;
  for (const KnownGame& game : known_games) {
    auto folder = existing_user_folder(*data_dir, game);
    if (!folder) continue;
    // A second existing folder makes the choice ambiguous, so nothing is returned rather than a
    // guess.
    if (only) return std::nullopt;
    only = folder;
  }
  return only;
}

std::optional<int> engine_mode(std::string_view engine_lua) {
  static constexpr std::string_view word = "engine_mode";
  for (size_t at = engine_lua.find(word); at != std::string_view::npos;
       at = engine_lua.find(word, at + word.size())) {
    // k walks through this occurrence while at stays on the word, so the search can resume behind
    // it when no number follows.
    size_t k = at + word.size();
    if (!take(engine_lua, k, '=')) continue;
    skip_blanks(engine_lua, k);
    size_t digits = k;
    while (digits < engine_lua.size() && engine_lua[digits] >= '0' && engine_lua[digits] <= '9')
      ++digits;
    // No game has a mode of ten digits.
    if (digits == k || digits - k > 9) continue;
    // At most nine digits get here, so the largest value, 999999999, fits an int and stoi cannot
    // go out of range.
    return std::stoi(std::string(engine_lua.substr(k, digits - k)));
  }
  return std::nullopt;
}

std::optional<std::string> language_setting(std::string_view settings_text) {
  static constexpr std::string_view call = "SetPrivateProfileString";
  std::optional<std::string> language;
  for (size_t at = settings_text.find(call); at != std::string_view::npos;
       at = settings_text.find(call, at + call.size())) {
    if (!starts_its_line(settings_text, at)) continue;
    // An opening parenthesis must come next, so a longer function name that merely begins with
    // this word is passed over.
    auto arguments = three_strings(settings_text, at + call.size());
    // A later match overwrites an earlier one. The code is kept as written; code_named matches it
    // to a folder afterwards.
    if (arguments && iequals((*arguments)[0], "Language") && iequals((*arguments)[1], "Text"))
      language = (*arguments)[2];
  }
  return language;
}

LanguageChoice choose_language(const std::string& game_dir,
                               const std::optional<std::string>& requested) {
  std::vector<std::string> codes = language_codes(game_dir);
  if (requested) {
    // The reason quotes the code as the user typed it, while the code returned has the spelling on
    // disk.
    if (auto code = code_named(codes, *requested)) return {*code, "--game-language " + *requested};
    log_and_print("\nERROR: [%s] holds no string tables of the language %s; its languages: %s\n",
                  lang_dir(game_dir).c_str(), requested->c_str(), joined(codes).c_str());
    throw Failure("no string tables of the language " + *requested);
  }
  if (auto chosen = from_setting(game_dir, codes)) return *chosen;
  if (auto code = code_named(codes, "en_US")) return {*code, "the default language"};
  // Reached only without a usable setting and without en_US. No folder at all, or two or more,
  // falls through to the failure below.
  if (codes.size() == 1) return {codes[0], "the only language"};
  log_and_print(
      "\nERROR: [%s] holds the string tables of several languages: %s\nChoose one with "
      "--game-language CODE.\n",
      lang_dir(game_dir).c_str(), joined(codes).c_str());
  throw Failure("no language chosen for the string tables");
}

// Only builds the path. Whether the file exists is tested by the callers that care, such as
// language_codes.
std::string male_table(const std::string& game_dir, const std::string& code) {
  return lang_dir(game_dir) + "/" + code + "/dialog.tlk";
}

std::string female_table(const std::string& game_dir, const std::string& code) {
  return lang_dir(game_dir) + "/" + code + "/dialogF.tlk";
}

}  // namespace orvex::enhanced

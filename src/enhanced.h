#pragma once
// Enhanced Edition game folders. Their index, archives and override folder are those
// of the original games, but the string tables are lang/CODE/dialog.tlk and
// lang/CODE/dialogF.tlk, one folder per language (en_US, de_DE, pl_PL ...), their
// texts are UTF-8, and the game keeps its settings and saved games in a user folder
// named after it under the user's data folder (the XDG one).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::enhanced {

// A game folder without a dialog.tlk of its own but with lang/CODE/dialog.tlk.
bool is_enhanced_edition(const std::string& game_dir);

// The codes of the language folders of lang/ that hold a dialog.tlk, as spelled on
// disk, sorted.
std::vector<std::string> language_codes(const std::string& game_dir);

// The game's folder under the user's data folder and the name of its settings file.
struct UserFolder {
  std::string path;
  std::string settings_file;  // "Baldur.lua" ...
};
// The user folder of the game in game_dir, when it exists. The game is told by the
// engine mode of its engine.lua (0 Baldur's Gate, 1 Baldur's Gate II, 2 Icewind
// Dale, 3 Planescape: Torment), else by the Linux program in its folder
// (BaldursGate, BaldursGateII, IcewindDale, Torment, each also with "64" added);
// when neither tells, the only user folder of an Enhanced Edition that exists is
// taken.
std::optional<UserFolder> user_folder(const std::string& game_dir);

// The engine mode of the game whose Linux program is in game_dir (BaldursGate 0,
// BaldursGateII 1, IcewindDale 2, Torment 3, each also with "64" added).
std::optional<int> program_engine_mode(const std::string& game_dir);

// The n of the first line "engine_mode = n" of an engine.lua text.
std::optional<int> engine_mode(std::string_view engine_lua);

// The language the game was last run in, from the text of its settings file: the
// value of the last uncommented SetPrivateProfileString('Language','Text','CODE').
std::optional<std::string> language_setting(std::string_view settings_text);

// The language folder whose string tables a run uses, and why.
struct LanguageChoice {
  std::string code;    // as spelled on disk
  std::string reason;  // for the log: "--game-language de_DE", "the game's setting in [...]" ...
};
// The requested code (in any letter case), else the game's setting when it names a
// language folder, else en_US, else the only language folder. A requested code
// without its folder, or several folders and nothing to choose by, print the codes
// there are and fail.
LanguageChoice choose_language(const std::string& game_dir,
                               const std::optional<std::string>& requested);

// GAME/lang/CODE/dialog.tlk and GAME/lang/CODE/dialogF.tlk.
std::string male_table(const std::string& game_dir, const std::string& code);
std::string female_table(const std::string& game_dir, const std::string& code);

}  // namespace orvex::enhanced

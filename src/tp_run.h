#pragma once
// The base of the installer: the record of one TP2 run and the services that every
// action is run with (the driver's callbacks, translation scopes, the game link, the
// engine's run-wide state and the one way a game file is written). The engine
// (tp.h) and the action files (tp_copy.h, tp_tables.h, tp_patch.h) build on it; it
// includes nothing of theirs.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bcs.h"
#include "dparser_tp2.h"
#include "load.h"
#include "util.h"
#include "util_files.h"

namespace orvex {

// The driver's operations that the engine needs and cannot call directly.
struct EngineCallbacks {
  std::function<TpFile(const std::string& path)> parse_tp2;
  // Loads a TRA file into the current translation scope; a missing or empty file is
  // skipped.
  std::function<void(const std::string& path)> load_tra;
  // Parses a D file and queues its actions for the dialogue compiler.
  std::function<void(const std::string& path, SourceVariables variables)> queue_d;
  // Compiles a BAF file into override/BASE.bcs.
  std::function<void(const std::string& path, SourceVariables variables)> compile_baf;
  // A script given its file name and text: BAF or BCS by the name's extension.
  std::function<Script(const std::string& name, std::string_view text)> read_script;
  // Runs the dialogue compiler over the queued D actions, saving into the directory.
  std::function<void(const std::string& dir)> process_d;
};

// One run of one TP2 file: what every action is run with.
struct TpRun {
  Game& game;
  const EngineCallbacks& callbacks;
  std::string tp2_file;  // as given
  const TpFile& tp;
  std::optional<TpLanguage> language;  // the chosen language
  int language_number = 0;             // 0 when none was chosen
  // True while the user's own choices are carried out; false in the re-install pass.
  bool interactive = true;
  // The game the folder holds, recognised when a component first asks and kept until
  // the next component (none inside: no game was recognised).
  std::optional<std::optional<std::string>> recognised_game = std::nullopt;
  bool game_reported = false;  // the recognised game has been named on the console
  // Other TP2 files that ID_OF_LABEL read, by the name it was given.
  std::map<std::string, TpFile> label_sources = {};
  // The TRA files HANDLE_CHARSETS wrote, by their upper-cased "/"-separated paths.
  std::set<std::string> converted_tra_files = {};
};

// A translation scope of its own for the lifetime of the object: empty, or starting as
// a copy of the current one.
class TranslationScope {
 public:
  enum class Start { Empty, CopyOfCurrent };
  explicit TranslationScope(Start start);
  TranslationScope(const TranslationScope&) = delete;
  TranslationScope& operator=(const TranslationScope&) = delete;
  ~TranslationScope();
};

// The dialogue compiler and the string forms use the game while the object lives.
class GameLink {
 public:
  explicit GameLink(Game& game);
  GameLink(const GameLink&) = delete;
  GameLink& operator=(const GameLink&) = delete;
  ~GameLink();
};

// Names put in front of the game's resources that may be missing (allowed_missing),
// for as long as the object lives: a TP2's ALLOW_MISSING while it runs, the tables
// that ADD_KIT may find missing.
class MissingAllowed {
 public:
  MissingAllowed(Game& game, std::vector<std::string> names);
  MissingAllowed(const MissingAllowed&) = delete;
  MissingAllowed& operator=(const MissingAllowed&) = delete;
  ~MissingAllowed();

 private:
  Game& game_;
  std::vector<std::string> saved_;
};

// Runs one action of the current component.
void run_action(TpRun& run, const TpAction& action);

// Every "%s" of a USING or AUTO_TRA name stands for the chosen language's directory.
std::string in_language_directory(const TpRun& run, const std::string& name);

// Run-wide switches and lists of the engine.
namespace tp {
struct State {
  bool always_yes = false;        // --yes
  bool always_uninstall = false;  // --uninstall
  // --language: the number that answers the language question of every TP2.
  std::optional<int32_t> language_answer;
  // --game-is: the game the folder is taken to hold, in place of recognising it ("" for
  // none).
  std::string game_override;
  // The run of the TP2 being run, for the values that ask about the game and the
  // installed mods (GAME_IS, MOD_IS_INSTALLED, ...); none between runs.
  TpRun* current_run = nullptr;
  // Printed by the driver at the end of the run, front (the most recent) first.
  std::vector<std::string> exit_messages;
  // A component failed to install, to uninstall or to re-install during the run:
  // the run must not end as a success.
  bool component_failed = false;
  // The component that a stop signal made the run take back ("" for none).
  std::string taken_back;
  // The string tables the driver writes new strings to at the end of the run ("" for
  // none): until then the journal keeps the strings that installed components use.
  std::string male_table_out;
  std::string female_table_out;
};
State& state();
}  // namespace tp

// Writes a whole game file the way every installer action does: recorded in the
// component's uninstall list and its previous contents backed up first (with
// Backup::First), then written to a new file beside the target that replaces it once
// complete, so that the old file stays whole when the write fails; during a component
// that file waits beside the target until the component's files are put in place.
void write_game_file(const std::string& path, std::string_view bytes, Backup backup);

}  // namespace orvex

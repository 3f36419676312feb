#pragma once
// The dialogue compiler: applies the actions of parsed D files to dialogues created
// by BEGIN or loaded from the game, then turns every string into a string-table
// index and every label into a state number.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dparser_d.h"
#include "load.h"
#include "util_files.h"

namespace orvex {

// Every dialogue created or loaded during one compilation. Names that differ only in
// case are one dialogue: the key is the upper-cased name. The table order is the
// order in which dialogues were entered; it decides the order of log lines, of
// saving, and in which order new strings of different dialogues are appended.
struct DialogueTable {
  std::vector<Dialogue> dialogues;
  std::vector<std::string> names;                 // the upper-cased name of each
  std::unordered_map<std::string, size_t> index;  // upper-cased name -> position
  // The state numbers of each label, per dialogue, kept up to date by the compiler
  // so that resolving a label does not scan the states.
  std::vector<std::unordered_map<std::string, std::vector<int32_t>>> label_positions;
  // The bytes that REPLACE_TRIGGER_TEXT and REPLACE_ACTION_TEXT added, per dialogue.
  std::vector<int64_t> replacement_growth;
};

std::optional<size_t> find_dialogue(const DialogueTable& table, std::string_view name);
// The dialogue of that name (any case); NotFound when the table does not hold it.
Dialogue& get_dialogue(DialogueTable& table, std::string_view name);
// Enters the dialogue under its upper-cased name and returns its place.
Dialogue& enter_dialogue(DialogueTable& table, std::string_view name, Dialogue dialogue);

struct CompilerState {
  // The actions to process: each parsed D file's list is put in front (a deque, so
  // that queueing a file does not move the actions of every file before it).
  std::deque<DAction> queued_actions;
  // How many D files were parsed into queued_actions since the last reset.
  int parsed_d_files = 0;
  DialogueTable dialogue_table;
};
CompilerState& compiler_state();
// Everything back to the start of a run (for tests). The chain counters, which the
// compiler shares with the D parser, are the parser's (reset_d_parser_state).
void reset_compiler_state();

// Empties the queued actions, the parsed-file count and the dialogue table; the
// string-resolution state is kept.
void reset_compiler();

// Puts one parsed D file's actions in front of the queued actions.
void queue_d_actions(std::vector<DAction> actions);

// Runs the five phases (preprocess, copy_trans, actions, strings, labels) on the
// actions, leaving the resulting dialogues in the compiler's dialogue table.
void process_d_actions(Game& game, std::vector<DAction> actions);

// The state number of label l in dialogue d (see the compiler's messages for the
// cases of missing, duplicated and numeric labels). Fails with "cannot resolve label".
int32_t resolve_label(std::string_view dialogue, std::string_view label);

// Appends the state at the end of that dialogue's states (the dialogue must be in
// the table).
void add_state(std::string_view dialogue, DialogueState state);

// Saves every dialogue of the table, in table order, as DIR/NAME.DLG (binary, backed
// up first when asked). Every dialogue is checked for being savable first, so a failure
// writes nothing; it prints "ERROR: problem saving [%s]: %s\n" and is raised.
void save_dialogue_table(const std::string& dir, Backup backup);

}  // namespace orvex

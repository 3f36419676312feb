#pragma once
// The driver's steps for game resources: loading the game, the KEY listings, building
// an archive, the output-table check, new strings, merged tables and writing the
// string tables.

namespace orvex {

// Startup step 7: the game of the run (or the empty game of --nogame) into the_game;
// the dialogue compiler learns the first index new strings get.
void load_game_step();
// Step 14: --list-biffs, --list-files, then --biff, to the text output.
void list_archives_step();
// Step 17: --make-biff FOLDER builds data/FOLDER.bif and rewrites CHITIN.KEY.
void make_biff_step();
// Step 26: an existing male output table must be a writable regular file.
void check_output_table_step();
// Step 31: the queued new strings go to the tables (or are reported unsaved).
void save_new_strings_step();
// Step 32: every --tlkmerge table replaces the male table's first entries.
void merge_tables_step();
// Steps 33 and 34: the changed tables are written to --tlkout and --ftlkout.
void write_male_table_step();
void write_female_table_step();

}  // namespace orvex

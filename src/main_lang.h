#pragma once
// Driver steps for translation files, BAF scripts and the string tables; the services
// handle_tra_file, compile_baf_to_override and reprint_baf_actions are declared in
// main.h.

#include <string>

namespace orvex {

// Step 21: every TRA file of the run (plain arguments and --transin), in list order,
// parsed while the game is linked, so that "@" references in them resolve at once.
// From here on the BAF compiler resolves its strings through the run's translations.
void load_tra_files();
// Step 22: the --testtrans report to the text output.
void test_translation_files();
// Step 24: every BAF file compiled into output_dir/BASE.bcs.
void compile_baf_files();

// Compiles one BAF file into dir/BASE.bcs (binary, no backup). Nothing is written when
// the file does not compile.
void compile_baf_file(const std::string& path, const std::string& dir);

}  // namespace orvex

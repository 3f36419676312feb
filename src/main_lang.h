#pragma once
// Driver steps for translation files and BAF scripts; the services handle_tra_file,
// compile_baf_to_override and reprint_baf_actions are declared in main.h.

#include <string>

namespace orvex {

// Step 21: every TRA file of the run (plain arguments and --transin), in list order.
// Also links the BAF compiler to the string resolution of the run.
void load_tra_files();
// Step 22: the --testtrans report to the text output.
void test_translation_files();
// Step 24: every BAF file compiled into output_dir/BASE.bcs.
void compile_baf_files();
// Step 31: new strings appended to the tables, or the count of those not saved.
void append_new_strings();

// Compiles one BAF file into dir/BASE.bcs (binary, no backup); on error prints
// "ERROR: problem loading [%s]: %s\n" and rethrows.
void compile_baf_file(const std::string& path, const std::string& dir);

}  // namespace orvex

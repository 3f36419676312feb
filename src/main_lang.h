#pragma once
// Driver steps for translation files, BAF scripts and the string tables, and the
// services of theirs that the installer and the decompilers receive.

#include <cstdint>
#include <functional>
#include <string>

#include "var.h"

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

// Loads a TRA file into the translation table when it exists; a missing or empty
// file is skipped silently.
void handle_tra_file(const std::string& path);
// Compiles a BAF file into override/BASE.bcs, backed up as an installer write; its
// text has the installer's variables substituted first when asked.
void compile_baf_to_override(const std::string& path, SourceVariables variables);
// Re-prints a text of BAF actions, every string index through format_strref; the
// text comes back unchanged when it does not parse.
std::string reprint_baf_actions(const std::string& text,
                                const std::function<std::string(int32_t)>& format_strref);

}  // namespace orvex

#pragma once
// The driver's steps for the mod authors' tools: turning the texts of a source file
// into translation references (--traify) or forced string references (--forceify),
// string tables made from translations and written as one, showing, finding and
// appending strings (main_convert.cpp); the comparisons of two files
// (main_convert_compare.cpp); searching and extracting archived resources
// (main_convert_archives.cpp). Each step reads the run's settings.

namespace orvex {

// Before the first step: --out's folder is made, with the folders above it, when it
// does not exist.
void make_output_dir_step();

// Step 2: --forceify F with one --dout D: every literal text of F found in the
// string table gets its index forced ("!N ~text~"), the result written to D.
void forceify_step();
// Step 3: --make-tlk: the male string table becomes the table the TRA files define.
void make_tlk_step();
// Step 4: --traify-tlk: entries of the male table as TRA lines to the text output.
void traify_tlk_step();

// Step 6: --cmp-from/--cmp-to: WRITE_BYTE lines for every byte that differs.
void compare_bytes_step();
// Step 7: --dcmp-from/--dcmp-to: the D REPLACE action turning one dialogue into the
// other.
void compare_dialogues_step();
// Step 8: --bcmp-from/--bcmp-to: the patch turning one script into the other, written
// beside the second, and the TP2 lines that would apply it.
void create_script_patch_step();
// Step 9: --bcmp-orig/--bcmp-patch: the patched script written beside the original.
void apply_script_patch_step();
// Step 10: --tlkcmp-from/--tlkcmp-to: STRING_SET lines and their TRA file.
void compare_string_tables_step();
// Step 11: --tcmp-from/--tcmp-to: the translation numbers one TRA file (or folder of
// them) has and the other lacks.
void compare_translations_step();

// Step 12: --string: the strings of the given numbers (or of --min to --max).
void show_strings_step();
// Step 13: --strfind: every string whose text matches one of the patterns.
void find_strings_step();

// Step 15: --biff-type/--biff-str: the archived resources of the types whose
// contents match one of the patterns; a warning when only one list is given.
void search_archives_step();
// Step 16: --biff-get: every resource whose name starts with one of the patterns,
// written into --out.
void extract_resources_step();

// Step 18: --strapp: each text resolved against the string table, queued as a new
// string when the table lacks it.
void append_strings_step();

// Step 23: --traify F with one --dout D: the literal texts of F become "@" references
// in D and TRA lines in D's TRA file.
void traify_step();

}  // namespace orvex

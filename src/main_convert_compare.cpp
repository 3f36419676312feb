// The comparison steps of the mod authors' tools (declared in main_convert.h).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "arch.h"
#include "dc.h"
#include "diff.h"
#include "dlg_d.h"
#include "dparser.h"
#include "lexing.h"
#include "load.h"
#include "main_convert.h"
#include "main_lang.h"
#include "main_settings.h"
#include "stats.h"
#include "tlk.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

namespace {

// The contents of a resource named NAME.EXT (search directories first).
LoadedResource load_named(Game& game, const std::string& resource) {
  auto [name, ext] = split_resource_name(resource);
  return load_resource(game, SearchDirs::Include, name, ext);
}

// A dialogue named NAME.EXT, read under its name without directory.
Dialogue load_dialogue(Game& game, const std::string& resource) {
  return load_dlg(base_name(split_resource_name(resource).first),
                  load_named(game, resource).contents);
}

// The number of context lines of the patches --bcmp-from writes.
constexpr int patch_context = 20;

// The patch file takes its name from the target, so turning A.BCS into B.BCS writes B.BCS.patch.
// The TP2 lines on the text output are built from the same `patch` string, so the name they
// mention and the file on disk stay in step. Both are produced only after the two resources have
// loaded and create_patch has returned.
void create_script_patch(Game& game, const std::string& from, const std::string& to) {
  std::string patch = to + ".patch";
  create_patch(load_named(game, from).contents, load_named(game, to).contents, patch,
               patch_context);
  text_output().write(
      format("// TP2 patch to turn %s into %s.  For example using:\n", from.c_str(), to.c_str()) +
      format("COPY_EXISTING ~%s~ ~override/%s~\n", from.c_str(), from.c_str()) +
      format("\tAPPLY_BCS_PATCH ~%s~\n", patch.c_str()));
}

void apply_script_patch(Game& game, const std::string& original, const std::string& patch) {
  // The unpatched text is kept in its own variable because it is compared with the outcome further
  // down.
  std::string text = load_named(game, original).contents;
  PatchOutcome outcome = do_patch(text, load_named(game, patch).contents, PatchReport::WithHunks);
  // One bad chunk is enough to give up. The throw comes before write_file, so a patch that applies
  // only in part leaves no .new file behind.
  if (outcome.failed > 0) {
    log_and_print("ERROR: Cannot apply patch %s (%d bad chunks).\n", patch.c_str(), outcome.failed);
    throw Failure("Cannot Apply Patch");
  }
  if (outcome.already_applied > 0)
    log_and_print("WARNING: %d chunks in patch file %s already applied.\n", outcome.already_applied,
                  patch.c_str());
  // Chunks that were already applied can leave the text as it was. In that case no .new file is
  // written, and one from an earlier run stays untouched.
  if (outcome.text == text) {
    log_and_print("File %s unchanged by patch %s.\n", original.c_str(), patch.c_str());
    return;
  }
  // The result goes to a new name, X.BCS becoming X.BCS.new, so the original script is not
  // overwritten.
  std::string patched = original + ".new";
  log_and_print("Saving new file to %s\n", patched.c_str());
  write_file(patched, outcome.text);
}

dparser::Translations parse_translations(const std::string& file) {
  std::string text = read_text_for_parse(file);
  // The depth is taken before push_context so that the handler can unwind to exactly this level. A
  // parse that throws may leave contexts of its own on the stack, and a single pop would then
  // leave stale entries for later error messages. On success one pop matches the one push.
  size_t depth = context_depth();
  push_context(file);
  try {
    dparser::Translations translations = time_section(
        "parsing .TRA files", [&] { return dparser::parse_tra_text(text, dc::text_hooks()); });
    pop_context();
    log_or_print("[%s] parsed (%d translation strings)\n", file.c_str(),
                 static_cast<int>(translations.size()));
    return translations;
  } catch (...) {
    while (context_depth() > depth) pop_context();
    throw;
  }
}

// The numbers of from's entries that to has no entry for, ascending (a number listed
// twice is listed twice).
std::vector<int32_t> numbers_missing(const dparser::Translations& from,
                                     const dparser::Translations& to) {
  // The set holds only the numbers of `to`, which makes each lookup cheap. Removing duplicates
  // there does no harm, while `from` is walked entry by entry and keeps its own. With from = 3, 1,
  // 3, 2 and to = 2, the result is 1, 3, 3.
  std::unordered_set<int32_t> present;
  for (const auto& entry : to) present.insert(entry.first);
  std::vector<int32_t> missing;
  for (const auto& entry : from)
    if (!present.count(entry.first)) missing.push_back(entry.first);
  std::sort(missing.begin(), missing.end());
  return missing;
}

void compare_translation_files(const std::string& from, const std::string& to) {
  // Both files are parsed before a result is printed, so an error in either one yields no
  // comparison for the pair. The check runs in one direction and looks at numbers only: extra
  // entries in `to` and differing texts under the same number are not reported.
  dparser::Translations from_entries = parse_translations(from);
  dparser::Translations to_entries = parse_translations(to);
  std::vector<int32_t> missing = numbers_missing(from_entries, to_entries);
  TextChannel& out = text_output();
  if (missing.empty()) {
    out.print("\nAll Strings in [%s] are also in [%s]\n", from.c_str(), to.c_str());
    return;
  }
  std::string text = format("\nStrings in [%s] that are not in [%s]:\n", from.c_str(), to.c_str());
  for (int32_t n : missing) text += format(" %7d", n);
  out.write(text + "\n\n");
}

// Turns a failed stat into an exception that carries the path and the system's reason.
// translation_pairs uses it for the first path only.
struct stat status_or_failure(const std::string& path) {
  struct stat st {};
  if (::stat(arch::resolve_path(path).c_str(), &st) != 0)
    throw Failure(format("%s: %s", path.c_str(), std::strerror(errno)));
  return st;
}

// The pairs of files to compare: every regular file of a folder with the file of the
// same name in the other folder, or the two files themselves.
std::vector<std::pair<std::string, std::string>> translation_pairs(const std::string& from,
                                                                   const std::string& to) {
  // `from` alone decides between folder and file mode. Neither `to` nor the counterpart of an
  // entry is checked here; a missing counterpart is left for parse_translations to deal with.
  if (!S_ISDIR(status_or_failure(from).st_mode)) return {{from, to}};
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& entry : list_directory(from)) {
    struct stat st {};
    std::string path = from + "/" + entry;
    // Subfolders, including "." and "..", and entries whose status cannot be read are dropped
    // without a message.
    if (::stat(arch::resolve_path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      pairs.emplace_back(path, to + "/" + entry);
  }
  return pairs;
}

}  // namespace

// Both names are dereferenced unchecked, so the step may run only when cmp_from and cmp_to are
// set.
void compare_bytes_step() {
  const RunSettings& s = settings();
  const std::string& from_name = *s.cmp_from;
  const std::string& to_name = *s.cmp_to;
  std::string from = load_file(from_name);
  std::string to = load_file(to_name);
  // WRITE_BYTE replaces a byte at a fixed offset and cannot change a length, so files of different
  // sizes get a size report and no patch lines.
  if (from.size() != to.size()) {
    log_and_print("[%s] is %d bytes while [%s] is %d bytes\n", from_name.c_str(),
                  static_cast<int>(from.size()), to_name.c_str(), static_cast<int>(to.size()));
    return;
  }
  std::string out =
      format("\t// patches to turn [%s] into [%s]\n", from_name.c_str(), to_name.c_str());
  for (size_t i = 0; i < from.size(); ++i) {
    if (from[i] == to[i]) continue;
    // The cast through unsigned char keeps bytes from 0x80 up positive where char is signed: 0xff
    // prints as 255, not -1. A differing byte at offset 16 whose new value is 0x41 gives
    // "WRITE_BYTE 16 65 // 0x41 == 'A'".
    int byte = static_cast<unsigned char>(to[i]);
    out += format("\tWRITE_BYTE %d %d // 0x%x == '%c'\n", static_cast<int>(i), byte, byte, byte);
  }
  text_output().write(out);
}

void compare_dialogues_step() {
  const RunSettings& s = settings();
  Game& game = the_game();
  // Both dialogues are loaded before the diff starts, so a load failure leaves no half-written D
  // text. Passing reprint_baf_actions lets action texts be printed in one common layout, and an
  // action that does not parse is used as it stands.
  Dialogue from = load_dialogue(game, *s.dcmp_from);
  Dialogue to = load_dialogue(game, *s.dcmp_to);
  emit_replace_diff([](std::string_view text) { text_output().write(text); }, from, to,
                    EmitTables{game.dialog, game.dialogf}, reprint_baf_actions);
}

void create_script_patch_step() {
  const RunSettings& s = settings();
  // An error is printed and the step returns normally, so the steps after it still run. the_game()
  // sits inside the try and is covered as well.
  try {
    create_script_patch(the_game(), *s.bcmp_from, *s.bcmp_to);
  } catch (const std::exception& e) {
    console_write(format("Failed to create patch for [%s] to [%s] : %s\n", s.bcmp_from->c_str(),
                         s.bcmp_to->c_str(), e.what()));
  }
}

void apply_script_patch_step() {
  const RunSettings& s = settings();
  try {
    apply_script_patch(the_game(), *s.bcmp_orig, *s.bcmp_patch);
  } catch (const std::exception& e) {
    console_write(format("Failed to patch file [%s] with patch [%s] : %s\n", s.bcmp_orig->c_str(),
                         s.bcmp_patch->c_str(), e.what()));
  }
}

void compare_string_tables_step() {
  const RunSettings& s = settings();
  const std::string& from_name = *s.tlkcmp_from;
  const std::string& to_name = *s.tlkcmp_to;
  TlkTable from = tlk::load_tlk(from_name, load_file(from_name));
  TlkTable to = tlk::load_tlk(to_name, load_file(to_name));
  if (from.size() != to.size())
    log_and_print("WARNING: %s has %d entries, %s has %d entries\n", from_name.c_str(),
                  static_cast<int>(from.size()), to_name.c_str(), static_cast<int>(to.size()));
  // The size is made signed before 1 is subtracted, so an empty table gives -1 and the loop below
  // does not run, instead of wrapping to a huge index.
  auto last_common = static_cast<int64_t>(std::min(from.size(), to.size())) - 1;
  // The requested range is clamped to the indexes both tables have. With 100 and 120 entries,
  // min_range 90 and no max_range, strings 90 to 99 are compared. A negative minimum becomes 0,
  // and a minimum above the maximum compares nothing.
  int64_t first = std::max<int64_t>(0, s.min_range.value_or(0));
  int64_t last = std::min<int64_t>(last_common, s.max_range.value_or(INT32_MAX));
  std::vector<size_t> changed;
  for (int64_t n = first; n <= last; ++n) {
    auto i = static_cast<size_t>(n);
    // Only the texts are compared; an entry that differs just in its sound is not listed.
    if (from.text(i) != to.text(i)) changed.push_back(i);
  }
  std::string tp2 = "// TP2 File\n";
  // The TP2 and TRA halves are joined by the offset 1000000, which must be the same in both loops.
  // String 5 gives "STRING_SET 5 @1000005" here and "@1000005 = ~...~ [...]" below.
  for (size_t i : changed)
    tp2 += format("\tSTRING_SET %d @%d\n", static_cast<int>(i), static_cast<int>(i) + 1000000);
  TextChannel& out = text_output();
  out.write(tp2);
  out.flush();
  std::string tra = "\n// TRA File\n";
  for (size_t i : changed)
    tra += format("@%d = ~%s~ [%s]\n", static_cast<int>(i) + 1000000,
                  std::string(to.text(i)).c_str(), std::string(to.sound(i)).c_str());
  out.write(tra);
}

void compare_translations_step() {
  const RunSettings& s = settings();
  for (const auto& [from, to] : translation_pairs(*s.tcmp_from, *s.tcmp_to)) {
    // The try is inside the loop so that one unreadable pair is skipped and the rest are still
    // compared. translation_pairs runs outside it, so a first path that does not exist ends the
    // whole step.
    try {
      compare_translation_files(from, to);
    } catch (const std::exception& e) {
      console_write(format("Skipping [%s] and [%s] : %s\n", from.c_str(), to.c_str(), e.what()));
    }
  }
}

}  // namespace orvex

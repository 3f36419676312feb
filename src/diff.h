#pragma once
// Text patches between two versions of a text (a script in its BAF form, say): making
// one, and applying one while telling the hunks that could not be applied from those
// whose change the text already has. The patch format is that of xdiff.h.

#include <string>
#include <string_view>

namespace orvex {

// Writes the patch that turns old_text into new_text, with context_lines lines of
// context, to path (opened with backup, binary). Equal texts write an empty file. On
// any failure prints "create_patch: couldn't create patch: REASON\n" (console and
// log) and throws NotFound(REASON); a partly written file stays as it is.
void create_patch(std::string_view old_text, std::string_view new_text, const std::string& path,
                  int context_lines);

struct PatchOutcome {
  std::string text;         // the input with every hunk that could be applied
  int failed = 0;           // hunks whose change is not in the text and could not be made
  int already_applied = 0;  // hunks that could not be applied because their change is there
  bool operator==(const PatchOutcome&) const = default;
};

// Applies the patch to text. Each hunk that cannot be applied is tried in reverse on
// the unpatched text: when its new lines stand there it counts as already applied,
// otherwise as failed; for each, "*** CHUNK ALREADY APPLIED:\n" or "!!! FAILED PATCH
// CHUNK:\n" is printed (console and log), followed with PatchReport::WithHunks by the hunk indented
// by four blanks, its CRs left out, and "\n". The text always has every hunk that
// could be applied, whatever the counts: failing on them is the caller's choice.
// Throws Failure for a malformed patch. The unplaced hunks are cut apart at their
// headers; should they not read as header-and-body pairs, prints "do_patch: chunk from
// Xdiff.diff has wrong format." and throws NotFound.
//
// The installer's patch of a script applies a mod's patch file briefly, fails on
// failed hunks, warns on already-applied ones, and leaves its buffer as it was on
// NotFound (catch NotFound before Failure: it derives from it); the script patch
// command shows the hunks.
enum class PatchReport { Brief, WithHunks };
PatchOutcome do_patch(std::string_view text, std::string_view patch, PatchReport report);

}  // namespace orvex
